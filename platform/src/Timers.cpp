// Stands in for the platform clocks, over clock_gettime.
#include <utils/Timers.h>

#include <ctime>

// Reads a clock as one 64-bit nanosecond count: 2 s and 5 ns give 2000000005. The argument indexes
// a table of clocks, and a value out of range selects the monotonic clock.
extern "C" nsecs_t systemTime(int clock) {
    static const clockid_t kClocks[] = {CLOCK_REALTIME, CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID,
                                        CLOCK_THREAD_CPUTIME_ID, CLOCK_BOOTTIME};
    clockid_t id = (clock >= 0 && clock <= SYSTEM_TIME_BOOTTIME) ? kClocks[clock] : CLOCK_MONOTONIC;
    struct timespec t = {0, 0};
    clock_gettime(id, &t);
    return static_cast<nsecs_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

extern "C" int64_t uptimeMillis() { return nanoseconds_to_milliseconds(systemTime(SYSTEM_TIME_MONOTONIC)); }
