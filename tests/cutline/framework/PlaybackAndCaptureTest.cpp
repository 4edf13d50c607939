// Playback, export control, captures, analysis and portrait-video handlers.
#include <platform/LogCapture.h>

#include <future>

#include "ControllerTestSupport.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionFactory.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/PreviewInfo.h"

namespace cutlinetest {
namespace playback_and_capture_test {
namespace {

using ZUFramework::ZuFrameworkController;

// Drives a controller with fake engines through playback, export pause and resume, captures,
// analysis and portrait-video requests. A test puts the controller in a state, usually clears
// harness->log, sends requests and calls sync() before it looks at the results. Those are the
// ordered engine calls in the log, the events the listener got and the state number from
// probeState(). The log is often compared as a whole, so an extra engine call fails a test just as
// a missing one does. The helper here builds the event expected for a refused request, with the
// state that refused it last, as in wrongState(8) after finalize.
constexpr ControllerEvent wrongState(int64_t state) { return ControllerEvent{100, 3, -1, state}; }

// Gives a new element with nothing but its id set. Two calls with the same id make two objects,
// which lets a test refer to a stored item by id without holding the stored object.
template <typename T>
std::shared_ptr<T> make(int id) {
    auto element = std::make_shared<T>();
    element->setId(id);
    return element;
}

// ---- playback and export control

class PlaybackControlThreads : public ControllerFixture {
protected:
    // Leaves a running export with an empty log. The fake is configured before initializeExport so
    // that the encoder surface and the rewritable answer are in place when the controller asks for
    // them; the log is cleared last so that tests see none of the set-up calls.
    void startExport(bool rewritable = false) {
        harness->configureMultimedia = [this, rewritable](FakeMultimedia& mm) {
            mm.encoderSurface = surface->handle();
            mm.rewritable = rewritable;
        };
        initializeExport(8, 0, 0);
        controller->play();
        sync();
        harness->log.clear();
    }
};

// The second play finds state 2 and is refused, yet that refusal must not leave the controller
// stuck in state 2: the third play gives no further event. Hence two starts for three calls, the
// first and the third.
TEST_F(PlaybackControlThreads, SecondPlayIsRefusedAndAThirdIsAccepted) {
    initializePreview(false);
    controller->play();
    controller->play();
    sync();
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(2));
    controller->play();
    sync();
    EXPECT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(harness->log.count("mm.start"), 2u);
}

// Here the request is ignored, not refused: there is no engine call, no event, and the state is
// still 2.
TEST_F(PlaybackControlThreads, PauseInExportViewDoesNothing) {
    startExport();
    controller->pause();
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(listener->controllerEvents().empty());
    EXPECT_EQ(probeState(), 2);
}

TEST_F(PlaybackControlThreads, PauseAndResumeExportRebuildGraphicsOnANewEncoderSurface) {
    startExport();
    EXPECT_EQ(controller->pauseExport(), 1234);
    // The order counts: graphics is finalized before the multimedia side pauses.
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"gfx.finalize", "mm.pauseExport"}));
    harness->log.clear();
    controller->resumeExport(1234);
    sync();
    // The encoder is prepared before the graphics engine is created on its surface, and the
    // graphics interface is attached before the export resumes.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.updateExportInfo(0)", "mm.isVideoRewritable", "mm.prepareVideoEncoder",
                                        "gfx.create-engine(3)", "gfx.initialize", "mm.attachGraphicsInterface(set)",
                                        "mm.resumeExport(1234)"}));
    // Edits made between the resume and the next play reach the new graphics engine only: the multimedia
    // timeline kept the project across the pause.
    controller->create(make<ZUCore::VideoItem>(5), false);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:5)"), 0u);
    EXPECT_EQ(harness->log.count("gfx.create(1:5)"), 1u);
    // Resuming does not yet count as running: the state is 5, not 2, and this is why the edit
    // above went through at once. The play below is what makes edits wait again.
    EXPECT_EQ(probeState(), 5);
    // The resumed export runs again: an edit now waits for its end.
    controller->play();
    controller->create(make<ZUCore::VideoItem>(6), false);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:6)"), 0u);
    // Event 2 reports the export as written, which releases the held edit.
    harness->multimedia()->emitEvent(2);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:6)"), 1u);
}

