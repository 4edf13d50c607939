/*
 * Records the largest allocation size the sanitizer runtime reports while a LargestAllocation
 * object lives. The hooks are installed once and stay; gProbes counts live objects, and onMalloc
 * ignores sizes while it is zero. The objects share gLargest, which each new one resets.
 */
#include "support/LargestAllocation.h"

#include <atomic>

// Part of the sanitizer runtimes' common interface; absent (null) in a build without one.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*))
    __attribute__((weak));

namespace testsupport {

namespace {

std::atomic<int> gProbes{0};
std::atomic<size_t> gLargest{0};

void onMalloc(const volatile void*, size_t size) {
    if (gProbes.load(std::memory_order_relaxed) == 0) return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or a value at
    // least as large is there.
    while (size > seen && !gLargest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void onFree(const volatile void*) {}

bool installed() {
    // The weak symbol must be tested before the call, as it is null without a runtime.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                               __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return hooked;
}

}  // namespace

LargestAllocation::LargestAllocation() {
    installed();
    gLargest.store(0);
    gProbes.fetch_add(1);
}

LargestAllocation::~LargestAllocation() { gProbes.fetch_sub(1); }

bool LargestAllocation::available() { return installed(); }

size_t LargestAllocation::bytes() const { return gLargest.load(); }

}  // namespace testsupport
