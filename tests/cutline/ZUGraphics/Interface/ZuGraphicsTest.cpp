// The graphics front object: size checks, the task protocol (refusals, codes, keys, replies) and frames of a real
// engine on a preview window of the Mesa surfaceless context.
#include "ZUGraphics/Interface/ZuGraphics.h"
#include "PreviewEngine.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>

#include <atomic>
#include <thread>

#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"

namespace zu_graphics_test {

namespace {

using namespace ZUGraphics;

using enginetest::kHeight;
using enginetest::kWaitMs;
using enginetest::kWidth;
using enginetest::makeEngine;
// Runs the engine through its public calls and judges it by return values, captured log lines and
// the frames that reach a preview window. Some tests build an engine themselves to look at
// creation and set-up, while the fixture tests share one engine and one preview. Calls become
// tasks that run in order on the graphics thread, so a render whose last argument is true also
// shows that earlier tasks are done. Tests wait for the expected number of frames before they read
// them. The protocol tests post hand-made tasks, which must abort the process with a known text.
constexpr int64_t kNsPerMs = 1000000;

std::shared_ptr<std::vector<RenderTargetInfo>> targets(std::vector<RenderTargetInfo> list) {
    return std::make_shared<std::vector<RenderTargetInfo>>(std::move(list));
}

// The awaited operations' failure values: the engine answered with a refusal.
void expectRefused(ZuGraphics& engine) {
    // A refused convert gives -1, the same value as a conversion that ran and failed. The tests
    // that use this helper therefore also look for the refusal in the log.
    android::sp<android::GraphicBuffer> buffer;
    EXPECT_EQ(engine.convert(RENDER_TARGET_POOL_PRIMARY, 4, 4, 4, 4, 0, 0, &buffer, nullptr, 8), -1);
    EXPECT_EQ(engine.captureLatestFrame(4, 4), nullptr);
    EXPECT_EQ(engine.captureAnimatedFrame(nullptr, 4, 4), nullptr);
    EXPECT_EQ(engine.captureStaticDoodle(nullptr, 4, 4), nullptr);
    ZUCore::GlimraColorFormat format{};
    EXPECT_EQ(engine.captureGlimraFrame(nullptr, 4, 4, 0, 0, format), nullptr);
    EXPECT_EQ(engine.requestExportOutputBuffer(), nullptr);
}

// Each case spoils one of the four sizes and leaves the others at 10, so a missing check on a
// single field shows up as an engine that gets made.
struct SizeCase {
    int gbWidth, gbHeight, vpWidth, vpHeight;
};

class ZuGraphicsSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ZuGraphicsSizes, BadSizesMakeNoEngine) {
    const SizeCase& c = GetParam();
    platform::ScopedLogCapture logs;
    EXPECT_EQ(ZuGraphics::create(nullptr, FrameworkType(0), VIEW_MODE_PREVIEW, 2, c.gbWidth, c.gbHeight, c.vpWidth,
                                 c.vpHeight, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200),
              nullptr);
    // The free function must apply the same size check as the static one, so both get identical
    // arguments.
    EXPECT_EQ(createZuGraphics(nullptr, FrameworkType(0), VIEW_MODE_PREVIEW, 2, c.gbWidth, c.gbHeight, c.vpWidth,
                               c.vpHeight, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200),
              nullptr);
    EXPECT_TRUE(logs.containsSubstring("ZuGraphics", "invalid size"));
}

// Zero and negative sizes fall below the range, and 16385, which is 2^14 + 1, must already lie
// above it.
INSTANTIATE_TEST_SUITE_P(Sizes, ZuGraphicsSizes,
                         ::testing::Values(SizeCase{0, 10, 10, 10}, SizeCase{10, -1, 10, 10}, SizeCase{10, 10, 0, 10},
                                           SizeCase{10, 10, 10, 0}, SizeCase{16385, 10, 10, 10},
                                           SizeCase{10, 10, 10, 16385}));

TEST(ZuGraphics, ConstructorSetsTheContextWithoutPendingViewport) {
    // The four sizes all differ, so a swap of width and height, or of buffer and viewport, would
    // change one of the values read below.
    auto engine = ZuGraphics::create(nullptr, FrameworkType(1), VIEW_MODE_EXPORT, 3, 64, 32, 1080, 1920,
                                     DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG, 1000);
    ASSERT_NE(engine, nullptr);
    auto context = engine->getContext();
    EXPECT_EQ(context->getViewMode(), VIEW_MODE_EXPORT);
    EXPECT_EQ(context->getFrameworkType(), FrameworkType(1));
    EXPECT_EQ(context->getLastViewport().width, 1080);
    EXPECT_EQ(context->getLastViewport().height, 1920);
    EXPECT_EQ(context->getGraphicBufferSize().width, 64);
    EXPECT_EQ(context->getNumOfGraphicBuffers(), 3);
    EXPECT_FLOAT_EQ(context->getOutputColorNits(), 1000.0f);
    // 1920 is the viewport's height, yet it maps to 1.0 on the x axis. Plain division by the width
    // of 1080 would give about 1.78.
    EXPECT_FLOAT_EQ(context->worldCoordX(1920), 1.0f);
    EXPECT_NE(engine->getContext()->getScreenBuffer(), nullptr);
    EXPECT_EQ(context->getStorageManager(), nullptr);  // no manager before the graphics thread runs
}

// Without a window EGL cannot be set up: the engine stays not running, and every task is refused.
TEST(ZuGraphics, FailedSetUpLeavesTheEngineRefusingTasks) {
    platform::ScopedLogCapture logs;
    // Creation succeeds even with a null window. The failure belongs to initialize, which runs
    // later, so it has to be observed through the calls that follow.
    auto engine = makeEngine(nullptr);
    ASSERT_NE(engine, nullptr);
    engine->initialize();
    expectRefused(*engine);
    engine->render(40, targets({{RENDER_TARGET_POOL_PRIMARY, 0}}), true);
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onInitialize failed: the engine does not run"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] convert failed"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] render failed"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onTaskReceived can't receive the task 20. Maybe ZuGraphic "
                                            "is already finalized. isRunning ? 0"));
    // finalize on an engine that never came to run must return and log its own failure instead of
    // waiting for an answer.
    engine->finalize();
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] finalize failed"));
}

