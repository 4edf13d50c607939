#include "pipe/Semaphore.h"

namespace MediaContextAnalyzer {

void Semaphore::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return released || count != 0; });
    // A released semaphore hands out no tokens, so the count never wraps.
    if (count != 0) --count;
}

void Semaphore::post() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    condition.notify_one();
}

void Semaphore::release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    condition.notify_all();
}

uint64_t Semaphore::available() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

}  // namespace MediaContextAnalyzer
