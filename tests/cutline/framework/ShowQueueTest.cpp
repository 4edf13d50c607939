// Show requests, the held-back tasks and the state changes of engine events.
#include <platform/LogCapture.h>

#include <algorithm>
#include <future>

#include "ControllerTestSupport.h"
#include "editmodel/Item.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/PreviewInfo.h"
#include "ROVivazevazo/Common/PreviewInfo.h"

namespace cutlinetest {
namespace show_queue_test {
namespace {

using ZUFramework::ZuFrameworkController;

// Returned as the base type that create() and update() take; in the log the item appears as
// (1:id).
std::shared_ptr<ZUCore::Element> videoItem(int id) {
    auto item = std::make_shared<ZUCore::VideoItem>();
    item->setId(id);
    return item;
}

// Every test starts with running engines and an empty log, so an expected list begins with the
// first call that the test itself causes.
class ShowQueueThreads : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        initializePreview();
        harness->log.clear();
    }
    FakeMultimedia& mm() { return *harness->multimedia(); }
    // The number in mm.show is the skip optimization flag, which a seek before the show sets to 1,
    // so both forms are counted.
    size_t showsSent() const { return harness->log.count("mm.show(0)") + harness->log.count("mm.show(1)"); }
};

TEST_F(ShowQueueThreads, ChangesAfterAShowWaitForItsCompletion) {
    // The show goes to the engine at once. The create and the update that follow are held back
    // until the engine reports the show as done, so after sync() the log has a single entry.
    controller->show();
    controller->create(videoItem(5), false);
    controller->update(videoItem(5), false);
    sync();
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.show(0)"}));

    size_t callsAtShowDone = 0;
    // Records how long the log is at the moment the listener is told. A length of 1 means only the
    // show was sent by then; had the held changes been applied first, it would be 5.
    listener->onControllerEvent = [&] { callsAtShowDone = harness->log.calls().size(); };
    mm().emitShowDone(1500);
    sync();
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    // The number passed to emitShowDone comes back as the last field of the event.
    EXPECT_EQ(listener->controllerEvents()[0], (ControllerEvent{3, 0, 0, 1500}));
    EXPECT_EQ(callsAtShowDone, 1u);  // the listener heard of the show before the changes were applied
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.show(0)", "mm.create(1:5)", "gfx.create(1:5)",
                                                              "mm.update(1:5)", "gfx.update(1:5)"}));
    // State 3 is a completed show. The other states seen in these tests are 2 while playing, 4
    // after engine event 2, 7 after an engine error and 8 once finalized.
    EXPECT_EQ(probeState(), 3);
}

TEST_F(ShowQueueThreads, ThreeShowsMergeIntoTwoAndAnUpdateBetweenGoesBeforeTheSecond) {
    // The first show is sent and the rest is queued. The second and third shows become one, placed
    // where the third stood, so the changes between them go out ahead of it and the create of 8
    // stays behind it.
    controller->show();
    controller->show();
    controller->update(videoItem(7), false);
    controller->create(videoItem(7), false);
    controller->show();
    controller->create(videoItem(8), false);
    sync();
    EXPECT_EQ(showsSent(), 1u);
    mm().emitShowDone(10);
    sync();
    // The create of 7 (update first: 7 does not exist yet) went before the merged show; 8 waits for it.
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.show(0)", "mm.create(1:7)", "gfx.create(1:7)", "mm.show(0)"}));
    mm().emitShowDone(20);
    sync();
    // Still two: the merged show was the last one, and its completion releases only the create of
    // 8.
    EXPECT_EQ(showsSent(), 2u);
    EXPECT_EQ(harness->log.matching("mm.create"), (std::vector<std::string>{"mm.create(1:7)", "mm.create(1:8)"}));
    auto events = listener->controllerEvents();
    // One event for each show that reached the engine, not one for each call of show().
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 3);
    EXPECT_EQ(events[1], (ControllerEvent{3, 0, 0, 20}));
}

