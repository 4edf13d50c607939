// The capture, doodle, analysis and portrait-video natives. Each runs on the calling Java thread, reads its Java
// arguments inside a JavaReadScope and posts nothing when the read was refused. The captures wait for the
// controller's reply and turn the pixels they get into a Java bitmap; everything else returns after posting.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Jni/JavaRead.h"
#include "Jni/JniInterfaceInternal.h"
#include "Jni/JniLog.h"
#include "Jni/MorpaParser.h"
#include "Jni/NativeInterface.h"
#include "ZuFrameworkController.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/PortraitVideoInfo.h"

using ZUFramework::callController;
using ZUFramework::controllerFor;
using ZUFramework::JavaReadScope;
using ZUFramework::kTagJni;
using ZUFramework::MorpaParser;
using ZUFramework::NativeCall;
using ZUFramework::parserFor;
using ZUFramework::ZuFrameworkController;

namespace {

// Item id handed to the bitmap builder by captureLatestFrame and captureAnimatedFrame;
// captureStaticDoodle passes the real id instead.
constexpr int kNoItem = -1;
// Same number as kNoItem in another role: the id sent to the controller and the frame builder when
// captureGlimraFrame gets a null item.
constexpr int kFullScreen = -1;
constexpr int kMinCaptureSize = 1;

// The result means something only once the surrounding scope has been checked, since an unreadable
// id comes back as an ordinary number.
int itemIdOf(MorpaParser& parser, JNIEnv* env, jobject item) {
    return parser.parseField(env, nullptr, item, "id", "I").i;
}

// Each side must be at least 1: 1 x 1 passes, 0 x 100 does not. There is no upper limit here. The
// callers test this before they ask for a frame, so a bad size does not cost a wait for the
// controller.
bool isCaptureSizeValid(int width, int height, const char* function) {
    if (width < kMinCaptureSize || height < kMinCaptureSize) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s target resolution width = %d, height = %d is invalid",
                            ZUFramework::kLogModule, function, width, height);
        return false;
    }
    return true;
}

// A capture's pixel buffer (array new), owned by the native until the bitmap builder takes it.
using FrameBuffer = std::unique_ptr<uint8_t[]>;

// Takes the buffer by value, so the caller gives it up with std::move and a return before the
// builder call frees it.
jobject bitmapOf(JNIEnv* env, MorpaParser& parser, FrameBuffer frame, int width, int height, int itemId,
                 const char* function) {
    if (!frame) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s frame is nullptr", ZUFramework::kLogModule, function);
        return nullptr;
    }
    // release() hands the raw array over without freeing it, so from here on the builder owns the
    // memory. Passing get() instead would leave two owners.
    return parser.createBitmapFromBuffer(env, width, height, frame.release(), itemId, 0);
}

// What the natives on one item take first: the controller, the parser and the item's id; prepareItemCall is false
// when one is missing or the read was refused (logged).
struct ItemCall : NativeCall {
    // Stays 0 until prepareItemCall or preparePortraitCall fills it, and may be used only when
    // that call returned true.
    int itemId = 0;
};

// The lambda writes into the same object that prepare is working on, so one ItemCall carries the
// controller, the parser and the id to the caller.
bool prepareItemCall(JNIEnv* env, jobject item, const char* function, ItemCall* call) {
    return call->prepare(function, [&](MorpaParser& parser) { call->itemId = itemIdOf(parser, env, item); });
}

// The doodle natives that only pass the item's id on.
void callWithItem(JNIEnv* env, jobject item, const char* function, void (ZuFrameworkController::*operation)(int)) {
    ItemCall call;
    if (prepareItemCall(env, item, function, &call)) {
        ((*call.controller).*operation)(call.itemId);
    }
}

// The portrait-video natives: the controller and the parser; then, unless the argument is invalid (error log
// "[ZU Framework] <function> <invalidLog>"), reader(parser) and the item's id inside one JavaReadScope.
bool preparePortraitCall(JNIEnv* env, jobject item, const char* function, ItemCall* call, bool argumentValid,
                         const char* invalidLog, const std::function<void(MorpaParser&)>& reader) {
    // The order decides what is logged: a missing controller or parser is reported before a bad
    // argument, and a bad argument before any fault in the Java objects.
    if (!call->acquire(function)) {
        return false;
    }
    // Tested before the reader runs, so a reader can count on its Java argument not being null. A
    // null gets its own log line here and does not go through the fault record.
    if (!argumentValid) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s %s", ZUFramework::kLogModule, function, invalidLog);
        return false;
    }
    // The argument and the item's id share one scope, so a fault in either refuses the call. The
    // id is read even after the reader hit a fault, because faults are collected and do not end
    // the lambda.
    return call->read(function, [&](MorpaParser& parser) {
        reader(parser);
        call->itemId = itemIdOf(parser, env, item);
    });
}

