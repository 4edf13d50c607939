// Holds a layer's converted frames in arrival order and hands them out from the front, with two
// separate slots for transition frames. front(task) and isBufferAvailable() answer at once; when
// the answer is no they leave one task behind, which the next enqueue() or pop() posts and
// forgets. Each public method takes mLock itself, and flush_l() serves the callers that already
// hold it.
#define LOG_TAG "VideoBufferPool"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

VideoBufferPool::~VideoBufferPool() {
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI_AS("~VideoBufferPool", "[%s] %s bufferInfoQueue(size = %zu) will be clear.", mBufferInfoQueue.size());
    flush_l();
}

void VideoBufferPool::enqueue(const Info& info) {
    if (!info) return;
    std::lock_guard<std::mutex> l(mLock);
    MM_LOGI("[%s] %s enter graphicBufferIndex = %d, seekTimeMS = %ld", info->graphicBufferIndex,
            static_cast<long>(info->seekTimeMs));
    mBufferInfoQueue.pushBack(info);
    noteProgress();
    if (mFrontTask) {
        // A stored task is good for one wake-up: it is dropped after posting, so a consumer that
        // must wait again has to call front(task) again.
        mFrontTask->post();
        mFrontTask.reset();
    }
}

void VideoBufferPool::pop() {
    std::lock_guard<std::mutex> l(mLock);
    if (mBufferInfoQueue.empty()) {
        MM_LOGE("[%s] %s queue is empty.");
        return;
    }
    mBufferInfoQueue.popFront();
    if (mBufferAvailableTask) {
        MM_LOGD("[%s] %s isBufferAvailable");
        mBufferAvailableTask->post();
        mBufferAvailableTask.reset();
    }
}

VideoBufferPool::Info VideoBufferPool::front() const {
    std::lock_guard<std::mutex> l(mLock);
    return mBufferInfoQueue.empty() ? nullptr : mBufferInfoQueue.front();
}

VideoBufferPool::Info VideoBufferPool::second() const {
    std::lock_guard<std::mutex> l(mLock);
    return mBufferInfoQueue.size() < 2 ? nullptr : mBufferInfoQueue.at(1);
}

// The emptiness check and the storing of the task happen under one lock, so an enqueue() cannot
// slip in between and leave the consumer waiting. A later task replaces an earlier one.
VideoBufferPool::Info VideoBufferPool::front(const Task& task) {
    std::lock_guard<std::mutex> l(mLock);
    if (mBufferInfoQueue.empty()) {
        mFrontTask = task;
        return nullptr;
    }
    mFrontTask.reset();
    return mBufferInfoQueue.front();
}

int VideoBufferPool::size() const {
    std::lock_guard<std::mutex> l(mLock);
    return static_cast<int>(mBufferInfoQueue.size());
}

// With count 3, two queued frames return true, while three keep the task and return false. A count
// of 0 or less skips the size test and gives false.
bool VideoBufferPool::isBufferAvailable(const Task& task, int count) {
    std::lock_guard<std::mutex> l(mLock);
    if (count > 0 && mBufferInfoQueue.size() < static_cast<size_t>(count)) {
        mBufferAvailableTask.reset();
        return true;
    }
    mBufferAvailableTask = task;
    return false;
}

void VideoBufferPool::setStartTransitionBufferInfo(const Info& info) {
    std::lock_guard<std::mutex> l(mLock);
    mStartTransitionBufferInfo = info;
}

void VideoBufferPool::setEndTransitionBufferInfo(const Info& info) {
    std::lock_guard<std::mutex> l(mLock);
    mEndTransitionBufferInfo = info;
}

VideoBufferPool::Info VideoBufferPool::getStartTransitionBufferInfo() const {
    std::lock_guard<std::mutex> l(mLock);
    return mStartTransitionBufferInfo;
}

VideoBufferPool::Info VideoBufferPool::getEndTransitionBufferInfo() const {
    std::lock_guard<std::mutex> l(mLock);
    return mEndTransitionBufferInfo;
}

void VideoBufferPool::flush() {
    std::lock_guard<std::mutex> l(mLock);
    flush_l();
}

// The caller must hold mLock; it is not recursive, so the destructor calls this and not flush().
void VideoBufferPool::flush_l() {
    MM_LOGI_AS("flush", "[%s] %s enter. queue size = %zu", mBufferInfoQueue.size());
    mBufferInfoQueue.clear();
    mBufferAvailableTask.reset();
    mFrontTask.reset();
    mStartTransitionBufferInfo.reset();
    mEndTransitionBufferInfo.reset();
    MM_LOGI_AS("flush", "[%s] %s out.");
}

}  // namespace ROVivazevazo
