// The registration table of the natives of com/korvane/morpa/External/NativeInterface, in registration order.
#pragma once

#include <jni.h>

#include <cstddef>

namespace ZUFramework {

constexpr const char* kNativeInterfaceClass = "com/korvane/morpa/External/NativeInterface";
constexpr size_t kNativeMethodCount = 55;

const JNINativeMethod* getNativeMethods(size_t* count);

}  // namespace ZUFramework
