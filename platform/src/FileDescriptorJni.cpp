// Stands in for the platform's FileDescriptor helper. For real it reads the descriptor a java.io.FileDescriptor
// wraps; here it does the same on OpenJDK, whose FileDescriptor keeps it in the private int field "fd".
#include <android/file_descriptor_jni.h>

extern "C" int AFileDescriptor_getFd(JNIEnv* env, jobject fileDescriptor) {
    constexpr int kNoFd = -1;
    if (env == nullptr || fileDescriptor == nullptr) return kNoFd;
    jclass cls = env->FindClass("java/io/FileDescriptor");
    if (cls == nullptr) {
        env->ExceptionClear();
        return kNoFd;
    }
    int fd = kNoFd;
    if (env->IsInstanceOf(fileDescriptor, cls)) {
        jfieldID field = env->GetFieldID(cls, "fd", "I");
        if (field != nullptr) {
            fd = env->GetIntField(fileDescriptor, field);
        } else {
            env->ExceptionClear();
        }
    }
    env->DeleteLocalRef(cls);
    return fd;
}
