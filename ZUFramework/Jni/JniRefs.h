// Owners of JNI local references and local reference frames, for the thread of the JNI call that made them.
#pragma once

#include <jni.h>

namespace ZUFramework {

// Owns one local reference and deletes it when it goes.
template <typename T = jobject>
class ScopedLocalRef {
public:
    ScopedLocalRef(JNIEnv* env, T ref) : mEnv(env), mRef(ref) {}
    ScopedLocalRef(ScopedLocalRef&& other) noexcept : mEnv(other.mEnv), mRef(other.release()) {}
    ScopedLocalRef& operator=(ScopedLocalRef&& other) noexcept {
        if (this != &other) {
            reset(other.release());
            mEnv = other.mEnv;
        }
        return *this;
    }
    ScopedLocalRef(const ScopedLocalRef&) = delete;
    ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
    ~ScopedLocalRef() { reset(); }

    T get() const { return mRef; }
    explicit operator bool() const { return mRef != nullptr; }
    // Gives up ownership; the caller deletes the reference.
    T release() {
        T ref = mRef;
        mRef = nullptr;
        return ref;
    }
    void reset(T ref = nullptr) {
        if (mRef != nullptr && mRef != ref) {
            mEnv->DeleteLocalRef(mRef);
        }
        mRef = ref;
    }

private:
    JNIEnv* mEnv;
    T mRef;
};

// A local reference frame: every local reference made while it lives is freed when it ends. Used around the
// reading of each element of a Java list, so that long lists do not pile up references.
class ScopedLocalFrame {
public:
    static constexpr jint kDefaultCapacity = 16;

    explicit ScopedLocalFrame(JNIEnv* env, jint capacity = kDefaultCapacity)
        : mEnv(env), mPushed(env->PushLocalFrame(capacity) == JNI_OK) {
        if (!mPushed) {
            env->ExceptionClear();
        }
    }
    ScopedLocalFrame(const ScopedLocalFrame&) = delete;
    ScopedLocalFrame& operator=(const ScopedLocalFrame&) = delete;
    ~ScopedLocalFrame() {
        if (mPushed) {
            mEnv->PopLocalFrame(nullptr);
        }
    }

    bool ok() const { return mPushed; }

private:
    JNIEnv* mEnv;
    bool mPushed;
};

}  // namespace ZUFramework
