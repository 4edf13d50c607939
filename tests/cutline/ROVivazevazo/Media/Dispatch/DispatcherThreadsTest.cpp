#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "DispatchRig.h"
#include "ROVivazevazo/Media/Dispatch/RewriteBufferInfo.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace dispatcher_threads_test {
namespace {

using namespace testrig;
using TestDispatcher = Timed<Dispatcher>;

struct Rig {
    std::shared_ptr<MultimediaContext> context;
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<FakeGraphics> graphics = std::make_shared<FakeGraphics>();
    Owner owner;
    std::shared_ptr<TestDispatcher> dispatcher;
    std::shared_ptr<PoolReader> reader = PoolReader::Make(pool);

    explicit Rig(int graphicBuffers = 4) : context(makeContext(graphicBuffers)) {
        dispatcher = std::make_shared<TestDispatcher>(context, source, pool, owner.task(), graphics);
        dispatcher->initialize();
    }
    ~Rig() {
        dispatcher->stop();
        reader->shutdown();
    }
    std::vector<int64_t> times() const {
        std::vector<int64_t> out;
        for (const auto& info : reader->read()) out.push_back(info->seekTimeMs);
        return out;
    }
    std::vector<bool> seekCompleted() const {
        std::vector<bool> out;
        for (const auto& info : reader->read()) out.push_back(info->seekCompleted);
        return out;
    }
};

bool waitForLog(const platform::ScopedLogCapture& logs, const std::string& text) {
    return testsupport::waitUntil([&] { return logs.containsSubstring(nullptr, text); },
                                  std::chrono::milliseconds(5000));
}

TEST(DispatcherThreads, StartWhileRunningDoesNothingAndStaleTasksAreDropped) {
    platform::ScopedLogCapture logs;
    Rig rig;
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_EQ(rig.dispatcher->start(), 0);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] onStart enter isPaused 0"));
    // The empty source keeps a retry of generation 1 waiting; the flush makes it stale.
    ASSERT_EQ(rig.dispatcher->flush(), 0);
    EXPECT_TRUE(waitForLog(logs, "kWhatDispatch generation is not match generation 1, mGeneration 2"));
    // Paused again: a start begins generation 3 and frames flow.
    ASSERT_EQ(rig.dispatcher->pause(), 0);
    ASSERT_EQ(rig.dispatcher->start(), 0);
    rig.reader->run();  // the flush dropped the reader's waiting task
    rig.source->push(frame(100));
    ASSERT_TRUE(rig.reader->waitFor(1));
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{100}));
}

// Frames at 960, 993 and 1,026 ms for a seek to 1,000 ms: all three queued, only the last marked; a resume keeps
// the mark, a start clears it.
TEST(DispatcherThreads, SeekTargetMarksTheFirstFrameAtOrAfterItAndPauses) {
    Rig rig;
    for (int64_t t : {960, 993, 1026, 1059}) rig.source->push(frame(t));
    rig.reader->run();
    rig.dispatcher->seekTo(1000);
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.reader->waitFor(3));
    ASSERT_EQ(rig.dispatcher->pause(), 0);
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{960, 993, 1026})) << "the dispatcher paused itself at the target";
    EXPECT_EQ(rig.seekCompleted(), (std::vector<bool>{false, false, true}));
    rig.dispatcher->resume();
    ASSERT_TRUE(rig.reader->waitFor(4));
    EXPECT_TRUE(rig.seekCompleted()[3]) << "resume keeps seek-completed";
    ASSERT_EQ(rig.dispatcher->pause(), 0);
    rig.source->push(frame(1092));
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.reader->waitFor(5));
    EXPECT_FALSE(rig.seekCompleted()[4]) << "start clears it";
    EXPECT_EQ(rig.graphics->calls().size(), 5u);
    EXPECT_EQ(rig.graphics->calls()[0].pool, ZUGraphics::RENDER_TARGET_POOL_PRIMARY);
}

// A seek to a sync frame completes at the first frame the decoder gives, the one it started from, before the target.
TEST(DispatcherThreads, ASyncSeekCompletesAtItsFirstFrame) {
    Rig rig;
    for (int64_t t : {960, 993, 1026}) rig.source->push(frame(t));
    rig.reader->run();
    rig.dispatcher->seekTo(1000, true);
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.reader->waitFor(1));
    ASSERT_EQ(rig.dispatcher->pause(), 0);
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{960})) << "the dispatcher paused itself at the first frame";
    EXPECT_EQ(rig.seekCompleted(), (std::vector<bool>{true}));
}

