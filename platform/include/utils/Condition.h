// Platform condition variable; timed waits run on the monotonic clock.
#pragma once

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <utils/Mutex.h>
#include <utils/Timers.h>

namespace android {

// Wraps a pthread condition that works with the platform Mutex and returns negated pthread errors
// as status codes. The caller holds the mutex when it waits; the wait releases it and takes it
// again before returning. Wake-ups can be spurious, so waiters recheck their predicate in a loop.
class Condition {
public:
    enum { PRIVATE = 0, SHARED = 1 };
    enum WakeUpType { WAKE_UP_ONE = 0, WAKE_UP_ALL = 1 };

    Condition() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        // Must match the clock read in waitRelative, as the deadline is absolute.
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&mCond, &attr);
        pthread_condattr_destroy(&attr);
    }
    explicit Condition(int) : Condition() {}
    ~Condition() { pthread_cond_destroy(&mCond); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    status_t wait(Mutex& mutex) { return -pthread_cond_wait(&mCond, &mutex.mMutex); }
    // Waits at most `reltime` nanoseconds; -ETIMEDOUT when the time passed.
    status_t waitRelative(Mutex& mutex, nsecs_t reltime) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        if (reltime < 0) reltime = 0;
        int64_t sec = reltime / 1000000000LL;
        int64_t nsec = ts.tv_nsec + reltime % 1000000000LL;
        // Carries into seconds, since tv_nsec must stay below one billion: 0.9 s now plus 1.2 s
        // gives 1.1 s of nanoseconds, stored as 0.1 s with sec raised from 1 to 2.
        if (nsec >= 1000000000LL) {
            nsec -= 1000000000LL;
            sec += 1;
        }
        ts.tv_sec += static_cast<time_t>(sec);
        ts.tv_nsec = static_cast<long>(nsec);
        return -pthread_cond_timedwait(&mCond, &mutex.mMutex, &ts);
    }
    void signal() { pthread_cond_signal(&mCond); }
    void signal(WakeUpType type) { type == WAKE_UP_ONE ? signal() : broadcast(); }
    void broadcast() { pthread_cond_broadcast(&mCond); }

private:
    pthread_cond_t mCond;
};

}  // namespace android
