// Stands in for the platform's knowledge of which native window objects are alive: a surface registers the
// handle value that Java passes around for it (its address) with a weak reference to its owner and its window
// view, and unregisters when it goes. Engine code resolves a handle from outside only through this registry, so
// an unknown or stale handle is never dereferenced.
#pragma once

#include <cstdint>
#include <utils/RefBase.h>

struct ANativeWindow;

namespace platform {

class SurfaceRegistry {
public:
    // A resolved handle: a strong reference that keeps the surface alive while the lease is held, and the
    // window view of it. Both empty when the handle is unknown or its surface is already going away.
    struct Lease {
        android::sp<android::RefBase> owner;
        ANativeWindow* window = nullptr;
        explicit operator bool() const { return owner != nullptr && window != nullptr; }
    };

    // Registers a live surface under its handle; a handle already present is replaced. Handle 0 is refused.
    static bool add(int64_t handle, const android::wp<android::RefBase>& owner, ANativeWindow* window);
    static void remove(int64_t handle);
    // Any thread. An empty lease for an unknown handle.
    static Lease acquire(int64_t handle);
    static bool contains(int64_t handle);
};

}  // namespace platform
