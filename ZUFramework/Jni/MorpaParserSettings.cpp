// Preview, export and analysis settings, the frame-rate-conversion answer and the element managers.
#include <fcntl.h>
#include <unistd.h>

#include <android/file_descriptor_jni.h>

#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "ZuFrameworkController.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/FrcSupportInfo.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {
namespace {

// makeExportInfo takes any negative number as no descriptor, and a record made with one closes
// nothing.
constexpr int kNoDescriptor = -1;

// Serves the log text alone. The default branch takes every value not listed, so "HLG" in the log
// can stand for another number as well.
const char* colorTypeName(int colorType) {
    switch (colorType) {
        case ZUCore::CONTENT_COLOR_SDR:
            return "SDR";
        case ZUCore::CONTENT_COLOR_HDR10_PLUS:
            return "HDR";
        case -1:
            return "UNKNOWN";
        default:
            return "HLG";
    }
}

// A new export record holding `fd`; a descriptor (not negative) is owned by the record and closed when the last
// holder lets the record go.
std::shared_ptr<ZUCore::ExportInfo> makeExportInfo(int fd) {
    std::shared_ptr<ZUCore::ExportInfo> info;
    if (fd < 0) {
        info = std::make_shared<ZUCore::ExportInfo>();
    } else {
        // The deleter has its own copy of fd, so it closes the number given here even if setFd
        // later changes the record. The record is deleted first, so its destructor still runs with
        // the descriptor open.
        info = std::shared_ptr<ZUCore::ExportInfo>(new ZUCore::ExportInfo(), [fd](ZUCore::ExportInfo* record) {
            delete record;
            close(fd);
        });
    }
    info->setFd(fd);
    return info;
}

// A private duplicate of the export descriptor of the Java FileDescriptor, so that the file stays the export's
// whatever Java does with its own descriptor. -1 for a null descriptor or one that cannot be duplicated.
int duplicateExportDescriptor(JNIEnv* env, jobject fileDescriptor) {
    if (fileDescriptor == nullptr) {
        return kNoDescriptor;
    }
    const int fd = AFileDescriptor_getFd(env, fileDescriptor);
    if (fd < 0) {
        return kNoDescriptor;
    }
    // Takes the lowest free number and sets close-on-exec in the same call, so a program started
    // with exec does not inherit it. If Java holds 57 and the duplicate is 61, closing 57 leaves
    // 61 usable; both share one file offset.
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        MP_LOGE("[%s] %s export descriptor %d cannot be duplicated", fd);
        return kNoDescriptor;
    }
    return duplicate;
}

}  // namespace

// The fault check waits until the end: a color type from a failed read may be set and logged, but
// null is then returned.
std::shared_ptr<ZUCore::PreviewInfo> MorpaParser::parsePreviewInfo(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    auto previewInfo = std::make_shared<ZUCore::PreviewInfo>();
    const int colorType = readEnumField(env, object, "colorType", sig::kContentColorType);
    previewInfo->setColorType(static_cast<ZUCore::ContentColorType>(colorType));
    MP_LOGI("[%s] %s  previewInfo : %s ", colorTypeName(colorType));
    return javaReadFailed() ? nullptr : previewInfo;
}

