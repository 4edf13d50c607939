// The real player with its set-up in preview: bursts of shows, plays and pauses from the caller while the video
// renderer ticks from the display, the processors and dispatchers fill the pools with image frames or decoded
// clip frames and another thread asks for the position and publishes frame-rate-conversion changes. Every call must return; the last show must complete.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Player/Player.h"
#include "cutline/ROVivazevazo/Player/TimelineRig.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"

namespace ROVivazevazo {
namespace player_threads_test {
namespace {

using VUVurevoruvo::Task;

class ShowCounter : public VUVurevoruvo::TaskHandler, public IMultimediaListener {
public:
    void onTaskReceived(const std::shared_ptr<Task>&) override {}
    void notifyControllerListener(const std::shared_ptr<Task>& task) override {
        int32_t type = 0;
        int64_t position = -1;
        task->findInt("type", &type);
        task->findLong("extension2", &position);
        if (type != Player::kTypeShowDone)
            return;
        std::lock_guard<std::mutex> l(mLock);
        mLastShown = position;
        mChanged.notify_all();
    }
    void notifyAnalyzerListener(const std::shared_ptr<Task>&) override {}
    void notifyPortraitVideoListener(const std::shared_ptr<Task>&) override {}
    bool waitForShow(int64_t position) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::seconds(60), [&] { return mLastShown == position; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    int64_t mLastShown = -1;
};

// The clip's items run real decoders, whose format change rewrites the track description while the
// dispatcher hands frames out.
class PlayerThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(PlayerThreads, BurstsOfShowsPlaysAndPausesWhileRenderersRun) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    context->setNumOfGraphicBuffers(4);
    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(1);
    std::vector<std::shared_ptr<InputMediaItem>> items;
    for (int i = 0; i < 2; ++i) {
        items.push_back(timelinerig::videoItem(context, layer, 11 + i, 1000, i == 1, GetParam()));
    }
    layer->addMediaItem({items.begin(), items.end()}, -1);
    context->getPlayerModel()->attachMediaLayer("L1", layer, 0);

    auto graphics = std::make_shared<renderrig::RecordingGraphics>();
    auto listener = std::make_shared<ShowCounter>();
    auto player = std::make_shared<Player>(context, listener);
    ASSERT_EQ(player->initialize(), 0);
    player->attachGraphicsInterface(graphics);

    std::atomic<bool> done{false};
    std::thread side([&] {
        bool running = false;
        while (!done.load()) {
            player->getCurrentMediaPosition();
            running = !running;
            EventBus::publish(FrcRunningEvent{running});
            std::this_thread::yield();
        }
    });
    auto bursts = std::async(std::launch::async, [&] {
        const int64_t times[] = {0, 300, 990, 1200, 700, 1500, 20};
        for (int round = 0; round < 3; ++round) {
            for (int64_t t : times)
                player->show(t, kDefaultSeekMode);
            player->start();
            player->pause();
            player->show(times[round], kDefaultSeekMode);
            player->start();
            player->show(1100, kDefaultSeekMode);
            player->pause();
        }
        player->show(800, kDefaultSeekMode);
        return listener->waitForShow(800);
    });
    if (bursts.wait_for(std::chrono::seconds(240)) != std::future_status::ready) {
        ADD_FAILURE() << "the player stopped answering";
        std::abort();
    }
    EXPECT_TRUE(bursts.get());
    done = true;
    side.join();
    EventBus::clearFrcEvent();
    EXPECT_EQ(player->finalize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Items, PlayerThreads, ::testing::Values(nullptr, "h264_plain.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param ? "Clips" : "Images");
                         });

}  // namespace
}  // namespace player_threads_test
}  // namespace ROVivazevazo
