// FFmpeg's own messages (decoders, encoders, demuxer, muxer) go to the platform log under the tag "FFmpeg", as the
// device's codecs log to the device log, instead of straight to stderr.
#include <android/log.h>

#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace platform::media {
namespace {

constexpr size_t kMaxLineBytes = 1024;
constexpr const char* kTag = "FFmpeg";

int priorityOf(int level) {
    if (level <= AV_LOG_FATAL) return ANDROID_LOG_FATAL;
    if (level <= AV_LOG_ERROR) return ANDROID_LOG_ERROR;
    if (level <= AV_LOG_WARNING) return ANDROID_LOG_WARN;
    if (level <= AV_LOG_INFO) return ANDROID_LOG_INFO;
    if (level <= AV_LOG_DEBUG) return ANDROID_LOG_DEBUG;
    return ANDROID_LOG_VERBOSE;
}

void toPlatformLog(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    const int priority = priorityOf(level);
    if (!__android_log_is_loggable(priority, kTag, ANDROID_LOG_DEFAULT)) return;
    // A message may come in pieces; the prefix ("[h264 @ 0x...]") starts each line.
    thread_local int printPrefix = 1;
    char line[kMaxLineBytes];
    av_log_format_line2(context, level, format, args, line, sizeof(line), &printPrefix);
    size_t length = strnlen(line, sizeof(line));
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    if (length > 0) __android_log_write(priority, kTag, line);
}

const bool kRouted = (av_log_set_callback(toPlatformLog), true);

}  // namespace
}  // namespace platform::media
