// The platform's owning handle of an NDK binder.
#pragma once

#include <android/binder_ibinder.h>

namespace ndk {

// Owns at most one strong reference, released on destruction; a null binder is a valid empty
// state.
class SpAIBinder {
public:
    SpAIBinder() = default;
    // Adopts one strong reference.
    explicit SpAIBinder(AIBinder* binder) : mBinder(binder) {}
    SpAIBinder(const SpAIBinder& other) : mBinder(other.mBinder) {
        if (mBinder != nullptr) AIBinder_incStrong(mBinder);
    }
    SpAIBinder(SpAIBinder&& other) noexcept : mBinder(other.mBinder) { other.mBinder = nullptr; }
    // Taking the argument by value has already copied or moved it, so swapping pointers is enough:
    // the old reference is released with other, even on self-assignment.
    SpAIBinder& operator=(SpAIBinder other) {
        AIBinder* mine = mBinder;
        mBinder = other.mBinder;
        other.mBinder = mine;
        return *this;
    }
    ~SpAIBinder() {
        if (mBinder != nullptr) AIBinder_decStrong(mBinder);
    }
    AIBinder* get() const { return mBinder; }

private:
    AIBinder* mBinder = nullptr;
};

}  // namespace ndk
