// Singleton, start-up and tear-down of the framework controller on recording engines.
#include <platform/LogCapture.h>

#include "ControllerTestSupport.h"
#include "ROVivazevazo/Common/PreviewInfo.h"
#include "editmodel/Animation.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/Item.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/TransitionAnimation.h"

namespace cutlinetest {
namespace controller_lifecycle_test {
namespace {

using ZUFramework::ZuFrameworkController;

// The event a refused call sends to the listener: type 100, detail 3, extension -1, and in
// extension2 the state the controller was in. wrongState(8), for example, is the answer to a call
// made once the controller is finalized.
constexpr ControllerEvent wrongState(int64_t state) { return ControllerEvent{100, 3, -1, state}; }

class ControllerLifecycleThreads : public ControllerFixture {};

TEST_F(ControllerLifecycleThreads, SecondCreateInstanceKeepsTheControllerAndReplacesTheListener) {
    auto second = std::make_shared<RecordingListener>();
    // The fixture has already created the instance with its own listener, so this call can only
    // swap the listener.
    ZuFrameworkController::createInstance(second);
    EXPECT_EQ(ZuFrameworkController::getInstance(), controller);
    initializePreview();
    // This initialize is refused because the controller is already in state 1. The refusal
    // produces exactly one event, which shows which of the two listeners is in use.
    controller->initialize(surface->handle(), 1920, 1080, 1080, 1920, 0, 0);
    sync();
    EXPECT_TRUE(listener->controllerEvents().empty());
    ASSERT_EQ(second->controllerEvents().size(), 1u);
    EXPECT_EQ(second->controllerEvents()[0], wrongState(1));
}

TEST_F(ControllerLifecycleThreads, ReleaseWithoutInstanceOnlyLogs) {
    // The fixture's own reference goes first, so that release() gives up the last one. TearDown
    // copes with the null controller: a weak pointer made from it is already expired, so its wait
    // ends at once.
    controller.reset();
    ZuFrameworkController::release();
    platform::ScopedLogCapture capture;
    ZuFrameworkController::release();
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] release instance already null"));
    EXPECT_EQ(ZuFrameworkController::getInstance(), nullptr);
}

TEST_F(ControllerLifecycleThreads, PreviewStartsMultimediaFirstThenGraphicsOnTheSurface) {
    initializePreview();
    // Both doubles write to one log, so the list also fixes the order between the engines. In
    // mm.initialize(0:0:3) the numbers are framework type, play mode and buffer count. The
    // graphics engine is attached only after its own initialize.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.initialize(0:0:3)", "mm.setSolutionManager", "gfx.create-engine(4)",
                                        "gfx.initialize", "mm.attachGraphicsInterface(set)"}));
    auto graphics = harness->graphics();
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(graphics->args.window, surface->window());
    EXPECT_EQ(graphics->args.viewportWidth, 1080);
    EXPECT_EQ(graphics->args.viewportHeight, 1920);
    // The drawing view handed to the multimedia engine is the graphics engine itself.
    EXPECT_EQ(harness->multimedia()->graphicsInterface().lock().get(),
              static_cast<ZUGraphics::IGraphics*>(graphics.get()));
    EXPECT_NE(harness->multimedia()->solutionManager(), nullptr);
    // State 1 is the state after a successful initialize.
    EXPECT_EQ(probeState(), 1);
}

TEST_F(ControllerLifecycleThreads, SecondInitializeIsRefusedUntilFinalized) {
    initializePreview();
    controller->initialize(surface->handle(), 1920, 1080, 1080, 1920, 0, 0);
    // The refusal must have been reported before the events are counted, hence the barrier.
    sync();
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(1));
    // Still one engine: the second call was refused before it could build another.
    EXPECT_EQ(harness->multimediaCount(), 1u);

    controller->finalize();
    // Removes the refusal checked above, so the next check sees only events of the new start.
    listener->clear();
    initializePreview();
    EXPECT_TRUE(listener->controllerEvents().empty());
    // The harness counts the engines it has ever made, finalized ones included, so 2 means one for
    // each accepted start.
    EXPECT_EQ(harness->multimediaCount(), 2u);
    EXPECT_EQ(harness->graphicsCount(), 2u);
}

