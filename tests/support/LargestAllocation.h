// The largest single allocation made while a probe lives, seen through the sanitizer runtime's allocation hook.
#pragma once

#include <cstddef>

namespace testsupport {

class LargestAllocation {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    // False without a sanitizer runtime (nothing is seen then).
    static bool available();
    // The largest allocation of any thread since the probe was made.
    size_t bytes() const;
};

}  // namespace testsupport
