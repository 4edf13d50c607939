/*
 * Posts tick tasks to a listener at a target frame rate. Display notifications arrive through an
 * observer, which turns them into tasks for this object's looper. There each vsync decides the
 * source of ticks: counted vsyncs when the display rate is a whole multiple of the target,
 * otherwise a timer task that posts itself again. The control calls reach that logic through
 * atomics, while mLock guards the looper and observer pointers. The object must be owned by a
 * shared_ptr before init, and start and pause fail until init has created the looper.
 */
#include "ZUUtils/RendererCallback.h"

#include <cmath>

#define LOG_TAG "RendererCallback"
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/ChoreographerReceiver.h"

using VUVurevoruvo::Looper;
using VUVurevoruvo::Task;

namespace ZUUtils {

namespace {

constexpr int kInvalidOperation = -38;
constexpr float kMinFps = 15.0f;
constexpr float kMaxFps = 120.0f;
constexpr float kMicrosPerSecond = 1000000.0f;
// Neighbouring floats near 15 are already about 9.5e-7 apart, so for valid rates a difference
// below this means equal rates.
constexpr float kFpsEpsilon = 1.1920929e-7f;
constexpr int32_t kLooperPriority = -2;

// Task codes of the source's own looper, and the notification types of what kChoreographer.
constexpr uint32_t kWhatTimerTick = 0;
constexpr uint32_t kWhatChoreographer = 1;
constexpr int32_t kTypeRefreshRate = 0;
constexpr int32_t kTypeVsync = 1;

// NaN fails this test as well as an out-of-range target.
bool isValidFps(float fps) { return fps >= kMinFps && fps <= kMaxFps; }

// The fraction is cut off: 60 fps gives 16666 and 24 fps gives 41666 microseconds.
int64_t periodUsFor(float fps) { return static_cast<int64_t>(kMicrosPerSecond / fps); }

}  // namespace

RendererCallback::ChoreographerObserver::ChoreographerObserver(const std::shared_ptr<Task>& task) : mTask(task) {}

void RendererCallback::ChoreographerObserver::refreshRateUpdated(int64_t periodUs) {
    // The stored task is only a template. Each notification fills its own copy, so one still
    // waiting in the queue keeps its values.
    std::shared_ptr<Task> task = mTask->dup();
    task->setInt("type", kTypeRefreshRate);
    task->setLong("vsyncPeriodUs", periodUs);
    task->post();
}

void RendererCallback::ChoreographerObserver::vsyncUpdated(int64_t frameTimeUs, int64_t intervalUs) {
    std::shared_ptr<Task> task = mTask->dup();
    task->setInt("type", kTypeVsync);
    task->setLong("vsyncTimeUs", frameTimeUs);
    task->setLong("intervalUs", intervalUs);
    task->post();
}

RendererCallback::RendererCallback(const std::shared_ptr<Task>& notify) : mNotify(notify) {
    ALOGI("%s", "RendererCallback");
    CHECK(notify != nullptr);
}

RendererCallback::~RendererCallback() {
    ALOGI("%s", "~RendererCallback");
    // stop() identifies the handler by id(), since shared_from_this() no longer works during
    // destruction. After an earlier stop() it returns early.
    stop();
    ALOGI("%s out", "~RendererCallback");
}

bool RendererCallback::hasLooper() {
    std::lock_guard<std::mutex> l(mLock);
    return mLooper != nullptr;
}

int RendererCallback::init(float targetFps) {
    if (!isValidFps(targetFps)) {
        ALOGE("%s invalid targetFps %f", "init", targetFps);
        return kInvalidOperation;
    }
    android::sp<ChoreographerReceiver> receiver = ChoreographerReceiver::getInstance();
    if (receiver == nullptr) {
        ALOGE("%s ChoreographerReceiver::getInstance nullptr", "init");
        return kInvalidOperation;
    }
    auto observer = std::make_shared<ChoreographerObserver>(std::make_shared<Task>(kWhatChoreographer, shared_from_this()));
    {
        // The lock covers just the assignment and is not held during the call into the receiver.
        std::lock_guard<std::mutex> l(mLock);
        mObserver = observer;
    }
    receiver->addObserver(observer);

    const int64_t periodUs = periodUsFor(targetFps);
    mTickPeriodUs = periodUs;
    ALOGI("%s targetFps %f, callback periodUs %ld", "init", targetFps, static_cast<long>(periodUs));
    mTargetFps = targetFps;

    std::lock_guard<std::mutex> l(mLock);
    // A repeated init keeps the running looper and changes only the observer and the rate.
    if (mLooper == nullptr) {
        mLooper = std::make_shared<Looper>();
        mLooper->setName("RendererCallback");
        mLooper->start(false, false, kLooperPriority);
        mLooper->registerHandler(shared_from_this());
    }
    return 0;
}

int RendererCallback::start() {
    ALOGI("%s mPaused %d", "start", mPaused.load());
    if (!hasLooper()) {
        ALOGE("%s Looper is not created", "start");
        return kInvalidOperation;
    }
    // Nothing is posted here; the next vsync notification sees the cleared flag and resumes
    // counting or starts the timer.
    mPaused = false;
    return 0;
}

int RendererCallback::pause() {
    ALOGI("%s mPaused %d", "pause", mPaused.load());
    if (!hasLooper()) {
        ALOGE("%s Looper is not created", "pause");
        return kInvalidOperation;
    }
    // Only the change from running to paused raises the generation. A timer tick already queued
    // then carries an old number and is dropped, even if start() runs before it arrives.
    if (!mPaused.exchange(true)) ++mGeneration;
    return 0;
}

void RendererCallback::stop() {
    ALOGI("%s", "stop");
    std::shared_ptr<Looper> looper;
    std::shared_ptr<ChoreographerObserver> observer;
    {
        // Taking both pointers out under the lock lets the shutdown below run without it, and
        // makes a second call find no looper and return.
        std::lock_guard<std::mutex> l(mLock);
        looper = std::move(mLooper);
        observer = std::move(mObserver);
        mLooper = nullptr;
        mObserver = nullptr;
    }
    if (looper == nullptr) return;
    // The observer goes first so that the display source stops feeding the looper before it is
    // shut down.
    ChoreographerReceiver::getInstance()->removeObserver(observer);
    observer.reset();
    looper->stop();
    looper->unregisterHandler(id());
}

int RendererCallback::updateTargetFps(float fps) {
    // NaN fails this comparison and is then rejected by the range check.
    if (std::fabs(fps - mTargetFps.load()) < kFpsEpsilon) return 0;
    if (!isValidFps(fps)) {
        ALOGE("%s invalid targetFps %f, use kInitialFps fps", "updateTargetFps", fps);
        return kInvalidOperation;
    }
    const int64_t periodUs = periodUsFor(fps);
    // A running timer uses the new period when it next posts itself; vsync counting picks up the
    // new target at the next vsync.
    mTickPeriodUs = periodUs;
    ALOGI("%s targetFps %f, callback periodUs %ld", "updateTargetFps", fps, static_cast<long>(periodUs));
    mTargetFps = fps;
    return 0;
}

void RendererCallback::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatChoreographer:
            onChoreographerNotify(task);
            break;
        case kWhatTimerTick:
            onTimerTick(task);
            break;
        default:
            ALOGE("%s unhandled message %d", "onTaskReceived", static_cast<int>(task->what()));
            TRESPASS();
    }
}

