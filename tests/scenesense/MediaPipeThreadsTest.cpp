/*
 * Checks the threading rules of the media pipe and of the queue and semaphores in SharedContext. A
 * pipe takes analyzers first, starts its worker in init, passes queued frames to the analyzers and
 * is stopped by deInit. Recording analyzers that can be held inside a frame make the interleavings
 * repeatable, so the tests wait for conditions instead of sleeping. The queue tests act out the
 * decoder's side, where one semaphore counts free places and another counts filled ones.
 */
#include "AnalyzerDoubles.h"
#include "pipe/MediaPipe.h"
#include "pipe/SharedContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace media_pipe_threads_test {

namespace {

using MediaContextAnalyzer::FrameBufferType;
using MediaContextAnalyzer::FrameInfo;
using MediaContextAnalyzer::MediaPipe;
using MediaContextAnalyzer::SharedContext;

// A frame copy as the manager makes it: C allocator, first byte marks the frame.
FrameInfo frame(uint8_t mark, int64_t timeUs, int32_t size = 16) {
    // Enqueueing hands this memory to the pipe, so no test frees it, whether the frame is
    // analysed, dropped or never reached.
    auto* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    memset(data, mark, static_cast<size_t>(size));
    return FrameInfo{data, size, 0, timeUs};
}

// Counts exact matches of the whole message, which lets a test require one line per dropped frame.
int countLines(const platform::ScopedLogCapture& capture, const std::string& message) {
    int n = 0;
    for (const platform::LogLine& line : capture.lines()) n += line.message == message;
    return n;
}

TEST(MediaPipeThreads, NullAnalyzerIsRefused) {
    MediaPipe pipe;
    EXPECT_EQ(-20, pipe.setMediaFilter(nullptr));
    EXPECT_EQ(0, pipe.getFilterNumbers());
}

TEST(MediaPipeThreads, AnalyzerThatFailsInitIsLeftOutAndNoThreadStarts) {
    scenetest::RecordingAnalyzer analyzer(1);
    MediaPipe pipe;
    // Attaching initialises the analyzer at once. Its failure is not reported here: the call
    // returns 0 and only the filter count shows that it was left out.
    EXPECT_EQ(0, pipe.setMediaFilter(&analyzer));
    EXPECT_EQ(1, analyzer.inits.load());
    EXPECT_EQ(0, pipe.getFilterNumbers());
    EXPECT_EQ(0, pipe.init());
    EXPECT_FALSE(pipe.isRunning());
    // Frames wait in the queue and are freed with the pipe (the leak check covers them).
    pipe.enqueueFrame(frame(1, 0));
    pipe.enqueueFrame(frame(2, 1));
    EXPECT_EQ(0, pipe.deInit());
    EXPECT_EQ(0u, analyzer.frameCount());
    // An analyzer that was never attached must not be released either.
    EXPECT_EQ(0, analyzer.releases.load());
}

TEST(MediaPipeThreads, EveryAnalyzerSeesEveryFrameInOrder) {
    scenetest::RecordingAnalyzer first, second;
    MediaPipe pipe;
    pipe.setMediaFilter(&first);
    pipe.setMediaFilter(&second);
    EXPECT_EQ(2, pipe.getFilterNumbers());
    pipe.init();
    ASSERT_TRUE(pipe.isRunning());
    for (int i = 0; i < 5; ++i) pipe.enqueueFrame(frame(static_cast<uint8_t>(10 + i), i * 1000, 8 + i));
    // Stopping discards waiting frames, so the test first waits until the last attached analyzer
    // has reached the fifth one.
    ASSERT_TRUE(second.waitEntered(5));
    EXPECT_EQ(0, pipe.deInit());
    EXPECT_FALSE(pipe.isRunning());
    // The recorded frames are read directly only now, after deInit has ended the worker that fills
    // them.
    ASSERT_EQ(5u, first.frames.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(i * 1000, first.frames[i].timeUs);
        EXPECT_EQ(8 + i, first.frames[i].size);
        EXPECT_EQ(10 + i, first.frames[i].first);
        EXPECT_EQ(first.frames[i].timeUs, second.frames[i].timeUs);
    }
    EXPECT_EQ(1, first.releases.load());
    EXPECT_EQ(1, second.releases.load());
    EXPECT_EQ(2, pipe.getFilterNumbers());  // the count of attached analyzers stays
}

TEST(MediaPipeThreads, StopDropsTheFramesWaitingBehindTheOneInAnalysis) {
    platform::ScopedLogCapture capture;
    scenetest::RecordingAnalyzer analyzer;
    analyzer.setHold(true);
    MediaPipe pipe;
    pipe.setMediaFilter(&analyzer);
    // Queued before the worker starts, so all three are waiting when it takes the first.
    pipe.enqueueFrame(frame(1, 0));
    pipe.enqueueFrame(frame(2, 1));
    pipe.enqueueFrame(frame(3, 2));
    pipe.init();
    ASSERT_TRUE(analyzer.waitEntered(1));
    // deInit has to wait for the held worker, so it runs on its own thread; called here it would
    // block before the hold could be lifted.
    std::thread stopper([&] { pipe.deInit(); });
    // The hold may be lifted only once the stop request is visible; otherwise the worker could go
    // on to the second frame.
    ASSERT_TRUE(testsupport::waitUntil([&] { return pipe.isStopRequested(); }));
    analyzer.setHold(false);
    stopper.join();
    EXPECT_EQ(1u, analyzer.frameCount());
    // One line for each of the two frames dropped from the queue.
    EXPECT_EQ(2, countLines(capture, "run : mQueue is not empty"));
    EXPECT_EQ(1, analyzer.releases.load());
}

TEST(MediaPipeThreads, FramesAfterDeInitAreFreedByThePipe) {
    scenetest::RecordingAnalyzer analyzer;
    {
        MediaPipe pipe;
        pipe.setMediaFilter(&analyzer);
        pipe.init();
        pipe.deInit();
        pipe.enqueueFrame(frame(7, 0));
        pipe.enqueueFrame(frame(8, 1));
    }
    EXPECT_EQ(0u, analyzer.frameCount());
}

TEST(MediaPipeThreads, ProducerWaitsWhileAFrameIsAnalysed) {
    scenetest::RecordingAnalyzer analyzer;
    analyzer.setHold(true);
    MediaPipe pipe;
    pipe.setMediaFilter(&analyzer);
    pipe.init();
    pipe.enqueueFrame(frame(1, 0));
    ASSERT_TRUE(analyzer.waitEntered(1));
    std::atomic<bool> queued{false};
    std::thread producer([&] {
        pipe.enqueueFrame(frame(2, 1));
        queued = true;
    });
    // The producer cannot queue while the worker holds the pipe; it does once the analysis ends.
    EXPECT_FALSE(queued.load());
    // The hold must end before the join: the producer is waiting for the worker, so joining first
    // would never return.
    analyzer.setHold(false);
    producer.join();
    EXPECT_TRUE(queued.load());
    // Waits for the second frame to reach the analyzer, since an earlier deInit could discard it.
    ASSERT_TRUE(analyzer.waitEntered(2));
    pipe.deInit();
}

TEST(MediaQueueThreads, EmptyQueueHasNoFrontAndPopChangesNothing) {
    SharedContext context;
    EXPECT_EQ(nullptr, context.videoQueue->front());
    context.videoQueue->pop();
    EXPECT_EQ(0u, context.videoQueue->size());
    // These buffers live on the stack, which works because the queue stores bare pointers and pop
    // does not delete them.
    FrameBufferType a(4), b(4);
    context.videoQueue->push(&a);
    context.videoQueue->push(&b);
    EXPECT_EQ(&a, context.videoQueue->front());
    context.videoQueue->pop();
    EXPECT_EQ(&b, context.videoQueue->front());
    context.videoQueue->pop();
    EXPECT_EQ(nullptr, context.videoQueue->front());
}

TEST(MediaQueueThreads, DecoderThatIsNeverDrainedStopsAtSixFrames) {
    SharedContext context;
    std::atomic<int> queued{0};
    std::atomic<bool> stop{false};
    // The decoder's protocol: every frame but the first takes a free place first.
    std::thread decoder([&] {
        // The first frame takes no place and the next five use up the free ones, so with i = 6 the
        // decoder blocks, six frames being queued.
        for (int i = 0; !stop; ++i) {
            if (i > 0) context.videoFree->wait();
            if (stop) break;
            auto* buffer = new FrameBufferType(8);
            buffer->mTimeUs = i;
            context.videoQueue->push(buffer);
            ++queued;
            context.videoFilled->post();
        }
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return queued.load() == 6; }));
    EXPECT_EQ(6u, context.videoQueue->size());
    EXPECT_EQ(0u, context.videoFree->available());
    // Releasing the free places lets the waiting decoder run on.
    stop = true;
    context.videoFree->release();
    decoder.join();
    EXPECT_EQ(6, queued.load());
    // Checked only after the join, because the decoder raises its counter before it posts the
    // filled place.
    EXPECT_EQ(6u, context.videoFilled->available());
    // The queue does not own its buffers, so they are taken out and deleted here.
    while (FrameBufferType* buffer = context.videoQueue->front()) {
        context.videoQueue->pop();
        delete buffer;
    }
}

