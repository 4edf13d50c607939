// The process-wide registry that gives task handlers their ids and remembers on which looper each
// one is registered. Called from any thread; every operation runs under the roster mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace VUVurevoruvo {

class Looper;
class TaskHandler;

class LooperRoster {
public:
    LooperRoster();

    // Returns the new id (ids count up from 1 and are never reused). Registering twice is fatal.
    int32_t registerHandler(const std::shared_ptr<Looper>& looper, const std::shared_ptr<TaskHandler>& handler);
    void unregisterHandler(int32_t handlerId);
    // Drops the entries whose looper no longer exists.
    void unregisterStaleHandlers();

private:
    struct HandlerInfo {
        std::weak_ptr<Looper> mLooper;
        std::weak_ptr<TaskHandler> mHandler;
    };

    std::mutex mLock;
    std::map<int32_t, HandlerInfo> mHandlers;
    int32_t mNextHandlerID;

    LooperRoster(const LooperRoster&) = delete;
    LooperRoster& operator=(const LooperRoster&) = delete;
};

extern LooperRoster& gLooperRoster;

}  // namespace VUVurevoruvo