TEST_F(ControllerLifecycleThreads, SecondFinalizeIsRefusedAndStateStaysFinalized) {
    initializePreview();
    controller->finalize();
    EXPECT_TRUE(listener->controllerEvents().empty());
    // Capturing starts after the first finalize, so the messages found below can only come from
    // the second.
    platform::ScopedLogCapture capture;
    controller->finalize();
    sync();
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(8));
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onFinalize invalid state. Current state is 8"));
    // The refusal is reported to the caller as a failure now.
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] finalize fail to finalize"));
    EXPECT_EQ(probeState(), 8);
}

TEST_F(ControllerLifecycleThreads, FinalizeInExportPausesTheExportThenStopsGraphicsBeforeMultimedia) {
    // An export draws on the surface that prepareVideoEncoder returns. Without a live handle here
    // no graphics engine would be made, and gfx.finalize could not appear in the order checked
    // below.
    harness->configureMultimedia = [this](FakeMultimedia& mm) { mm.encoderSurface = surface->handle(); };
    initializeExport(8, 0, 0);
    // Marks the end of the start-up calls, so that only the calls made by finalize are compared.
    const size_t mark = harness->log.calls().size();
    controller->finalize();
    EXPECT_EQ(callsSince(mark), (std::vector<std::string>{"mm.pauseExport", "gfx.finalize", "mm.finalize"}));
}

TEST_F(ControllerLifecycleThreads, PassThroughExportMakesNoEncoderSurfaceAndNoGraphics) {
    harness->configureMultimedia = [](FakeMultimedia& mm) { mm.rewritable = true; };
    platform::ScopedLogCapture capture;
    initializeExport(8, 0, 0);
    // The sequence ends at the rewrite question: once the engine answers yes, prepareVideoEncoder
    // is not called and no graphics engine is made.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.initialize(0:1:3)", "mm.setSolutionManager", "mm.updateExportInfo(0)",
                                        "mm.isVideoRewritable"}));
    EXPECT_EQ(harness->graphicsCount(), 0u);
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onInitialize export is executed as rewrite mode"));
    EXPECT_EQ(probeState(), 1);
}

TEST_F(ControllerLifecycleThreads, PreviewWithoutSurfaceRunsWithoutGraphics) {
    platform::ScopedLogCapture capture;
    // Passes handle 0 in place of the surface.
    initializePreview(false);
    EXPECT_EQ(harness->graphicsCount(), 0u);
    EXPECT_EQ(harness->multimediaCount(), 1u);
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] startGraphics SurfaceHandle is nullptr, Graphics cannot be "
                                 "initialized."));
    EXPECT_EQ(probeState(), 1);
}

// An engine that cannot be made (bad sizes) is answered as a missing surface: the controller runs without graphics.
TEST_F(ControllerLifecycleThreads, GraphicsEngineThatCannotBeMadeIsAnsweredAsAMissingSurface) {
    // Replaces the factory the harness installed. The harness takes it out again in its
    // destructor, so the replacement does not reach the next test. The surface itself is live
    // here; only the null engine leads to the message.
    ZUFramework::GraphicsController::setEngineFactory(
        [](ANativeWindow*, ZUGraphics::FrameworkType, ZUGraphics::ViewMode, int, int, int, int, int,
           ZUGraphics::DisplayColorType, ZUGraphics::DisplayColorType,
           int) -> std::shared_ptr<ZUGraphics::IZuGraphics> { return nullptr; });
    platform::ScopedLogCapture capture;
    initializePreview();
    EXPECT_EQ(harness->log.count("mm.attachGraphicsInterface(set)"), 0u);
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] startGraphics SurfaceHandle is not a live surface, Graphics cannot "
                                 "be initialized."));
    EXPECT_EQ(probeState(), 1);
}

// A real engine whose EGL set-up fails (no window) tells the controller, which reports the error and moves to
// its error state.
TEST_F(ControllerLifecycleThreads, GraphicsSetUpFailureReachesTheListenerAsAnError) {
    ZUFramework::GraphicsController::setEngineFactory(
        [](ANativeWindow*, ZUGraphics::FrameworkType frameworkType, ZUGraphics::ViewMode viewMode,
           int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
           int viewportHeight, ZUGraphics::DisplayColorType input, ZUGraphics::DisplayColorType output,
           int outputColorNits) -> std::shared_ptr<ZUGraphics::IZuGraphics> {
            return ZUGraphics::createZuGraphics(nullptr, frameworkType, viewMode, numGraphicBuffers,
                                                graphicBufferWidth, graphicBufferHeight, viewportWidth,
                                                viewportHeight, input, output, outputColorNits);
        });
    initializePreview();
    // The failure may be reported from an engine thread after sync() has returned, so the test
    // waits for the event and does not rely on the barrier.
    ASSERT_TRUE(listener->waitForControllerEvents(1));
    EXPECT_EQ(listener->controllerEvents()[0],
              (ControllerEvent{100, ZUFramework::GraphicsController::kSetUpFailedDetail, 0, 0}));
    listener->clear();
    // 7 is the error state.
    EXPECT_EQ(probeState(), 7);
}

