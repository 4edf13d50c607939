// The capture, doodle, analysis and portrait-video natives. Not served by this bridge yet: each logs its entry
// and the refusal and gives the default result (nothing, 0 or null), as for a call without a controller.
#include "Jni/JniLog.h"
#include "Jni/NativeInterface.h"
#include "ZuFrameworkController.h"

namespace {

// Logs the refusal of a native that has no implementation yet.
void refuseUnavailable(const char* function) {
    if (ZUFramework::ZuFrameworkController::getInstance()) {
        __android_log_print(ANDROID_LOG_ERROR, ZUFramework::kTagJni, "[%s] %s is not available",
                            ZUFramework::kLogModule, function);
    } else {
        __android_log_print(ANDROID_LOG_ERROR, ZUFramework::kTagJni, "[%s] %s FrameworkController is null",
                            ZUFramework::kLogModule, function);
    }
}

}  // namespace

jobject Java_com_korvane_morpa_External_NativeInterface_captureLatestFrame(JNIEnv*, jobject, jint, jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return nullptr;
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureAnimatedFrame(JNIEnv*, jobject, jobject, jint, jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return nullptr;
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureGlimraFrame(JNIEnv*, jobject, jobject, jint, jint, jint,
                                                                           jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return nullptr;
}

jobject Java_com_korvane_morpa_External_NativeInterface_captureStaticDoodle(JNIEnv*, jobject, jobject, jint, jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return nullptr;
}

void Java_com_korvane_morpa_External_NativeInterface_startDoodle(JNIEnv*, jobject, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_drawDoodle(JNIEnv*, jobject, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_finishDoodle(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_attachStroke(JNIEnv*, jobject, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_detachStroke(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_saveDoodle(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_loadDoodle(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_setAnalyzeInfo(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_startAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_stopAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

jlong Java_com_korvane_morpa_External_NativeInterface_pauseAnalyze(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return 0;
}

void Java_com_korvane_morpa_External_NativeInterface_resumeAnalyze(JNIEnv*, jobject, jlong) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

jlong Java_com_korvane_morpa_External_NativeInterface_getCurrentAnalyzedPosition(JNIEnv*, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
    return 0;
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus__LL(JNIEnv*, jobject, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus_LII(JNIEnv*, jobject, jobject, jint,
                                                                                  jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrame(JNIEnv*, jobject, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrameList(JNIEnv*, jobject, jobject,
                                                                                     jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_deletePortraitVideoKeyFrame(JNIEnv*, jobject, jobject, jint) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_loadAnalyzeSolution(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}

void Java_com_korvane_morpa_External_NativeInterface_unloadAnalyzeSolution(JNIEnv*, jobject, jobject) {
    JNI_LOGI("[%s] %s");
    refuseUnavailable(__func__);
}
