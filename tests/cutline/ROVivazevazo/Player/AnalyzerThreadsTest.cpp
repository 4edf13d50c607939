/*
 * Runs an Analyzer over short clips and checks the events it sends, the calls it makes on a
 * solution, its return codes and its log lines. The fixture wires a context, a solution manager, a
 * recording engine and the analyzer together; a test then queues a request, calls start and waits
 * for events by number. Most tests first put a recording solution into the solution manager under
 * the clip's path and item ID, while others leave the slot empty and get a solution made for them
 * or an error. Events and inputs arrive on other threads, so both recorders guard their lists with
 * a mutex and hand out copies.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <condition_variable>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Player/Analyzer.h"
#include "ROVivazevazo/Analyze/AnalyzerController.h"
#include "ROVivazevazo/Analyze/AnalyzerControllerManager.h"
#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"
#include "cutline/ROVivazevazo/Analyze/Module/ScriptedHushkit.h"
#include "support/TestSupport.h"

namespace analyzer_threads_test {

namespace {

using namespace ROVivazevazo;
using VUVurevoruvo::Task;

// Upper bound for one wait on an event. The waits end as soon as their condition holds, so only a
// failing test spends the full 20 seconds.
constexpr auto kEventTimeout = std::chrono::seconds(20);
// Under a sanitizer on a busy machine the decoder's first output format can take longer than the engine's 3 s.
constexpr int64_t kFormatWaitNs = 30000000000LL;

struct Event {
    int32_t type;
    int32_t detail;
    int32_t extension;
    int64_t extension2;
    size_t registeredControllers;  // controllers registered when the event reached the engine
};

// Stands in for the engine front: records every analyzer event.
class RecordingEngine : public VUVurevoruvo::TaskHandler, public IMultimediaListener {
public:
    void onTaskReceived(const std::shared_ptr<Task>&) override {}
    void notifyControllerListener(const std::shared_ptr<Task>&) override {}
    void notifyPortraitVideoListener(const std::shared_ptr<Task>&) override {}
    void notifyAnalyzerListener(const std::shared_ptr<Task>& task) override {
        // The starting type of -100 matches no type the tests wait for, so a task whose type is
        // never filled in cannot satisfy a wait by accident.
        Event event{-100, 0, 0, 0, 0};
        task->findInt("type", &event.type);
        task->findInt("detail", &event.detail);
        task->findInt("extension", &event.extension);
        task->findLong("extension2", &event.extension2);
        // The registry pointer is copied under mLock, but its controller list is read with the
        // lock released, so this recorder never holds its own mutex while calling into the
        // registry. The count is taken before the event is stored, so whoever sees the event also
        // sees the matching count.
        std::shared_ptr<AnalyzerControllerManager> registry;
        {
            std::lock_guard<std::mutex> l(mLock);
            registry = mRegistry.lock();
        }
        // The count stays 0 when no registry was set or it is already gone, so 0 alone does not
        // tell an empty registry from an absent one.
        if (registry)
            event.registeredControllers = registry->getControllerList().size();
        std::lock_guard<std::mutex> l(mLock);
        mEvents.push_back(event);
        mChanged.notify_all();
    }
    // Call this before the analyzer is initialised, because that already sends the first event.
    void watch(const std::shared_ptr<AnalyzerControllerManager>& registry) {
        std::lock_guard<std::mutex> l(mLock);
        mRegistry = registry;
    }
    // Searches the whole history, so an event that came before the call counts too and no wake-up
    // can be missed. For the same reason it cannot wait for a second event of one type;
    // waitForCount does that. Gives false after the timeout.
    bool waitForType(int32_t type) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kEventTimeout, [&] {
            for (const auto& event : mEvents)
                if (event.type == type)
                    return true;
            return false;
        });
    }
    // Waits until that many events of the type have come.
    bool waitForCount(int32_t type, size_t count) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kEventTimeout, [&] {
            size_t n = 0;
            for (const auto& event : mEvents)
                n += event.type == type ? 1 : 0;
            return n >= count;
        });
    }
    // Hands out a copy, so a test can loop over it while other threads go on appending. Two calls
    // may therefore return lists of different length.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> l(mLock);
        return mEvents;
    }
    // Takes no lock itself: events() locks mLock, and std::mutex must not be locked twice by one
    // thread.
    std::vector<int32_t> types() {
        std::vector<int32_t> out;
        for (const auto& event : events())
            out.push_back(event.type);
        return out;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
    // Weak, so the recorder does not prolong the registry's life beyond that of the analyzer under
    // test.
    std::weak_ptr<AnalyzerControllerManager> mRegistry;
};

// One process call as the solution saw it. The recorder starts from -1 and false, so a time of -1
// means that none was given.
struct Input {
    int32_t processType;
    bool waitMode;
    int64_t timeUs;
    bool hasBuffer;
};

// A video solution that records what the controller hands it and completes at the end of the stream.
class RecordingSolution : public VideoAnalyzeModule {
public:
    // Keeps the notify task, from which process later builds the completion event. The lock is
    // held through the base call, so the base must not call back into a method here that locks
    // mLock.
    int initialize(const std::shared_ptr<Task>& param, const std::shared_ptr<Task>& notify) override {
        std::lock_guard<std::mutex> l(mLock);
        mNotify = notify;
        param->findInt("index", &mIndex);
        setInputType(kInputVideo);
        mCalls.push_back("initialize");
        return VideoAnalyzeModule::initialize(param, notify);
    }
    int start(const std::shared_ptr<Task>& param) override {
        void* format = nullptr;
        std::shared_ptr<void> trackInfo;
        std::lock_guard<std::mutex> l(mLock);
        // Both entries must be present and non-null. The && chain skips the track lookup when the
        // format is missing, and the flag is then false.
        mStartHadFormat = param->findPointer("format", &format) && format != nullptr &&
                          param->findSharedPtr("trackInfo", &trackInfo) && trackInfo != nullptr;
        // Presence and value are kept apart; startSlowMotion() gives true only when the entry was
        // there and held true.
        mStartSlowMotion = param->findBool("isSlowMotion", &mStartSlowMotionValue);
        mCalls.push_back("start");
        VideoAnalyzeModule::start(param);
        // The base class is started in any case and its result is dropped, so a test can inject a
        // failing code such as -7 into a solution that is otherwise running.
        return startResult;
    }
    // Logs the input, then decides in a fixed order: refuse with -5, take a frame or end-of-stream
    // input with 0, or answer a wait-mode call. A wait-mode call gives -110 while holdAtEnd is
    // set; otherwise it posts the completion event and returns -1011.
    int process(const std::shared_ptr<Task>& input, const std::shared_ptr<Task>&) override {
        Input seen{-1, false, -1, false};
        input->findInt("processType", &seen.processType);
        input->findBool("waitMode", &seen.waitMode);
        input->findLong("presentationTimeUs", &seen.timeUs);
        void* data = nullptr;
        seen.hasBuffer = input->findPointer("buffer", &data) && data != nullptr;
        int32_t size = 0, flags = 0;
        input->findInt("size", &size);
        input->findInt("flags", &flags);
        std::shared_ptr<Task> notify;
        {
            std::lock_guard<std::mutex> l(mLock);
            mInputs.push_back(seen);
            // The input is logged before the refusal, so a refused input that is handed over again
            // shows up twice in inputs(). The size is 1 only during the first call, so the second
            // attempt passes.
            if (refuseFirst && mInputs.size() == 1)
                return -5;
            // The frame refusal compares with the number of frames taken. With a limit of 3, three
            // frames are taken and the fourth is refused on each attempt, because a refusal does
            // not raise the count. A resume lifts both refusals for good, and wait-mode calls are
            // not refused here.
            if (!seen.waitMode && !mResumed &&
                ((seen.hasBuffer && mAccepted.size() == refuseFrameUntilResumed) ||
                 (refuseEndUntilResumed && (flags & kEndOfStreamFlag) != 0))) {
                mRefused.push_back(seen.timeUs);
                return -5;
            }
            if (seen.hasBuffer) {
                // Reads the frame as an analysis would: the buffer must belong to the running decoder.
                const auto* bytes = static_cast<const uint8_t*>(data);
                // Unsigned, so the sum wraps on a large frame instead of overflowing a signed
                // type.
                uint32_t sum = 0;
                for (int32_t i = 0; i < size; ++i)
                    sum += bytes[i];
                mChecksum += sum;
                mAccepted.push_back(seen.timeUs);
            }
            if (!seen.waitMode) {
                // Microseconds in, milliseconds out: a frame at 120000 sets position 120. A
                // negative time, such as the -1 used when none was given, leaves the last position
                // alone.
                if (seen.timeUs >= 0)
                    setCurrentPosition(seen.timeUs / 1000);
                return 0;
            }
            // Without the completion event the analysis stays open after its last frame, which
            // lets a test pause, stop or count controllers without racing against its end.
            if (holdAtEnd)
                return -110;
            notify = mNotify;
        }
        // Posted after the block above has released mLock, so whatever the event sets off may call
        // back into this solution.
        auto event = notify->dup();
        auto data4 = std::make_shared<Task>();
        data4->setInt("type", 4);
        event->setSharedPtr("data", data4);
        event->post();
        return -1011;
    }
    // Writes no report. It only logs the call and returns 0, so the order of calls can be checked.
    int getAnalysisReport(const std::shared_ptr<Task>&) override { return record("report"); }
    int stop() override {
        record("stop");
        return VideoAnalyzeModule::stop();
    }
    // The time from the base class is overwritten with the position of the last input taken, in
    // milliseconds, and that is what the caller gets.
    int pause(int64_t& pausedTime) override {
        record("pause");
        VideoAnalyzeModule::pause(pausedTime);
        pausedTime = getCurrentPosition();
        return 0;
    }
    // Sets the mark and lifts the refusals before the base class resumes, so frames handed over
    // afterwards count as new. With three frames taken earlier, acceptedAfterResume() starts at
    // the fourth. A second resume would move the mark forward.
    int resume(int64_t timeMs) override {
        record("resume " + std::to_string(timeMs));
        {
            std::lock_guard<std::mutex> l(mLock);
            mResumed = true;
            mAcceptedBeforeResume = mAccepted.size();
        }
        return VideoAnalyzeModule::resume(timeMs);
    }
    int finalize() override {
        record("finalize");
        return VideoAnalyzeModule::finalize();
    }
    // Does nothing and is not logged, so the expected call lists hold no entry for it.
    void flush() override {}

    // Returns 0 so that a caller can use it as its own result. It locks mLock, which is why
    // initialize and start, already holding the lock, append to mCalls directly.
    int record(const std::string& call) {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(call);
        return 0;
    }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> l(mLock);
        return mCalls;
    }
    std::vector<Input> inputs() {
        std::lock_guard<std::mutex> l(mLock);
        return mInputs;
    }
    // Times of the frames refused before the resume.
    std::vector<int64_t> refused() {
        std::lock_guard<std::mutex> l(mLock);
        return mRefused;
    }
    // Times of the frames taken since the resume, in their order.
    std::vector<int64_t> acceptedAfterResume() {
        std::lock_guard<std::mutex> l(mLock);
        return std::vector<int64_t>(mAccepted.begin() + static_cast<std::ptrdiff_t>(mAcceptedBeforeResume),
                                    mAccepted.end());
    }
    bool startHadFormat() {
        std::lock_guard<std::mutex> l(mLock);
        return mStartHadFormat;
    }
    // Whether start received "isSlowMotion" (always true when present).
    bool startSlowMotion() {
        std::lock_guard<std::mutex> l(mLock);
        return mStartSlowMotion && mStartSlowMotionValue;
    }

    // These switches are read on other threads, some without the lock, so set them before the
    // analyzer is started.
    int startResult = 0;
    bool refuseFirst = false;
    // When set, wait-mode calls get -110 and no completion event is posted.
    bool holdAtEnd = false;
    // Until resumed, refuses the frame after that many taken ones (when set), or the end of stream.
    size_t refuseFrameUntilResumed = SIZE_MAX;
    bool refuseEndUntilResumed = false;

private:
    static constexpr int32_t kEndOfStreamFlag = 4;
    std::mutex mLock;
    bool mResumed = false;
    std::vector<int64_t> mAccepted;
    size_t mAcceptedBeforeResume = 0;
    std::vector<int64_t> mRefused;
    uint32_t mChecksum = 0;
    std::shared_ptr<Task> mNotify;
    int32_t mIndex = -1;
    bool mStartHadFormat = false;
    bool mStartSlowMotion = false;
    bool mStartSlowMotionValue = false;
    std::vector<std::string> mCalls;
    std::vector<Input> mInputs;
};

// A 25 fps clip of that many seconds, made once per process.
std::string clip(int seconds = 1) {
    // The length is part of the name, so clips of different lengths sit side by side, and a
    // readable file of that name is reused instead of being encoded again.
    const std::string out = testsupport::tempDir() + "/analysis25_" + std::to_string(seconds) + ".mp4";
    static std::mutex lock;
    // Covers both the check and the encoding, so two threads cannot write the same file at once.
    std::lock_guard<std::mutex> l(lock);
    if (access(out.c_str(), R_OK) != 0) {
        // At 25 fps a frame lasts 40 ms, and -g 5 puts key frames at most five frames (200 ms)
        // apart, so a seek need not decode far to reach its target. -nostdin keeps ffmpeg from
        // reading the test's input.
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc2=size=160x120:rate=25 -t " + std::to_string(seconds) +
                                    " -c:v libx264 -preset veryfast -g 5 -pix_fmt yuv420p " + out;
        // A failed ffmpeg run is reported here, but the path is still returned, so later failures
        // in the same test may only follow from this one.
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return out;
}

// Gives each test its own context, engine and analyzer. Only the clip files and the static format
// wait outlive a test.
class AnalyzerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        mContext = std::make_shared<MultimediaContext>();
        mContext->initialize();
        mContext->setSolutionManager(std::make_shared<AnalyzeSolutionManager>());
        mEngine = std::make_shared<RecordingEngine>();
        mAnalyzer = std::make_shared<Analyzer>(mContext, mEngine);
        // Must come before initialize(), which sends event 0; the engine then has a registry to
        // count from the first event on.
        mEngine->watch(mAnalyzer->controllers());
        ASSERT_EQ(mAnalyzer->initialize(), 0);
    }
    void TearDown() override {
        // Ends analyses that a test left running, such as those with holdAtEnd. A test may already
        // have finalised the analyzer itself, so finalize() has to accept a second call.
        mAnalyzer->finalize();
        mAnalyzer.reset();
    }

    // Builds a request for the whole generated clip. A caller can pass its own Video to preset
    // flags on it; the file path is still set here, replacing any it had.
    std::shared_ptr<AnalyzeInfo> request(int32_t itemId, int32_t type, int64_t intervalMs = 100, int seconds = 1,
                                         const std::shared_ptr<Video>& content = nullptr) {
        auto video = content ? content : std::make_shared<Video>();
        video->setFilePath(clip(seconds));
        auto item = std::make_shared<InputMediaItem>();
        item->setID(itemId);
        item->setContent(video);
        item->setDuration(seconds * 1000);
        item->setEndContentTimeMs(seconds * 1000);
        auto info = std::make_shared<AnalyzeInfo>();
        info->setItem(item);
        info->setType(type);
        info->setAnalyzeIntervalMs(intervalMs);
        return info;
    }
    // Files the solution under path, underscore and item ID, for example a path ending in
    // analysis25_10.mp4 followed by _5. Use the same ID and seconds as in request(), or the
    // request will not find it, and register before start().
    std::shared_ptr<RecordingSolution> registerSolution(int32_t itemId, int seconds = 1) {
        auto solution = std::make_shared<RecordingSolution>();
        mContext->getSolutionManager()->add(clip(seconds) + "_" + std::to_string(itemId), solution);
        return solution;
    }

    // The wait is a static setting shared by the whole process, so it is handed back with 0 at the
    // end. As the first member it is set before SetUp runs and reset only after the analyzer is
    // gone.
    struct LongFormatWait {
        LongFormatWait() { AnalyzerController::setFormatWaitNsForTest(kFormatWaitNs); }
        ~LongFormatWait() { AnalyzerController::setFormatWaitNsForTest(0); }
    } mFormatWait;
    std::shared_ptr<MultimediaContext> mContext;
    std::shared_ptr<RecordingEngine> mEngine;
    std::shared_ptr<Analyzer> mAnalyzer;
};

TEST_F(AnalyzerThreads, InitialisingSendsEventZero) {
    // ASSERT, because front() on an empty list below would be undefined.
    ASSERT_TRUE(mEngine->waitForType(0));
    const auto events = mEngine->events();
    EXPECT_EQ(events.front().type, 0);
    EXPECT_EQ(events.front().extension, 0);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateInitialized);
}

TEST_F(AnalyzerThreads, StartWithoutRequestFails) {
    platform::ScopedLogCapture log;
    EXPECT_EQ(mAnalyzer->start(), -2);
    EXPECT_TRUE(log.containsSubstring(nullptr, "no request found"));
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateInitialized);
}

TEST_F(AnalyzerThreads, PauseWithoutControllersGivesZero) {
    EXPECT_EQ(mAnalyzer->pause(), 0);
    EXPECT_EQ(mAnalyzer->getCurrentMediaPosition(), 0);
}

TEST_F(AnalyzerThreads, FinalizeBeforeAnyStartEmptiesTheQueue) {
    // Queued but never started, so finalize() has to deal with a request that has no controller
    // yet.
    mAnalyzer->addAnalyzeRequest(request(7, 1));
    EXPECT_EQ(mAnalyzer->finalize(), 0);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateFinalized);
}

TEST_F(AnalyzerThreads, NullRequestIsNotQueued) {
    platform::ScopedLogCapture log;
    mAnalyzer->addAnalyzeRequest(nullptr);
    EXPECT_TRUE(log.containsSubstring(nullptr, "analyzeInfo is nullptr"));
    // The same -2 as for an empty queue, which shows that the null request was not stored.
    EXPECT_EQ(mAnalyzer->start(), -2);
}

// The plain successful run, which the other tests vary: events 0, 1, 2 and 4, frames sampled by
// the interval, a closing wait-mode input and a fixed order of calls on the solution.
TEST_F(AnalyzerThreads, ContextAnalysisRunsToCompletion) {
    auto solution = registerSolution(7);
    mAnalyzer->addAnalyzeRequest(request(7, 1));
    EXPECT_EQ(mAnalyzer->start(), 0);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateStarted);
    ASSERT_TRUE(mEngine->waitForType(4));
    ASSERT_TRUE(mEngine->waitForType(2));
    // Event 2 comes from the event looper, event 4 from the analysis player's thread: either may be first.
    auto types = mEngine->types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<int32_t>{0, 1, 2, 4}));
    for (const auto& event : mEngine->events()) {
        if (event.type == 0)
            continue;
        // The index is the item ID times 1000 plus the type: item 7 with type 1 gives 7001. Event
        // 0 belongs to the analyzer itself and is skipped above.
        EXPECT_EQ(event.extension, 7001);
        EXPECT_EQ(event.detail, -1);
    }
    for (const auto& event : mEngine->events()) {
        if (event.type == 4) {
            EXPECT_EQ(event.extension2, -1);
            // The controller must have left the registry before event 4 goes out, so an engine
            // that reacts to the event can start the next request without meeting the old entry.
            EXPECT_EQ(event.registeredControllers, 0u);
        }
    }
    EXPECT_TRUE(solution->startHadFormat());

    const auto inputs = solution->inputs();
    ASSERT_GE(inputs.size(), 3u);
    std::vector<int64_t> frames;
    for (const auto& input : inputs) {
        EXPECT_EQ(input.processType, 2);
        if (!input.waitMode && input.hasBuffer)
            frames.push_back(input.timeUs);
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 0);
    // With frames 40 ms apart and targets 100 ms apart, the frames picked are 0, 120, 200 and 320
    // ms, so the gaps alternate between 120 and 80 ms. 80000 microseconds is the smallest gap
    // allowed.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(frames[i] - frames[i - 1], 80000);
    EXPECT_TRUE(inputs.back().waitMode);
    const auto calls = solution->calls();
    // Completion fetches the report before the first stop. The solution sees stop twice, so its
    // stop must bear being repeated, and finalize comes last.
    EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "start", "report", "stop", "stop", "finalize"}));
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 0u);
}

// A format wait that runs out (bounded at 1 ns, so the decoder has hardly started): start gives -110 with its
// log line, sends no event and starts nothing; the controller stays registered until the player finalises. Should
// the format have come first all the same, that start is the ordinary one.
TEST_F(AnalyzerThreads, StartWhoseFormatWaitRunsOutStartsNothing) {
    platform::ScopedLogCapture log;
    auto solution = registerSolution(14);
    solution->holdAtEnd = true;
    mAnalyzer->addAnalyzeRequest(request(14, 1));
    // Event 0 arrives asynchronously; waiting for it first makes the later comparison with a list
    // of just {0} reliable.
    ASSERT_TRUE(mEngine->waitForType(0));
    AnalyzerController::setFormatWaitNsForTest(1);
    const int started = mAnalyzer->start();
    // Put back straight after start(), before the early return below can leave the 1 ns limit in
    // force.
    AnalyzerController::setFormatWaitNsForTest(kFormatWaitNs);
    if (started != -110) {
        EXPECT_EQ(started, 0);
        EXPECT_TRUE(mEngine->waitForType(1));
        return;
    }
    EXPECT_TRUE(log.containsSubstring(nullptr, "start Timed out!!! formatChanged has never happened for 3 seconds"));
    // The solution's own start is not reached when the wait runs out.
    EXPECT_EQ(solution->calls(), std::vector<std::string>{"initialize"});
    EXPECT_EQ(mEngine->types(), std::vector<int32_t>{0});
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 1u);
}

TEST_F(AnalyzerThreads, RefusedInputIsHandedAgain) {
    platform::ScopedLogCapture log;
    auto solution = registerSolution(8);
    solution->refuseFirst = true;
    mAnalyzer->addAnalyzeRequest(request(8, 1));
    EXPECT_EQ(mAnalyzer->start(), 0);
    ASSERT_TRUE(mEngine->waitForType(4));
    const auto inputs = solution->inputs();
    ASSERT_GE(inputs.size(), 2u);
    // The same presentation time twice in a row shows that the refused frame was offered again and
    // not skipped.
    EXPECT_EQ(inputs[0].timeUs, inputs[1].timeUs);
    EXPECT_TRUE(log.containsSubstring(nullptr, "solution input was not consumed. consume the latest one"));
}

TEST_F(AnalyzerThreads, FailedSolutionStartStillRuns) {
    auto solution = registerSolution(9);
    solution->startResult = -7;
    mAnalyzer->addAnalyzeRequest(request(9, 1));
    // The solution's -7 comes back from start() unchanged, yet the analyzer is in the started
    // state and the run goes on to its completion event.
    EXPECT_EQ(mAnalyzer->start(), -7);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateStarted);
    ASSERT_TRUE(mEngine->waitForType(1));
    ASSERT_TRUE(mEngine->waitForType(4));
}

TEST_F(AnalyzerThreads, TypeWithoutSolutionIsAnError) {
    platform::ScopedLogCapture log;
    mAnalyzer->addAnalyzeRequest(request(7, 2));
    EXPECT_EQ(mAnalyzer->start(), -19);
    ASSERT_TRUE(mEngine->waitForType(3));
    const Event error = mEngine->events().back();
    EXPECT_EQ(error.detail, -1);
    // Item 7 with type 2, so the index is 7002.
    EXPECT_EQ(error.extension, 7002);
    EXPECT_EQ(error.extension2, 0);
    EXPECT_TRUE(log.containsSubstring(nullptr, "Audio Scanner is set to NOT-USING during build"));
    // The failed controller stays registered until the player finalises.
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 1u);
}

TEST_F(AnalyzerThreads, TypeWhoseKeyHoldsAnotherSolutionIsRefused) {
    platform::ScopedLogCapture log;
    // The key holds only the path and the item ID, not the type. The request of type 2 therefore
    // finds this video solution and has to reject it by its kind.
    registerSolution(7);
    mAnalyzer->addAnalyzeRequest(request(7, 2));
    EXPECT_EQ(mAnalyzer->start(), -19);
    ASSERT_TRUE(mEngine->waitForType(3));
    EXPECT_TRUE(log.containsSubstring(nullptr, "Wrong type of Solution. Cannot initialize Sampling Strategy"));
}

TEST_F(AnalyzerThreads, SecondRequestForARunningItemIsRefused) {
    platform::ScopedLogCapture log;
    auto solution = registerSolution(13);
    // Keeps the first analysis open, so its index is still in use when the second request is
    // started.
    solution->holdAtEnd = true;
    mAnalyzer->addAnalyzeRequest(request(13, 1));
    mAnalyzer->addAnalyzeRequest(request(13, 1));
    EXPECT_EQ(mAnalyzer->start(), 0);
    EXPECT_EQ(mAnalyzer->start(), Analyzer::kAlreadyPlaying);
    EXPECT_TRUE(log.containsSubstring(nullptr, "index already exists in controllerMap, index = 13001"));
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 1u);
    const auto calls = solution->calls();
    // The second start is turned down before it touches the solution, so the running analysis is
    // not initialised again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "initialize"), 1);
    EXPECT_EQ(mAnalyzer->stop(), 0);
}

TEST_F(AnalyzerThreads, PauseAndResumeRebuildTheTrack) {
    // Ten seconds of video leave room to pause before the analysis reaches the end.
    auto solution = registerSolution(5, 10);
    solution->holdAtEnd = true;
    mAnalyzer->addAnalyzeRequest(request(5, 1, 100, 10));
    EXPECT_EQ(mAnalyzer->start(), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return solution->inputs().size() >= 2; }));
    const int64_t paused = mAnalyzer->pause();
    EXPECT_GE(paused, 0);
    ASSERT_TRUE(mEngine->waitForType(5));
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStatePaused);
    // Taken after the pause event, so inputs from this index on belong to the resumed run.
    const size_t before = solution->inputs().size();
    EXPECT_EQ(mAnalyzer->resume(600), 0);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateStarted);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto inputs = solution->inputs();
        // A new input in wait mode at the end of the list means that the resumed run has handed
        // over its frames.
        return inputs.size() > before && inputs.back().waitMode;
    }));
    const auto inputs = solution->inputs();
    bool sawResumedFrame = false;
    for (size_t i = before; i < inputs.size(); ++i) {
        if (inputs[i].hasBuffer && !inputs[i].waitMode) {
            // The resume time is in milliseconds and frame times are in microseconds, so 600
            // becomes 600000; no earlier frame may get through.
            EXPECT_GE(inputs[i].timeUs, 600000);
            sawResumedFrame = true;
        }
    }
    EXPECT_TRUE(sawResumedFrame);
    const auto calls = solution->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "resume 600"), calls.end());
    const auto types = mEngine->types();
    // Event 1 comes once for the start and once more for the resume, as the track is built anew.
    EXPECT_EQ(std::count(types.begin(), types.end(), 1), 2);
    EXPECT_EQ(mAnalyzer->stop(), 0);
    EXPECT_EQ(mAnalyzer->state(), Analyzer::kStateStopped);
    ASSERT_TRUE(mEngine->waitForType(2));
}

// The frames a resumed analysis hands on: from a 25 fps clip of that length, the first frame at or after each
// target, starting at the resume time and growing by the interval.
std::vector<int64_t> sampledFramesUs(int64_t fromUs, int64_t intervalUs, int seconds) {
    std::vector<int64_t> frames;
    int64_t targetUs = fromUs;
    for (int64_t frameUs = 0; frameUs < seconds * 1000000LL; frameUs += 40000) {
        // From 600000 with an interval of 100000 the picks are 600000, 720000 and 800000. The
        // target grows from the resume time and not from the frame picked, so rounding up to the
        // 40 ms grid does not add up over the clip.
        if (frameUs >= targetUs) {
            frames.push_back(frameUs);
            targetUs += intervalUs;
        }
    }
    return frames;
}

struct RefusedAcrossPauseCase {
    const char* name;
    bool refuseEnd;       // else the fourth frame is refused
    int64_t resumeAtMs;   // -1: at the refused frame
};
class AnalyzerRefusedAcrossPauseThreads : public AnalyzerThreads,
                                          public ::testing::WithParamInterface<RefusedAcrossPauseCase> {};

// The solution refuses an input until it is resumed, and the analysis is paused meanwhile: the stopped decoder
// takes that input's buffer back. The resumed analysis hands on only frames of its new decoder (each read through)
// and every frame its sampling picks from the resume time to the end, then completes.
TEST_P(AnalyzerRefusedAcrossPauseThreads, ResumedAnalysisHandsOnlyTheNewDecodersFrames) {
    constexpr int kSeconds = 10;
    constexpr int64_t kIntervalMs = 100;
    auto solution = registerSolution(15, kSeconds);
    if (GetParam().refuseEnd)
        solution->refuseEndUntilResumed = true;
    else
        solution->refuseFrameUntilResumed = 3;
    mAnalyzer->addAnalyzeRequest(request(15, 1, kIntervalMs, kSeconds));
    EXPECT_EQ(mAnalyzer->start(), 0);
    // Pausing only after a refusal makes sure that the controller holds an input it could not hand
    // over.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !solution->refused().empty(); }));
    const int64_t paused = mAnalyzer->pause();
    EXPECT_GE(paused, 0);
    ASSERT_TRUE(mEngine->waitForType(5));
    const int64_t refusedUs = solution->refused().front();
    // In the Frame case the refused time of 320000 gives 320 ms with nothing lost in the division,
    // since frame times are multiples of 40 ms. The EndOfStream case resumes at a fixed 5000 ms,
    // so that frames remain to be sampled.
    const int64_t resumeMs = GetParam().resumeAtMs >= 0 ? GetParam().resumeAtMs : refusedUs / 1000;
    EXPECT_EQ(mAnalyzer->resume(resumeMs), 0);
    ASSERT_TRUE(mEngine->waitForType(4)) << "the resumed analysis did not complete";
    // An exact comparison: a stale, repeated or missing frame fails it. Resuming at 5000 ms has to
    // give 50 frames, for targets from 5.0 to 9.9 seconds.
    EXPECT_EQ(solution->acceptedAfterResume(), sampledFramesUs(resumeMs * 1000, kIntervalMs * 1000, kSeconds));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalyzerRefusedAcrossPauseThreads,
                         ::testing::Values(RefusedAcrossPauseCase{"Frame", false, -1},
                                           RefusedAcrossPauseCase{"EndOfStream", true, 5000}),
                         [](const ::testing::TestParamInfo<RefusedAcrossPauseCase>& info) {
                             // Becomes part of the test's name, where GoogleTest accepts only
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST_F(AnalyzerThreads, PositionComesFromTheLowestIndex) {
    auto third = registerSolution(3);
    auto fourth = registerSolution(4);
    third->holdAtEnd = true;
    fourth->holdAtEnd = true;
    // Item 4 is queued and started first, so start order and index order differ: 4001 runs before
    // 3001.
    mAnalyzer->addAnalyzeRequest(request(4, 1));
    mAnalyzer->addAnalyzeRequest(request(3, 1));
    EXPECT_EQ(mAnalyzer->start(), 0);
    EXPECT_EQ(mAnalyzer->start(), 0);
    // Both analyses must have reached their end, since positions still moving could differ between
    // the two reads below.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return !third->inputs().empty() && third->inputs().back().waitMode && !fourth->inputs().empty() &&
               fourth->inputs().back().waitMode;
    }));
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 2u);
    EXPECT_EQ(mAnalyzer->getCurrentMediaPosition(), third->getCurrentPosition());
    EXPECT_EQ(mAnalyzer->stop(), 0);
}

TEST_F(AnalyzerThreads, AsynchronousEventOtherThanCompletionIsDropped) {
    platform::ScopedLogCapture log;
    // Lets the initial event arrive first, so the list checked at the end can only grow through
    // the event under test.
    ASSERT_TRUE(mEngine->waitForType(0));
    auto params = std::make_shared<Task>();
    auto data = std::make_shared<Task>();
    data->setInt("type", 3);
    params->setBool("isAsync", true);
    params->setSharedPtr("data", data);
    mAnalyzer->handleAnEvent(params);
    // The event may be handled on another thread, so the log line is awaited. Only once it is
    // there does the unchanged event list prove that the event was dropped.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.containsSubstring(nullptr, "wrong task type [3]"); }));
    EXPECT_EQ(mEngine->types(), (std::vector<int32_t>{0}));
}

// The audio scanner made by the solution factory, through the whole road: track, audio strategy, scan, report.
TEST_F(AnalyzerThreads, AudioScanWritesItsResultFile) {
    const std::string result = testsupport::tempDir() + "/audio_scan.json";
    // A Video object also carries the sound-only file; the request's type 0 selects the audio
    // scan, giving index 11000 for item 11.
    auto audio = std::make_shared<Video>();
    audio->setFilePath(testsupport::testMedia("tone1k_10s.m4a"));
    auto item = std::make_shared<InputMediaItem>();
    item->setID(11);
    item->setContent(audio);
    item->setDuration(10000);
    item->setEndContentTimeMs(10000);
    auto info = std::make_shared<AnalyzeInfo>();
    info->setItem(item);
    info->setType(0);
    info->setAnalyzedDataPath(result);
    info->setExtension("MSS");
    mAnalyzer->addAnalyzeRequest(info);
    EXPECT_EQ(mAnalyzer->start(), 0);
    ASSERT_TRUE(mEngine->waitForType(4));
    for (const auto& event : mEngine->events()) {
        if (event.type != 0) {
            EXPECT_EQ(event.extension, 11000);
        }
        EXPECT_NE(event.type, 3);
    }
    // Read as soon as event 4 has come, so the report has to be written before completion is
    // announced.
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"DATA_TYPE\":\"AUDIO_ONLY\""), std::string::npos) << text.str();
    EXPECT_EQ(mAnalyzer->controllers()->getControllerList().size(), 0u);
}

// Request after request on the registry's one audio scanner, each started as soon as the previous completed,
// with an engine that scans slowly: the decoder's first seek follows its start, and each scan starts (its format
// change reported) and completes once.
TEST_F(AnalyzerThreads, ShortAudioScansBackToBackEachStartAndComplete) {
    testsupport::ScopedScriptedHushkit engine;
    {
        // The script is shared with the scanning side, so it is changed under its lock, which is
        // released before the first scan.
        std::lock_guard<std::mutex> l(engine.script().lock);
        engine.script().scanDelay = std::chrono::milliseconds(2);
    }
    constexpr int kScans = 8;
    for (int k = 0; k < kScans; ++k) {
        auto audio = std::make_shared<Video>();
        audio->setFilePath(testsupport::testMedia("tone1k_10s.m4a"));
        auto item = std::make_shared<InputMediaItem>();
        // A new ID for each round gives new indexes: 30000, 31000 and so on.
        item->setID(30 + k);
        item->setContent(audio);
        item->setDuration(2000);
        item->setEndContentTimeMs(2000);
        auto info = std::make_shared<AnalyzeInfo>();
        info->setItem(item);
        info->setType(0);
        info->setAnalyzedDataPath(testsupport::tempDir() + "/scan_" + std::to_string(k) + ".json");
        info->setExtension("MSS");
        mAnalyzer->addAnalyzeRequest(info);
        EXPECT_EQ(mAnalyzer->start(), 0) << "scan " << k;
        // Waits for one more completion each round; waitForType(4) would be satisfied at once by
        // the first scan's event.
        ASSERT_TRUE(mEngine->waitForCount(4, static_cast<size_t>(k) + 1)) << "scan " << k;
    }
    for (const auto& event : mEngine->events())
        EXPECT_NE(event.type, 3);
    // One finish per scan shows that no scan was dropped or ended twice on the shared scanner.
    EXPECT_EQ(engine.script().finishCalls().size(), static_cast<size_t>(kScans));
}

// The context analyzer made by the solution factory: sampled frames go to the media context analyzer, and the
// per-frame blocks come back as the result file.
TEST_F(AnalyzerThreads, ContextAnalysisWritesItsResultFile) {
    const std::string result = testsupport::tempDir() + "/context.json";
    // No solution is registered for item 12, so one has to be made for the request.
    auto info = request(12, 1, 100, 2);
    info->setAnalyzedDataPath(result);
    mAnalyzer->addAnalyzeRequest(info);
    EXPECT_EQ(mAnalyzer->start(), 0);
    ASSERT_TRUE(mEngine->waitForType(4));
    for (const auto& event : mEngine->events())
        EXPECT_NE(event.type, 3);
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"DATA_TYPE\":\"AUTO_TRIM\""), std::string::npos) << text.str();
    // The solution stays registered under the file and item for a later analysis.
    EXPECT_NE(mContext->getSolutionManager()->get(clip(2) + "_12"), nullptr);
}

// One row: the clip's two settings and whether the solution should be told about slow motion.
struct SlowMotionCase {
    bool slowMotion;
    int32_t recordingMode;
    bool flagged;
};
class AnalyzerSlowMotionThreads : public AnalyzerThreads, public ::testing::WithParamInterface<SlowMotionCase> {};

TEST_P(AnalyzerSlowMotionThreads, StartFlagsSlowMotionOutsideModesOneAndTwo) {
    auto video = std::make_shared<Video>();
    video->setIsSlowMotion(GetParam().slowMotion);
    video->setRecordingMode(GetParam().recordingMode);
    auto solution = registerSolution(6);
    // request() changes only the path of the Video passed in, so the two settings above stay in
    // place.
    mAnalyzer->addAnalyzeRequest(request(6, 1, 100, 1, video));
    EXPECT_EQ(mAnalyzer->start(), 0);
    ASSERT_TRUE(mEngine->waitForType(4));
    EXPECT_EQ(solution->startSlowMotion(), GetParam().flagged);
}

// Modes 1 and 2 suppress the flag even for slow-motion clips, while 0 and 7 let it through, so 7
// stands for a mode without special treatment. The last row shows that mode 0 alone does not set
// the flag.
INSTANTIATE_TEST_SUITE_P(Cases, AnalyzerSlowMotionThreads,
                         ::testing::Values(SlowMotionCase{true, 1, false}, SlowMotionCase{true, 2, false},
                                           SlowMotionCase{true, 0, true}, SlowMotionCase{true, 7, true},
                                           SlowMotionCase{false, 0, false}));

}  // namespace

}  // namespace analyzer_threads_test
