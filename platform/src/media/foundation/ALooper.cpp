// Stands in for the platform media framework's looper, handler registry and reply tokens: a
// due-time-ordered message queue served by one platform thread (or the calling thread).
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <media/stagefright/foundation/AReplyToken.h>

#define LOG_TAG "ALooper"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <log/log.h>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <utils/Thread.h>
#include <utils/Timers.h>
#include <vector>

namespace android {

namespace {

// Longest single wait of the loop; it waits again when the next message is due later.
constexpr int64_t kMaxWaitUs = 10 * 1000 * 1000;
// An idle thread lets go of its looper this often, so a looper whose other references are gone is destroyed.
constexpr int64_t kIdleWaitUs = 100 * 1000;
// Queue nodes kept for reuse; a burst of posts beyond them frees its extra nodes again.
constexpr size_t kMaxSpareEvents = 64;
// Reply tokens kept for reuse: enough for the requests of several senders in flight at once.
constexpr size_t kMaxSpareTokens = 8;

// Every registered handler of the process, by id.
struct Registry {
    std::mutex lock;
    int32_t nextId = 1;
    std::map<int32_t, std::pair<wp<ALooper>, wp<AHandler>>> handlers;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: handlers may outlive static destruction
    return *r;
}

pid_t currentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace

// ---- AHandler ----

AHandler::~AHandler() {
    const int32_t id = mID.load(std::memory_order_acquire);
    if (id == 0) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    r.handlers.erase(id);
}

sp<ALooper> AHandler::looper() const { return getLooper().promote(); }

wp<ALooper> AHandler::getLooper() const {
    std::lock_guard<std::mutex> l(registry().lock);
    return mLooper;
}

void AHandler::setID(int32_t id, const wp<ALooper>& looper) {
    mID.store(id, std::memory_order_release);
    mLooper = looper;
}

// ---- AReplyToken ----

AReplyToken::AReplyToken(const sp<ALooper>& looper) : mLooper(looper), mState(kPending) {}

AReplyToken::~AReplyToken() = default;

sp<ALooper> AReplyToken::getLooper() const { return mLooper.promote(); }

int32_t AReplyToken::setReply(const sp<AMessage>& reply) {
    if (mState != kPending) return -EBUSY;
    mReply = reply;
    mState = kReplied;
    return OK;
}

void AReplyToken::abandon() {
    if (mState == kPending) mState = kAbandoned;
}

sp<AMessage> AReplyToken::takeReply() {
    sp<AMessage> reply = mReply;
    mReply.clear();
    return reply;
}

// ---- ALooper ----

class ALooper::LooperThread : public Thread {
public:
    LooperThread(const wp<ALooper>& looper, bool canCallJava, uint64_t generation)
        : Thread(canCallJava), mLooper(looper), mGeneration(generation) {}

private:
    // The thread holds its looper only weakly: it ends when the looper is gone between turns.
    bool threadLoop() override {
        sp<ALooper> looper = mLooper.promote();
        return looper != nullptr && looper->loop(mGeneration);
    }

    wp<ALooper> mLooper;
    const uint64_t mGeneration;
};

struct ALooper::State {
    std::mutex lock;
    std::condition_variable queueChanged;
    std::string name;
    // Due time (us) to message; equal times keep posting order.
    std::multimap<int64_t, sp<AMessage>> events;
    // Nodes of delivered messages, put back into the queue by the next posts: a steady flow of messages
    // allocates no node. Holds no message.
    std::vector<std::multimap<int64_t, sp<AMessage>>::node_type> spareEvents;
    sp<LooperThread> thread;
    bool runningLocally = false;
    // Raised by every start and stop, so a thread of an earlier run never serves a later one.
    uint64_t generation = 0;