TEST_F(ControllerLifecycleThreads, UnknownSurfaceHandleIsRefusedAndInitializeCanBeRetried) {
    // The handle is read first, because the surface object is gone after the next line.
    const int64_t staleHandle = surface->handle();
    surface.clear();  // the surface is gone: its handle is no longer live
    controller->initialize(staleHandle, 1920, 1080, 1080, 1920, 0, 0);
    sync();
    EXPECT_EQ(harness->multimediaCount(), 0u);
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    // State 0 is the state before any successful initialize. The refusal leaves the controller
    // there, which is why the retry below is accepted.
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(0));

    // initializePreview reads the handle from the fixture's surface, so a new one has to be in
    // place.
    surface = new TestSurface();
    initializePreview();
    EXPECT_EQ(harness->multimediaCount(), 1u);
    EXPECT_EQ(harness->graphicsCount(), 1u);
}

TEST_F(ControllerLifecycleThreads, ExportWithoutExportSettingsIsRefusedAndStaysCreated) {
    // View mode 1 asks for an export, but updateExportInfo has not been called before it.
    controller->initialize(0, 1920, 1080, 1080, 1920, 1, 0);
    sync();
    EXPECT_EQ(harness->multimediaCount(), 0u);
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(0));
    // A rewritable video needs no encoder surface, so the retry can start without one.
    harness->configureMultimedia = [](FakeMultimedia& mm) { mm.rewritable = true; };
    initializeExport(8, 0, 0);
    EXPECT_EQ(harness->multimediaCount(), 1u);
}

TEST_F(ControllerLifecycleThreads, EncoderSurfaceThatIsNotLiveGetsNoGraphics) {
    // A non-zero handle under which no surface is registered. It differs from 0, the handle for no
    // surface at all.
    harness->configureMultimedia = [](FakeMultimedia& mm) { mm.encoderSurface = 0x1234; };
    initializeExport(8, 0, 0);
    EXPECT_EQ(harness->graphicsCount(), 0u);
    EXPECT_EQ(harness->log.count("mm.attachGraphicsInterface(set)"), 0u);
    EXPECT_EQ(probeState(), 1);
}

TEST_F(ControllerLifecycleThreads, ResourceOptimizationOnlyForLargeExportFrames) {
    // 4000 x 4000 is 16,000,000 pixels, more than the export below, yet a preview does not ask for
    // the optimization.
    initializePreview(true, 4000, 4000);
    EXPECT_FALSE(controller->isResourceOptimizationNeeded());
    controller->finalize();
    harness->configureMultimedia = [](FakeMultimedia& mm) { mm.rewritable = true; };
    // 3840 x 3841 is 14,749,440 pixels, one row above the limit of 3840 x 3840 = 14,745,600, so
    // this export counts as large.
    initializeExport(8, 0, 0, 3840, 3841);
    EXPECT_TRUE(controller->isResourceOptimizationNeeded());
}

TEST_F(ControllerLifecycleThreads, EventOfAGoneControllerIsDropped) {
    initializePreview();
    // Keeps the engine double at hand after the controller is gone, so that it can still send
    // events.
    auto mm = harness->multimedia();
    controller.reset();
    // The fixture's reference and the singleton's must both go; with either left, the controller
    // would live on and report the events below.
    ZuFrameworkController::release();
    mm->emitEvent(1);
    mm->emitShowDone(10);
    EXPECT_TRUE(listener->controllerEvents().empty());
}

// ---- start-up choices: buffer counts and output colour