using ZuGraphicsEngine = enginetest::PreviewEngine;

// Renders reach the window at their scene times; 999999 keeps the time of the seek; the viewport update is
// applied once, at the next render.
TEST_F(ZuGraphicsEngine, RendersPresentAtTheSceneTime) {
    platform::ScopedLogCapture logs;
    // This render does not wait. The blocking one after it does, and since tasks keep their order
    // both are finished before the seek.
    engine->render(40, targets({{RENDER_TARGET_POOL_PRIMARY, RenderTargetInfo::kBlackFrame}}), false);
    engine->render(40, targets({{RENDER_TARGET_POOL_PRIMARY, 0}}), true);
    engine->seekTo(4000);
    engine->updateViewport(0, 0, kWidth, kHeight);
    // Of the four renders this one alone lists a second target, which matches the single
    // transition line counted below. Index 5 is invalid in the secondary pool, but that is logged
    // and the frame is still presented.
    engine->render(IGraphics::kSameFrameTimeMs, targets({{RENDER_TARGET_POOL_PRIMARY, 1}, {RENDER_TARGET_POOL_SECONDARY, 5}}), true);
    // An empty target list still presents a frame, so the total is four: two at 40 ms and two at
    // the sought 4000 ms.
    engine->render(IGraphics::kSameFrameTimeMs, targets({}), true);
    ASSERT_TRUE(preview->waitForFrames(4, kWaitMs));
    const auto frames = preview->frames();
    EXPECT_EQ(frames[0].timestampNs, 40 * kNsPerMs);
    EXPECT_EQ(frames[1].timestampNs, 40 * kNsPerMs);
    EXPECT_EQ(frames[2].timestampNs, 4000 * kNsPerMs);
    EXPECT_EQ(frames[3].timestampNs, 4000 * kNsPerMs);
    EXPECT_EQ(frames[0].pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
    int viewportApplied = 0, transitions = 0;
    // The lines are counted because a search for the text could not tell one viewport update from
    // an update repeated at every later render.
    for (const auto& line : logs.lines()) {
        if (line.message == "[ZU Graphics] onRender mViewportUpdated") ++viewportApplied;
        if (line.message == "[ZU Graphics] onRender TransitionMode On") ++transitions;
    }
    EXPECT_EQ(viewportApplied, 1);
    EXPECT_EQ(transitions, 1);
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onRender same frame."));
    EXPECT_TRUE(logs.contains("StorageManager", "[ZU Graphics] setCurrentRenderTarget Invalid Index : 5"));
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] render finished"));
}

// A conversion into the secondary pool before any transition made it is answered with the index -1.
TEST_F(ZuGraphicsEngine, ConvertAnswersWithTheFailedIndex) {
    android::sp<android::GraphicBuffer> buffer;
    EXPECT_EQ(engine->convert(RENDER_TARGET_POOL_SECONDARY, 4, 4, 4, 4, 90, 40, &buffer, nullptr, 8), -1);
}

