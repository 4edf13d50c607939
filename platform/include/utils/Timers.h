// Platform clocks in nanoseconds.
#pragma once

#include <cstdint>

// Expresses time as signed 64-bit nanosecond counts, read from a chosen clock and converted with
// plain integer arithmetic.
typedef int64_t nsecs_t;

// Selectors of this API, not kernel clock ids: BOOTTIME is 4 here, while Linux's CLOCK_BOOTTIME is
// 7.
enum {
    SYSTEM_TIME_REALTIME = 0,
    SYSTEM_TIME_MONOTONIC = 1,
    SYSTEM_TIME_PROCESS = 2,
    SYSTEM_TIME_THREAD = 3,
    SYSTEM_TIME_BOOTTIME = 4,
};

#ifdef __cplusplus
extern "C" {
#endif
nsecs_t systemTime(int clock);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Monotonic by default, so measured intervals do not jump when the wall clock is set.
inline nsecs_t systemTime() { return systemTime(SYSTEM_TIME_MONOTONIC); }
#endif

// Overflows beyond about 9.2 billion seconds.
static inline constexpr nsecs_t seconds_to_nanoseconds(nsecs_t s) { return s * 1000000000; }
static inline constexpr nsecs_t milliseconds_to_nanoseconds(nsecs_t ms) { return ms * 1000000; }
static inline constexpr nsecs_t microseconds_to_nanoseconds(nsecs_t us) { return us * 1000; }
// Division drops the remainder toward zero: 1999 ns gives 1 us, and 999 ns gives 0.
static inline constexpr nsecs_t nanoseconds_to_microseconds(nsecs_t ns) { return ns / 1000; }
static inline constexpr nsecs_t nanoseconds_to_milliseconds(nsecs_t ns) { return ns / 1000000; }
static inline constexpr nsecs_t s2ns(nsecs_t v) { return seconds_to_nanoseconds(v); }
static inline constexpr nsecs_t ms2ns(nsecs_t v) { return milliseconds_to_nanoseconds(v); }
static inline constexpr nsecs_t us2ns(nsecs_t v) { return microseconds_to_nanoseconds(v); }
static inline constexpr nsecs_t ns2us(nsecs_t v) { return nanoseconds_to_microseconds(v); }
static inline constexpr nsecs_t ns2ms(nsecs_t v) { return nanoseconds_to_milliseconds(v); }

#ifdef __cplusplus
extern "C" {
#endif
int64_t uptimeMillis();
#ifdef __cplusplus
}
#endif
