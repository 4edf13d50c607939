#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VideoTrackRig.h"

namespace ROVivazevazo {
namespace video_track_threads_test {
namespace {

using testing::VideoRig;

// A pull thread as the dispatcher runs it, while the processor's thread seeks and finally stops the track; the
// codec and the decoder's looper call back on their own threads meanwhile.
TEST(VideoTrackThreads, PullWhileSeekingAndStopping) {
    VideoRig rig(3);
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 3000));
    std::atomic<bool> done{false};
    std::atomic<int> pulled{0};
    std::atomic<int> badOrder{0};
    std::thread puller([&] {
        int64_t last = -1;
        while (!done.load()) {
            std::shared_ptr<OutputChunk> chunk = rig.track->getFrameOutput();
            if (!chunk) continue;
            if (chunk->timeUs < last) last = -1;  // a seek went back
            if (chunk->timeUs <= last) badOrder.fetch_add(1);
            last = chunk->timeUs;
            pulled.fetch_add(1);
        }
    });
    for (int64_t target : {500000, 1500000, 200000, 2400000}) {
        const int before = pulled.load();
        EXPECT_TRUE(rig.track->seekTo(target, kSeekExact));
        EXPECT_TRUE(testsupport::waitUntil([&] { return pulled.load() >= before + 5; }));
    }
    rig.track->stop();
    done.store(true);
    puller.join();
    EXPECT_EQ(rig.track->getFrameOutput(), nullptr);
    EXPECT_EQ(rig.track->errors.load(), 0);
    EXPECT_GE(pulled.load(), 20);
}

// A transition looks at the incoming track while the layer's dispatcher already pulls from it: the puller still
// gets every frame once and in order.
TEST(VideoTrackThreads, PeeksWhileAnotherThreadPullsKeepTheOrder) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 1000));
    std::atomic<bool> done{false};
    std::thread peeker([&] {
        while (!done.load()) rig.track->peekFrameOutput();
    });
    std::vector<testing::Frame> frames = rig.drain();
    done.store(true);
    peeker.join();
    ASSERT_EQ(frames.size(), 31u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(frames.back().flags, OutputChunk::kFlagEos);
}

}  // namespace
}  // namespace video_track_threads_test
}  // namespace ROVivazevazo
