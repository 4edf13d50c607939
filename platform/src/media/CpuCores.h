// The processors this process may run on, for the thread counts of the codecs.
#pragma once

#include <sched.h>

#include <algorithm>

namespace platform {

// The processors in the process's affinity mask (at least 1), read once: a process started on two cores of a
// larger machine runs its threads on those two.
inline int usableCores() {
    static const int cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
        return std::max(1, CPU_COUNT(&set));
    }();
    return cores;
}

}  // namespace platform
