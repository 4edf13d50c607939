/*
 * Tests the layer group as an ordered list of layer ids and animation ids, with each layer named
 * by a letter so that list contents read as short strings. The fixture takes the group from the
 * context and creates the layers unattached; tests attach them and compare the resulting id order.
 * Layers and animations follow different rules for indexes, so each has its own tests. The last
 * tests check that update keeps the group's own lists while a copy duplicates them.
 */
#include <map>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace layer_group_test {

using namespace ZUCore;

namespace {

// Layers a, b, c, x, y (ids 20 to 24) and the context's layer group.
class LayerGroupFixture : public editmodeltest::EditModelTest {
protected:
    // Ids follow the order of the letters, so a is 20, b is 21, c is 22, x is 23 and y is 24. The
    // layers belong to no group until a test attaches them.
    void SetUp() override {
        EditModelTest::SetUp();
        mGroup = ZuCoreContext::getInstance()->getLayerGroup();
        int id = 20;
        for (char name : std::string("abcxy")) {
            auto layer = std::make_shared<MediaLayer>();
            layer->setId(id++);
            mLayers[name] = layer;
        }
    }

    // Attaches by the appending form, so the string gives the list order from front to back. Use
    // only the five known letters: the map's operator[] would create a null layer for another one.
    void fill(const std::string& names) {
        for (char name : names) {
            mGroup->attach(mLayers[name]);
        }
    }

    // Turns an expected order into ids, so "xab" becomes 23, 20, 21.
    std::vector<int> ids(const std::string& names) {
        std::vector<int> result;
        for (char name : names) {
            result.push_back(mLayers[name]->getId());
        }
        return result;
    }

    std::shared_ptr<LayerGroup> mGroup;
    std::map<char, std::shared_ptr<Layer>> mLayers;
};

// The group from the context and a plainly constructed one share id 0, but only the former carries
// the name "LayerGroup".
TEST_F(LayerGroupFixture, NewGroupIsTheEmptyRoot) {
    EXPECT_EQ(mGroup->getId(), 0);
    EXPECT_EQ(mGroup->getName(), "LayerGroup");
    EXPECT_EQ(mGroup->getElementType(), ELEMENT_LAYERGROUP);
    EXPECT_TRUE(mGroup->isVisible());
    EXPECT_EQ(mGroup->getTotalDuration(), 0);
    EXPECT_EQ(mGroup->getMatrix(), ZUMath::Matrix::IDENTITY);
    EXPECT_TRUE(mGroup->getChildren().empty());
    EXPECT_TRUE(mGroup->getAnimationList().empty());
    LayerGroup plain;
    EXPECT_EQ(plain.getId(), 0);
    EXPECT_EQ(plain.getName(), "");
}

struct GroupAttachCase {
    const char* before;
    int index;  // -100: the appending form
    const char* after;
};

// Adds the parameter through WithParamInterface, because the fixture already derives from the test
// base class and TestWithParam would bring in a second one.
class LayerGroupAttach : public LayerGroupFixture, public ::testing::WithParamInterface<GroupAttachCase> {};

TEST_P(LayerGroupAttach, InsertsOrAppends) {
    const GroupAttachCase c = GetParam();
    fill(c.before);
    // The marker is -100 because -1 is itself a tested index, which appends.
    if (c.index == -100) {
        mGroup->attach(mLayers['x']);
    } else {
        mGroup->attach(mLayers['x'], c.index);
    }
    EXPECT_EQ(mGroup->getChildren(), ids(c.after));
}

// An index from 0 to the size inserts at that place; -1 and 7 lie outside and append instead of
// failing. A layer that is already listed is neither duplicated nor moved, as the row that asks
// for index 2 in "xab" shows.
INSTANTIATE_TEST_SUITE_P(Cases, LayerGroupAttach,
                         ::testing::Values(GroupAttachCase{"ab", 0, "xab"}, GroupAttachCase{"ab", 1, "axb"},
                                           GroupAttachCase{"ab", 2, "abx"}, GroupAttachCase{"ab", -1, "abx"},
                                           GroupAttachCase{"ab", 7, "abx"}, GroupAttachCase{"", 0, "x"},
                                           GroupAttachCase{"ab", -100, "abx"},
                                           // x listed already: nothing changes
                                           GroupAttachCase{"abx", -100, "abx"}, GroupAttachCase{"xab", 2, "xab"}));

struct GroupAttachListCase {
    const char* before;
    const char* given;
    const char* after;
};

class LayerGroupAttachList : public LayerGroupFixture, public ::testing::WithParamInterface<GroupAttachListCase> {};

// The given layers go in front of the existing ones without being reversed. With "ab" listed and
// "xax" given, x goes to the front, a is skipped because it is already listed, and the second x is
// skipped too, which leaves "xab".
TEST_P(LayerGroupAttachList, PutsTheGivenLayersFirstInTheirOrder) {
    const GroupAttachListCase c = GetParam();
    fill(c.before);
    std::vector<std::shared_ptr<Layer>> given;
    for (char name : std::string(c.given)) {
        given.push_back(mLayers[name]);
    }
    mGroup->attach(given);
    EXPECT_EQ(mGroup->getChildren(), ids(c.after));
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerGroupAttachList,
                         ::testing::Values(GroupAttachListCase{"ab", "xy", "xyab"}, GroupAttachListCase{"", "xy", "xy"},
                                           GroupAttachListCase{"ab", "xax", "xab"},
                                           GroupAttachListCase{"ab", "", "ab"}));

// One list is carried through the whole test: abc becomes bac by the swap, bc after detaching a, c
// after detaching index 0, and then empty. Each step relies on the one before.
TEST_F(LayerGroupFixture, DetachSwapAndLookups) {
    fill("abc");
    platform::ScopedLogCapture log;
    mGroup->swap(mLayers['a'], mLayers['b']);
    EXPECT_EQ(mGroup->getChildren(), ids("bac"));
    // Layer x is not listed, so its lookup logs a failure and yields -1, and swap gives up without
    // touching the list. Layer a is reported at index 1 because the first swap moved it there.
    mGroup->swap(mLayers['a'], mLayers['x']);
    EXPECT_EQ(mGroup->getChildren(), ids("bac"));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::getIndex fail to getIndex."));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::swap not able to swap the both layers. layer 1 index = "
                                       "1, layer 2 index = -1"));
    EXPECT_EQ(mGroup->getChild(2), mLayers['c']->getId());
    // With three children the index 3 equals the size, so it is refused with -1 and a log line.
    EXPECT_EQ(mGroup->getChild(3), -1);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::getChild invalid index, index = 3"));
    EXPECT_TRUE(mGroup->contains(mLayers['c']));
    EXPECT_FALSE(mGroup->contains(mLayers['y']));

    mGroup->detach(mLayers['x']);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detach fail to detach layer."));
    mGroup->detach(mLayers['a']);
    EXPECT_EQ(mGroup->getChildren(), ids("bc"));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detach layer is detached"));
    // An integer argument selects the form that takes a position and not a layer id. Position 5 is
    // past the two remaining children.
    mGroup->detach(5);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detach fail to detach layer at 5"));
    mGroup->detach(0);
    EXPECT_EQ(mGroup->getChildren(), ids("c"));
    EXPECT_TRUE(
        log.contains("ZuCore", "[ZUCore] LayerGroup::detach layer is detached on the layer group position at 0"));

    mGroup->clear();
    EXPECT_TRUE(mGroup->getChildren().empty());
    // Clearing removes ids from the list; the layer object itself lives on and keeps its state.
    EXPECT_TRUE(mLayers['c']->isVisible());
}

