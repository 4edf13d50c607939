// A binary semaphore: taken on one thread and released on another (which a mutex must not be).
// Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace kp {
namespace utils {

class BinarySemaphore {
public:
    BinarySemaphore() = default;
    BinarySemaphore(const BinarySemaphore&) = delete;
    BinarySemaphore& operator=(const BinarySemaphore&) = delete;

    void acquire() {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [this] { return !taken; });
        taken = true;
    }
    bool try_acquire() {
        std::lock_guard<std::mutex> lock(mutex);
        if (taken) return false;
        taken = true;
        return true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = false;
        }
        released.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool taken = false;
};

}  // namespace utils
}  // namespace kp