void RendererCallback::onChoreographerNotify(const std::shared_ptr<Task>& task) {
    int32_t type;
    CHECK(task->findInt("type", &type));
    if (type == kTypeVsync) {
        int64_t vsyncTimeUs;
        int64_t intervalUs;
        CHECK(task->findLong("vsyncTimeUs", &vsyncTimeUs));
        CHECK(task->findLong("intervalUs", &intervalUs));
        onVsyncUpdated(vsyncTimeUs, intervalUs);
    } else if (type == kTypeRefreshRate) {
        int64_t vsyncPeriodUs;
        CHECK(task->findLong("vsyncPeriodUs", &vsyncPeriodUs));
        // The refresh rate is only logged, because onVsyncUpdated derives the rate from each vsync
        // interval.
        ALOGI("RefreshRateUpdated interval %ld", static_cast<long>(vsyncPeriodUs));
    } else {
        ALOGE("%s unhandled message %d", "onChoreographerNotify", type);
        TRESPASS();
    }
}

void RendererCallback::onVsyncUpdated(int64_t /*vsyncTimeUs*/, int64_t intervalUs) {
    // A non-positive interval has no rate: it would make r infinite or negative.
    if (intervalUs <= 0) return;
    const float target = mTargetFps.load();
    const bool paused = mPaused.load();
    const float r = kMicrosPerSecond / static_cast<float>(intervalUs);
    // k is the number of vsyncs to skip between ticks. An interval of 10000 gives r = 100: a
    // target of 25 leaves remainder 0 and k = 3, while a target of 30 leaves remainder 10 and
    // selects the timer.
    const int32_t k = static_cast<int32_t>(r / target - 1.0f);
    const float remainder = std::fmod(r, target);

    if (remainder == 0.0f && k >= 0) {
        if (!mVsyncMode) {
            ALOGI("%s use vsync callback vsyncFps %f, targetFps %f, skipCount %d, mPaused %d", "onVsyncUpdated", r,
                  target, mSkipCount, paused);
            mSkipCount = k;
            mSkipCountTargetFps = target;
            // Zero lets this same vsync post a tick, unless paused.
            mCurrentSkipCount = 0;
            mVsyncMode = true;
        }
        if (r != mVsyncFps) {
            const float old = mVsyncFps;
            ALOGI("%s vsync period is changed %f -> %f, mPaused %d, mCurrentSkipCount %d", "onVsyncUpdated", old, r,
                  paused, mCurrentSkipCount);
            // The remaining count shifts by the rate ratio minus one: 100 to 50 takes 1 off, 50 to
            // 100 adds 1. A result below 1 means no more skipping. Just after a switch to vsync
            // mode the count is 0, so the earlier rate is not used.
            if (mCurrentSkipCount >= 1) {
                if (old > r) {
                    mCurrentSkipCount -= static_cast<int32_t>(old / r - 1.0f);
                } else {
                    mCurrentSkipCount += static_cast<int32_t>(r / old - 1.0f);
                }
            }
            mVsyncFps = r;
            mSkipCount = k;
            mSkipCountTargetFps = target;
        } else if (target != mSkipCountTargetFps) {
            // The target changed at the same display rate: take its skip count from now on.
            mSkipCount = k;
            mSkipCountTargetFps = target;
            // Without the cap the old, longer wait would run out first. At 100 Hz, going from 25
            // to 50 fps cuts a remaining 3 to 1.
            if (mCurrentSkipCount > k) mCurrentSkipCount = k;
        }
        // Pausing returns only after the bookkeeping, so rate and skip count stay current while
        // the countdown stands still.
        if (paused) return;
        if (mCurrentSkipCount >= 1) {
            --mCurrentSkipCount;
            return;
        }
        // With a skip count of 3, the next three vsyncs count down to 0 and the fourth posts
        // again.
        mCurrentSkipCount = mSkipCount;
        postTick();
        return;
    }

    if (mVsyncMode) {
        mVsyncMode = false;
        mTimerScheduled = true;
        // A tick left over from an earlier timer phase now has an outdated number, so onTimerTick
        // posts nothing for it.
        ++mGeneration;
        ALOGI("%s use internal callback vsyncFps %f, targetFps %f, skipCount %d, remainder %f, mPaused %d",
              "onVsyncUpdated", r, target, k, remainder, paused);
        startTimerChain();
        return;
    }
    // In timer mode a vsync serves only to start the timer when none is pending, for instance
    // after a pause.
    if (mTimerScheduled || paused) return;
    mTimerScheduled = true;
    startTimerChain();
}

