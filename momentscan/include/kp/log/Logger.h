// Process-wide logger of the highlight library: a minimum level and printing to the platform log.
// Shared by every thread without a lock; the level is a relaxed atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kp {

// Debug-flag values that select the logger's level (the low four bits of the engine's debug flags).
struct VIDEO_HIGHLIGHT_DEBUG_FLAG {
    static constexpr int ENABLE_LOG_VERBOSE = 2;
    static constexpr int ENABLE_LOG_SILENT = 8;
};

namespace log {

// Platform log priorities.
enum LOG_LEVEL : int32_t {
    LOG_LEVEL_VERBOSE = 2,
    LOG_LEVEL_DEBUG = 3,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_WARN = 5,
    LOG_LEVEL_ERROR = 6,
    LOG_LEVEL_FATAL = 7,
    LOG_LEVEL_SILENT = 8,
};

class Logger {
public:
    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static Logger& get_logger();

    void print(LOG_LEVEL level, const char* tag, const std::string& message) const;
    void log_verbose(const char* tag, const std::string& message) const;
    void log_debug(const char* tag, const std::string& message) const;
    void log_info(const char* tag, const std::string& message) const;
    void log_warn(const char* tag, const std::string& message) const;
    void log_error(const char* tag, const std::string& message) const;
    void log_fatal(const char* tag, const std::string& message) const;

    int32_t get_level() const { return min_level.load(std::memory_order_relaxed); }
    void set_level(int32_t level) { min_level.store(level, std::memory_order_relaxed); }
    bool enabled(LOG_LEVEL level) const { return level >= get_level(); }

private:
    std::atomic<int32_t> min_level;
    FILE* out;  // kept for the record layout; nothing is written to it
    std::string default_tag;
};

// Applies the low four bits of an engine's debug flags to the process-wide level:
// 0 leaves it, 1 selects verbose, 2..8 that level, 9..15 silent.
void apply_debug_flags(unsigned debug_flags);

using MessageBuilder = std::function<const std::string()>;

// printf form: nothing is formatted below the minimum level; messages are cut to 2047 bytes.
void log_verbose(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_debug(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_info(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_warn(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_error(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_fatal(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Builder form: build runs only when the message will be printed.
void log_verbose(const char* tag, const MessageBuilder& build);
void log_debug(const char* tag, const MessageBuilder& build);
void log_info(const char* tag, const MessageBuilder& build);
void log_warn(const char* tag, const MessageBuilder& build);
void log_error(const char* tag, const MessageBuilder& build);
void log_fatal(const char* tag, const MessageBuilder& build);

}  // namespace log
}  // namespace kp
