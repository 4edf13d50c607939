/*
 * Checks the base Element: the text for its type values, what a new element holds, and what
 * update() takes over. A plain Element accepts another plain Element whatever its type value and
 * even takes that type. A concrete kind such as VideoItem is stricter: it refuses a null source or
 * one of another kind, logs the reason and keeps its fields.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "editmodel/Content.h"
#include "editmodel/Element.h"
#include "editmodel/Item.h"

namespace element_test {

using namespace ZUCore;

namespace {

// The value is an int and not an ElementType so that cases outside the named types can be listed
// as well.
struct TypeStringCase {
    int value;
    const char* name;
};

class ElementTypeString : public ::testing::TestWithParam<TypeStringCase> {};

TEST_P(ElementTypeString, NamesEachTypeAndUndefinedOutside) {
    EXPECT_EQ(Element::getElementTypeString(static_cast<ElementType>(GetParam().value)), GetParam().name);
}

// The named values run from 0 to 9, and the cases at -1 and 10 sit directly outside both ends. A
// new type with the value 10 would need that case changed.
INSTANTIATE_TEST_SUITE_P(Cases, ElementTypeString,
                         ::testing::Values(TypeStringCase{0, "CONTENT"}, TypeStringCase{1, "ITEM"},
                                           TypeStringCase{2, "LAYER"}, TypeStringCase{3, "LAYERGROUP"},
                                           TypeStringCase{4, "ANIMATION"}, TypeStringCase{5, "MANAGER"},
                                           TypeStringCase{6, "FILTER"}, TypeStringCase{7, "CONTEXT"},
                                           TypeStringCase{8, "CONTROLLER"}, TypeStringCase{9, "ANALYZER"},
                                           TypeStringCase{10, "UNDEFINED"}, TypeStringCase{-1, "UNDEFINED"},
                                           TypeStringCase{1000, "UNDEFINED"}));

TEST(Element, NewElementHasIdZeroAndEmptyName) {
    Element element(ELEMENT_CONTEXT);
    EXPECT_EQ(element.getId(), 0);
    EXPECT_EQ(element.getName(), "");
    EXPECT_EQ(element.getElementType(), ELEMENT_CONTEXT);
}

TEST(Element, UpdateTakesTypeIdAndNameOfTheOther) {
    auto target = std::make_shared<Element>(ELEMENT_CONTENT);
    target->setId(3);
    target->setName("old");
    auto other = std::make_shared<Element>(ELEMENT_ANALYZER);
    other->setId(9);
    other->setName("new");
    // The element type is overwritten along with id and name, so the target ends as an analyzer
    // although it was built as a content.
    target->update(other);
    EXPECT_EQ(target->getId(), 9);
    EXPECT_EQ(target->getName(), "new");
    EXPECT_EQ(target->getElementType(), ELEMENT_ANALYZER);
}

TEST(Element, UpdateFromItselfKeepsEverything) {
    auto element = std::make_shared<Element>(ELEMENT_ITEM);
    element->setId(4);
    element->setName("self");
    // Source and target are one object here, so an update that reset its fields before copying
    // would lose the id and name.
    element->update(element);
    EXPECT_EQ(element->getId(), 4);
    EXPECT_EQ(element->getName(), "self");
}

// A stored element is never changed by a source of another kind (nor by an empty one): that would read
// fields the source does not have.
TEST(Element, UpdateFromAnotherKindOrNothingIsRefused) {
    auto stored = std::make_shared<VideoItem>();
    stored->setId(5);
    stored->setVolume(40);
    // The ids 5, 6 and 7 all differ, so even a partial copy of the base fields before the refusal
    // would show in the stored id.
    auto image = std::make_shared<ImageItem>();
    image->setId(6);
    auto audio = std::make_shared<Audio>();
    audio->setId(7);
    platform::ScopedLogCapture log;
    stored->update(image);
    stored->update(audio);
    stored->update(nullptr);
    EXPECT_EQ(stored->getId(), 5);
    EXPECT_EQ(stored->getVolume(), 40);
    EXPECT_EQ(stored->getType(), ITEM_VIDEO);
    // The message names the refused source by its own id and type, here the image with id 6.
    EXPECT_TRUE(log.containsSubstring("ZuCore", "VideoItem::update source element (id 6, type 1) is of another kind"));
    EXPECT_TRUE(log.containsSubstring("ZuCore", "VideoItem::update source element is nullptr"));
}

}  // namespace

}  // namespace element_test
