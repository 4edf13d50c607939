/*
 * Runs the sampling strategies against media tracks and codecs and checks which frames or PCM
 * buffers they hand over, in what order, and how a run ends. The fixture builds the request, the
 * track and the messenger; drive() then plays the controller, which processes, releases and
 * advances until the end of stream. Strategy events travel as tasks to a sink on its own looper,
 * so a test has to wait for them. request() must come before makeTrack(), which reads the item
 * from it, and openAsync() needs both the track and the strategy. Other tests feed a strategy or a
 * messenger by hand, without a codec.
 */
#include <gtest/gtest.h>
#include <media/stagefright/foundation/AMessage.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Analyze/Sampling/AsyncAudioDecodingStrategy.h"
#include "ROVivazevazo/Analyze/Sampling/AsyncCodecMessenger.h"
#include "ROVivazevazo/Analyze/CodecUtility.h"
#include "ROVivazevazo/Analyze/Sampling/FullAsyncDecodingStrategy.h"
#include "ROVivazevazo/Analyze/Sampling/SyncSamplingStrategies.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"
#include "support/TestSupport.h"

namespace sampling_strategy_threads_test {

namespace {

using namespace ROVivazevazo;
using VUVurevoruvo::Task;

// Bounds the polling loops of drive() and of the seek test, so a strategy that keeps answering
// kTryAgain ends in a failed check instead of an endless loop.
constexpr int64_t kStepTimeoutMs = 20000;

// Collects the strategy events ("data" of each task) on its own looper.
class EventSink : public VUVurevoruvo::TaskHandler {
public:
    // A task without a "data" entry is dropped and not counted. The payload arrives as a void
    // pointer, so the cast holds only while senders store a Task under that key.
    void onTaskReceived(const std::shared_ptr<Task>& task) override {
        std::shared_ptr<void> value;
        if (!task->findSharedPtr("data", &value))
            return;
        std::lock_guard<std::mutex> l(mLock);
        mEvents.push_back(std::static_pointer_cast<Task>(value));
        mChanged.notify_all();
    }
    // Returns the number of events held on wake-up, which is below count when ten seconds pass
    // first. Callers therefore have to compare the result.
    size_t waitForEvents(size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        mChanged.wait_for(l, std::chrono::seconds(10), [&] { return mEvents.size() >= count; });
        return mEvents.size();
    }
    // Returns a copy taken under the lock, so the caller can walk it while the looper thread goes
    // on adding events.
    std::vector<std::shared_ptr<Task>> events() {
        std::lock_guard<std::mutex> l(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::shared_ptr<Task>> mEvents;
};

// Shared by several suites through aliases, which only give the tests different suite names. Tests
// that never call openAsync() leave mMessenger null, and those that use no media leave the request
// and the track null as well.
class StrategyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper = std::make_shared<VUVurevoruvo::Looper>();
        mLooper->setName("StrategyEvents");
        mLooper->start(false, false, 0);
        mSink = std::make_shared<EventSink>();
        mLooper->registerHandler(mSink);
        // Template for the events a strategy sends. Its target is the sink, which looks only at
        // the "data" entry and ignores the tag.
        mNotify = std::make_shared<Task>('nFst', mSink);
    }
    // The messenger goes first, while the track whose codec posts to it still exists. The looper
    // stops last, so events sent during the shutdown still have a running target.
    void TearDown() override {
        if (mMessenger != nullptr)
            mMessenger->finalize();
        mTrack.reset();
        mLooper->stop();
    }

    // endMs is a content time in milliseconds, while strategies and steps count in microseconds:
    // 500 here is compared with 500000 there. The request is also kept in mRequest because
    // makeTrack() takes the item from it.
    std::shared_ptr<AnalyzeInfo> request(const std::string& path, int64_t endMs) {
        auto video = std::make_shared<Video>();
        video->setFilePath(path);
        auto item = std::make_shared<InputMediaItem>();
        item->setContent(video);
        item->setEndContentTimeMs(endMs);
        mRequest = std::make_shared<AnalyzeInfo>();
        mRequest->setItem(item);
        return mRequest;
    }

