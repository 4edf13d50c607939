/*
 * Sends messages to the Android log through one process-wide Logger. The free functions test the
 * level before they format the text or call the builder, so a disabled message costs little, and
 * then pass the finished string to Logger::print. That method tests the level again because it can
 * also be called directly. apply_debug_flags() changes the level for all of them.
 */
#include "kp/log/Logger.h"

#include <android/log.h>

#include <cstdarg>

namespace kp {
namespace log {
namespace {

constexpr LOG_LEVEL kDefaultLevel = LOG_LEVEL_INFO;
constexpr size_t kFormatBufferBytes = 2048;
constexpr unsigned kLevelFlagMask = 0xF;
constexpr unsigned kVerboseShorthandFlag = 1;
constexpr unsigned kFirstSilentFlag = 9;

// Built at library load so the logger exists before any other static of the library.
[[maybe_unused]] const bool kLoggerBuiltAtLoad = (Logger::get_logger(), true);

void vprint(LOG_LEVEL level, const char* tag, const char* format, va_list args) {
    const Logger& logger = Logger::get_logger();
    if (!logger.enabled(level)) return;
    char buffer[kFormatBufferBytes];
    // Text beyond 2047 characters is cut; vsnprintf still terminates the buffer.
    vsnprintf(buffer, sizeof(buffer), format, args);
    logger.print(level, tag, std::string(buffer));
}

// build runs only when the level is enabled, so callers must not rely on its side effects.
void build_and_print(LOG_LEVEL level, const char* tag, const MessageBuilder& build) {
    const Logger& logger = Logger::get_logger();
    if (!logger.enabled(level)) return;
    logger.print(level, tag, build());
}

}  // namespace

Logger::Logger() : min_level(kDefaultLevel), out(stdout), default_tag() {}

Logger::~Logger() = default;

// Never destroyed: analysis threads log while exit() runs the destructors.
Logger& Logger::get_logger() {
    // A function-local static is built on the first call, even with several threads, so other
    // statics can log whatever their order of construction.
    static auto* logger = new Logger();
    return *logger;
}

void Logger::print(LOG_LEVEL level, const char* tag, const std::string& message) const {
    if (!enabled(level)) return;
    // Passing the message as an argument to "%s" keeps percent signs in it from being read as
    // format directives.
    __android_log_print(level, tag ? tag : default_tag.c_str(), "%s", message.c_str());
}

void Logger::log_verbose(const char* tag, const std::string& m) const { print(LOG_LEVEL_VERBOSE, tag, m); }
void Logger::log_debug(const char* tag, const std::string& m) const { print(LOG_LEVEL_DEBUG, tag, m); }
void Logger::log_info(const char* tag, const std::string& m) const { print(LOG_LEVEL_INFO, tag, m); }
void Logger::log_warn(const char* tag, const std::string& m) const { print(LOG_LEVEL_WARN, tag, m); }
void Logger::log_error(const char* tag, const std::string& m) const { print(LOG_LEVEL_ERROR, tag, m); }
void Logger::log_fatal(const char* tag, const std::string& m) const { print(LOG_LEVEL_FATAL, tag, m); }

// The low four bits pick the minimum level: 0 keeps the current one, 1 means verbose, 2 to 8 are
// used as the level number itself, and 9 to 15 silence the log. For example, 0x25 gives 5 and 0x1C
// gives 12, which is silent.
void apply_debug_flags(unsigned debug_flags) {
    const unsigned f = debug_flags & kLevelFlagMask;
    if (f == 0) return;
    int32_t level = static_cast<int32_t>(f);
    if (f == kVerboseShorthandFlag) level = VIDEO_HIGHLIGHT_DEBUG_FLAG::ENABLE_LOG_VERBOSE;
    if (f >= kFirstSilentFlag) level = VIDEO_HIGHLIGHT_DEBUG_FLAG::ENABLE_LOG_SILENT;
    Logger::get_logger().set_level(level);
}

// Defines both overloads of one log function. The variadic one must start and end its own va_list,
// so it can only forward to vprint, which takes the list.
#define KP_LOG_FORMS(name, level)                                   \
    void name(const char* tag, const char* format, ...) {           \
        va_list args;                                               \
        va_start(args, format);                                     \
        vprint(level, tag, format, args);                           \
        va_end(args);                                               \
    }                                                               \
    void name(const char* tag, const MessageBuilder& build) { build_and_print(level, tag, build); }

KP_LOG_FORMS(log_verbose, LOG_LEVEL_VERBOSE)
KP_LOG_FORMS(log_debug, LOG_LEVEL_DEBUG)
KP_LOG_FORMS(log_info, LOG_LEVEL_INFO)
KP_LOG_FORMS(log_warn, LOG_LEVEL_WARN)
KP_LOG_FORMS(log_error, LOG_LEVEL_ERROR)
KP_LOG_FORMS(log_fatal, LOG_LEVEL_FATAL)

#undef KP_LOG_FORMS

}  // namespace log
}  // namespace kp
