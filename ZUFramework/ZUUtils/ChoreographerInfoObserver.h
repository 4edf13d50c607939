// Receiver of display notifications from the ChoreographerReceiver.
#pragma once

#include <cstdint>

namespace ZUUtils {

// Called with the receiver's lock held: implementations do little (post a task) and never call
// back into the receiver.
class ChoreographerInfoObserver {
public:
    virtual ~ChoreographerInfoObserver() = default;
    virtual void refreshRateUpdated(int64_t periodUs) = 0;
    virtual void vsyncUpdated(int64_t frameTimeUs, int64_t intervalUs) = 0;
};

}  // namespace ZUUtils
