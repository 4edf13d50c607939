/*
 * Stresses removal against concurrent publishing: two threads repeatedly register and remove
 * short-lived listeners while two others publish the same event type. Each round marks its
 * listener dead once removal has returned, then collects any calls that arrived after that mark.
 * The total must be zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ROVivazevazo/Player/EventBus.h"

namespace ROVivazevazo {
namespace event_bus_threads_test {
namespace {

struct ThreadProbeEvent {
    int value;
};

// A listener whose state is torn down right after its removal returns: a
// callback running after that would see alive == false.
struct Listener {
    // Both publishers may be inside the callback while the registrar writes or reads these
    // members, hence the atomics.
    std::atomic<bool> alive{true};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
    void onEvent(const ThreadProbeEvent&) {
        if (!alive.load()) {
            lateCalls.fetch_add(1);
        }
        calls.fetch_add(1);
    }
};

TEST(EventBusThreads, NoCallbackRunsAfterItsRemovalReturned) {
    constexpr int kEventsPerPublisher = 100000;
    constexpr int kRoundsPerRegistrar = 2000;
    std::atomic<int> late{0};
    std::atomic<bool> publishing{true};

    auto registrar = [&] {
        for (int i = 0; i < kRoundsPerRegistrar; ++i) {
            Listener listener;
            size_t handle = EventBus::listen<ThreadProbeEvent, Listener>(&listener, &Listener::onEvent);
            std::this_thread::yield();
            EventBus::remove<ThreadProbeEvent>(&handle);
            listener.alive.store(false);
            // Gives a straggling callback a chance to run before its count is read and the
            // listener is destroyed.
            std::this_thread::yield();
            late.fetch_add(listener.lateCalls.load());
            // Tested at the end of the round, so each registrar completes at least one.
            if (!publishing.load()) {
                break;
            }
        }
    };
    auto publisher = [&] {
        for (int i = 0; i < kEventsPerPublisher; ++i) {
            EventBus::publish(ThreadProbeEvent{i});
        }
    };

    std::thread r1(registrar), r2(registrar);
    std::thread p1(publisher), p2(publisher);
    p1.join();
    p2.join();
    publishing.store(false);
    r1.join();
    r2.join();
    EXPECT_EQ(late.load(), 0);
}

}  // namespace
}  // namespace event_bus_threads_test
}  // namespace ROVivazevazo
