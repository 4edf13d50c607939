/*
 * Builds a constant table that ties each Java method name and JNI signature to the address of its
 * C++ function, and hands it out with its length. A row's function argument is pasted onto the
 * class prefix, so a misspelt function fails to compile. The name and signature are only strings,
 * and the cast to void* drops the C++ parameter types, so the compiler cannot notice a row that
 * disagrees with its native. Such a row shows up when the table is registered or when the method
 * is called, so a changed native needs its declaration, its row and the Java method changed
 * together.
 */
#include "Jni/NativeMethods.h"

#include "Jni/NativeInterface.h"

// One row: the Java name, the JNI signature and the native (the JNI record takes non-const strings).
#define METHOD(name, signature, function)                                                           \
    {                                                                                               \
        const_cast<char*>(name), const_cast<char*>(signature),                                      \
                reinterpret_cast<void*>(Java_com_korvane_morpa_External_NativeInterface_##function) \
    }

namespace ZUFramework {
namespace {

// In registration order.
const JNINativeMethod kNativeMethods[] = {
        METHOD("createFramework", "(Lcom/korvane/morpa/Control/ZUController;)V", createFramework),
        METHOD("initializeFramework",
               "(Landroid/view/Surface;IIIILcom/korvane/morpa/Common/Type/ViewMode;Lcom/korvane/morpa/Common/Type/"
               "FrameworkType;)V",
               initializeFramework),
        METHOD("finalizeFramework", "()V", finalizeFramework),
        METHOD("releaseFramework", "()V", releaseFramework),
        METHOD("updateViewport", "(IIII)V", updateViewport),
        METHOD("create", "(Lcom/korvane/morpa/Common/Object/Element;)V", create),
        METHOD("update", "(Lcom/korvane/morpa/Common/Object/Element;)V", update),
        METHOD("remove", "(Lcom/korvane/morpa/Common/Type/ElementType;I)V", remove),
        METHOD("attachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V", attachAnimation),
        METHOD("detachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V", detachAnimation),
        METHOD("clearAnimations", "(Lcom/korvane/morpa/Common/Object/Element;)V", clearAnimations),
        METHOD("cancelAnimation", "()V", cancelAnimation),
        METHOD("animate", "()V", animate),
        METHOD("attach", "(Lcom/korvane/morpa/Common/Object/Element;I)V", attach__LI),
        METHOD("attach", "(Lcom/korvane/morpa/Common/Object/Element;II)V", attach__LII),
        METHOD("attach", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V", attach__LL),
        METHOD("detach", "(Lcom/korvane/morpa/Common/Object/Element;I)V", detach),
        METHOD("clear", "(Lcom/korvane/morpa/Common/Object/Element;)V", clear),
        METHOD("swap", "(Lcom/korvane/morpa/Common/Object/Element;II)V", swap),
        METHOD("seekTo", "(JLcom/korvane/morpa/Common/Type/SeekType;)V", seekTo),
        METHOD("show", "()V", show),
        METHOD("play", "()V", play),
        METHOD("pause", "()V", pause),
        METHOD("stop", "()V", stop),
        METHOD("captureLatestFrame", "(II)Landroid/graphics/Bitmap;", captureLatestFrame),
        METHOD("captureAnimatedFrame", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;",
               captureAnimatedFrame),
        METHOD("captureGlimraFrame", "(Lcom/korvane/morpa/Common/Object/Element;IIII)Landroid/graphics/Bitmap;",
               captureGlimraFrame),
        METHOD("captureStaticDoodle", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;",
               captureStaticDoodle),
        METHOD("getCurrentMediaPosition", "()J", getCurrentMediaPosition),
        METHOD("setExportInfo", "(Lcom/korvane/morpa/Common/Object/ExportInfo;)V", setExportInfo),
        METHOD("setPreviewInfo", "(Lcom/korvane/morpa/Common/Object/PreviewInfo;)V", setPreviewInfo),
        METHOD("pauseExport", "()J", pauseExport),
        METHOD("resumeExport", "(J)V", resumeExport),
        METHOD("getExportPosition", "()J", getExportPosition),
        METHOD("startDoodle",
               "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V",
               startDoodle),
        METHOD("drawDoodle", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V", drawDoodle),
        METHOD("finishDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", finishDoodle),
        METHOD("attachStroke",
               "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V",
               attachStroke),
        METHOD("detachStroke", "(Lcom/korvane/morpa/Common/Object/Element;)V", detachStroke),
        METHOD("saveDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", saveDoodle),
        METHOD("loadDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V", loadDoodle),
        METHOD("setAnalyzeInfo", "(Lcom/korvane/morpa/Common/Object/AnalyzeInfo;)V", setAnalyzeInfo),
        METHOD("startAnalyze", "()V", startAnalyze),
        METHOD("stopAnalyze", "()V", stopAnalyze),
        METHOD("pauseAnalyze", "()J", pauseAnalyze),
        METHOD("resumeAnalyze", "(J)V", resumeAnalyze),
        METHOD("getCurrentAnalyzedPosition", "()J", getCurrentAnalyzedPosition),
        METHOD("getFrcSupportInfo", "(I)Lcom/korvane/morpa/Common/Object/FrcSupportInfo;", getFrcSupportInfo),
        METHOD("changePortraitVideoFocus",
               "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVDetectionInfo;)V",
               changePortraitVideoFocus__LL),
        METHOD("changePortraitVideoFocus", "(Lcom/korvane/morpa/Common/Object/Element;II)V",
               changePortraitVideoFocus_LII),
        METHOD("changePortraitVideoKeyFrame",
               "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVKeyFrame;)V",
               changePortraitVideoKeyFrame),
        METHOD("changePortraitVideoKeyFrameList", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V",
               changePortraitVideoKeyFrameList),
        METHOD("deletePortraitVideoKeyFrame", "(Lcom/korvane/morpa/Common/Object/Element;I)V",
               deletePortraitVideoKeyFrame),
        METHOD("loadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V", loadAnalyzeSolution),
        METHOD("unloadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V", unloadAnalyzeSolution),
};

}  // namespace

// Writes the number of rows through count and returns the first row. count is written without a
// check, so it must point to a valid size_t. The number comes from the array itself: with three
// pointers of 8 bytes a record takes 24 bytes, so 55 rows give 1320 / 24 = 55, and with 4-byte
// pointers 660 / 12 gives the same. It therefore follows the table when a row is added, while
// kNativeMethodCount in the header is a separate constant that has to be edited by hand to stay
// equal.
const JNINativeMethod* getNativeMethods(size_t* count) {
    *count = sizeof(kNativeMethods) / sizeof(kNativeMethods[0]);
    // The table has static storage, so the pointer stays valid after the call and the caller must
    // not free it. The rows are const. Overloads such as the three attach rows share a name and
    // differ only in signature, so a search through the table has to compare both strings. JNI
    // registration fails with NoSuchMethodError for a row that matches no native method of the
    // class.
    return kNativeMethods;
}

}  // namespace ZUFramework
