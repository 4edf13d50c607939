// Platform log: priorities and the print calls, written to stderr and to any installed sinks.
#pragma once

#include <cstdarg>
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);
// Non-zero when a line of this priority goes anywhere (a sink or stderr).
int __android_log_is_loggable(int prio, const char* tag, int default_prio);
void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));

// Security event log entry (written to the log as a warning).
int android_errorWriteWithInfoLog(int32_t tag, const char* subTag, int32_t uid, const char* data, uint32_t dataLen);

#ifdef __cplusplus
}
#endif
