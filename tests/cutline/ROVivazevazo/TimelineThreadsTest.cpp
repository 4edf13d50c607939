/*
 * Runs threads against each other on shared media objects, so that a race shows up as a crash, a
 * hang or a torn value. In the first test one writer converts core elements and edits the player
 * model while three readers look up items and query that model. In the second a writer rewrites a
 * picture under its lock while the test thread copies it. In both, the side with a fixed number of
 * rounds sets an atomic flag, and the looping side is joined after that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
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
    // The layer is converted before any thread starts, so the readers can ask for "L1" from their
    // first pass.
    converter->convert(layer);
    std::atomic<bool> done{false};

    std::vector<std::thread> readers;
    readers.emplace_back([&] {
        while (!done.load()) {
            // Ids 0 to 3 are the ones the writer produces with round % 4. A null result is normal
            // here, since the item may not have been converted yet.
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
            // The second call hands over an id that was converted a moment ago, so the repeated
            // conversion runs under the readers too.
            converter->convert(std::static_pointer_cast<ZUCore::Item>(item));
            // Attached again in each round because an earlier round may have detached the layer.
            // It comes before the item, which names this layer as its parent.
            model->attachElement(3, 0, std::make_shared<std::vector<int>>(std::vector<int>{kLayerId}), -1);
            model->attachElement(2, kLayerId, std::make_shared<std::vector<int>>(std::vector<int>{id}), -1);
            // The periods 4, 3 and 5 share no factor, so id, removal and detaching meet in every
            // combination once in 60 rounds, five times in 300.
            if (round % 3 == 2) model->removeItem(id);
            if (round % 5 == 4) model->detachElement(3, kLayerId);
            model->resetDirty();
        }
        done.store(true);
    });

    engine.join();
    for (auto& t : readers) t.join();
    // The last round is 299 and 299 % 5 is 4, so the layer has just been detached from the model;
    // it must still be found in the layer manager.
    EXPECT_NE(context->getLayerManager()->get("L1"), nullptr);
}

// A preview set-up copies an item's track list while the clip's decoder rewrites the picture and its HDR10+
// record, as the frame hand-out does; every copy sees one whole state and owns its colour record.
TEST(TimelineThreads, TrackListCopiedWhileADecoderRewritesThePicture) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    auto item = std::make_shared<InputMediaItem>(context);
    auto video = std::make_shared<VideoTrackInfo>();
    video->mIsVideo = true;
    auto list = std::make_shared<TrackInfoList>(TrackInfoList{video});
    std::atomic<bool> done{false};

    std::thread decoder([&] {
        for (int frame = 1; !done.load(); frame++) {
            auto meta = std::make_shared<ZUCommon::QOR_ST2094_40>();
            meta->statistics.averageMaxrgb = static_cast<uint32_t>(frame);
            // One lock covers record, width and height, so a copy made under the same lock cannot
            // mix two frames. The new record is filled in before it is published.
            std::lock_guard<std::mutex> l(video->pictureLock());
            std::atomic_store(&video->mColorAspect->mDynamicMeta, meta);
            video->mWidth = frame;
            video->mHeight = frame;
        }
    });
    for (int round = 0; round < kRounds; round++) {
        item->copyTrackList(list);
        auto copy = std::dynamic_pointer_cast<VideoTrackInfo>(item->getVideoTrackInfo());
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->mColorAspect, video->mColorAspect);
        EXPECT_EQ(copy->mWidth, copy->mHeight);
        // A copy taken before the first frame may have no record. Otherwise frame 7 must read as 7
        // by 7 with averageMaxrgb 7.
        if (copy->mColorAspect->mDynamicMeta)
            EXPECT_EQ(copy->mColorAspect->mDynamicMeta->statistics.averageMaxrgb,
                      static_cast<uint32_t>(copy->mWidth));
    }
    done.store(true);
    decoder.join();
}

}  // namespace

}  // namespace timeline_threads_test
