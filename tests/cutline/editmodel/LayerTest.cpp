/*
 * Exercises how a layer keeps its ordered list of child ids in step with the parent id stored in
 * each item, through attach, detach, swap, clear and update. The fixture enters a layer and four
 * items in the context's managers, since a layer holds ids and some operations must look the
 * objects up again before they can reset a parent or a target. Tests with a parameter spell lists
 * as strings of item names and compare them with the ids the layer returns. Log lines are captured
 * and checked because several failing calls show themselves only there. Further tests cover the
 * layer's animation lists and the defaults of the concrete layer kinds.
 */
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace editmodel_layer_test {

using namespace ZUCore;

namespace {

// Items a, b, c, x (ids 10 to 13) registered in the item manager, and layer L (id 1) in the layer manager.
class LayerFixture : public editmodeltest::EditModelTest {
protected:
    // The base set-up must run before the context is used. The managers' create enters an object
    // under the given key but leaves the object's own id at 0, so each id is set by hand. Key and
    // own id must agree: a layer records the item's own id and later uses it as the key for a
    // lookup.
    void SetUp() override {
        EditModelTest::SetUp();
        ZuCoreContext* context = ZuCoreContext::getInstance();
        mLayer = std::static_pointer_cast<Layer>(context->getLayerManager()->create(kLayerId, LAYER_MEDIA, ""));
        mLayer->setId(kLayerId);
        int id = 10;
        // Ids follow the order of the letters: a is 10, b is 11, c is 12 and x is 13. By
        // convention x is the item the cases attach or look for, and the others fill the layer.
        for (char name : std::string("abcx")) {
            auto item = std::static_pointer_cast<Item>(context->getItemManager()->create(id, ITEM_VIDEO, ""));
            item->setId(id++);
            mItems[name] = item;
        }
    }

    // Attaches the named items in order.
    void fill(const std::string& names) {
        // Use only a, b, c and x here, because operator[] inserts a null pointer for an unknown
        // letter instead of failing.
        for (char name : names) {
            mLayer->attach(mItems[name]);
        }
    }

    // Turns names into the id list a layer should report, so "xab" becomes {13, 10, 11}. An
    // unknown letter would dereference a null pointer.
    std::vector<int> ids(const std::string& names) {
        std::vector<int> result;
        for (char name : names) {
            result.push_back(mItems[name]->getId());
        }
        return result;
    }

    static constexpr int kLayerId = 1;
    std::shared_ptr<Layer> mLayer;
    std::map<char, std::shared_ptr<Item>> mItems;
};

// One attach of x: the layer starts with the items in before and must end with those in after.
struct AttachCase {
    const char* before;
    // The marker cannot be -1, because -1 is itself an index under test.
    int index;  // -100: the appending form
    const char* after;
};

class LayerAttach : public LayerFixture, public ::testing::WithParamInterface<AttachCase> {};

// The parent is checked in the duplicate cases too, where x already belongs to the layer and has
// to stay there.
TEST_P(LayerAttach, InsertsOrAppendsAndSetsTheParent) {
    const AttachCase c = GetParam();
    fill(c.before);
    if (c.index == -100) {
        mLayer->attach(mItems['x']);
    } else {
        mLayer->attach(mItems['x'], c.index);
    }
    EXPECT_EQ(mLayer->getChildren(), ids(c.after));
    EXPECT_EQ(mItems['x']->getParent(), kLayerId);
}

// With a and b listed, index 1 turns {10, 11} into {10, 13, 11}. Index 2 equals the size and so
// appends, while -1 and, on an empty layer, 5 are out of range and also append rather than fail.
INSTANTIATE_TEST_SUITE_P(Cases, LayerAttach,
                         ::testing::Values(AttachCase{"ab", 0, "xab"}, AttachCase{"ab", 1, "axb"},
                                           AttachCase{"ab", 2, "abx"}, AttachCase{"ab", -1, "abx"},
                                           AttachCase{"", 5, "x"}, AttachCase{"", 0, "x"},
                                           AttachCase{"ab", -100, "abx"},
                                           // x listed already: nothing changes, wherever it is asked to go
                                           AttachCase{"xab", -100, "xab"}, AttachCase{"abx", 0, "abx"},
                                           AttachCase{"axb", 2, "axb"}));

// The size in the entry message is the one before insertion: 2 with a and b listed, then 4 once x
// and c have joined. The entry line is written even for a duplicate, ahead of the line that says
// it is ignored.
TEST_F(LayerFixture, AttachLogsItsSteps) {
    fill("ab");
    platform::ScopedLogCapture log;
    mLayer->attach(mItems['x'], 1);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] attach enter, item size = 2, index = 1, item[13] type 0"));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::attach item is attached on the layer position at 1"));
    // The layer holds three items here, so c lands at position 3, yet the message reports the
    // requested 7.
    mLayer->attach(mItems['c'], 7);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] attach item will be attached on the last of the list at 7"));
    log.clear();
    mLayer->attach(mItems['x']);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] attach enter append on the last, item size = 4, item[13] type 0"));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::attach item[13] is already attached, ignored"));
}

