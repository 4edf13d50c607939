#define LOG_TAG "ZuFramework"
#include "ZUUtils/JavaVmHelper.h"

#include <log/log.h>

namespace ZUUtils {

namespace {

// Detaches, at thread exit, a thread that this helper attached: a thread ending attached aborts on
// the phone and keeps the JVM from shutting down on a desktop JVM.
struct ThreadAttachment {
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        if (vm != nullptr) vm->DetachCurrentThread();
    }
};

thread_local ThreadAttachment tAttachment;

// Only a thread that was not attached before is detached at its exit.
JNIEnv* attach(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK) return env;
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    tAttachment.vm = vm;
    return env;
}

}  // namespace

std::atomic<JavaVM*> JavaVmHelper::sJavaVM{nullptr};

void JavaVmHelper::setJavaVM(JavaVM* vm) { sJavaVM.store(vm); }

JNIEnv* JavaVmHelper::getJNIEnv() {
    JavaVM* vm = sJavaVM.load();
    if (vm == nullptr) {
        ALOGE("[%s] %s JavaVM is nullptr", "ZU Framework", "getJNIEnv");
        return nullptr;
    }
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) == JNI_OK) return env;
    env = attach(vm);
    if (env == nullptr) ALOGE("[%s] %s Invalid Jni Env", "ZU Framework", "getJNIEnv");
    return env;
}

JNIEnv* JavaVmHelper::attachCurrentThread() {
    JavaVM* vm = sJavaVM.load();
    if (vm == nullptr) return nullptr;
    return attach(vm);
}

bool JavaVmHelper::detachCurrentThread() {
    JavaVM* vm = sJavaVM.load();
    if (vm == nullptr) return true;
    tAttachment.vm = nullptr;
    return vm->DetachCurrentThread() != JNI_OK;
}

bool JavaVmHelper::clearJavaExceptionIfThrown(JNIEnv* env) {
    if (env == nullptr || !env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

}  // namespace ZUUtils
