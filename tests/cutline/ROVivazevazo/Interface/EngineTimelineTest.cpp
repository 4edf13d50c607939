// The engine with its own player and the real multimedia controller: edit-model elements sent through the
// controller's calls land in the multimedia timeline, and tear-down leaves no engine or player thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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

namespace ROVivazevazo {
namespace {

int threadsNamed(const std::string& name) {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        if (line == name)
            ++count;
    }
    closedir(dir);
    return count;
}

// A stopped looper's thread may take a moment to leave the process: polls, bounded.
bool threadsBecome(const std::string& name, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadsNamed(name) != expected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::shared_ptr<ZUCore::Element> imageItem(int id, int64_t paddingMs, int64_t durationMs) {
    auto element = ZUCore::createItem(ZUCore::ITEM_IMAGE);
    element->setId(id);
    auto item = std::dynamic_pointer_cast<ZUCore::Item>(element);
    item->setPaddingMS(paddingMs);
    item->setDurationMS(durationMs);
    return element;
}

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
    model->updateAbsoluteTime();
    std::vector<int64_t> starts;
    for (int id : {1, 2, 3})
        starts.push_back(context->getItemManager()->get("I" + std::to_string(id))->getAbsoluteTime());
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 1000, 3500}));
    EXPECT_TRUE(engine->isDirty());
    engine->finalize();
}

TEST(EngineTimeline, TheRealControllerDrivesTheEngineAndTearsItDown) {
    ASSERT_TRUE(threadsBecome("RoVivazevazo", 0));
    ASSERT_TRUE(threadsBecome("ZUPlayer", 0));
    auto controller = std::make_shared<ZUFramework::MultimediaController>();
    controller->initialize(0, PLAY_MODE_PREVIEW, 3);
    ASSERT_TRUE(controller->hasEngine());
    EXPECT_TRUE(threadsBecome("RoVivazevazo", 1));  // the thread names itself once running
    EXPECT_EQ(threadsNamed("ZUPlayer"), 1);
    controller->create(mediaLayer(8));
    controller->create(imageItem(1, 0, 1000));
    controller->attach(ZUCore::ELEMENT_LAYER, 8, std::make_shared<std::vector<int>>(std::vector<int>{1}), -1);
    controller->attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{8}), -1);
    controller->isVideoRewritable();
    EXPECT_TRUE(controller->isDirty());
    controller->finalize();
    EXPECT_FALSE(controller->hasEngine());
    EXPECT_TRUE(threadsBecome("RoVivazevazo", 0));
    EXPECT_TRUE(threadsBecome("ZUPlayer", 0));
}

}  // namespace
}  // namespace ROVivazevazo
