// The platform's buffer fence. On this platform every fence is already signalled: waits return at once.
#pragma once

#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class Fence : public LightRefBase<Fence> {
public:
    enum { TIMEOUT_NEVER = -1 };
    static const sp<Fence> NO_FENCE;

    Fence() = default;
    explicit Fence(int /*fenceFd*/) {}
    bool isValid() const { return false; }
    int get() const { return -1; }
    int dup() const { return -1; }
    status_t wait(int /*timeoutMs*/) { return OK; }
    status_t waitForever(const char* /*logname*/) { return OK; }
};

}  // namespace android