// A second attach of a listed item used to list it twice, and a detach then left the id listed with parent -1.
TEST_F(LayerFixture, DuplicateAttachKeepsOneEntryAndDetachLeavesNone) {
    fill("a");
    mLayer->attach(mItems['a']);
    // The list form applies the same duplicate rule to each element: a is listed already, the
    // first b is added and the second b is ignored.
    mLayer->attach(std::vector<std::shared_ptr<Item>>{mItems['a'], mItems['b'], mItems['b']});
    EXPECT_EQ(mLayer->getChildren(), ids("ab"));
    mLayer->detach(mItems['a']);
    // With a single entry per id, one detach is enough to make list and parent field agree again.
    EXPECT_EQ(mLayer->getChildren(), ids("b"));
    EXPECT_FALSE(mLayer->contains(mItems['a']));
    EXPECT_EQ(mItems['a']->getParent(), -1);
}

// An item attached to a second layer leaves the first one, so that it is listed by exactly its parent.
TEST_F(LayerFixture, AttachToAnotherLayerMovesTheItem) {
    fill("abc");
    auto other = std::static_pointer_cast<Layer>(
        ZuCoreContext::getInstance()->getLayerManager()->create(2, LAYER_MEDIA, ""));
    // The second layer needs its own id before the attach, since that id is what gets written into
    // the item as its parent.
    other->setId(2);
    platform::ScopedLogCapture log;
    // The item's parent is still 1 at this point, which names the layer it has to leave. The move
    // shows in three places: the new list, the old list and the parent field.
    other->attach(mItems['b'], 0);
    EXPECT_EQ(other->getChildren(), ids("b"));
    EXPECT_EQ(mLayer->getChildren(), ids("ac"));
    EXPECT_EQ(mItems['b']->getParent(), 2);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::attach item[11] is moved from layer[1]"));

    // Removing the first layer now leaves b where it is.
    ZuCoreContext::getInstance()->getLayerManager()->remove(kLayerId);
    // Removing a layer resets the parents of the children it still lists. Had b stayed in the
    // first list, this removal would have set its parent to -1 although layer 2 holds it.
    EXPECT_EQ(mItems['b']->getParent(), 2);
    EXPECT_EQ(mItems['a']->getParent(), -1);
}

TEST_F(LayerFixture, AttachListSetsEveryParent) {
    mLayer->attach(std::vector<std::shared_ptr<Item>>{mItems['a'], mItems['b']});
    EXPECT_EQ(mLayer->getChildren(), ids("ab"));
    EXPECT_EQ(mItems['a']->getParent(), kLayerId);
    EXPECT_EQ(mItems['b']->getParent(), kLayerId);
}

// attach does not enforce the kind of item: this media layer takes the colour item even though
// isItemTypeValid answers false for it. Callers that care about the kind have to ask first. The
// item is not in the item manager either, and attaching does not need it there.
TEST_F(LayerFixture, AnItemOfAnyKindIsAttached) {
    auto color = std::make_shared<ColorItem>();
    color->setId(50);
    mLayer->attach(color);
    EXPECT_TRUE(mLayer->contains(color));
    EXPECT_FALSE(mLayer->isItemTypeValid(color));
}

// One detach by position from a layer holding a, b and c.
struct DetachIndexCase {
    int index;
    const char* after;
    char detached;  // 0: none
};

class LayerDetachIndex : public LayerFixture, public ::testing::WithParamInterface<DetachIndexCase> {};

TEST_P(LayerDetachIndex, RemovesThePositionOrLogs) {
    const DetachIndexCase c = GetParam();
    fill("abc");
    platform::ScopedLogCapture log;
    mLayer->detach(c.index);
    EXPECT_EQ(mLayer->getChildren(), ids(c.after));
    for (char name : std::string("abc")) {
        // Just the detached item gets parent -1; in the failing cases all three keep the layer's
        // id.
        EXPECT_EQ(mItems[name]->getParent(), name == c.detached ? -1 : kLayerId);
    }
    // Checks both directions: the failure line must appear when nothing is detached and must be
    // absent when something is.
    EXPECT_EQ(log.contains("ZuUtils", "[ZUCore] Layer::detach fail to detach item at " + std::to_string(c.index)),
              c.detached == 0);
}

