// A named worker thread with one queue of tasks ordered by due time. Any thread may post; the
// looper's own thread (or the thread that called start(true, ...)) delivers, one task at a time.
// Always owned through a shared pointer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utils/StrongPointer.h>

namespace VUVurevoruvo {

class ReplyToken;
class Task;
class TaskHandler;

class Looper : public std::enable_shared_from_this<Looper> {
public:
    Looper();
    ~Looper();

    // Takes effect at the next start.
    void setName(const char* name);
    // 0, -38 when already running, or the platform's error when the thread cannot be made.
    int start(bool runOnCallingThread, bool canCallJava, int32_t priority);
    // 0, or -38 when not running. Waits for the thread unless called on it.
    int stop();

    int32_t registerHandler(const std::shared_ptr<TaskHandler>& handler);
    void unregisterHandler(int32_t handlerId);

    void post(const std::shared_ptr<Task>& task, int64_t delayUs);

    // Monotonic clock in microseconds.
    static int64_t GetNowUs();

    std::shared_ptr<ReplyToken> createReplyToken();
    // Blocks until the token holds a reply: 0 with the reply, or -2 when the looper has no thread.
    int awaitResponse(const std::shared_ptr<ReplyToken>& replyToken, std::shared_ptr<Task>* response);
    // 0, or -16 when the token was replied to already.
    int postReply(const std::shared_ptr<ReplyToken>& replyToken, const std::shared_ptr<Task>& reply);

    // One turn of the loop; false when the loop must end.
    bool loop();

private:
    struct Event {
        int64_t mWhenUs;
        std::shared_ptr<Task> mTask;
    };
    class LooperThread;

    std::mutex mLock;  // guards mName, mEventQueue, mSpareEvents, mThread, mRunningLocally
    std::condition_variable mQueueChangedCondition;
    std::string mName;
    std::list<Event> mEventQueue;
    // Nodes of delivered events, spliced back into the queue by the next posts: a steady flow of tasks
    // allocates nothing. Holds no task.
    std::list<Event> mSpareEvents;
    android::sp<LooperThread> mThread;
    bool mRunningLocally;

    std::mutex mRepliesLock;  // guards the reply tokens made by this looper
    std::condition_variable mRepliesCondition;

    Looper(const Looper&) = delete;
    Looper& operator=(const Looper&) = delete;
};

}  // namespace VUVurevoruvo