void RendererCallback::startTimerChain() {
    auto tick = std::make_shared<Task>(kWhatTimerTick, shared_from_this());
    // The number stays in the task through every repost, tying the whole chain to the generation
    // it started in.
    tick->setInt("generation", mGeneration.load());
    tick->post(mTickPeriodUs.load());
}

void RendererCallback::onTimerTick(const std::shared_ptr<Task>& task) {
    // Cleared before the checks so that each early return leaves the next vsync free to start the
    // timer again.
    mTimerScheduled = false;
    if (mVsyncMode || mPaused.load()) return;
    int32_t generation;
    CHECK(task->findInt("generation", &generation));
    const int32_t current = mGeneration.load();
    if (generation != current) {
        ALOGI("%s generation is mismatched (%d vs %d)", "onTaskReceived", generation, current);
        return;
    }
    mTimerScheduled = true;
    postTick();
    // The same task goes back with its generation, and the period is read afresh so that a new
    // target takes effect.
    task->post(mTickPeriodUs.load());
}

void RendererCallback::postTick() {
    std::shared_ptr<Task> tick = mNotify->dup();
    // The listener gets the time of posting, not the vsync time.
    tick->setLong(kTickTimeUs, VUVurevoruvo::Looper::GetNowUs());
    tick->post();
}

}  // namespace ZUUtils
