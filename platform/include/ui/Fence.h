// The platform's buffer fence: a file descriptor that becomes readable once the work it stands for is done
// (a frame's read-back into its buffer). A fence without a descriptor is already signalled: waits return at once.
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class Fence : public LightRefBase<Fence> {
public:
    enum { TIMEOUT_NEVER = -1 };
    // Never destroyed: buffers are queued with it while exit() runs the destructors.
    static const sp<Fence>& NO_FENCE;

    Fence() = default;
    explicit Fence(int fenceFd);  // takes the descriptor (-1: signalled)
    ~Fence();
    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    bool isValid() const { return mFd >= 0; }
    int get() const { return mFd; }
    int dup() const;
    // OK once signalled; TIMED_OUT when `timeoutMs` (TIMEOUT_NEVER: no bound) passes first.
    status_t wait(int timeoutMs);
    status_t waitForever(const char* logname);

private:
    int mFd = -1;
};

}  // namespace android

namespace platform {
// A new pending fence's descriptor, or -1 when none can be made; signalFenceFd signals it for every descriptor
// duplicated from it.
int createFenceFd();
void signalFenceFd(int fd);
}  // namespace platform
