#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VideoTrackRig.h"
#include "VUVurevoruvo/Looper.h"
#include "cutline/MessageTestUtil.h"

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

// A consumer that pulls only once the track has woken it, as the dispatcher does: every wake-up comes (bounded),
// every pull after one finds a frame, and the whole clip comes out in order.
TEST(VideoTrackThreads, AConsumerWokenByTheTrackFindsAFrameAtEachWakeUp) {
    VideoRig rig;
    ASSERT_TRUE(rig.open("idx30.mp4", 0, 1000));
    auto wakes = std::make_shared<testsupport::RecordingHandler>();
    auto looper = std::make_shared<VUVurevoruvo::Looper>();
    looper->setName("WokenConsumer");
    looper->registerHandler(wakes);
    looper->start(false, false, 0);
    auto wake = std::make_shared<VUVurevoruvo::Task>('wake', wakes);
    std::vector<testing::Frame> frames;
    while (frames.size() <= 30 && (frames.empty() || frames.back().flags != OutputChunk::kFlagEos)) {
        ASSERT_TRUE(rig.track->wakeOnNextFrame(wake));
        ASSERT_TRUE(testsupport::waitUntil([&] { return wakes->seen().size() > frames.size(); }))
            << "no wake-up after " << frames.size() << " frames";
        std::shared_ptr<OutputChunk> chunk = rig.track->getFrameOutput();
        ASSERT_NE(chunk, nullptr) << "woken after " << frames.size() << " frames";
        frames.push_back(VideoRig::take(std::static_pointer_cast<VideoOutputChunk>(chunk)));
    }
    looper->stop();
    looper->unregisterHandler(wakes->id());
    ASSERT_EQ(frames.size(), 31u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(frames.back().flags, OutputChunk::kFlagEos);
    EXPECT_EQ(rig.track->errors.load(), 0);
}

// Holds the preparing thread from the moment the decoder's looper has started the codec (just before it answers the
// configure) until that looper has handled the codec's first output format, or for kMaxHold at most: a signal
// stops the preparing thread where it waits for the answer, so it holds no lock of the engine meanwhile. The
// decoder's looper alone acts, from a log sink.
class PreparerHold {
public:
    explicit PreparerHold(pid_t preparer) : mPreparer(preparer) {
        sHeld.store(false);
        sReleased.store(false);
        struct sigaction action {};
        action.sa_handler = &PreparerHold::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber(), &action, &mPrevious);
        mSink = platform::addLogSink([this](const platform::LogLine& line) { onLine(line); });
    }
    ~PreparerHold() {
        platform::removeLogSink(mSink);
        sReleased.store(true);
        sigaction(signalNumber(), &mPrevious, nullptr);
    }
    bool held() const { return mSent && sHeld.load(); }

private:
    static constexpr int kMaxHoldMs = 2000;
    static int signalNumber() { return SIGRTMIN + 4; }
    static pid_t self() { return static_cast<pid_t>(syscall(SYS_gettid)); }

    // On the preparing thread: async-signal-safe waiting only.
    static void onSignal(int) {
        sHeld.store(true);
        const timespec oneMs{0, 1000000};
        for (int i = 0; i < kMaxHoldMs && !sReleased.load(); ++i) nanosleep(&oneMs, nullptr);
    }

    // On the logging thread; calls to a sink come one at a time.
    void onLine(const platform::LogLine& line) {
        if (mDecoderThread == 0 && line.message.find("onConfigure End") != std::string::npos) {
            mDecoderThread = self();
            mSent.store(syscall(SYS_tgkill, getpid(), mPreparer, signalNumber()) == 0);
            for (int i = 0; mSent.load() && i < kMaxHoldMs && !sHeld.load(); ++i) {
                const timespec oneMs{0, 1000000};
                nanosleep(&oneMs, nullptr);
            }
        } else if (mDecoderThread != 0 && self() == mDecoderThread) {
            if (line.message.find("CB_OUTPUT_FORMAT_CHANGED") != std::string::npos) {
                mFormatSeen = true;
            } else if (mFormatSeen) {
                sReleased.store(true);  // the looper has moved on past the format change
            }
        }
    }

    static inline std::atomic<bool> sHeld{false};
    static inline std::atomic<bool> sReleased{false};
    const pid_t mPreparer;
    struct sigaction mPrevious {};
    pid_t mDecoderThread = 0;
    bool mFormatSeen = false;
    std::atomic<bool> mSent{false};
    int mSink = -1;
};

