// The public wrapper over the frame decoder, with the decoder's components replaced by doubles.
#include "AsyncVideoFrameDecoderWrapper.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/ServiceRegistry.h>

#include <climits>
#include <thread>

#include "FrameDecoderDoubles.h"

namespace thumbdrive_test {
namespace {

struct FilterCase {
    int32_t state;
    Event event;
    bool retryUsedUp;
    int32_t newState;
    bool passedOn;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << "state " << c.state << " event (" << c.event.msg << ", " << c.event.ext1 << ")"
        << (c.retryUsedUp ? " retry used" : "");
}

class WrapperEventFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(WrapperEventFilter, SetsStateAndPassesOn) {
    const FilterCase& c = GetParam();
    WrapperFixture f;
    if (c.retryUsedUp) {
        ASSERT_NO_FATAL_FAILURE(f.useUpRetry());
    }
    ASSERT_NO_FATAL_FAILURE(f.driveTo(c.state));
    f.mWrapper->notifyListener(c.event.msg, c.event.ext1, c.event.ext2, nullptr);
    EXPECT_EQ(f.mWrapper->state(), c.newState);
    EXPECT_EQ(f.mListener->count(c.event), c.passedOn ? 1u : 0u);
    if (c.state == W::STATE_RESETTING) {
        f.mComponents->stopGate.open();
        f.mResetThread.join();
        EXPECT_EQ(f.mResetResult, OK);
        EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
    }
}

constexpr Event kError{100, 1, 0};
constexpr Event kNoHw{100, kNoHwResource, 0};
constexpr Event kCompleted{200, 202, 0};

INSTANTIATE_TEST_SUITE_P(
        Table, WrapperEventFilter,
        ::testing::Values(
                // Any error outside a reset: state 1, passed on.
                FilterCase{0, kError, false, 1, true}, FilterCase{1, kError, false, 1, true},
                FilterCase{2, kError, false, 1, true}, FilterCase{3, kError, false, 1, true},
                FilterCase{4, kError, false, 1, true}, FilterCase{5, kError, false, 1, true},
                FilterCase{6, kError, false, 1, true}, FilterCase{7, kError, false, 7, true},
                // The first -12: swallowed and retried; during a reset it is an ordinary error.
                FilterCase{3, kNoHw, false, 3, false}, FilterCase{4, kNoHw, false, 4, false},
                FilterCase{5, kNoHw, false, 5, false}, FilterCase{6, kNoHw, false, 6, false},
                FilterCase{7, kNoHw, false, 7, true},
                // The second -12, also after a reset and a new init: an ordinary error.
                FilterCase{0, kNoHw, true, 1, true}, FilterCase{2, kNoHw, true, 1, true},
                FilterCase{3, kNoHw, true, 1, true}, FilterCase{4, kNoHw, true, 1, true},
                FilterCase{5, kNoHw, true, 1, true}, FilterCase{6, kNoHw, true, 1, true},
                FilterCase{7, kNoHw, true, 7, true},
                // Completion only counts while started; a second one after completion is dropped.
                FilterCase{0, kCompleted, false, 0, false}, FilterCase{1, kCompleted, false, 1, false},
                FilterCase{2, kCompleted, false, 2, false}, FilterCase{3, kCompleted, false, 3, false},
                FilterCase{4, kCompleted, false, 6, true}, FilterCase{5, kCompleted, false, 5, false},
                FilterCase{6, kCompleted, false, 6, false}, FilterCase{7, kCompleted, false, 7, false}));

TEST(WrapperStateMachine, RefusesCallsOutsideTheirStates) {
    WrapperFixture f;
    f.mComponents->answerPrepare = false;
    ASSERT_EQ(f.mWrapper->init(kFd, 0, 1000), OK);
    EXPECT_EQ(f.mWrapper->start(0, 0), INVALID_OPERATION);  // before EVENT_INIT_COMPLETED
    EXPECT_EQ(f.mWrapper->init(kFd, 0, 1000), INVALID_OPERATION);
    EXPECT_EQ(f.mWrapper->setSeekOption(1), INVALID_OPERATION);
    EXPECT_EQ(f.mWrapper->stop(), INVALID_OPERATION);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_INITIALIZING);
}

TEST(WrapperStateMachine, StopInStoppedIsAcceptedAndInInitializedRefused) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_INITIALIZED));
    EXPECT_EQ(f.mWrapper->stop(), INVALID_OPERATION);
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    EXPECT_EQ(f.mWrapper->stop(), OK);
    EXPECT_EQ(f.mWrapper->stop(), OK);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_STOPPED);
}

