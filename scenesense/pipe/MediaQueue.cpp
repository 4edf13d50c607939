/*
 * Keeps borrowed pointers in arrival order, with each operation running under mMutex.
 */
#include "pipe/MediaQueue.h"

namespace MediaContextAnalyzer {

template <typename T>
void MediaQueue<T>::push(T* element) {
    std::lock_guard<std::mutex> lock(mMutex);
    mGuard->wait();
    mQueue.push_back(element);
    mGuard->post();
}

template <typename T>
T* MediaQueue<T>::front() {
    // The element stays queued until pop, a separate locked step, so one consumer at a time must
    // do both.
    std::lock_guard<std::mutex> lock(mMutex);
    mGuard->wait();
    T* element = mQueue.empty() ? nullptr : mQueue.front();
    mGuard->post();
    return element;
}

template <typename T>
void MediaQueue<T>::pop() {
    std::lock_guard<std::mutex> lock(mMutex);
    mGuard->wait();
    if (!mQueue.empty()) mQueue.pop_front();
    mGuard->post();
}

template <typename T>
size_t MediaQueue<T>::size() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mQueue.size();
}

// Emits the member bodies, visible only here; another element type needs its own line.
template class MediaQueue<FrameBufferType>;

}  // namespace MediaContextAnalyzer