// How a running export ends, and which engines then hear the edits made while it ran.
struct ExportEnd {
    const char* name;
    // Takes both sides because an export can be ended by an event from the engine or by a call on
    // the controller.
    std::function<void(ZuFrameworkController&, FakeMultimedia&)> end;
    bool enginesHear;
};

// Lets gtest print a case by its name; without it the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ExportEnd& end) { return out << end.name; }

// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test.
// TestWithParam would bring in a second Test base.
class ExportEditsThreads : public PlaybackControlThreads, public ::testing::WithParamInterface<ExportEnd> {};

// The running export keeps the timeline it started with: the edits made meanwhile reach neither the edit model
// nor an engine until it ends, then all of them in the order they came. Edits after a pause are dropped by the
// paused multimedia side and find no graphics engine; after finalize no engine is left.
TEST_P(ExportEditsThreads, EditsWaitForTheEndOfTheExport) {
    startExport();
    // Fetched before the end is run, so that the callback gets the engine that ran this export.
    auto engine = harness->multimedia();
    ZUCore::ZuCoreContext* model = ZUCore::ZuCoreContext::getInstance();
    // Item 5 is created and then removed, so the order of the replay shows in the model: a remove
    // handled before its create would leave 5 behind. Item 6 shows that the later edit arrives as
    // well.
    controller->create(make<ZUCore::VideoItem>(5), false);
    controller->remove(ZUCore::ELEMENT_ITEM, 5);
    controller->create(make<ZUCore::VideoItem>(6), false);
    sync();
    // The sync() has passed and still nothing was logged, so the edits are being held, not merely
    // slow.
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_EQ(model->getItemManager()->get(6), nullptr);
    GetParam().end(*controller, *engine);
    sync();
    // The model gets the edits after each of the four ends, even after a pause or finalize, when
    // the engines hear none of them.
    EXPECT_EQ(model->getItemManager()->get(5), nullptr);
    EXPECT_NE(model->getItemManager()->get(6), nullptr);
    std::vector<std::string> edits;
    for (const std::string& call : harness->log.calls()) {
        // Ending an export can log other calls, such as the two of a pause, so the edits are
        // picked out. The open bracket matters: "gfx.create-engine(3)" does not contain "create(".
        if (call.find("create(") != std::string::npos || call.find("remove(") != std::string::npos)
            edits.push_back(call);
    }
    // For one edit the multimedia side is told before graphics, and both are told before the next
    // edit starts.
    const std::vector<std::string> heard{"mm.create(1:5)", "gfx.create(1:5)", "mm.remove(1:5)", "gfx.remove(1:5)",
                                         "mm.create(1:6)", "gfx.create(1:6)"};
    EXPECT_EQ(edits, GetParam().enginesHear ? heard : std::vector<std::string>{});
}

// The two engine events, 2 and 100, leave engines that hear the edits, while the two controller
// calls do not. The name becomes the suffix of the test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExportEditsThreads,
    ::testing::Values(
        ExportEnd{"written", [](ZuFrameworkController&, FakeMultimedia& engine) { engine.emitEvent(2); }, true},
        ExportEnd{"failed", [](ZuFrameworkController&, FakeMultimedia& engine) { engine.emitEvent(100, 6); }, true},
        ExportEnd{"paused", [](ZuFrameworkController& c, FakeMultimedia&) { c.pauseExport(); }, false},
        ExportEnd{"finalized", [](ZuFrameworkController& c, FakeMultimedia&) { c.finalize(); }, false}),
    [](const ::testing::TestParamInfo<ExportEnd>& info) { return std::string(info.param.name); });

// The engines answer -1 for a pause that failed: the caller gets 0 and the failed reply, not -1.
TEST_F(PlaybackControlThreads, AFailedPauseIsReportedAsAFailure) {
    harness->configureMultimedia = [this](FakeMultimedia& mm) {
        mm.encoderSurface = surface->handle();
        mm.exportPausedTime = -1;
        mm.analyzePausedTime = -1;
    };
    initializeExport(8, 0, 0);
    // The export has to be running, so that the pause gets as far as the engine and fails there
    // with -32. A pause refused by the controller itself logs -38 instead, as the preview test
    // below shows.
    controller->play();
    sync();
    platform::ScopedLogCapture capture;
    EXPECT_EQ(controller->pauseExport(), 0);
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] pauseExport fail to pause Export -32"));
    EXPECT_EQ(controller->pauseAnalyze(), 0);
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] pauseAnalyze fail to pause Analyze -32"));
}

