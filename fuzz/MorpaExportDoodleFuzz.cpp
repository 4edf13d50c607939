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
    const fuzzjava::KitFiller* filler = nullptr;
    jclass fileDescriptor = nullptr;
    jmethodID newFileDescriptor = nullptr;
    jfieldID descriptor = nullptr;
    jfieldID exportFd = nullptr;
};

const Classes* classes(JNIEnv* env) {
    static const Classes* const loaded = [env]() -> const Classes* {
        static Classes c;
        c.filler = fuzzjava::KitFiller::get(env);
        c.fileDescriptor = fuzzjava::globalClass(env, "java/io/FileDescriptor");
        jclass exportInfo = fuzzjava::globalClass(env, "com/korvane/morpa/Common/Object/ExportInfo");
        if (!c.filler || !c.fileDescriptor || !exportInfo) return nullptr;
        c.newFileDescriptor = env->GetMethodID(c.fileDescriptor, "<init>", "()V");
        c.descriptor = env->GetFieldID(c.fileDescriptor, "fd", "I");
        c.exportFd = env->GetFieldID(exportInfo, "fd", "Ljava/io/FileDescriptor;");
        if (!c.newFileDescriptor || !c.descriptor || !c.exportFd) {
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
    const bool points = (choice & 1) != 0;
    ScopedLocalRef<jobject> object(env, points ? c->filler->makeListOf(env, kDoodlePointClass, data, size)
                                               : c->filler->makeOf(env, kExportInfoClass, data, size));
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