    std::mutex repliesLock;
    // Tokens made by createReplyToken, handed out again once nothing else holds them (under repliesLock).
    std::vector<sp<AReplyToken>> spareTokens;
    std::condition_variable repliesChanged;
    std::atomic<uint64_t> runningGeneration{0};  // 0 while stopped
};

ALooper::ALooper() : mState(new State) { mState->spareEvents.reserve(kMaxSpareEvents); }

ALooper::~ALooper() {
    stop();
    // Handlers left registered on this looper become unregistered; they are released outside the lock.
    std::vector<sp<AHandler>> orphans;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> l(r.lock);
        for (auto it = r.handlers.begin(); it != r.handlers.end();) {
            if (it->second.first.unsafe_get() == this) {
                sp<AHandler> h = it->second.second.promote();
                if (h != nullptr) {
                    h->setID(0, wp<ALooper>());
                    orphans.push_back(h);
                }
                it = r.handlers.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void ALooper::setName(const char* name) {
    std::lock_guard<std::mutex> l(mState->lock);
    mState->name = name ? name : "";
}

const char* ALooper::getName() const {
    std::lock_guard<std::mutex> l(mState->lock);
    return mState->name.c_str();
}

int64_t ALooper::GetNowUs() { return systemTime(SYSTEM_TIME_MONOTONIC) / 1000; }

ALooper::handler_id ALooper::registerHandler(const sp<AHandler>& handler) {
    if (handler == nullptr) return BAD_VALUE;
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    if (handler->id() != 0) {
        ALOGW("A handler must only be registered once.");
        return INVALID_OPERATION;
    }
    int32_t id = r.nextId++;
    if (r.nextId <= 0) r.nextId = 1;
    r.handlers[id] = {wp<ALooper>(this), wp<AHandler>(handler)};
    handler->setID(id, wp<ALooper>(this));
    return id;
}

void ALooper::unregisterHandler(handler_id handlerID) {
    sp<AHandler> handler;  // released after the lock: its destructor may unregister again
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.lock);
    auto it = r.handlers.find(handlerID);
    if (it == r.handlers.end()) return;
    handler = it->second.second.promote();
    if (handler != nullptr) handler->setID(0, wp<ALooper>());
    r.handlers.erase(it);
}

status_t ALooper::start(bool runOnCallingThread, bool canCallJava, int32_t priority) {
    State& s = *mState;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.thread != nullptr || s.runningLocally) return INVALID_OPERATION;
        generation = ++s.generation;
        if (!runOnCallingThread) {
            sp<LooperThread> thread = new LooperThread(wp<ALooper>(this), canCallJava, generation);
            s.thread = thread;
            s.runningGeneration = generation;
            status_t err = thread->run(s.name.empty() ? "ALooper" : s.name.c_str(), priority);
            if (err != OK) {
                s.thread.clear();
                s.runningGeneration = 0;
            }
            return err;
        }
        s.runningLocally = true;
        s.runningGeneration = generation;
    }
    while (loop(generation)) {
    }
    return OK;
}

status_t ALooper::stop() {
    State& s = *mState;
    sp<LooperThread> thread;
    {
        std::lock_guard<std::mutex> l(s.lock);
        bool wasRunningLocally = s.runningLocally;
        thread = s.thread;
        s.thread.clear();
        s.runningLocally = false;
        if (thread == nullptr && !wasRunningLocally) return INVALID_OPERATION;
        ++s.generation;
        s.runningGeneration = 0;
        s.events.clear();
        s.queueChanged.notify_all();
    }
    {
        // Senders still waiting for a reply give up.
        std::lock_guard<std::mutex> l(s.repliesLock);
        s.repliesChanged.notify_all();
    }
    if (thread != nullptr) {
        if (thread->getTid() == currentTid()) {
            thread->requestExit();  // called from a handler of this looper: the thread ends after it
        } else {
            thread->requestExitAndWait();
        }
    }
    return OK;
}

void ALooper::post(const sp<AMessage>& msg, int64_t delayUs) {
    State& s = *mState;
    const int64_t now = GetNowUs();
    int64_t whenUs = now;
    if (delayUs > 0) whenUs = delayUs > INT64_MAX - now ? INT64_MAX : now + delayUs;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.spareEvents.empty()) {
            s.events.emplace(whenUs, msg);
        } else {
            auto node = std::move(s.spareEvents.back());
            s.spareEvents.pop_back();
            node.key() = whenUs;
            node.mapped() = msg;
            s.events.insert(std::move(node));
        }
    }
    // Woken after the unlock, the loop takes the lock at once instead of blocking on it again.
    s.queueChanged.notify_one();
}

bool ALooper::loop(uint64_t generation) {
    State& s = *mState;
    sp<AMessage> msg;
    {
        std::unique_lock<std::mutex> l(s.lock);
        if (s.generation != generation) return false;
        if (s.events.empty()) {
            s.queueChanged.wait_for(l, std::chrono::microseconds(kIdleWaitUs));
            return true;
        }
        const int64_t whenUs = s.events.begin()->first;
        const int64_t nowUs = GetNowUs();
        if (whenUs > nowUs) {
            s.queueChanged.wait_for(l, std::chrono::microseconds(std::min(whenUs - nowUs, kMaxWaitUs)));
            return true;
        }
        auto node = s.events.extract(s.events.begin());
        msg = std::move(node.mapped());
        if (s.spareEvents.size() < kMaxSpareEvents) s.spareEvents.push_back(std::move(node));
    }
    msg->deliver();
    return true;
}

sp<AReplyToken> ALooper::createReplyToken() {
    State& s = *mState;
    std::lock_guard<std::mutex> l(s.repliesLock);
    for (const sp<AReplyToken>& spare : s.spareTokens) {
        if (spare->getStrongCount() == 1) {
            spare->mState = AReplyToken::kPending;
            spare->mReply.clear();
            return spare;
        }
    }
    sp<AReplyToken> token = new AReplyToken(this);
    if (s.spareTokens.size() < kMaxSpareTokens) s.spareTokens.push_back(token);
    return token;
}

status_t ALooper::awaitResponse(const sp<AReplyToken>& replyToken, sp<AMessage>* response) {
    State& s = *mState;
    std::unique_lock<std::mutex> l(s.repliesLock);
    const uint64_t generation = s.runningGeneration;
    for (;;) {
        switch (replyToken->state()) {
            case AReplyToken::kReplied:
                if (response) *response = replyToken->takeReply();
                return OK;
            case AReplyToken::kAbandoned:
                return NAME_NOT_FOUND;
            case AReplyToken::kPending:
                break;
        }
        if (generation == 0 || s.runningGeneration != generation) return NAME_NOT_FOUND;
        s.repliesChanged.wait(l);
    }
}

status_t ALooper::postReply(const sp<AReplyToken>& replyToken, const sp<AMessage>& reply) {
    State& s = *mState;
    std::lock_guard<std::mutex> l(s.repliesLock);
    status_t err = replyToken->setReply(reply);
    if (err == OK) s.repliesChanged.notify_all();
    return err;
}

void ALooper::abandonReply(const sp<AReplyToken>& replyToken) {
    State& s = *mState;
    std::lock_guard<std::mutex> l(s.repliesLock);
    replyToken->abandon();
    s.repliesChanged.notify_all();
}

}  // namespace android