// A rewritable video needs no graphics at all: the count of 0 covers the start as well as the
// resume. The encoder count covers just the pause and resume, since startExport cleared the log.
TEST_F(PlaybackControlThreads, ResumeOfAPassThroughExportMakesNoGraphics) {
    startExport(true);
    EXPECT_EQ(controller->pauseExport(), 1234);
    controller->resumeExport(1234);
    sync();
    EXPECT_EQ(harness->graphicsCount(), 0u);
    EXPECT_EQ(harness->log.count("mm.prepareVideoEncoder"), 0u);
    EXPECT_EQ(harness->log.count("mm.resumeExport(1234)"), 1u);
    EXPECT_EQ(probeState(), 5);
}

// The export is initialized but not played, which is state 1. The graphics count of 1 is the
// engine from initialization, so the refused resume built no second one.
TEST_F(PlaybackControlThreads, ResumeWithoutAPausedExportIsRefused) {
    harness->configureMultimedia = [this](FakeMultimedia& mm) { mm.encoderSurface = surface->handle(); };
    initializeExport(8, 0, 0);
    harness->log.clear();
    controller->resumeExport(10);
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], wrongState(1));
    EXPECT_EQ(harness->graphicsCount(), 1u);
}

TEST_F(PlaybackControlThreads, PauseExportIsRefusedInPreviewAndAfterFinalize) {
    initializePreview();
    controller->play();
    sync();
    harness->log.clear();
    platform::ScopedLogCapture capture;
    EXPECT_EQ(controller->pauseExport(), 0);
    // A real export pause begins with gfx.finalize, so an empty log shows that the view is checked
    // before anything is torn down.
    EXPECT_TRUE(harness->log.calls().empty());  // the preview keeps its graphics
    EXPECT_TRUE(capture.contains("ZuFrameworkController", "[ZU Framework] pauseExport fail to pause Export -38"));
    controller->finalize();
    EXPECT_EQ(controller->pauseExport(), 0);
}

// The log is not cleared after initialization, so the list starts with the creation of the
// graphics engine. Filtering on "gfx." keeps the multimedia calls out of the comparison.
TEST_F(PlaybackControlThreads, ViewportUpdateRedrawsTwiceAndEndsPlayingState) {
    initializePreview();
    controller->play();
    controller->updateViewport(1, 2, 300, 400);
    sync();
    EXPECT_EQ(harness->log.matching("gfx."),
              (std::vector<std::string>{"gfx.create-engine(4)", "gfx.initialize", "gfx.updateViewport(1:2:300:400)",
                                        "gfx.seekTo(4321)", "gfx.render(999999:{0,-1}:0)",
                                        "gfx.render(999999:{0,-1}:0)"}));
    // While state 2 lasts, a play is refused with an event. No event here means that the viewport
    // update has left that state.
    controller->play();
    sync();
    EXPECT_TRUE(listener->controllerEvents().empty());
}

TEST_F(PlaybackControlThreads, RefusedInFinalizedState) {
    initializePreview();
    controller->finalize();
    harness->log.clear();
    controller->seekTo(1, 0);
    controller->play();
    controller->pause();
    controller->animate();
    controller->cancelAnimation();
    controller->updateViewport(0, 0, 1, 1);
    controller->startAnalyze();
    sync();
    // One event for each of the seven requests above, so the count has to change with the list.
    EXPECT_EQ(listener->controllerEvents(), std::vector<ControllerEvent>(7, wrongState(8)));
    EXPECT_TRUE(harness->log.calls().empty());
}

// ---- captures

