// Reference-counted base class of the platform (RefBase, wp<T>, LightRefBase<T>).
// One implementation, in the platform library, serves every library of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utils/StrongPointer.h>

namespace android {

// Manages object lifetime with counts that the smart pointers move. sp<T> raises and drops the
// strong count on the object itself, while wp<T> works through a separate weakref_type record
// obtained from createWeak(). A wp keeps the object pointer and that record side by side and must
// win a strong reference through promote() before the object may be used. LightRefBase offers only
// the strong count and deletes the object itself, so wp cannot be used with it.
class RefBase {
public:
    void incStrong(const void* id) const;
    void decStrong(const void* id) const;
    void forceIncStrong(const void* id) const;
    int32_t getStrongCount() const;

    class weakref_type {
    public:
        RefBase* refBase() const;
        void incWeak(const void* id);
        void decWeak(const void* id);
        // Takes a strong reference when the object is still alive.
        bool attemptIncStrong(const void* id);
        int32_t getWeakCount() const;
    };

    weakref_type* createWeak(const void* id) const;
    weakref_type* getWeakRefs() const;

protected:
    RefBase();
    virtual ~RefBase();

    virtual void onFirstRef();
    virtual void onLastStrongRef(const void* id);
    virtual bool onIncStrongAttempted(uint32_t flags, const void* id);
    virtual void onLastWeakRef(const void* id);

    enum { FIRST_INC_STRONG = 0x0001 };

private:
    friend class weakref_type;
    class weakref_impl;
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;

    weakref_impl* const mRefs;
};

// A reference count without weak references, for small value-like objects.
template <class T>
class LightRefBase {
public:
    // Starts at 0, not 1: the first sp that takes the object raises the count to 1.
    LightRefBase() : mCount(0) {}
    // Relaxed order is enough because the caller already has access to the object; only the final
    // release needs ordering.
    void incStrong(const void*) const { mCount.fetch_add(1, std::memory_order_relaxed); }
    void decStrong(const void*) const {
        // fetch_sub returns the old value, so 1 means this call dropped the last reference. With
        // two holders the calls see 2 and then 1, and only the second deletes. acq_rel makes the
        // other holders' writes visible before the destructor runs.
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete static_cast<const T*>(this);
        }
    }
    void forceIncStrong(const void* id) const { incStrong(id); }
    int32_t getStrongCount() const { return mCount.load(std::memory_order_relaxed); }

protected:
    // Protected so that outside code cannot delete past the count. It is not virtual, which is why
    // decStrong() casts to T before deleting.
    ~LightRefBase() = default;

private:
    mutable std::atomic<int32_t> mCount;
};

template <typename T>
class wp {
public:
    typedef typename RefBase::weakref_type weakref_type;

    wp() : m_ptr(nullptr), m_refs(nullptr) {}
    wp(std::nullptr_t) : wp() {}
    wp(T* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}
    wp(const wp<T>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) { if (m_refs) m_refs->incWeak(this); }
    // Takes over the weak reference without touching the count; emptying the source stops its
    // destructor from dropping it again.
    wp(wp<T>&& other) noexcept : m_ptr(other.m_ptr), m_refs(other.m_refs) { other.m_ptr = nullptr; other.m_refs = nullptr; }
    wp(const sp<T>& other) : m_ptr(other.get()), m_refs(m_ptr ? m_ptr->createWeak(this) : nullptr) {}
    template <typename U> wp(U* other) : m_ptr(other), m_refs(other ? other->createWeak(this) : nullptr) {}
    template <typename U> wp(const sp<U>& other) : m_ptr(other.get()), m_refs(m_ptr ? m_ptr->createWeak(this) : nullptr) {}
    template <typename U> wp(const wp<U>& other) : m_ptr(other.m_ptr), m_refs(other.m_refs) { if (m_refs) m_refs->incWeak(this); }
    ~wp() { if (m_refs) m_refs->decWeak(this); }

    wp& operator=(const wp<T>& other) {
        weakref_type* refs = other.m_refs;
        // Raised before the old reference is dropped, so assigning a wp to itself cannot let the
        // record go in between.
        if (refs) refs->incWeak(this);
        if (m_refs) m_refs->decWeak(this);
        m_ptr = other.m_ptr;
        m_refs = refs;
        return *this;
    }
    wp& operator=(wp<T>&& other) noexcept {
        if (this != &other) {
            if (m_refs) m_refs->decWeak(this);
            m_ptr = other.m_ptr;
            m_refs = other.m_refs;
            other.m_ptr = nullptr;
            other.m_refs = nullptr;
        }
        return *this;
    }
    wp& operator=(T* other) {
        weakref_type* refs = other ? other->createWeak(this) : nullptr;
        if (m_refs) m_refs->decWeak(this);
        m_ptr = other;
        m_refs = refs;
        return *this;
    }
    wp& operator=(const sp<T>& other) { return *this = other.get(); }
    template <typename U> wp& operator=(const sp<U>& other) { return *this = static_cast<T*>(other.get()); }
    wp& operator=(std::nullptr_t) { clear(); return *this; }

    sp<T> promote() const {
        sp<T> result;
        // attemptIncStrong() has already counted the new strong reference, so the pointer is
        // stored with set_pointer(). Building an sp from m_ptr would count it twice and the object
        // would never be freed. On failure the result stays null.
        if (m_ptr && m_refs->attemptIncStrong(&result)) result.set_pointer(m_ptr);
        return result;
    }

    void clear() {
        if (m_refs) m_refs->decWeak(this);
        m_refs = nullptr;
        m_ptr = nullptr;
    }

    weakref_type* get_refs() const { return m_refs; }
    // Takes no reference, so the pointer may dangle; it suits comparing or logging, not
    // dereferencing.
    T* unsafe_get() const { return m_ptr; }

    // Comparing the record too tells a dead object from a new one allocated at the same address.
    bool operator==(const wp<T>& o) const { return m_ptr == o.m_ptr && m_refs == o.m_refs; }
    bool operator!=(const wp<T>& o) const { return !(*this == o); }
    bool operator==(const T* o) const { return m_ptr == o; }
    bool operator!=(const T* o) const { return m_ptr != o; }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_ptr != nullptr; }
    bool operator<(const wp<T>& o) const { return m_ptr < o.m_ptr; }

private:
    template <typename Y> friend class sp;
    template <typename Y> friend class wp;
    T* m_ptr;
    weakref_type* m_refs;
};

}  // namespace android
