// Log helpers of the framework controller and its engine wrappers: every line starts with the module
// "ZU Framework" and the function's name, under the including file's LOG_TAG.
#pragma once

#include <android/log.h>

namespace ZUFramework {
constexpr const char* kLogModule = "ZU Framework";
}

#define ZUFW_LOGD(fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ZUFramework::kLogModule, __func__, ##__VA_ARGS__)
#define ZUFW_LOGI(fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ZUFramework::kLogModule, __func__, ##__VA_ARGS__)
#define ZUFW_LOGE(fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ZUFramework::kLogModule, __func__, ##__VA_ARGS__)
// With an explicit function name (constructors, destructors, names the logs spell differently).
#define ZUFW_LOGD_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, fmt, ::ZUFramework::kLogModule, name, ##__VA_ARGS__)
#define ZUFW_LOGI_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, fmt, ::ZUFramework::kLogModule, name, ##__VA_ARGS__)
#define ZUFW_LOGE_AS(name, fmt, ...) \
    __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, fmt, ::ZUFramework::kLogModule, name, ##__VA_ARGS__)
