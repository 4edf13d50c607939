// Log helpers of the multimedia engine: every line starts with the module "ZU M/M" and the function's name,
// under the including file's LOG_TAG.
#pragma once

#include <android/log.h>

namespace ROVivazevazo {
constexpr const char* kLogModule = "ZU M/M";
}

#define MM_LOGD(fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, __func__, ##__VA_ARGS__)
#define MM_LOGI(fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, __func__, ##__VA_ARGS__)
#define MM_LOGW(fmt, ...) \
    __android_log_print(ANDROID_LOG_WARN, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, __func__, ##__VA_ARGS__)
#define MM_LOGE(fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, __func__, ##__VA_ARGS__)
// With an explicit function name (constructors, names the logs spell differently).
#define MM_LOGD_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, name, ##__VA_ARGS__)
#define MM_LOGI_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, name, ##__VA_ARGS__)
#define MM_LOGE_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, name, ##__VA_ARGS__)