    // Opens the track and configures the decoder with the messenger's callbacks.
    void openAsync(bool isVideo, const std::shared_ptr<AsyncSamplingStrategy>& strategy) {
        // The messenger has to exist before the codec is configured, since the configuration takes
        // its callback notifier. The codec is not started here: the video tests do that after
        // their seek, and the audio tests make no startCodec call of their own.
        mMessenger = new AsyncCodecMessenger(strategy);
        mMessenger->initialize();
        ASSERT_EQ(CodecUtility::startSource(mTrack), 0);
        ASSERT_EQ(CodecUtility::configureCodec(mTrack, nullptr, mMessenger->getCallbackNotifier()), 0);
        (void)isVideo;
    }

    // Returns void because ASSERT_EQ leaves the function with a plain return. The MIME prefix
    // picks the kind of track inside the container.
    void makeTrack(bool isVideo) {
        mTrack =
            std::make_shared<AnalyzeTrack>(mRequest->getItem(), std::make_shared<MediaExtractorWrapper>(), isVideo);
        ASSERT_EQ(CodecUtility::init(mTrack, isVideo ? "video/" : "audio/"), 0);
    }

    // Snapshot of one process() call, taken before the buffer is released. isFirst begins at -1,
    // so an entry the strategy never wrote differs from both 0 and 1.
    struct Step {
        int result;
        int64_t timeUs;
        int32_t flags;
        bool hasBuffer;
        bool firstPcm;
        int32_t isFirst;
    };

    // Drives process/release/advance like the controller until the end of stream or the time limit.
    std::vector<Step> drive(AbstractSamplingStrategy& strategy) {
        std::vector<Step> steps;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Both tasks are new for each call, because results are stored as entries: an index
            // left over from an earlier call would release the same buffer twice.
            auto task = std::make_shared<Task>();
            auto release = std::make_shared<Task>();
            // The strategy puts the index of the codec buffer into this nested task, and the
            // release step below reads it from there.
            task->setSharedPtr("notify", release);
            const int result = strategy.process(task);
            // Nothing is queued yet. The queue is filled from another thread in the asynchronous
            // case, so a short sleep gives the decoder time without spinning.
            if (result == AbstractSamplingStrategy::kTryAgain) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // A format change is no step: it is neither recorded nor followed by advance(), so
            // step numbers count only frames and the end.
            if (result == AbstractSamplingStrategy::kFormatChanged) {
                CodecUtility::getOutputFormat(mTrack);
                continue;
            }
            Step step{result, 0, 0, false, false, -1};
            task->findLong("presentationTimeUs", &step.timeUs);
            task->findInt("flags", &step.flags);
            void* data = nullptr;
            step.hasBuffer = task->findPointer("buffer", &data) && data != nullptr;
            task->findBool("firstPcm", &step.firstPcm);
            task->findInt("isFirst", &step.isFirst);
            steps.push_back(step);
            // The release comes before the end check, so a buffer delivered with the end of stream
            // goes back too. Without an index there is nothing to give back.
            size_t index = 0;
            if (release->findSize("index", &index))
                CodecUtility::releaseBuffer(mTrack, index, false);
            // The closing step is already recorded at this point, so steps.back() shows the end of
            // stream unless the time limit struck first. advance() is not called after it.
            if (result == AbstractSamplingStrategy::kEndOfStream)
                break;
            strategy.advance();
        }
        return steps;
    }

