/*
 * Turns native Task messages into calls on a Java controller object. The constructor takes a
 * global reference to that object and caches callback method IDs, record classes and their
 * constructors; the notify methods use these cached members and the destructor releases the global
 * references. A notification checks that its callback was found, reads the message's fields, gets
 * a JNIEnv, builds Java objects where the event carries them, and then makes a single callback.
 * Look-ups that fail yield null instead of stopping construction, so the notifications that need
 * them give up while the others still work. An exception thrown by a callback is cleared and
 * logged here, not passed on to the native caller.
 */
#include "Jni/JniListener.h"

#include <media/stagefright/foundation/ADebug.h>

#include <string>

#include "Jni/JniLog.h"
#include "Jni/JniRefs.h"
#include "ROVivazevazo/Analyze/Module/PcmInfo.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/JavaVmHelper.h"
#include "editmodel/FilterInfo.h"
#include "math/Matrix.h"

namespace ZUFramework {
namespace {

// The two controller event types that leave the plain path in notifyController: 101 goes to the
// four-int overload, 201 to the one that takes an object.
constexpr int kEventElementError = 101;
constexpr int kEventAudioPcmUpdate = 201;
// Starting value for both extension fields of a controller event; Java sees -1 unless the message
// supplies another value.
constexpr int32_t kNoExtension = -1;
constexpr int kNoId = -1;

// Animation event types by the value they carry.
constexpr int kAnimationNone = 0;
// Types 2 and 3 are sent as float arrays like the matrix types, but each is unpacked from its own
// native class, so they are kept out of isAnimationMatrixType.
constexpr int kAnimationFilter = 2;
constexpr int kAnimationTone = 3;
constexpr float kDefaultAnimationValue = 1.0f;
// Number of floats copied from a matrix's data(), which must hold at least this many.
constexpr int kMatrixFloatCount = 16;
constexpr int kFilterFloatCount = 2;

// Analysis event types run from 0 to this.
constexpr int kMaxAnalyzerType = 8;

// Portrait-video statuses.
constexpr int kPortraitFrameInfo = 0;
// Each status decides which key of the nested task is read and what the Object argument is: a
// frame record for 0, a list for 1, null for 2.
constexpr int kPortraitKeyFrames = 1;
constexpr int kPortraitError = 2;
// Fills the request type argument for the two statuses that answer no failed request; only
// kPortraitError passes a real one.
constexpr int kNoRequestType = -1;

// Local references one notification holds at most at a time, above those of a list or map element.
constexpr jint kNotificationLocalRefs = 16;

// Slash-separated names serve both FindClass and the array signature built in enumValue. The
// constructor signatures in JniListener's constructor spell the same names out again, so a renamed
// Java class must be changed in both places.
constexpr const char* kPcmSampleTypeName = "com/korvane/morpa/Common/Type/PcmSampleType";
constexpr const char* kPVFocusTypeName = "com/korvane/morpa/Common/Type/PVFocusType";
constexpr const char* kPVObjectTypeName = "com/korvane/morpa/Common/Type/PVObjectType";

// The format must begin with two %s, filled by the module and the calling function's name; the
// caller's arguments follow. Since __func__ is expanded where the macro is used, helpers that log
// under another function's name call __android_log_print directly. The ## drops the comma when
// there are no further arguments.
#define LISTENER_LOG(priority, fmt, ...) \
    __android_log_print(priority, kTagJni, fmt, kLogModule, __func__, ##__VA_ARGS__)

// Types whose "value" is a single float, sent through the (IIIF) overload.
bool isAnimationFloatType(int type) {
    return type == 5 || type == 6 || type == 7;
}

// Types whose "value" is a ZUMath::Matrix, sent as 16 floats through the (III[F) overload. A type
// placed in the wrong group would have its value read as another kind.
bool isAnimationMatrixType(int type) {
    return type == 1 || type == 8 || type == 9 || type == 10;
}

// Describes and clears a pending Java exception; true when there was one.
bool thrown(JNIEnv* env) {
    // JNI allows hardly any calls while an exception is pending, so this has to run after a call
    // that may throw and before the next one that needs a clean state.
    return ZUUtils::JavaVmHelper::clearJavaExceptionIfThrown(env);
}

// The value of a Java enum with the ordinal; null for an ordinal outside the enum (a "none" value such as -1)
// and when the values cannot be taken.
ScopedLocalRef<jobject> enumValue(JNIEnv* env, jclass enumClass, const char* className, int ordinal) {
    ScopedLocalRef<jobject> none(env, nullptr);
    if (enumClass == nullptr || ordinal < 0) {
        return none;
    }
    // A static values() method returns an array of the enum itself, so for PVFocusType the
    // signature becomes "()[Lcom/korvane/morpa/Common/Type/PVFocusType;".
    const std::string signature = std::string("()[L") + className + ";";
    jmethodID values = env->GetStaticMethodID(enumClass, "values", signature.c_str());
    if (thrown(env) || values == nullptr) {
        return none;
    }
    ScopedLocalRef<jobjectArray> array(env,
                                       static_cast<jobjectArray>(env->CallStaticObjectMethod(enumClass, values)));
    // The array is in declaration order, so the native numbers must match the order of the Java
    // constants. With three constants, ordinals 0 to 2 pass and 3 gives null instead of an
    // out-of-bounds exception.
    if (thrown(env) || !array || ordinal >= env->GetArrayLength(array.get())) {
        return none;
    }
    ScopedLocalRef<jobject> value(env, env->GetObjectArrayElement(array.get(), ordinal));
    if (thrown(env)) {
        return none;
    }
    return value;
}

// Copies count floats into a new Java array. A null source leaves the array at Java's initial
// zeros, and a count of 0 gives an empty array, not null. Null comes back only when the allocation
// failed, with the exception already cleared, so callers must test the result and not look for a
// pending exception.
ScopedLocalRef<jfloatArray> floatArray(JNIEnv* env, const float* values, jsize count) {
    ScopedLocalRef<jfloatArray> array(env, env->NewFloatArray(count));
    if (thrown(env) || !array) {
        return ScopedLocalRef<jfloatArray>(env, nullptr);
    }
    if (values != nullptr && count > 0) {
        env->SetFloatArrayRegion(array.get(), 0, count, values);
    }
    return array;
}

// A new java.util.ArrayList with its add method, or null.
ScopedLocalRef<jobject> newArrayList(JNIEnv* env, jmethodID* add) {
    ScopedLocalRef<jobject> none(env, nullptr);
    ScopedLocalRef<jclass> cls(env, env->FindClass("java/util/ArrayList"));
    if (thrown(env) || !cls) {
        return none;
    }
    // The method ID outlives the local class reference released on return, because ArrayList is a
    // core class that is not unloaded. Callers may use *add only when the returned list is not
    // null.
    jmethodID init = env->GetMethodID(cls.get(), "<init>", "()V");
    *add = env->GetMethodID(cls.get(), "add", "(Ljava/lang/Object;)Z");
    if (thrown(env) || init == nullptr || *add == nullptr) {
        return none;
    }
    ScopedLocalRef<jobject> list(env, env->NewObject(cls.get(), init));
    if (thrown(env)) {
        return none;
    }
    return list;
}

}  // namespace

// Caches everything the notifications need. The controller argument is a local reference that ends
// with the native call, hence the global one. Each look-up helper clears its own exception, so a
// missing Java method or class does not disturb the look-ups after it.
JniListener::JniListener(JNIEnv* env, jobject controller) {
    mController = env->NewGlobalRef(controller);
    jclass cls = env->GetObjectClass(controller);
    if (cls == nullptr) {
        env->ExceptionClear();
        return;
    }
    // The three onControllerEvent overloads differ only in the last parameter: long, int or
    // Object. The arguments passed in notifyController and notifyPcmUpdate must match these
    // signatures exactly, since JNI does not convert them.
    mPostControllerEvent = lookUpCallback(env, cls, "onControllerEvent", "(IIIJ)V", "mPostControllerEvent");
    mPostControllerErrorEvent = lookUpCallback(env, cls, "onControllerEvent", "(IIII)V", "mPostControllerErrorEvent");
    mPostAudioPcmUpdateEvent =
            lookUpCallback(env, cls, "onControllerEvent", "(IIILjava/lang/Object;)V", "mPostAudioPcmUpdateEvent");
    // App classes are resolved here and kept as global references because FindClass on a thread
    // attached from native code normally uses the system class loader, which does not know them.
    // HashMap and ArrayList are core classes, so they can be looked up at the time of use.
    mPcmInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PcmInfo");
    // A null class is passed on without a check: lookUpConstructor answers null for it, so one
    // missing class leaves both members null.
    mPcmInfoInit = lookUpConstructor(env, mPcmInfoClass,
                                     "(Ljava/lang/String;JJLcom/korvane/morpa/Common/Type/PcmSampleType;I[F)V");
    mPcmSampleTypeClass = findGlobalClass(env, kPcmSampleTypeName);
    mPostAnimationEvent = lookUpCallback(env, cls, "onAnimationEvent", "(IIIF)V", "mPostAnimationEvent");
    mPostAnimationMatrixEvent = lookUpCallback(env, cls, "onAnimationEvent", "(III[F)V", "mPostAnimationMatrixEvent");
    mPostAnalyzerEvent = lookUpCallback(env, cls, "onAnalyzeEvent", "(IIII)V", "mPostAnalyzerEvent");
    mPostPortraitVideoEvent =
            lookUpCallback(env, cls, "onPortraitVideoEvent", "(IIILjava/lang/Object;)V", "mPostPortraitVideoEvent");
    mPVKeyFrameClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVKeyFrame");
    mPVKeyFrameInit = lookUpConstructor(env, mPVKeyFrameClass, "(JJJILcom/korvane/morpa/Common/Type/PVFocusType;III)V");
    mPVFocusTypeClass = findGlobalClass(env, kPVFocusTypeName);
    mPVFrameInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVFrameInfo");
    mPVFrameInfoInit = lookUpConstructor(env, mPVFrameInfoClass, "(Ljava/lang/String;JIIIIIILjava/util/ArrayList;)V");
    mPVDetectionInfoClass = findGlobalClass(env, "com/korvane/morpa/Common/Object/PVDetectionInfo");
    mPVDetectionInfoInit =
            lookUpConstructor(env, mPVDetectionInfoClass, "(IIIIIILcom/korvane/morpa/Common/Type/PVObjectType;)V");
    mPVObjectTypeClass = findGlobalClass(env, kPVObjectTypeName);
    env->DeleteLocalRef(cls);
}

// Deleting global references needs a JNIEnv for the current thread; without one the destructor
// returns and deletes nothing.
JniListener::~JniListener() {
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    // Covers each global reference the constructor makes; a class added there has to be added here
    // too. The casts give the braced list one element type. Method IDs are not references and need
    // no release.
    for (jobject ref : {mController, static_cast<jobject>(mPcmInfoClass), static_cast<jobject>(mPcmSampleTypeClass),
                        static_cast<jobject>(mPVKeyFrameClass), static_cast<jobject>(mPVFocusTypeClass),
                        static_cast<jobject>(mPVFrameInfoClass), static_cast<jobject>(mPVDetectionInfoClass),
                        static_cast<jobject>(mPVObjectTypeClass)}) {
        // Entries are null for classes that findGlobalClass could not find.
        if (ref != nullptr) {
            env->DeleteGlobalRef(ref);
        }
    }
}

// Finds an instance method by name and signature. GetMethodID throws NoSuchMethodError when there
// is no match; the exception is cleared so construction can go on, and null tells the notify
// methods to skip this callback. The member name serves only the log line, where it tells apart
// overloads that share a Java name.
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

// Swaps the local reference from FindClass for a global one, which stays valid across calls and
// threads and also keeps the class loaded, as the cached constructor IDs require. The caller owns
// the result; the destructor deletes it.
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
    // Constructors are looked up under the fixed JNI name "<init>" and always have a V return
    // type.
    jmethodID init = env->GetMethodID(cls, "<init>", signature);
    if (init == nullptr) {
        env->ExceptionClear();
    }
    return init;
}

// Routes by type: 201 goes to notifyPcmUpdate, 101 to the four-int error overload, and other
// values to the overload ending in a long.
void JniListener::notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) {
    int32_t type = 0;
    int32_t detail = 0;
    // Type and detail are mandatory: CHECK ends the process when one is missing. The fields read
    // further down are optional and have starting values.
    CHECK(data->findInt("type", (int *) &type));
    CHECK(data->findInt("detail", &detail));
    if (type == kEventAudioPcmUpdate) {
        notifyPcmUpdate(data, type, detail);
        return;
    }
    if (type == kEventElementError) {
        if (mPostControllerErrorEvent == nullptr) {
            LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : PostControllerErrorEvent is null");
            return;
        }
        // Both element fields stay 0 unless the message supplies them, so Java cannot tell a
        // missing id from id 0.
        int32_t elementType = 0;
        int32_t elementId = 0;
        data->findInt("elementType", &elementType);
        data->findInt("elementId", &elementId);
        LISTENER_LOG(ANDROID_LOG_DEBUG, "[%s] %s event %d, errorType %d ElementType %d elementId %d", type, detail,
                     elementType, elementId);
        JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
        if (env == nullptr) {
            return;
        }
        env->CallVoidMethod(mController, mPostControllerErrorEvent, type, detail, elementType, elementId);
        if (thrown(env)) {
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
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    env->CallVoidMethod(mController, mPostControllerEvent, type, detail, extension, static_cast<jlong>(extension2));
    if (thrown(env)) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 3 args");
    }
}

// Converts the message's map of PCM records into a HashMap from string to Java PcmInfo and posts
// it with the item id. It is all or nothing: when one entry fails, the callback is not made, so
// Java does not receive a partial map.
void JniListener::notifyPcmUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data, int32_t type, int32_t detail) {
    const char* function = "notifyController";
    // Logs under the name notifyController, since __func__ would give the lambda's own name here.
    // The message is used as the format and must contain exactly two %s.
    auto log = [function](int priority, const char* message) {
        __android_log_print(priority, kTagJni, message, kLogModule, function);
    };
    log(ANDROID_LOG_DEBUG, "[%s] %s AUDIO_PCM_UPDATE start");
    if (mPostAudioPcmUpdateEvent == nullptr) {
        log(ANDROID_LOG_ERROR, "[%s] %s : PostAudioPcmUpdateEvent is null");
        return;
    }
    std::shared_ptr<void> value;
    data->findSharedPtr("pcmInfoMap", &value);
    // The cast from void has no runtime check, so the sender must have stored exactly this type
    // under "pcmInfoMap". The same holds for the other findSharedPtr values in this class.
    auto pcmInfoMap = std::static_pointer_cast<ROVivazevazo::PcmInfoMap>(value);
    if (!pcmInfoMap) {
        return;
    }
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    __android_log_print(ANDROID_LOG_DEBUG, kTagJni, "[%s] %s AUDIO_PCM_UPDATE event %d, errorType %d", kLogModule,
                        function, type, detail);
    // Declared before the references it covers, so C++ destroys those first and the frame last.
    ScopedLocalFrame frame(env, kNotificationLocalRefs);
    if (!frame.ok() || mPcmInfoClass == nullptr || mPcmInfoInit == nullptr) {
        log(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 4 args");
        return;
    }
    ScopedLocalRef<jclass> mapClass(env, env->FindClass("java/util/HashMap"));
    jmethodID init = mapClass ? env->GetMethodID(mapClass.get(), "<init>", "()V") : nullptr;
    jmethodID put = mapClass ? env->GetMethodID(mapClass.get(), "put",
                                                "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;")
                             : nullptr;
    ScopedLocalRef<jobject> map(env, init != nullptr && put != nullptr ? env->NewObject(mapClass.get(), init) : nullptr);
    // One test covers the class, method and object steps, as a failed step leaves map null; thrown
    // also clears the exception before the loop makes further JNI calls.
    bool failed = thrown(env) || !map;
    for (auto it = pcmInfoMap->begin(); !failed && it != pcmInfoMap->end(); ++it) {
        const ROVivazevazo::PcmInfo* info = it->second.get();
        if (info == nullptr) {
            continue;
        }
        // A frame per entry keeps the local references from growing with the size of the map; the
        // finished record stays reachable through the HashMap.
        ScopedLocalFrame entryFrame(env, kNotificationLocalRefs);
        ScopedLocalRef<jstring> key(env, entryFrame.ok() ? env->NewStringUTF(it->first.c_str()) : nullptr);
        if (thrown(env) || !key) {
            failed = true;
            break;
        }
        // An unknown sample type gives a null enum, and the record is still built with it; this is
        // not counted as a failure.
        ScopedLocalRef<jobject> sampleType = enumValue(env, mPcmSampleTypeClass, kPcmSampleTypeName, info->sampleType);
        // A negative count would make NewFloatArray throw, so -1 becomes 0. Without sample data
        // the array is empty as well, while the record's own count field still gets numOfSamples
        // unchanged.
        const jsize count = info->numOfSamples > 0 ? info->numOfSamples : 0;
        ScopedLocalRef<jfloatArray> points = floatArray(env, info->data.get(), info->data ? count : 0);
        if (!points) {
            failed = true;
            break;
        }
        // Arguments follow the constructor signature: String, long, long, PcmSampleType, int,
        // float[]. NewObject is variadic, so the jlong casts are what guarantees the 64-bit width
        // that J expects.
        ScopedLocalRef<jobject> record(
                env, env->NewObject(mPcmInfoClass, mPcmInfoInit, key.get(), static_cast<jlong>(info->startTimeMs),
                                    static_cast<jlong>(info->endTimeMs), sampleType.get(), info->numOfSamples,
                                    points.get()));
        if (thrown(env) || !record) {
            failed = true;
            break;
        }
        // HashMap.put returns the value it replaced, or null, as a new local reference, which is
        // held here so that it is released with the entry.
        ScopedLocalRef<jobject> previous(env, env->CallObjectMethod(map.get(), put, key.get(), record.get()));
        failed = thrown(env);
    }
    if (failed) {
        log(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 4 args");
        return;
    }
    int32_t itemId = 0;
    data->findInt("itemId", &itemId);
    env->CallVoidMethod(mController, mPostAudioPcmUpdateEvent, type, detail, itemId, map.get());
    if (thrown(env)) {
        log(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an event with 4 args");
    }
}

// Sends one animation event in one of two forms: a single float or a float array, chosen by type.
// Both callbacks must have been found, even though an event uses just one of them.
void JniListener::notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>& data) {
    if (mPostAnimationEvent == nullptr) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : mPostAnimationEvent is null");
        return;
    }
    if (mPostAnimationMatrixEvent == nullptr) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : mPostAnimationMatrixEvent is null");
        return;
    }
    int32_t status = 0;
    int32_t id = 0;
    int32_t type = 0;
    CHECK(data->findInt("status", (int *) &status));
    CHECK(data->findInt("id", &id));
    CHECK(data->findInt("type", (int *) &type));
    LISTENER_LOG(ANDROID_LOG_INFO, "[%s] %s status : %d, Id : %d, type : %d", status, id, type);
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    ScopedLocalFrame frame(env, kNotificationLocalRefs);
    if (!frame.ok()) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying AnimationListener.");
        return;
    }
    std::shared_ptr<void> value;
    ScopedLocalRef<jfloatArray> values(env, nullptr);
    // Records which overload to use. When it is false, a null values array means that building the
    // array failed.
    bool floatForm = true;
    float floatValue = 0.0f;
    // An event of no element (id -1), and one of type 0, carry no value.
    const bool valueless = id == kNoId || type == kAnimationNone;
    if (valueless) {
        // The float form with 0.
    } else if (isAnimationFloatType(type)) {
        // A float type starts from 1.0, while a valueless event keeps the 0.0 set above.
        floatValue = kDefaultAnimationValue;
        data->findFloat("value", &floatValue);
    } else if (isAnimationMatrixType(type)) {
        floatForm = false;
        data->findSharedPtr("value", &value);
        auto matrix = std::static_pointer_cast<ZUMath::Matrix>(value);
        // A missing matrix is replaced by the identity, so Java gets 16 usable floats in either
        // case.
        values = floatArray(env, matrix ? matrix->data() : ZUMath::Matrix::IDENTITY.data(), kMatrixFloatCount);
    } else if (type == kAnimationFilter) {
        floatForm = false;
        data->findSharedPtr("value", &value);
        auto filter = std::static_pointer_cast<ZUCore::FilterInfo>(value);
        if (!filter) {
            filter = std::make_shared<ZUCore::FilterInfo>();
        }
        // The filter number travels as a float beside the intensity, in that order: filter 3 at
        // intensity 0.5 arrives as [3.0, 0.5]. A missing filter uses a default-constructed
        // FilterInfo.
        const float filterValues[kFilterFloatCount] = {static_cast<float>(filter->getFilter()),
                                                       filter->getIntensity()};
        values = floatArray(env, filterValues, kFilterFloatCount);
    } else if (type == kAnimationTone) {
        floatForm = false;
        data->findSharedPtr("value", &value);
        auto tone = std::static_pointer_cast<ZUCore::ToneInfo>(value);
        if (!tone) {
            tone = std::make_shared<ZUCore::ToneInfo>();
        }
        // The array has kToneTypeCount floats, one slot per tone type, so the Java side must index
        // it in the same order.
        values = floatArray(env, tone->getToneArray(), ZUCore::kToneTypeCount);
    } else {
        // Types in no group, such as 4 or 11, are dropped without a callback or a further log
        // line.
        return;
    }
    if (floatForm) {
        env->CallVoidMethod(mController, mPostAnimationEvent, status, id, type, floatValue);
    } else if (values) {
        env->CallVoidMethod(mController, mPostAnimationMatrixEvent, status, id, type, values.get());
    }
    // The second test is needed because floatArray clears its own exception: after a failed
    // allocation nothing is pending, and only the null array shows the failure.
    if (thrown(env) || (!floatForm && !values)) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying AnimationListener.");
    }
}

