// A presentation position of an audio output: frames played and the monotonic time they were played at.
#pragma once

#include <cstdint>
#include <ctime>

namespace android {

struct AudioTimestamp {
    uint32_t mPosition = 0;
    struct timespec mTime = {0, 0};
};

}  // namespace android
