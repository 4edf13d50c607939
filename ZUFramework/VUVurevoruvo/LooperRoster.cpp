// Hands out handler ids and keeps a map from each id to weak references, so that an entry keeps
// neither its looper nor its handler alive. Entries go through unregisterHandler(), or in bulk
// when their looper has died, a sweep each new Looper starts.
#define LOG_TAG "LooperRoster"
#include "VUVurevoruvo/LooperRoster.h"

#include <media/stagefright/foundation/ADebug.h>

#include <vector>

#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {

// Never destroyed: looper threads may still register and unregister handlers while the process exits.
LooperRoster& gLooperRoster = *new LooperRoster;

LooperRoster::LooperRoster() : mNextHandlerID(1) {}

int32_t LooperRoster::registerHandler(const std::shared_ptr<Looper>& looper,
                                      const std::shared_ptr<TaskHandler>& handler) {
    std::lock_guard<std::mutex> l(mLock);
    // An id of 0 means unregistered; unregisterHandler() sets it back, after which the handler may
    // be registered again.
    if (handler->id() != 0) {
        CHECK(!"A handler must only be registered once.");
    }
    int32_t handlerID = mNextHandlerID++;
    mHandlers.emplace(handlerID, HandlerInfo{looper, handler});
    handler->setID(handlerID, looper);
    return handlerID;
}

void LooperRoster::unregisterHandler(int32_t handlerId) {
    std::lock_guard<std::mutex> l(mLock);
    auto it = mHandlers.find(handlerId);
    if (it == mHandlers.end()) return;
    if (std::shared_ptr<TaskHandler> handler = it->second.mHandler.lock()) {
        handler->setID(0, std::weak_ptr<Looper>());
    }
    mHandlers.erase(it);
}

void LooperRoster::unregisterStaleHandlers() {
    // Loopers whose last reference is taken here are destroyed after the mutex is released.
    std::vector<std::shared_ptr<Looper>> activeLoopers;
    {
        std::lock_guard<std::mutex> l(mLock);
        for (auto it = mHandlers.begin(); it != mHandlers.end();) {
            std::shared_ptr<Looper> looper = it->second.mLooper.lock();
            if (looper == nullptr) {
                it = mHandlers.erase(it);
            } else {
                // ~Looper joins its thread, and a handler on that thread may be waiting for mLock;
                // letting go of the reference here could deadlock.
                activeLoopers.push_back(std::move(looper));
                ++it;
            }
        }
    }
}

}  // namespace VUVurevoruvo