TEST(MediaQueueThreads, ReleasedSemaphoreLetsEveryWaitReturn) {
    MediaContextAnalyzer::Semaphore semaphore(0);
    std::thread waiter([&] {
        semaphore.wait();
        semaphore.wait();
    });
    // Release is lasting: both waits return whether they began before or after it, and the count
    // stays 0.
    semaphore.release();
    waiter.join();
    EXPECT_EQ(0u, semaphore.available());
    // One post followed by two waits would block on an ordinary semaphore; after the release
    // neither does.
    semaphore.post();
    semaphore.wait();
    semaphore.wait();
    EXPECT_EQ(0u, semaphore.available());
}

TEST(MediaQueueThreads, FrameBufferOwnsItsStorage) {
    FrameBufferType buffer(32);
    ASSERT_NE(nullptr, buffer.getBuffer());
    EXPECT_EQ(32, buffer.getBufferSize());
    EXPECT_FALSE(buffer.mIsEos);
    EXPECT_EQ(0, buffer.mDataSize);
    // The buffer takes over the new storage, and the reported size follows the second argument;
    // the test frees neither block itself.
    buffer.setBuffer(buffer.allocBuffer(64), 64);
    EXPECT_EQ(64, buffer.getBufferSize());
}

}  // namespace

}  // namespace media_pipe_threads_test
