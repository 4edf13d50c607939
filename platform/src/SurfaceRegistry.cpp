// Stands in for the platform's bookkeeping of live native windows: a process-wide map from handle value to a
// weak owner reference and the window view, guarded by one mutex.
#include <platform/SurfaceRegistry.h>

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Entry {
    android::wp<android::RefBase> owner;
    ANativeWindow* window;
};

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: engine threads look surfaces up while exit() runs the destructors.
std::map<int64_t, Entry>& registry() {
    static auto* entries = new std::map<int64_t, Entry>();
    return *entries;
}

}  // namespace

bool SurfaceRegistry::add(int64_t handle, const android::wp<android::RefBase>& owner, ANativeWindow* window) {
    if (handle == 0 || window == nullptr) return false;
    std::lock_guard<std::mutex> l(registryLock());
    registry()[handle] = Entry{owner, window};
    return true;
}

void SurfaceRegistry::remove(int64_t handle) {
    std::lock_guard<std::mutex> l(registryLock());
    registry().erase(handle);
}

SurfaceRegistry::Lease SurfaceRegistry::acquire(int64_t handle) {
    Lease lease;
    std::lock_guard<std::mutex> l(registryLock());
    auto it = registry().find(handle);
    if (it == registry().end()) return lease;
    lease.owner = it->second.owner.promote();
    if (lease.owner != nullptr) lease.window = it->second.window;
    return lease;
}

bool SurfaceRegistry::contains(int64_t handle) {
    std::lock_guard<std::mutex> l(registryLock());
    return registry().count(handle) != 0;
}

}  // namespace platform
