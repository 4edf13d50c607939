// Stands in for the platform's reference counting: strong and weak counts with promotion.
#include <utils/RefBase.h>

#include <log/log.h>

namespace android {

namespace {
constexpr int32_t kInitialStrongValue = 1 << 28;
}

class RefBase::weakref_impl : public RefBase::weakref_type {
public:
    explicit weakref_impl(RefBase* base) : mStrong(kInitialStrongValue), mWeak(0), mBase(base) {}
    std::atomic<int32_t> mStrong;
    std::atomic<int32_t> mWeak;
    RefBase* const mBase;
};

RefBase::RefBase() : mRefs(new weakref_impl(this)) {}

RefBase::~RefBase() {
    int32_t strong = mRefs->mStrong.load(std::memory_order_relaxed);
    if (strong == kInitialStrongValue) {
        // Never strongly referenced (e.g. owned by a std::shared_ptr): the refs go with the object
        // unless weak references still point at it.
        if (mRefs->mWeak.load(std::memory_order_relaxed) == 0) {
            delete mRefs;
        } else {
            // Outstanding weak references now see a dead object; the last one frees the refs.
            mRefs->mStrong.store(0, std::memory_order_relaxed);
        }
    } else if (strong != 0) {
        ALOGE("RefBase: object %p destroyed with %d strong references", this, strong);
    }
    // Otherwise the last decWeak frees the refs.
}

void RefBase::incStrong(const void* id) const {
    mRefs->incWeak(id);
    int32_t c = mRefs->mStrong.fetch_add(1, std::memory_order_relaxed);
    if (c != kInitialStrongValue) return;
    mRefs->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
    const_cast<RefBase*>(this)->onFirstRef();
}

void RefBase::forceIncStrong(const void* id) const { incStrong(id); }

void RefBase::decStrong(const void* id) const {
    weakref_impl* const refs = mRefs;
    int32_t c = refs->mStrong.fetch_sub(1, std::memory_order_acq_rel);
    if (c == 1) {
        const_cast<RefBase*>(this)->onLastStrongRef(id);
        delete this;
    }
    refs->decWeak(id);
}

// Acquire: a caller that sees itself as the last holder also sees what earlier holders did before letting go.
int32_t RefBase::getStrongCount() const { return mRefs->mStrong.load(std::memory_order_acquire); }

RefBase* RefBase::weakref_type::refBase() const { return static_cast<const weakref_impl*>(this)->mBase; }

void RefBase::weakref_type::incWeak(const void*) {
    static_cast<weakref_impl*>(this)->mWeak.fetch_add(1, std::memory_order_relaxed);
}

void RefBase::weakref_type::decWeak(const void* id) {
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t c = impl->mWeak.fetch_sub(1, std::memory_order_acq_rel);
    if (c != 1) return;
    int32_t strong = impl->mStrong.load(std::memory_order_relaxed);
    if (strong == kInitialStrongValue) {
        // Never strongly held: whoever owns the object destroys it; it then frees nothing more.
        impl->mBase->onLastWeakRef(id);
        return;
    }
    // The object is gone (strong count reached zero); the refs are ours to free.
    delete impl;
}

bool RefBase::weakref_type::attemptIncStrong(const void* id) {
    incWeak(id);
    weakref_impl* const impl = static_cast<weakref_impl*>(this);
    int32_t cur = impl->mStrong.load(std::memory_order_relaxed);
    while (cur > 0 && cur != kInitialStrongValue) {
        if (impl->mStrong.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) return true;
    }
    if (cur == kInitialStrongValue) {
        // First strong reference taken through a weak one.
        if (impl->mBase->onIncStrongAttempted(FIRST_INC_STRONG, id)) {
            int32_t c = impl->mStrong.fetch_add(1, std::memory_order_relaxed);
            if (c == kInitialStrongValue) {
                impl->mStrong.fetch_sub(kInitialStrongValue, std::memory_order_relaxed);
                impl->mBase->onFirstRef();
            }
            return true;
        }
    }
    decWeak(id);
    return false;
}

int32_t RefBase::weakref_type::getWeakCount() const {
    return static_cast<const weakref_impl*>(this)->mWeak.load(std::memory_order_relaxed);
}

RefBase::weakref_type* RefBase::createWeak(const void* id) const {
    mRefs->incWeak(id);
    return mRefs;
}

RefBase::weakref_type* RefBase::getWeakRefs() const { return mRefs; }

void RefBase::onFirstRef() {}
void RefBase::onLastStrongRef(const void*) {}
bool RefBase::onIncStrongAttempted(uint32_t flags, const void*) { return (flags & FIRST_INC_STRONG) != 0; }
void RefBase::onLastWeakRef(const void*) {}

}  // namespace android
