// The queue of converted frames of one video layer, between the layer's dispatchers (producers, "ZUDispatcher"
// loopers) and the video renderer (consumer). It also keeps the two frames a transition needs from outside the
// queue, and wakes a waiting producer or consumer by posting the task it left. Never blocks; the queue is a ring
// that allocates only when it grows past its largest length so far. Every operation holds the one pool mutex;
// tasks are posted, never run, under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Media/Dispatch/BufferRing.h"

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class GraphicBufferInfo;

class VideoBufferPool {
public:
    using Info = std::shared_ptr<GraphicBufferInfo>;
    using Task = std::shared_ptr<VUVurevoruvo::Task>;

    VideoBufferPool() = default;
    ~VideoBufferPool();
    VideoBufferPool(const VideoBufferPool&) = delete;
    VideoBufferPool& operator=(const VideoBufferPool&) = delete;

    // Appends the frame and posts a waiting consumer's task once.
    void enqueue(const Info& info);
    // Removes the oldest frame and posts a waiting producer's task once.
    void pop();
    Info front() const;
    // The frame queued right after the oldest one, or null.
    Info second() const;
    // The oldest frame; when empty, keeps the task to post at the next enqueue.
    Info front(const Task& task);
    int size() const;
    // True when fewer than count frames are queued; otherwise keeps the task to post at the next pop.
    bool isBufferAvailable(const Task& task, int count);
    void setStartTransitionBufferInfo(const Info& info);
    void setEndTransitionBufferInfo(const Info& info);
    Info getStartTransitionBufferInfo() const;
    Info getEndTransitionBufferInfo() const;
    // Drops the frames, the waiting tasks (unposted) and the transition frames.
    void flush();
    // Counts the frames enqueued and the work the producer reports while it has no frame to give (a long seek
    // decoding towards its target): a consumer waiting for a frame tells a busy producer from a stuck one by
    // the count changing. Any thread.
    void noteProgress() { mProgress.fetch_add(1, std::memory_order_relaxed); }
    uint64_t progress() const { return mProgress.load(std::memory_order_relaxed); }

private:
    void flush_l();

    mutable std::mutex mLock;
    BufferRing<GraphicBufferInfo> mBufferInfoQueue;
    Info mStartTransitionBufferInfo;
    Info mEndTransitionBufferInfo;
    Task mBufferAvailableTask;
    Task mFrontTask;
    std::atomic<uint64_t> mProgress{0};
};

}  // namespace ROVivazevazo
