// Stands in for the platform's native thread message loop (which waits on an eventfd through
// epoll); here a condition variable and a time-ordered message list do the same for messages
// and wake-ups.
#include <utils/Looper.h>

#include <chrono>

namespace android {

namespace {
// Runs messages in time order. Senders insert into a list sorted by due time under one mutex; the
// polling thread takes due messages off the front and calls their handlers with the mutex
// released. A condition variable joins the two sides, signalled when the poller may have to act
// sooner than it planned. Each thread can also keep one looper in thread-local storage, filled by
// prepare() or setForThread().
thread_local sp<Looper> tThreadLooper;
}  // namespace

Looper::Looper(bool allowNonCallbacks) : mAllowNonCallbacks(allowNonCallbacks) {}

Looper::~Looper() = default;

// Due messages win over a pending wake, and a wake wins over the timeout. A wake that arrives
// along with due messages stays pending for a later call. With a timeout of 0, messages already
// due still run.
int Looper::pollOnce(int timeoutMillis) {
    const nsecs_t start = systemTime(SYSTEM_TIME_MONOTONIC);
    const nsecs_t deadline = timeoutMillis < 0 ? -1 : start + milliseconds_to_nanoseconds(timeoutMillis);
    std::unique_lock<std::mutex> l(mLock);
    for (;;) {
        const nsecs_t now = systemTime(SYSTEM_TIME_MONOTONIC);
        if (!mMessages.empty() && mMessages.front().uptime <= now) {
            // Handlers run without the lock, so they may send messages to this looper.
            do {
                MessageEnvelope envelope = std::move(mMessages.front());
                mMessages.erase(mMessages.begin());
                l.unlock();
                envelope.handler->handleMessage(envelope.message);
                // Dropped before relocking: if this was the last reference, the handler's
                // destructor runs without the mutex and may call this looper.
                envelope.handler.clear();
                l.lock();
            } while (!mMessages.empty() && mMessages.front().uptime <= systemTime(SYSTEM_TIME_MONOTONIC));
            return POLL_CALLBACK;
        }
        if (mWakePending) {
            mWakePending = false;
            return POLL_WAKE;
        }
        nsecs_t until = deadline;
        // Sleeps to the earlier of deadline and head message: with 50 ms left and a message due in
        // 20 ms, it wakes after 20 ms and runs the message.
        if (!mMessages.empty() && (until < 0 || mMessages.front().uptime < until)) until = mMessages.front().uptime;
        if (until < 0) {
            mChanged.wait(l);
            continue;
        }
        if (until == deadline && now >= deadline) return POLL_TIMEOUT;
        // steady_clock is the monotonic clock that systemTime reads.
        mChanged.wait_for(l, std::chrono::nanoseconds(until - now));
    }
}

void Looper::wake() {
    std::lock_guard<std::mutex> l(mLock);
    mWakePending = true;
    mChanged.notify_all();
}

void Looper::sendMessage(const sp<MessageHandler>& handler, const Message& message) {
    sendMessageAtTime(systemTime(SYSTEM_TIME_MONOTONIC), handler, message);
}

void Looper::sendMessageDelayed(nsecs_t uptimeDelay, const sp<MessageHandler>& handler, const Message& message) {
    sendMessageAtTime(systemTime(SYSTEM_TIME_MONOTONIC) + uptimeDelay, handler, message);
}

void Looper::sendMessageAtTime(nsecs_t uptime, const sp<MessageHandler>& handler, const Message& message) {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mMessages.begin();
    while (it != mMessages.end() && it->uptime <= uptime) ++it;
    // Equal times keep sending order, since the search passes them. Only a new head shortens the
    // poller's sleep, so only that needs a signal.
    const bool newHead = it == mMessages.begin();
    mMessages.insert(it, MessageEnvelope{uptime, handler, message});
    if (newHead) mChanged.notify_all();
}

void Looper::removeMessages(const sp<MessageHandler>& handler) {
    std::vector<MessageEnvelope> removed;  // released after the lock: a handler may be destroyed with it
    std::lock_guard<std::mutex> l(mLock);
    for (auto it = mMessages.begin(); it != mMessages.end();) {
        if (it->handler == handler) {
            removed.push_back(std::move(*it));
            it = mMessages.erase(it);
        } else {
            ++it;
        }
    }
}

void Looper::removeMessages(const sp<MessageHandler>& handler, int what) {
    // Declared before the guard, so it is destroyed after the unlock.
    std::vector<MessageEnvelope> removed;
    std::lock_guard<std::mutex> l(mLock);
    for (auto it = mMessages.begin(); it != mMessages.end();) {
        if (it->handler == handler && it->message.what == what) {
            removed.push_back(std::move(*it));
            it = mMessages.erase(it);
        } else {
            ++it;
        }
    }
}

sp<Looper> Looper::prepare(int opts) {
    // The options count only on a thread's first call; later calls return the existing looper
    // unchanged.
    const bool allowNonCallbacks = (opts & PREPARE_ALLOW_NON_CALLBACKS) != 0;
    sp<Looper> looper = tThreadLooper;
    if (looper == nullptr) {
        looper = new Looper(allowNonCallbacks);
        tThreadLooper = looper;
    }
    return looper;
}

void Looper::setForThread(const sp<Looper>& looper) { tThreadLooper = looper; }

sp<Looper> Looper::getForThread() { return tThreadLooper; }

}  // namespace android