class CaptureThreads : public ControllerFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, because the lines below use the controller and the harness.
        ControllerFixture::SetUp();
        initializePreview();
        // Item 5 is the one that captures can find; 99 in the tests below is deliberately not
        // stored.
        controller->create(make<ZUCore::VideoItem>(5), false);
        sync();
        harness->log.clear();
    }
    // The sync() makes sure that the colour type is in place before the next capture. The update
    // leaves no entry in the log, which the tests that call this rely on when they compare the
    // whole log.
    void setHlgPreview() {
        auto preview = std::make_shared<ZUCore::PreviewInfo>();
        preview->setColorType(ZUCore::CONTENT_COLOR_HLG);
        controller->updatePreviewInfo(preview);
        sync();
    }
};

// A missing item is an ordinary null result, not a wrong state: the listener gets no event.
TEST_F(CaptureThreads, ItemCapturesOfAMissingItemReturnNullWithoutEngineCalls) {
    platform::ScopedLogCapture capture;
    EXPECT_EQ(controller->captureAnimatedFrame(99, 8, 8), nullptr);
    EXPECT_EQ(controller->captureStaticDoodle(99, 8, 8), nullptr);
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onCaptureAnimatedFrame : Item (id: 99) doesn't exist in ItemManager"));
    // Shows that the failed captures left the state alone, since a play is still accepted.
    controller->play();
    sync();
    EXPECT_TRUE(listener->controllerEvents().empty());
}

TEST_F(CaptureThreads, CapturesReturnTheGraphicsBuffers) {
    // The capture returns a raw array that the caller owns, so it is wrapped at once to be freed
    // with delete[].
    std::unique_ptr<uint8_t[]> animated(controller->captureAnimatedFrame(5, 8, 8));
    std::unique_ptr<uint8_t[]> latest(controller->captureLatestFrame(8, 8));
    EXPECT_NE(animated, nullptr);
    EXPECT_NE(latest, nullptr);
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"gfx.captureAnimatedFrame(1:5)", "gfx.captureLatestFrame(8:8)"}));
    // A failure inside the graphics engine comes back as null too, so null alone does not tell the
    // caller why.
    harness->graphics()->captureSucceeds = false;
    EXPECT_EQ(controller->captureLatestFrame(8, 8), nullptr);
}

// The same call is made before and after the switch to HLG, and the log is not cleared between
// them: its single entry shows that the first call never reached graphics. Id -1 asks for no item,
// which graphics sees as null.
TEST_F(CaptureThreads, HdrCaptureOnlyForHlgPreview) {
    EXPECT_EQ(controller->captureGlimraFrame(-1, 8, 8, 4, 4), nullptr);
    EXPECT_TRUE(harness->log.calls().empty());
    setHlgPreview();
    auto frame = controller->captureGlimraFrame(-1, 8, 8, 4, 4);
    EXPECT_NE(frame, nullptr);
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"gfx.captureGlimraFrame(null:4:4)"}));
}

// The first three sizes are refused before graphics is called: a width of 7, a width of 0, and
// 65536 by 65536, whose pixel count of 2^32 would wrap to 0 in 32 bits. The 8 by 8 request does
// reach graphics, once, and fails there.
TEST_F(CaptureThreads, HdrCaptureWithoutPixelsOrWithABadSizeGivesNothing) {
    setHlgPreview();
    EXPECT_EQ(controller->captureGlimraFrame(5, 7, 8, 0, 0), nullptr);
    EXPECT_EQ(controller->captureGlimraFrame(5, 0, 8, 0, 0), nullptr);
    EXPECT_EQ(controller->captureGlimraFrame(5, 65536, 65536, 0, 0), nullptr);
    EXPECT_TRUE(harness->log.calls().empty());
    harness->graphics()->captureSucceeds = false;
    EXPECT_EQ(controller->captureGlimraFrame(5, 8, 8, 0, 0), nullptr);
    EXPECT_EQ(harness->log.calls().size(), 1u);
}

TEST_F(CaptureThreads, CapturesAfterFinalizeAreRefused) {
    // HLG is set first so that the colour type cannot be the reason why the last capture is turned
    // down.
    setHlgPreview();
    controller->finalize();
    EXPECT_EQ(controller->captureAnimatedFrame(5, 8, 8), nullptr);
    EXPECT_EQ(controller->captureLatestFrame(8, 8), nullptr);
    EXPECT_EQ(controller->captureStaticDoodle(5, 8, 8), nullptr);
    EXPECT_EQ(controller->captureGlimraFrame(5, 8, 8, 0, 0), nullptr);
    // Unlike a missing item, a finalized controller reports each of the four captures as a wrong
    // state.
    EXPECT_EQ(listener->controllerEvents(), std::vector<ControllerEvent>(4, wrongState(8)));
    EXPECT_EQ(probeState(), 8);
}

