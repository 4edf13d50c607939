/*
 * Holds one process-wide set of waits, copied in and out under a lock so readers get a consistent
 * record.
 */
#include "output/OutputWaits.h"

#include <mutex>

namespace android {

namespace {
std::mutex gWaitsLock;
OutputWaits gWaits;
}  // namespace

OutputWaits OutputWaits::current() {
    std::lock_guard<std::mutex> lock(gWaitsLock);
    return gWaits;
}

void OutputWaits::set(const OutputWaits& waits) {
    std::lock_guard<std::mutex> lock(gWaitsLock);
    gWaits = waits;
}

}  // namespace android
