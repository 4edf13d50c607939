// Calls from several threads at once: listener callbacks that call back, position queries and HDR capture
// checks on Java threads while the controller thread replaces what they read.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ControllerTestSupport.h"
#include "editmodel/PreviewInfo.h"

namespace cutlinetest {
namespace controller_concurrency_test {
namespace {

using ZUFramework::ZuFrameworkController;

class ControllerThreads : public ControllerFixture {};

TEST_F(ControllerThreads, ListenerCallbackMayCallBackIntoTheController) {
    initializePreview();
    std::atomic<int> reentered(0);
    listener->onControllerEvent = [&] {
        // What a Java callback does when it calls a native method on the delivering thread.
        auto instance = ZuFrameworkController::getInstance();
        if (instance) instance->getCurrentMediaPosition();
        ++reentered;
    };
    controller->initialize(surface->handle(), 1920, 1080, 1080, 1920, 0, 0);  // refused on the controller thread
    harness->multimedia()->emitEvent(1);                                     // delivered on this thread
    sync();
    ASSERT_TRUE(listener->waitForControllerEvents(2));
    EXPECT_EQ(reentered.load(), 2);
}

// A query sees either no engine (0) or the running engine's position, never anything torn or stale; every
// cycle waits until the reader has seen the live engine, so reads really overlap start-up and tear-down.
TEST_F(ControllerThreads, PositionQueriesRaceStartUpAndTearDownSafely) {
    constexpr int64_t kNoEngine = 0;
    const int64_t media = FakeMultimedia(nullptr).position;  // what every fake engine answers
    std::atomic<bool> stop(false);
    std::atomic<int> liveReads(0);
    auto reader = std::async(std::launch::async, [&] {
        int wrong = 0;
        while (!stop.load()) {
            const int64_t position = controller->getCurrentMediaPosition();
            const int64_t analyzed = controller->getCurrentAnalyzedPosition();
            if (position == media) ++liveReads;
            wrong += position != kNoEngine && position != media;
            wrong += analyzed != kNoEngine && analyzed != media + 1;
        }
        return wrong;
    });
    constexpr int kCycles = 20;
    int cyclesSeenLive = 0;
    for (int i = 0; i < kCycles; ++i) {
        initializePreview();
        const int before = liveReads.load();
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (liveReads.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        cyclesSeenLive += liveReads.load() != before;
        controller->finalize();
    }
    stop = true;
    ASSERT_EQ(reader.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(reader.get(), 0);
    EXPECT_EQ(cyclesSeenLive, kCycles);
    EXPECT_EQ(harness->multimediaCount(), static_cast<size_t>(kCycles));
}

TEST_F(ControllerThreads, HdrCaptureCheckRacesPreviewSettingsReplacement) {
    initializePreview();
    std::atomic<bool> stop(false);
    auto reader = std::async(std::launch::async, [&] {
        int nulls = 0;
        do {
            nulls += controller->captureGlimraFrame(-1, 64, 64, 0, 0) == nullptr;
        } while (!stop.load());
        return nulls;
    });
    constexpr int kReplacements = 200;
    for (int i = 0; i < kReplacements; ++i) {
        auto preview = std::make_shared<ZUCore::PreviewInfo>();
        preview->setColorType(ZUCore::CONTENT_COLOR_SDR);
        controller->updatePreviewInfo(preview);
    }
    sync();
    stop = true;
    ASSERT_EQ(reader.wait_for(kWait), std::future_status::ready);
    EXPECT_GT(reader.get(), 0);
}

TEST_F(ControllerThreads, EnginesReportFromTheirOwnThreadsWhileTheControllerWorks) {
    initializePreview();
    auto mm = harness->multimedia();
    auto gfx = harness->graphics();
    constexpr int kEvents = 50;
    auto reporter = std::async(std::launch::async, [&] {
        for (int i = 0; i < kEvents; ++i) {
            mm->emitEvent(201);
            mm->emitAnalyzerEvent(1);
            mm->emitPortraitVideoEvent();
            gfx->emitAnimationEvent();
        }
    });
    for (int i = 0; i < kEvents; ++i) controller->seekTo(i, 0);
    ASSERT_EQ(reporter.wait_for(kWait), std::future_status::ready);
    sync();
    EXPECT_EQ(listener->controllerEvents().size(), static_cast<size_t>(kEvents));
    EXPECT_EQ(listener->analyzerEvents().size(), static_cast<size_t>(kEvents));
    EXPECT_EQ(listener->portraitVideoEvents(), kEvents);
    EXPECT_EQ(listener->animationEvents(), kEvents);
}

}  // namespace
}  // namespace controller_concurrency_test
}  // namespace cutlinetest
