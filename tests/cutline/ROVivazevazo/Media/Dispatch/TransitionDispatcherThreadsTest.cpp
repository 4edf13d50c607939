/*
 * Posts start and end transition requests to a TransitionDispatcher and checks which frame ends up
 * in the buffer pool's start or end slot. ScriptedSource plays the track, FakeGraphics records the
 * conversions, and TransitionRig connects them. Requests are handled asynchronously, so a test
 * either polls with waitFor for a result or calls fence() before checking that nothing happened. A
 * stored record carries the time of the request, while the track's own frame keeps its time.
 */
#include "ROVivazevazo/Media/Dispatch/TransitionDispatcher.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <chrono>

#include "DispatchRig.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace transition_dispatcher_threads_test {
namespace {

using namespace testrig;
using TestTransitionDispatcher = Timed<TransitionDispatcher>;

struct TransitionRig {
    std::shared_ptr<MultimediaContext> context = makeContext(4);
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<FakeGraphics> graphics = std::make_shared<FakeGraphics>();
    Owner owner;
    std::shared_ptr<TestTransitionDispatcher> dispatcher =
        std::make_shared<TestTransitionDispatcher>(context, pool, owner.task(), graphics);
    TransitionRig() {
        dispatcher->initialize();
        // A request needs this source. Without it the request ends at once, as
        // RequestWithoutATrackEnds shows.
        dispatcher->updateFrameOutputGenerator(source);
    }
    // Stopping in the destructor also covers a test that an ASSERT leaves early.
    ~TransitionRig() { dispatcher->stop(); }
    // Every request posted so far has been handled once the flush returns.
    void fence() { ASSERT_EQ(dispatcher->flush(), 0); }
};

bool waitFor(const std::function<bool()>& predicate) {
    return testsupport::waitUntil(predicate, std::chrono::milliseconds(5000));
}

TEST(TransitionDispatcherThreads, StartRequestRetriesUntilTheFirstFrameAndANewerOneMakesItStale) {
    platform::ScopedLogCapture logs;
    TransitionRig rig;
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_PLAYING, 4000);
    // More than three pulls can only come from retries, since a single request was posted and no
    // first frame is set yet.
    ASSERT_TRUE(waitFor([&] { return rig.source->pulls() > 3; })) << "the retry drives the incoming track";
    EXPECT_TRUE(logs.containsSubstring(nullptr, "can't get the FirstFrameOutput"));
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_SEEKING, 4500);
    // The mismatch has to be seen while there is still no frame, so that only the newer request is
    // left to store one.
    ASSERT_TRUE(waitFor([&] { return logs.containsSubstring(nullptr, "generation mismatch. task generation = 1"); }));
    auto first = frame(5000);
    rig.source->setFirst(first);
    ASSERT_TRUE(waitFor([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    auto stored = rig.pool->getStartTransitionBufferInfo();
    // The time is that of the second request, neither the first request's 4000 nor the frame's
    // 5000.
    EXPECT_EQ(stored->seekTimeMs, 4500);
    EXPECT_EQ(first->absoluteTimeMs, 5000) << "the track's chunk keeps its own time";
    const auto calls = rig.graphics->calls();
    // A single conversion shows that the outdated request did not convert a frame as well.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pool, ZUGraphics::RENDER_TARGET_POOL_SECONDARY);
    EXPECT_EQ(calls[0].timeMs, 4500);
}

// While the incoming track has no first frame the request looks again after a delay (at least 1 ms), not in a tight
// loop on the looper; the error is logged once for the request and the number of retries when the frame comes.
TEST(TransitionDispatcherThreads, WaitingForTheFirstFrameBacksOffAndLogsOnce) {
    platform::ScopedLogCapture logs;
    TransitionRig rig;
    // The clock starts before the request is posted, so the measured time includes all the delays
    // between looks.
    const auto start = std::chrono::steady_clock::now();
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_PLAYING, 4000);
    // Twelve pulls have eleven gaps between them: three growing ones and eight of 8 ms, which add
    // up to the 71 ms checked below.
    ASSERT_TRUE(waitFor([&] { return rig.source->pulls() >= 12; }));
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const int pulls = rig.source->pulls();
    // Twelve looks are at least 1 + 2 + 4 + 8 * 8 ms apart in all; a slower machine only makes fewer.
    EXPECT_GE(waitedMs, 71) << pulls << " pulls";
    rig.source->setFirst(frame(5000));
    ASSERT_TRUE(waitFor([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    // The lines are counted because containsSubstring only tells whether the message appears, not
    // how often.
    int errors = 0;
    for (const auto& line : logs.lines()) {
        if (line.message.find("can't get the FirstFrameOutput") != std::string::npos) ++errors;
    }
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(logs.containsSubstring(nullptr, "got the FirstFrameOutput after "));
}

TEST(TransitionDispatcherThreads, TheFrameLookedAtWhileWaitingForTheFirstStaysWithTheTrack) {
    TransitionRig rig;
    auto incoming = frame(2000);
    rig.source->push(incoming);
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_PLAYING, 1500);
    // A peek shows that the waiting request has looked at the frame. The first frame is set only
    // afterwards, so the request really goes through the waiting path.
    ASSERT_TRUE(waitFor([&] { return rig.source->peeks() > 0; }));
    rig.source->setFirst(incoming);
    ASSERT_TRUE(waitFor([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    // Lets the dispatcher finish its posted work before the test pulls from the same source.
    rig.fence();
    EXPECT_EQ(rig.source->getFrameOutput(), incoming) << "the layer's dispatcher still gets the item's first frame";
}

// The layer's dispatcher may take the same first frame on its own looper while the record is made: the frame must
// keep its own time throughout, or the layer's pool gets it at the transition's time.
TEST(TransitionDispatcherThreads, TheTracksFrameKeepsItsTimeWhileItsTransitionRecordIsMade) {
    TransitionRig rig;
    auto first = frame(2000);
    // Atomic because it is written during the conversion and read by the test's thread. If the
    // conversion never ran, it would still be -1.
    std::atomic<int64_t> seen{-1};
    rig.graphics->duringConvert([&] { seen = first->absoluteTimeMs; });
    rig.source->setFirst(first);
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_PLAYING, 1500);
    ASSERT_TRUE(waitFor([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    // If the track's frame were retimed for the record, even briefly, this would read 1500.
    EXPECT_EQ(seen.load(), 2000);
    EXPECT_EQ(rig.pool->getStartTransitionBufferInfo()->seekTimeMs, 1500);
}

TEST(TransitionDispatcherThreads, PaddingFirstFrameIsStoredBlackWithoutConversion) {
    TransitionRig rig;
    // Padding has no picture to convert, so the record gets the black-frame index and the graphics
    // must receive no call.
    rig.source->setFirst(frame(3000, OutputChunk::kFlagPadding));
    rig.dispatcher->dispatchStartTransition(DISPATCH_MODE_PLAYING, 3100);
    ASSERT_TRUE(waitFor([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    EXPECT_EQ(rig.pool->getStartTransitionBufferInfo()->graphicBufferIndex, ZUGraphics::RenderTargetInfo::kBlackFrame);
    EXPECT_TRUE(rig.graphics->calls().empty());
}

TEST(TransitionDispatcherThreads, EndRequestWhileSeekingPullsToTheEndAndStoresTheLastFrame) {
    TransitionRig rig;
    // The request has to pull past these three frames and the end-of-stream chunk, which makes the
    // four pulls checked below.
    for (int64_t t : {1900, 1933, 1966}) rig.source->push(frame(t));
    rig.source->push(frame(0, OutputChunk::kFlagEos));
    // A separate object with the same time as the final pushed frame. The stored picture comes
    // from the source's last frame, not from the chunks pulled on the way.
    auto last = frame(1966);
    rig.source->setLast(last);
    rig.dispatcher->dispatchEndTransition(DISPATCH_MODE_SEEKING, 1500);
    ASSERT_TRUE(waitFor([&] { return rig.pool->getEndTransitionBufferInfo() != nullptr; }));
    EXPECT_EQ(rig.source->pulls(), 4);
    auto stored = rig.pool->getEndTransitionBufferInfo();
    // The record takes the request's time even though the frame itself lies later, at 1966.
    EXPECT_EQ(stored->seekTimeMs, 1500);
    EXPECT_EQ(last->absoluteTimeMs, 1966);
    ASSERT_EQ(rig.graphics->calls().size(), 1u);
    EXPECT_EQ(rig.graphics->calls()[0].pool, ZUGraphics::RENDER_TARGET_POOL_SECONDARY);
}

TEST(TransitionDispatcherThreads, EndRequestWhilePlayingStoresNothing) {
    platform::ScopedLogCapture logs;
    TransitionRig rig;
    rig.source->push(frame(0, OutputChunk::kFlagEos));
    // A last frame is available, so an empty slot below is due to the playing mode and not to a
    // missing frame.
    rig.source->setLast(frame(1966));
    rig.dispatcher->dispatchEndTransition(DISPATCH_MODE_PLAYING, 1500);
    // Without the fence an empty slot could simply mean that the request had not been handled yet.
    rig.fence();
    EXPECT_EQ(rig.pool->getEndTransitionBufferInfo(), nullptr);
    EXPECT_EQ(rig.source->pulls(), 0);
    EXPECT_TRUE(logs.containsSubstring(
        nullptr, "end transition in playing will be handled in the Dispatcher's EOS handling logic."));
}

TEST(TransitionDispatcherThreads, RequestWithoutATrackEnds) {
    platform::ScopedLogCapture logs;
    auto context = makeContext(4);
    auto pool = std::make_shared<VideoBufferPool>();
    // Built by hand because TransitionRig would install a source. There is no owner to notify and
    // no graphics either, so the request has to end before it needs them.
    auto dispatcher = std::make_shared<TestTransitionDispatcher>(context, pool, nullptr, std::weak_ptr<ZUGraphics::IGraphics>());
    dispatcher->initialize();
    dispatcher->dispatchStartTransition(DISPATCH_MODE_SEEKING, 100);
    // A missing track ends the request, unlike a missing first frame, which makes it retry.
    ASSERT_EQ(dispatcher->flush(), 0);
    EXPECT_TRUE(logs.containsSubstring(nullptr, "no frame generator for the transition"));
    EXPECT_EQ(pool->getStartTransitionBufferInfo(), nullptr);
    // There is no rig here whose destructor would stop the dispatcher.
    dispatcher->stop();
}

}  // namespace
}  // namespace transition_dispatcher_threads_test
}  // namespace ROVivazevazo
