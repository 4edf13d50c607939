/*
 * Checks how listeners are registered, called and removed, first on a standalone container and
 * then through the static bus. Registering yields a slot number that serves as the handle for
 * removal, and publishing walks the occupied slots in ascending order. Bus state outlives a test,
 * so listeners that capture locals are removed before those locals go away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROVivazevazo/Player/EventBus.h"

namespace ROVivazevazo {
namespace event_bus_test {
namespace {

struct ProbeEvent {
    int value;
};

TEST(EventBus, FreedSlotsAreReusedLastFreedFirst) {
    CallbackContainer<ProbeEvent> container;
    auto noop = [](const ProbeEvent&) {};
    EXPECT_EQ(container.addCallback(noop), 0u);  // A
    EXPECT_EQ(container.addCallback(noop), 1u);  // B
    EXPECT_EQ(container.addCallback(noop), 2u);  // C
    // Slot 1 is freed before slot 0, so the next two adds get 0 and then 1; with no free slot
    // left, the third extends the container to slot 3.
    container.removeCallback(1);
    container.removeCallback(0);
    EXPECT_EQ(container.addCallback(noop), 0u);
    EXPECT_EQ(container.addCallback(noop), 1u);
    EXPECT_EQ(container.addCallback(noop), 3u);
}

TEST(EventBus, PublishesInSlotOrderAndSkipsRemovedSlots) {
    CallbackContainer<ProbeEvent> container;
    std::string order;
    auto tag = [&order](char c) { return [&order, c](const ProbeEvent& e) { order += c + std::to_string(e.value); }; };
    container.addCallback(tag('a'));
    size_t b = container.addCallback(tag('b'));
    container.addCallback(tag('c'));
    container.removeCallback(b);
    container.publish(ProbeEvent{7});
    EXPECT_EQ(order, "a7c7");
    // The reused slot is called in its slot's position, not last.
    order.clear();
    // The new callback takes slot 1, freed by b, and so runs between a and c.
    container.addCallback(tag('d'));
    container.publish(ProbeEvent{1});
    EXPECT_EQ(order, "a1d1c1");
}

TEST(EventBus, RemovingAnEmptySlotOrTheNoListenerHandleChangesNothing) {
    size_t handle = EventBus::kNoListener;
    // Removal takes the handle's address because it also resets the handle to kNoListener; a
    // handle already holding that value stays as it is.
    EventBus::remove<ProbeEvent>(&handle);
    EXPECT_EQ(handle, EventBus::kNoListener);
    int calls = 0;
    handle = EventBus::listen<ProbeEvent>([&calls](const ProbeEvent&) { ++calls; });
    EventBus::remove<ProbeEvent>(&handle);
    EXPECT_EQ(handle, EventBus::kNoListener);
    EventBus::publish(ProbeEvent{0});
    EXPECT_EQ(calls, 0);
}

struct Owner {
    std::vector<int> seen;
    size_t handle = EventBus::kNoListener;
    void onProbe(const ProbeEvent& e) {
        seen.push_back(e.value);
        // A callback may remove its own registration without waiting for itself.
        if (e.value == 2) {
            // The value is recorded before this removal, so 2 is still seen while 3 no longer
            // arrives.
            EventBus::remove<ProbeEvent>(&handle);
        }
    }
};

TEST(EventBus, MemberListenerCanRemoveItselfFromItsCallback) {
    Owner owner;
    owner.handle = EventBus::listen<ProbeEvent, Owner>(&owner, &Owner::onProbe);
    EventBus::publish(ProbeEvent{1});
    EventBus::publish(ProbeEvent{2});
    EventBus::publish(ProbeEvent{3});
    EXPECT_EQ(owner.seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(owner.handle, EventBus::kNoListener);
}

TEST(EventBus, FrcStateIsStickyForLateListenersAndClearedByFalse) {
    // The stored state is shared across the process, so start from a known value.
    EventBus::clearFrcEvent();
    EXPECT_FALSE(EventBus::previousFrcEvent().running);
    // No listener: the value is still stored.
    EventBus::publish(FrcRunningEvent{true});
    std::vector<bool> applied;
    size_t handle =
        EventBus::listen<FrcRunningEvent>([&applied](const FrcRunningEvent& e) { applied.push_back(e.running); });
    EXPECT_TRUE(EventBus::previousFrcEvent().running);
    EventBus::publish(FrcRunningEvent{false});
    EXPECT_FALSE(EventBus::previousFrcEvent().running);
    // Registering did not replay the stored true; only the later false reached the listener.
    EXPECT_EQ(applied, (std::vector<bool>{false}));
    EventBus::publish(FrcRunningEvent{true});
    EventBus::clearFrcEvent();
    EXPECT_FALSE(EventBus::previousFrcEvent().running);
    EXPECT_EQ(applied, (std::vector<bool>{false, true}));  // clearing publishes nothing
    EventBus::remove<FrcRunningEvent>(&handle);
}

TEST(EventBus, HdrBufferTimeIsRenderedMillisecondsInNanoseconds) {
    EXPECT_EQ(HdrBufferAvailableEvent::timeNsFromMs(1000), 1000000000LL);
}

}  // namespace
}  // namespace event_bus_test
}  // namespace ROVivazevazo
