// The controller's element factories.
#include <gtest/gtest.h>

#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/TransitionAnimation.h"

namespace cutlinetest {
namespace element_factory_test {
namespace {

using ZUFramework::ZuFrameworkController;

// Checks which numeric kinds the controller's factories turn into an element and which they answer
// with null. A FactoryCase row names a factory through Family, and one parameterised body calls
// it, reads the kind back from the result through that family's own getter and compares it with
// the row. A separate test at the end goes through the named constants for a portrait video and a
// caption. The tests share no state, as the fixture builds a new controller for each row.
enum class Family { kContent, kItem, kLayer, kAnimation, kTransition };

struct FactoryCase {
    // Picks the factory and also the class the result is cast to.
    Family family;
    // Cast to the family's enum without a range check, so a row can pass a number the factory must
    // refuse, such as -1 for content.
    int value;
    bool made;
    // Not looked at when made is false; those rows carry 0 as a filler.
    int reportedType;  // the kind's own type getter
};

class ElementFactory : public ::testing::TestWithParam<FactoryCase> {
protected:
    // No looper: the factories use no member of the controller.
    std::shared_ptr<ZuFrameworkController> controller = std::make_shared<ZuFrameworkController>();
};

TEST_P(ElementFactory, MakesTheKindOfTheValue) {
    const FactoryCase& c = GetParam();
    std::shared_ptr<ZUCore::Element> element;
    // Stays -1 when the factory gives null or an object of another family, because then no getter
    // runs. No row expects -1, so a wrong class fails the type comparison below.
    int type = -1;
    switch (c.family) {
        case Family::kContent:
            element = controller->createContentElement(static_cast<ZUCore::ContentType>(c.value));
            if (auto content = std::dynamic_pointer_cast<ZUCore::Content>(element)) type = content->getType();
            break;
        case Family::kItem:
            element = controller->createItemElement(static_cast<ZUCore::ItemType>(c.value));
            if (auto item = std::dynamic_pointer_cast<ZUCore::Item>(element)) type = item->getType();
            break;
        case Family::kLayer:
            element = controller->createLayerElement(static_cast<ZUCore::LayerType>(c.value));
            if (auto layer = std::dynamic_pointer_cast<ZUCore::Layer>(element)) type = layer->getType();
            break;
        case Family::kAnimation:
            element = controller->createAnimationElement(static_cast<ZUCore::AnimationType>(c.value));
            if (auto animation = std::dynamic_pointer_cast<ZUCore::Animation>(element)) {
                type = animation->getAnimationType();
            }
            break;
        case Family::kTransition:
            element = controller->createTransitionAnimationElement(static_cast<ZUCore::TransitionType>(c.value));
            if (auto transition = std::dynamic_pointer_cast<ZUCore::TransitionAnimation>(element)) {
                type = transition->getTransitionType();
                // A transition is an animation too, and its animation type must be the same
                // whatever its transition type is.
                EXPECT_EQ(transition->getAnimationType(), ZUCore::ANIMATION_TRANSITION);
            }
            break;
    }
    // Must be an ASSERT: a made row that got null would otherwise go on to dereference it below.
    ASSERT_EQ(element != nullptr, c.made);
    if (!c.made) return;
    EXPECT_EQ(type, c.reportedType);
    // The factories leave identity to the caller: a new element has id 0 and no name.
    EXPECT_EQ(element->getId(), 0);
    EXPECT_TRUE(element->getName().empty());
}

// The rows sit on the edges of each range: content 7 is made and 8 refused, item 8 and 9, layer 4
// and 5, transition 4 and 5. Animation also has a gap, as 4 is refused although 1 and 10 are made.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementFactory,
    ::testing::Values(FactoryCase{Family::kContent, 0, true, 0}, FactoryCase{Family::kContent, 4, true, 4},
                      FactoryCase{Family::kContent, 7, true, 7}, FactoryCase{Family::kContent, 8, false, 0},
                      FactoryCase{Family::kContent, -1, false, 0}, FactoryCase{Family::kItem, 2, true, 2},
                      FactoryCase{Family::kItem, 3, true, 3}, FactoryCase{Family::kItem, 7, true, 7},
                      FactoryCase{Family::kItem, 8, true, 8}, FactoryCase{Family::kItem, 9, false, 0},
                      FactoryCase{Family::kLayer, 0, true, 0}, FactoryCase{Family::kLayer, 4, true, 4},
                      FactoryCase{Family::kLayer, 5, false, 0}, FactoryCase{Family::kAnimation, 0, false, 0},
                      FactoryCase{Family::kAnimation, 1, true, 1}, FactoryCase{Family::kAnimation, 4, false, 0},
                      FactoryCase{Family::kAnimation, 10, true, 10}, FactoryCase{Family::kAnimation, 11, false, 0},
                      FactoryCase{Family::kTransition, 0, false, 0}, FactoryCase{Family::kTransition, 1, true, 1},
                      FactoryCase{Family::kTransition, 4, true, 4}, FactoryCase{Family::kTransition, 5, false, 0}));

TEST(ElementFactoryPortraitVideo, IsAVideoInEveryField) {
    auto controller = std::make_shared<ZuFrameworkController>();
    // Compares by cast and not by type number: the portrait kind has to be usable wherever a Video
    // is expected.
    EXPECT_NE(std::dynamic_pointer_cast<ZUCore::Video>(controller->createContentElement(ZUCore::CONTENT_PORTRAIT_VIDEO)),
              nullptr);
    auto caption = std::dynamic_pointer_cast<ZUCore::Item>(controller->createItemElement(ZUCore::ITEM_CAPTION));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->getType(), ZUCore::ITEM_CAPTION);
}

}  // namespace
}  // namespace element_factory_test
}  // namespace cutlinetest
