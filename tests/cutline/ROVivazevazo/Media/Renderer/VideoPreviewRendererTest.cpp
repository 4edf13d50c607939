// The preview renderer against a recording graphics interface and a media clock anchored by hand: the renderer
// and the clock share one fixed "now", so a frame's distance to the clock is exact. Ticks are posted by hand
// (the tick source is left stopped) except in the test of the tick source itself.
#include <platform/Display.h>

#include <atomic>
#include <climits>
#include <thread>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Renderer/VideoPreviewRenderer.h"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace video_preview_renderer_test {
namespace {

using namespace renderrig;
using VUVurevoruvo::Task;
using ZUGraphics::RenderTargetInfo;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using ZUGraphics::RENDER_TARGET_POOL_SECONDARY;

constexpr int64_t kNowUs = 5000000000;
constexpr uint32_t kWhatSync = 'tSyn';
constexpr int kNoResult = INT_MIN;

class ManualPreview : public VideoPreviewRenderer {
public:
    using VideoPreviewRenderer::VideoPreviewRenderer;
    // Starts rendering without the tick source.
    void startWithoutTicks() { runTask(kWhatStart); }
    void tick() { postRender(0); }
    // Every task posted before has run.
    void sync() { VUVurevoruvo::postAndAwaitResult(newTask(kWhatSync)); }

protected:
    int64_t nowUs() const override { return kNowUs; }
    void onTaskReceived(const std::shared_ptr<Task>& task) override {
        if (task->what() != kWhatSync)
            return VideoPreviewRenderer::onTaskReceived(task);
        std::shared_ptr<VUVurevoruvo::ReplyToken> token;
        ASSERT_TRUE(task->senderAwaitsResponse(&token));
        auto reply = std::make_shared<Task>();
        reply->setInt("err", 0);
        reply->postReply(token);
    }
};

class PreviewRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = std::make_shared<ManualPreview>(timeline.context, timeline.pools, timeline.graphics, clock);
        ASSERT_EQ(renderer->init(), 0);
    }
    void TearDown() override { renderer->stop(); }
    // The clock's media time now.
    void anchorAt(int64_t mediaUs) { clock->updateAnchor(mediaUs, kNowUs, -1); }

    platform::ScopedManualVsync manualVsync;
    Timeline timeline{0};
    std::shared_ptr<MediaClock> clock = std::make_shared<MediaClock>([] { return kNowUs; });
    std::shared_ptr<ManualPreview> renderer;
    std::shared_ptr<InputMediaItem> item = itemAt(1, 0, 10000);
};

struct WindowCase {
    int64_t frameAheadOfClockUs;
    int64_t renderTimeMs;
    int renderIndex;
    int framesLeft;
};

class PreviewAvWindow : public PreviewRendererTest, public ::testing::WithParamInterface<WindowCase> {};

// Frames 5 at 1000 ms and 6 at 1033 ms; the clock is placed so that frame 5 lies the given distance ahead.
TEST_P(PreviewAvWindow, RendersHoldsOrDrops) {
    const WindowCase c = GetParam();
    timeline.pool->enqueue(frame(5, 1000, item));
    timeline.pool->enqueue(frame(6, 1033, item));
    anchorAt(1000000 - c.frameAheadOfClockUs);
    renderer->startWithoutTicks();
    renderer->tick();
    ASSERT_TRUE(timeline.graphics->waitForCalls(1));
    renderer->sync();
    const auto calls = timeline.graphics->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeMs, c.renderTimeMs);
    EXPECT_EQ(calls[0].targets, (std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, c.renderIndex}}));
    EXPECT_FALSE(calls[0].block);
    EXPECT_EQ(timeline.pool->size(), c.framesLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewAvWindow,
                         ::testing::Values(WindowCase{40000, 1000, 5, 1},
                                           // Held: the renderer's own time moves one interval towards it.
                                           WindowCase{40001, 33, RenderTargetInfo::kKeepPreviousFrame, 2},
                                           WindowCase{-120000, 1000, 5, 1},
                                           // Dropped, and frame 6 (87,001 us late) rendered in the same tick.
                                           WindowCase{-120001, 1033, 6, 0}));

