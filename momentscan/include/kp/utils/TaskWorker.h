// A worker thread that runs queued tasks one at a time in push order, polling its ring.
// Any thread may push; the worker's own thread runs the tasks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace kp {
namespace utils {

// Fixed storage of N elements addressed by ring index.
template <typename T, size_t N>
class CircularBuffer {
public:
    static constexpr size_t capacity() { return N; }
    T& operator[](size_t index) { return slots[index % N]; }
    const T& operator[](size_t index) const { return slots[index % N]; }
    static size_t next(size_t index) { return (index + 1) % N; }

private:
    T slots[N];
};

// Single-consumer ring of N slots: empty when the indices are equal, so N - 1 can be pending.
// A push onto a full ring waits until the consumer frees a slot.
template <typename T, size_t N>
class CircularQueue {
public:
    T& push(T&& item) {
        std::unique_lock<std::mutex> lock(producer_mutex);
        // The write index is read after the wait: another producer may have pushed meanwhile.
        space_freed.wait(lock, [this] {
            return CircularBuffer<T, N>::next(write_index.load(std::memory_order_relaxed)) !=
                   read_index.load(std::memory_order_acquire);
        });
        const size_t w = write_index.load(std::memory_order_relaxed);
        const size_t next = CircularBuffer<T, N>::next(w);
        T& slot = storage[w];
        slot = std::move(item);
        write_index.store(next, std::memory_order_release);
        return slot;
    }

    bool empty() const {
        return read_index.load(std::memory_order_acquire) == write_index.load(std::memory_order_acquire);
    }

    // Consumer only: moves the oldest item out and frees its slot. False when empty.
    bool pop(T& out) {
        size_t r = read_index.load(std::memory_order_relaxed);
        if (r == write_index.load(std::memory_order_acquire)) return false;
        out = std::move(storage[r]);
        if (!read_index.compare_exchange_strong(r, CircularBuffer<T, N>::next(r), std::memory_order_acq_rel)) {
            return false;
        }
        // Taking the producers' mutex orders the wake-up after a producer's fullness check.
        { std::lock_guard<std::mutex> lock(producer_mutex); }
        space_freed.notify_all();
        return true;
    }

private:
    CircularBuffer<T, N> storage;
    std::atomic<size_t> read_index{0};
    std::atomic<size_t> write_index{0};
    std::mutex producer_mutex;
    std::condition_variable space_freed;
};

template <size_t N>
class TaskWorker {
public:
    TaskWorker(const char* name, long poll_ms) : name(name), running(true) {
        thread = std::thread(&TaskWorker::loop, this, poll_ms);
    }

    virtual ~TaskWorker() { stop(); }

    TaskWorker(const TaskWorker&) = delete;
    TaskWorker& operator=(const TaskWorker&) = delete;

    // Runs every task still queued, then ends the thread. Safe to call more than once.
    void stop() {
        running.store(false, std::memory_order_release);
        if (thread.joinable()) thread.join();
    }

    // Queues (object->*method)(arguments...). Arguments are copied, as by std::thread; wrap one in
    // std::ref to pass it by reference.
    template <typename Method, typename Object, typename... Args>
    std::future<void> add_task(Method method, Object* object, Args&&... args) {
        return add_task([method, object, bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
            std::apply([&](auto&&... a) { (object->*method)(a...); }, bound);
        });
    }

    template <typename Callable>
    std::future<void> add_task(Callable&& callable) {
        std::packaged_task<void()> task(std::forward<Callable>(callable));
        std::future<void> future = task.get_future();
        queue.push(std::move(task));
        return future;
    }

    const std::string& get_name() const { return name; }

protected:
    virtual void loop(long poll_ms) {
        std::packaged_task<void()> task;
        for (;;) {
            if (queue.pop(task)) {
                task();
                task = std::packaged_task<void()>();
                continue;
            }
            if (!running.load(std::memory_order_acquire) && queue.empty()) return;
            if (poll_ms >= 1) std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
        }
    }

private:
    std::string name;
    std::atomic<bool> running;
    CircularQueue<std::packaged_task<void()>, N> queue;
    std::thread thread;
};

constexpr size_t kTaskRingSlots = 64;
constexpr long kWorkerPollMs = 2;
using Worker = TaskWorker<kTaskRingSlots>;

}  // namespace utils
}  // namespace kp