TEST_F(CaptureThreads, LatestFrameWaitsBehindAShowWhileStaticDoodleDoesNot) {
    controller->show();
    sync();
    std::unique_ptr<uint8_t[]> doodle(controller->captureStaticDoodle(5, 8, 8));
    EXPECT_NE(doodle, nullptr);
    // This capture blocks its caller until the frame is ready, so it runs on another thread while
    // this one goes on to end the show.
    auto latest = std::async(std::launch::async, [this] { return controller->captureLatestFrame(8, 8); });
    sync();
    // The doodle was delivered during the same show, so what holds this capture back is the show
    // and not a busy controller.
    EXPECT_EQ(harness->log.count("gfx.captureLatestFrame(8:8)"), 0u);
    // The end of the show is what lets the waiting capture through.
    harness->multimedia()->emitShowDone(0);
    ASSERT_EQ(latest.wait_for(kWait), std::future_status::ready);
    std::unique_ptr<uint8_t[]> frame(latest.get());
    EXPECT_NE(frame, nullptr);
}

// ---- analysis and solutions

class FakeSolution : public ROVivazevazo::IAnalyzeSolution {
public:
    // The counter is shared with the fixture so that it can still be read after the solution is
    // destroyed.
    explicit FakeSolution(std::shared_ptr<int> finalized) : mFinalized(std::move(finalized)) {}
    int initialize(const std::shared_ptr<VUVurevoruvo::Task>&, const std::shared_ptr<VUVurevoruvo::Task>&) override {
        return 0;
    }
    int start(const std::shared_ptr<VUVurevoruvo::Task>&) override { return 0; }
    int process(const std::shared_ptr<VUVurevoruvo::Task>&, const std::shared_ptr<VUVurevoruvo::Task>&) override {
        return 0;
    }
    int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>&) override { return 0; }
    int stop() override { return 0; }
    int pause(int64_t& pausedTime) override {
        pausedTime = 0;
        return 0;
    }
    int resume(int64_t) override { return 0; }
    int finalize() override {
        // Counts calls instead of setting a flag, so that a second finalize would show up as 2.
        ++*mFinalized;
        return 0;
    }
    void flush() override {}

private:
    std::shared_ptr<int> mFinalized;
};

class AnalysisThreads : public ControllerFixture {
protected:
    // The creator is installed before the base set-up, so whatever that builds already meets the
    // fake. The lambda holds its own copy of the counter pointer and does not depend on the
    // fixture.
    void SetUp() override {
        finalized = std::make_shared<int>(0);
        auto counter = finalized;
        ROVivazevazo::AnalyzeSolutionFactory::setCreator(
            [counter](ZUCore::AnalyzeType type) -> std::shared_ptr<ROVivazevazo::IAnalyzeSolution> {
                // Null for the other types gives the tests a solution that cannot be loaded, such
                // as number 1.
                if (type != ZUCore::ANALYZE_AUDIO_SCANNER) return nullptr;
                return std::make_shared<FakeSolution>(counter);
            });
        ControllerFixture::SetUp();
    }
    // The creator is set through a static function and would outlast this test, so it is taken
    // back, but not before the base tear-down is done.
    void TearDown() override {
        ControllerFixture::TearDown();
        ROVivazevazo::AnalyzeSolutionFactory::setCreator(nullptr);
    }
    std::shared_ptr<int> finalized;
};

