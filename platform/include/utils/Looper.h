// Platform native message loop of a thread: messages for handlers, run inside pollOnce on the
// thread that polls, and a wake-up that ends a poll from any thread.
#pragma once

#include <utils/RefBase.h>
#include <utils/Timers.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace android {

struct Message {
    Message() : what(0) {}
    Message(int w) : what(w) {}  // NOLINT: implicit, as callers write sendMessage(handler, kWhat)
    int what;
};

class MessageHandler : public virtual RefBase {
public:
    virtual void handleMessage(const Message& message) = 0;

protected:
    ~MessageHandler() override = default;
};

// Any thread may send messages and wake; only the thread that polls runs handlers.
class Looper : public RefBase {
public:
    enum {
        POLL_WAKE = -1,      // wake() ended the poll
        POLL_CALLBACK = -2,  // one or more messages were handled
        POLL_TIMEOUT = -3,   // the time limit passed
        POLL_ERROR = -4,
    };
    enum { PREPARE_ALLOW_NON_CALLBACKS = 1 << 0 };

    explicit Looper(bool allowNonCallbacks);

    bool getAllowNonCallbacks() const { return mAllowNonCallbacks; }

    // Waits until a message is due, wake() is called or timeoutMillis passes (< 0: no limit);
    // handles every due message on the calling thread before returning.
    int pollOnce(int timeoutMillis);
    // Ends the current or next pollOnce.
    void wake();

    void sendMessage(const sp<MessageHandler>& handler, const Message& message);
    void sendMessageDelayed(nsecs_t uptimeDelay, const sp<MessageHandler>& handler, const Message& message);
    // `uptime` on the monotonic clock, in nanoseconds.
    void sendMessageAtTime(nsecs_t uptime, const sp<MessageHandler>& handler, const Message& message);
    void removeMessages(const sp<MessageHandler>& handler);
    void removeMessages(const sp<MessageHandler>& handler, int what);

    // The looper of the calling thread, made and bound when there is none yet.
    static sp<Looper> prepare(int opts);
    static void setForThread(const sp<Looper>& looper);
    static sp<Looper> getForThread();

protected:
    ~Looper() override;

private:
    struct MessageEnvelope {
        nsecs_t uptime;
        sp<MessageHandler> handler;
        Message message;
    };

    const bool mAllowNonCallbacks;
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mWakePending = false;
    std::vector<MessageEnvelope> mMessages;  // ascending uptime; equal times in sending order
};

}  // namespace android
