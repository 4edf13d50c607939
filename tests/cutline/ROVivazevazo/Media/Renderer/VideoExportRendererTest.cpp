// The export renderer on a pre-filled pool against a recording graphics interface: which frame goes out at each
// output time of the grid, transitions (also with their kept frames stored from another thread), the end report,
// the encoder-driven path and the failure ends.
#include <platform/LogCapture.h>
#include <system/graphics.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>
#include <utility>

#include "cutline/ROVivazevazo/Media/Renderer/RendererRig.h"
#include "ROVivazevazo/Media/Renderer/VideoExportRenderer.h"
#include "ROVivazevazo/Media/Renderer/VideoRenderer.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace video_export_renderer_test {
namespace {

using namespace renderrig;
using ZUGraphics::RenderTargetInfo;
using ZUGraphics::RENDER_TARGET_POOL_PRIMARY;
using ZUGraphics::RENDER_TARGET_POOL_SECONDARY;

constexpr int kPrevious = RenderTargetInfo::kKeepPreviousFrame;

struct Out {
    int64_t timeMs;
    int primary;
    int secondary;  // -100: no secondary entry
};
constexpr int kNone = -100;

bool operator==(const Out& a, const Out& b) {
    return a.timeMs == b.timeMs && a.primary == b.primary && a.secondary == b.secondary;
}
std::ostream& operator<<(std::ostream& out, const Out& o) {
    return out << "(" << o.timeMs << "," << o.primary << "," << o.secondary << ")";
}

class ExportRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto output = std::make_shared<VideoTrackInfo>();
        output->mFramerate = 30;
        timeline.context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, output);
    }
    void TearDown() override {
        if (renderer)
            renderer->stop();
    }
    void make() {
        renderer = VideoRenderer::Create(timeline.context, timeline.pools, timeline.graphics, nullptr, nullptr);
        ASSERT_NE(std::dynamic_pointer_cast<VideoExportRenderer>(renderer), nullptr);
        ASSERT_EQ(renderer->init(), 0);
    }
    // Frames at the given times (index = position), the first one the seek frame, then the end of stream.
    void fill(const std::vector<int64_t>& times, const std::shared_ptr<InputMediaItem>& owner) {
        for (size_t i = 0; i < times.size(); ++i) {
            auto info = frame(static_cast<int>(i), times[i], owner);
            info->seekCompleted = i == 0;
            timeline.pool->enqueue(info);
        }
        timeline.pool->enqueue(eosFrame());
    }
    // Seeks, starts plainly and waits for the end report: the render calls as (time, primary, secondary).
    std::vector<Out> run(int64_t seekMs) {
        ReportListener reports;
        EXPECT_EQ(renderer->seek(seekMs), 0);
        renderer->start();
        EXPECT_TRUE(reports.waitFor(1));
        lastReport = reports.reports().empty() ? ReportListener::Report{} : reports.reports()[0];
        std::vector<Out> out;
        for (const auto& call : timeline.graphics->calls()) {
            out.push_back({call.timeMs, call.targets.at(0).index,
                           call.targets.size() > 1 ? call.targets[1].index : kNone});
            EXPECT_EQ(call.targets.at(0).pool, RENDER_TARGET_POOL_PRIMARY);
        }
        return out;
    }

    // Frames at the given times, each lasting `durationUs`, handed on one at a time as the pool empties and then
    // the end of stream, as a pool of one frame does; runs from the first frame's time.
    std::vector<Out> runOneAtATime(const std::vector<int64_t>& times, const std::shared_ptr<InputMediaItem>& owner,
                                   int64_t durationUs) {
        auto first = frame(0, times[0], owner, 1, durationUs);
        first->seekCompleted = true;
        timeline.pool->enqueue(first);
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            for (size_t i = 1; i <= times.size(); ++i) {
                if (!testsupport::waitUntil([&] { return timeline.pool->size() == 0; }))
                    break;
                timeline.pool->enqueue(i < times.size() ? frame(static_cast<int>(i), times[i], owner, 1, durationUs)
                                                        : eosFrame());
            }
            fed = true;
        });
        auto out = run(times[0]);
        feeder.join();
        EXPECT_TRUE(fed.load());
        return out;
    }

    Timeline timeline{1};
    std::shared_ptr<VideoRenderer> renderer;
    std::shared_ptr<InputMediaItem> item = itemAt(1, 0, 10000);
    ReportListener::Report lastReport{};
};

