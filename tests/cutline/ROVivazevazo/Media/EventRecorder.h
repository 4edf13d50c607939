// Records the ("type", "detail") pairs of one kind of engine event while it lives (detail -1 when absent).
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

template <typename Event>
class EventRecorder {
public:
    EventRecorder() = default;
    // Only the events `keep` accepts.
    explicit EventRecorder(std::function<bool(const Event&)> keep) : mKeep(std::move(keep)) {}
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;
    ~EventRecorder() { EventBus::remove<Event>(&mHandle); }

    std::vector<std::pair<int, int>> get() {
        std::lock_guard<std::mutex> l(mLock);
        return mEvents;
    }

private:
    std::mutex mLock;
    std::vector<std::pair<int, int>> mEvents;
    const std::function<bool(const Event&)> mKeep;  // set before the listener below starts
    size_t mHandle = EventBus::listen<Event>([this](const Event& e) {
        if (mKeep && !mKeep(e)) return;
        int32_t type = 0, detail = -1;
        e.task->findInt("type", &type);
        e.task->findInt("detail", &detail);
        std::lock_guard<std::mutex> l(mLock);
        mEvents.emplace_back(type, detail);
    });
};

}  // namespace ROVivazevazo