// Passes an analysis event on as four ints. No field is mandatory here, unlike in
// notifyController: those not supplied stay 0, so a message without a type is posted as type 0.
void JniListener::notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>& data) {
    LISTENER_LOG(ANDROID_LOG_DEBUG, "[%s] %s enter");
    if (mPostAnalyzerEvent == nullptr) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : mPostAnalyzerEvent is null");
        return;
    }
    int32_t type = 0;
    int32_t detail = 0;
    data->findInt("type", &type);
    data->findInt("detail", &detail);
    // An event the Java side does not know is dropped: it is no reason to end the process.
    if (type < 0 || type > kMaxAnalyzerType) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s unknown type = %d", type);
        return;
    }
    int32_t extension = 0;
    int64_t extension2 = 0;
    data->findInt("extension", &extension);
    data->findLong("extension2", &extension2);
    LISTENER_LOG(ANDROID_LOG_INFO, "[%s] %s event %d, detail %d extension(index) %d extension2 %ld", type, detail,
                 extension, static_cast<long>(extension2));
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    // The Java callback takes an int here, so only the low 32 bits of the 64-bit value are passed.
    // For example, 4294967301 (2^32 + 5) arrives as 5, and -1 stays -1. The steps through unsigned
    // types make the cut explicit.
    const jint low32 = static_cast<jint>(static_cast<uint32_t>(static_cast<uint64_t>(extension2)));
    env->CallVoidMethod(mController, mPostAnalyzerEvent, type, detail, extension, low32);
    if (thrown(env)) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying an analyze event with 4 args");
    }
}

