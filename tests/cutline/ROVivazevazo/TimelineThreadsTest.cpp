#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"

namespace timeline_threads_test {

namespace {

using namespace ROVivazevazo;

constexpr int kRounds = 300;
constexpr int kLayerId = 1;

TEST(TimelineThreads, EngineEditsWhileOtherThreadsLookUp) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto converter = context->getCoreConverter();
    auto model = context->getPlayerModel();
    auto layer = ZUCore::createLayer(ZUCore::LAYER_MEDIA);
    layer->setId(kLayerId);
    converter->convert(layer);
    std::atomic<bool> done{false};

    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!done.load()) {
            for (int id = 0; id < 4; id++) {
                if (auto item = context->getItemManager()->get("I" + std::to_string(id))) (void)item->getDuration();
            }
        }
    });
    readers.emplace_back([&] {
        while (!done.load()) {
            (void)model->getNextItemBy(kLayerId, -1);
            (void)model->getTargetAnimationAt(kLayerId, 100);
            (void)model->checkAnimationExisting(kLayerId, 100);
            if (auto l = model->getMediaLayer("L1")) (void)model->getTargetItemIndexOnTimestamp(l, 500);
        }
    });
    readers.emplace_back([&] {
        while (!done.load()) {
            (void)model->isDirty();
            (void)model->needUpdate();
            model->updateAbsoluteTime();
        }
    });

    std::thread engine([&] {
        for (int round = 0; round < kRounds; round++) {
            const int id = round % 4;
            auto item = std::static_pointer_cast<ZUCore::VideoItem>(ZUCore::createItem(ZUCore::ITEM_VIDEO));
            item->setId(id);
            item->setDurationMS(1000 + round);
            converter->convert(std::static_pointer_cast<ZUCore::Item>(item));
            converter->convert(std::static_pointer_cast<ZUCore::Item>(item));
            model->attachElement(3, 0, std::make_shared<std::vector<int>>(std::vector<int>{kLayerId}), -1);
            model->attachElement(2, kLayerId, std::make_shared<std::vector<int>>(std::vector<int>{id}), -1);
            if (round % 3 == 2) model->removeItem(id);
            if (round % 5 == 4) model->detachElement(3, kLayerId);
            model->resetDirty();
        }
        done.store(true);
    });

    engine.join();
    for (auto& t : readers) t.join();
    EXPECT_NE(context->getLayerManager()->get("L1"), nullptr);
}

}  // namespace

}  // namespace timeline_threads_test