// Works in two stages: the plain fields are read into locals and checked, and only then is the
// record built. A noted read fault gives null, while a missing Java descriptor just leaves the
// record with -1.
std::shared_ptr<ZUCore::ExportInfo> MorpaParser::parseExportInfo(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    const int width = readIntField(env, object, "width");
    const int height = readIntField(env, object, "height");
    ScopedLocalRef<jobject> fileDescriptor = readObjectField(env, object, "fd", sig::kFileDescriptor);
    const int bitDepth = readIntField(env, object, "bitDepth");
    const int frameRate = readIntField(env, object, "frameRate");
    const int orientation = readIntField(env, object, "orientation");
    const int videoCodecType = readEnumField(env, object, "videocodectype", sig::kVideoCodecType);
    const int recordingMode = readIntField(env, object, "recordingMode");
    const int bitRate = readIntField(env, object, "bitRate");
    const bool preserveAudio = readBoolField(env, object, "preserveAudio");
    const bool rewriteMode = readBoolField(env, object, "rewriteMode");
    const int contentColorType = readEnumField(env, object, "contentColorType", sig::kContentColorType);
    const int bFrameMode = readEnumField(env, object, "bFrameMode", sig::kFrameEncodeType);
    const int contentOrigin = readEnumField(env, object, "contentOrigin", sig::kContentOriginType);
    // One test serves all the reads above, relying on an earlier fault still showing here. It
    // stands before the duplication, so a failed read opens no descriptor.
    if (javaReadFailed()) {
        return nullptr;
    }

    std::shared_ptr<ZUCore::ExportInfo> exportInfo =
            makeExportInfo(duplicateExportDescriptor(env, fileDescriptor.get()));
    fileDescriptor.reset();
    exportInfo->setWidth(width);
    exportInfo->setHeight(height);
    exportInfo->setOrientation(orientation);
    exportInfo->setBitDepth(bitDepth);
    exportInfo->setFrameRate(frameRate);
    exportInfo->setVideoCodecType(static_cast<VideoCodecType>(videoCodecType));
    exportInfo->setRecordingMode(recordingMode);
    exportInfo->setVideoBitrate(bitRate);
    exportInfo->setPreserveAudio(preserveAudio);
    exportInfo->setRewriteMode(rewriteMode);
    exportInfo->setContentColorType(static_cast<ZUCore::ContentColorType>(contentColorType));
    exportInfo->setBframeEncodeType(static_cast<ZUCore::FrameEncodeType>(bFrameMode));
    exportInfo->setContentOriginType(static_cast<ZUCore::ContentOriginType>(contentOrigin));
    // Has to come before the getReferenceInfo calls below: parseContentReferenceInfo writes
    // through the pointer without a null test, and the closing log reads from it even if Java sent
    // no reference info.
    exportInfo->createReferenceInfo();

    ScopedLocalRef<jobject> referenceInfo = callObjectMethod(
            env, object, "getReferenceInfo", "()Lcom/korvane/morpa/Common/Object/ContentReferenceInfo;");
    if (referenceInfo) {
        parseContentReferenceInfo(env, referenceInfo.get(), exportInfo->getReferenceInfo());
    } else if (!javaReadFailed()) {
        MP_LOGE("[%s] %s : referenceInfo from SDK is null");
    }
    // Catches faults from the getter and from the fields of its result. Returning here drops the
    // last holder of the record, and its deleter closes the duplicate if there is one.
    if (javaReadFailed()) {
        return nullptr;
    }

    // Comes after the second check so that the controller is not given a partly read record. If it
    // keeps the pointer, the export descriptor stays open that long. Without a controller the
    // record is still returned.
    if (std::shared_ptr<ZuFrameworkController> controller = ZuFrameworkController::getInstance()) {
        controller->updateExportInfo(exportInfo);
    }

    const std::shared_ptr<ZUCore::ContentReferenceInfo>& reference = exportInfo->getReferenceInfo();
    MP_LOGI("[%s] %s end [ exportInfo ] reWriteMode : %d ,width: %d, height: %d, fileDescriptor :%d, bitDepth: %d, "
            "framerate: %d, orientation: %d, videoCodecType: %d, recordingMode :%d, bitrate :%d, preserveAudio = %d, "
            "contentColorType = %d",
            exportInfo->getRewriteMode(), exportInfo->getWidth(), exportInfo->getHeight(), exportInfo->getFd(),
            exportInfo->getBitDepth(), exportInfo->getFrameRate(), exportInfo->getOrientation(),
            static_cast<int>(exportInfo->getVideoCodecType()), exportInfo->getRecordingMode(),
            exportInfo->getVideoBitrate(), exportInfo->getPreserveAudio(),
            static_cast<int>(exportInfo->getContentColorType()));
    constexpr int kDefaultBframeMode = 2;
    // The extra line appears only if a value differs from 2 for the mode or 0 for the other four:
    // mode 2, origin 0 and a reference width of 1920 logs it.
    if (static_cast<int>(exportInfo->getBframeEncodeType()) != kDefaultBframeMode ||
        static_cast<int>(exportInfo->getContentOriginType()) != 0 || reference->getWidth() != 0 ||
        reference->getHeight() != 0 || reference->getBitrate() != 0) {
        MP_LOGI("[%s] %s end [ exportInfo ] bFrameMode = %d, contentOrigin = %d, referenceInfo [width : %d, height : "
                "%d, bitrate = %d]",
                static_cast<int>(exportInfo->getBframeEncodeType()),
                static_cast<int>(exportInfo->getContentOriginType()), reference->getWidth(), reference->getHeight(),
                reference->getBitrate());
    }
    return exportInfo;
}

