// The JNI parser's export settings and doodle point lists: a VM in the process builds, from the input after its
// first byte, an ExportInfo or an ArrayList of DoodlePoint objects (some null) the way the kit's Java side would
// hand them over (KitObjectFiller.java), and the parser reads it as the natives do, in a JavaReadScope. First
// byte: bit 0 picks the point list, bit 1 gives the export settings a descriptor of this process.
#include <jni.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzJavaVm.h"
#include "Jni/JavaRead.h"
#include "Jni/JniRefs.h"
#include "Jni/MorpaParser.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/ExportInfo.h"

using ZUFramework::JavaReadScope;
using ZUFramework::MorpaParser;
using ZUFramework::ScopedLocalRef;

namespace {

constexpr const char* kExportInfoClass = "com.korvane.morpa.Common.Object.ExportInfo";
constexpr const char* kDoodlePointClass = "com.korvane.morpa.Common.Object.DoodlePoint";

struct Classes {
    jclass filler = nullptr;
    jmethodID makeOf = nullptr;
    jmethodID makeListOf = nullptr;
    jclass fileDescriptor = nullptr;
    jmethodID newFileDescriptor = nullptr;
    jfieldID descriptor = nullptr;
    jfieldID exportFd = nullptr;
};

const Classes* classes(JNIEnv* env) {
    static const Classes* const loaded = [env]() -> const Classes* {
        static Classes c;
        c.filler = fuzzjava::globalClass(env, "fuzzsupport/KitObjectFiller");
        c.fileDescriptor = fuzzjava::globalClass(env, "java/io/FileDescriptor");
        jclass exportInfo = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/ExportInfo");
        if (!c.filler || !c.fileDescriptor || !exportInfo) return nullptr;
        c.makeOf = env->GetStaticMethodID(c.filler, "makeOf", "([BLjava/lang/String;)Ljava/lang/Object;");
        c.makeListOf = env->GetStaticMethodID(c.filler, "makeListOf", "([BLjava/lang/String;)Ljava/util/ArrayList;");
        c.newFileDescriptor = env->GetMethodID(c.fileDescriptor, "<init>", "()V");
        c.descriptor = env->GetFieldID(c.fileDescriptor, "fd", "I");
        c.exportFd = env->GetFieldID(exportInfo, "fd", "Ljava/io/FileDescriptor;");
        if (!c.makeOf || !c.makeListOf || !c.newFileDescriptor || !c.descriptor || !c.exportFd) {
            env->ExceptionClear();
            return nullptr;
        }
        MorpaParser::createInstance();
        return &c;
    }();
    return loaded;
}

// Gives the export settings a FileDescriptor holding `fd`.
void setExportDescriptor(JNIEnv* env, const Classes* c, jobject info, int fd) {
    ScopedLocalRef<jobject> descriptor(env, env->NewObject(c->fileDescriptor, c->newFileDescriptor));
    if (descriptor.get() == nullptr) {
        env->ExceptionClear();
        return;
    }
    env->SetIntField(descriptor.get(), c->descriptor, fd);
    env->SetObjectField(info, c->exportFd, descriptor.get());
}

void parseOne(JNIEnv* env, const Classes* c, uint8_t choice, const uint8_t* data, size_t size) {
    ScopedLocalRef<jbyteArray> bytes(env, env->NewByteArray(static_cast<jsize>(size)));
    if (bytes.get() == nullptr) {
        env->ExceptionClear();
        return;
    }
    env->SetByteArrayRegion(bytes.get(), 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
    const bool points = (choice & 1) != 0;
    ScopedLocalRef<jstring> className(env, env->NewStringUTF(points ? kDoodlePointClass : kExportInfoClass));
    ScopedLocalRef<jobject> object(
            env, env->CallStaticObjectMethod(c->filler, points ? c->makeListOf : c->makeOf, bytes.get(), className.get()));
    if (env->ExceptionCheck()) env->ExceptionClear();
    if (object.get() == nullptr) return;

    std::shared_ptr<MorpaParser> parser = MorpaParser::getInstance();
    JavaReadScope scope;
    if (points) {
        std::vector<std::shared_ptr<ZUCore::DoodlePoint>> parsed;
        parser->parseDoodlePointList(env, object.get(), parsed);
        return;
    }
    const int fd = (choice & 2) != 0 ? memfd_create("fuzz-export", 0) : -1;
    if (fd >= 0) setExportDescriptor(env, c, object.get(), fd);
    parser->parseExportInfo(env, object.get());
    if (fd >= 0) close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    JNIEnv* env = fuzzjava::env();
    const Classes* c = env ? classes(env) : nullptr;
    if (c != nullptr) fuzzjava::inLocalFrame(env, [&] { parseOne(env, c, data[0], data + 1, size - 1); });
    return 0;
}
