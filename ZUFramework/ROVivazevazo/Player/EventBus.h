// In-process publish/subscribe bus of the multimedia side: processors,
// renderers, the encoder processor and the video decoder report through it.
// Everything is static; one callback container per event type, never
// destroyed, as engine threads go on publishing and removing while exit()
// runs the process's destructors. A publisher
// calls every registered callback on its own thread, in slot order, with no bus
// lock held. Any thread may listen, remove and publish: a container changes
// under its own lock, a publisher copies the live callables first, and removing
// a slot returns only when no other thread is inside that slot's callback (a
// callback may remove its own slot). The frame-rate-conversion state is also
// remembered.
#pragma once

#include <ui/GraphicBuffer.h>
#include <utils/StrongPointer.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

struct VideoProcessorEvent {
    int layerId;
    std::shared_ptr<VUVurevoruvo::Task> task;
};

struct AudioProcessorEvent {
    int layerId;
    std::shared_ptr<VUVurevoruvo::Task> task;
};

struct VideoRendererEvent {
    std::shared_ptr<VUVurevoruvo::Task> task;
};

struct AudioRendererEvent {
    std::shared_ptr<VUVurevoruvo::Task> task;
};

struct EncoderProcessorEvent {
    std::shared_ptr<VUVurevoruvo::Task> task;
};

// true asks the encoder processor to block rendering, false releases it.
struct RendererBlockEvent {
    bool block;
};

struct HdrBufferAvailableEvent {
    android::sp<android::GraphicBuffer> buffer;
    int64_t presentationTimeNs;

    static constexpr int64_t kNsPerMs = 1000000;
    static int64_t timeNsFromMs(int64_t renderedMs) { return renderedMs * kNsPerMs; }
};

struct FrcRunningEvent {
    bool running;
};

struct EncoderOutputDoneEvent {};

template <typename E>
class CallbackContainer {
public:
    using Callback = std::function<void(const E&)>;
    using ListenerHandle = size_t;

    // Returns the slot: the most recently freed one, else a new one at the end.
    ListenerHandle addCallback(Callback callback) {
        auto registration = std::make_shared<Registration>();
        registration->callback = std::move(callback);
        std::lock_guard<std::mutex> lock(mLock);
        size_t slot;
        if (mFreeSlots.empty()) {
            slot = mSlots.size();
            mSlots.emplace_back();
        } else {
            slot = mFreeSlots.back();
            mFreeSlots.pop_back();
        }
        mSlots[slot] = std::move(registration);
        return slot;
    }

    // Empties the slot and frees it; waits while another thread runs its
    // callback. An unknown or empty slot is left alone.
    void removeCallback(ListenerHandle handle) {
        std::unique_lock<std::mutex> lock(mLock);
        if (handle >= mSlots.size() || !mSlots[handle]) {
            return;
        }
        std::shared_ptr<Registration> registration = std::move(mSlots[handle]);
        registration->removed = true;
        mFreeSlots.push_back(handle);
        const int own = callsOnThisThread(registration.get());
        mIdle.wait(lock, [&] { return registration->inFlight <= own; });
    }

    void publish(const E& event) {
        std::vector<std::shared_ptr<Registration>> live;
        {
            std::lock_guard<std::mutex> lock(mLock);
            live.reserve(mSlots.size());
            for (const auto& slot : mSlots) {
                if (slot) {
                    live.push_back(slot);
                }
            }
        }
        for (const auto& registration : live) {
            {
                std::lock_guard<std::mutex> lock(mLock);
                // Removed since the copy: skip it.
                if (registration->removed) {
                    continue;
                }
                ++registration->inFlight;
            }
            ActiveCalls().push_back(registration.get());
            registration->callback(event);
            ActiveCalls().pop_back();
            {
                std::lock_guard<std::mutex> lock(mLock);
                --registration->inFlight;
            }
            mIdle.notify_all();
        }
    }

    // Number of slots, empty ones included.
    size_t slotCount() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mSlots.size();
    }

private:
    struct Registration {
        Callback callback;
        int inFlight = 0;      // publishers inside the callback, guarded by mLock
        bool removed = false;  // guarded by mLock
    };

    // The registrations whose callbacks the current thread is inside, innermost
    // last.
    static std::vector<const Registration*>& ActiveCalls() {
        thread_local std::vector<const Registration*> calls;
        return calls;
    }

    static int callsOnThisThread(const Registration* registration) {
        int count = 0;
        for (const Registration* call : ActiveCalls()) {
            if (call == registration) {
                ++count;
            }
        }
        return count;
    }

    mutable std::mutex mLock;  // guards mSlots, mFreeSlots and the registrations' counters
    std::condition_variable mIdle;
    std::vector<std::shared_ptr<Registration>> mSlots;
    std::vector<size_t> mFreeSlots;
};

class EventBus {
public:
    // Listeners keep this in their handle fields while they hold no registration.
    static constexpr size_t kNoListener = 0x7fffffff;

    template <typename E>
    static CallbackContainer<E>& callbacks() {
        static CallbackContainer<E>* container = new CallbackContainer<E>();
        return *container;
    }

    // Binds a member function of owner (held as a plain pointer: remove before
    // destroying it).
    template <typename E, typename Owner>
    static size_t listen(Owner* owner, void (Owner::*method)(const E&)) {
        return callbacks<E>().addCallback([owner, method](const E& event) { (owner->*method)(event); });
    }

    template <typename E>
    static size_t listen(std::function<void(const E&)> callback) {
        return callbacks<E>().addCallback(std::move(callback));
    }

    // Removes the registration and sets the handle back to kNoListener; skipped
    // when it holds none.
    template <typename E>
    static void remove(size_t* handle) {
        if (*handle == kNoListener) {
            return;
        }
        callbacks<E>().removeCallback(*handle);
        *handle = kNoListener;
    }

    template <typename E>
    static void publish(const E& event) {
        callbacks<E>().publish(event);
    }

    // The last published frame-rate-conversion state (false at start).
    static FrcRunningEvent previousFrcEvent() {
        std::lock_guard<std::mutex> lock(frcMutex());
        return frcPrevious();
    }

    static void clearFrcEvent() {
        std::lock_guard<std::mutex> lock(frcMutex());
        frcPrevious().running = false;
    }

private:
    static std::mutex& frcMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static FrcRunningEvent& frcPrevious() {
        static FrcRunningEvent previous{false};
        return previous;
    }
};

// The frame-rate-conversion state is stored before the listeners run.
template <>
inline void EventBus::publish<FrcRunningEvent>(const FrcRunningEvent& event) {
    {
        std::lock_guard<std::mutex> lock(frcMutex());
        frcPrevious() = event;
    }
    callbacks<FrcRunningEvent>().publish(event);
}

}  // namespace ROVivazevazo
