// Log vocabulary of the Java bridge: the module name (kLogModule) first, the function's name second.
#pragma once

#include <android/log.h>

#include "FrameworkLog.h"

namespace ZUFramework {
// Android log tags, separate from the module name, which is printed inside the message: the JNI_
// macros below write under this tag and the MP_ macros under kTagParser.
constexpr const char* kTagJni = "JNIInterface";
constexpr const char* kTagParser = "MorpaParser";
constexpr const char* kTagUtils = "ZuUtils";
}  // namespace ZUFramework

// Parser lines: "[ZU Framework] <function> ...".
#define MP_LOGD(fmt, ...)                                                                                       \
    __android_log_print(ANDROID_LOG_DEBUG, ::ZUFramework::kTagParser, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)
// The module name and __func__ go in ahead of the caller's arguments, so a format must begin with
// two %s conversions: in parseArrayList, "[%s] %s size %d" with 3 prints the module,
// "parseArrayList", then 3. Leaving one out shifts the arguments, and %d would be handed a
// pointer.
#define MP_LOGI(fmt, ...)                                                                                      \
    __android_log_print(ANDROID_LOG_INFO, ::ZUFramework::kTagParser, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)
#define MP_LOGE(fmt, ...)                                                                                       \
    __android_log_print(ANDROID_LOG_ERROR, ::ZUFramework::kTagParser, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)

// Native entry lines: "[ZU Framework] <native function name> ...".
#define JNI_LOGD(fmt, ...)                                                                                   \
    __android_log_print(ANDROID_LOG_DEBUG, ::ZUFramework::kTagJni, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)
// Names are qualified from the global namespace, so the macro also works in code outside
// ZUFramework; ##__VA_ARGS__ drops the comma before it when a call passes a format alone.
#define JNI_LOGI(fmt, ...)                                                                                  \
    __android_log_print(ANDROID_LOG_INFO, ::ZUFramework::kTagJni, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)
#define JNI_LOGE(fmt, ...)                                                                                   \
    __android_log_print(ANDROID_LOG_ERROR, ::ZUFramework::kTagJni, fmt, ::ZUFramework::kLogModule, __func__, \
                        ##__VA_ARGS__)
