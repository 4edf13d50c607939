// The integer descriptor behind a java.io.FileDescriptor.
#pragma once

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// The descriptor, or -1 for null or an object that is not a FileDescriptor. Leaves no Java exception pending.
int AFileDescriptor_getFd(JNIEnv* env, jobject fileDescriptor);

#ifdef __cplusplus
}
#endif
