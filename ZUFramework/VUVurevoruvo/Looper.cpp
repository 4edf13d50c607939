// Delivers queued tasks one at a time in order of due time, and lets senders block until a reply
// arrives. post() files a task under its due time; loop(), called turn after turn by LooperThread
// or by start() itself, waits for the front task, takes it off and delivers it with no lock held.
// mLock covers the queue and the running state, mRepliesLock the reply tokens; awaitResponse()
// takes mLock while holding mRepliesLock, so the reverse nesting would risk a deadlock. stop()
// clears the running state, which ends the loop and releases waiting senders.
#define LOG_TAG "Looper"
#include "VUVurevoruvo/Looper.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <utils/Thread.h>
#include <utils/Timers.h>

#include <atomic>
#include <chrono>
#include <limits>

#include "VUVurevoruvo/LooperRoster.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace VUVurevoruvo {

namespace {
constexpr int kInvalidOperation = -38;
constexpr int kNameNotFound = -2;
constexpr int64_t kMaxWaitUs = std::numeric_limits<int64_t>::max() / 1000;
constexpr const char* kDefaultThreadName = "Looper";
// Nodes kept for reuse; a burst of posts beyond them frees its extra nodes again.
constexpr size_t kMaxSpareEvents = 64;
}  // namespace

// Runs the looper's turns. Holds the looper weakly: the thread ends when the looper is gone between turns.
class Looper::LooperThread : public android::Thread {
public:
    LooperThread(const std::weak_ptr<Looper>& looper, bool canCallJava)
        : android::Thread(canCallJava), mLooper(looper), mThreadId(nullptr) {}

    bool isCurrentThread() const { return mThreadId.load() == android::getThreadId(); }

private:
    // Runs on the new thread before its first turn, so the id is known before any handler can call
    // stop() from there.
    android::status_t readyToRun() override {
        mThreadId = android::getThreadId();
        return android::Thread::readyToRun();
    }

    // The strong reference lasts for one turn. If it turns out to be the last one, ~Looper runs on
    // this very thread, and stop() then skips the join.
    bool threadLoop() override {
        std::shared_ptr<Looper> looper = mLooper.lock();
        if (looper == nullptr) return false;
        return looper->loop();
    }

    std::weak_ptr<Looper> mLooper;
    std::atomic<android::thread_id_t> mThreadId;
};

Looper::Looper() : mRunningLocally(false) { gLooperRoster.unregisterStaleHandlers(); }

Looper::~Looper() {
    stop();
    // Queued tasks are dropped undelivered with the queue.
}

void Looper::setName(const char* name) {
    std::lock_guard<std::mutex> l(mLock);
    mName = name ? name : "";
}

int64_t Looper::GetNowUs() { return systemTime(SYSTEM_TIME_MONOTONIC) / 1000; }

int Looper::start(bool runOnCallingThread, bool canCallJava, int32_t priority) {
    if (runOnCallingThread) {
        {
            std::lock_guard<std::mutex> l(mLock);
            if (mThread != nullptr || mRunningLocally) return kInvalidOperation;
            mRunningLocally = true;
        }
        // Blocks the caller until stop() clears mRunningLocally.
        while (loop()) {
        }
        return 0;
    }

    std::lock_guard<std::mutex> l(mLock);
    if (mThread != nullptr || mRunningLocally) return kInvalidOperation;
    // mThread is set before run(), and mLock is held throughout: the new thread's first turn waits
    // for the lock and then finds mThread set. With the assignment after an unlocked run(), that
    // turn could see null and end at once.
    mThread = new LooperThread(weak_from_this(), canCallJava);
    android::status_t err = mThread->run(mName.empty() ? kDefaultThreadName : mName.c_str(), priority);
    if (err != android::OK) mThread.clear();
    return err;
}

int Looper::stop() {
    android::sp<LooperThread> thread;
    bool runningLocally;
    {
        std::lock_guard<std::mutex> l(mLock);
        thread = mThread;
        runningLocally = mRunningLocally;
        mThread.clear();
        mRunningLocally = false;
    }
    if (thread == nullptr && !runningLocally) return kInvalidOperation;

    if (thread != nullptr) thread->requestExit();
    mQueueChangedCondition.notify_one();
    {
        // Taken after mLock is released, to keep the lock order of awaitResponse(). Holding it for
        // the notify means a sender has either seen mThread cleared or is already waiting and gets
        // woken.
        std::lock_guard<std::mutex> l(mRepliesLock);
        mRepliesCondition.notify_all();
    }
    // From a handler on this looper the thread ends after the current task; waiting would deadlock.
    if (thread != nullptr && !thread->isCurrentThread()) thread->join();
    return 0;
}