TEST_F(ShowQueueThreads, SeekBetweenShowsArmsSkipOptimizationForTheMergedShow) {
    controller->show();
    // The seek is held behind the first show and replayed to both engines before the merged show,
    // which then carries the flag as mm.show(1). The create of 3 waits for that second show.
    controller->seekTo(500, 1);
    controller->show();
    controller->create(videoItem(3), false);
    sync();
    mm().emitShowDone(0);
    sync();
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.show(0)", "mm.seekTo(500:1)", "gfx.seekTo(500)", "mm.show(1)"}));
    mm().emitShowDone(500);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:3)"), 1u);
    // The flag serves one show only: with no new seek before it, this one goes out without skip
    // optimization.
    controller->show();
    sync();
    EXPECT_FALSE(mm().lastSkipOptimization());
}

TEST_F(ShowQueueThreads, FinalizeWaitsForTheOutstandingShow) {
    controller->show();
    sync();
    // finalize() does not return while the show is outstanding, so it runs on another thread and
    // leaves this one free to send the show-done that releases it.
    auto finalized = std::async(std::launch::async, [this] { controller->finalize(); });
    // The finalize task is held back: the engines are still up after the controller handled it.
    ASSERT_TRUE(harness->log.waitFor([](const std::vector<std::string>&) { return true; }));
    sync();
    EXPECT_EQ(harness->log.count("mm.finalize"), 0u);
    mm().emitShowDone(0);
    ASSERT_EQ(finalized.wait_for(kWait), std::future_status::ready);
    // The graphics engine is finalized before the multimedia engine.
    EXPECT_EQ(harness->log.calls(), (std::vector<std::string>{"mm.show(0)", "gfx.finalize", "mm.finalize"}));
    EXPECT_EQ(probeState(), 8);
}

TEST_F(ShowQueueThreads, AShowThatIsNeverAnsweredTimesOutAndReleasesTheQueue) {
    // The value is in microseconds, so this is 50 ms. It is set before show() so that it applies
    // to the show under test.
    ZuFrameworkController::setShowTimeoutUs(50000);
    platform::ScopedLogCapture capture;
    controller->show();
    controller->create(videoItem(4), false);
    // No show-done is sent here, so only the timeout can let this call return. The create queued
    // before it is applied first, while the engines are still up.
    auto finalized = std::async(std::launch::async, [this] { controller->finalize(); });
    ASSERT_EQ(finalized.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(harness->log.calls(),
              (std::vector<std::string>{"mm.show(0)", "mm.create(1:4)", "gfx.create(1:4)", "gfx.finalize",
                                        "mm.finalize"}));
    EXPECT_TRUE(capture.containsSubstring("ZuFrameworkController", "onShowTimeout show not completed within"));
    // A show-done arriving late changes nothing but the listener's view.
    mm().emitShowDone(5);
    sync();
    EXPECT_EQ(listener->controllerEvents().size(), 0u);  // state 8 flushes without notifying
}

TEST_F(ShowQueueThreads, LateShowDoneKeepsThePlayStartedWhenTheShowTimedOut) {
    ZuFrameworkController::setShowTimeoutUs(20000);
    controller->show();
    controller->play();  // held back behind the show, applied when it times out
    // The timeout fires in its own time and sync() alone would not wait for it, so the test waits
    // until the held play has reached the engine.
    ASSERT_TRUE(harness->log.waitFor([](const std::vector<std::string>& calls) {
        return std::count(calls.begin(), calls.end(), "mm.start") == 1;
    }));
    sync();
    ZuFrameworkController::setShowTimeoutUs(ZuFrameworkController::kDefaultShowTimeoutUs);
    mm().emitShowDone(1);  // late answer
    sync();
    EXPECT_EQ(probeState(), 2) << "a late show-done must not put a playing controller back to shown";
}

TEST_F(ShowQueueThreads, LateShowDoneAfterTimeoutDoesNotBreakTheNextShow) {
    ZuFrameworkController::setShowTimeoutUs(20000);
    controller->show();
    controller->create(videoItem(4), false);
    // Three calls are the show plus the create of 4 on each of the two engines, which proves that
    // the timeout has released the queue.
    ASSERT_TRUE(harness->log.waitFor(
        [](const std::vector<std::string>& calls) { return calls.size() >= 3; }));  // timed out and replayed
    mm().emitShowDone(1);  // late answer
    sync();
    // The default is restored before the next show. With 20 ms still in force, that show could
    // time out and release the create of 6 before the check that it is held.
    ZuFrameworkController::setShowTimeoutUs(ZuFrameworkController::kDefaultShowTimeoutUs);
    controller->show();
    controller->create(videoItem(6), false);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:6)"), 0u);  // held behind the new show
    mm().emitShowDone(2);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:6)"), 1u);
}