// `info` must not be null. Values from a failed read are set all the same; parseExportInfo tests
// for the fault afterwards.
void MorpaParser::parseContentReferenceInfo(JNIEnv* env, jobject object,
                                            const std::shared_ptr<ZUCore::ContentReferenceInfo>& info) {
    MP_LOGI("[%s] %s enter");
    const int bitrate = readIntField(env, object, "bitrate");
    const int width = readIntField(env, object, "width");
    const int height = readIntField(env, object, "height");
    info->setBitrate(bitrate);
    info->setWidth(width);
    info->setHeight(height);
    MP_LOGI("[%s] %s end [ ContentReferenceInfo ] width: %d, height: %d, bitrate: %d", info->getWidth(),
            info->getHeight(), info->getBitrate());
}

// Fills `info` only once the target has become a C++ element; each early return leaves it
// untouched. There is no return value, so the caller learns of a refusal through javaReadFailed.
void MorpaParser::parseAnalyzeInfo(JNIEnv* env, jobject object, const std::shared_ptr<ZUCore::AnalyzeInfo>& info) {
    MP_LOGI("[%s] %s enter");
    const int analyzeType = readEnumField(env, object, "analyzeType", sig::kAnalyzeType);
    ScopedLocalRef<jobject> target = readObjectField(env, object, "target", sig::kElement);
    if (javaReadFailed()) {
        return;
    }
    // An analysis needs a target element: a request without one is refused rather than run on nothing.
    if (!target) {
        MP_LOGE("[%s] %s end [ analyzeInfo ] target element is nullptr");
        noteJavaReadFault(env, "analysis request without a target element");
        return;
    }
    std::shared_ptr<ZUCore::Element> element = updateElement(env, target.get(), true);
    if (!element) {
        // A null element has two causes. If a fault is noted already, there is nothing to add; if
        // not, the target is of a kind that yields no element, and noting a fault keeps the
        // request from passing as done.
        if (!javaReadFailed()) {
            MP_LOGD("[%s] %s element is nullptr ( ex: manager, controller )");
            noteJavaReadFault(env, "analysis target is a manager or controller");
        }
        return;
    }
    std::string analyzedDataPath;
    std::string extension;
    readStringField(env, object, "analyzedDataPath", &analyzedDataPath);
    readStringField(env, object, "extension", &extension);
    info->setType(static_cast<ZUCore::AnalyzeType>(analyzeType));
    info->setElement(element);
    info->setAnalyzedDataPath(analyzedDataPath);
    info->setExtension(extension);
    MP_LOGI("[%s] %s end [ analyzeInfo ] analyzeType: %d, elementType: %d, id :%d, path: %s, extension: %s",
            static_cast<int>(info->getType()), static_cast<int>(element->getElementType()), element->getId(),
            info->getAnalyzedDataPath().c_str(), info->getExtension().c_str());
}

