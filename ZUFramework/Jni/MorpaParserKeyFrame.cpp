// Key-frame lists and the key-frame value readers of every animation kind.
#include "Jni/MorpaParser.h"
#include "Jni/MorpaParserInternal.h"
#include "ZUUtils/Interpolation.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/KeyFrame.h"
#include "math/Vector3.h"

namespace ZUFramework {
namespace {

// Reads the key frames of an animation from Java into native lists, whatever the type of the
// animated value. parseKeyFrameList walks the Java list and calls parseKeyFrame for the elements,
// where the overload for the value type reads `target` and then leaves time and interpolation to
// readKeyFrameTiming. Faults are recorded rather than returned, so a frame enters the list even if
// its value could not be read. The filter option reader at the end serves timeline items as well
// as key frames.
constexpr jsize kMatrixFloats = 16;
constexpr jsize kToneFloats = ZUCore::kToneTypeCount;

// Fills `count` floats from the array that `getter` returns; false (a fault) when fewer come back.
bool readFloatValues(JNIEnv* env, jobject object, const char* getter, float* values, jsize count) {
    // The getter's name is a parameter because matrices use toArray and tone values getToneArray;
    // both return float[].
    ScopedLocalRef<jobject> array = callObjectMethod(env, object, getter, sig::kFloatArrayGetter);
    if (javaReadFailed()) {
        return false;
    }
    const jsize length = readFloats(env, array.get(), values, count);
    if (length < 0) {
        return false;
    }
    // A 3x3 matrix would be reported as "toArray array holds 9 of 16 values". A longer array is
    // accepted and its surplus ignored. After false the buffer's contents must not be used.
    if (length < count) {
        noteJavaReadFault(env, std::string(getter) + " array holds " + std::to_string(length) + " of " +
                                       std::to_string(count) + " values");
        return false;
    }
    return true;
}

// The key frame's `target`, the object its value is read from; null is a fault.
ScopedLocalRef<jobject> readTarget(JNIEnv* env, jobject keyFrame) {
    // The field is declared as Object, so the lookup needs that descriptor; the real class depends
    // on the animation and is left to the caller.
    ScopedLocalRef<jobject> target = readObjectField(env, keyFrame, "target", sig::kObject);
    // A failed read has already been recorded, so just a real null adds this fault. The caller
    // gets an empty reference in both cases.
    if (!target && !javaReadFailed()) {
        noteJavaReadFault(env, "key frame without a value");
    }
    return target;
}

// Time, interpolation type and, for the Bezier type, the control point: the steps every value type shares.
template <typename T>
void readKeyFrameTiming(MorpaParser& parser, JNIEnv* env, jobject object, ZUCore::KeyFrame<T>& keyFrame) {
    keyFrame.time = readLongField(env, object, "time");
    keyFrame.interpolationType = readEnumField(env, object, "interpolationType", sig::kInterpolationType);
    // Other interpolation types leave the four control values as the new key frame had them, and
    // `bezierControlPoint` is not read for them.
    if (keyFrame.interpolationType == ZUUtils::INTERPOLATION_BEZIER) {
        const BezierPoint point = parser.parseBezierPoint(env, object);
        keyFrame.x1 = point.x1;
        keyFrame.y1 = point.y1;
        keyFrame.x2 = point.x2;
        keyFrame.y2 = point.y2;
    }
}

}  // namespace

// The type T selects both the native list and, through overloading, the parseKeyFrame that reads
// the elements. The Java list itself carries no usable element type, so the caller must choose the
// T that fits the animation.
template <typename T>
void MorpaParser::parseKeyFrameList(JNIEnv* env, jobject animation, KeyFrameVector<T>& list) {
    ScopedLocalRef<jobject> keyFrames = readObjectField(env, animation, "keyFrameList", sig::kArrayList);
    if (!keyFrames) {
        // A null list counts as an empty one.
        if (!javaReadFailed()) {
            MP_LOGE("[%s] %s : keyFrameList from SDK is null");
        }
        // Frames from an earlier read are dropped, after a failed read as well as for a null list.
        list.clear();
        return;
    }
    const jint size = listSize(env, keyFrames.get());
    // Sized before the walk because the elements are stored by index below; a negative size,
    // meaning the list cannot be read, becomes 0. New slots start as null pointers.
    list.resize(size > 0 ? static_cast<size_t>(size) : 0);
    forEachListElement(env, keyFrames.get(), [&](jint index, jobject element) {
        // The slot of a null element is not filled, so in a fresh list it stays a null pointer and
        // the later frames keep their positions.
        if (element == nullptr) {
            noteJavaReadFault(env, "null element in keyFrameList");
            return;
        }
        auto keyFrame = std::make_shared<ZUCore::KeyFrame<T>>();
        parseKeyFrame(env, element, keyFrame);
        // Stored whether or not the value was read; javaReadFailed() is what tells the two apart.
        list[static_cast<size_t>(index)] = keyFrame;
        // The name is written out because __func__ inside a lambda is that of its call operator,
        // not of this method.
        __android_log_print(ANDROID_LOG_INFO, kTagUtils, "[%s] %s keyFrame %d time : %ld", kLogModule,
                            "parseKeyFrameList", index, static_cast<long>(keyFrame->time));
    });
}

// The template's body is in this source, so other sources can link only to the types instantiated
// here. A new value type needs a line in this list and a parseKeyFrame overload.
template void MorpaParser::parseKeyFrameList<int>(JNIEnv*, jobject, KeyFrameVector<int>&);
template void MorpaParser::parseKeyFrameList<float>(JNIEnv*, jobject, KeyFrameVector<float>&);
template void MorpaParser::parseKeyFrameList<std::shared_ptr<ZUMath::Vector3>>(
        JNIEnv*, jobject, KeyFrameVector<std::shared_ptr<ZUMath::Vector3>>&);
template void MorpaParser::parseKeyFrameList<std::shared_ptr<float>>(JNIEnv*, jobject,
                                                                     KeyFrameVector<std::shared_ptr<float>>&);
template void MorpaParser::parseKeyFrameList<ZUCore::ToneInfo>(JNIEnv*, jobject, KeyFrameVector<ZUCore::ToneInfo>&);
template void MorpaParser::parseKeyFrameList<std::shared_ptr<ZUCore::WaveInfo>>(
        JNIEnv*, jobject, KeyFrameVector<std::shared_ptr<ZUCore::WaveInfo>>&);
template void MorpaParser::parseKeyFrameList<std::shared_ptr<ZUCore::FilterInfo>>(
        JNIEnv*, jobject, KeyFrameVector<std::shared_ptr<ZUCore::FilterInfo>>&);

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::KeyFrame<int>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    // There is no null test in this overload: after a missing target unboxInt still runs on the
    // empty reference, with the fault already recorded by readTarget.
    keyFrame->value = unboxInt(env, target.get());
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object, std::shared_ptr<ZUCore::KeyFrame<float>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    keyFrame->value = unboxFloat(env, target.get());
    // The boxed value is no longer needed, and its reference is freed before the timing step takes
    // new ones.
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object,
                                std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUMath::Vector3>>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    if (target) {
        // The components are copied into a native Vector3, so the key frame does not depend on the
        // Java object afterwards. With a null target the value is left untouched.
        keyFrame->value = std::make_shared<ZUMath::Vector3>(parseVector3(env, target.get(), kFloatDescriptor));
    }
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object,
                                std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<float>>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    // Memory from new[] must be freed with delete[], which shared_ptr<float> would not do by
    // itself, hence the explicit deleter. The parentheses set the sixteen floats to zero.
    std::shared_ptr<float> matrix(new float[kMatrixFloats](), std::default_delete<float[]>());
    // The matrix is attached only when all sixteen floats have arrived; otherwise the buffer is
    // freed on return.
    if (target && readFloatValues(env, target.get(), "toArray", matrix.get(), kMatrixFloats)) {
        keyFrame->value = matrix;
    }
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object,
                                std::shared_ptr<ZUCore::KeyFrame<ZUCore::ToneInfo>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    float tones[kToneFloats] = {};
    if (target && readFloatValues(env, target.get(), "getToneArray", tones, kToneFloats)) {
        // The floats go on unrounded, whereas readToneInfo cuts an item's own tones to int: 12.7
        // stays 12.7 here and becomes 12 there.
        keyFrame->value = ZUCore::ToneInfo(tones);
    }
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object,
                                std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::WaveInfo>>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    if (target) {
        keyFrame->value = parseWaveInfo(env, target.get());
    }
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

void MorpaParser::parseKeyFrame(JNIEnv* env, jobject object,
                                std::shared_ptr<ZUCore::KeyFrame<std::shared_ptr<ZUCore::FilterInfo>>>& keyFrame) {
    ScopedLocalRef<jobject> target = readTarget(env, object);
    if (target) {
        // parseFilterInfo may return nullptr after recording a fault, so this value can be null
        // even when the target was not.
        keyFrame->value = parseFilterInfo(env, target.get());
    }
    target.reset();
    readKeyFrameTiming(*this, env, object, *keyFrame);
}

BezierPoint MorpaParser::parseBezierPoint(JNIEnv* env, jobject keyFrame) {
    ScopedLocalRef<jobject> point = readObjectField(env, keyFrame, "bezierControlPoint", sig::kBezierControlPoint);
    if (!point) {
        MP_LOGI("[%s] %s : bezierControlPoint: nullptr ");
        // These control points lie on the line from (0,0) to (1,1), so the curve is plain linear
        // motion: at parameter 0.5 both coordinates are 0.375 + 0.125 = 0.5. A null control point
        // is thus not a fault.
        return BezierPoint{0.0f, 0.0f, 1.0f, 1.0f};
    }
    const BezierPoint result{
            readFloatField(env, point.get(), "controlPointX1"), readFloatField(env, point.get(), "controlPointY1"),
            readFloatField(env, point.get(), "controlPointX2"), readFloatField(env, point.get(), "controlPointY2")};
    MP_LOGI("[%s] %s BezierControlPoint : %f %f %f %f", result.x1, result.y1, result.x2, result.y2);
    return result;
}

// The values come through getters. Height is read before width, but the constructor takes width
// first, and as both are ints the compiler would not notice a swap.
std::shared_ptr<ZUCore::WaveInfo> MorpaParser::parseWaveInfo(JNIEnv* env, jobject object) {
    const jint height = callIntMethod(env, object, "getHeight");
    const jint width = callIntMethod(env, object, "getWidth");
    const jfloat speed = callFloatMethod(env, object, "getSpeed");
    const jfloat degree = callFloatMethod(env, object, "getDegree");
    return std::make_shared<ZUCore::WaveInfo>(width, height, speed, degree);
}

std::shared_ptr<ZUCore::FilterInfo> MorpaParser::parseFilterInfo(JNIEnv* env, jobject object) {
    ScopedLocalRef<jclass> filterInfoClass(env, env->FindClass("com/korvane/morpa/Common/Object/FilterInfo"));
    // The target was read as a plain Object, so its class is checked before FilterInfo's methods
    // and fields are used on it. An unknown class or another type gives a fault and nullptr.
    if (!filterInfoClass || !env->IsInstanceOf(object, filterInfoClass.get())) {
        noteJavaReadFault(env, "filter key-frame value is not a FilterInfo");
        return nullptr;
    }
    filterInfoClass.reset();
    const jfloat intensity = callFloatMethod(env, object, "getIntensity");
    ScopedLocalRef<jobject> filter =
            callObjectMethod(env, object, "getFilter", "()Lcom/korvane/morpa/Common/Object/Filter;");
    // Stricter than for items, where a null filter just reads as -1: here it is a fault and there
    // is no FilterInfo.
    if (!filter) {
        if (!javaReadFailed()) {
            noteJavaReadFault(env, "filter key-frame value without a filter");
        }
        return nullptr;
    }
    const jint filterId = callIntMethod(env, filter.get(), "getId");
    filter.reset();
    ScopedLocalRef<jobject> option = readObjectField(env, object, "filterOption", sig::kFilterOption);
    // A null option is fine and becomes the default one, so the FilterInfo is created either way.
    return std::make_shared<ZUCore::FilterInfo>(filterId, intensity, parseFilterOption(env, option.get()));
}

// Returns an option object in every case, a default one for null, so callers pass the field on
// without testing it. readPicture and parseFilterInfo both rely on this.
std::shared_ptr<ZUCore::FilterOption> MorpaParser::parseFilterOption(JNIEnv* env, jobject object) {
    if (object == nullptr) {
        return std::make_shared<ZUCore::FilterOption>();
    }
    const jfloat contrast = readFloatField(env, object, "contrast");
    const jfloat saturation = readFloatField(env, object, "saturation");
    const jfloat temperature = readFloatField(env, object, "temperature");
    const jfloat grain = readFloatField(env, object, "grain");
    MP_LOGI("[%s] %s contrast %f, saturation %f, temperature %f, grain %f", contrast, saturation, temperature, grain);
    return std::make_shared<ZUCore::FilterOption>(contrast, saturation, temperature, grain);
}

}  // namespace ZUFramework
