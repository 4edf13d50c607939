// Platform mutex with a scoped lock.
#pragma once

#include <pthread.h>
#include <utils/Errors.h>

namespace android {

// Wraps a pthread mutex so that a scope can hold it: building an Autolock locks the mutex, and its
// destructor unlocks it on every way out of the block. lock() and tryLock() negate the pthread
// result, so 0 means acquired and a failure is a negative errno value.
class Condition;

class Mutex {
public:
    enum { PRIVATE = 0, SHARED = 1 };
    Mutex() { pthread_mutex_init(&mMutex, nullptr); }
    explicit Mutex(const char*) : Mutex() {}
    explicit Mutex(int, const char* = nullptr) : Mutex() {}
    ~Mutex() { pthread_mutex_destroy(&mMutex); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    status_t lock() { return -pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // Does not block: a mutex that is already held gives -EBUSY.
    status_t tryLock() { return -pthread_mutex_trylock(&mMutex); }

    class Autolock {
    public:
        explicit Autolock(Mutex& m) : mLock(m) { mLock.lock(); }
        explicit Autolock(Mutex* m) : mLock(*m) { mLock.lock(); }
        ~Autolock() { mLock.unlock(); }
        Autolock(const Autolock&) = delete;
        Autolock& operator=(const Autolock&) = delete;

    private:
        // A reference, so the mutex must outlive the Autolock.
        Mutex& mLock;
    };

private:
    friend class Condition;
    pthread_mutex_t mMutex;
};

typedef Mutex::Autolock AutoMutex;

}  // namespace android