// Goes the other way from the parse methods, copying a C++ table into a new Java object. Null
// means no table, a failed lookup or an exception from Java; such exceptions are cleared, and a
// half-filled object is not returned.
jobject MorpaParser::extractFrcSupportInfo(JNIEnv* env, int viewMode) {
    std::shared_ptr<ZUCore::FrcSupportInfo> table;
    {
        // The lock covers only the lookup and ends with the block. The shared_ptr keeps the table
        // alive after that, and the Java calls below do not run under this lock.
        std::unique_lock<std::mutex> root = lockEditModelRoot();
        table = ZUCore::ZuCoreContext::getInstance()->getFrcSupportInfo(static_cast<ZUCore::ViewMode>(viewMode));
    }
    if (!table) {
        MP_LOGE("[%s] %s no frame-rate-conversion table for view mode %d", viewMode);
        return nullptr;
    }
    ScopedLocalRef<jclass> cls(env, env->FindClass("com/korvane/morpa/Common/Object/FrcSupportInfo"));
    // Each lookup waits for the one before, because JNI lookups must not be made with an exception
    // pending. Any failure ends as a null setFrcAvailable, so one test covers all three.
    jmethodID init = cls ? env->GetMethodID(cls.get(), "<init>", "()V") : nullptr;
    jmethodID setFrcAvailable = init ? env->GetMethodID(cls.get(), "setFrcAvailable", "(IIZ)V") : nullptr;
    if (setFrcAvailable == nullptr) {
        env->ExceptionClear();
        MP_LOGE("[%s] %s FrcSupportInfo class or its methods not found");
        return nullptr;
    }
    ScopedLocalRef<jobject> result(env, env->NewObject(cls.get(), init));
    if (!result || env->ExceptionCheck()) {
        env->ExceptionClear();
        MP_LOGE("[%s] %s FrcSupportInfo cannot be made");
        return nullptr;
    }
    // Makes one Java call for each pair, with the same bound on both numbers: a count of 3 would
    // give 9 calls, from (0, 0) to (2, 2).
    for (int fps = 0; fps < ZUCore::kFrcTypeCount; ++fps) {
        for (int speed = 0; speed < ZUCore::kFrcTypeCount; ++speed) {
            const bool available =
                    table->checkFrcAvailable(static_cast<ZUCore::FpsType>(fps), static_cast<ZUCore::SpeedType>(speed));
            env->CallVoidMethod(result.get(), setFrcAvailable, fps, speed, available ? JNI_TRUE : JNI_FALSE);
            if (env->ExceptionCheck()) {
                env->ExceptionClear();
                MP_LOGE("[%s] %s setFrcAvailable(%d, %d) threw", fps, speed);
                return nullptr;
            }
        }
    }
    // release hands the local reference to the caller; returning get() would let the holder delete
    // it on the way out.
    return result.release();
}

// Checks that the Java object has the shape expected of a manager and stores nothing in C++. What
// it finds shows only as noted faults.
void MorpaParser::parseManager(JNIEnv* env, jobject object) {
    ScopedLocalRef<jclass> cls(env, env->FindClass("com/korvane/morpa/Manager/Manager"));
    // IsInstanceOf answers true for a null object, so null needs its own test here.
    if (!cls || object == nullptr || !env->IsInstanceOf(object, cls.get())) {
        noteJavaReadFault(env, "not a Manager");
        return;
    }
    jmethodID get = env->GetMethodID(cls.get(), "get", "(I)Ljava/lang/Object;");
    if (get == nullptr) {
        noteJavaReadFault(env, "method get (I)Ljava/lang/Object; not found");
        return;
    }
    // The returned object is not used; the call is made to see whether get throws. The index read
    // at the end likewise drops its value.
    ScopedLocalRef<jobject> first(env, env->CallObjectMethod(object, get, 0));
    checkJavaException(env, "Manager.get");
    const char* const lookups[][2] = {
            {"add", "(Ljava/lang/Object;)V"}, {"remove", "(I)V"}, {"generateUniqueId", "()I"}};
    // Only the presence of the methods matters, so their ids are not kept. The loop goes on after
    // a miss, so each missing method is reported by name.
    for (const auto& lookup : lookups) {
        if (env->GetMethodID(cls.get(), lookup[0], lookup[1]) == nullptr) {
            noteJavaReadFault(env, std::string("method ") + lookup[0] + " not found");
        }
    }
    readIntField(env, object, "index");
}

// This and the four methods after it add only log lines to parseManager, so a change there reaches
// all five manager kinds.
void MorpaParser::parseContentManager(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    parseManager(env, object);
    MP_LOGI("[%s] %s end");
}

void MorpaParser::parseItemManager(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    parseManager(env, object);
    MP_LOGI("[%s] %s end");
}

void MorpaParser::parseAnimationManager(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    parseManager(env, object);
    MP_LOGI("[%s] %s end");
}

void MorpaParser::parseFilterManager(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    parseManager(env, object);
    MP_LOGI("[%s] %s end");
}

void MorpaParser::parseLayerManager(JNIEnv* env, jobject object) {
    MP_LOGI("[%s] %s enter");
    parseManager(env, object);
    MP_LOGI("[%s] %s end");
}

}  // namespace ZUFramework