// startDoodle and attachStroke: the item's id, then a new stroke filled from the Java stroke; empty when refused.
std::shared_ptr<ZUCore::DoodleStroke> readStroke(JNIEnv* env, jobject item, jobject stroke, const char* function,
                                                 ItemCall* call) {
    // Reads in two steps, each checked by itself: if the item's id is refused, the Java stroke is
    // not touched. The second step reuses the controller and parser that the first one acquired.
    if (!prepareItemCall(env, item, function, call)) {
        return nullptr;
    }
    auto doodleStroke = std::make_shared<ZUCore::DoodleStroke>();
    const bool read =
            call->read(function, [&](MorpaParser& parser) { parser.parseDoodleStroke(env, stroke, doodleStroke); });
    // After a fault the stroke may be partly filled, so it is dropped and null is returned.
    // Callers need to test only this pointer; when it is set, the item's id is valid too.
    return read ? doodleStroke : nullptr;
}

}  // namespace

// ---- captures

jobject Java_com_korvane_morpa_External_NativeInterface_captureLatestFrame(JNIEnv* env, jobject, jint width,
                                                                           jint height) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    // The size is examined only when there is a controller, so a call without one logs just that.
    if (!controller || !isCaptureSizeValid(width, height, __func__)) {
        return nullptr;
    }
    // The raw array gets an owner at once. The parser is looked up after the capture here, so the
    // return for a missing parser relies on this owner to free the pixels.
    FrameBuffer frame(controller->captureLatestFrame(width, height));
    std::shared_ptr<MorpaParser> parser = parserFor(__func__);
    if (!parser) {
        return nullptr;
    }
    return bitmapOf(env, *parser, std::move(frame), width, height, kNoItem, __func__);
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureAnimatedFrame(JNIEnv* env, jobject, jobject item,
                                                                             jint width, jint height) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    if (!controller || !isCaptureSizeValid(width, height, __func__)) {
        return nullptr;
    }
    // Looked up before the capture, so a missing parser ends the call without waiting for a frame
    // that could not be turned into a bitmap.
    std::shared_ptr<MorpaParser> parser = parserFor(__func__);
    if (!parser) {
        return nullptr;
    }
    int itemId = 0;
    {
        // The inner block closes the scope before the capture. Were it still open, faults met
        // while building the bitmap would go into a record that has already been checked and is
        // not looked at again.
        JavaReadScope scope;
        itemId = itemIdOf(*parser, env, item);
        if (scope.refuse(kTagJni, __func__)) {
            return nullptr;
        }
    }
    FrameBuffer frame(controller->captureAnimatedFrame(itemId, width, height));
    return bitmapOf(env, *parser, std::move(frame), width, height, kNoItem, __func__);
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureGlimraFrame(JNIEnv* env, jobject, jobject item,
                                                                           jint width, jint height, jint centerX,
                                                                           jint centerY) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    if (!controller || !isCaptureSizeValid(width, height, __func__)) {
        return nullptr;
    }
    std::shared_ptr<MorpaParser> parser = parserFor(__func__);
    if (!parser) {
        return nullptr;
    }
    // A null item is a valid request for the full screen, not a fault, so the id is read and the
    // scope opened only when there is an item.
    int itemId = kFullScreen;
    if (item != nullptr) {
        JavaReadScope scope;
        itemId = itemIdOf(*parser, env, item);
        if (scope.refuse(kTagJni, __func__)) {
            return nullptr;
        }
        JNI_LOGI("[%s] %s Item %d", itemId);
    } else {
        JNI_LOGI("[%s] %s FullScreen");
    }
    std::shared_ptr<ZUCore::GlimraFrame> frame = controller->captureGlimraFrame(itemId, width, height, centerX, centerY);
    // Both levels are tested: no reply at all, and a reply whose main image has no pixels. The
    // gain map is not a condition and is passed on as it came.
    if (!frame || frame->mainFrame.pixels == nullptr) {
        JNI_LOGE("[%s] %s frame is nullptr");
        return nullptr;
    }
    // The shared pointer stays in place until the builder returns, so the two parts of the frame
    // passed here remain valid throughout the call.
    return parser->createGlimraFrameFromBuffer(env, itemId, width, height, frame->mainFrame, frame->gainmap);
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureStaticDoodle(JNIEnv* env, jobject, jobject item,
                                                                            jint width, jint height) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    if (!prepareItemCall(env, item, __func__, &call)) {
        return nullptr;
    }
    // No size check here: the engine answers for any size, and the bitmap builder refuses what it cannot shape.
    FrameBuffer frame(call.controller->captureStaticDoodle(call.itemId, width, height));
    // Here the item's id goes along with the bitmap, and a missing frame still ends in null with
    // an error line from bitmapOf.
    return bitmapOf(env, *call.parser, std::move(frame), width, height, call.itemId, __func__);
}