struct StartUpCase {
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    // 0 starts a preview, 1 an export. The graphics engine must receive the same number.
    int viewMode;
    // Graphic buffer size, whose product decides whether an export is large.
    int width, height;
    // Used only when viewMode is not 0; the preview rows just carry 8, 0, 0.
    int bitDepth, codec, contentColor;  // export settings
    int previewColor;                   // preview settings, -1 for none sent
    // Expected buffer counts: 3 and 4 normally, 1 and 1 for a large export.
    int multimediaBuffers, graphicsBuffers;
    // Expected colour set-up: 0, 0, 200 for SDR, 1, 1, 1000 for HDR10 and 2, 2, 1000 for HLG.
    int input, output, nits;
};

class StartUpChoiceThreads : public ControllerFixture, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpChoiceThreads, BuffersAndColour) {
    const StartUpCase& c = GetParam();
    // Set for every case but read only by exports; a preview is given the surface handle directly.
    harness->configureMultimedia = [this](FakeMultimedia& mm) { mm.encoderSurface = surface->handle(); };
    if (c.previewColor >= 0) {
        auto preview = std::make_shared<ZUCore::PreviewInfo>();
        preview->setColorType(static_cast<ZUCore::ContentColorType>(c.previewColor));
        // Must come before initialize, because the colours are handed to the graphics engine when
        // it is made.
        controller->updatePreviewInfo(preview);
    }
    if (c.viewMode == 0) {
        initializePreview(true, c.width, c.height);
    } else {
        initializeExport(c.bitDepth, c.codec, c.contentColor, c.width, c.height);
    }
    // The expected text is put together from the case: a large export gives mm.initialize(0:1:1),
    // a normal preview mm.initialize(0:0:3).
    EXPECT_EQ(harness->log.count("mm.initialize(0:" + std::to_string(c.viewMode) + ":" +
                                 std::to_string(c.multimediaBuffers) + ")"),
              1u);
    auto graphics = harness->graphics();
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(graphics->args.numGraphicBuffers, c.graphicsBuffers);
    EXPECT_EQ(graphics->args.input, c.input);
    EXPECT_EQ(graphics->args.output, c.output);
    EXPECT_EQ(graphics->args.outputColorNits, c.nits);
    EXPECT_EQ(graphics->args.viewMode, c.viewMode);
}

// The first two rows sit on either side of the limit: 14,745,600 pixels is not large, 14,749,440
// is. The third has 2,500,000,000 pixels, which would wrap to a negative number in a 32-bit int
// and look small, so the product must be computed wider. An export gets HDR output only with 10
// bits, codec 1 and a content colour other than 0 together; the SDR rows among the 1920 x 1080
// exports each break one of these conditions. A preview takes its colour from the preview settings
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpChoiceThreads,
    ::testing::Values(StartUpCase{"ExportAtThresholdIsNotLarge", 1, 3840, 3840, 8, 0, 0, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"ExportAboveThresholdIsLarge", 1, 3840, 3841, 8, 0, 0, -1, 1, 1, 0, 0, 200},
                      StartUpCase{"ExportSizeBeyond32BitProductIsLarge", 1, 50000, 50000, 8, 0, 0, -1, 1, 1, 0, 0,
                                  200},
                      StartUpCase{"PreviewNeverLarge", 0, 8000, 8000, 8, 0, 0, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"Export10BitHevcHlg", 1, 1920, 1080, 10, 1, 2, -1, 3, 4, 2, 2, 1000},
                      StartUpCase{"Export10BitHevcSdrContentIsSdr", 1, 1920, 1080, 10, 1, 0, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"Export10BitHevcHdr10Content", 1, 1920, 1080, 10, 1, 1, -1, 3, 4, 1, 1, 1000},
                      StartUpCase{"Export10BitAvcIsSdr", 1, 1920, 1080, 10, 0, 2, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"Export8BitHevcIsSdr", 1, 1920, 1080, 8, 1, 2, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"PreviewDefaultSettingsSdr", 0, 1920, 1080, 8, 0, 0, -1, 3, 4, 0, 0, 200},
                      StartUpCase{"PreviewHdr10", 0, 1920, 1080, 8, 0, 0, 1, 3, 4, 1, 1, 1000},
                      StartUpCase{"PreviewHlg", 0, 1920, 1080, 8, 0, 0, 2, 3, 4, 2, 2, 1000}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return std::string(info.param.name); });

// ---- engine wrappers without and with engines

