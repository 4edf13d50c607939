// The file-mode hand-over queue between a decoder thread and an analysis thread. Any thread; its bound comes
// from the semaphores of the SharedContext, not from the queue itself.
#pragma once

#include "pipe/FrameBufferType.h"
#include "pipe/Semaphore.h"

#include <deque>
#include <memory>
#include <mutex>

namespace MediaContextAnalyzer {

template <typename T>
class MediaQueue {
public:
    MediaQueue() : mGuard(std::make_unique<Semaphore>(1)) {}
    MediaQueue(const MediaQueue&) = delete;
    MediaQueue& operator=(const MediaQueue&) = delete;

    // The elements are not owned: push hands one in, pop takes it out without deleting it.
    void push(T* element);
    // The first element, or null when the queue is empty.
    T* front();
    void pop();
    size_t size();

private:
    std::deque<T*> mQueue;
    std::unique_ptr<Semaphore> mGuard;
    std::mutex mMutex;
};

extern template class MediaQueue<FrameBufferType>;

}  // namespace MediaContextAnalyzer
