// The engine with its own player and the real multimedia controller: edit-model elements sent through the
// controller's calls land in the multimedia timeline, and tear-down leaves no engine or player thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MultimediaController.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Interface/RoVivazevazo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace engine_timeline_test {
namespace {

// The millisecond setters belong to Item, while the factory returns the general Element, hence the
// cast. It shares ownership, so the values set through item are seen in the returned element.
std::shared_ptr<ZUCore::Element> imageItem(int id, int64_t paddingMs, int64_t durationMs) {
    auto element = ZUCore::createItem(ZUCore::ITEM_IMAGE);
    element->setId(id);
    auto item = std::dynamic_pointer_cast<ZUCore::Item>(element);
    item->setPaddingMS(paddingMs);
    item->setDurationMS(durationMs);
    return element;
}

// The ID matters later: a layer created with 8 is looked up in the player model as "L8".
std::shared_ptr<ZUCore::Element> mediaLayer(int id) {
    auto layer = ZUCore::createLayer(ZUCore::LAYER_MEDIA);
    layer->setId(id);
    return layer;
}

// The controller creates an element, then updates it with its values.
void createAndUpdate(IRoVivazevazo& engine, const std::shared_ptr<ZUCore::Element>& element) {
    engine.create(element);
    engine.update(element);
}

// Elements are created before they are attached, because attach refers to them only by ID. The
// items go into layer 8 in the order 1, 2, 3, which decides their start times, and the layer then
// goes into layer group 0.
void buildTimeline(IRoVivazevazo& engine) {
    createAndUpdate(engine, mediaLayer(8));
    createAndUpdate(engine, imageItem(1, 0, 1000));
    createAndUpdate(engine, imageItem(2, 500, 2000));
    createAndUpdate(engine, imageItem(3, 0, 1500));
    engine.attach(ZUCore::ELEMENT_LAYER, 8, std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3}), -1);
    engine.attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{8}), -1);
}

TEST(EngineTimeline, ElementsLandInTheTimelineWithTheirAbsoluteTimes) {
    auto engine = std::make_shared<RoVivazevazo>();
    engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_PREVIEW, 3, nullptr);
    buildTimeline(*engine);
    engine->isVideoRewritable();  // awaited: every earlier task has run
    auto context = engine->getContext();
    auto model = context->getPlayerModel();
    ASSERT_NE(model->getMediaLayer("L8"), nullptr);
    // Start times are derived from the order, paddings and durations, so they are recalculated
    // before being read.
    model->updateAbsoluteTime();
    std::vector<int64_t> starts;
    for (int id : {1, 2, 3})
        starts.push_back(context->getItemManager()->get("I" + std::to_string(id))->getAbsoluteTime());
    // An item's time is where its slot begins, before its own padding. Item 1 lasts 1000, so item
    // 2 begins at 1000. Its padding of 500 and duration of 2000 put item 3 at 1000 + 500 + 2000 =
    // 3500.
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 1000, 3500}));
    EXPECT_TRUE(engine->isDirty());
    engine->finalize();
}

TEST(EngineTimeline, TheRealControllerDrivesTheEngineAndTearsItDown) {
    // Threads left by an earlier test must be gone first, otherwise the counts below would include
    // them. A failure here ends the test at once.
    ASSERT_TRUE(testsupport::waitForThreadsNamed("RoVivazevazo", 0));
    ASSERT_TRUE(testsupport::waitForThreadsNamed("ZUPlayer", 0));
    auto controller = std::make_shared<ZUFramework::MultimediaController>();
    controller->initialize(0, PLAY_MODE_PREVIEW, 3);
    ASSERT_TRUE(controller->hasEngine());
    // The engine thread is waited for, since it may not be visible under its name right after
    // initialize. The player thread is then counted once, without waiting.
    EXPECT_TRUE(testsupport::waitForThreadsNamed("RoVivazevazo", 1));
    EXPECT_EQ(testsupport::threadsNamed("ZUPlayer"), 1);
    // Only create is called here; the engine test above has to add the update itself.
    controller->create(mediaLayer(8));
    controller->create(imageItem(1, 0, 1000));
    controller->attach(ZUCore::ELEMENT_LAYER, 8, std::make_shared<std::vector<int>>(std::vector<int>{1}), -1);
    controller->attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{8}), -1);
    // Waits for the queued tasks, so that isDirty() is read after the elements have arrived.
    controller->isVideoRewritable();
    EXPECT_TRUE(controller->isDirty());
    controller->finalize();
    EXPECT_FALSE(controller->hasEngine());
    // Dropping the engine is not enough: the threads themselves have to end, and the wait gives
    // them time to do so.
    EXPECT_TRUE(testsupport::waitForThreadsNamed("RoVivazevazo", 0));
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUPlayer", 0));
}

}  // namespace
}  // namespace engine_timeline_test
}  // namespace ROVivazevazo
