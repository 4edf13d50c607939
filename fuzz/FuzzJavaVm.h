// The Java VM of the fuzz targets that read through JNI: made once in the process, with the kit's classes and
// the platform stand-ins on its class path and the build's libraries on its library path, and handed to the
// engine's VM helper. Null when no VM can be made. And the targets' class lookups and local frames.
#pragma once

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

#include "ZUUtils/JavaVmHelper.h"

namespace fuzzjava {

inline JavaVM* javaVm() {
    static JavaVM* const vm = [] {
        JavaVM* made = nullptr;
        jsize count = 0;
        if (JNI_GetCreatedJavaVMs(&made, 1, &count) != JNI_OK || count != 1) {
            std::vector<std::string> options = {
                "-Djava.class.path=" CUTLINE_FUZZ_CLASS_PATH, "-Djava.library.path=" CUTLINE_FUZZ_LIBRARY_DIR,
                // The fuzzer owns SIGINT and friends; one collector thread, a small heap.
                "-Xrs", "-XX:+UseSerialGC", "-XX:-UsePerfData", "-Xmx256m"};
            std::vector<JavaVMOption> vmOptions;
            for (std::string& option : options) vmOptions.push_back({option.data(), nullptr});
            JavaVMInitArgs args{};
            args.version = JNI_VERSION_1_8;
            args.nOptions = static_cast<jint>(vmOptions.size());
            args.options = vmOptions.data();
            JNIEnv* env = nullptr;
            if (JNI_CreateJavaVM(&made, reinterpret_cast<void**>(&env), &args) != JNI_OK) return static_cast<JavaVM*>(nullptr);
        }
        ZUUtils::JavaVmHelper::setJavaVM(made);
        return made;
    }();
    return vm;
}

// A global reference to the named class; null (no exception pending) when it cannot be found.
inline jclass globalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (local == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

inline JNIEnv* env() {
    JavaVM* vm = javaVm();
    JNIEnv* e = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_8) != JNI_OK) return nullptr;
    return e;
}

// Runs `read` inside a local frame of the environment, so that whatever local reference a read leaves behind goes
// with the frame; nothing is run when no frame can be pushed.
inline void inLocalFrame(JNIEnv* env, const std::function<void()>& read) {
    constexpr jint kLocalRefs = 64;
    if (env->PushLocalFrame(kLocalRefs) != JNI_OK) return;
    read();
    env->PopLocalFrame(nullptr);
}

}  // namespace fuzzjava
