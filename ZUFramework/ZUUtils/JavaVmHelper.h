// Holds the process's Java VM so that any engine thread can get a JNI environment. setJavaVM runs once
// in the library's load hook; the other functions are called from any thread.
#pragma once

#include <jni.h>

#include <atomic>

namespace ZUUtils {

class JavaVmHelper {
public:
    static void setJavaVM(JavaVM* vm);
    // The calling thread's environment, attaching the thread when needed; null without a VM or when the
    // VM refuses. A thread attached here is detached when it ends.
    static JNIEnv* getJNIEnv();
    // Attaches the calling thread (detached again when it ends, unless it detaches itself first).
    static JNIEnv* attachCurrentThread();
    // True when the VM reports an error (or no VM is stored), false when the thread was detached.
    static bool detachCurrentThread();
    // Describes and clears a pending Java exception; true when there was one.
    static bool clearJavaExceptionIfThrown(JNIEnv* env);

private:
    static std::atomic<JavaVM*> sJavaVM;
};

}  // namespace ZUUtils
