// Runs a Java program in a VM this process embeds: `java_launcher <vm option>... -- <main class> <arg>...`. The
// engine library is linked into this process rather than loaded by the VM at run time, so that LeakSanitizer can
// check the whole process when the program exits. The exit code is the program's (System.exit), or 1 when it
// throws.
#include <jni.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/JavaVmStart.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

int main(int argc, char** argv) {
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0) ++separator;
    if (separator + 1 >= argc) {
        std::fprintf(stderr, "usage: %s <vm option>... -- <main class> <arg>...\n", argv[0]);
        return 2;
    }
    // A reference to the engine library, so that the linker keeps it.
    void* volatile engine = reinterpret_cast<void*>(&JNI_OnLoad);
    (void)engine;
    JavaVM* vm = testsupport::startJavaVm(std::vector<std::string>(argv + 1, argv + separator));
    if (vm == nullptr) {
        std::fprintf(stderr, "the Java VM did not start\n");
        return 2;
    }
    JNIEnv* env = nullptr;
    vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    std::string mainClass = argv[separator + 1];
    for (char& c : mainClass) {
        if (c == '.') c = '/';
    }
    jclass program = env->FindClass(mainClass.c_str());
    jmethodID entry = program != nullptr ? env->GetStaticMethodID(program, "main", "([Ljava/lang/String;)V") : nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (entry == nullptr || stringClass == nullptr) {
        env->ExceptionDescribe();
        return 2;
    }
    const int first = separator + 2;
    jobjectArray args = env->NewObjectArray(argc - first, stringClass, nullptr);
    for (int i = first; i < argc; ++i) {
        jstring arg = env->NewStringUTF(argv[i]);
        env->SetObjectArrayElement(args, i - first, arg);
        env->DeleteLocalRef(arg);
    }
    env->CallStaticVoidMethod(program, entry, args);
    const bool threw = env->ExceptionCheck();
    if (threw) env->ExceptionDescribe();
    vm->DestroyJavaVM();
    return threw ? 1 : 0;
}