// Index 3 equals the size and fails here, whereas attach takes an index equal to the size as a
// request to append. Index -1 fails too and does not mean the last item.
INSTANTIATE_TEST_SUITE_P(Cases, LayerDetachIndex,
                         ::testing::Values(DetachIndexCase{1, "ac", 'b'}, DetachIndexCase{0, "bc", 'a'},
                                           DetachIndexCase{2, "ab", 'c'}, DetachIndexCase{3, "abc", 0},
                                           DetachIndexCase{-1, "abc", 0}));

// Detaching by position starts from an id alone, so the item's parent can be reset only after a
// lookup in the item manager. Id 77 is not registered there: the entry at position 1 still goes,
// but the stray item keeps parent 1.
TEST_F(LayerFixture, DetachIndexOfAnUnregisteredIdStillErasesIt) {
    auto stray = std::make_shared<VideoItem>();
    stray->setId(77);
    fill("a");
    mLayer->attach(stray);
    mLayer->detach(1);
    EXPECT_EQ(mLayer->getChildren(), ids("a"));
    EXPECT_EQ(stray->getParent(), kLayerId);
}

TEST_F(LayerFixture, DetachOfAnItemThatIsNotAChildLogs) {
    fill("ab");
    platform::ScopedLogCapture log;
    mLayer->detach(mItems['x']);
    // A null item is tolerated and leaves the list as it was, just like an item that is not
    // listed.
    mLayer->detach(std::shared_ptr<Item>());
    EXPECT_EQ(mLayer->getChildren(), ids("ab"));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::detach fail to detach item."));
}

// One swap in a layer holding a, b and c. The failure text carries both indexes, so it shows which
// of the two items was not found.
struct SwapCase {
    char first;
    char second;
    const char* after;
    const char* failure;  // nullptr: swapped
};

class LayerSwap : public LayerFixture, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(LayerSwap, ExchangesPositionsOrChangesNothing) {
    const SwapCase c = GetParam();
    fill("abc");
    platform::ScopedLogCapture log;
    mLayer->swap(mItems[c.first], mItems[c.second]);
    EXPECT_EQ(mLayer->getChildren(), ids(c.after));
    // A failed swap leaves two lines: one from getIndex for the item it could not find, and one
    // from swap itself. A successful swap writes nothing at all, including the swap of b with
    // itself.
    if (c.failure != nullptr) {
        EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::getIndex fail to getIndex."));
        EXPECT_TRUE(log.contains("ZuUtils", c.failure));
    } else {
        EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(mItems['a']->getParent(), kLayerId);
}

// Swapping a and c exchanges positions 0 and 2, giving "cba". With x as one partner its index is
// -1, and the list must stay "abc" whichever side x is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerSwap,
    ::testing::Values(SwapCase{'a', 'c', "cba", nullptr}, SwapCase{'b', 'a', "bac", nullptr},
                      SwapCase{'b', 'b', "abc", nullptr},
                      SwapCase{'a', 'x', "abc",
                               "[ZUCore] Layer::swap not able to swap the both item. item 1 index = 0, "
                               "item 2 index = -1"},
                      SwapCase{'x', 'c', "abc",
                               "[ZUCore] Layer::swap not able to swap the both item. item 1 index = -1, "
                               "item 2 index = 2"}));

// getChild returns an id and not an object, so position 2 gives 12 for c. Both lookups use -1 for
// no result; for getChild that covers an index below 0 as well as one equal to the size.
TEST_F(LayerFixture, GetChildAndIndex) {
    fill("abc");
    EXPECT_EQ(mLayer->getChild(2), 12);
    EXPECT_EQ(mLayer->getIndex(mItems['b']), 1);
    platform::ScopedLogCapture log;
    EXPECT_EQ(mLayer->getChild(-1), -1);
    EXPECT_EQ(mLayer->getChild(3), -1);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::getChild invalid index, index = -1"));
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::getChild invalid index, index = 3"));
    EXPECT_EQ(mLayer->getIndex(mItems['x']), -1);
}