    // Makes one second of video at 25 fps: 25 frames 40000 us apart, from 0 to 960000. It needs
    // ffmpeg on the search path. The check is an EXPECT because ASSERT macros cannot be used in a
    // function that returns a value.
    std::string clip25fps() {
        const std::string path = testsupport::tempDir() + "/frames25.mp4";
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc2=size=160x120:rate=25 -t 1 -c:v libx264 -preset veryfast -g 25 "
                                    "-pix_fmt yuv420p " + path;
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }

    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<EventSink> mSink;
    std::shared_ptr<Task> mNotify;
    std::shared_ptr<AnalyzeInfo> mRequest;
    std::shared_ptr<AnalyzeTrack> mTrack;
    // Held by android::sp because the messenger is a handler of the foundation library, which
    // counts references inside the object. Null until openAsync().
    android::sp<AsyncCodecMessenger> mMessenger;
};

using FullAsyncStrategyThreads = StrategyFixture;

TEST_F(FullAsyncStrategyThreads, HandsOverTheFirstFrameAtEachTarget) {
    // The end of 10000 ms lies far behind the one-second clip, so the stream itself ends the run.
    request(clip25fps(), 10000);
    makeTrack(true);
    auto strategy = std::make_shared<FullAsyncDecodingStrategy>(mRequest, mTrack, mNotify);
    openAsync(true, strategy);
    // Interval and seek point are set before the codec starts, because its callbacks may arrive on
    // another thread from that moment on.
    strategy->setIntervalUs(100000);
    strategy->seekTo(0);
    ASSERT_EQ(CodecUtility::startCodec(mTrack), 0);
    const auto steps = drive(*strategy);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().result, AbstractSamplingStrategy::kEndOfStream);
    std::vector<int64_t> times;
    for (const auto& step : steps) {
        // The closing end-of-stream step is filtered out here, so that times holds frames only.
        if (step.result == 0)
            times.push_back(step.timeUs);
    }
    // Targets lie on a fixed 100000 us grid and frames on a 40000 us grid, and the first frame at
    // or after each target is taken. Target 100000 gives 120000 and target 200000 gives 200000.
    // Counting from the last frame instead would ask for 220000 and give 240000. Target 1000000
    // has no frame, as the last one is at 960000.
    const std::vector<int64_t> expected{0, 120000, 200000, 320000, 400000, 520000, 600000, 720000, 800000, 920000};
    EXPECT_EQ(times, expected);
    EXPECT_EQ(steps.front().isFirst, 1);
    // This loop includes the end-of-stream step, which must therefore carry isFirst as 0 and not
    // leave it out.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].isFirst, 0);
}

TEST_F(FullAsyncStrategyThreads, EndContentTimeEndsTheAnalysis) {
    request(clip25fps(), 500);
    makeTrack(true);
    auto strategy = std::make_shared<FullAsyncDecodingStrategy>(mRequest, mTrack, mNotify);
    openAsync(true, strategy);
    strategy->setIntervalUs(100000);
    strategy->seekTo(0);
    ASSERT_EQ(CodecUtility::startCodec(mTrack), 0);
    const auto steps = drive(*strategy);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().result, AbstractSamplingStrategy::kEndOfStream);
    // The limit of 500 ms falls between the frames at 480000 and 520000. The target 500000 is met
    // by the frame at 520000, which is the first one past the limit and closes the run.
    EXPECT_EQ(steps.back().timeUs, 520000);
    // Only this one bit is tested, so other flags may be set beside it. The step still owns a
    // buffer, which has to be released like any other.
    EXPECT_EQ(steps.back().flags & 4, 4);
    EXPECT_TRUE(steps.back().hasBuffer);
}

TEST_F(FullAsyncStrategyThreads, EmptyQueueSetsNothing) {
    // Request and track are null, so process() must answer from the empty queue before it touches
    // either of them.
    FullAsyncDecodingStrategy strategy({}, {}, mNotify);
    auto task = std::make_shared<Task>();
    task->setSharedPtr("notify", std::make_shared<Task>());
    EXPECT_EQ(strategy.process(task), AbstractSamplingStrategy::kTryAgain);
    // The one entry is the "notify" task set above: a kTryAgain result leaves the caller's task as
    // it was.
    EXPECT_EQ(task->countEntries(), 1u);
}

