// Handlers and helpers shared by the message-system tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace testsupport {

constexpr std::chrono::milliseconds kWaitTimeout(5000);

// Runs a callback for every delivered task and records the "seq" values in delivery order.
class RecordingHandler : public VUVurevoruvo::TaskHandler {
public:
    using Callback = std::function<void(const std::shared_ptr<VUVurevoruvo::Task>&)>;
    explicit RecordingHandler(Callback callback = nullptr) : mCallback(std::move(callback)) {}

    std::vector<int32_t> seen() const {
        std::lock_guard<std::mutex> l(mLock);
        return mSeen;
    }
    // Waits until `count` tasks have been delivered.
    bool waitForCount(size_t count) const {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kWaitTimeout, [&] { return mSeen.size() >= count; });
    }
    // Waits until a task with this "seq" value has been delivered.
    bool waitForSeq(int32_t seq) const {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(
            l, kWaitTimeout, [&] { return std::find(mSeen.begin(), mSeen.end(), seq) != mSeen.end(); });
    }

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override {
        if (mCallback) mCallback(task);
        int32_t seq = -1;
        task->findInt("seq", &seq);
        std::lock_guard<std::mutex> l(mLock);
        mSeen.push_back(seq);
        mChanged.notify_all();
    }

private:
    Callback mCallback;
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<int32_t> mSeen;
};

// A one-shot flag that threads can wait on with a bound.
class Latch {
public:
    void open() {
        std::lock_guard<std::mutex> l(mLock);
        mOpen = true;
        mChanged.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kWaitTimeout, [&] { return mOpen; });
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mOpen = false;
};

}  // namespace testsupport