TEST(DispatcherThreads, PaddingGoesFirstAndPaddingFramesAreNotConverted) {
    Rig rig;
    rig.source->push(frame(2600, OutputChunk::kFlagEndPadding));
    rig.source->push(frame(2633));
    rig.dispatcher->sendPaddingBuffer(2500999, true);
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.reader->waitFor(3));
    const auto read = rig.reader->read();
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{2500, 2600, 2633}));
    EXPECT_EQ(read[0]->graphicBufferIndex, ZUGraphics::RenderTargetInfo::kBlackFrame);
    EXPECT_EQ(read[1]->graphicBufferIndex, ZUGraphics::RenderTargetInfo::kKeepPreviousFrame);
    EXPECT_EQ(read[2]->graphicBufferIndex, 0);
    ASSERT_EQ(rig.graphics->calls().size(), 1u) << "only the decoded frame is converted";
    EXPECT_EQ(rig.graphics->calls()[0].timeMs, 2633);
}

TEST(DispatcherThreads, EndOfStreamIsReportedAndQueuedOnlyWhenSentBack) {
    Rig rig;
    rig.source->push(frame(0));
    auto eos = frame(33, OutputChunk::kFlagEos);
    rig.source->push(eos);
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    EXPECT_EQ(rig.owner.types(), (std::vector<int32_t>{Dispatcher::kNotifyEos}));
    std::shared_ptr<void> carried;
    ASSERT_TRUE(rig.owner.tasks[0]->findSharedPtr("frameChunk", &carried));
    EXPECT_EQ(carried.get(), static_cast<OutputChunk*>(eos.get()));
    ASSERT_TRUE(rig.reader->waitFor(1));
    EXPECT_EQ(rig.reader->read().size(), 1u);
    rig.dispatcher->sendEosToRenderer(eos);
    ASSERT_TRUE(rig.reader->waitFor(2));
    const auto last = rig.reader->read()[1];
    EXPECT_TRUE(last->mIsEos);
    EXPECT_EQ(last->graphicBufferIndex, -1);
}

TEST(DispatcherThreads, NoFrameForMoreThanFourSecondsReportsOnceAndStops) {
    Rig rig;
    rig.dispatcher->clockUs = 1000000;
    ASSERT_EQ(rig.dispatcher->start(), 0);
    rig.dispatcher->clockUs = 1000000 + Dispatcher::kNoFrameTimeoutUs;
    const int pulls = rig.source->pulls();
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.source->pulls() > pulls + 2; },
                                       std::chrono::milliseconds(5000)))
        << "exactly 4 s: still retrying";
    EXPECT_TRUE(rig.owner.types().empty());
    rig.dispatcher->clockUs = 1000000 + Dispatcher::kNoFrameTimeoutUs + 1;
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    EXPECT_EQ(rig.owner.types(), (std::vector<int32_t>{Dispatcher::kNotifyNoFrame}));
    // The loop has ended: two fences later nothing has been pulled.
    ASSERT_EQ(rig.dispatcher->flush(), 0);
    const int after = rig.source->pulls();
    ASSERT_EQ(rig.dispatcher->flush(), 0);
    EXPECT_EQ(rig.source->pulls(), after);
    EXPECT_EQ(rig.owner.types().size(), 1u);
}

// A source that passes over frames for longer than the time-out (a seek decoding towards a far target) keeps the
// loop going, and its frame is queued as the seek's; once it decodes nothing for the time-out, it is given up.
TEST(DispatcherThreads, DecodingWithoutAFrameOutlastsTheTimeOut) {
    Rig rig;
    rig.reader->run();
    int64_t clock = 1000000;
    rig.dispatcher->clockUs = clock;
    rig.dispatcher->seekTo(20000);
    ASSERT_EQ(rig.dispatcher->start(), 0);
    // Two more pulls: a whole step has run since the change.
    auto twoSteps = [&] {
        const int pulls = rig.source->pulls();
        return testsupport::waitUntil([&] { return rig.source->pulls() >= pulls + 2; },
                                      std::chrono::milliseconds(5000));
    };
    for (int bound = 0; bound < 3; ++bound) {
        rig.source->passOver();
        ASSERT_TRUE(twoSteps());
        clock += Dispatcher::kNoFrameTimeoutUs;
        rig.dispatcher->clockUs = clock;
        ASSERT_TRUE(twoSteps());
    }
    EXPECT_TRUE(rig.owner.types().empty()) << "given up after " << (clock - 1000000) / 1000 << " ms of decoding";
    rig.source->push(frame(20000));
    ASSERT_TRUE(rig.reader->waitFor(1));
    EXPECT_EQ(rig.seekCompleted(), (std::vector<bool>{true}));

    rig.dispatcher->resume();
    ASSERT_TRUE(twoSteps());
    rig.dispatcher->clockUs = clock + Dispatcher::kNoFrameTimeoutUs + 1;
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    EXPECT_EQ(rig.owner.types(), (std::vector<int32_t>{Dispatcher::kNotifyNoFrame}));
}

