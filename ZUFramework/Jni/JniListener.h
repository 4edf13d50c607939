// The bridge from the engine back to Java: turns the controller's events into calls of the Java controller
// object given to createFramework. Made on that Java thread; the notifications run on the reporting engine
// threads, each taking its thread's JNIEnv from the JavaVM holder. Its members are written only by the
// constructor, so notifications need no lock.
#pragma once

#include <jni.h>

#include <memory>

#include "ZuFrameworkListener.h"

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