// 24 fps source at 30 fps output: each output time shows the latest frame at or before it, so a frame repeats
// where the source falls a grid step behind and none is shown ahead of its time.
TEST_F(ExportRendererTest, TwentyFourFpsSourceIsDuplicatedOnTheThirtyFpsGrid) {
    make();
    fill({0, 42, 83, 125, 167, 208, 250}, item);
    EXPECT_EQ(run(0), (std::vector<Out>{{0, 0, kNone},
                                        {33, kPrevious, kNone},
                                        {67, 1, kNone},
                                        {100, 2, kNone},
                                        {133, 3, kNone},
                                        {167, 4, kNone},
                                        {200, kPrevious, kNone},
                                        {233, 5, kNone},
                                        {267, 6, kNone}}));
    EXPECT_EQ(lastReport.type, 200);
    // The output time after the last frame less one rounded interval: round(9 x 33.333) - 33.
    EXPECT_EQ(lastReport.extension2, 267);
}

struct SourceCase {
    const char* name;
    // Runs of frames at one rate: (frames per second, seconds).
    std::vector<std::pair<int, double>> runs;
};
std::ostream& operator<<(std::ostream& out, const SourceCase& c) { return out << c.name; }

class ExportSourceRate : public ExportRendererTest, public ::testing::WithParamInterface<SourceCase> {};