// The codec's first output format can come while the preparing thread is still on its way out of the decoder's
// set-up. It reaches the track all the same, so the colour keys of the decoded frames describe them (untagged
// 320 x 240: BT.601, 525 lines), not the empty description a track starts with.
TEST(VideoTrackThreads, AFirstFormatComingDuringThePrepareReachesTheTrack) {
    constexpr int32_t kPrimariesBt601_525 = 4;
    VideoRig rig;
    std::atomic<pid_t> preparerId{0};
    std::atomic<bool> go{false};
    bool prepared = false;
    std::thread preparer([&] {
        preparerId.store(static_cast<pid_t>(syscall(SYS_gettid)));
        while (!go.load()) std::this_thread::yield();
        prepared = rig.open("h264_plain.mp4", 0, 1000);
    });
    while (preparerId.load() == 0) std::this_thread::yield();
    bool held = false;
    {
        PreparerHold hold(preparerId.load());
        go.store(true);
        preparer.join();
        held = hold.held();
    }
    EXPECT_TRUE(held) << "the decoder's looper never started the codec";
    ASSERT_TRUE(prepared);
    std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
    ASSERT_TRUE(chunk);
    auto info = std::static_pointer_cast<VideoTrackInfo>(rig.track->getTrackInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(chunk->colorAspect.lock(), info->mColorAspect);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            std::lock_guard<std::mutex> l(info->pictureLock());
            return info->mColorAspect->mPrimaries == kPrimariesBt601_525;
        },
        std::chrono::seconds(5)))
        << "the decoder's first format never reached the track";
}

// A video track whose processor has not yet handled a format change when the consumer pulls: it only counts the
// changes the decoder's looper tells it of, and the test hands them on later, as a late processor thread would.
class LateProcessorTrack : public VideoTrack {
public:
    using VideoTrack::VideoTrack;
    void notifyFormatChanged(const android::sp<android::AMessage>& format) override {
        VideoTrack::notifyFormatChanged(format);
        std::lock_guard<std::mutex> l(mLock);
        mFormats.push_back(format);
    }
    void notifyError(int) override {}
    std::vector<android::sp<android::AMessage>> formats() const {
        std::lock_guard<std::mutex> l(mLock);
        return mFormats;
    }

private:
    mutable std::mutex mLock;
    std::vector<android::sp<android::AMessage>> mFormats;
};

// The first frames are pulled on the consumer's thread before the processor's thread handles the decoder's first
// format: they already carry that format's colours (untagged 320 x 240: BT.601, 525 lines, SDR), and the late
// handling keeps them.
TEST(VideoTrackThreads, FramesPulledBeforeTheProcessorHandlesTheFormatCarryItsColours) {
    constexpr int32_t kPrimariesBt601_525 = 4;
    VideoRig rig;
    rig.makeItem("h264_plain.mp4", 0, 1000);
    auto track = std::make_shared<LateProcessorTrack>(rig.context, nullptr);
    ASSERT_EQ(track->prepare(rig.item, -1), 0);
    std::shared_ptr<OutputChunk> first;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (first = track->getFrameOutput()) != nullptr; },
                                       std::chrono::seconds(20)));
    auto chunk = std::static_pointer_cast<VideoOutputChunk>(first);
    auto info = std::static_pointer_cast<VideoTrackInfo>(track->getTrackInfo());
    ASSERT_TRUE(info);
    ASSERT_EQ(chunk->colorAspect.lock(), info->mColorAspect);
    auto colours = [&] {
        std::lock_guard<std::mutex> l(info->pictureLock());
        return std::make_pair(info->mColorAspect->mPrimaries, info->mDisplayColorType);
    };
    EXPECT_EQ(colours(), std::make_pair(kPrimariesBt601_525, 0));
    const auto formats = track->formats();
    ASSERT_FALSE(formats.empty());
    for (const auto& format : formats) track->handleFormatChanged(format);
    EXPECT_EQ(colours(), std::make_pair(kPrimariesBt601_525, 0));
    track->stop();
}

}  // namespace
}  // namespace video_track_threads_test
}  // namespace ROVivazevazo