TEST_F(LayerGroupFixture, AnimationAttachForms) {
    auto m = std::make_shared<AlphaAnimation>();
    m->setId(1);
    auto p = std::make_shared<ScaleAnimation>();
    p->setId(2);

    // The index form never appends: on an empty list it is refused.
    platform::ScopedLogCapture log;
    // A refused attach must leave the animation alone as well, so its target id and type still
    // have their defaults.
    mGroup->attachAnimation(m, 0);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::attachAnimation fail to attach Animation at 0"));
    EXPECT_TRUE(mGroup->getAnimationList().empty());
    EXPECT_EQ(m->getFirstTarget(), -1);
    EXPECT_EQ(m->getFirstTargetType(), ELEMENT_ITEM);

    mGroup->attachAnimation(p);
    // With id 2 listed, index 0 is an existing position, so id 1 is inserted before it.
    mGroup->attachAnimation(m, 0);
    EXPECT_EQ(mGroup->getAnimationList(), (std::vector<int>{1, 2}));
    // This 0 is the id of the group and not the index passed to attachAnimation. The target type
    // tells it apart from an item or layer with the same id.
    EXPECT_EQ(m->getFirstTarget(), 0);
    EXPECT_EQ(m->getFirstTargetType(), ELEMENT_LAYERGROUP);
    // Index 2 equals the size and is refused, whereas attaching a layer at the size appends it.
    mGroup->attachAnimation(m, 2);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::attachAnimation fail to attach Animation at 2"));

    auto q = std::make_shared<RotateAnimation>();
    q->setId(3);
    auto r = std::make_shared<TranslateAnimation>();
    r->setId(4);
    // The list form puts its animations in front and keeps their order, so 3, 4 precede the
    // existing 1, 2, and id 2 ends up at index 3.
    mGroup->attachAnimation(std::vector<std::shared_ptr<Animation>>{q, r});
    EXPECT_EQ(mGroup->getAnimationList(), (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(r->getFirstTargetType(), ELEMENT_LAYERGROUP);
    EXPECT_TRUE(mGroup->containsAnimation(q));
    EXPECT_EQ(mGroup->getAnimationIndex(p), 3);
    EXPECT_EQ(mGroup->getAnimationId(1), 4);
    EXPECT_EQ(mGroup->getAnimationId(4), -1);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::getAnimationId invalid Animation index, index = 4"));
}

// Compares three ways to remove an animation, which differ in what happens to its target: by index
// it stays, by object it becomes -1, and clearing resets it where the manager knows the animation.
TEST_F(LayerGroupFixture, AnimationDetachForms) {
    auto m = std::make_shared<AlphaAnimation>();
    m->setId(1);
    mGroup->attachAnimation(m);
    platform::ScopedLogCapture log;
    mGroup->detachAnimation(0);
    EXPECT_TRUE(mGroup->getAnimationList().empty());
    EXPECT_EQ(m->getFirstTarget(), 0);  // the index form does not look the animation up
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detachAnimation Animation is detached on the layer "
                                       "group position at 0"));
    mGroup->detachAnimation(0);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detachAnimation fail to detach Animation at 0"));

    mGroup->attachAnimation(m);
    mGroup->detachAnimation(m);
    EXPECT_EQ(m->getFirstTarget(), -1);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detachAnimation Animation is detached"));
    // The second detach finds nothing to remove, which is reported in the log and not by a return
    // value or an exception.
    mGroup->detachAnimation(m);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::detachAnimation fail to detach Animation."));
    EXPECT_EQ(mGroup->getAnimationIndex(m), -1);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] LayerGroup::getAnimationIndex fail to getAnimationIndex."));

    // Registration under id 1 is what lets clearAnimations find this object from its listed id.
    // The second animation is not registered, so it leaves the list but keeps the group's id 0 as
    // its target.
    ZuCoreContext::getInstance()->getAnimationManager()->add(1, m);
    auto unregistered = std::make_shared<AlphaAnimation>();
    unregistered->setId(2);
    mGroup->attachAnimation(m);
    mGroup->attachAnimation(unregistered);
    mGroup->clearAnimations();
    EXPECT_TRUE(mGroup->getAnimationList().empty());
    EXPECT_EQ(m->getFirstTarget(), -1);
    EXPECT_EQ(unregistered->getFirstTarget(), 0);
}