// Starts the loop on a track that wakes it once it has a frame, the loop's own fallback an hour away, and returns
// once the loop waits on the track.
void startOnAWakingTrack(Rig& rig) {
    rig.source->wakeConsumers();
    rig.dispatcher->fallbackUs = int64_t{3600} * 1000000;
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.source->awaited(); })) << "the loop waits on the track";
}

// A track that wakes the loop once it has a frame is asked only then: each frame goes out on the track's wake-up,
// with the loop's own retry an hour away, and no pull finds the track empty; a padding the loop is told of while it
// waits goes out at once too.
TEST(DispatcherThreads, AWakingTrackIsPulledFromOnlyOnceItHasAFrame) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(startOnAWakingTrack(rig));
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) ASSERT_TRUE(testsupport::waitUntil([&] { return rig.source->awaited(); })) << "waits again";
        rig.source->push(frame(static_cast<int64_t>(i) * 33));
        ASSERT_TRUE(rig.reader->waitFor(i + 1)) << "frame " << i;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.source->awaited(); }));
    rig.dispatcher->sendPaddingBuffer(100000, false);
    ASSERT_TRUE(rig.reader->waitFor(4));
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{0, 33, 66, 100}));
    EXPECT_EQ(rig.source->emptyPulls(), 0);
}

// A loop stopped while it waits on its track and made again, as a layer does for a new item (a new looper, the
// track handed over, a flush), leaves the track's frames alone: the wait of the last looper is dropped, and the
// frame goes out once the loop resumes.
TEST(DispatcherThreads, ALoopMadeAgainDropsTheWaitOfTheLastLooper) {
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(startOnAWakingTrack(rig));
    rig.dispatcher->stop();
    ASSERT_EQ(rig.dispatcher->initialize(), 0);
    rig.source->push(frame(0));
    rig.dispatcher->updateFrameOutputGenerator(rig.source);
    ASSERT_EQ(rig.dispatcher->flush(), 0);
    EXPECT_EQ(rig.source->pulls(), 0) << "pulled before the loop resumed";
    // The flush dropped the reader's wait too.
    rig.reader->run();
    rig.dispatcher->resume();
    ASSERT_TRUE(rig.reader->waitFor(1));
    EXPECT_EQ(rig.times(), (std::vector<int64_t>{0}));
}

// Failed conversions are logged, keep the previous picture and count toward the time-out.
TEST(DispatcherThreads, FailedConversionsCountTowardTheTimeOut) {
    platform::ScopedLogCapture logs;
    Rig rig;
    rig.graphics->answer(-1);
    rig.dispatcher->clockUs = 0;
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    rig.source->push(frame(0));
    ASSERT_TRUE(rig.reader->waitFor(1));
    EXPECT_EQ(rig.reader->read()[0]->graphicBufferIndex, -1);
    EXPECT_TRUE(logs.contains(nullptr, "[ZU M/M] onDispatch conversion failed frameChunk time = 0"));
    rig.dispatcher->clockUs = Dispatcher::kNoFrameTimeoutUs + 1;
    rig.source->push(frame(33));
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    EXPECT_EQ(rig.owner.types(), (std::vector<int32_t>{Dispatcher::kNotifyNoFrame}));
}

struct BoundCase {
    int graphicBuffers;
    size_t waiting;
};
class DispatcherThreadsBound : public ::testing::TestWithParam<BoundCase> {};

// At most the bound waits in the pool: pulls never run more than that ahead of the reader.
TEST_P(DispatcherThreadsBound, PoolRoomLimitsTheFramesWaiting) {
    Rig rig(GetParam().graphicBuffers);
    for (int i = 0; i < 10; ++i) rig.source->push(frame(i * 33));
    ASSERT_EQ(rig.dispatcher->start(), 0);
    const size_t bound = GetParam().waiting;
    ASSERT_TRUE(testsupport::waitUntil([&] { return static_cast<size_t>(rig.pool->size()) == bound; },
                                       std::chrono::milliseconds(5000)));
    for (int popped = 1; popped <= 3; ++popped) {
        rig.pool->pop();
        ASSERT_TRUE(testsupport::waitUntil([&] { return static_cast<size_t>(rig.pool->size()) == bound; },
                                           std::chrono::milliseconds(5000)));
        ASSERT_EQ(rig.dispatcher->pause(), 0);
        EXPECT_EQ(static_cast<size_t>(rig.source->pulls()), bound + popped);
        EXPECT_EQ(static_cast<size_t>(rig.pool->size()), bound);
        rig.dispatcher->resume();
    }
}

