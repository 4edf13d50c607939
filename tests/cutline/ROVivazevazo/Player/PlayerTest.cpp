/*
 * Drives a Player whose media work is replaced by a scripted set-up, to check which set-up calls a
 * command or event causes, in which order and on which thread. PlayerFixture installs a factory
 * that gives the player a RecordingSetup, which writes its calls to a CallLog and takes its
 * answers from a SetupScript, while a RecordingListener keeps what the player notifies. Calls such
 * as start, pause and detachElement have done their work when they return, so the log can be read
 * at once. After show, or an event that becomes a task on the player's thread, a test must first
 * wait on the log or the listener.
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

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Player/Player.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace player_test {
namespace {

using VUVurevoruvo::Task;

// Names the thread that calls it, so a recorded call shows where the player ran it. The zeroed
// buffer gives an empty name if the lookup fails.
std::string threadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// The set-up's calls in order, written on the player's thread and read by the test, so every
// access takes the lock and calls() returns a copy.
class CallLog {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(call);
        mChanged.notify_all();
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> l(mLock);
        return mCalls;
    }
    // Looks through the whole log for an exact match, so a call that was recorded earlier succeeds
    // at once. A test that waits for the same text twice must clear the log in between. After 10
    // seconds it gives up and returns false.
    bool waitFor(const std::string& call) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::seconds(10), [&] {
            for (const auto& c : mCalls) {
                if (c == call)
                    return true;
            }
            return false;
        });
    }
    void clear() {
        std::lock_guard<std::mutex> l(mLock);
        mCalls.clear();
    }

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mCalls;
};

// What the recording set-up answers; read on the player thread, set by the test between awaited calls.
struct SetupScript {
    // Handed back by onPrepare; a value other than 0 makes start return kPrepareFailed.
    int prepareResult = 0;
    bool changed = false;
    int muxerResult = 0;
    bool renderers = true;
    // Returned by pauseVideoRenderer. The preview pause test expects 0 from pause, so this value
    // must not become the pause's result.
    int64_t videoPausedMs = 640;
    // Travels in the reply task under "err", not as a return value.
    int exportPauseErr = 0;
    int resumeResult = 0;
    int encoderResult = 0;
    // Handed out only while encoderResult is 0; a failing encoder yields 0 in its place.
    int64_t surface = 0x77;
    bool hasProcessors = true;
};

// Stands in for the real set-up and turns each action into one line of text. Plain queries, such
// as hasVideoRenderer, are answered without a line, so the expected lists hold actions only. The
// number after "video" or "audio" is the ExecuteProcessor value: in the lists 0 goes with a start,
// 1 with a pause and 2 with a seek.
class RecordingSetup : public IPlayerSetup {
public:
    RecordingSetup(PlayerSession* session, CallLog* log, SetupScript* script)
        : mSession(session), mLog(log), mScript(script) {}
    int onPrepare(bool* changed) override {
        add("prepare");
        *changed = mScript->changed;
        return mScript->prepareResult;
    }
    void executeVideoProcessors(ExecuteProcessor what) override { add("video " + std::to_string(what)); }
    void executeAudioProcessors(ExecuteProcessor what) override { add("audio " + std::to_string(what)); }
    int executeMuxer() override {
        add("muxer");
        return mScript->muxerResult;
    }
    // Denies the shortcut, so a show goes through its full seek sequence.
    bool isPossibleVideoSkipSeek() override { return false; }
    bool hasAudioRenderer() const override { return mScript->renderers; }
    bool hasVideoRenderer() const override { return mScript->renderers; }
    void startAudioRenderer() override { add("audioRenderer start"); }
    void pauseAudioRenderer() override { add("audioRenderer pause"); }
    void seekAudioRenderer() override { add("audioRenderer seek"); }
    void startVideoRenderer() override { add("videoRenderer start"); }
    int64_t pauseVideoRenderer() override {
        add("videoRenderer pause");
        return mScript->videoPausedMs;
    }
    void seekVideoRenderer(int64_t t) override { add("videoRenderer seek " + std::to_string(t)); }
    void stopVideoSide() override { add("stop video"); }
    void stopAudioSide() override { add("stop audio"); }
    void stopExport() override { add("stop export"); }
    bool removeVideoProcessor(int id) override {
        add("remove video " + std::to_string(id));
        return mScript->hasProcessors;
    }
    bool removeAudioProcessor(int id) override {
        // The thread is part of the text because an event published by the test must lead to this
        // removal on the player's thread.
        add("remove audio " + std::to_string(id) + " on " + threadName());
        return mScript->hasProcessors;
    }
    // A fixed value that the export test recognises when it asks for the current position.
    int64_t getLastMediaSampleTimeMs() const override { return 1234; }
    // Fills in the reply before returning. With err 0 the player's pause returns the 900; with err
    // -1 it returns -1.
    void onPauseExport(const std::shared_ptr<Task>& reply) override {
        add("pause export");
        reply->setInt("err", mScript->exportPauseErr);
        reply->setLong("pausedTime", 900);
    }
    int onResumeExport(int64_t t) override {
        add("resume export " + std::to_string(t));
        return mScript->resumeResult;
    }
    int onPrepareVideoEncoder(int64_t* surface) override {
        add("prepare encoder");
        *surface = mScript->encoderResult == 0 ? mScript->surface : 0;
        return mScript->encoderResult;
    }
    void onVideoRendererEos(const std::shared_ptr<Task>&) override { add("video eos on " + threadName()); }
    void onAudioRendererEos(const std::shared_ptr<Task>&) override { add("audio eos on " + threadName()); }
    void onEncoderEos() override { add("encoder eos on " + threadName()); }
    void onExportError() override { add("export error on " + threadName()); }
    void onUpdateExportInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>&, int type) override {
        add("input track info " + std::to_string(type));
    }
    void onPortraitVideoRequest(const std::shared_ptr<Task>& task) override {
        // Stays 0 if the task has no "itemId", so a lost ID shows up as "portrait 0".
        int32_t id = 0;
        task->findInt("itemId", &id);
        add("portrait " + std::to_string(id));
    }

private:
    void add(const std::string& call) const { mLog->add(call); }
    // The three pointers are borrowed: the log and the script belong to the fixture and must
    // outlive the player.
    PlayerSession* mSession;
    CallLog* mLog;
    SetupScript* mScript;
};

// A notified task and the listener method it came through.
struct Notification {
    std::string kind;
    std::shared_ptr<Task> task;
};

// Keeps the player's notifications in order of arrival, whichever thread delivers them.
// onTaskReceived is there to satisfy the TaskHandler base and does nothing.
class RecordingListener : public VUVurevoruvo::TaskHandler, public IMultimediaListener {
public:
    void onTaskReceived(const std::shared_ptr<Task>&) override {}
    void notifyControllerListener(const std::shared_ptr<Task>& task) override { add("controller", task); }
    void notifyAnalyzerListener(const std::shared_ptr<Task>& task) override { add("analyzer", task); }
    void notifyPortraitVideoListener(const std::shared_ptr<Task>& task) override { add("portrait", task); }

    // (type, detail) of the controller notifications, as "type/detail".
    std::vector<std::string> summary() {
        std::lock_guard<std::mutex> l(mLock);
        std::vector<std::string> out;
        for (const auto& n : mNotes) {
            // -1 marks a field that the task does not have. A portrait update nested under "task"
            // has neither field at the top and reads "portrait -1/-1".
            int32_t type = -1, detail = -1;
            n.task->findInt("type", &type);
            n.task->findInt("detail", &detail);
            out.push_back(n.kind + " " + std::to_string(type) + "/" + std::to_string(detail));
        }
        return out;
    }
    // Copies the list but shares the tasks, so a test can look for further fields or compare a
    // task by identity.
    std::vector<Notification> notes() {
        std::lock_guard<std::mutex> l(mLock);
        return mNotes;
    }
    // Counts everything since the last clear, so a test that waits in steps raises the number.
    // More than n also satisfies it; the exact content is left to summary().
    bool waitForCount(size_t n) {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, std::chrono::seconds(10), [&] { return mNotes.size() >= n; });
    }
    void clear() {
        std::lock_guard<std::mutex> l(mLock);
        mNotes.clear();
    }

private:
    void add(const char* kind, const std::shared_ptr<Task>& task) {
        std::lock_guard<std::mutex> l(mLock);
        mNotes.push_back({kind, task});
        mChanged.notify_all();
    }
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Notification> mNotes;
};

// Builds the task that processor and renderer events carry; a detail that is not given is 0.
std::shared_ptr<Task> report(int type, int detail = 0) {
    auto t = std::make_shared<Task>();
    t->setInt("type", type);
    t->setInt("detail", detail);
    return t;
}

// Builds a player around the recording set-up. It is a plain class, so test fixtures can inherit
// it and the lifecycle tests can create and drop one inside a test.
class PlayerFixture {
public:
    explicit PlayerFixture(int viewMode) {
        // The factory is global, so it is installed just for the player's construction and taken
        // back below. The captured session gives tests access to the pools the player works with.
        setPlayerSetupFactory([this](PlayerSession* s) {
            session = s;
            return std::make_unique<RecordingSetup>(s, &log, &script);
        });
        context = std::make_shared<MultimediaContext>();
        context->initialize();
        // Set before the player is constructed, so the player is created in the mode under test: 0
        // for preview, 1 for export.
        context->setViewMode(viewMode);
        listener = std::make_shared<RecordingListener>();
        player = std::make_shared<Player>(context, listener);
        setPlayerSetupFactory(nullptr);
    }

    // The script and the log are declared before the player and so are destroyed after it; the
    // set-up may still use both while the player shuts down.
    SetupScript script;
    CallLog log;
    PlayerSession* session = nullptr;
    std::shared_ptr<MultimediaContext> context;
    std::shared_ptr<RecordingListener> listener;
    std::shared_ptr<Player> player;
};

// A player in preview mode, initialized before each test.
class PlayerTest : public ::testing::Test, public PlayerFixture {
protected:
    PlayerTest() : PlayerFixture(0) {}
    void SetUp() override {
        ASSERT_EQ(player->initialize(), 0);
        EXPECT_EQ(player->state(), Player::kStateInitialized);
    }
    // Ends the player while the log and the listener are still there to take its last calls.
    void TearDown() override { player->finalize(); }
};

// The same player in export mode.
class ExportPlayerTest : public ::testing::Test, public PlayerFixture {
protected:
    ExportPlayerTest() : PlayerFixture(1) {}
    void SetUp() override { ASSERT_EQ(player->initialize(), 0); }
    void TearDown() override { player->finalize(); }
};

using Calls = std::vector<std::string>;

TEST_F(PlayerTest, StartTwiceRepliesAlreadyPlayingWithoutNotification) {
    platform::ScopedLogCapture logs;
    EXPECT_EQ(player->start(), 0);
    EXPECT_EQ(player->state(), Player::kStatePlaying);
    // Audio starts before video, and on each side the processors start before their renderer. This
    // is the whole log of a start on unchanged layers.
    EXPECT_EQ(log.calls(), (Calls{"prepare", "audio 0", "audioRenderer start", "video 0", "videoRenderer start"}));
    EXPECT_EQ(player->start(), Player::kAlreadyPlaying);
    EXPECT_TRUE(logs.contains("Player", "[ZU M/M] start Player already playing"));
    // A preview start is told only by its return value; an export start also notifies the
    // listener.
    EXPECT_TRUE(listener->summary().empty());
}

TEST_F(PlayerTest, ChangedLayersAreSeekedBeforeTheStart) {
    script.changed = true;
    EXPECT_EQ(player->start(), 0);
    // The changed flag puts a seek of both sides in front of the usual start. The video renderer
    // is seeked to 0 because no show has moved the time.
    EXPECT_EQ(log.calls(), (Calls{"prepare", "audio 2", "audioRenderer seek", "video 2", "videoRenderer seek 0",
                                  "audio 0", "audioRenderer start", "video 0", "videoRenderer start"}));
}

TEST_F(PlayerTest, FailedPrepareKeepsTheState) {
    script.prepareResult = -5;
    // The set-up's own -5 does not come through; the caller gets kPrepareFailed.
    EXPECT_EQ(player->start(), Player::kPrepareFailed);
    EXPECT_EQ(player->state(), Player::kStateInitialized);
    // show returns no result, so its failure is visible only as a second notification, with detail
    // 8 where the start's has 0.
    player->show(100, kDefaultSeekMode);
    ASSERT_TRUE(listener->waitForCount(2));
    EXPECT_EQ(listener->summary(), (Calls{"controller 100/0", "controller 100/8"}));
    EXPECT_EQ(player->state(), Player::kStateInitialized);
}

TEST_F(PlayerTest, ShowWhilePlayingPausesSeeksAndReportsTheTime) {
    player->start();
    log.clear();
    player->show(1500, kDefaultSeekMode);
    ASSERT_TRUE(listener->waitForCount(1));
    // The prepare comes first, then the running side is paused, and only then are processors and
    // renderers seeked. The video renderer gets no pause of its own on this path.
    EXPECT_EQ(log.calls(), (Calls{"prepare", "video 1", "audio 1", "audioRenderer pause", "video 2", "audio 2",
                                  "audioRenderer seek", "videoRenderer seek 1500"}));
    EXPECT_EQ(player->state(), Player::kStateShown);
    auto note = listener->notes().at(0).task;
    int64_t ext2 = 0;
    note->findLong("extension2", &ext2);
    EXPECT_EQ(listener->summary(), (Calls{"controller 3/0"}));
    EXPECT_EQ(ext2, 1500);
}

TEST_F(PlayerTest, PreviewPauseReturnsTheLastRenderedTime) {
    player->start();
    log.clear();
    // The result comes from the clock and not from the 640 that the set-up's pauseVideoRenderer
    // returns.
    EXPECT_EQ(player->pause(), 0);  // the clock has rendered nothing yet
    EXPECT_EQ(log.calls(), (Calls{"video 1", "audio 1", "videoRenderer pause", "audioRenderer pause"}));
    EXPECT_EQ(player->state(), Player::kStatePaused);
    EXPECT_TRUE(listener->summary().empty());
}

TEST_F(PlayerTest, DetachRemovesTheLayersProcessorsAndPools) {
    player->start();
    log.clear();
    // With 2 as the first argument the player only pauses both sides; with 3 below it also removes
    // the processors of layer 7. The state stays playing either way, so the start at the end has
    // nothing to do.
    EXPECT_EQ(player->detachElement(2, 7), 0);
    EXPECT_EQ(log.calls(), (Calls{"video 1", "audio 1", "videoRenderer pause", "audioRenderer pause"}));
    EXPECT_EQ(player->state(), Player::kStatePlaying);
    log.clear();
    EXPECT_EQ(player->detachElement(3, 7), 0);
    EXPECT_EQ(log.calls(), (Calls{"video 1", "audio 1", "videoRenderer pause", "audioRenderer pause", "remove video 7",
                                  "remove audio 7 on ZUPlayer"}));
    EXPECT_EQ(player->start(), Player::kAlreadyPlaying);
}

TEST_F(PlayerTest, EventsAreRoutedToListenerOrPlayerTasks) {
    // Source and type together decide the route. Type 202 goes to the portrait listener, as it
    // comes from a video processor but nested from the video renderer, and the other events up to
    // the wait go to the controller.
    EventBus::publish(VideoProcessorEvent{1, report(100, 3)});
    EventBus::publish(VideoProcessorEvent{1, report(101, 1)});
    EventBus::publish(VideoProcessorEvent{1, report(202)});
    EventBus::publish(AudioProcessorEvent{2, report(201)});
    EventBus::publish(VideoRendererEvent{report(100, 8)});
    EventBus::publish(AudioRendererEvent{report(100, 7)});
    EventBus::publish(EncoderProcessorEvent{report(100, 6)});
    EventBus::publish(VideoRendererEvent{report(202)});
    ASSERT_TRUE(listener->waitForCount(8));
    // The renderer's update goes up nested under "task", as the portrait-video listener reads it.
    EXPECT_EQ(listener->summary(),
              (Calls{"controller 100/3", "controller 101/1", "portrait 202/0", "controller 201/0", "controller 100/8",
                     "controller 100/7", "controller 100/6", "portrait -1/-1"}));
    // End of stream becomes a task on the player's thread.
    EventBus::publish(VideoRendererEvent{report(200, 0)});
    // An audio end of stream has to carry detail 0; the death test below shows that detail 1
    // aborts.
    EventBus::publish(AudioRendererEvent{report(200, 0)});
    EventBus::publish(EncoderProcessorEvent{report(200, 0)});
    EXPECT_TRUE(log.waitFor("video eos on ZUPlayer"));
    EXPECT_TRUE(log.waitFor("audio eos on ZUPlayer"));
    EXPECT_TRUE(log.waitFor("encoder eos on ZUPlayer"));
}

TEST_F(PlayerTest, AudioProcessorErrorRemovesTheProcessorAndItsPool) {
    {
        // The pools are null because only their keys matter. The lock is needed as the player's
        // thread erases from the same map.
        std::lock_guard<std::mutex> l(session->audioPools->mLock);
        session->audioPools->mPools[4] = nullptr;
        session->audioPools->mPools[5] = nullptr;
    }
    EventBus::publish(AudioProcessorEvent{4, report(100, 9)});
    EXPECT_TRUE(log.waitFor("remove audio 4 on ZUPlayer"));
    player->detachElement(0, 0);  // an awaited task: the removal has finished
    // In preview the loss of one layer's sound is handled silently; in an export the same event is
    // reported.
    EXPECT_TRUE(listener->summary().empty());
    std::lock_guard<std::mutex> l(session->audioPools->mLock);
    // The recording set-up only logs the removal, so the missing key 4 shows that the player
    // itself erases the pool. Pool 5 must survive.
    EXPECT_EQ(session->audioPools->mPools.count(4), 0u);
    EXPECT_EQ(session->audioPools->mPools.count(5), 1u);
}

// A renderer or a source that cannot go on in an export: the error reaches the listener and the export ends on
// the player's thread.
TEST_F(ExportPlayerTest, VideoErrorsEndTheExport) {
    EventBus::publish(VideoRendererEvent{report(100, 8)});
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_TRUE(log.waitFor("export error on ZUPlayer"));
    // Without this the second wait would be satisfied by the first event's line.
    log.clear();
    EventBus::publish(VideoProcessorEvent{1, report(100, 3)});
    ASSERT_TRUE(listener->waitForCount(2));
    EXPECT_EQ(listener->summary(), (Calls{"controller 100/8", "controller 100/3"}));
    EXPECT_TRUE(log.waitFor("export error on ZUPlayer"));
}

// A layer's sound that cannot go on in an export: reported as the picture's error is, the export ends, and the
// layer's processor is removed as in preview.
TEST_F(ExportPlayerTest, AudioProcessorErrorEndsTheExport) {
    EventBus::publish(AudioProcessorEvent{4, report(100, 9)});
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_EQ(listener->summary(), (Calls{"controller 100/9"}));
    // The two waits accept the lines in either order; only the thread and the fact that both calls
    // happen are checked.
    EXPECT_TRUE(log.waitFor("remove audio 4 on ZUPlayer"));
    EXPECT_TRUE(log.waitFor("export error on ZUPlayer"));
}

// A preview renderer's frame information reaches the portrait-video listener nested under "task", where the
// listener reads it.
TEST_F(PlayerTest, ARenderersPortraitUpdateGoesUpNestedUnderTask) {
    auto update = report(202);
    update->setInt("status", 0);
    EventBus::publish(VideoRendererEvent{update});
    ASSERT_TRUE(listener->waitForCount(1));
    const auto notes = listener->notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, "portrait");
    std::shared_ptr<Task> nested;
    ASSERT_TRUE(notes[0].task->findTask("task", &nested));
    // The same task object is passed on, not a copy, so extra fields such as "status" stay
    // readable.
    EXPECT_EQ(nested, update);
}

// Portrait-video requests reach the set-up in preview only.
TEST_F(PlayerTest, PortraitRequestsReachTheSetUp) {
    // Two different requests, for items 5 and 6, end in the same set-up method, and the item ID in
    // the task tells them apart.
    player->changePortraitVideoFocus(100, 5, 10, 20);
    player->deletePortraitVideoKeyFrame(6, 1);
    EXPECT_TRUE(log.waitFor("portrait 5"));
    EXPECT_TRUE(log.waitFor("portrait 6"));
}

TEST_F(ExportPlayerTest, PortraitRequestsAreDropped) {
    player->changePortraitVideoFocus(100, 5, 10, 20);
    player->changePortraitVideoKeyFrame(5, nullptr);
    player->detachElement(0, 0);  // an awaited task: anything posted before it has run
    for (const auto& call : log.calls())
        EXPECT_EQ(call.find("portrait"), std::string::npos) << call;
}

TEST_F(ExportPlayerTest, StartNotifiesExportStartedAndPauseExportPaused) {
    EXPECT_EQ(player->start(), 0);
    // The muxer comes straight after the prepare and before either side starts, so samples have
    // somewhere to go.
    EXPECT_EQ(log.calls()[1], "muxer");
    EXPECT_EQ(player->pause(), 900);
    EXPECT_EQ(listener->summary(), (Calls{"controller 4/0", "controller 5/0"}));
    // In an export the position is the set-up's last sample time.
    EXPECT_EQ(player->getCurrentMediaPosition(), 1234);
}

// The export's own show positions it; a show that reaches the export once started or paused (a caller's show the
// controller merged behind its play) is answered at the export's position and changes nothing.
TEST_F(ExportPlayerTest, ShowAfterTheStartIsAnsweredAndChangesNothing) {
    // The export is not started yet, so this show is carried out in full, with a prepare and
    // seeks.
    player->show(0, kDefaultSeekMode);
    ASSERT_TRUE(listener->waitForCount(1));
    EXPECT_EQ(log.calls(), (Calls{"prepare", "video 2", "audio 2", "audioRenderer seek", "videoRenderer seek 0"}));
    ASSERT_EQ(player->start(), 0);
    log.clear();
    player->show(1500, kDefaultSeekMode);
    // The third notification is the answer to this show; the first show's and the start's came
    // before it. The pause adds the fourth, so the wait after the last show is for five.
    ASSERT_TRUE(listener->waitForCount(3));
    EXPECT_TRUE(log.calls().empty());
    EXPECT_EQ(player->state(), Player::kStatePlaying);
    EXPECT_EQ(player->pause(), 900);
    player->show(700, kDefaultSeekMode);
    ASSERT_TRUE(listener->waitForCount(5));
    // The list holds the pause alone, so the late show left no call behind.
    EXPECT_EQ(log.calls(), (Calls{"pause export"}));
    EXPECT_EQ(player->state(), Player::kStatePaused);
    EXPECT_EQ(listener->summary(), (Calls{"controller 3/0", "controller 4/0", "controller 3/0", "controller 5/0",
                                          "controller 3/0"}));
    // Indexes 2 and 4 are the answers to the two late shows. Both give the export's position, 0,
    // and not the requested 1500 or 700. Starting from -1 keeps a missing field from passing as 0.
    for (size_t i : {2u, 4u}) {
        int64_t shownMs = -1;
        listener->notes().at(i).task->findLong("extension2", &shownMs);
        EXPECT_EQ(shownMs, 0) << i;
    }
}

TEST_F(ExportPlayerTest, StartWithoutAMuxerFailsAndStartsNothing) {
    script.muxerResult = -32;
    // Unlike a failed prepare, the muxer's error code is returned unchanged. The log ends at the
    // muxer, so neither side was started.
    EXPECT_EQ(player->start(), -32);
    EXPECT_EQ(log.calls(), (Calls{"prepare", "muxer"}));
    EXPECT_EQ(listener->summary(), (Calls{"controller 100/0"}));
    EXPECT_NE(player->state(), Player::kStatePlaying);
}

// Each failure has its own detail: 4 for the pause, 5 for the resume and 6 for the encoder. The
// successful encoder call between them adds no notification, which leaves three.
TEST_F(ExportPlayerTest, FailedPauseResumeAndEncoderAreReported) {
    script.exportPauseErr = -1;
    EXPECT_EQ(player->pause(), -1);
    script.resumeResult = -5;
    EXPECT_NE(player->resume(300), 0);
    EXPECT_EQ(player->prepareVideoEncoder(), 0x77);
    script.encoderResult = -19;
    EXPECT_EQ(player->prepareVideoEncoder(), 0);
    EXPECT_EQ(listener->summary(), (Calls{"controller 100/4", "controller 100/5", "controller 100/6"}));
}

TEST_F(ExportPlayerTest, StopEndsTheExportSide) {
    player->start();
    log.clear();
    EXPECT_EQ(player->stop(), 0);
    // The export is closed last, after the video and audio sides that feed it have stopped. The
    // finalize cases show that a preview has no such third step.
    EXPECT_EQ(log.calls(), (Calls{"stop video", "stop audio", "stop export"}));
    EXPECT_EQ(player->state(), Player::kStateStopped);
}

// The commands to run before finalize, in the order start, show, pause, and whether finalize then
// has to stop the two sides. The name becomes the test's suffix.
struct FinalizeCase {
    const char* name;
    bool start, show, pause;
    bool stops;
};

// A preview player without SetUp or TearDown, because the test calls initialize and finalize
// itself.
class PlayerFinalize : public ::testing::TestWithParam<FinalizeCase>, public PlayerFixture {
public:
    PlayerFinalize() : PlayerFixture(0) {}
};

TEST_P(PlayerFinalize, StopsOnlyARunningPlayer) {
    const FinalizeCase& c = GetParam();
    ASSERT_EQ(player->initialize(), 0);
    if (c.start)
        player->start();
    if (c.show) {
        player->show(10, kDefaultSeekMode);
        // show returns before it is done; the notification tells that its state has been reached.
        ASSERT_TRUE(listener->waitForCount(1));
    }
    if (c.pause)
        player->pause();
    log.clear();
    EXPECT_EQ(player->finalize(), 0);
    EXPECT_EQ(player->state(), Player::kStateFinalized);
    // A player that was only initialized has nothing running, so its log stays empty.
    EXPECT_EQ(log.calls(), c.stops ? (Calls{"stop video", "stop audio"}) : Calls{});
}

INSTANTIATE_TEST_SUITE_P(States, PlayerFinalize,
                         ::testing::Values(FinalizeCase{"initialized", false, false, false, false},
                                           FinalizeCase{"playing", true, false, false, true},
                                           FinalizeCase{"shown", false, true, false, true},
                                           FinalizeCase{"paused", true, false, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerLifecycle, DestroyingAnInitialisedPlayerFinalisesItAndLeavesNoThread) {
    // A player thread left over from an earlier test would spoil the count of one below.
    ASSERT_TRUE(testsupport::waitForThreadsNamed("ZUPlayer", 0));
    {
        PlayerFixture f(0);
        ASSERT_EQ(f.player->initialize(), 0);
        f.player->start();
        EXPECT_EQ(testsupport::threadsNamed("ZUPlayer"), 1);
        // While the player lives, a processor's error reaches its listener within the publishing call.
        EventBus::publish(VideoProcessorEvent{1, report(100, 3)});
        // Read without a wait, which holds only because the delivery happens on the publishing
        // thread.
        EXPECT_EQ(f.listener->summary(), (Calls{"controller 100/3"}));
        f.listener->clear();
        // The last reference may be the one a delivery on the player's thread still holds: the player then
        // finishes there.
        f.player.reset();
        // No finalize was called, so the stop of both sides comes from the player's destruction.
        // The thread must end as well.
        EXPECT_TRUE(f.log.waitFor("stop audio"));
        EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUPlayer", 0));
        // No registration of the player is left on the bus: the same event reaches nobody.
        f.log.clear();
        EventBus::publish(VideoProcessorEvent{1, report(100, 3)});
        EXPECT_TRUE(f.listener->summary().empty());
        EXPECT_TRUE(f.log.calls().empty());
    }
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUPlayer", 0));
}

// The abort may come on the player's thread, so the process has to stay alive after publishing. If
// nothing aborts, the sleep ends, the statement returns and EXPECT_DEATH fails.
void publishAndWait(const std::function<void()>& publish) {
    publish();
    std::this_thread::sleep_for(std::chrono::seconds(10));
}

TEST(PlayerDeathTest, UnexpectedEventsOfTheAudioSideAbort) {
    // The threadsafe style runs the test binary afresh for each death check instead of going on
    // from a bare fork, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The player is built inside the checked statement, so it and its thread exist in the process
    // that is expected to die.
    auto withPlayer = [](const std::function<void()>& publish) {
        PlayerFixture f(0);
        f.player->initialize();
        publishAndWait(publish);
    };
    // Type 7 has no route on the audio side, from a processor or from the renderer. In the last
    // case type 200 is known, but not with detail 1.
    EXPECT_DEATH(withPlayer([] { EventBus::publish(AudioProcessorEvent{1, report(7)}); }), "Should not be here");
    EXPECT_DEATH(withPlayer([] { EventBus::publish(AudioRendererEvent{report(7)}); }), "Should not be here");
    EXPECT_DEATH(withPlayer([] { EventBus::publish(AudioRendererEvent{report(200, 1)}); }), "Should not be here");
}

}  // namespace
}  // namespace player_test
}  // namespace ROVivazevazo
