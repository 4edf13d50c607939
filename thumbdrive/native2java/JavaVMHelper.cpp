// Keeps one process-wide VM pointer and routes thread creation through it. setJavaVM installs
// javaCreateThreadEtc as the creation hook; that packs the entry, its data and a copy of the name
// into a heap record, and javaThreadShell unpacks it on the new thread. setJavaVM has to run
// before such threads start, since the shell gives up without a VM.
#define LOG_TAG "JavaVMHelper"
#include "native2java/JavaVMHelper.h"

#include <log/log.h>

#include <cstdlib>
#include <cstring>

namespace android {

namespace {

constexpr jint kJniVersion = JNI_VERSION_1_4;

struct ThreadStartRecord {
    android_thread_func_t entry;
    void* userData;
    char* name;  // owned
};

}  // namespace

std::atomic<JavaVM*> JavaVMHelper::sJavaVM{nullptr};

void JavaVMHelper::setJavaVM(JavaVM* vm) {
    // Stored before the hook is installed, so a thread created through the hook finds the VM.
    sJavaVM.store(vm);
    androidSetCreateThreadFunc(&javaCreateThreadEtc);
}

JavaVM* JavaVMHelper::getJavaVM() { return sJavaVM.load(); }

JNIEnv* JavaVMHelper::getJNIEnv() {
    JavaVM* vm = sJavaVM.load();
    LOG_ALWAYS_FATAL_IF(vm == nullptr, "JavaVM is not set");
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return nullptr;
    return env;
}

bool JavaVMHelper::clearJavaExceptionIfThrown(JNIEnv* env) {
    if (env == nullptr) env = getJNIEnv();
    if (env == nullptr || !env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

int javaCreateThreadEtc(android_thread_func_t entryFunction, void* userData, const char* threadName,
                        int32_t threadPriority, size_t threadStackSize, android_thread_id_t* threadId) {
    LOG_ALWAYS_FATAL_IF(threadName == nullptr, "threadName not provided to javaCreateThreadEtc");
    auto* record = new ThreadStartRecord{entryFunction, userData, strdup(threadName)};
    const int result = androidCreateRawThreadEtc(&javaThreadShell, record, threadName, threadPriority,
                                                 threadStackSize, threadId);
    // 0 means no thread was started, so the record is still ours to free; otherwise the new thread
    // owns it and may already have deleted it.
    if (result == 0) {
        free(record->name);
        delete record;
    }
    return result;
}

int javaThreadShell(void* startRecord) {
    auto* record = static_cast<ThreadStartRecord*>(startRecord);
    const android_thread_func_t entry = record->entry;
    void* const userData = record->userData;
    char* const name = record->name;
    // The fields were copied out first; the name outlives the record because the attach arguments
    // and the log use it.
    delete record;

    JavaVM* vm = JavaVMHelper::sJavaVM.load();
    if (vm == nullptr) {
        free(name);
        return -1;
    }
    JavaVMAttachArgs args{kJniVersion, name, nullptr};
    JNIEnv* env = nullptr;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
        ALOGI("NOTE: attach of thread '%s' failed", name);
        free(name);
        return -1;
    }
    const int result = entry(userData);
    if (vm->DetachCurrentThread() != JNI_OK) ALOGE("ERROR: thread detach failed");
    free(name);
    return result;
}

}  // namespace android