// ---- doodles

void Java_com_korvane_morpa_External_NativeInterface_startDoodle(JNIEnv* env, jobject, jobject item, jobject stroke) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    std::shared_ptr<ZUCore::DoodleStroke> doodleStroke = readStroke(env, item, stroke, __func__, &call);
    // A null stroke stands for every refusal, each already logged by the helpers, so nothing more
    // is reported here.
    if (doodleStroke) {
        call.controller->startDoodle(call.itemId, doodleStroke);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_drawDoodle(JNIEnv* env, jobject, jobject item, jobject points) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    if (!prepareItemCall(env, item, __func__, &call)) {
        return;
    }
    auto pointList = std::make_shared<ZUCore::DoodlePointList>();
    // A second read on the call acquired above, with a scope of its own. The list is shared with
    // the controller only when it was read without a fault; otherwise it is freed on return.
    if (call.read(__func__, [&](MorpaParser& parser) { parser.parseDoodlePointList(env, points, *pointList); })) {
        call.controller->drawDoodle(call.itemId, pointList);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_finishDoodle(JNIEnv* env, jobject, jobject item) {
    JNI_LOGI("[%s] %s");
    callWithItem(env, item, __func__, &ZuFrameworkController::finishDoodle);
}

void Java_com_korvane_morpa_External_NativeInterface_attachStroke(JNIEnv* env, jobject, jobject item, jobject stroke) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    std::shared_ptr<ZUCore::DoodleStroke> doodleStroke = readStroke(env, item, stroke, __func__, &call);
    // Read in the same way as for startDoodle; the two natives differ only in the controller
    // operation that receives the stroke.
    if (doodleStroke) {
        call.controller->attachStroke(call.itemId, doodleStroke, false);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_detachStroke(JNIEnv* env, jobject, jobject item) {
    JNI_LOGI("[%s] %s");
    callWithItem(env, item, __func__, &ZuFrameworkController::detachStroke);
}

void Java_com_korvane_morpa_External_NativeInterface_saveDoodle(JNIEnv* env, jobject, jobject item) {
    JNI_LOGI("[%s] %s");
    callWithItem(env, item, __func__, &ZuFrameworkController::saveDoodle);
}

void Java_com_korvane_morpa_External_NativeInterface_loadDoodle(JNIEnv* env, jobject, jobject item) {
    JNI_LOGI("[%s] %s");
    callWithItem(env, item, __func__, &ZuFrameworkController::loadDoodle);
}

// ---- analysis

void Java_com_korvane_morpa_External_NativeInterface_setAnalyzeInfo(JNIEnv* env, jobject, jobject info) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    auto analyzeInfo = std::make_shared<ZUCore::AnalyzeInfo>();
    // A request without a target element (null, a manager or the controller) is not posted.
    if (call.prepare(__func__, [&](MorpaParser& parser) { parser.parseAnalyzeInfo(env, info, analyzeInfo); })) {
        call.controller->updateAnalyzeInfo(analyzeInfo);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_startAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::startAnalyze);
}

void Java_com_korvane_morpa_External_NativeInterface_stopAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    callController(__func__, &ZuFrameworkController::stopAnalyze);
}

jlong Java_com_korvane_morpa_External_NativeInterface_pauseAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    // Without a controller the answer is 0, which Java cannot tell from a real time of 0.
    return controller ? controller->pauseAnalyze() : 0;
}

void Java_com_korvane_morpa_External_NativeInterface_resumeAnalyze(JNIEnv*, jobject, jlong analyzeTime) {
    JNI_LOGI("[%s] %s analyzeTime : %ld", static_cast<long>(analyzeTime));
    if (std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__)) {
        controller->resumeAnalyze(analyzeTime);
    }
}