TEST_F(FullAsyncStrategyThreads, DecoderErrorEmptiesTheQueueAndSendsOneEvent) {
    FullAsyncDecodingStrategy strategy({}, {}, mNotify);
    // Puts one entry into the queue, so that the error has something to remove.
    strategy.handleFormatChanged();
    ASSERT_EQ(strategy.queuedCount(), 1u);
    strategy.handleError(-38);
    EXPECT_EQ(strategy.queuedCount(), 0u);
    ASSERT_EQ(mSink->waitForEvents(1), 1u);
    auto event = mSink->events().front();
    int32_t type = 0, detail = 0, extension = 0;
    int64_t extension2 = 0;
    // Each key must exist with the right integer width, extension2 being the 64-bit one. The
    // codec's error number travels in "detail", and the two extension values stay at -1.
    ASSERT_TRUE(event->findInt("type", &type));
    ASSERT_TRUE(event->findInt("detail", &detail));
    ASSERT_TRUE(event->findInt("extension", &extension));
    ASSERT_TRUE(event->findLong("extension2", &extension2));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(detail, -38);
    EXPECT_EQ(extension, -1);
    EXPECT_EQ(extension2, -1);
}

TEST_F(FullAsyncStrategyThreads, FormatChangeIsReportedInQueueOrder) {
    FullAsyncDecodingStrategy strategy({}, {}, mNotify);
    strategy.handleFormatChanged();
    auto task = std::make_shared<Task>();
    task->setSharedPtr("notify", std::make_shared<Task>());
    EXPECT_EQ(strategy.process(task), AbstractSamplingStrategy::kFormatChanged);
    // Reporting the change takes it out of the queue, so the second call finds nothing.
    EXPECT_EQ(strategy.process(task), AbstractSamplingStrategy::kTryAgain);
}

using AsyncAudioStrategyThreads = StrategyFixture;

TEST_F(AsyncAudioStrategyThreads, WindowsOfTheFillDurationThenAJump) {
    request(testsupport::testMedia("tone1k_10s.wav"), 9500);
    makeTrack(false);
    auto strategy = std::make_shared<AsyncAudioDecodingStrategy>(mRequest, mTrack, mNotify);
    openAsync(false, strategy);
    // Trace: the first window runs from 0 to about 2 s, and 3 s are added to its last time, so the
    // second starts near 5 s and ends near 7 s. The next start would be near 10 s, behind the end
    // at 9.5 s, which leaves two windows.
    strategy->setFillDurationUs(2000000);
    strategy->setIntervalUs(3000000);
    strategy->seekTo(0);
    const auto steps = drive(*strategy);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().result, AbstractSamplingStrategy::kEndOfStream);
    EXPECT_EQ(steps.back().flags & 4, 4);

    // Window starts are the steps flagged firstPcm; each later one lies at the previous window's last time + 3 s.
    std::vector<size_t> starts;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].firstPcm)
            starts.push_back(i);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(steps[0].timeUs, 0);
    // The step before the second start is the last one of the first window. The index is valid
    // because the size was asserted and start positions rise from 0.
    const int64_t jumpUs = steps[starts[1] - 1].timeUs + 3000000;
    EXPECT_GE(steps[starts[1]].timeUs, jumpUs);
    // A seek lands on a buffer boundary, so the start may lie up to 100 ms behind the computed
    // time but never before it.
    EXPECT_LT(steps[starts[1]].timeUs, jumpUs + 100000);
    // The first window lasts just over two seconds.
    EXPECT_GE(steps[starts[1] - 1].timeUs, 1900000);
    EXPECT_LT(steps[starts[1] - 1].timeUs, 2100000);
    for (size_t i = 1; i < steps.size(); ++i) {
        // A step without a buffer is allowed only when it reports the end of stream.
        EXPECT_TRUE(steps[i].hasBuffer || steps[i].result == AbstractSamplingStrategy::kEndOfStream);
    }
}

