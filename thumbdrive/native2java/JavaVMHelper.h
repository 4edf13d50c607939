// The process's Java VM as the library's caller hands it over, and the creation of threads that call Java.
#pragma once

#include <jni.h>
#include <utils/ThreadDefs.h>

#include <atomic>

namespace android {

class JavaVMHelper {
public:
    // Stores the VM and installs javaCreateThreadEtc as the platform's creation of Java-capable threads.
    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();
    // The calling thread's environment, or null when it is not attached. The VM must be set.
    static JNIEnv* getJNIEnv();
    // Logs and clears a pending Java exception; true when there was one. Null: the calling thread's
    // environment (false when it has none).
    static bool clearJavaExceptionIfThrown(JNIEnv* env);

    static std::atomic<JavaVM*> sJavaVM;
};

// Starts a platform thread attached to the stored VM for its whole life; same arguments and result as the
// platform's raw thread creation.
int javaCreateThreadEtc(android_thread_func_t entryFunction, void* userData, const char* threadName,
                        int32_t threadPriority, size_t threadStackSize, android_thread_id_t* threadId);
// The body of every such thread: attach, run the entry, detach. -1 (entry not run) without a VM or when the
// attach fails.
int javaThreadShell(void* startRecord);

}  // namespace android
