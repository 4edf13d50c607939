// The process-wide display listener: a "ChoreographerReceiver" thread that receives the display's
// vsync and refresh-rate callbacks in its native message loop and fans them out to observers.
// addObserver and removeObserver run on component threads; the callbacks run on the receiver thread.
#pragma once

#include <utils/Thread.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ZUUtils/ChoreographerInfoObserver.h"

struct AChoreographer;
struct AChoreographerFrameCallbackData;

namespace android {
class Looper;
}

namespace ZUUtils {

class ChoreographerReceiver : public android::Thread {
public:
    // The single receiver; the first call starts its thread.
    static android::sp<ChoreographerReceiver> getInstance();

    // Both always return 0.
    int addObserver(const std::shared_ptr<ChoreographerInfoObserver>& observer);
    int removeObserver(const std::shared_ptr<ChoreographerInfoObserver>& observer);

    // Fan-out of one vsync and of a refresh-rate change, on the receiver thread.
    void frameUpdated(int64_t frameTimeUs, int64_t intervalUs);
    void refreshRateUpdated(int64_t periodUs);

    ~ChoreographerReceiver() override;

private:
    ChoreographerReceiver();

    android::status_t readyToRun() override;
    bool threadLoop() override;

    static void onFrameCallback(const AChoreographerFrameCallbackData* data, void* user);
    static void onRefreshRateCallback(int64_t vsyncPeriodNanos, void* user);

    std::mutex mLock;
    std::vector<std::weak_ptr<ChoreographerInfoObserver>> mObservers;  // in order of registration
    android::sp<android::Looper> mLooper;
    AChoreographer* mChoreographer = nullptr;
    bool mFrameCallbackPending = false;
    int64_t mRefreshPeriodUs = 0;
    // The live observers of one notification, called without mLock: an observer whose last reference goes
    // in its callback removes itself. Used on the receiver's thread only.
    std::vector<std::shared_ptr<ChoreographerInfoObserver>> mNotified;
    void collectObserversLocked();
};

}  // namespace ZUUtils
