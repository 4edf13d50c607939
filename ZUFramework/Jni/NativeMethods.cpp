#include "Jni/NativeMethods.h"

#include "Jni/NativeInterface.h"

#define NATIVE(name) reinterpret_cast<void*>(Java_com_korvane_morpa_External_NativeInterface_##name)

namespace ZUFramework {
namespace {

// In registration order.
const JNINativeMethod kNativeMethods[] = {
        {"createFramework", "(Lcom/korvane/morpa/Control/ZUController;)V", NATIVE(createFramework)},
        {"initializeFramework", "(Landroid/view/Surface;IIIILcom/korvane/morpa/Common/Type/ViewMode;Lcom/korvane/morpa/Common/Type/FrameworkType;)V", NATIVE(initializeFramework)},
        {"finalizeFramework", "()V", NATIVE(finalizeFramework)},
        {"releaseFramework", "()V", NATIVE(releaseFramework)},
        {"updateViewport", "(IIII)V", NATIVE(updateViewport)},
        {"create", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(create)},
        {"update", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(update)},
        {"remove", "(Lcom/korvane/morpa/Common/Type/ElementType;I)V", NATIVE(remove)},
        {"attachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V", NATIVE(attachAnimation)},
        {"detachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V", NATIVE(detachAnimation)},
        {"clearAnimations", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(clearAnimations)},
        {"cancelAnimation", "()V", NATIVE(cancelAnimation)},
        {"animate", "()V", NATIVE(animate)},
        {"attach", "(Lcom/korvane/morpa/Common/Object/Element;I)V", NATIVE(attach__LI)},
        {"attach", "(Lcom/korvane/morpa/Common/Object/Element;II)V", NATIVE(attach__LII)},
        {"attach", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V", NATIVE(attach__LL)},
        {"detach", "(Lcom/korvane/morpa/Common/Object/Element;I)V", NATIVE(detach)},
        {"clear", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(clear)},
        {"swap", "(Lcom/korvane/morpa/Common/Object/Element;II)V", NATIVE(swap)},
        {"seekTo", "(JLcom/korvane/morpa/Common/Type/SeekType;)V", NATIVE(seekTo)},
        {"show", "()V", NATIVE(show)},
        {"play", "()V", NATIVE(play)},
        {"pause", "()V", NATIVE(pause)},
        {"stop", "()V", NATIVE(stop)},
        {"captureLatestFrame", "(II)Landroid/graphics/Bitmap;", NATIVE(captureLatestFrame)},
        {"captureAnimatedFrame", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;", NATIVE(captureAnimatedFrame)},
        {"captureGlimraFrame", "(Lcom/korvane/morpa/Common/Object/Element;IIII)Landroid/graphics/Bitmap;", NATIVE(captureGlimraFrame)},
        {"captureStaticDoodle", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;", NATIVE(captureStaticDoodle)},
        {"getCurrentMediaPosition", "()J", NATIVE(getCurrentMediaPosition)},
        {"setExportInfo", "(Lcom/korvane/morpa/Common/Object/ExportInfo;)V", NATIVE(setExportInfo)},
        {"setPreviewInfo", "(Lcom/korvane/morpa/Common/Object/PreviewInfo;)V", NATIVE(setPreviewInfo)},
        {"pauseExport", "()J", NATIVE(pauseExport)},
        {"resumeExport", "(J)V", NATIVE(resumeExport)},
        {"getExportPosition", "()J", NATIVE(getExportPosition)},
        {"startDoodle", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V", NATIVE(startDoodle)},
        {"drawDoodle", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V", NATIVE(drawDoodle)},
        {"finishDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(finishDoodle)},
        {"attachStroke", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V", NATIVE(attachStroke)},
        {"detachStroke", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(detachStroke)},
        {"saveDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(saveDoodle)},
        {"loadDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", NATIVE(loadDoodle)},
        {"setAnalyzeInfo", "(Lcom/korvane/morpa/Common/Object/AnalyzeInfo;)V", NATIVE(setAnalyzeInfo)},
        {"startAnalyze", "()V", NATIVE(startAnalyze)},
        {"stopAnalyze", "()V", NATIVE(stopAnalyze)},
        {"pauseAnalyze", "()J", NATIVE(pauseAnalyze)},
        {"resumeAnalyze", "(J)V", NATIVE(resumeAnalyze)},
        {"getCurrentAnalyzedPosition", "()J", NATIVE(getCurrentAnalyzedPosition)},
        {"getFrcSupportInfo", "(I)Lcom/korvane/morpa/Common/Object/FrcSupportInfo;", NATIVE(getFrcSupportInfo)},
        {"changePortraitVideoFocus", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVDetectionInfo;)V", NATIVE(changePortraitVideoFocus__LL)},
        {"changePortraitVideoFocus", "(Lcom/korvane/morpa/Common/Object/Element;II)V", NATIVE(changePortraitVideoFocus_LII)},
        {"changePortraitVideoKeyFrame", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVKeyFrame;)V", NATIVE(changePortraitVideoKeyFrame)},
        {"changePortraitVideoKeyFrameList", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V", NATIVE(changePortraitVideoKeyFrameList)},
        {"deletePortraitVideoKeyFrame", "(Lcom/korvane/morpa/Common/Object/Element;I)V", NATIVE(deletePortraitVideoKeyFrame)},
        {"loadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V", NATIVE(loadAnalyzeSolution)},
        {"unloadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V", NATIVE(unloadAnalyzeSolution)},
};

}  // namespace

const JNINativeMethod* getNativeMethods(size_t* count) {
    *count = sizeof(kNativeMethods) / sizeof(kNativeMethods[0]);
    return kNativeMethods;
}

}  // namespace ZUFramework
