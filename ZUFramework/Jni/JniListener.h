// The bridge from the engine back to Java: turns the controller's events into calls of the Java controller
// object given to createFramework. Made on that Java thread; the notifications run on the reporting engine
// threads (called by the controller outside its locks), each taking its thread's JNIEnv from the JavaVM holder,
// which attaches a thread on its first event and detaches it when it ends. Its members are written only by the
// constructor, so notifications need no lock. Every Java object a notification makes is a local reference
// freed before it returns.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>

#include "Jni/JniRefs.h"
#include "ZuFrameworkListener.h"

namespace ROVivazevazo {
struct PVFrameData;
struct _tag_metaKeyFrame;
}  // namespace ROVivazevazo

namespace ZUFramework {

class JniListener : public ZuFrameworkListener, public std::enable_shared_from_this<JniListener> {
public:
    JniListener(JNIEnv* env, jobject controller);
    ~JniListener() override;
    JniListener(const JniListener&) = delete;
    JniListener& operator=(const JniListener&) = delete;

    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data) override;

private:
    // The audio PCM update (controller event 201): a HashMap of Java PcmInfo by source key.
    void notifyPcmUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data, int32_t type, int32_t detail);
    // Java PVFrameInfo and ArrayList of PVKeyFrame from the portrait-video records; null when one cannot be made.
    ScopedLocalRef<jobject> newFrameInfo(JNIEnv* env, const ROVivazevazo::PVFrameData& data);
    ScopedLocalRef<jobject> newKeyFrameList(JNIEnv* env, const ROVivazevazo::_tag_metaKeyFrame& keyFrames);
    // Method id of the controller's class, null (logged, exception cleared) when it is missing.
    jmethodID lookUpCallback(JNIEnv* env, jclass cls, const char* name, const char* signature, const char* member);
    // A global reference to the named class, null (exception cleared) when it is missing.
    static jclass findGlobalClass(JNIEnv* env, const char* name);
    static jmethodID lookUpConstructor(JNIEnv* env, jclass cls, const char* signature);

    jobject mController = nullptr;
    jmethodID mPostControllerEvent = nullptr;
    jmethodID mPostControllerErrorEvent = nullptr;
    jmethodID mPostAnimationEvent = nullptr;
    jmethodID mPostAnimationMatrixEvent = nullptr;
    jmethodID mPostAnalyzerEvent = nullptr;
    jmethodID mPostAudioPcmUpdateEvent = nullptr;
    jclass mPcmInfoClass = nullptr;
    jclass mPcmSampleTypeClass = nullptr;
    jmethodID mPcmInfoInit = nullptr;
    jmethodID mPostPortraitVideoEvent = nullptr;
    jclass mPVKeyFrameClass = nullptr;
    jclass mPVFocusTypeClass = nullptr;
    jmethodID mPVKeyFrameInit = nullptr;
    jclass mPVFrameInfoClass = nullptr;
    jmethodID mPVFrameInfoInit = nullptr;
    jclass mPVDetectionInfoClass = nullptr;
    jclass mPVObjectTypeClass = nullptr;
    jmethodID mPVDetectionInfoInit = nullptr;
};

}  // namespace ZUFramework