TEST_F(PreviewRendererTest, WithoutVideoLayerEachTickAdvancesOneInterval) {
    timeline.pools->mPools.clear();
    renderer->startWithoutTicks();
    renderer->tick();
    renderer->tick();
    ASSERT_TRUE(timeline.graphics->waitForCalls(2));
    const auto calls = timeline.graphics->calls();
    EXPECT_EQ(calls[0].timeMs, 33);
    EXPECT_EQ(calls[1].timeMs, 66);
    EXPECT_EQ(calls[1].targets,
              (std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kKeepPreviousFrame}}));
    EXPECT_EQ(clock->getLastRenderedVideoTimeMs(), 66);
}

// The clock never ran and audio already ended: one end-of-stream report, not one per tick.
TEST_F(PreviewRendererTest, UnanchoredClockAtAudioEndReportsTheEndOnce) {
    ReportListener reports;
    timeline.pool->enqueue(frame(5, 1000, item));
    clock->setAudioRendererEos(true);
    renderer->startWithoutTicks();
    for (int i = 0; i < 5; ++i)
        renderer->tick();
    renderer->sync();
    ASSERT_TRUE(reports.waitFor(1));
    const auto got = reports.reports();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 200);
    EXPECT_EQ(got[0].extension2, 0);
    EXPECT_EQ(timeline.pool->size(), 1);
    EXPECT_TRUE(timeline.graphics->calls().empty());
}

TEST_F(PreviewRendererTest, EndOfStreamFrameIsReportedAndConsumed) {
    ReportListener reports;
    timeline.pool->enqueue(eosFrame());
    anchorAt(0);
    renderer->startWithoutTicks();
    renderer->tick();
    renderer->tick();
    renderer->sync();
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.reports().size(), 1u);
    EXPECT_EQ(timeline.pool->size(), 0);
}

TEST_F(PreviewRendererTest, ShowRendersTheSeekFrameAndLeavesTheRendererPaused) {
    auto stale = frame(4, 200, item);
    auto seekFrame = frame(7, 1500, item);
    seekFrame->seekCompleted = true;
    timeline.pool->enqueue(stale);
    timeline.pool->enqueue(seekFrame);
    timeline.pool->enqueue(frame(8, 1533, item));
    ASSERT_EQ(renderer->seek(1500), 0);
    auto calls = timeline.graphics->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeMs, 1500);
    EXPECT_EQ(calls[0].targets, (std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 7}}));
    int64_t timeMs = 0, durationUs = 0;
    renderer->getRenderedTimeUs(timeMs, durationUs);
    EXPECT_EQ(timeMs, 1500);
    EXPECT_EQ(durationUs, 33333);
    // Paused: a tick renders nothing.
    anchorAt(1533000);
    renderer->tick();
    renderer->sync();
    EXPECT_EQ(timeline.graphics->calls().size(), 1u);
    EXPECT_EQ(timeline.pool->size(), 1);
}

TEST_F(PreviewRendererTest, ShowOnEmptyTimelineRendersBlack) {
    timeline.pools->mPools.clear();
    ASSERT_EQ(renderer->seek(700), 0);
    const auto calls = timeline.graphics->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].timeMs, 700);
    EXPECT_EQ(calls[0].targets,
              (std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kBlackFrame}}));
}

TEST_F(PreviewRendererTest, ShowOnErrorChunkCompletesAndReportsTheError) {
    ReportListener reports;
    auto error = frame(3, 0, item);
    error->mIsError = true;
    timeline.pool->enqueue(error);
    ASSERT_EQ(renderer->seek(0), 0);
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.reports()[0].type, 100);
    EXPECT_EQ(reports.reports()[0].detail, 8);
    EXPECT_TRUE(timeline.graphics->calls().empty());
}

