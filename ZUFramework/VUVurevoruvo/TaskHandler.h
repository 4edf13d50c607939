// Base class of every task receiver. The owner creates it through a shared pointer and registers it
// on a looper; onTaskReceived then runs on that looper's thread, one task at a time. Id and looper are
// written by the roster (any thread) and readable by the owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace VUVurevoruvo {

class Looper;
class Task;

class TaskHandler : public std::enable_shared_from_this<TaskHandler> {
public:
    TaskHandler();
    virtual ~TaskHandler();

    // The id given by the roster; 0 while not registered.
    int32_t id() const { return mID.load(); }
    std::weak_ptr<Looper> getLooper() const;

    // Called by Task::deliver on the looper thread.
    void deliverTask(const std::shared_ptr<Task>& task);
    // Every component implements it; runs on the looper thread.
    virtual void onTaskReceived(const std::shared_ptr<Task>& task) = 0;

protected:
    // Counts deliveries per what code as well (off by default).
    void setVerboseStats(bool verbose) { mVerboseStats = verbose; }

private:
    friend class LooperRoster;
    void setID(int32_t id, const std::weak_ptr<Looper>& looper);

    std::atomic<int32_t> mID;
    mutable std::mutex mLooperLock;  // guards mLooper, written by the roster from any thread
    std::weak_ptr<Looper> mLooper;
    bool mVerboseStats;
    uint64_t mMessageCounter;
    std::map<uint32_t, uint32_t> mMessages;

    TaskHandler(const TaskHandler&) = delete;
    TaskHandler& operator=(const TaskHandler&) = delete;
};

}  // namespace VUVurevoruvo