TEST_F(ZuGraphicsEngine, AfterFinalizeEveryTaskIsRefused) {
    // This frame proves that the engine was running, and it is the baseline for the frame count of
    // 1 checked after the refusals.
    engine->render(40, targets({}), true);
    ASSERT_TRUE(preview->waitForFrames(1, kWaitMs));
    // Finalise the context but keep the looper: post task 2 by hand.
    auto task = std::make_shared<VUVurevoruvo::Task>(ZuGraphics::kWhatFinalize, engine);
    // Waiting for the reply ensures that the engine has stopped before the capture starts and the
    // next calls are made.
    ASSERT_EQ(VUVurevoruvo::postAndAwaitResult(task), 0);
    platform::ScopedLogCapture logs;
    expectRefused(*engine);
    engine->render(80, targets({}), false);
    // The blocking form is tried too: a refused task must still release its caller, or this line
    // would hang.
    engine->render(120, targets({}), true);
    EXPECT_EQ(preview->frames().size(), 1u);
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] onTaskReceived can't receive the task 6. Maybe ZuGraphic "
                                            "is already finalized. isRunning ? 0"));
}

// Tasks posted before the set-up task has run wait behind it and run in order.
TEST_F(ZuGraphicsEngine, TasksPostedDuringStartUpRunAfterSetUpInOrder) {
    // EGL allows one window surface per native window, so the fixture's engine has to let go of
    // the preview window before a second engine takes it.
    engine->finalize();
    engine = makeEngine(preview->window());
    platform::ScopedLogCapture logs;
    engine->initialize();
    // Seeks and renders alternate on purpose. If a render used the newest seek time instead of its
    // place in the queue, both frames could carry 300 ms and not 200 and 300.
    engine->seekTo(200);
    engine->render(IGraphics::kSameFrameTimeMs, targets({}), false);
    engine->seekTo(300);
    engine->render(IGraphics::kSameFrameTimeMs, targets({}), true);
    ASSERT_TRUE(preview->waitForFrames(2, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].timestampNs, 200 * kNsPerMs);
    EXPECT_EQ(frames.back().timestampNs, 300 * kNsPerMs);
    for (const auto& line : logs.lines()) ASSERT_EQ(line.message.find("can't receive"), std::string::npos);
}

// The message is a regular expression matched against the dying process's error output, hence the
// escaped brackets and dots. The CHECK cases leave the number after the file name open or omit the
// prefix.
struct DeathCase {
    const char* name;
    uint32_t what;
    const char* key;  // one key set, or null
    const char* message;
};

class ZuGraphicsProtocolDeathTest : public ::testing::TestWithParam<DeathCase> {};

TEST_P(ZuGraphicsProtocolDeathTest, AbortsWithTheExactText) {
    // The engine has its own thread, and forking a process that has threads can deadlock. This
    // style starts the test binary afresh for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DeathCase& c = GetParam();
    // The engine is built inside the statement, so its thread belongs to the child that dies. The
    // blocking render first makes sure that set-up is over, because an engine that is not running
    // refuses tasks before it looks at their code or keys.
    EXPECT_DEATH(
        {
            android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
            auto engine = makeEngine(preview->window());
            engine->initialize();
            engine->render(0, targets({}), true);
            auto task = std::make_shared<VUVurevoruvo::Task>(c.what, engine);
            if (c.key) task->setInt(c.key, 1);
            VUVurevoruvo::postAndAwaitResult(task);
        },
        c.message);
}

// Codes 0 and 30 match no task. The convert case sets the width so that the height is the first
// key missed. The render case stores "seekTime" with setInt, and the findLong check still fails,
// so a key of another type counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ZuGraphicsProtocolDeathTest,
    ::testing::Values(
        DeathCase{"Code0", 0, nullptr, "ZUFramework/ZUGraphics/Interface/ZuGraphics:1345 Should not be here\\. "},
        DeathCase{"Code30", 30, nullptr, "ZUFramework/ZUGraphics/Interface/ZuGraphics:1345 Should not be here\\. "},
        DeathCase{"SeekWithoutTime", ZuGraphics::kWhatSeekTo, nullptr,
                  "ZUFramework/ZUGraphics/Interface/ZuGraphics:[0-9]+ CHECK\\(task->findLong\\(\"seekTime\", "
                  "&mSeekTime\\)\\) failed\\."},
        DeathCase{"ConvertWithoutHeight", ZuGraphics::kWhatConvert, "width",
                  "ZUFramework/ZUGraphics/Interface/ZuGraphics:[0-9]+ CHECK\\(task->findInt\\(\"height\", "
                  "&height\\)\\) failed\\."},
        DeathCase{"RenderWithoutList", ZuGraphics::kWhatRender, "seekTime",
                  "CHECK\\(task->findLong\\(\"seekTime\", &time\\)\\) failed\\."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace zu_graphics_test