TEST(WrapperStateMachine, ResetInIdleReturnsAtOnce) {
    WrapperFixture f;
    EXPECT_EQ(f.mWrapper->reset(), OK);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
}

TEST(WrapperStateMachine, SecondResetWhileTheFirstWaitsIsRefused) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_RESETTING));
    EXPECT_EQ(f.mWrapper->reset(), INVALID_OPERATION);
    f.mComponents->stopGate.open();
    f.mResetThread.join();
    EXPECT_EQ(f.mResetResult, OK);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
}

// A source whose prepare ends only after a reset dropped it must not end the next init, nor fail it.
TEST(WrapperStateMachine, APrepareEndingAfterTheResetIsIgnored) {
    WrapperFixture f;
    f.mComponents->answerPrepare = false;
    ASSERT_EQ(f.mWrapper->init(kFd, 0, 1000), OK);
    sp<FakeSource> dropped = f.mComponents->lastSource;
    ASSERT_EQ(f.mWrapper->reset(), OK);
    dropped->answerPrepare(UNKNOWN_ERROR);
    f.mComponents->answerPrepare = true;
    ASSERT_EQ(f.mWrapper->init(kFd, 0, 1000), OK);
    ASSERT_TRUE(f.mListener->events.waitFor([](const std::vector<Event>& v) { return !v.empty(); }));
    EXPECT_EQ(f.mListener->events.get().front(), (Event{200, 201, 0}));
    EXPECT_EQ(f.mListener->count({100, 0, 0}), 0u);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_INITIALIZED);
}

TEST(WrapperStateMachine, RefusedInitLeavesIdle) {
    WrapperFixture f;
    EXPECT_EQ(f.mWrapper->init(-1, 0, 1000), BAD_VALUE);
    EXPECT_EQ(f.mWrapper->init(nullptr, nullptr, nullptr), BAD_VALUE);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_IDLE);
}

TEST(WrapperStateMachine, UrlIsLoggedWithoutItsPath) {
    WrapperFixture f;
    platform::ScopedLogCapture log;
    ASSERT_EQ(f.mWrapper->init(nullptr, "https://user:secret@example.com/v.mp4", nullptr), OK);
    EXPECT_TRUE(log.containsSubstring("AsyncVideoFrameDecoderWrapper", "] init url(https://<suppressed>) in state (0)"));
    EXPECT_FALSE(log.containsSubstring(nullptr, "secret"));
}

TEST(WrapperStateMachine, EmptyTargetListKeepsTheEarlierOne) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_INITIALIZED));
    ASSERT_EQ(f.mWrapper->setTargetFrameTime(targetParcel({2000, 0, 1000})), OK);
    EXPECT_EQ(f.mWrapper->setTargetFrameTime(targetParcel({})), OK);
    ASSERT_NO_FATAL_FAILURE(f.startRun({2000, 0, 1000}));
    ASSERT_EQ(f.mWrapper->setTargetFrameTime(targetParcel({})), INVALID_OPERATION);  // started
    sp<FakeGenerator> generator = f.mComponents->lastGenerator();
    ASSERT_NE(generator->targets(), nullptr);
    EXPECT_EQ(*generator->targets(), (std::vector<int64_t>{2000000, 0, 1000000}));
}