jlong Java_com_korvane_morpa_External_NativeInterface_getCurrentAnalyzedPosition(JNIEnv*, jobject) {
    std::shared_ptr<ZuFrameworkController> controller = controllerFor(__func__);
    if (!controller) {
        return 0;
    }
    const int64_t position = controller->getCurrentAnalyzedPosition();
    JNI_LOGI("[%s] %s analyzedPosition : %ld", static_cast<long>(position));
    return position;
}

void Java_com_korvane_morpa_External_NativeInterface_loadAnalyzeSolution(JNIEnv* env, jobject, jobject analyzeType) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int ordinal = 0;
    // The starting 0 is itself a possible ordinal, so it must not be posted after a refusal. As
    // the solution is chosen by ordinal, reordering the Java enum changes what an existing
    // constant loads.
    if (call.prepare(__func__, [&](MorpaParser& parser) { ordinal = parser.parseEnum(env, analyzeType); })) {
        call.controller->loadSolution(ordinal);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_unloadAnalyzeSolution(JNIEnv* env, jobject, jobject analyzeType) {
    JNI_LOGI("[%s] %s");
    NativeCall call;
    int ordinal = 0;
    // Has to turn the Java value into a number exactly as loadAnalyzeSolution does, or a different
    // solution would be unloaded.
    if (call.prepare(__func__, [&](MorpaParser& parser) { ordinal = parser.parseEnum(env, analyzeType); })) {
        call.controller->unloadSolution(ordinal);
    }
}

// ---- portrait video

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus__LL(JNIEnv* env, jobject, jobject item,
                                                                                  jobject detectionInfo) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    auto info = std::make_shared<ZUCore::_detectionInfo>();
    // The lambda uses detectionInfo only after the null test passed in the same call has held, so
    // the parser is not given a null here.
    if (preparePortraitCall(env, item, __func__, &call, detectionInfo != nullptr, "DetectionInfo is null",
                            [&](MorpaParser& parser) { parser.parsePVDetectionInfo(env, detectionInfo, *info); })) {
        call.controller->changePortraitVideoFocus(call.itemId, info);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus_LII(JNIEnv* env, jobject, jobject item,
                                                                                  jint focusX, jint focusY) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    // The coordinates are plain integers, so only the item is read. They go to the controller
    // without a range check.
    if (!prepareItemCall(env, item, __func__, &call)) {
        return;
    }
    JNI_LOGE("[%s] %s focusX = %d, focusY = %d", focusX, focusY);
    // The argument list selects the controller's overload: two coordinates here, a detection
    // record in the other native.
    call.controller->changePortraitVideoFocus(call.itemId, focusX, focusY);
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrame(JNIEnv* env, jobject, jobject item,
                                                                                 jobject keyFrame) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    auto record = std::make_shared<ZUCore::_tag_KeyFrame>();
    // The record is created before the checks but posted only after them; a refused call frees it
    // on return.
    if (preparePortraitCall(env, item, __func__, &call, keyFrame != nullptr, "KeyFrame is null",
                            [&](MorpaParser& parser) { parser.parsePVKeyFrame(env, keyFrame, record); })) {
        call.controller->changePortraitVideoKeyFrame(call.itemId, record);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrameList(JNIEnv* env, jobject,
                                                                                     jobject item, jobject keyFrames) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    // A new, zeroed record; a list longer than its slots is refused.
    auto record = std::make_shared<ZUCore::_tag_metaKeyFrame>();
    if (preparePortraitCall(env, item, __func__, &call, keyFrames != nullptr, "KeyFrameList is null",
                            [&](MorpaParser& parser) { parser.parsePVKeyFrameList(env, keyFrames, *record); })) {
        call.controller->changePortraitVideoKeyFrameList(call.itemId, record);
    }
}

void Java_com_korvane_morpa_External_NativeInterface_deletePortraitVideoKeyFrame(JNIEnv* env, jobject, jobject item,
                                                                                 jint keyFrameId) {
    JNI_LOGI("[%s] %s");
    ItemCall call;
    // The id is already an integer, so the reader is empty and only the item is read from Java. An
    // id of 0 is accepted, while -1 is logged as invalid before the item is read.
    if (preparePortraitCall(env, item, __func__, &call, keyFrameId >= 0, "KeyFrame is invalid", [](MorpaParser&) {})) {
        call.controller->deletePortraitVideoKeyFrame(call.itemId, keyFrameId);
    }
}