// Reads the event from a Task nested under "task", which must be present, and sends it by status.
// A status outside 0 to 2, including the starting -1, makes no callback and is not treated as an
// error.
void JniListener::notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data) {
    if (mPostPortraitVideoEvent == nullptr) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s : mPostPortraitVideoEvent is null");
        return;
    }
    std::shared_ptr<VUVurevoruvo::Task> task;
    CHECK(data->findTask("task", &task));
    int32_t status = -1;
    int32_t id = kNoId;
    task->findInt("status", &status);
    task->findInt("id", &id);
    LISTENER_LOG(ANDROID_LOG_INFO, "[%s] %s status : %d, Id : %d", status, id);
    JNIEnv* env = ZUUtils::JavaVmHelper::getJNIEnv();
    if (env == nullptr) {
        return;
    }
    ScopedLocalFrame frame(env, kNotificationLocalRefs);
    // Carries failures that leave no exception pending, since newFrameInfo and newKeyFrameList
    // clear theirs and return null; the log test at the end checks both.
    bool failed = !frame.ok();
    if (!failed && status == kPortraitFrameInfo) {
        std::shared_ptr<void> value;
        task->findSharedPtr("frameInfo", &value);
        auto frameInfo = std::static_pointer_cast<ROVivazevazo::PVFrameInfo>(value);
        // A missing payload ends the notification quietly; it is not logged as a failure.
        if (!frameInfo) {
            return;
        }
        ScopedLocalRef<jobject> javaFrameInfo = newFrameInfo(env, frameInfo->mData);
        failed = !javaFrameInfo;
        if (!failed) {
            env->CallVoidMethod(mController, mPostPortraitVideoEvent, kPortraitFrameInfo, id, kNoRequestType,
                                javaFrameInfo.get());
        }
    } else if (!failed && status == kPortraitKeyFrames) {
        std::shared_ptr<void> value;
        task->findSharedPtr("keyFrames", &value);
        auto keyFrames = std::static_pointer_cast<ROVivazevazo::_tag_metaKeyFrame>(value);
        if (!keyFrames) {
            return;
        }
        ScopedLocalRef<jobject> list = newKeyFrameList(env, *keyFrames);
        failed = !list;
        if (!failed) {
            env->CallVoidMethod(mController, mPostPortraitVideoEvent, kPortraitKeyFrames, id, kNoRequestType,
                                list.get());
        }
    } else if (!failed && status == kPortraitError) {
        // Java receives the request type and a null object; the error code goes only to the log.
        int32_t requestType = 0;
        int32_t errorCode = 0;
        task->findInt("requestType", &requestType);
        task->findInt("errorCode", &errorCode);
        LISTENER_LOG(ANDROID_LOG_DEBUG, "[%s] %s PORTRAIT_VIDEO_ERROR, requestType : %d, errorCode = %d", requestType,
                     errorCode);
        env->CallVoidMethod(mController, mPostPortraitVideoEvent, kPortraitError, id, requestType,
                            static_cast<jobject>(nullptr));
    }
    if (thrown(env) || failed) {
        LISTENER_LOG(ANDROID_LOG_ERROR, "[%s] %s An exception occurred while notifying PortraitVideoListener.");
    }
}