// Frames at a source's own times (each lasting up to the next one) with the end of stream stamped 1 ms before the
// clip's end, as the decoder hands them on: at 30 fps every output time before the end shows the latest frame at
// or before it, and the export has one output frame per output interval of the clip.
TEST_P(ExportSourceRate, EachOutputTimeShowsTheLatestFrameAtOrBeforeIt) {
    std::vector<int64_t> timesUs;
    int64_t startUs = 0;
    for (const auto& run : GetParam().runs) {
        const int frames = static_cast<int>(std::lround(run.first * run.second));
        for (int i = 0; i < frames; ++i)
            timesUs.push_back(startUs + i * 1000000LL / run.first);
        startUs += frames * 1000000LL / run.first;
    }
    const int64_t endUs = startUs;
    make();
    for (size_t i = 0; i < timesUs.size(); ++i) {
        const int64_t nextUs = i + 1 < timesUs.size() ? timesUs[i + 1] : endUs;
        auto info = frame(static_cast<int>(i), timesUs[i] / 1000, item, 1, nextUs - timesUs[i]);
        info->seekCompleted = i == 0;
        timeline.pool->enqueue(info);
    }
    auto eos = eosFrame();
    eos->seekTimeMs = endUs / 1000 - 1;
    timeline.pool->enqueue(eos);

    std::vector<Out> expected;
    int shown = -1;
    for (int k = 0;; ++k) {
        const int64_t t = std::lround(k * 1000.0 / 30.0);
        if (t * 1000 >= endUs)
            break;
        int latest = 0;
        while (latest + 1 < static_cast<int>(timesUs.size()) && timesUs[latest + 1] / 1000 <= t)
            ++latest;
        expected.push_back({t, latest == shown ? kPrevious : latest, kNone});
        shown = latest;
    }
    EXPECT_EQ(expected.size(), static_cast<size_t>(std::lround(endUs * 30 / 1e6)));
    EXPECT_EQ(run(0), expected);
    EXPECT_EQ(lastReport.type, 200);
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportSourceRate,
                         ::testing::Values(SourceCase{"TwentyFour", {{24, 1.0}}},
                                           SourceCase{"Sixty", {{60, 1.0}}},
                                           SourceCase{"TwentyFive", {{25, 1.0}}},
                                           SourceCase{"ThirtyThenFifteen", {{30, 1.5}, {15, 1.0}}},
                                           SourceCase{"FifteenThenThirty", {{15, 1.0}, {30, 0.5}}}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

// A pool that holds one frame at a time, as for the largest exports: with no next frame to look at, the frame's
// duration tells whether its successor is due. 60 fps at 30 fps: every other frame is skipped, none shown early.
TEST_F(ExportRendererTest, OneQueuedFrameAtATimeIsPacedByItsDuration) {
    make();
    const std::vector<int64_t> times{1000, 1016, 1033, 1050, 1066, 1083, 1100};
    const auto out = runOneAtATime(times, item, 16667);
    EXPECT_EQ(out, (std::vector<Out>{{1000, 0, kNone}, {1033, 2, kNone}, {1067, 4, kNone}, {1100, 6, kNone}}));
}

// A picture item's padding frames every 33 ms up to its end, its end of stream not yet queued when the last one
// comes: the output time at the item's end shows nothing of it, so the export keeps one frame per interval.
TEST_F(ExportRendererTest, AFrameAtTheItemsEndIsNotShownBeforeItsEndOfStream) {
    make();
    auto picture = itemAt(1, 0, 1000);
    std::vector<int64_t> times;
    for (int64_t t = 0; t < 1000; t += 33)
        times.push_back(t);
    const auto out = runOneAtATime(times, picture, 33000);
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out.back().timeMs, 967);
}

// 60 fps source at 30 fps: every other frame is skipped.
TEST_F(ExportRendererTest, SixtyFpsSourceIsSkippedOnTheThirtyFpsGrid) {
    make();
    fill({1000, 1017, 1033, 1050, 1067, 1083, 1100}, item);
    EXPECT_EQ(run(1000),
              (std::vector<Out>{{1000, 0, kNone}, {1033, 2, kNone}, {1067, 4, kNone}, {1100, 6, kNone}}));
    EXPECT_EQ(lastReport.extension2, 1100);
}

// A resumed export starts at a frame whose whole-ms time lies on the timeline's grid: the output times go on along
// that grid (1067, not 1066), as in an export straight through.
TEST_F(ExportRendererTest, ResumedExportGoesOnAlongTheTimelinesGrid) {
    make();
    fill({1066, 1100, 1133, 1166}, item);
    EXPECT_EQ(run(1034),
              (std::vector<Out>{{1067, 0, kNone}, {1100, 1, kNone}, {1133, 2, kNone}, {1167, 3, kNone}}));
}

// A frame whose item starts after the output time (a gap) is held: the previous frame repeats.
TEST_F(ExportRendererTest, GapBeforeAnItemRepeatsThePreviousFrame) {
    make();
    auto later = itemAt(2, 100, 1000);
    for (int i = 0; i < 2; ++i) {
        auto info = frame(i, i == 0 ? 0 : 100, i == 0 ? item : later);
        info->seekCompleted = i == 0;
        timeline.pool->enqueue(info);
    }
    timeline.pool->enqueue(eosFrame());
    EXPECT_EQ(run(0), (std::vector<Out>{{0, 0, kNone}, {33, kPrevious, kNone}, {67, kPrevious, kNone}, {100, 1, kNone}}));
}

struct RateCase {
    int outputFps;
    int inputFps;
    bool slowMotion;
    int frameworkType;
    int64_t secondFrameMs;  // output time of the second frame
};

class ExportFrameRate : public ExportRendererTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(ExportFrameRate, ChoosesTheGridInterval) {
    const RateCase c = GetParam();
    auto exportInfo = timeline.context->getExportInfo();
    exportInfo->getVideoTrackInfo(ExportInfo::OUTPUT)->mFramerate = c.outputFps;
    auto input = std::make_shared<VideoTrackInfo>();
    input->mFramerate = c.inputFps;
    input->mIsSlowMotion = c.slowMotion;
    exportInfo->setVideoTrackInfo(ExportInfo::INPUT, input);
    exportInfo->setFrameworkType(c.frameworkType);
    make();
    fill({0, c.secondFrameMs}, item);
    const auto out = run(0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], (Out{c.secondFrameMs, 1, kNone}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportFrameRate,
                         ::testing::Values(RateCase{30, 60, false, 0, 33}, RateCase{0, 60, false, 0, 17},
                                           RateCase{0, 60, true, 0, 33}, RateCase{0, 60, false, 1, 33},
                                           // An input rate of 0 falls back to 30 instead of an endless interval.
                                           RateCase{0, 0, false, 0, 33}, RateCase{-5, 0, false, 0, 33}));

// A 1 s transition centred on 3000 ms: two-entry lists, the kept frames named on each side of the centre.
TEST_F(ExportRendererTest, TransitionRendersTwoEntryListsAroundTheCentre) {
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
    timeline.pool->setStartTransitionBufferInfo(frame(50, 3000, second));
    timeline.pool->setEndTransitionBufferInfo(frame(51, 2999, first));
    make();
    // Frame 1 lies past the centre while the output time (2983) is still before it: both previous frames are
    // shown and the frame, then behind the grid, is skipped.
    std::vector<int64_t> times{2950, 3001, 3017, 3050};
    for (size_t i = 0; i < times.size(); ++i) {
        auto info = frame(static_cast<int>(i), times[i], times[i] < 3000 ? first : second);
        info->seekCompleted = i == 0;
        timeline.pool->enqueue(info);
    }
    timeline.pool->enqueue(eosFrame());
    EXPECT_EQ(run(2950),
              (std::vector<Out>{{2950, 0, 50}, {2983, kPrevious, kPrevious}, {3017, 2, 51}, {3050, 3, 51}}));
}

// Through the encoder the next frame waits for the encoder's output-done event.
TEST_F(ExportRendererTest, EncoderInputRendersOneFramePerEncodedOutput) {
    make();
    fill({0, 33, 67}, item);
    ASSERT_EQ(renderer->seek(0), 0);
    renderer->start(0);
    ASSERT_TRUE(timeline.graphics->waitForCalls(1));
    for (size_t n = 2; n <= 3; ++n) {
        EXPECT_EQ(timeline.graphics->calls().size(), n - 1);
        EventBus::publish(EncoderOutputDoneEvent{});
        ASSERT_TRUE(timeline.graphics->waitForCalls(n));
    }
    EXPECT_EQ(timeline.graphics->calls()[2].timeMs, 67);
}

// HDR through the encoder's graphic buffer: each render waits for the drawing and hands the buffer on, stamped
// with the output time in ns; without a buffer the start still goes on.
TEST_F(ExportRendererTest, HdrInputHandsTheExportBufferOnWithEachFrame) {
    timeline.graphics->mExportBuffer = new android::GraphicBuffer(16, 16, HAL_PIXEL_FORMAT_YCBCR_P010, 0x33);
    std::mutex lock;
    std::vector<std::pair<const void*, int64_t>> handed;
    size_t handle = EventBus::listen<HdrBufferAvailableEvent>([&](const HdrBufferAvailableEvent& e) {
        std::lock_guard<std::mutex> l(lock);
        handed.emplace_back(e.buffer.get(), e.presentationTimeNs);
        if (handed.size() < 2)
            EventBus::publish(EncoderOutputDoneEvent{});
    });
    make();
    fill({0, 33}, item);
    ASSERT_EQ(renderer->seek(0), 0);
    renderer->start(1);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> l(lock);
        return handed.size() >= 2;
    }));
    EXPECT_TRUE(timeline.graphics->calls().at(0).block);
    EventBus::remove<HdrBufferAvailableEvent>(&handle);
    std::lock_guard<std::mutex> l(lock);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].first, timeline.graphics->mExportBuffer.get());
    EXPECT_EQ(handed[0].second, 0);
    EXPECT_EQ(handed[1].second, 33 * HdrBufferAvailableEvent::kNsPerMs);
}