// The list is emptied completely, but parents are reset through the item manager. The unregistered
// stray therefore leaves the list and still names layer 1 as its parent.
TEST_F(LayerFixture, ClearDetachesEveryRegisteredChild) {
    auto stray = std::make_shared<VideoItem>();
    stray->setId(77);
    fill("ab");
    mLayer->attach(stray);
    mLayer->clear();
    EXPECT_TRUE(mLayer->getChildren().empty());
    EXPECT_EQ(mItems['a']->getParent(), -1);
    EXPECT_EQ(mItems['b']->getParent(), -1);
    EXPECT_EQ(stray->getParent(), kLayerId);
}

TEST_F(LayerFixture, AnimationsAndTransitions) {
    auto scale = std::make_shared<ScaleAnimation>();
    scale->setId(5);
    // Attaching writes the layer's id and element type into the animation as its first target, and
    // detaching sets the target back to -1.
    mLayer->attachAnimation(scale);
    EXPECT_EQ(mLayer->getAnimationList(), std::vector<int>{5});
    EXPECT_EQ(scale->getFirstTarget(), kLayerId);
    EXPECT_EQ(scale->getFirstTargetType(), ELEMENT_LAYER);
    EXPECT_EQ(mLayer->getAnimation(0), 5);
    EXPECT_EQ(mLayer->getAnimation(1), -1);
    EXPECT_EQ(mLayer->getAnimationIndex(scale), 0);

    platform::ScopedLogCapture log;
    // This animation is not attached yet, so both detach and index lookup must log and change
    // nothing.
    auto other = std::make_shared<AlphaAnimation>();
    other->setId(6);
    mLayer->detachAnimation(other);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::detachAnimation fail to detach the animation. No "
                                        "animationId exists in animation list."));
    EXPECT_EQ(mLayer->getAnimationIndex(other), -1);
    EXPECT_TRUE(log.contains("ZuUtils", "[ZUCore] Layer::getAnimationIndex fail to get the animation index. No "
                                        "animationId exists in animation list."));
    mLayer->detachAnimation(scale);
    EXPECT_TRUE(
        log.contains("ZuUtils", "[ZUCore] Layer::detachAnimation animationId 5 is removed from animation list"));
    EXPECT_EQ(scale->getFirstTarget(), -1);

    // Clear: registered animations lose their target, unregistered ids go with the rest.
    ZuCoreContext::getInstance()->getAnimationManager()->add(5, scale);
    // Only scale is registered before both are attached. Clearing resets targets through the
    // animation manager, which is why other keeps the layer as its target below.
    mLayer->attachAnimation(scale);
    mLayer->attachAnimation(other);
    mLayer->clearAnimations();
    EXPECT_TRUE(mLayer->getAnimationList().empty());
    EXPECT_EQ(scale->getFirstTarget(), -1);
    EXPECT_EQ(other->getFirstTarget(), kLayerId);

    auto fade = std::make_shared<FadeAnimation>();
    fade->setId(8);
    // A target set beforehand shows that attaching a transition, unlike attaching an animation,
    // leaves the first target alone.
    fade->setFirstTarget(10);
    auto wipe = std::make_shared<WipeAnimation>();
    wipe->setId(9);
    mLayer->attachTransitionAnimation(fade);
    mLayer->attachTransitionAnimation(wipe);
    // Transitions may be listed twice, in contrast to child items. One detach then takes out both
    // entries of id 8, turning {8, 9, 8} into {9}.
    mLayer->attachTransitionAnimation(fade);
    EXPECT_EQ(mLayer->getTransitionAnimationList(), (std::list<int>{8, 9, 8}));
    EXPECT_EQ(fade->getFirstTarget(), 10);
    log.clear();
    mLayer->detachTransitionAnimation(fade);
    EXPECT_EQ(mLayer->getTransitionAnimationList(), std::list<int>{9});
    auto unlisted = std::make_shared<SlideAnimation>();
    unlisted->setId(44);
    // Detaching an unlisted transition is silent, where detachAnimation would log. The log was
    // cleared before the first detach, so the check below covers both calls.
    mLayer->detachTransitionAnimation(unlisted);
    EXPECT_EQ(mLayer->getTransitionAnimationList(), std::list<int>{9});
    EXPECT_TRUE(log.lines().empty());
    mLayer->clearTransitionAnimations();
    EXPECT_TRUE(mLayer->getTransitionAnimationList().empty());
}

