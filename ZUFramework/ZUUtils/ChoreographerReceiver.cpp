#include "ZUUtils/ChoreographerReceiver.h"

#include <android/choreographer.h>
#include <android/trace.h>
#include <utils/Looper.h>

#define LOG_TAG "ChoreographerReceiver"
#include <log/log.h>

namespace ZUUtils {

namespace {
const char* const kThreadName = "ChoreographerReceiver";
constexpr int32_t kThreadPriority = 0;
constexpr int64_t kNanosPerMicro = 1000;
constexpr int64_t kNanosPerMilli = 1000000;
}  // namespace

// The platform calls below run under mLock on purpose: the pending mark and the registration must
// change together with the observer list. The choreographer never calls back into the receiver
// from inside these calls; its callbacks arrive later, from the message loop.

ChoreographerReceiver::ChoreographerReceiver() : android::Thread(true) {}

ChoreographerReceiver::~ChoreographerReceiver() = default;

android::sp<ChoreographerReceiver> ChoreographerReceiver::getInstance() {
    // Never released: renderers stop their callbacks through it while exit() runs the process's destructors.
    static const android::sp<ChoreographerReceiver>* instance = [] {
        auto* receiver = new android::sp<ChoreographerReceiver>(new ChoreographerReceiver());
        (*receiver)->run(kThreadName, kThreadPriority, 0);
        return receiver;
    }();
    return *instance;
}

android::status_t ChoreographerReceiver::readyToRun() {
    android::sp<android::Looper> looper = android::Looper::prepare(android::Looper::PREPARE_ALLOW_NON_CALLBACKS);
    if (looper == nullptr) return android::NO_INIT;
    AChoreographer* choreographer = AChoreographer_getInstance();
    if (choreographer == nullptr) return android::NO_INIT;
    std::lock_guard<std::mutex> l(mLock);
    mLooper = looper;
    mChoreographer = choreographer;
    if (!mObservers.empty()) {
        ALOGI("%s : registerRefreshRateCallback", "readyToRun");
        AChoreographer_registerRefreshRateCallback(mChoreographer, onRefreshRateCallback, this);
        AChoreographer_postVsyncCallback(mChoreographer, onFrameCallback, this);
        mFrameCallbackPending = true;
    }
    return android::OK;
}

bool ChoreographerReceiver::threadLoop() {
    // Written in readyToRun on this thread; other threads only read it.
    mLooper->pollOnce(-1);
    std::lock_guard<std::mutex> l(mLock);
    if (!mObservers.empty() && !mFrameCallbackPending) {
        AChoreographer_postVsyncCallback(mChoreographer, onFrameCallback, this);
        mFrameCallbackPending = true;
    }
    return true;
}

void ChoreographerReceiver::onFrameCallback(const AChoreographerFrameCallbackData* data, void* user) {
    const size_t index = AChoreographerFrameCallbackData_getPreferredFrameTimelineIndex(data);
    const int64_t deadlineNs = AChoreographerFrameCallbackData_getFrameTimelineDeadlineNanos(data, index);
    const int64_t frameTimeNs = AChoreographerFrameCallbackData_getFrameTimeNanos(data);
    static_cast<ChoreographerReceiver*>(user)->frameUpdated(frameTimeNs / kNanosPerMicro,
                                                            (deadlineNs - frameTimeNs) / kNanosPerMicro);
}

void ChoreographerReceiver::onRefreshRateCallback(int64_t vsyncPeriodNanos, void* user) {
    ATrace_setCounter("vsync_period(ms)", vsyncPeriodNanos / kNanosPerMilli);
    static_cast<ChoreographerReceiver*>(user)->refreshRateUpdated(vsyncPeriodNanos / kNanosPerMicro);
}

void ChoreographerReceiver::collectObserversLocked() {
    mNotified.clear();
    for (const auto& weak : mObservers) {
        if (std::shared_ptr<ChoreographerInfoObserver> observer = weak.lock()) mNotified.push_back(std::move(observer));
    }
}

void ChoreographerReceiver::frameUpdated(int64_t frameTimeUs, int64_t intervalUs) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mFrameCallbackPending = false;
        collectObserversLocked();
    }
    for (const auto& observer : mNotified) observer->vsyncUpdated(frameTimeUs, intervalUs);
    mNotified.clear();
}

void ChoreographerReceiver::refreshRateUpdated(int64_t periodUs) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mRefreshPeriodUs = periodUs;
        collectObserversLocked();
    }
    for (const auto& observer : mNotified) observer->refreshRateUpdated(periodUs);
    mNotified.clear();
}

int ChoreographerReceiver::addObserver(const std::shared_ptr<ChoreographerInfoObserver>& observer) {
    std::lock_guard<std::mutex> l(mLock);
    if (mObservers.empty() && mChoreographer != nullptr) {
        ALOGI("%s registerRefreshRateCallback", "addObserver");
        AChoreographer_registerRefreshRateCallback(mChoreographer, onRefreshRateCallback, this);
        mLooper->wake();  // the thread's next turn asks for a frame callback
    }
    observer->refreshRateUpdated(mRefreshPeriodUs);
    mObservers.push_back(observer);
    return 0;
}

int ChoreographerReceiver::removeObserver(const std::shared_ptr<ChoreographerInfoObserver>& observer) {
    std::lock_guard<std::mutex> l(mLock);
    // Expired entries are kept; only live entries of this observer go.
    for (auto it = mObservers.begin(); it != mObservers.end();) {
        std::shared_ptr<ChoreographerInfoObserver> entry = it->lock();
        if (entry != nullptr && entry == observer) {
            it = mObservers.erase(it);
        } else {
            ++it;
        }
    }
    // A frame callback already requested stays pending until it arrives (and then notifies nobody):
    // an observer added before that must not make the thread ask again, or one vsync would be
    // reported twice.
    if (mObservers.empty() && mChoreographer != nullptr) {
        ALOGI("%s unregisterRefreshRateCallback", "removeObserver");
        AChoreographer_unregisterRefreshRateCallback(mChoreographer, onRefreshRateCallback, this);
    }
    return 0;
}

}  // namespace ZUUtils