// Builds a Java PVFrameInfo with an ArrayList of PVDetectionInfo. Any failed step returns null, so
// the caller posts either a complete record or nothing. All four cached classes and constructors
// are required, even for a frame with no objects.
ScopedLocalRef<jobject> JniListener::newFrameInfo(JNIEnv* env, const ROVivazevazo::PVFrameData& data) {
    const char* function = "notifyPortraitVideoUpdate";
    ScopedLocalRef<jobject> none(env, nullptr);
    // The record holds at most its array's worth of objects, whatever its count says.
    const int count = data.validObjectCount();
    __android_log_print(ANDROID_LOG_DEBUG, kTagJni, "[%s] %s PORTRAIT_VIDEO_FRAME_INFO_UPDATE, frameID : %d, count : %d",
                        kLogModule, function, data.frameId, count);
    __android_log_print(ANDROID_LOG_DEBUG, kTagJni,
                        "[%s] PORTRAIT_VIDEO_FRAME_INFO_UPDATE frameId = %d, timestamps = %llu, objectCount = %d,"
                        "blurLevel = %d, focusX = %d, focusY = %d",
                        kLogModule, data.frameId, static_cast<unsigned long long>(data.timestamp), count,
                        data.blurLevel, data.focusX, data.focusY);
    if (mPVFrameInfoClass == nullptr || mPVFrameInfoInit == nullptr || mPVDetectionInfoClass == nullptr ||
        mPVDetectionInfoInit == nullptr) {
        return none;
    }
    jmethodID add = nullptr;
    ScopedLocalRef<jobject> list = newArrayList(env, &add);
    if (!list) {
        return none;
    }
    for (int i = 0; i < count; ++i) {
        const auto& object = data.detectionInfo[i];
        __android_log_print(ANDROID_LOG_DEBUG, kTagJni,
                            "[%s] PORTRAIT_VIDEO_FRAME_INFO_UPDATE obj [%d] left=%d, top=%d, right=%d, bottom=%d, "
                            "angles=%d, id=%d, status=%d, objectType=%d",
                            kLogModule, i, object.left, object.top, object.right, object.bottom, object.angles,
                            object.id, object.status, object.objectType);
        // An object type outside the enum is passed as null and the detection is kept. The
        // object's status is only logged, as the Java constructor has no parameter for it.
        ScopedLocalRef<jobject> objectType = enumValue(env, mPVObjectTypeClass, kPVObjectTypeName, object.objectType);
        ScopedLocalRef<jobject> detection(
                env, env->NewObject(mPVDetectionInfoClass, mPVDetectionInfoInit, static_cast<jint>(object.left),
                                    static_cast<jint>(object.top), static_cast<jint>(object.right),
                                    static_cast<jint>(object.bottom), static_cast<jint>(object.angles),
                                    static_cast<jint>(object.id), objectType.get()));
        if (thrown(env) || !detection) {
            return none;
        }
        env->CallBooleanMethod(list.get(), add, detection.get());
        if (thrown(env)) {
            return none;
        }
    }
    // The String argument is null because the native record supplies no text for it. The six ints
    // must stay in this order: roll, focus x, focus y, object count, main object id, blur level.
    // JNI would accept swapped ints without complaint.
    ScopedLocalRef<jobject> frameInfo(
            env, env->NewObject(mPVFrameInfoClass, mPVFrameInfoInit, static_cast<jstring>(nullptr),
                                static_cast<jlong>(data.timestamp), static_cast<jint>(data.deviceRoll),
                                static_cast<jint>(data.focusX), static_cast<jint>(data.focusY), static_cast<jint>(count),
                                static_cast<jint>(data.mainObjectId), static_cast<jint>(data.blurLevel), list.get()));
    if (thrown(env)) {
        return none;
    }
    return frameInfo;
}

