/*
 * Drives the engine front through its public calls, with recording doubles standing in for the
 * player, the analyzer and the graphics, and compares the text of the calls that come out. The
 * doubles write to one shared log, so an expected list also fixes the order between them. Many
 * engine calls only post a task, so a test makes an awaited call before it reads the log.
 * Notifications going up are captured by an engine subclass, together with the name of the thread
 * that delivered them. Factories must be installed before initialize and are reset to nullptr when
 * a test is done with them.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Interface/PlayerFactory.h"
#include "ROVivazevazo/Interface/RoVivazevazo.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Content.h"
#include "editmodel/ElementFactory.h"
#include "editmodel/PortraitVideoInfo.h"

namespace ROVivazevazo {
namespace ro_vivazevazo_test {
namespace {

using VUVurevoruvo::Task;

// The buffer starts zeroed, so if the name can't be read the result is an empty string rather than
// garbage.
std::string threadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Every call the engine makes on a player, as text, in order.
class CallLog {
public:
    // Locked because the doubles are called from the engine's thread while the test body reads the
    // log from its own.
    void add(const std::string& call) {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(call);
    }
    // Returns a copy made under the lock, so a caller can walk or compare it while more calls
    // arrive.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mCalls;
    }
    // Matches a whole entry, not a part of one. It must not take mLock itself: calls() locks it,
    // and std::mutex can't be locked twice by the same thread.
    bool has(const std::string& call) const {
        for (const auto& c : calls()) {
            if (c == call)
                return true;
        }
        return false;
    }
    // Drops what was recorded so far, so that a later comparison covers just the calls made after
    // this point.
    void clear() {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mLock;
    std::vector<std::string> mCalls;
};

// Does no playback: it writes its calls to the log under the prefix "player " and returns fixed
// values, or values a test sets through the public fields.
class RecordingPlayer : public IMediaPlayer {
public:
    explicit RecordingPlayer(CallLog* log) : mLog(log) {}
    // The comma operator records the call first and then yields the value after it; the one-line
    // overrides below use the same form.
    int initialize() override { return record("initialize"), 0; }
    int start() override { return record("start"), 0; }
    int64_t pause() override { return record("pause"), pausedMs; }
    int stop() override { return record("stop"), 0; }
    int finalize() override { return record("finalize"), 0; }
    // The mode is written as its number, so a show after a seek to 800 with kDefaultSeekMode
    // appears as "player show 800 3".
    void show(int64_t seekTimeMs, SeekMode mode) override {
        record("show " + std::to_string(seekTimeMs) + " " + std::to_string(mode));
    }
    // Not recorded, so asking for the position doesn't disturb an expected call list. The value
    // differs from the analyzer's 99, which exposes a query sent to the wrong double.
    int64_t getCurrentMediaPosition() const override { return 4321; }
    int resume(int64_t pausedTimeMs) override { return record("resume " + std::to_string(pausedTimeMs)), 0; }
    void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>&) override { record("graphics"); }
    int64_t prepareVideoEncoder() override { return record("prepareVideoEncoder"), surface; }
    int detachElement(int type, int id) override {
        return record("detach " + std::to_string(type) + " " + std::to_string(id)), 0;
    }
    void updateInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>&) override { record("updateInputTrackInfo"); }
    // The word "detection" in the text tells this overload apart from the one that takes
    // coordinates.
    void changePortraitVideoFocus(int64_t seekTimeMs, int itemId, const std::shared_ptr<_detectionInfo>&) override {
        record("focus detection " + std::to_string(seekTimeMs) + " " + std::to_string(itemId));
    }
    void changePortraitVideoFocus(int64_t seekTimeMs, int itemId, int x, int y) override {
        record("focus " + std::to_string(seekTimeMs) + " " + std::to_string(itemId) + " " + std::to_string(x) + " " +
               std::to_string(y));
    }
    void changePortraitVideoKeyFrame(int itemId, const std::shared_ptr<_tag_KeyFrame>&) override {
        record("keyFrame " + std::to_string(itemId));
    }
    void changePortraitVideoKeyFrameList(int itemId, const std::shared_ptr<_tag_metaKeyFrame>&) override {
        record("keyFrameList " + std::to_string(itemId));
    }
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) override {
        record("deleteKeyFrame " + std::to_string(itemId) + " " + std::to_string(keyFrameId));
    }

    // Result of pause(). Tests set it to -1 to play a failed pause.
    int64_t pausedMs = 700;
    // Result of prepareVideoEncoder(). Zero is also what the engine returns when it has no player
    // to ask.
    int64_t surface = 0;

private:
    void record(const std::string& call) const { mLog->add("player " + call); }
    // Not owned: the log has to outlive the player.
    CallLog* mLog;
};

// The analyzer's counterpart of the recording player, with the prefix "analyzer ". It also keeps
// the request objects themselves, so a test can compare their identity and content and not just
// count them.
class RecordingAnalyzer : public IAnalyzer {
public:
    explicit RecordingAnalyzer(CallLog* log) : mLog(log) {}
    int initialize() override { return record("initialize"), 0; }
    int start() override { return record("start"), 0; }
    int64_t pause() override { return record("pause"), pausedMs; }
    int stop() override { return record("stop"), 0; }
    int finalize() override { return record("finalize"), 0; }
    void show(int64_t, SeekMode) override { record("show"); }
    int64_t getCurrentMediaPosition() const override { return 99; }
    int resume(int64_t t) override { return record("resume " + std::to_string(t)), 0; }
    // Runs on the engine's side, so the list is filled under mLock. The test that reads it without
    // the lock drains the engine first.
    void addAnalyzeRequest(const std::shared_ptr<AnalyzeInfo>& request) override {
        record("request");
        std::lock_guard<std::mutex> l(mLock);
        requests.push_back(request);
    }

    // Differs from the player's 700, so a pause result shows which double it came from.
    int64_t pausedMs = 250;
    std::mutex mLock;
    std::vector<std::shared_ptr<AnalyzeInfo>> requests;

private:
    void record(const std::string& call) const { mLog->add("analyzer " + call); }
    CallLog* mLog;
};

// Turns each render call into one line: the time, then a (pool,index) pair per target, then
// whether blocking was asked for. One target with pool 0 and index -1 at time 5, without blocking,
// gives "render 5 (0,-1) noblock".
class RecordingGraphics : public ZUGraphics::IGraphics {
public:
    explicit RecordingGraphics(CallLog* log) : mLog(log) {}
    void render(int64_t seekTime, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>& targets,
                bool enableBlock) override {
        std::string call = "render " + std::to_string(seekTime);
        for (const auto& t : *targets)
            call += " (" + std::to_string(t.pool) + "," + std::to_string(t.index) + ")";
        mLog->add(call + (enableBlock ? " block" : " noblock"));
    }
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t,
                android::sp<android::GraphicBuffer>*, const std::shared_ptr<ZUCommon::ColorAspect>&, int) override {
        return -1;
    }
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }

private:
    CallLog* mLog;
};

// One captured notification: which upward route it took, the very task object that was passed on,
// and the name of the thread that forwarded it.
struct Upcall {
    std::string kind;
    std::shared_ptr<Task> task;
    std::string thread;
};

// The engine with its upward notifications recorded instead of handed to a multimedia controller.
class TestEngine : public RoVivazevazo {
public:
    // Returns a copy, since the engine's thread may add another entry while the test looks at the
    // result.
    std::vector<Upcall> upcalls() {
        std::lock_guard<std::mutex> l(mUpLock);
        return mUpcalls;
    }
    // Waits (bounded) until n upcalls arrived.
    bool waitForUpcalls(size_t n) {
        // The predicate is checked before sleeping and after each wake-up, so upcalls that came
        // before this call count and spurious wake-ups do no harm. After 10 seconds without enough
        // of them the result is false.
        std::unique_lock<std::mutex> l(mUpLock);
        return mUpChanged.wait_for(l, std::chrono::seconds(10), [&] { return mUpcalls.size() >= n; });
    }

protected:
    void forward(Upward kind, const std::shared_ptr<Task>& task) override {
        // Indexed by the numeric value of the enum, so the names have to stay in the order in
        // which Upward declares its values.
        static const char* kNames[] = {"controller", "analyzer", "portrait"};
        std::lock_guard<std::mutex> l(mUpLock);
        mUpcalls.push_back({kNames[static_cast<int>(kind)], task, threadName()});
        mUpChanged.notify_all();
    }

private:
    // Guards mUpcalls, which is written both from the engine's thread and from the thread that
    // calls a notify method.
    std::mutex mUpLock;
    std::condition_variable mUpChanged;
    std::vector<Upcall> mUpcalls;
};

int32_t intOf(const std::shared_ptr<Task>& task, const char* key) {
    // An unlikely start value instead of 0, so that a lookup that stores nothing fails the
    // comparison instead of passing for a real zero.
    int32_t v = -12345;
    task->findInt(key, &v);
    return v;
}

int64_t longOf(const std::shared_ptr<Task>& task, const char* key) {
    int64_t v = -12345;
    task->findLong(key, &v);
    return v;
}

// With hasKey false the key is left out altogether, which is a separate case from a key holding
// false; skipOptimization is ignored then.
std::shared_ptr<Task> showTask(bool hasKey, bool skipOptimization) {
    auto t = std::make_shared<Task>();
    if (hasKey)
        t->setBool("skipOptimization", skipOptimization);
    return t;
}

// Gives each test a preview engine wired to recording doubles and an emptied log.
class EngineFront : public ::testing::Test {
protected:
    void SetUp() override {
        setMediaPlayerFactory([this](const std::shared_ptr<MultimediaContext>&,
                                     const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener) {
            // The listener is handed over as a weak reference; it must still be alive while the
            // player is being created.
            EXPECT_NE(listener.lock(), nullptr);
            // Kept in the fixture as well as returned, so that a test can change the results of
            // the player the engine is using.
            player = std::make_shared<RecordingPlayer>(&log);
            return player;
        });
        setAnalyzerFactory(
            [this](const std::shared_ptr<MultimediaContext>&, const std::weak_ptr<VUVurevoruvo::TaskHandler>&) {
                analyzer = std::make_shared<RecordingAnalyzer>(&log);
                return analyzer;
            });
        // Players receive the graphics as a weak_ptr, so the fixture holds an owning reference for
        // the whole test.
        graphics = std::make_shared<RecordingGraphics>(&log);
        engine = std::make_shared<TestEngine>();
        // Comes after both factories are set, because they supply the doubles the engine works
        // with.
        engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_PREVIEW, 3, nullptr);
        engine->attachGraphicsInterface(graphics);
        // Removes entries left by the set-up, so tests list just their own calls.
        log.clear();
    }
    void TearDown() override {
        // Also runs after the test that finalizes the engine itself, so finalize has to bear being
        // called twice.
        engine->finalize();
        // The installed lambdas capture this fixture and must not stay behind once it is
        // destroyed.
        setMediaPlayerFactory(nullptr);
        setAnalyzerFactory(nullptr);
    }
    // Tasks run in posting order: an awaited one returns after every earlier task ran.
    void drain() { engine->isVideoRewritable(); }

    // Declared first and therefore destroyed last: the doubles below hold raw pointers to it.
    CallLog log;
    std::shared_ptr<RecordingPlayer> player;
    std::shared_ptr<RecordingAnalyzer> analyzer;
    std::shared_ptr<RecordingGraphics> graphics;
    std::shared_ptr<TestEngine> engine;
};

// A seek makes no player call of its own. Its position and mode are remembered and travel with the
// next show, which is why three engine calls leave two entries.
TEST_F(EngineFront, PlaybackTasksReachThePlayer) {
    engine->start();
    engine->seekTo(1500, static_cast<SeekMode>(1));
    engine->show(showTask(true, true));
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"player start", "player show 1500 1"}));
    EXPECT_EQ(engine->getCurrentMediaPosition(), 4321);
    EXPECT_EQ(engine->getCurrentAnalyzedPosition(), 99);
}

// The first show goes to the player. Once the timeline is marked unchanged, a show that permits
// the optimisation is answered by the engine itself with one render and one upcall, and the player
// hears nothing.
TEST_F(EngineFront, UnchangedShowRedrawsWithoutThePlayer) {
    engine->seekTo(800, kDefaultSeekMode);
    engine->show(showTask(true, true));  // the controller skips optimisation after a seek
    drain();
    // What the player's preparation does: the timeline is in step with the player.
    engine->getContext()->getPlayerModel()->resetDirty();
    engine->getContext()->getPlayerModel()->setLayerGroupRelationDirty(false);
    engine->show(showTask(true, false));
    ASSERT_TRUE(engine->waitForUpcalls(1));
    // The upcall may arrive while the show task is still running. Draining lets that task end, so
    // the render is in the log whichever of the two came first.
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"player show 800 3", "render 999999 (0,-1) noblock"}));
    auto up = engine->upcalls();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(intOf(up[0].task, "type"), 3);
    EXPECT_EQ(intOf(up[0].task, "detail"), -1);
    EXPECT_EQ(intOf(up[0].task, "extension"), -1);
    // The completion reports the remembered position 800, although the redraw itself was rendered
    // with the time 999999.
    EXPECT_EQ(longOf(up[0].task, "extension2"), 800);
}

TEST_F(EngineFront, ShowWithoutTheSkipKeyAlwaysGoesToThePlayer) {
    engine->show(showTask(false, false));
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"player show 0 3"}));
}

// Follows the remembered position: the pause returns 700 and the show uses it, the failed pause
// returns -1 and leaves 700 in place, and resumeExport(2500) replaces it with 2500.
TEST_F(EngineFront, NextShowUsesThePausedPositionButNotAFailedOne) {
    engine->pause();
    engine->show(showTask(true, true));
    // Needed before pausedMs changes: the first pause may still be waiting in the queue, and it
    // would then pick up -1 instead of 700.
    drain();
    player->pausedMs = -1;
    engine->pause();
    engine->show(showTask(true, true));
    engine->resumeExport(2500);
    engine->show(showTask(true, true));
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"player pause", "player show 700 3", "player pause",
                                                     "player show 700 3", "player resume 2500", "player show 2500 3"}));
}

TEST_F(EngineFront, FailedExportPauseIsReportedAsFailure) {
    EXPECT_EQ(engine->pauseExport(), 700);
    player->pausedMs = -1;
    platform::ScopedLogCapture logs;
    EXPECT_EQ(engine->pauseExport(), -1);
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] pauseExport failed"));
    // The analyzer has a pausedMs of its own, so its failure has to be set up separately from the
    // player's.
    analyzer->pausedMs = -1;
    EXPECT_EQ(engine->pauseAnalyze(), -1);
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] pauseAnalyze failed"));
}

// The player's value comes back unchanged, both when it is zero and when it is not.
TEST_F(EngineFront, EncoderSurfaceHandleOrZero) {
    EXPECT_EQ(engine->prepareVideoEncoder(), 0);
    player->surface = 0x5a5a;
    EXPECT_EQ(engine->prepareVideoEncoder(), 0x5a5a);
}

// Three element types, three outcomes: type 3 is passed on to the player, type 2 causes no player
// call, and type 0 is reported in the log as unsupported.
TEST_F(EngineFront, DetachInformsThePlayerOnlyForLayersLeavingTheGroup) {
    platform::ScopedLogCapture logs;
    engine->detach(2, 11);
    engine->detach(3, 12);
    engine->detach(0, 13);
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"player detach 3 12"}));
    EXPECT_TRUE(logs.containsSubstring("RoVivazevazo", "is not supported on Multimedia Engine element id = 13"));
}

// Of the six requests three reach the player. The negative coordinate, the key frame id -1 and the
// null key frame are dropped, while id 0 counts as valid. The focus call also carries the position
// of the last seek, hence "focus 300 5 2 4".
TEST_F(EngineFront, PortraitVideoRequestsNeedValidValues) {
    engine->seekTo(300, kDefaultSeekMode);
    engine->changePortraitVideoFocus(5, -1, 5);
    engine->changePortraitVideoFocus(5, 2, 4);
    engine->deletePortraitVideoKeyFrame(5, -1);
    engine->deletePortraitVideoKeyFrame(5, 0);
    std::shared_ptr<ZUCore::_tag_KeyFrame> none;
    engine->changePortraitVideoKeyFrame(5, none);
    auto keyFrame = std::make_shared<ZUCore::_tag_KeyFrame>();
    engine->changePortraitVideoKeyFrame(5, keyFrame);
    drain();
    EXPECT_EQ(log.calls(),
              (std::vector<std::string>{"player focus 300 5 2 4", "player deleteKeyFrame 5 0", "player keyFrame 5"}));
}

// Type 100 with detail 2 is treated specially: the engine sends up a new task from its own thread.
// The same type with detail 5 is forwarded as the same object on the calling thread.
TEST_F(EngineFront, CodecReclaimedReachesTheControllerOnceFromTheEngineThread) {
    auto reclaimed = std::make_shared<Task>();
    reclaimed->setInt("type", 100);
    reclaimed->setInt("detail", 2);
    reclaimed->setInt("extension", 7);
    reclaimed->setLong("extension2", 8);
    auto other = std::make_shared<Task>();
    other->setInt("type", 100);
    other->setInt("detail", 5);
    engine->notifyControllerListener(reclaimed);
    // The two errors travel on different threads. Without this wait the second could overtake the
    // first and the indexes below would be swapped.
    ASSERT_TRUE(engine->waitForUpcalls(1));
    engine->notifyControllerListener(other);
    // Lets tasks that are still queued run, so a repeated notification would show up in the count
    // of 2.
    drain();
    auto up = engine->upcalls();
    ASSERT_EQ(up.size(), 2u);
    EXPECT_NE(up[0].task, reclaimed);
    EXPECT_EQ(up[0].thread, "RoVivazevazo");
    EXPECT_EQ(intOf(up[0].task, "type"), 100);
    EXPECT_EQ(intOf(up[0].task, "detail"), 2);
    // Just type and detail are carried over; extension and extension2 of the original task are
    // left behind.
    EXPECT_EQ(up[0].task->countEntries(), 2u);
    // Any other error goes up unchanged, on the caller's thread.
    EXPECT_EQ(up[1].task, other);
    EXPECT_EQ(up[1].thread, threadName());
}

TEST_F(EngineFront, AnalyzerAndPortraitEventsPassThrough) {
    auto a = std::make_shared<Task>();
    auto p = std::make_shared<Task>();
    engine->notifyAnalyzerListener(a);
    engine->notifyPortraitVideoListener(p);
    // Read without waiting, so both events must have been forwarded by the time the notify calls
    // return.
    auto up = engine->upcalls();
    ASSERT_EQ(up.size(), 2u);
    EXPECT_EQ(up[0].kind, "analyzer");
    EXPECT_EQ(up[0].task, a);
    EXPECT_EQ(up[1].kind, "portrait");
    EXPECT_EQ(up[1].task, p);
}

// Builds a request from the edit model's types, as a caller of the engine would; the engine queues
// its own AnalyzeInfo records made from it.
std::shared_ptr<ZUCore::AnalyzeInfo> analyzeRequest(int contentId, const std::string& path) {
    auto target = ZUCore::createContent(ZUCore::CONTENT_VIDEO);
    target->setId(contentId);
    auto r = std::make_shared<ZUCore::AnalyzeInfo>();
    r->setElement(target);
    r->setType(static_cast<ZUCore::AnalyzeType>(1));
    r->setAnalyzedDataPath(path);
    return r;
}

// Two accepted requests name the same content but differ in path. If the engine reused one record,
// both queued entries would end up showing /data/b.json.
TEST_F(EngineFront, EachAcceptedAnalyzeRequestIsQueuedAsARecordOfItsOwn) {
    auto video = std::make_shared<Video>();
    video->setID(40);
    video->setDurationMs(12000);
    // Only content 40 is registered, which is why the request for 41 is refused and never reaches
    // the analyzer.
    engine->getContext()->getContentManager()->add(video);
    platform::ScopedLogCapture logs;
    engine->startAnalyze();  // no request yet: nothing starts
    engine->updateAnalyzeInfo(analyzeRequest(40, "/data/a.json"));
    engine->updateAnalyzeInfo(analyzeRequest(41, "/data/refused.json"));  // unknown content
    engine->updateAnalyzeInfo(analyzeRequest(40, "/data/b.json"));
    engine->startAnalyze();
    drain();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"analyzer request", "analyzer request", "analyzer start"}));
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] onStartAnalyze no analyze request, nothing to start"));
    EXPECT_TRUE(logs.contains("RoVivazevazo",
                              "[ZU M/M] onStartAnalyze Info -> id : 40, ContentType : 1, AnalyzeType : 1, "
                              "Path : /data/b.json"));
    ASSERT_EQ(analyzer->requests.size(), 2u);
    // Compares pointers: the records must be separate objects, not merely hold different paths.
    EXPECT_NE(analyzer->requests[0], analyzer->requests[1]);
    EXPECT_EQ(analyzer->requests[0]->getAnalyzedDataPath(), "/data/a.json");
    EXPECT_EQ(analyzer->requests[1]->getAnalyzedDataPath(), "/data/b.json");
}

// After finalize the awaited calls have to return their failure values instead of waiting, and the
// position is 0 although the player double would answer 4321.
TEST_F(EngineFront, CallsAfterFinalizeReturnTheirFailureValues) {
    engine->finalize();
    EXPECT_TRUE(log.has("player finalize"));
    EXPECT_TRUE(log.has("analyzer finalize"));
    // The finalize entries have been checked, so the final emptiness check concerns just the calls
    // that follow.
    log.clear();
    EXPECT_EQ(engine->pauseExport(), -1);
    EXPECT_EQ(engine->pauseAnalyze(), -1);
    EXPECT_EQ(engine->prepareVideoEncoder(), 0);
    EXPECT_FALSE(engine->isVideoRewritable());
    engine->resumeExport(10);
    engine->stopAnalyze();
    engine->start();
    EXPECT_EQ(engine->getCurrentMediaPosition(), 0);
    EXPECT_TRUE(log.calls().empty());
}

// Factories that return null leave the engine without players. It must still initialize, answer
// the awaited calls with failure values and log the skipped ones.
TEST(EngineFrontWithoutPlayers, LogsAndSkipsAndAwaitedCallsFail) {
    setMediaPlayerFactory(
        [](const std::shared_ptr<MultimediaContext>&, const std::weak_ptr<VUVurevoruvo::TaskHandler>&) {
            return std::shared_ptr<IMediaPlayer>();
        });
    setAnalyzerFactory([](const std::shared_ptr<MultimediaContext>&, const std::weak_ptr<VUVurevoruvo::TaskHandler>&) {
        return std::shared_ptr<IAnalyzer>();
    });
    auto engine = std::make_shared<TestEngine>();
    platform::ScopedLogCapture logs;
    engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_EXPORT, 3, nullptr);
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] initialize viewMode Export"));
    // Only posted here. The awaited calls below return after it has run, so its log line can be
    // checked without a drain.
    engine->start();
    EXPECT_EQ(engine->pauseExport(), -1);
    EXPECT_EQ(engine->pauseAnalyze(), -1);
    EXPECT_EQ(engine->prepareVideoEncoder(), 0);
    EXPECT_EQ(engine->getCurrentMediaPosition(), 0);
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] getCurrentMediaPosition mPlayer is null, return 0 force. "));
    EXPECT_TRUE(logs.contains("RoVivazevazo", "[ZU M/M] onTaskReceived no player, start skipped"));
    engine->finalize();
    setMediaPlayerFactory(nullptr);
    setAnalyzerFactory(nullptr);
}

// The engine's own player on an empty timeline: a show draws a black frame and completes at its position.
TEST(EngineFrontWithItsPlayer, ShowDoneComesFromThePlayer) {
    // Without the analysis player, whose initialised event would be the first upcall.
    setAnalyzerFactory([](const std::shared_ptr<MultimediaContext>&, const std::weak_ptr<VUVurevoruvo::TaskHandler>&) {
        return std::shared_ptr<IAnalyzer>();
    });
    CallLog log;
    auto graphics = std::make_shared<RecordingGraphics>(&log);
    auto engine = std::make_shared<TestEngine>();
    // No media player factory is installed, so initialize creates the engine's own player.
    engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_PREVIEW, 3, nullptr);
    engine->attachGraphicsInterface(graphics);
    engine->seekTo(1500, kDefaultSeekMode);
    auto show = std::make_shared<Task>();
    show->setBool("skipOptimization", true);
    engine->show(show);
    ASSERT_TRUE(engine->waitForUpcalls(1));
    auto done = engine->upcalls().at(0).task;
    EXPECT_EQ(intOf(done, "type"), 3);
    // The player reports detail 0, where the engine's own redraw reports -1, so this shows which
    // path completed the show.
    EXPECT_EQ(intOf(done, "detail"), 0);
    EXPECT_EQ(longOf(done, "extension2"), 1500);
    // Checked without draining, so the player has to draw before it announces completion.
    EXPECT_TRUE(log.has("render 1500 (0,-2) noblock"));
    engine->finalize();
    setAnalyzerFactory(nullptr);
}

// Posts a raw task to the engine and waits (bounded) for the process to die.
void postAndWait(const std::shared_ptr<TestEngine>& engine, const std::shared_ptr<Task>& task) {
    // The task bypasses the engine's public methods, which lets a test send codes and contents
    // that those methods would not produce.
    task->setTarget(engine);
    task->post();
    // The abort happens on the engine's thread, so this one must stay alive meanwhile. If nothing
    // dies within 10 seconds the statement simply ends and EXPECT_DEATH fails.
    std::this_thread::sleep_for(std::chrono::seconds(10));
}

TEST(EngineFrontDeathTest, UndefinedCodeAborts) {
    // This style runs the test binary again for the child instead of continuing from a plain fork,
    // which matters because the engine uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto engine = std::make_shared<TestEngine>();
            engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_PREVIEW, 3, nullptr);
            postAndWait(engine, std::make_shared<Task>(RoVivazevazo::kNumTaskCodes, nullptr));
        },
        "Should not be here");
}

// The seek task carries the time but not the mode that seekTo also takes, so the handler has to
// stop on the missing key rather than carry on with a default.
TEST(EngineFrontDeathTest, MissingMandatoryKeyAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto engine = std::make_shared<TestEngine>();
            engine->initialize(static_cast<FrameworkType>(0), PLAY_MODE_PREVIEW, 3, nullptr);
            auto seek = std::make_shared<Task>(RoVivazevazo::kWhatSeekTo, nullptr);
            seek->setLong("seekTimeMs", 10);
            postAndWait(engine, seek);
        },
        "CHECK");
}

}  // namespace
}  // namespace ro_vivazevazo_test
}  // namespace ROVivazevazo
