// The native methods of com/korvane/morpa/External/NativeInterface. Each runs on the calling Java thread; they
// are bound only through the registration table of the load hook (Jni/NativeMethods.h), not by symbol name.
#pragma once

#include <jni.h>

// Like each declaration below, this takes the JNIEnv of the calling thread and, as thiz, the Java
// instance, because the natives are instance methods. A jobject carries no Java class for the
// compiler to check: that the controller is a ZUController is fixed only by the registered
// signature. The reference is local and ends when the native returns, so code that keeps the
// object longer has to hold a global reference.
void Java_com_korvane_morpa_External_NativeInterface_createFramework(JNIEnv* env, jobject thiz, jobject controller);
// The registered signature has the surface, then IIII, then the two type objects. The four ints
// are alike to the compiler, so the order must be kept by hand: buffer width and height first,
// then viewport width and height.
void Java_com_korvane_morpa_External_NativeInterface_initializeFramework(JNIEnv* env, jobject thiz, jobject surface,
                                                                         jint graphicBufferWidth,
                                                                         jint graphicBufferHeight, jint viewportWidth,
                                                                         jint viewportHeight, jobject viewMode,
                                                                         jobject frameworkType);
void Java_com_korvane_morpa_External_NativeInterface_finalizeFramework(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_releaseFramework(JNIEnv* env, jobject thiz);
// Also registered with IIII, but here the ints are an origin followed by a size, unlike the two
// sizes of initializeFramework.
void Java_com_korvane_morpa_External_NativeInterface_updateViewport(JNIEnv* env, jobject thiz, jint x, jint y,
                                                                    jint width, jint height);
void Java_com_korvane_morpa_External_NativeInterface_create(JNIEnv* env, jobject thiz, jobject element);
void Java_com_korvane_morpa_External_NativeInterface_update(JNIEnv* env, jobject thiz, jobject element);
// The element is named by type and id instead of an Element object, so Java can call this without
// holding one. MultimediaController::remove() takes the same pair, with the type as an int.
void Java_com_korvane_morpa_External_NativeInterface_remove(JNIEnv* env, jobject thiz, jobject elementType, jint id);
// Only the id of the animation crosses the boundary. MultimediaController::attachAnimation() takes
// the Animation itself, so the id must be resolved to an object before that call can be made.
void Java_com_korvane_morpa_External_NativeInterface_attachAnimation(JNIEnv* env, jobject thiz, jobject element,
                                                                     jint animationId);
void Java_com_korvane_morpa_External_NativeInterface_detachAnimation(JNIEnv* env, jobject thiz, jobject element,
                                                                     jint animationId);
void Java_com_korvane_morpa_External_NativeInterface_clearAnimations(JNIEnv* env, jobject thiz, jobject element);
void Java_com_korvane_morpa_External_NativeInterface_cancelAnimation(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_animate(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_attach__LI(JNIEnv* env, jobject thiz, jobject parent,
                                                                jint childId);
// The index comes before the child id. Both are jint, so swapped arguments would still compile:
// attach(parent, 2, 7) means index 2 and child 7.
void Java_com_korvane_morpa_External_NativeInterface_attach__LII(JNIEnv* env, jobject thiz, jobject parent, jint index,
                                                                 jint childId);
// The signature names java.util.ArrayList. Generics are erased at run time, so the type of the
// entries is not checked on the way in.
void Java_com_korvane_morpa_External_NativeInterface_attach__LL(JNIEnv* env, jobject thiz, jobject parent,
                                                                jobject children);
void Java_com_korvane_morpa_External_NativeInterface_detach(JNIEnv* env, jobject thiz, jobject parent, jint childId);
void Java_com_korvane_morpa_External_NativeInterface_clear(JNIEnv* env, jobject thiz, jobject element);
// Here the two ints are both positions, from and then to, while the LII form of attach, with the
// same registered shape, takes an index and an id.
void Java_com_korvane_morpa_External_NativeInterface_swap(JNIEnv* env, jobject thiz, jobject element, jint from,
                                                          jint to);
// The time is a 64-bit J, matching the int64_t of MultimediaController::seekTo(). The seek type
// arrives as a Java object, whereas that method takes an int, so it needs converting in between.
void Java_com_korvane_morpa_External_NativeInterface_seekTo(JNIEnv* env, jobject thiz, jlong millisecond,
                                                            jobject seekType);
void Java_com_korvane_morpa_External_NativeInterface_show(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_play(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_pause(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_stop(JNIEnv* env, jobject thiz);
// Registered as returning android.graphics.Bitmap. The jobject return type does not enforce this,
// so the body must hand back a Bitmap reference or null.
jobject Java_com_korvane_morpa_External_NativeInterface_captureLatestFrame(JNIEnv* env, jobject thiz, jint width,
                                                                           jint height);
jobject Java_com_korvane_morpa_External_NativeInterface_captureAnimatedFrame(JNIEnv* env, jobject thiz, jobject item,
                                                                             jint width, jint height);
// The IIII after the item is width, height, centerX, centerY: the size comes first, then the
// centre.
jobject Java_com_korvane_morpa_External_NativeInterface_captureGlimraFrame(JNIEnv* env, jobject thiz, jobject item,
                                                                           jint width, jint height, jint centerX,
                                                                           jint centerY);
jobject Java_com_korvane_morpa_External_NativeInterface_captureStaticDoodle(JNIEnv* env, jobject thiz, jobject item,
                                                                            jint width, jint height);
jlong Java_com_korvane_morpa_External_NativeInterface_getCurrentMediaPosition(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_setExportInfo(JNIEnv* env, jobject thiz, jobject info);
void Java_com_korvane_morpa_External_NativeInterface_setPreviewInfo(JNIEnv* env, jobject thiz, jobject info);
// The returned time is a J, the same type that resumeExport takes as pausedTime, so Java can keep
// the value and pass it back unchanged.
jlong Java_com_korvane_morpa_External_NativeInterface_pauseExport(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_resumeExport(JNIEnv* env, jobject thiz, jlong pausedTime);
jlong Java_com_korvane_morpa_External_NativeInterface_getExportPosition(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_startDoodle(JNIEnv* env, jobject thiz, jobject item,
                                                                 jobject stroke);
// The points come as an ArrayList with erased entry types, whereas startDoodle and attachStroke
// take a DoodleStroke.
void Java_com_korvane_morpa_External_NativeInterface_drawDoodle(JNIEnv* env, jobject thiz, jobject item,
                                                                jobject points);
void Java_com_korvane_morpa_External_NativeInterface_finishDoodle(JNIEnv* env, jobject thiz, jobject item);
void Java_com_korvane_morpa_External_NativeInterface_attachStroke(JNIEnv* env, jobject thiz, jobject item,
                                                                  jobject stroke);
void Java_com_korvane_morpa_External_NativeInterface_detachStroke(JNIEnv* env, jobject thiz, jobject item);
void Java_com_korvane_morpa_External_NativeInterface_saveDoodle(JNIEnv* env, jobject thiz, jobject item);
void Java_com_korvane_morpa_External_NativeInterface_loadDoodle(JNIEnv* env, jobject thiz, jobject item);
void Java_com_korvane_morpa_External_NativeInterface_setAnalyzeInfo(JNIEnv* env, jobject thiz, jobject info);
void Java_com_korvane_morpa_External_NativeInterface_startAnalyze(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_stopAnalyze(JNIEnv* env, jobject thiz);
// Has the same shape as the export pair: a J comes out here and resumeAnalyze takes a J back.
jlong Java_com_korvane_morpa_External_NativeInterface_pauseAnalyze(JNIEnv* env, jobject thiz);
void Java_com_korvane_morpa_External_NativeInterface_resumeAnalyze(JNIEnv* env, jobject thiz, jlong analyzeTime);
jlong Java_com_korvane_morpa_External_NativeInterface_getCurrentAnalyzedPosition(JNIEnv* env, jobject thiz);
// The view mode is a plain int here, but a ViewMode object in initializeFramework. The result is
// registered as an FrcSupportInfo.
jobject Java_com_korvane_morpa_External_NativeInterface_getFrcSupportInfo(JNIEnv* env, jobject thiz, jint viewMode);
// This overload takes a PVDetectionInfo, the LII one below a point given as two ints. Both are
// registered under the same Java name.
void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus__LL(JNIEnv* env, jobject thiz,
                                                                                  jobject item, jobject detectionInfo);
// This suffix has a single underscore. The registration macro pastes the suffix onto the class
// prefix, so the declaration, the definition and the table row must spell it alike.
void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoFocus_LII(JNIEnv* env, jobject thiz,
                                                                                  jobject item, jint focusX,
                                                                                  jint focusY);
void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrame(JNIEnv* env, jobject thiz,
                                                                                 jobject item, jobject keyFrame);
// The signature fixes only the ArrayList; the single-frame variant above names PVKeyFrame itself.
void Java_com_korvane_morpa_External_NativeInterface_changePortraitVideoKeyFrameList(JNIEnv* env, jobject thiz,
                                                                                     jobject item, jobject keyFrames);
void Java_com_korvane_morpa_External_NativeInterface_deletePortraitVideoKeyFrame(JNIEnv* env, jobject thiz,
                                                                                 jobject item, jint keyFrameId);
// The type is passed as an AnalyzeType object, and unloadAnalyzeSolution takes the same class.
void Java_com_korvane_morpa_External_NativeInterface_loadAnalyzeSolution(JNIEnv* env, jobject thiz,
                                                                         jobject analyzeType);
void Java_com_korvane_morpa_External_NativeInterface_unloadAnalyzeSolution(JNIEnv* env, jobject thiz,
                                                                           jobject analyzeType);