TEST_F(AsyncAudioStrategyThreads, WithoutIntervalTheWholeItemIsDecoded) {
    request(testsupport::testMedia("pcm_stereo.wav"), 10000);
    makeTrack(false);
    auto strategy = std::make_shared<AsyncAudioDecodingStrategy>(mRequest, mTrack, mNotify);
    openAsync(false, strategy);
    strategy->setFillDurationUs(200000);
    // An interval of 0 turns the jumps off, so the fill duration of 200000 us does not cut the
    // item into windows and firstPcm is raised once.
    strategy->setIntervalUs(0);
    strategy->seekTo(0);
    const auto steps = drive(*strategy);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().result, AbstractSamplingStrategy::kEndOfStream);
    int firstPcm = 0;
    for (const auto& step : steps)
        firstPcm += step.firstPcm ? 1 : 0;
    EXPECT_EQ(firstPcm, 1);
    // Looks at the step before the closing one, whose own time is not relied on. With a single
    // step the index falls back to 0 instead of wrapping below zero.
    EXPECT_GE(steps[steps.size() >= 2 ? steps.size() - 2 : 0].timeUs, 900000);
}

// Seeks while the decoder is busy, as the controller's first seek follows the decoder's start: the flush takes
// back every buffer, also those whose callbacks are still on their way. Each buffer is handed over once, read
// while the strategy owns it, and every round starts again at the seek point.
TEST_F(AsyncAudioStrategyThreads, SeekWhileDecodingHandsEachBufferOverOnce) {
    request(testsupport::testMedia("tone1k_10s.wav"), 10000);
    makeTrack(false);
    auto strategy = std::make_shared<AsyncAudioDecodingStrategy>(mRequest, mTrack, mNotify);
    openAsync(false, strategy);
    strategy->setFillDurationUs(1000000);
    strategy->setIntervalUs(0);
    constexpr int kRounds = 40;
    constexpr size_t kBuffersPerRound = 6;
    uint64_t checksum = 0;
    // A round stops after six buffers, long before the item ends, so later seeks meet a decoder
    // that still holds buffers or has callbacks under way.
    for (int round = 0; round < kRounds; ++round) {
        strategy->seekTo(0);
        std::vector<int64_t> times;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
        while (times.size() < kBuffersPerRound && std::chrono::steady_clock::now() < deadline) {
            auto task = std::make_shared<Task>();
            auto release = std::make_shared<Task>();
            task->setSharedPtr("notify", release);
            const int result = strategy->process(task);
            if (result == AbstractSamplingStrategy::kTryAgain) {
                // Yields instead of sleeping, which keeps the gap between a callback and its
                // handling short.
                std::this_thread::yield();
                continue;
            }
            if (result == AbstractSamplingStrategy::kFormatChanged) {
                CodecUtility::getOutputFormat(mTrack);
                continue;
            }
            ASSERT_EQ(result, AbstractSamplingStrategy::kOk) << round;
            int64_t timeUs = -1;
            int32_t size = 0;
            void* data = nullptr;
            ASSERT_TRUE(task->findLong("presentationTimeUs", &timeUs));
            ASSERT_TRUE(task->findInt("size", &size));
            ASSERT_TRUE(task->findPointer("buffer", &data) && data != nullptr);
            // Reads every byte before the release, so a buffer the codec has already taken back
            // would be touched here. The sum is checked at the end, which keeps the compiler from
            // dropping the reads.
            for (int32_t i = 0; i < size; ++i)
                checksum += static_cast<const uint8_t*>(data)[i];
            times.push_back(timeUs);
            size_t index = 0;
            ASSERT_TRUE(release->findSize("index", &index));
            // Unlike drive(), this loop never calls advance().
            CodecUtility::releaseBuffer(mTrack, index, false);
        }
        ASSERT_EQ(times.size(), kBuffersPerRound) << round;
        EXPECT_EQ(times.front(), 0) << round;
        // Strictly rising times rule out a buffer handed over twice and one left from the round
        // before.
        for (size_t i = 1; i < times.size(); ++i)
            ASSERT_GT(times[i], times[i - 1]) << "round " << round << " buffer " << i;
    }
    EXPECT_GT(checksum, 0u);
}