// A frame-rate conversion running before the renderer listened asks the encoder processor to block.
TEST_F(ExportRendererTest, StickyFrameRateConversionBlocksAtStart) {
    std::mutex lock;
    std::vector<bool> blocks;
    size_t handle = EventBus::listen<RendererBlockEvent>([&](const RendererBlockEvent& e) {
        std::lock_guard<std::mutex> l(lock);
        blocks.push_back(e.block);
    });
    EventBus::publish(FrcRunningEvent{true});
    make();
    fill({0}, item);
    ASSERT_EQ(renderer->seek(0), 0);
    renderer->start();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard<std::mutex> l(lock);
        return !blocks.empty();
    }));
    EventBus::publish(FrcRunningEvent{false});
    EventBus::clearFrcEvent();
    EventBus::remove<RendererBlockEvent>(&handle);
    std::lock_guard<std::mutex> l(lock);
    EXPECT_TRUE(blocks.at(0));
}

// The graphics engine gone mid-export: the export ends with an error report instead of stalling.
TEST_F(ExportRendererTest, GraphicsGoneEndsTheExportWithAnError) {
    auto graphics = std::make_shared<RecordingGraphics>();
    renderer = VideoRenderer::Create(timeline.context, timeline.pools, graphics, nullptr, nullptr);
    ASSERT_EQ(renderer->init(), 0);
    fill({0, 33}, item);
    ReportListener reports;
    ASSERT_EQ(renderer->seek(0), 0);
    graphics.reset();
    renderer->start();
    ASSERT_TRUE(reports.waitFor(1));
    EXPECT_EQ(reports.reports()[0].type, 100);
    EXPECT_EQ(reports.reports()[0].detail, 8);
}

