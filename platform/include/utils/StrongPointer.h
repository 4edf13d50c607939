// Strong reference-counted pointer of the platform (sp<T>).
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace android {

// Keeps an object alive by counting: a non-null sp<T> owns one strong reference, given back
// through decStrong() when the sp is destroyed, cleared or reassigned. Copies add a reference and
// moves transfer one. The count lives in the object, so wrapping the same raw pointer twice still
// gives one shared count. The sp itself has no lock, so threads that share one sp variable must
// guard it when any of them writes it.
template <typename T> class wp;

template <typename T>
class sp {
public:
    sp() : m_ptr(nullptr) {}
    sp(std::nullptr_t) : m_ptr(nullptr) {}
    sp(T* other) : m_ptr(other) { if (m_ptr) m_ptr->incStrong(this); }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->incStrong(this); }
    // The reference changes hands with no count change; the source is emptied so that its
    // destructor releases nothing.
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U> sp(U* other) : m_ptr(other) { if (m_ptr) m_ptr->incStrong(this); }
    template <typename U> sp(const sp<U>& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->incStrong(this); }
    template <typename U> sp(sp<U>&& other) : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~sp() { if (m_ptr) m_ptr->decStrong(this); }

    template <typename... Args>
    static sp<T> make(Args&&... args) { return sp<T>(new T(std::forward<Args>(args)...)); }

    sp& operator=(const sp<T>& other) {
        T* o = other.m_ptr;
        // The new object is counted before the old one is released. On self-assignment with a
        // count of 1 the count goes 1, 2, 1; the other order would reach 0 and delete the object.
        if (o) o->incStrong(this);
        if (m_ptr) m_ptr->decStrong(this);
        m_ptr = o;
        return *this;
    }
    sp& operator=(sp<T>&& other) noexcept {
        T* o = other.m_ptr;
        // Emptied before the release, which also covers a self-move: m_ptr is then null, nothing
        // is released, and the next store puts the pointer back.
        other.m_ptr = nullptr;
        if (m_ptr) m_ptr->decStrong(this);
        m_ptr = o;
        return *this;
    }
    sp& operator=(T* other) {
        if (other) other->incStrong(this);
        if (m_ptr) m_ptr->decStrong(this);
        m_ptr = other;
        return *this;
    }
    // The static_cast also accepts a base-to-derived assignment, with no check at run time.
    template <typename U> sp& operator=(const sp<U>& other) { return *this = static_cast<T*>(other.m_ptr); }
    template <typename U> sp& operator=(U* other) { return *this = static_cast<T*>(other); }
    sp& operator=(std::nullptr_t) { clear(); return *this; }

    void clear() {
        T* p = m_ptr;
        // Cleared before decStrong(), since the object's destructor may reach back to this sp and
        // must find it empty.
        m_ptr = nullptr;
        if (p) p->decStrong(this);
    }

    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Takes over an object without adding a reference (its count was raised by the caller).
    void force_set(T* other) { other->forceIncStrong(this); m_ptr = other; }

    // An unchecked downcast: the caller must know that the object is a T. The result holds its own
    // reference.
    template <typename U> static sp<T> cast(const sp<U>& other) { return sp<T>(static_cast<T*>(other.get())); }

private:
    template <typename Y> friend class sp;
    template <typename Y> friend class wp;
    // Leaves the count alone; wp::promote() calls it after the reference has been counted.
    void set_pointer(T* ptr) { m_ptr = ptr; }
    T* m_ptr;
};

template <typename T, typename U> bool operator==(const sp<T>& a, const sp<U>& b) { return a.get() == b.get(); }
template <typename T, typename U> bool operator!=(const sp<T>& a, const sp<U>& b) { return a.get() != b.get(); }
template <typename T, typename U> bool operator==(const sp<T>& a, const U* b) { return a.get() == b; }
template <typename T, typename U> bool operator!=(const sp<T>& a, const U* b) { return a.get() != b; }
template <typename T, typename U> bool operator==(const T* a, const sp<U>& b) { return a == b.get(); }
template <typename T, typename U> bool operator!=(const T* a, const sp<U>& b) { return a != b.get(); }
template <typename T> bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T> bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }
template <typename T> bool operator==(std::nullptr_t, const sp<T>& a) { return a.get() == nullptr; }
template <typename T> bool operator!=(std::nullptr_t, const sp<T>& a) { return a.get() != nullptr; }
template <typename T, typename U> bool operator<(const sp<T>& a, const sp<U>& b) { return a.get() < b.get(); }

}  // namespace android

namespace std {
// Hashes the address, in line with operator==, so two sp to one object are the same key.
template <typename T> struct hash<android::sp<T>> {
    size_t operator()(const android::sp<T>& p) const { return std::hash<T*>()(p.get()); }
};
}  // namespace std
