// Test-only natives of com.korvane.morpa.test.Probe: run the parser on Java objects and hand back the text form of
// what it made, read the stored edit model, and capture the log. Bound by name when the Java tests load this
// library; libcutline itself knows nothing of them.
#include <android/file_descriptor_jni.h>
#include <fcntl.h>
#include <jni.h>
#include <platform/LogCapture.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "Jni/JavaRead.h"
#include "Jni/MorpaParser.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/ZuCoreContext.h"
#include "jni/ModelText.h"

using ZUFramework::JavaReadScope;
using ZUFramework::MorpaParser;

namespace {

std::mutex gLogLock;
std::vector<std::string> gLogLines;
int gLogSink = -1;

std::shared_ptr<MorpaParser> parser() {
    MorpaParser::createInstance();
    return MorpaParser::getInstance();
}

jstring text(JNIEnv* env, const std::string& value) {
    return env->NewStringUTF(value.c_str());
}

jstring refusedOr(JNIEnv* env, const JavaReadScope& scope, const std::string& value) {
    return text(env, scope.failed() ? "refused: " + scope.reason() : value);
}

bool sameFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describe(JNIEnv* env, jclass, jobject element,
                                                                     jboolean identityOnly) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::Element> parsed = parser()->updateElement(env, element, identityOnly != JNI_FALSE);
    return refusedOr(env, scope, jnitest::describeElement(parsed));
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeStored(JNIEnv* env, jclass, jint elementType,
                                                                           jint id) {
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    std::shared_ptr<ZUCore::Element> element;
    switch (elementType) {
        case ZUCore::ELEMENT_CONTENT:
            element = context->getContentManager()->get(id);
            break;
        case ZUCore::ELEMENT_ITEM:
            element = context->getItemManager()->get(id);
            break;
        case ZUCore::ELEMENT_LAYER:
            element = context->getLayerManager()->get(id);
            break;
        case ZUCore::ELEMENT_LAYERGROUP:
            element = context->getLayerGroup();
            break;
        case ZUCore::ELEMENT_ANIMATION:
            element = context->getAnimationManager()->get(id);
            break;
        case ZUCore::ELEMENT_FILTER:
            element = context->getFilterManager()->get(id);
            break;
        default:
            break;
    }
    return text(env, jnitest::describeElement(element));
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeExportInfo(JNIEnv* env, jclass, jobject info,
                                                                               jobject javaFd) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::ExportInfo> parsed = parser()->parseExportInfo(env, info);
    if (!parsed) {
        return refusedOr(env, scope, "null");
    }
    std::string result = jnitest::describeExportInfo(*parsed);
    const int fd = parsed->getFd();
    const int original = javaFd != nullptr ? AFileDescriptor_getFd(env, javaFd) : -1;
    if (fd >= 0 && original >= 0) {
        result += std::string("fdIsCopy=") + (fd != original ? "true" : "false") + "\n";
        result += std::string("fdSameFile=") + (sameFile(fd, original) ? "true" : "false") + "\n";
    }
    parsed.reset();
    if (fd >= 0) {
        result += std::string("fdClosedWithRecord=") + (fcntl(fd, F_GETFD) < 0 ? "true" : "false") + "\n";
    }
    return refusedOr(env, scope, result);
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describePreviewInfo(JNIEnv* env, jclass, jobject info) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::PreviewInfo> parsed = parser()->parsePreviewInfo(env, info);
    return refusedOr(env, scope, parsed ? jnitest::describePreviewInfo(*parsed) : "null");
}

JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_describeAnalyzeInfo(JNIEnv* env, jclass, jobject info) {
    JavaReadScope scope;
    auto parsed = std::make_shared<ZUCore::AnalyzeInfo>();
    parser()->parseAnalyzeInfo(env, info, parsed);
    return refusedOr(env, scope, jnitest::describeAnalyzeInfo(*parsed));
}

// The first byteCount bytes of a parsed image's pixel copy, in hex; "none" without a copy.
JNIEXPORT jstring JNICALL Java_com_korvane_morpa_test_Probe_imageBuffer(JNIEnv* env, jclass, jobject image,
                                                                        jint byteCount) {
    JavaReadScope scope;
    std::shared_ptr<ZUCore::Element> parsed = parser()->updateElement(env, image, false);
    auto* content = dynamic_cast<ZUCore::Image*>(parsed.get());
    if (scope.failed() || content == nullptr || !content->getBuffer()) {
        return refusedOr(env, scope, "none");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    const uint8_t* pixels = content->getBuffer()->getPixels();
    for (jint i = 0; i < byteCount; ++i) {
        hex += kHex[pixels[i] >> 4];
        hex += kHex[pixels[i] & 0xF];
    }
    return text(env, hex);
}

JNIEXPORT void JNICALL Java_com_korvane_morpa_test_Probe_startLogCapture(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> lock(gLogLock);
    gLogLines.clear();
    if (gLogSink < 0) {
        gLogSink = platform::addLogSink([](const platform::LogLine& line) {
            std::lock_guard<std::mutex> sinkLock(gLogLock);
            gLogLines.push_back(std::to_string(line.priority) + " " + line.tag + "|" + line.message);
        });
    }
}

// The lines logged since the capture started, as "<priority> <tag>|<message>"; the capture goes on, emptied.
JNIEXPORT jobjectArray JNICALL Java_com_korvane_morpa_test_Probe_takeLogs(JNIEnv* env, jclass) {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(gLogLock);
        lines.swap(gLogLines);
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray result = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring line = env->NewStringUTF(lines[i].c_str());
        env->SetObjectArrayElement(result, static_cast<jsize>(i), line);
        env->DeleteLocalRef(line);
    }
    env->DeleteLocalRef(stringClass);
    return result;
}

}  // extern "C"