// A pause finalises the graphics engine before it pauses the renderer: a render in between waits for the pause
// instead of failing the export.
TEST_F(ExportRendererTest, GraphicsGoneBeforeAPauseIsNoError) {
    auto graphics = std::make_shared<RecordingGraphics>();
    renderer = VideoRenderer::Create(timeline.context, timeline.pools, graphics, nullptr, nullptr);
    ASSERT_EQ(renderer->init(), 0);
    fill({0, 33}, item);
    ReportListener reports;
    platform::ScopedLogCapture log;
    ASSERT_EQ(renderer->seek(0), 0);
    graphics.reset();
    renderer->start();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.containsSubstring("VideoExportRenderer", "GraphicsInterface is nullptr."); }));
    renderer->pause();
    const auto graceMs = std::chrono::milliseconds(VideoExportRenderer::kGraphicsGoneRetries *
                                                   VideoExportRenderer::kGraphicsGoneRetryDelayUs / 1000);
    EXPECT_FALSE(testsupport::waitUntil([&] { return !reports.reports().empty(); }, 2 * graceMs));
}

// A show before any pool exists retries instead of reading a missing pool; it completes once frames arrive.
TEST_F(ExportRendererTest, ShowWaitsForThePoolMap) {
    timeline.pools->mPools.clear();
    make();
    platform::ScopedLogCapture log;
    auto seek = std::async(std::launch::async, [&] { return renderer->seek(500); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return log.containsSubstring("VideoExportRenderer", "no video buffer pool is not prepared yet.");
    }));
    auto info = frame(0, 500, item);
    info->seekCompleted = true;
    timeline.pool->enqueue(info);
    {
        std::lock_guard<std::mutex> l(timeline.pools->mLock);
        timeline.pools->mPools[1] = timeline.pool;
    }
    EXPECT_EQ(seek.get(), 0);
}

// Three clips joined by two transitions while the second transition's frames come from another thread, as the
// transition dispatcher stores them: after the renderer has reached that transition, since the decoder asks for
// them only when it hands out the transition's first frame.
constexpr int64_t kClipMs = 1000;
constexpr int64_t kTransitionMs = 1000;
constexpr int64_t kFrameMs = 33;
// The second transition spans [1500, 2500); its centre is the cut between the second and third clips.
constexpr int64_t kSecondStartMs = 2 * kClipMs - kTransitionMs / 2;
constexpr int64_t kSecondCentreMs = 2 * kClipMs;
constexpr int64_t kSecondEndMs = kSecondStartMs + kTransitionMs;
// Graphic buffer indices of the kept frames: the first transition's, then the second's.
constexpr int kFirstOfSecondClip = 50;
constexpr int kLastOfFirstClip = 51;
constexpr int kFirstOfThirdClip = 60;
constexpr int kLastOfSecondClip = 61;
constexpr int kFramesBase = 100;

std::shared_ptr<TransitionAnimation> join(int id, const std::shared_ptr<InputMediaItem>& first,
                                          const std::shared_ptr<InputMediaItem>& second) {
    auto transition = std::make_shared<TransitionAnimation>();
    transition->setId(id);
    transition->setDurationMS(kTransitionMs);
    transition->setTargets(first, second);
    transition->setAttach(true);
    return transition;
}