TEST_F(LayerFixture, UpdateKeepsTheListsAndCopiesThePanel) {
    fill("ab");
    auto animation = std::make_shared<AlphaAnimation>();
    animation->setId(3);
    mLayer->attachAnimation(animation);
    auto fade = std::make_shared<FadeAnimation>();
    fade->setId(4);
    mLayer->attachTransitionAnimation(fade);

    // Stands for freshly parsed data with the same id as the stored layer. Its lists differ from
    // the stored ones, so an update that copied them would be noticed.
    auto parsed = std::make_shared<MediaLayer>();
    parsed->setId(kLayerId);
    parsed->setName("main");
    parsed->setVisibility(false);
    parsed->setVolume(70);
    parsed->setHeight(720.0f);
    parsed->attach(mItems['c']);  // a parsed layer's children never reach the stored one
    mLayer->update(parsed);
    EXPECT_EQ(mLayer->getName(), "main");
    EXPECT_FALSE(mLayer->isVisible());
    // Volume is read through MediaLayer, which shows that update also carries over what the
    // concrete layer kind adds.
    EXPECT_EQ(std::static_pointer_cast<MediaLayer>(mLayer)->getVolume(), 70);
    EXPECT_FLOAT_EQ(mLayer->getHeight(), 720.0f);
    // The height arrived, yet the two layers do not share a panel, so the stored layer does not
    // depend on the parsed one's.
    EXPECT_NE(mLayer->getPanel(), parsed->getPanel());
    EXPECT_EQ(mLayer->getChildren(), ids("ab"));
    EXPECT_EQ(mLayer->getAnimationList(), std::vector<int>{3});
    EXPECT_EQ(mLayer->getTransitionAnimationList(), std::list<int>{4});
}

// The position in these three lists doubles as the layer type value, so their order must follow
// the enum. The layers are made with make_shared because shared_from_this needs an owning
// shared_ptr.
TEST(LayerKinds, DefaultsAndItemTypes) {
    const std::vector<std::shared_ptr<Layer>> layers{std::make_shared<MediaLayer>(), std::make_shared<AudioLayer>(),
                                                     std::make_shared<ImageLayer>(), std::make_shared<DoodleLayer>(),
                                                     std::make_shared<CaptionLayer>()};
    const std::vector<std::vector<ItemType>> valid{{ITEM_VIDEO, ITEM_PORTRAIT_VIDEO},
                                                   {ITEM_AUDIO},
                                                   {ITEM_IMAGE},
                                                   {ITEM_DOODLE},
                                                   {ITEM_CAPTION}};
    const char* const names[] = {"MediaLayer", "AudioLayer", "ImageLayer", "DoodleLayer", "CaptionLayer"};
    for (int kind = 0; kind < 5; ++kind) {
        const std::shared_ptr<Layer>& layer = layers[kind];
        EXPECT_EQ(layer->getType(), kind);
        EXPECT_EQ(layer->getElementType(), ELEMENT_LAYER);
        EXPECT_TRUE(layer->isVisible());
        EXPECT_EQ(layer->getMatrix(), ZUMath::Matrix::IDENTITY);
        EXPECT_TRUE(layer->getChildren().empty());
        EXPECT_TRUE(layer->getAnimationList().empty());
        EXPECT_TRUE(layer->getTransitionAnimationList().empty());
        EXPECT_EQ(layer->shared_from_this(), layer);
        // Tries item types 0 to 8 on each kind, so refusals are tested as well as acceptances. For
        // the media layer exactly two of the nine must be accepted, for each other kind one.
        for (int type = 0; type <= 8; ++type) {
            auto item = std::make_shared<Item>(static_cast<ItemType>(type));
            const bool expected = std::find(valid[kind].begin(), valid[kind].end(), type) != valid[kind].end();
            EXPECT_EQ(layer->isItemTypeValid(item), expected) << names[kind] << " item type " << type;
        }
    }
    EXPECT_EQ(std::static_pointer_cast<MediaLayer>(layers[0])->getVolume(), 0);
    EXPECT_EQ(std::static_pointer_cast<AudioLayer>(layers[1])->getVolume(), 100);
}

// The message comes from construction alone, so plain local objects suffice and no manager is
// involved. The capture has to exist before the first of them.
TEST(LayerKinds, CreationLogs) {
    platform::ScopedLogCapture log;
    MediaLayer media;
    AudioLayer audio;
    ImageLayer image;
    DoodleLayer doodle;
    CaptionLayer caption;
    for (const char* name : {"MediaLayer", "AudioLayer", "ImageLayer", "DoodleLayer", "CaptionLayer"}) {
        EXPECT_TRUE(log.contains("ZuUtils", std::string("[ZUCore] ") + name + "::" + name + " is created."));
    }
}

}  // namespace

}  // namespace editmodel_layer_test