int32_t Looper::registerHandler(const std::shared_ptr<TaskHandler>& handler) {
    return gLooperRoster.registerHandler(shared_from_this(), handler);
}

void Looper::unregisterHandler(int32_t handlerId) { gLooperRoster.unregisterHandler(handlerId); }

void Looper::post(const std::shared_ptr<Task>& task, int64_t delayUs) {
    std::lock_guard<std::mutex> l(mLock);
    int64_t whenUs = GetNowUs();
    if (delayUs > 0) {
        whenUs = (whenUs > std::numeric_limits<int64_t>::max() - delayUs) ? std::numeric_limits<int64_t>::max()
                                                                          : whenUs + delayUs;
    }
    // Skipping equal times keeps tasks with the same due time in posting order: with 100, 200, 200
    // queued, a new 200 goes last. The loop is woken only for a new front task, since otherwise
    // its current deadline still holds.
    auto it = mEventQueue.begin();
    while (it != mEventQueue.end() && it->mWhenUs <= whenUs) ++it;
    if (it == mEventQueue.begin()) mQueueChangedCondition.notify_one();
    if (mSpareEvents.empty()) {
        mEventQueue.insert(it, Event{whenUs, task});
        return;
    }
    // splice() relinks the filled node without allocating or moving it.
    Event& event = mSpareEvents.front();
    event.mWhenUs = whenUs;
    event.mTask = task;
    mEventQueue.splice(it, mSpareEvents, mSpareEvents.begin());
}

bool Looper::loop() {
    std::shared_ptr<Task> task;
    {
        std::unique_lock<std::mutex> l(mLock);
        if (mThread == nullptr && !mRunningLocally) return false;
        if (mEventQueue.empty()) {
            // Each wait ends the turn instead of delivering: the next turn looks again at the
            // running state, the front task and the clock, which covers spurious wakeups, an
            // earlier post and stop().
            mQueueChangedCondition.wait(l);
            return true;
        }
        int64_t whenUs = mEventQueue.front().mWhenUs;
        int64_t nowUs = GetNowUs();
        if (whenUs > nowUs) {
            int64_t waitUs = whenUs - nowUs;
            if (waitUs > kMaxWaitUs) waitUs = kMaxWaitUs;
            // Deadline on the monotonic clock, saturated so that the nanosecond count cannot wrap.
            using Clock = std::chrono::steady_clock;
            const int64_t nowNs = Clock::now().time_since_epoch().count();
            const int64_t maxNs = std::numeric_limits<int64_t>::max();
            const int64_t deadlineNs = (waitUs > (maxNs - nowNs) / 1000) ? maxNs : nowNs + waitUs * 1000;
            mQueueChangedCondition.wait_until(l, Clock::time_point(Clock::duration(deadlineNs)));
            return true;
        }
        // Moving the task out leaves the spare node without a reference, so the task can die right
        // after its delivery.
        task = std::move(mEventQueue.front().mTask);
        if (mSpareEvents.size() < kMaxSpareEvents) {
            mSpareEvents.splice(mSpareEvents.begin(), mEventQueue, mEventQueue.begin());
        } else {
            mEventQueue.pop_front();
        }
    }
    // mLock is released by now, so the handler may post to this looper or stop it.
    task->deliver();
    return true;
}

std::shared_ptr<ReplyToken> Looper::createReplyToken() {
    std::shared_ptr<Looper> self = weak_from_this().lock();
    if (self == nullptr) return nullptr;
    return std::make_shared<ReplyToken>(self);
}

int Looper::awaitResponse(const std::shared_ptr<ReplyToken>& replyToken, std::shared_ptr<Task>* response) {
    std::unique_lock<std::mutex> l(mRepliesLock);
    CHECK(replyToken != nullptr);
    // Tokens share one condition, so a wakeup may belong to another sender and the own token is
    // tested again. Must not be called on the looper's own thread, which has to deliver the
    // request.
    while (!replyToken->retrieveReply(response)) {
        {
            std::lock_guard<std::mutex> q(mLock);
            if (mThread == nullptr) return kNameNotFound;
        }
        mRepliesCondition.wait(l);
    }
    return 0;
}

int Looper::postReply(const std::shared_ptr<ReplyToken>& replyToken, const std::shared_ptr<Task>& reply) {
    std::lock_guard<std::mutex> l(mRepliesLock);
    int err = replyToken->setReply(reply);
    if (err == 0) mRepliesCondition.notify_all();
    return err;
}

}  // namespace VUVurevoruvo