// A show that can never complete (no graphics interface) releases the waiting player with an error.
TEST_F(PreviewRendererTest, SeekWithoutGraphicsTimesOut) {
    auto renderer2 = std::make_shared<ManualPreview>(timeline.context, timeline.pools,
                                                     std::weak_ptr<ZUGraphics::IGraphics>(), clock);
    ASSERT_EQ(renderer2->init(), 0);
    auto seekFrame = frame(7, 100, item);
    seekFrame->seekCompleted = true;
    timeline.pool->enqueue(seekFrame);
    EXPECT_EQ(renderer2->seek(100), VideoRenderer::kSeekTimedOut);
    renderer2->stop();
}

// A seek waiting for a frame that does not come stops waiting once a newer seek supersedes it.
TEST_F(PreviewRendererTest, ASupersededSeekStopsWaiting) {
    std::atomic<int> result{kNoResult};
    std::thread seeker([&] { result = renderer->seek(100); });
    // Told again until it answers: the seek hears it only while it waits.
    const bool answered = testsupport::waitUntil(
        [&] {
            renderer->supersedeSeek();
            return result.load() != kNoResult;
        },
        std::chrono::milliseconds(VideoRenderer::kSeekTimeoutMs - 1000));
    seeker.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(result.load(), VideoRenderer::kSeekSuperseded);
}

// Two items with a 1 s transition centred on 3000 ms: a show in each half names the pool's kept frame.
TEST_F(PreviewRendererTest, ShowInATransitionAddsTheTransitionFrame) {
    auto model = timeline.context->getPlayerModel();
    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(1);
    auto first = itemAt(11, 0, 3000);
    auto second = itemAt(12, 3000, 3000);
    layer->addMediaItem({first, second}, -1);
    auto transition = std::make_shared<TransitionAnimation>();
    transition->setId(21);
    transition->setDurationMS(1000);
    transition->setTargets(first, second);
    transition->setAttach(true);
    layer->attachTransitionAnimation(transition);
    model->attachMediaLayer("L1", layer, 0);
    ASSERT_EQ(transition->getStartTimeMS(), 2500);

    auto start = frame(30, 3000, second);
    auto end = frame(31, 2999, first);
    timeline.pool->setStartTransitionBufferInfo(start);
    timeline.pool->setEndTransitionBufferInfo(end);
    for (const auto& c : {std::make_pair<int64_t, int>(2700, 30), std::make_pair<int64_t, int>(3200, 31)}) {
        auto seekFrame = frame(7, c.first, c.first < 3000 ? first : second);
        seekFrame->seekCompleted = true;
        timeline.pool->enqueue(seekFrame);
        ASSERT_EQ(renderer->seek(c.first), 0);
        const auto calls = timeline.graphics->calls();
        EXPECT_EQ(calls.back().targets, (std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_SECONDARY, c.second},
                                                                         {RENDER_TARGET_POOL_PRIMARY, 7}}))
            << c.first;
    }
}

// The real tick path: vsyncs delivered by hand reach the renderer through the tick source.
TEST_F(PreviewRendererTest, TicksFromTheTickSourceRender) {
    timeline.pools->mPools.clear();
    renderer->start();
    int64_t frameTimeNs = 1000000000;
    for (int i = 0; i < 10 && timeline.graphics->calls().empty(); ++i) {
        testsupport::waitUntil([] { return platform::pendingVsyncCallbacks() >= 1; }, std::chrono::seconds(5));
        frameTimeNs += 16666667;
        platform::deliverVsync(frameTimeNs);
    }
    EXPECT_TRUE(timeline.graphics->waitForCalls(1));
    renderer->pause();
}

}  // namespace
}  // namespace video_preview_renderer_test
}  // namespace ROVivazevazo