// The group keeps its own children and animations while the scalar fields, the name and the panel
// contents come from the parsed group.
TEST_F(LayerGroupFixture, UpdateKeepsTheListsAndTakesTheParsedFields) {
    fill("ab");
    auto animation = std::make_shared<AlphaAnimation>();
    animation->setId(9);
    mGroup->attachAnimation(animation);
    auto parsed = std::make_shared<LayerGroup>();
    parsed->setVisibility(false);
    parsed->setTotalDuration(60000);
    parsed->setWidth(1080.0f);
    // Gives the parsed group a child of its own, so that a children list still reading "ab" proves
    // it was not taken over.
    parsed->attach(mLayers['c']);
    mGroup->update(parsed);
    EXPECT_EQ(mGroup->getId(), 0);
    EXPECT_EQ(mGroup->getName(), "");  // the parsed group carries no name
    EXPECT_FALSE(mGroup->isVisible());
    EXPECT_EQ(mGroup->getTotalDuration(), 60000);
    EXPECT_FLOAT_EQ(mGroup->getWidth(), 1080.0f);
    EXPECT_NE(mGroup->getPanel(), parsed->getPanel());
    EXPECT_EQ(mGroup->getChildren(), ids("ab"));
    EXPECT_EQ(mGroup->getAnimationList(), std::vector<int>{9});
}

// In contrast to update, the copy constructor takes over the name and both id lists. The panel is
// a new object, and the layers themselves are not duplicated.
TEST_F(LayerGroupFixture, CopyListsTheSameIdsWithItsOwnPanel) {
    fill("ab");
    auto animation = std::make_shared<AlphaAnimation>();
    animation->setId(9);
    mGroup->attachAnimation(animation);
    mGroup->setTotalDuration(500);
    LayerGroup copy(*mGroup);
    EXPECT_EQ(copy.getId(), 0);
    EXPECT_EQ(copy.getName(), "LayerGroup");
    EXPECT_EQ(copy.getTotalDuration(), 500);
    EXPECT_EQ(copy.getChildren(), ids("ab"));
    EXPECT_EQ(copy.getAnimationList(), std::vector<int>{9});
    EXPECT_NE(copy.getPanel(), mGroup->getPanel());
    // Attaching to the original after the copy shows that the two id lists are independent: the
    // copy still lists a and b.
    mGroup->attach(mLayers['c']);
    EXPECT_EQ(copy.getChildren(), ids("ab"));
}

}  // namespace

}  // namespace layer_group_test