// Records the calls a messenger makes.
class RecordingHandler : public IAsyncCodecHandler {
public:
    // Each call becomes one line of text, so a single vector comparison covers the order, the kind
    // and the arguments of the calls.
    bool handleInputBuffer(int index) override { return record("input " + std::to_string(index)); }
    bool handleError(int err) override { return record("error " + std::to_string(err)); }
    bool handleOutputBuffer(const std::shared_ptr<ZUMediaCodecBufferInfo>& info) override {
        return record("output " + std::to_string(info->index) + " " + std::to_string(info->presentationTimeUs));
    }
    bool handleFormatChanged() override { return record("format"); }
    bool record(const std::string& call) {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(call);
        mChanged.notify_all();
        return true;
    }
    // Returns a copy, which is shorter than count when the wait runs out, so the comparison then
    // prints the calls that did arrive.
    std::vector<std::string> waitFor(size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        mChanged.wait_for(l, std::chrono::seconds(10), [&] { return mCalls.size() >= count; });
        return mCalls;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mCalls;
};

TEST(AsyncCodecMessengerThreads, DispatchesByCallbackIdAndIgnoresTheRest) {
    auto handler = std::make_shared<RecordingHandler>();
    android::sp<AsyncCodecMessenger> messenger = new AsyncCodecMessenger(handler);
    messenger->initialize();
    // Carries a valid callback ID under a foreign message type. If it were dispatched, "input 9"
    // would head the list.
    android::sp<android::AMessage> other = new android::AMessage('xxxx', messenger);
    other->setInt32("callbackID", 1);
    other->setInt32("index", 9);
    other->post();
    // Right message type but an ID outside 1 to 4, the ones used below for input, output, error
    // and format change.
    auto undefined = messenger->getCallbackNotifier();
    undefined->setInt32("callbackID", 5);
    undefined->post();
    auto input = messenger->getCallbackNotifier();
    input->setInt32("callbackID", 1);
    input->setInt32("index", 3);
    input->post();
    auto output = messenger->getCallbackNotifier();
    output->setInt32("callbackID", 2);
    // Of the five output values only index and time show up in the recorded text.
    output->setInt32("index", 4);
    output->setSize("offset", 0);
    output->setSize("size", 100);
    output->setInt64("timeUs", 40000);
    output->setInt32("flags", 0);
    output->post();
    auto error = messenger->getCallbackNotifier();
    error->setInt32("callbackID", 3);
    error->setInt32("err", -5);
    error->post();
    auto format = messenger->getCallbackNotifier();
    format->setInt32("callbackID", 4);
    format->post();
    // The two messages to be ignored were posted first and one looper delivers in posting order,
    // so they have been dealt with once the four calls are in.
    const auto calls = handler->waitFor(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"input 3", "output 4 40000", "error -5", "format"}));
    messenger->finalize();
}

using SyncStrategyThreads = StrategyFixture;

TEST_F(SyncStrategyThreads, ExactFramesOnePerInterval) {
    request(clip25fps(), 10000);
    // This strategy takes its interval from the request, in milliseconds, so it is set before the
    // strategy is built.
    mRequest->setAnalyzeIntervalMs(200);
    makeTrack(true);
    ASSERT_EQ(CodecUtility::startSource(mTrack), 0);
    // Without a notifier the codec runs in synchronous mode, and no messenger is involved.
    ASSERT_EQ(CodecUtility::configureCodec(mTrack, nullptr, nullptr), 0);
    ASSERT_EQ(CodecUtility::startCodec(mTrack), 0);
    ExactFrameSamplingStrategy strategy(mRequest, mTrack, mNotify);
    strategy.seekTo(0);
    const auto steps = drive(strategy);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0].timeUs, 0);
    // 200000 us is five frames of 40000 us, so the targets fall exactly on frames.
    EXPECT_EQ(steps[1].timeUs, 200000);
    EXPECT_EQ(steps[2].timeUs, 400000);
}

}  // namespace

}  // namespace sampling_strategy_threads_test
