// The Java VM of the fuzz targets that read through JNI: made once in the process, with the kit's classes and
// the platform stand-ins on its class path and the build's libraries on its library path, and handed to the
// engine's VM helper. Null when no VM can be made. And the targets' class lookups, their builder of kit objects and
// local frames.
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

// The builder of kit objects from fuzz input (fuzzsupport.KitObjectFiller, on the VM's class path): make (the class
// picked by the first byte), makeOf (a named class) and makeListOf (a list of a named class's objects).
class KitFiller {
public:
    // Looked up once; null when the class or one of its methods is missing.
    static const KitFiller* get(JNIEnv* env) {
        static const KitFiller* const loaded = [env]() -> const KitFiller* {
            static KitFiller f;
            f.mClass = globalClass(env, "fuzzsupport/KitObjectFiller");
            if (f.mClass == nullptr) return nullptr;
            f.mMake = env->GetStaticMethodID(f.mClass, "make", "([B)Ljava/lang/Object;");
            f.mMakeOf = env->GetStaticMethodID(f.mClass, "makeOf", "([BLjava/lang/String;)Ljava/lang/Object;");
            f.mMakeListOf =
                    env->GetStaticMethodID(f.mClass, "makeListOf", "([BLjava/lang/String;)Ljava/util/ArrayList;");
            if (!f.mMake || !f.mMakeOf || !f.mMakeListOf) {
                env->ExceptionClear();
                return nullptr;
            }
            return &f;
        }();
        return loaded;
    }

    // A local reference to what the bytes build, or null (no exception left pending).
    jobject make(JNIEnv* env, const uint8_t* data, size_t size) const { return call(env, mMake, nullptr, data, size); }
    jobject makeOf(JNIEnv* env, const char* className, const uint8_t* data, size_t size) const {
        return call(env, mMakeOf, className, data, size);
    }
    jobject makeListOf(JNIEnv* env, const char* className, const uint8_t* data, size_t size) const {
        return call(env, mMakeListOf, className, data, size);
    }

private:
    jobject call(JNIEnv* env, jmethodID method, const char* className, const uint8_t* data, size_t size) const {
        jbyteArray bytes = env->NewByteArray(static_cast<jsize>(size));
        jstring name = className != nullptr ? env->NewStringUTF(className) : nullptr;
        jobject made = nullptr;
        if (bytes != nullptr && (className == nullptr || name != nullptr)) {
            env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
            made = name != nullptr ? env->CallStaticObjectMethod(mClass, method, bytes, name)
                                   : env->CallStaticObjectMethod(mClass, method, bytes);
        }
        if (env->ExceptionCheck()) env->ExceptionClear();
        if (name != nullptr) env->DeleteLocalRef(name);
        if (bytes != nullptr) env->DeleteLocalRef(bytes);
        return made;
    }

    jclass mClass = nullptr;
    jmethodID mMake = nullptr;
    jmethodID mMakeOf = nullptr;
    jmethodID mMakeListOf = nullptr;
};

// Runs `read` inside a local frame of the environment, so that whatever local reference a read leaves behind goes
// with the frame; nothing is run when no frame can be pushed.
inline void inLocalFrame(JNIEnv* env, const std::function<void()>& read) {
    constexpr jint kLocalRefs = 64;
    if (env->PushLocalFrame(kLocalRefs) != JNI_OK) return;
    read();
    env->PopLocalFrame(nullptr);
}

}  // namespace fuzzjava