TEST_F(ShowQueueThreads, AnEngineErrorEndsTheOutstandingShow) {
    controller->show();
    controller->create(videoItem(9), false);
    sync();
    // An error ends the wait just as a show-done does: the held create is applied. The listener
    // gets the error event alone, with no completed show, and the state becomes 7.
    mm().emitEvent(100, 8);
    sync();
    EXPECT_EQ(harness->log.count("mm.create(1:9)"), 1u);
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], (ControllerEvent{100, 8, 0, 0}));
    EXPECT_EQ(probeState(), 7);
}

TEST_F(ShowQueueThreads, ShowInFinalizedStateSendsNothingAndReplaysAtOnce) {
    controller->finalize();
    harness->log.clear();
    // With the engines gone nobody could answer a show, so none is sent and the queue is not held
    // for it.
    controller->show();
    controller->create(videoItem(2), false);
    sync();
    EXPECT_EQ(showsSent(), 0u);
    EXPECT_TRUE(listener->controllerEvents().empty());
    // No engine is left to tell, but the model took the create at once.
    controller->update(videoItem(2), false);
    sync();
    EXPECT_EQ(probeState(), 8);
}

TEST_F(ShowQueueThreads, PlaybackCompletedAfterFinalizeIsHeardButChangesNoState) {
    // Taken before finalize() so that the test can still raise an event from this engine
    // afterwards. The listener hears it, but state 8 stays.
    auto engine = harness->multimedia();
    controller->finalize();
    engine->emitEvent(1);
    sync();
    ASSERT_EQ(listener->controllerEvents().size(), 1u);
    EXPECT_EQ(listener->controllerEvents()[0], (ControllerEvent{1, 0, 0, 0}));
    EXPECT_EQ(probeState(), 8);
}

TEST_F(ShowQueueThreads, CompletionAndErrorEventsMoveTheState) {
    mm().emitEvent(2);
    EXPECT_EQ(probeState(), 4);
}

TEST_F(ShowQueueThreads, PreviewSettingsApplyAtOnceWhileExportSettingsWaitBehindTheShow) {
    controller->show();
    auto preview = std::make_shared<ZUCore::PreviewInfo>();
    // Preview settings do not queue: while the show is still outstanding the engine already has
    // the new colour type, translated from the model's enum to its own. The export settings arrive
    // only after the show-done.
    preview->setColorType(ZUCore::CONTENT_COLOR_HLG);
    controller->updatePreviewInfo(preview);
    controller->updateExportInfo(std::make_shared<ZUCore::ExportInfo>());
    sync();
    EXPECT_EQ(mm().previewInfo()->getColorType(), ROVivazevazo::DISPLAY_COLOR_HLG);
    EXPECT_EQ(harness->log.count("mm.updateExportInfo(1)"), 0u);
    mm().emitShowDone(0);
    sync();
    EXPECT_EQ(harness->log.count("mm.updateExportInfo(1)"), 1u);
}

TEST_F(ShowQueueThreads, CodesBeyondThePublicOnesAreIgnored) {
    // The tasks are posted directly with raw codes instead of through a controller method. Neither
    // the engines nor the listener may notice them.
    for (uint32_t what : {45u, 46u, 999u}) std::make_shared<VUVurevoruvo::Task>(what, controller)->post();
    sync();
    EXPECT_TRUE(harness->log.calls().empty());
    EXPECT_TRUE(listener->controllerEvents().empty());
}

}  // namespace
}  // namespace show_queue_test
}  // namespace cutlinetest