// Seven requests give seven events in the same order. Unloading 0 before it is loaded gives 8,
// both loads of 0 give 6, loading 1 gives 8 because the creator returns null, unloading 0 gives 7,
// and the last two unloads give 8. Loads are not counted: one unload undoes two loads.
TEST_F(AnalysisThreads, SolutionLoadAndUnloadEvents) {
    controller->unloadSolution(0);
    controller->loadSolution(0);
    controller->loadSolution(0);
    controller->loadSolution(1);
    controller->unloadSolution(0);
    controller->unloadSolution(0);
    controller->unloadSolution(1);
    sync();
    EXPECT_EQ(listener->analyzerEvents(),
              (std::vector<ControllerEvent>{{8, 0, 0, 0}, {6, 0, 0, 0}, {6, 0, 0, 0}, {8, 1, 0, 0}, {7, 0, 0, 0},
                                            {8, 0, 0, 0}, {8, 1, 0, 0}}));
}

// The multimedia engine is handed the controller's own registry: what the controller loads and unloads shows
// in the registry the engine holds.
TEST_F(AnalysisThreads, TheEngineSharesTheControllersSolutionRegistry) {
    initializePreview();
    auto registry = harness->multimedia()->solutionManager();
    ASSERT_NE(registry, nullptr);
    // The registry is looked up by this string, while the controller is given the number 0 for the
    // same solution.
    const std::string audioScanner = "hushkit";
    EXPECT_EQ(registry->get(audioScanner), nullptr);
    controller->loadSolution(0);
    sync();
    EXPECT_NE(registry->get(audioScanner), nullptr);
    controller->unloadSolution(0);
    sync();
    EXPECT_EQ(registry->get(audioScanner), nullptr);
}

TEST_F(AnalysisThreads, RegisteredSolutionsAreFinalizedWhenTheControllerGoes) {
    controller->loadSolution(0);
    sync();
    controller.reset();
    ZuFrameworkController::release();
    // Exactly 1: the solution was never unloaded, so this finalize comes from the controller going
    // away.
    EXPECT_EQ(*finalized, 1);
}

// Layer 6 is stored just like item 5, so its request is dropped for its kind and not because it is
// missing.
TEST_F(AnalysisThreads, RequestReachesTheEngineOnlyForAStoredItemOrContent) {
    initializePreview();
    controller->create(make<ZUCore::VideoItem>(5), false);
    controller->create(make<ZUCore::MediaLayer>(6), false);
    sync();
    harness->log.clear();
    auto request = std::make_shared<ZUCore::AnalyzeInfo>();
    request->setElement(make<ZUCore::MediaLayer>(6));
    controller->updateAnalyzeInfo(request);
    // A second object, because the first is shared with the controller, which may not have handled
    // it yet.
    request = std::make_shared<ZUCore::AnalyzeInfo>();
    // Not the stored object but another one with id 5, so the request is matched by id.
    request->setElement(make<ZUCore::VideoItem>(5));
    controller->updateAnalyzeInfo(request);
    sync();
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.updateAnalyzeInfo"}));
}

TEST_F(AnalysisThreads, PauseFinalizesGraphicsAndResumeReplaysTheRequest) {
    initializePreview();
    platform::ScopedLogCapture capture;
    controller->resumeAnalyze(5);  // no request set yet
    sync();
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onResumeAnalyze no analysis request is set, resume refused"));
    controller->create(make<ZUCore::VideoItem>(5), false);
    auto request = std::make_shared<ZUCore::AnalyzeInfo>();
    request->setElement(make<ZUCore::VideoItem>(5));
    controller->updateAnalyzeInfo(request);
    sync();
    harness->log.clear();
    EXPECT_EQ(controller->pauseAnalyze(), 777);
    controller->resumeAnalyze(777);
    controller->stopAnalyze();
    sync();
    // Here multimedia pauses before graphics is finalized, the reverse of an export pause. The
    // resume sends the stored request again, seeks to 777 and then resumes. The stopAnalyze that
    // follows adds no entry.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.pauseAnalyze", "gfx.finalize", "mm.updateAnalyzeInfo", "mm.seekTo(777:3)",
                                        "mm.resumeAnalyze(777)"}));
    // Still the one engine from before the pause: resuming the analysis builds no new graphics.
    EXPECT_EQ(harness->graphicsCount(), 1u);
    controller->finalize();
    EXPECT_EQ(controller->pauseAnalyze(), 0);
}

// ---- portrait video

struct FocusCase {
    const char* name;
    bool detection;
    int focusX, focusY;  // -2: key not sent
    const char* call;    // expected engine call, empty for none
    // Whether the next show must carry 1, which happens when the focus was accepted.
    bool skipOptimization;
};

