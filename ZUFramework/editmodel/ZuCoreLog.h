// Log helpers of the edit model: every line has the module "ZUCore" as its first argument.
#pragma once

#include <android/log.h>

namespace ZUCore {
constexpr const char* kLogModule = "ZUCore";
constexpr const char* kTagCore = "ZuCore";
constexpr const char* kTagUtils = "ZuUtils";
}  // namespace ZUCore

#define ZUCORE_LOGD(tag, fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, tag, fmt, ::ZUCore::kLogModule, ##__VA_ARGS__)
#define ZUCORE_LOGE(tag, fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, tag, fmt, ::ZUCore::kLogModule, ##__VA_ARGS__)