TEST(WrapperRun, DeliversBitmapsInMillisecondsAndCompletesOnce) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    f.mComponents->frame(1500000, 1466666, reinterpret_cast<void*>(0x10));
    f.mComponents->frame(-1500, -1999, reinterpret_cast<void*>(0x20));
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    f.mComponents->handlerReports(' EOS');
    f.mComponents->frame(0, 0, reinterpret_cast<void*>(0x30));
    ASSERT_TRUE(f.mListener->bitmaps.waitFor([](const std::vector<Delivered>& v) { return v.size() == 3; }));
    const std::vector<Delivered> bitmaps = f.mListener->bitmaps.get();
    EXPECT_EQ(bitmaps[0].requestedMs, 1500);
    EXPECT_EQ(bitmaps[0].frameMs, 1466);
    EXPECT_EQ(bitmaps[1].requestedMs, -1);  // truncated toward zero
    EXPECT_EQ(bitmaps[1].frameMs, -1);
    EXPECT_EQ(f.mListener->count({200, 202, 2}), 1u);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_COMPLETED);
}

TEST(WrapperRun, FirstNoHwResourceRetriesFromTheFirstTargetAndTheSecondIsReported) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    EXPECT_FALSE(f.mComponents->lastNonRealTime);
    f.mComponents->frame(0, 0, reinterpret_cast<void*>(0x10));
    f.mComponents->generatorReports('err ', [](const sp<AMessage>& m) { m->setInt32("err", kNoHwResource); });
    ASSERT_TRUE(eventually([&] { return f.mComponents->generatorCount() == 2; }));
    ASSERT_TRUE(f.mComponents->generatorCalls.waitFor([](const Calls& c) { return c.start == 2; }));
    EXPECT_TRUE(f.mComponents->lastNonRealTime);
    EXPECT_TRUE(f.mComponents->lastHw);
    EXPECT_EQ(*f.mComponents->lastGenerator()->targets(), (std::vector<int64_t>{0, 1000000}));
    // The retried run counts from zero again: two more frames complete it.
    f.mComponents->frame(0, 0, reinterpret_cast<void*>(0x20));
    f.mComponents->frame(1000000, 1000000, reinterpret_cast<void*>(0x30));
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    EXPECT_EQ(f.mListener->count(kNoHw), 0u);

    ASSERT_EQ(f.mWrapper->reset(), OK);
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    f.mComponents->generatorReports('err ', [](const sp<AMessage>& m) { m->setInt32("err", kNoHwResource); });
    ASSERT_TRUE(f.mListener->waitForEvent(kNoHw));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_ERROR);
}

TEST(WrapperRun, NoListenerDropsBitmapsAndEvents) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    platform::ScopedLogCapture log;
    f.mWrapper->setListener(nullptr);
    f.mWrapper->sendBitmap(nullptr, 0, 0);
    EXPECT_TRUE(log.contains("AsyncVideoFrameDecoderWrapper", "failed to sendBitmap. no listener to send"));
    f.mWrapper->notifyListener(100, 1, 0, nullptr);
    EXPECT_EQ(f.mWrapper->state(), W::STATE_ERROR);
}

TEST(WrapperServices, MissingExtractorServiceFailsThePrepare) {
    WrapperFixture f;
    platform::ServiceRegistry::get().remove("media.extractor");
    ASSERT_EQ(f.mWrapper->init(kFd, 0, 1000), OK);
    ASSERT_TRUE(f.mListener->waitForEvent({100, 1, 0}));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_ERROR);
}

TEST(WrapperServices, ExtractorDeathDuringARunIsReported) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    ASSERT_TRUE(platform::ServiceRegistry::get().kill("media.extractor"));
    ASSERT_TRUE(f.mListener->waitForEvent({100, 100, 0}));
    platform::ServiceRegistry::get().waitForDeaths();
    EXPECT_EQ(f.mWrapper->state(), W::STATE_ERROR);
    EXPECT_EQ(f.mListener->count({100, 100, 0}), 1u);
}

TEST(WrapperServices, CodecServiceDeathIsReported) {
    WrapperFixture f;
    platform::ServiceRegistry::get().addOmxService();
    ASSERT_NO_FATAL_FAILURE(f.driveTo(W::STATE_STARTED));
    ASSERT_TRUE(platform::ServiceRegistry::get().kill(platform::kOmxServiceName));
    ASSERT_TRUE(f.mListener->waitForEvent({100, 101, 0}));
    platform::ServiceRegistry::get().waitForDeaths();
}

}  // namespace
}  // namespace thumbdrive_test