class PortraitFocusThreads : public ControllerFixture, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(PortraitFocusThreads, ValidatesTheRequest) {
    const FocusCase& c = GetParam();
    initializePreview();
    harness->log.clear();
    // The message is built by hand so that a case can leave out a key, as OnlyFocusX does with
    // focusY.
    auto task = std::make_shared<VUVurevoruvo::Task>(ZuFrameworkController::kWhatChangePortraitVideoFocus, controller);
    task->setInt("itemId", 3);  // not in the model: the focus is forwarded all the same
    if (c.detection) task->setSharedPtr("detectionInfo", std::make_shared<ZUCore::_detectionInfo>());
    if (c.focusX != -2) task->setInt("focusX", c.focusX);
    if (c.focusY != -2) task->setInt("focusY", c.focusY);
    task->post();
    // The skip flag is seen only through the argument of the next show, so each case ends with
    // one: 1 after a forwarded focus, 0 after a dropped one.
    controller->show();
    sync();
    std::vector<std::string> expected;
    if (*c.call) expected.push_back(c.call);
    expected.push_back(c.skipOptimization ? "mm.show(1)" : "mm.show(0)");
    EXPECT_EQ(harness->log.calls(), expected);
}

// A point needs both coordinates, neither of them negative. OriginIsValid guards against treating
// 0 as unset: 0,0 must go through. With detection data present the point 10,20 is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, PortraitFocusThreads,
                         ::testing::Values(FocusCase{"DetectionWinsOverPoint", true, 10, 20, "mm.focus(3:detection)",
                                                     true},
                                           FocusCase{"OnlyFocusX", false, 10, -2, "", false},
                                           FocusCase{"NegativeY", false, 10, -5, "", false},
                                           FocusCase{"OriginIsValid", false, 0, 0, "mm.focus(3:0:0)", true},
                                           FocusCase{"Point", false, 30, 40, "mm.focus(3:30:40)", true}),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

class PortraitVideoThreads : public ControllerFixture {};

TEST_F(PortraitVideoThreads, KeyFrameRequestsNeedAPortraitVideoItem) {
    initializePreview();
    controller->create(make<ZUCore::PortraitVideoItem>(8), false);
    controller->create(make<ZUCore::VideoItem>(9), false);
    sync();
    harness->log.clear();
    platform::ScopedLogCapture capture;
    auto keyFrame = std::make_shared<ZUCore::_tag_KeyFrame>();
    auto list = std::make_shared<ZUCore::_tag_metaKeyFrame>();
    // Id 77 is not stored and 9 is a plain video item, so both are dropped; 8 is the one portrait
    // item, and the calls for it reach the engine in order.
    controller->changePortraitVideoKeyFrame(77, keyFrame);
    controller->changePortraitVideoKeyFrame(9, keyFrame);
    controller->changePortraitVideoKeyFrame(8, keyFrame);
    controller->changePortraitVideoKeyFrameList(8, list);
    controller->deletePortraitVideoKeyFrame(8, 2);
    controller->show();
    sync();
    // The show carries 0: key-frame changes do not set the skip flag as a focus change does.
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.keyFrame(8)", "mm.keyFrameList(8)",
                                                              "mm.deleteKeyFrame(8:2)", "mm.show(0)"}));
    EXPECT_TRUE(capture.contains("ZuFrameworkController",
                                 "[ZU Framework] onChangePortraitVideoKeyFrame : PortraitVideoItem doesn't exist in "
                                 "ItemManager"));
    harness->multimedia()->emitPortraitVideoEvent();
    // Read without a sync(), so the event has to reach the listener within the emitting call.
    EXPECT_EQ(listener->portraitVideoEvents(), 1);
    controller->finalize();
    // Cleared after finalize, so that what is left is the refusal of the delete alone.
    listener->clear();
    controller->deletePortraitVideoKeyFrame(8, 2);
    sync();
    EXPECT_EQ(listener->controllerEvents(), std::vector<ControllerEvent>(1, wrongState(8)));
}

}  // namespace
}  // namespace playback_and_capture_test
}  // namespace cutlinetest
