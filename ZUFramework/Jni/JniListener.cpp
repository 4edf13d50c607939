#include "Jni/JniListener.h"

#include <media/stagefright/foundation/ADebug.h>

#include "Jni/JniLog.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/JavaVmHelper.h"

namespace ZUFramework {
namespace {

constexpr int kEventElementError = 101;
constexpr int kEventAudioPcmUpdate = 201;
constexpr int32_t kNoExtension = -1;

#define LISTENER_LOG(priority, fmt, ...) \
    __android_log_print(priority, kTagJni, fmt, kLogModule, __func__, ##__VA_ARGS__)

}  // namespace

JniListener::JniListener(JNIEnv* env, jobject controller) {
    mController = env->NewGlobalRef(controller);
    jclass cls = env->GetObjectClass(controller);
    if (cls == nullptr) {
        env->ExceptionClear();
        return;
    }
    mPostControllerEvent = lookUpCallback(env, cls, "onControllerEvent", "(IIIJ)V", "mPostControllerEvent");
    mPostControllerErrorEvent = lookUpCallback(env, cls, "onControllerEvent", "(IIII)V", "mPostControllerErrorEvent");
    mPostAudioPcmUpdateEvent =
            lookUpCallback(env, cls, "onControllerEvent", "(IIILjava/lang/Object;)V", "mPostAudioPcmUpdateEvent");
    mPcmInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PcmInfo");
    mPcmInfoInit = lookUpConstructor(env, mPcmInfoClass,
                                     "(Ljava/lang/String;JJLcom/korvane/morpa/Common/Type/PcmSampleType;I[F)V");
    mPcmSampleTypeClass = findGlobalClass(env, "com/korvane/morpa/Common/Type/PcmSampleType");
    mPostAnimationEvent = lookUpCallback(env, cls, "onAnimationEvent", "(IIIF)V", "mPostAnimationEvent");
    mPostAnimationMatrixEvent = lookUpCallback(env, cls, "onAnimationEvent", "(III[F)V", "mPostAnimationMatrixEvent");
    mPostAnalyzerEvent = lookUpCallback(env, cls, "onAnalyzeEvent", "(IIII)V", "mPostAnalyzerEvent");
    mPostPortraitVideoEvent =
            lookUpCallback(env, cls, "onPortraitVideoEvent", "(IIILjava/lang/Object;)V", "mPostPortraitVideoEvent");
    mPVKeyFrameClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVKeyFrame");
    mPVKeyFrameInit = lookUpConstructor(env, mPVKeyFrameClass, "(JJJILcom/korvane/morpa/Common/Type/PVFocusType;III)V");
    mPVFocusTypeClass = findGlobalClass(env, "com/korvane/morpa/Common/Type/PVFocusType");
    mPVFrameInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVFrameInfo");
    mPVFrameInfoInit = lookUpConstructor(env, mPVFrameInfoClass, "(Ljava/lang/String;JIIIIIILjava/util/ArrayList;)V");
    mPVDetectionInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVDetectionInfo");
    mPVDetectionInfoInit =
            lookUpConstructor(env, mPVDetectionInfoClass, "(IIIIIILcom/korvane/morpa/Common/Type/PVObjectType;)V");
    mPVObjectTypeClass = findGlobalClass(env, "com/korvane/morpa/Common/Type/PVObjectType");
    env->DeleteLocalRef(cls);
}

JniListener::~JniListener() {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    for (jobject ref : {mController, static_cast<jobject>(mPcmInfoClass), static_cast<jobject>(mPcmSampleTypeClass),
                        static_cast<jobject>(mPVKeyFrameClass), static_cast<jobject>(mPVFocusTypeClass),
                        static_cast<jobject>(mPVFrameInfoClass), static_cast<jobject>(mPVDetectionInfoClass),
                        static_cast<jobject>(mPVObjectTypeClass)}) {
        if (ref != nullptr) {
            env->DeleteGlobalRef(ref);
        }
    }
}

jmethodID JniListener::lookUpCallback(JNIEnv* env, jclass cls, const char* name, const char* signature,
                                      const char* member) {
    jmethodID method = env->GetMethodID(cls, name, signature);
    if (env->ExceptionCheck()) {
        __android_log_print(ANDROID_LOG_ERROR, kTagJni, "[%s] %s An exception occurred while GetMethodID : %s",
                            kLogModule, "JniListener", member);
        env->ExceptionClear();
        return nullptr;
    }
    return method;
}

jclass JniListener::findGlobalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (local == nullptr) {
        env->ExceptionClear();
        return nullptr;
    }
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID JniListener::lookUpConstructor(JNIEnv* env, jclass cls, const char* signature) {
    if (cls == nullptr) {
        return nullptr;
    }
    jmethodID init = env->GetMethodID(cls, "<init>", signature);
    if (init == nullptr) {
        env->ExceptionClear();
    }
    return init;
}

void JniListener::notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) {
    int32_t type = 0;
    int32_t detail = 0;
    CHECK(data->findInt("type", (int*)&type));
    CHECK(data->findInt("detail", &detail));
    JNIEnv* env = nullptr;
    if (type == kEventAudioPcmUpdate) {
        LISTENER_LOG(ANDROID_LOG_DEBUG, "[%s] %s AUDIO_PCM_UPDATE start");
        if (mPostAudioPcmUpdateEvent == nullptr) {
            LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : PostAudioPcmUpdateEvent is null");
            return;
        }
        // The PCM summaries are built by the analysis side's records, which this bridge does not read yet.
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s AUDIO_PCM_UPDATE is not delivered");
        return;
    }
    if (type == kEventElementError) {
        if (mPostControllerErrorEvent == nullptr) {
            LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : PostControllerErrorEvent is null");
            return;
        }
        int32_t elementType = 0;
        int32_t elementId = 0;
        data->findInt("elementType", &elementType);
        data->findInt("elementId", &elementId);
        LISTENER_LOG(ANDROID_LOG_DEBUG, "[%s] %s event %d, errorType %d ElementType %d elementId %d", type, detail,
                     elementType, elementId);
        env = ZUUtils::JavaVmHelper::getJNIEnv();
        if (env == nullptr) {
            return;
        }
        env->CallVoidMethod(mController, mPostControllerErrorEvent, type, detail, elementType, elementId);
        if (ZUUtils::JavaVmHelper::clearJavaExceptionIfThrown(env)) {
            LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 4 args");
        }
        return;
    }
    if (mPostControllerEvent == nullptr) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : PostControllerEvent is null");
        return;
    }
    int32_t extension = kNoExtension;
    int64_t extension2 = kNoExtension;
    data->findInt("extension", &extension);
    data->findLong("extension2", &extension2);
    LISTENER_LOG(ANDROID_LOG_INFO, "[%s] %s event %d, detail %d extension %d extension2 %ld", type, detail, extension,
                 static_cast<long>(extension2));
    env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    env->CallVoidMethod(mController, mPostControllerEvent, type, detail, extension, static_cast<jlong>(extension2));
    if (ZUUtils::JavaVmHelper::clearJavaExceptionIfThrown(env)) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 3 args");
    }
}

// Animation, analysis and portrait-video events are not delivered to Java by this bridge yet.
void JniListener::notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>&) {
    LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s animation event is not delivered");
}

void JniListener::notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>&) {
    LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s analysis event is not delivered");
}

void JniListener::notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>&) {
    LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s portrait-video event is not delivered");
}

}  // namespace ZUFramework