INSTANTIATE_TEST_SUITE_P(Buffers, DispatcherThreadsBound,
                         ::testing::Values(BoundCase{1, 1}, BoundCase{2, 1}, BoundCase{4, 3}));

std::shared_ptr<RewriteVideoOutputChunk> sample(int64_t timeUs, uint32_t flags, size_t size) {
    auto chunk = std::make_shared<RewriteVideoOutputChunk>();
    chunk->timeUs = timeUs;
    chunk->absoluteTimeMs = timeUs / 1000;
    chunk->flags = flags;
    chunk->codecType = CODEC_TYPE_AVC;
    std::shared_ptr<uint8_t[]> bytes(new uint8_t[size]);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
    chunk->streamData = bytes;
    chunk->streamSize = size;
    return chunk;
}

TEST(DispatcherThreads, PassThroughQueuesSamplesWithoutConversion) {
    Rig rig;
    makeRewritable(*rig.context);
    ASSERT_TRUE(rig.context->isRewritable());
    auto csd = sample(0, RewriteVideoOutputChunk::kFlagRewrite | RewriteVideoOutputChunk::kFlagCsd, 30);
    auto sync = sample(0, RewriteVideoOutputChunk::kFlagRewrite | RewriteVideoOutputChunk::kFlagSync, 500);
    rig.source->push(csd);
    rig.source->push(sync);
    rig.source->push(sample(33333, RewriteVideoOutputChunk::kFlagRewrite, 100));
    rig.source->push(sample(0, RewriteVideoOutputChunk::kFlagRewrite | OutputChunk::kFlagEos, 0));
    rig.source->setLast(frame(33));
    rig.reader->run();
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    ASSERT_TRUE(rig.reader->waitFor(3));
    EXPECT_TRUE(rig.graphics->calls().empty());
    EXPECT_EQ(rig.pool->getEndTransitionBufferInfo(), nullptr) << "no end-transition frame in pass-through";
    const auto read = rig.reader->read();
    auto first = std::dynamic_pointer_cast<RewriteBufferInfo>(read[0]);
    auto second = std::dynamic_pointer_cast<RewriteBufferInfo>(read[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->isCsd);
    EXPECT_FALSE(second->isCsd);
    EXPECT_EQ(second->graphicBufferIndex, -1);
    EXPECT_EQ(second->streamSize, 500);
    EXPECT_EQ(second->streamData.get(), sync->streamData.get()) << "the bytes are shared, not copied";
    EXPECT_EQ(std::static_pointer_cast<RewriteBufferInfo>(read[2])->bufferTimeUS, 33333);
}

// At the end of an item followed by a fade, the last frame goes into pool 1 at the fade's middle.
TEST(DispatcherThreads, EndOfStreamStoresTheLastFrameAtTheTransitionMiddle) {
    Rig rig;
    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(7);
    auto first = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    auto second = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    first->setID(1);
    first->setDuration(2000);
    second->setID(2);
    second->setDuration(2000);
    layer->addMediaItem({first, second}, -1);
    auto fade = std::make_shared<TransitionAnimation>();
    fade->setId(3);
    fade->setTargets(first, second);
    fade->setDurationMS(1000);
    layer->attachTransitionAnimation(fade);
    rig.context->getPlayerModel()->attachMediaLayer("L7", layer, 0);
    ASSERT_EQ(rig.context->getPlayerModel()->getNextItemBy(7, 1), 2);

    auto last = frame(1966);
    last->mediaItem = first;
    rig.source->setLast(last);
    rig.source->push(frame(1966));
    rig.source->push(frame(0, OutputChunk::kFlagEos));
    ASSERT_EQ(rig.dispatcher->start(), 0);
    ASSERT_TRUE(rig.owner.handler->waitForCount(1));
    auto stored = rig.pool->getEndTransitionBufferInfo();
    ASSERT_NE(stored, nullptr);
    const int64_t middle = fade->getStartTimeMS() + 500;
    EXPECT_EQ(stored->seekTimeMs, middle);
    EXPECT_FALSE(stored->seekCompleted);
    const auto calls = rig.graphics->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].pool, ZUGraphics::RENDER_TARGET_POOL_SECONDARY);
    EXPECT_EQ(calls[1].timeMs, middle);
    EXPECT_EQ(last->absoluteTimeMs, 1966) << "the track's chunk keeps its own time";
}

}  // namespace
}  // namespace dispatcher_threads_test
}  // namespace ROVivazevazo
