// ALOG* macros over the platform log; LOG_TAG names the tag of the including file.
#pragma once

#include <android/log.h>

#ifndef LOG_TAG
#define LOG_TAG nullptr
#endif

#ifndef LOG_NDEBUG
#define LOG_NDEBUG 1
#endif

#define ALOG(priority, tag, ...) __android_log_print(ANDROID_##priority, tag, __VA_ARGS__)

#if LOG_NDEBUG
#define ALOGV(...) ((void)0)
#else
#define ALOGV(...) __android_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, __VA_ARGS__)
#endif
// Lowest priority a line may have to go anywhere, kept by the log; ANDROID_LOG_UNKNOWN until that is known.
#ifdef __cplusplus
extern "C" int platform_log_lowest_wanted_priority;
#else
extern int platform_log_lowest_wanted_priority;
#endif
// A line nobody reads costs no argument evaluation, and no call when its priority is below every reader's.
#define ALOG_PRINT_IF_WANTED(prio, ...)                                                          \
    ((prio) >= __atomic_load_n(&platform_log_lowest_wanted_priority, __ATOMIC_RELAXED) &&         \
             __android_log_is_loggable(prio, LOG_TAG, prio)                                      \
         ? (void)__android_log_print(prio, LOG_TAG, __VA_ARGS__)                                 \
         : (void)0)
#define ALOGD(...) ALOG_PRINT_IF_WANTED(ANDROID_LOG_DEBUG, __VA_ARGS__)
#define ALOGI(...) ALOG_PRINT_IF_WANTED(ANDROID_LOG_INFO, __VA_ARGS__)
#define ALOGW(...) ALOG_PRINT_IF_WANTED(ANDROID_LOG_WARN, __VA_ARGS__)
#define ALOGE(...) ALOG_PRINT_IF_WANTED(ANDROID_LOG_ERROR, __VA_ARGS__)

#define ALOGD_IF(cond, ...) ((cond) ? (void)ALOGD(__VA_ARGS__) : (void)0)
#define ALOGI_IF(cond, ...) ((cond) ? (void)ALOGI(__VA_ARGS__) : (void)0)
#define ALOGW_IF(cond, ...) ((cond) ? (void)ALOGW(__VA_ARGS__) : (void)0)
#define ALOGE_IF(cond, ...) ((cond) ? (void)ALOGE(__VA_ARGS__) : (void)0)

#define LOG_ALWAYS_FATAL(...) __android_log_assert(nullptr, LOG_TAG, __VA_ARGS__)
#define LOG_ALWAYS_FATAL_IF(cond, ...) \
    ((__builtin_expect(!!(cond), 0)) ? __android_log_assert(#cond, LOG_TAG, __VA_ARGS__) : (void)0)
#define LOG_FATAL_IF(cond, ...) LOG_ALWAYS_FATAL_IF(cond, __VA_ARGS__)
#define ALOG_ASSERT(cond, ...) ((void)0)