TEST(VideoRendererTransitionThreads, TheNextTransitionNeverBlendsTheFramesKeptForTheEarlierOne) {
    platform::ScopedLogCapture logs;
    Timeline timeline{1};
    auto output = std::make_shared<VideoTrackInfo>();
    output->mFramerate = 30;
    timeline.context->getExportInfo()->setVideoTrackInfo(ExportInfo::OUTPUT, output);
    auto layer = std::make_shared<InputVideoLayer>();
    layer->setID(1);
    auto a = itemAt(11, 0, kClipMs);
    auto b = itemAt(12, kClipMs, kClipMs);
    auto c = itemAt(13, 2 * kClipMs, kClipMs);
    layer->addMediaItem({a, b, c}, -1);
    layer->attachTransitionAnimation(join(21, a, b));
    layer->attachTransitionAnimation(join(22, b, c));
    timeline.context->getPlayerModel()->attachMediaLayer("L1", layer, 0);
    // What the pool kept from the first transition.
    timeline.pool->setStartTransitionBufferInfo(frame(kFirstOfSecondClip, kClipMs - kTransitionMs / 2, b));
    timeline.pool->setEndTransitionBufferInfo(frame(kLastOfFirstClip, kClipMs, a));
    // The second clip's frames from the first transition's second half on, then the third clip's.
    const int64_t fromMs = kSecondStartMs - 2 * kFrameMs;
    int index = kFramesBase;
    for (int64_t t = fromMs; t < kSecondEndMs + 2 * kFrameMs; t += kFrameMs) {
        auto info = frame(index++, t, t < kSecondCentreMs ? b : c);
        info->seekCompleted = t == fromMs;
        timeline.pool->enqueue(info);
    }
    timeline.pool->enqueue(eosFrame());

    // The second transition's frames arrive once the renderer has come to each half of it: when it has drawn a
    // frame of that half or has waited for the transition there.
    auto waits = [&] {
        size_t count = 0;
        for (const auto& line : logs.lines()) {
            if (line.message.find("transition is not prepared yet") != std::string::npos) ++count;
        }
        return count;
    };
    auto reached = [&](int64_t fromTimeMs, size_t waitsBefore) {
        for (const auto& call : timeline.graphics->calls()) {
            if (call.timeMs >= fromTimeMs) return true;
        }
        return waits() > waitsBefore;
    };
    bool startStored = false, endStored = false;
    std::thread dispatcher([&] {
        startStored = testsupport::waitUntil([&] { return reached(kSecondStartMs, 0); });
        timeline.pool->setStartTransitionBufferInfo(frame(kFirstOfThirdClip, kSecondStartMs, c));
        const size_t waitsInFirstHalf = waits();
        endStored = testsupport::waitUntil([&] { return reached(kSecondCentreMs, waitsInFirstHalf); });
        timeline.pool->setEndTransitionBufferInfo(frame(kLastOfSecondClip, kSecondCentreMs, b));
    });

    auto renderer = VideoRenderer::Create(timeline.context, timeline.pools, timeline.graphics, nullptr, nullptr);
    ASSERT_EQ(renderer->init(), 0);
    ReportListener reports;
    EXPECT_EQ(renderer->seek(fromMs), 0);
    renderer->start();
    const bool ended = reports.waitFor(1);
    dispatcher.join();
    renderer->stop();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(startStored);
    EXPECT_TRUE(endStored);

    size_t blended = 0;
    for (const auto& call : timeline.graphics->calls()) {
        if (call.timeMs < kSecondStartMs || call.timeMs >= kSecondEndMs || call.targets.size() < 2) continue;
        ++blended;
        const int secondary = call.targets[1].index;
        const int expected = call.timeMs < kSecondCentreMs ? kFirstOfThirdClip : kLastOfSecondClip;
        EXPECT_TRUE(secondary == expected || secondary == kPrevious)
            << "at " << call.timeMs << " ms the second transition blends kept frame " << secondary << " for "
            << expected;
    }
    EXPECT_GT(blended, 0u);
}

}  // namespace
}  // namespace video_export_renderer_test
}  // namespace ROVivazevazo
