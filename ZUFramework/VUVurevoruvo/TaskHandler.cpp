/*
 * Hands a delivered task to the subclass's onTaskReceived and counts it afterwards, by its what
 * code as well when verbose stats are on. The looper reference is read and written under
 * mLooperLock, while the id is atomic and can be read without it.
 */
#include "VUVurevoruvo/TaskHandler.h"

#include "VUVurevoruvo/Task.h"

namespace VUVurevoruvo {

TaskHandler::TaskHandler() : mID(0), mVerboseStats(false), mMessageCounter(0) {}

TaskHandler::~TaskHandler() = default;

std::weak_ptr<Looper> TaskHandler::getLooper() const {
    std::lock_guard<std::mutex> l(mLooperLock);
    return mLooper;
}

void TaskHandler::setID(int32_t id, const std::weak_ptr<Looper>& looper) {
    std::lock_guard<std::mutex> l(mLooperLock);
    mID = id;
    mLooper = looper;
}

void TaskHandler::deliverTask(const std::shared_ptr<Task>& task) {
    onTaskReceived(task);
    mMessageCounter++;
    if (mVerboseStats) {
        uint32_t what = task->what();
        auto it = mMessages.find(what);
        if (it == mMessages.end()) {
            mMessages.emplace(what, 1);
        } else {
            it->second++;
        }
    }
}

}  // namespace VUVurevoruvo
