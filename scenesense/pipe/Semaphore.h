// A counting semaphore whose release lets every present and future wait return at once. Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace MediaContextAnalyzer {

class Semaphore {
public:
    explicit Semaphore(uint64_t initialCount) : count(initialCount) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Waits for a token, or returns at once once released.
    void wait();
    void post();
    void release();
    uint64_t available();

private:
    uint64_t count;
    std::mutex mutex;
    std::condition_variable condition;
    bool released = false;
};

}  // namespace MediaContextAnalyzer
