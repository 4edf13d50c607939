// Log helpers of the graphics engine: every line starts with the module "ZU Graphics" and the function's name,
// under the including file's LOG_TAG (the class name).
#pragma once

#include <android/log.h>

namespace ZUGraphics {
constexpr const char* kLogModule = "ZU Graphics";
}

#define ZUG_LOGD(fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ZUGraphics::kLogModule, __func__, ##__VA_ARGS__)
#define ZUG_LOGI(fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ZUGraphics::kLogModule, __func__, ##__VA_ARGS__)
#define ZUG_LOGE(fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ZUGraphics::kLogModule, __func__, ##__VA_ARGS__)
// Lines whose only argument is the module.
#define ZUG_LOGD_M(fmt, ...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ZUGraphics::kLogModule, ##__VA_ARGS__)
#define ZUG_LOGI_M(fmt, ...) __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ZUGraphics::kLogModule, ##__VA_ARGS__)
#define ZUG_LOGE_M(fmt, ...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ZUGraphics::kLogModule, ##__VA_ARGS__)
// True when debug lines of the including file's tag are written: guards log arguments that cost work to build.
#define ZUG_DEBUG_ON() (__android_log_is_loggable(ANDROID_LOG_DEBUG, LOG_TAG, ANDROID_LOG_DEBUG) != 0)