// Builds an ArrayList of Java PVKeyFrame in the order of the native slots. A count of 0 gives an
// empty list, which is still posted, while null means a failure. A focus type outside the enum
// becomes null in its key frame.
ScopedLocalRef<jobject> JniListener::newKeyFrameList(JNIEnv* env, const ROVivazevazo::_tag_metaKeyFrame& keyFrames) {
    ScopedLocalRef<jobject> none(env, nullptr);
    // Only the record's slots are read, whatever its count says.
    const int count = keyFrames.validCount();
    __android_log_print(ANDROID_LOG_DEBUG, kTagJni, "[%s] %s PORTRAIT_VIDEO_KEYFRAME_UPDATE, length : %d", kLogModule,
                        "notifyPortraitVideoUpdate", count);
    if (mPVKeyFrameClass == nullptr || mPVKeyFrameInit == nullptr) {
        return none;
    }
    jmethodID add = nullptr;
    ScopedLocalRef<jobject> list = newArrayList(env, &add);
    if (!list) {
        return none;
    }
    for (int i = 0; i < count; ++i) {
        const auto& keyFrame = keyFrames.keyFrames[i];
        ScopedLocalRef<jobject> focusType = enumValue(env, mPVFocusTypeClass, kPVFocusTypeName, keyFrame.type);
        // The third long is the duration, after the start and end times.
        ScopedLocalRef<jobject> javaKeyFrame(
                env, env->NewObject(mPVKeyFrameClass, mPVKeyFrameInit, static_cast<jlong>(keyFrame.startTime),
                                    static_cast<jlong>(keyFrame.endTime), static_cast<jlong>(keyFrame.duration),
                                    static_cast<jint>(keyFrame.mainObjectId), focusType.get(),
                                    static_cast<jint>(keyFrame.id), static_cast<jint>(keyFrame.startFrameNum),
                                    static_cast<jint>(keyFrame.endFrameNum)));
        // Stops at the first failure and gives up the list built so far, so Java does not mistake
        // a shortened list for the full set. Clearing the exception here lets the caller go on to
        // its log line.
        if (thrown(env) || !javaKeyFrame) {
            return none;
        }
        env->CallBooleanMethod(list.get(), add, javaKeyFrame.get());
        if (thrown(env)) {
            return none;
        }
    }
    return list;
}

}  // namespace ZUFramework