class EngineControllerThreads : public ::testing::Test {
protected:
    // Its constructor installs the factories for the doubles, and its destructor removes them
    // after each test. These tests drive the wrappers directly, without the controller, and so
    // read the log without a barrier.
    EngineHarness harness;
};

TEST_F(EngineControllerThreads, EveryOperationWithoutEngineGivesItsNeutralValue) {
    auto graphics = std::make_shared<ZUFramework::GraphicsController>();
    auto multimedia = std::make_shared<ZUFramework::MultimediaController>();
    // An arbitrary start value: finding it unchanged after the capture shows that the output
    // parameter was not written.
    ZUCore::GlimraColorFormat format = static_cast<ZUCore::GlimraColorFormat>(3);
    EXPECT_EQ(graphics->captureLatestFrame(4, 4), nullptr);
    EXPECT_EQ(graphics->captureAnimatedFrame(nullptr, 4, 4), nullptr);
    EXPECT_EQ(graphics->captureStaticDoodle(nullptr, 4, 4), nullptr);
    EXPECT_EQ(graphics->captureGlimraFrame(nullptr, 4, 4, 0, 0, format), nullptr);
    EXPECT_EQ(static_cast<int>(format), 3);
    EXPECT_TRUE(graphics->getGraphicsInterface().expired());
    EXPECT_EQ(multimedia->prepareVideoEncoder(), 0);
    // The pause calls answer -1 without an engine, while the position queries answer 0, so the two
    // kinds of neutral value must not be mixed up.
    EXPECT_EQ(multimedia->pauseExport(), -1);
    EXPECT_EQ(multimedia->pauseAnalyze(), -1);
    EXPECT_FALSE(multimedia->isVideoRewritable());
    EXPECT_EQ(multimedia->getCurrentMediaPosition(), 0);
    EXPECT_EQ(multimedia->getCurrentAnalyzedPosition(), 0);
    platform::ScopedLogCapture capture;
    multimedia->detach(2, 5);
    EXPECT_TRUE(capture.contains("MultimediaController", "[ZU Framework] detach multimedia engine is not set yet."));
    EXPECT_TRUE(harness.log.calls().empty());
}

TEST_F(EngineControllerThreads, SecondMultimediaInitializeFinalizesTheFirstEngine) {
    auto multimedia = std::make_shared<ZUFramework::MultimediaController>();
    multimedia->initialize(0, 0, 3);
    multimedia->initialize(0, 0, 3);
    // The old engine is finalized before the new one is initialized, so two are not running at
    // once.
    EXPECT_EQ(harness.log.calls(),
              (std::vector<std::string>{"mm.initialize(0:0:3)", "mm.finalize", "mm.initialize(0:0:3)"}));
    EXPECT_EQ(harness.multimediaCount(), 2u);
}

TEST_F(EngineControllerThreads, SecondGraphicsInitializeFinalizesTheFirstEngine) {
    android::sp<TestSurface> surface = new TestSurface();
    auto graphics = std::make_shared<ZUFramework::GraphicsController>();
    ZUGraphics::DisplayColorType sdr = ZUGraphics::DISPLAY_COLOR_SDR;
    ASSERT_TRUE(graphics->initialize(surface->handle(), 4, 8, 8, 8, 8, {}, ZUGraphics::VIEW_MODE_PREVIEW, sdr, sdr,
                                     200));
    // A buffer count of 3 instead of 4 tells the second engine from the first in the log.
    ASSERT_TRUE(graphics->initialize(surface->handle(), 3, 8, 8, 8, 8, {}, ZUGraphics::VIEW_MODE_PREVIEW, sdr, sdr,
                                     200));
    EXPECT_EQ(harness.log.calls(),
              (std::vector<std::string>{"gfx.create-engine(4)", "gfx.initialize", "gfx.finalize",
                                        "gfx.create-engine(3)", "gfx.initialize"}));
    // Nothing is registered under this handle. The failed call also gives up the engine made
    // before it, so the wrapper is left with none.
    EXPECT_FALSE(graphics->initialize(0x5678, 3, 8, 8, 8, 8, {}, ZUGraphics::VIEW_MODE_PREVIEW, sdr, sdr, 200));
    EXPECT_FALSE(graphics->hasEngine());
}

TEST_F(EngineControllerThreads, GraphicsShowRedrawsTheSameFrameWithoutWaiting) {
    android::sp<TestSurface> surface = new TestSurface();
    auto graphics = std::make_shared<ZUFramework::GraphicsController>();
    ZUGraphics::DisplayColorType sdr = ZUGraphics::DISPLAY_COLOR_SDR;
    graphics->initialize(surface->handle(), 4, 8, 8, 8, 8, {}, ZUGraphics::VIEW_MODE_PREVIEW, sdr, sdr, 200);
    // Drops the start-up calls, leaving only what show() causes.
    harness.log.clear();
    graphics->show();
    // The parts are the time, one render target as pool and index, and the blocking flag. The
    // final 0 means that the engine is told not to block.
    EXPECT_EQ(harness.log.calls(), (std::vector<std::string>{"gfx.render(999999:{0,-1}:0)"}));
}

TEST_F(EngineControllerThreads, OnlyTransitionsReachTheMultimediaEngine) {
    auto multimedia = std::make_shared<ZUFramework::MultimediaController>();
    multimedia->initialize(0, 0, 3);
    harness.log.clear();
    auto layer = std::make_shared<ZUCore::VideoItem>();
    auto fade = std::make_shared<ZUCore::FadeAnimation>();
    fade->setId(11);
    auto transform = std::make_shared<ZUCore::TransformAnimation>();
    // Id 12 must not appear in the log: a transform is not a transition, so the wrapper keeps it
    // from the engine on attach and on detach.
    transform->setId(12);
    multimedia->attachAnimation(layer, fade);
    multimedia->attachAnimation(layer, transform);
    multimedia->detachAnimation(layer, transform);
    multimedia->detachAnimation(layer, fade);
    // 1:0:11 is element type 1, element id 0 because the test sets none, and animation id 11.
    EXPECT_EQ(harness.log.calls(),
              (std::vector<std::string>{"mm.attachAnimation(1:0:11)", "mm.detachAnimation(1:0:11)"}));
}

TEST_F(EngineControllerThreads, PausedExportDropsEditsUntilPlay) {
    auto multimedia = std::make_shared<ZUFramework::MultimediaController>();
    multimedia->initialize(0, 1, 3);
    auto item = std::make_shared<ZUCore::VideoItem>();
    item->setId(5);
    multimedia->pauseExport();
    harness.log.clear();
    multimedia->create(item);
    multimedia->update(item);
    multimedia->remove(1, 5);
    multimedia->seekTo(10, 3);
    // The three edits leave no trace, while the seek still reaches the paused engine.
    EXPECT_EQ(harness.log.calls(), (std::vector<std::string>{"mm.seekTo(10:3)"}));
    // The resume keeps them dropped: the app's replay of the edit model after it is for the new graphics engine.
    multimedia->resumeExport(40);
    multimedia->create(item);
    // play() ends the dropping: the create before it is lost, and the update after it arrives as
    // mm.update(1:5).
    multimedia->play();
    multimedia->update(item);
    EXPECT_EQ(harness.log.calls(),
              (std::vector<std::string>{"mm.seekTo(10:3)", "mm.resumeExport(40)", "mm.start", "mm.update(1:5)"}));
}

TEST_F(EngineControllerThreads, PreviewColourSetBeforeTheEngineReachesIt) {
    auto multimedia = std::make_shared<ZUFramework::MultimediaController>();
    auto preview = std::make_shared<ZUCore::PreviewInfo>();
    preview->setColorType(ZUCore::CONTENT_COLOR_HLG);
    // No engine exists yet, so the wrapper has to remember the colour and pass it on in
    // initialize.
    multimedia->updatePreviewInfo(preview);
    multimedia->initialize(0, 0, 3);
    ASSERT_NE(harness.multimedia(), nullptr);
    EXPECT_EQ(harness.multimedia()->previewInfo()->getColorType(), ROVivazevazo::DISPLAY_COLOR_HLG);
    preview->setColorType(ZUCore::CONTENT_COLOR_HDR10_PLUS);
    multimedia->updatePreviewInfo(preview);
    // The double keeps the pointer it got in initialize, so the new colour shows only if the
    // wrapper changes that same object. HDR10_PLUS has no value of its own here and arrives as
    // HDR10.
    EXPECT_EQ(harness.multimedia()->previewInfo()->getColorType(), ROVivazevazo::DISPLAY_COLOR_HDR10);
}

}  // namespace
}  // namespace controller_lifecycle_test
}  // namespace cutlinetest
