/*
 * Turns a pair of key frames and a progress between them into the value for the current frame, one
 * class per property. Most classes write the result to the target model, held weakly; the clip and
 * wave classes write it to a material shared through the context instead. Those that drive the
 * model also store the value in the task under "value", where the Java side picks it up. Values
 * are absolute and replace what the model held, so running the same frame twice does not add up.
 */
#include "PropertyAnimation.h"

#include "Context.h"
#include "Model.h"
#include "VUVurevoruvo/Task.h"
#include "editmodel/FilterInfo.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/FilterOption.h"
#include "ZUGraphics/contents/WaveInfo.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/WaveMaterial.h"

#include <android/log.h>

#include "GraphicsLog.h"

// The per-frame line of each class goes out under the class's own tag; its arguments (matrices as text) are
// only made when the line is wanted.
#define PROPERTY_LOGD(tag, fmt, ...)                                                                          \
    do {                                                                                                      \
        if (__android_log_is_loggable(ANDROID_LOG_DEBUG, tag, ANDROID_LOG_DEBUG)) {                           \
            __android_log_print(ANDROID_LOG_DEBUG, tag, fmt, ::ZUGraphics::kLogModule, "setInterpolatedValue", \
                                mName.c_str(), mId, ##__VA_ARGS__);                                           \
        }                                                                                                     \
    } while (0)

namespace ZUGraphics {

namespace {

// Compared after kClipScale has been applied, so it catches blended key-frame values below 0.02.
constexpr float kClipFlushBelow = 0.01f;
constexpr float kClipScale = 0.5f;
constexpr float kRadiansPerDegree = 3.1415927f / 180.0f;

// Progress is not clamped: 0 gives a, 1 gives b, and a value outside that range extrapolates. From
// 10 to 20 at 0.25 the result is 12.5.
float lerp(float a, float b, float progress) { return a + (b - a) * progress; }

ZUMath::Vector3 lerp(const ZUMath::Vector3& a, const ZUMath::Vector3& b, float progress) {
    return a + (b - a) * progress;
}

// The context's material of the name, made and registered on first use.
template <typename MaterialClass>
std::shared_ptr<Material> sharedMaterial(const std::weak_ptr<Context>& weakContext, const char* name) {
    // Returns null when the context is gone or has no material manager, so users of the result
    // must check it. Every animation asking for the same name gets the same object, and the values
    // set on it are those of the last writer. The callers cast the result down without a type
    // check, so a name must stay tied to one material class.
    std::shared_ptr<Context> context = weakContext.lock();
    if (!context || !context->getMaterialManager()) return nullptr;
    std::shared_ptr<Material> material = context->getMaterialManager()->request(name);
    if (!material) {
        material = MaterialClass::create(weakContext);
        context->getMaterialManager()->attach(name, material);
    }
    return material;
}

void putMatrix(const std::shared_ptr<VUVurevoruvo::Task>& task, const ZUMath::Matrix& m) {
    // Stores a copy, because the matrix passed in may be the model's own, which changes with the
    // next transform.
    task->setSharedPtr("value", std::make_shared<ZUMath::Matrix>(m));
}

}  // namespace

ToneAnimation::ToneAnimation(const std::weak_ptr<Context>& context) : KeyFrameAnimation<ToneInfo>(context) {
    mAnimationType = ANIMATION_TYPE_TONE;
}

// Blends every tone separately and hands each one to the model under the same index, so the order
// of ToneInfo's tones must match ToneType. When the model is gone, the task gets no value.
void ToneAnimation::setInterpolatedValue(long localTime, float progress, const ToneInfo& from, const ToneInfo& to,
                                         const std::shared_ptr<VUVurevoruvo::Task>& task) {
    PROPERTY_LOGD("ToneAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %s, to : %s ",
                  localTime, progress, mKeyFrameList->size(), from.toString().c_str(), to.toString().c_str());
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    auto tone = std::make_shared<ToneInfo>();
    bool on = false;
    for (int i = 0; i < ToneInfo::kToneCount; ++i) {
        const float value = lerp(from.getTone(i), to.getTone(i), progress);
        tone->setTone(i, value);
        target->setToneIntensity(static_cast<ToneType>(i), value);
        // One tone other than 0 is enough to turn the tone on. If the only tone in use runs from 5
        // to -5, it is exactly 0 at progress 0.5 and the tone is off for that frame.
        on = on || value != 0.0f;
    }
    target->setEnableTone(on);
    // The bridge to Java reads the edit model's record.
    task->setSharedPtr("value", std::make_shared<ZUCore::ToneInfo>(tone->getToneArray()));
}

FilterAnimation::FilterAnimation(const std::weak_ptr<Context>& context)
    : KeyFrameAnimation<std::shared_ptr<FilterInfo>>(context) {
    mAnimationType = ANIMATION_TYPE_FILTER;
}

// Only the intensity and the four options are blended. The filter itself cannot be, so the one
// from the earlier key frame holds for the whole stretch, while its intensity already moves
// towards that of the later key frame.
void FilterAnimation::setInterpolatedValue(long localTime, float progress, const std::shared_ptr<FilterInfo>& from,
                                           const std::shared_ptr<FilterInfo>& to,
                                           const std::shared_ptr<VUVurevoruvo::Task>& task) {
    // Key frames without a record are skipped rather than read.
    if (!from || !to) return;
    const float intensity = lerp(from->getIntensity(), to->getIntensity(), progress);
    PROPERTY_LOGD("FilterAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %f, to : %f, intensity : %f",
                  localTime, progress, mKeyFrameList->size(), from->getIntensity(), to->getIntensity(), intensity);
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    // A record without options blends from the neutral zeros.
    const FilterOption none;
    // With no options in the first record and a contrast of 40 in the second, progress 0.5 gives a
    // contrast of 20.
    const FilterOption& a = from->getFilterOption() ? *from->getFilterOption() : none;
    const FilterOption& b = to->getFilterOption() ? *to->getFilterOption() : none;
    auto options = std::make_shared<FilterOption>(
        lerp(a.getContrast(), b.getContrast(), progress), lerp(a.getSaturation(), b.getSaturation(), progress),
        lerp(a.getTemperature(), b.getTemperature(), progress), lerp(a.getGrain(), b.getGrain(), progress));
    // May be null; the model's filter is then cleared and the task reports kNoFilter.
    const std::shared_ptr<Filter> filter = from->getFilter();
    target->setFilter(filter);
    target->setFilterIntensity(intensity);
    target->setFilterOption(options);
    // The bridge to Java reads the edit model's record: the filter's id and the intensity.
    task->setSharedPtr("value", std::make_shared<ZUCore::FilterInfo>(filter ? filter->getId() : ZUCore::FilterInfo::kNoFilter,
                                                                     intensity, nullptr));
}

AlphaAnimation::AlphaAnimation(const std::weak_ptr<Context>& context) : KeyFrameAnimation<float>(context) {
    mAnimationType = ANIMATION_TYPE_ALPHA;
}

// The task receives the alpha even when the model is gone, unlike in the other classes that report
// a value.
void AlphaAnimation::setInterpolatedValue(long localTime, float progress, const float& from, const float& to,
                                          const std::shared_ptr<VUVurevoruvo::Task>& task) {
    const float alpha = lerp(from, to, progress);
    PROPERTY_LOGD("AlphaAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %f, to : %f, alpha : %f",
                  localTime, progress, mKeyFrameList->size(), from, to, alpha);
    if (std::shared_ptr<Model> target = mTarget.lock()) target->setOpacity(alpha);
    task->setFloat("value", alpha);
}

ClipAnimation::ClipAnimation(const std::weak_ptr<Context>& context) : KeyFrameAnimation<float>(context) {
    mAnimationType = ANIMATION_TYPE_CLIP;
    // Asked for once, here; if it comes back null, setInterpolatedValue still runs but has nothing
    // to write to.
    mMaterial = sharedMaterial<ClipMaterial>(context, "ClipMaterial");
    mIsFBOAnimation = true;
}

// Leaves both the model and the task alone: the result goes only into the shared material.
void ClipAnimation::setInterpolatedValue(long localTime, float progress, const float& from, const float& to,
                                         const std::shared_ptr<VUVurevoruvo::Task>&) {
    // Key-frame values are halved, so 1.0 becomes 0.5. A blended 0.018 becomes 0.009 and is then
    // flushed to 0, as is anything negative.
    float clip = lerp(from, to, progress) * kClipScale;
    if (clip < kClipFlushBelow) clip = 0.0f;
    PROPERTY_LOGD("ClipAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %f, to : %f, ClipValue : %f ",
                  localTime, progress, mKeyFrameList->size(), from, to, clip);
    if (auto* material = static_cast<ClipMaterial*>(mMaterial.get())) {
        material->setInterpolatedClip(clip);
        // Set on every frame, not just once, because another clip animation may have left its own
        // type in the shared material.
        material->setClipType(mClipType);
    }
}

WaveAnimation::WaveAnimation(const std::weak_ptr<Context>& context)
    : KeyFrameAnimation<std::shared_ptr<WaveInfo>>(context) {
    mAnimationType = ANIMATION_TYPE_WAVE;
    mMaterial = sharedMaterial<WaveMaterial>(context, "WaveMaterial");
    mIsFBOAnimation = true;
}

// Blends the four wave parameters one by one and writes them all on each call, so nothing remains
// from another wave animation using the same material. The model and the task are left alone.
void WaveAnimation::setInterpolatedValue(long localTime, float progress, const std::shared_ptr<WaveInfo>& from,
                                         const std::shared_ptr<WaveInfo>& to,
                                         const std::shared_ptr<VUVurevoruvo::Task>&) {
    // Key frames without a value are skipped rather than read.
    if (!from || !to) return;
    const float speed = lerp(from->getSpeed(), to->getSpeed(), progress);
    const float height = lerp(from->getHeight(), to->getHeight(), progress);
    const float width = lerp(from->getWidth(), to->getWidth(), progress);
    const float degree = lerp(from->getDegree(), to->getDegree(), progress);
    PROPERTY_LOGD("WaveAnimation",
                  "[%s] %s WaveAnimation [name: %s, id : %d] is animated, time: %ld, speed : %f, width : %f, "
                  "height : %f, degree : %f",
                  localTime, speed, width, height, degree);
    PROPERTY_LOGD("WaveAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, interpolatedTime : %f, keyFrameSize : %zu, from : %f, "
                  "to : %f ",
                  progress, mKeyFrameList->size(), from->getHeight(), to->getHeight());
    if (auto* material = static_cast<WaveMaterial*>(mMaterial.get())) {
        material->setSpeed(speed);
        material->setHeight(height);
        material->setWidth(width);
        material->setDegree(degree);
        // The time is passed on as it is, not blended, so the material gets a new time on each
        // frame even between two equal key frames.
        material->setTime(localTime);
    }
}

TransformAnimation::TransformAnimation(const std::weak_ptr<Context>& context)
    : KeyFrameAnimation<ZUMath::Matrix>(context) {
    mAnimationType = ANIMATION_TYPE_TRANSFORM;
}

// Blends whole matrices through Matrix::slerp rather than element by element with lerp. The
// model's local matrix is replaced outright, so a position, scale or rotation set on it earlier in
// the frame is lost, while one set afterwards changes just its own part. The order in which
// animations run on a model therefore matters.
void TransformAnimation::setInterpolatedValue(long localTime, float progress, const ZUMath::Matrix& from,
                                              const ZUMath::Matrix& to,
                                              const std::shared_ptr<VUVurevoruvo::Task>& task) {
    PROPERTY_LOGD("TransformAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %s, to : %s ",
                  localTime, progress, mKeyFrameList->size(), from.toString().c_str(), to.toString().c_str());
    ZUMath::Matrix m = ZUMath::Matrix::IDENTITY;
    m.slerp(from, to, progress);
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    target->setLocalMatrix(m);
    PROPERTY_LOGD("TransformAnimation", "[%s] %s [name: %s, id : %d] is animated, animateMatrix : %s",
                  target->getLocalMatrix().toString().c_str());
    putMatrix(task, m);
}

TranslateAnimation::TranslateAnimation(const std::weak_ptr<Context>& context)
    : KeyFrameAnimation<ZUMath::Vector3>(context) {
    mAnimationType = ANIMATION_TYPE_TRANSLATE;
}

// Replaces the position in the parent's frame and keeps the scale and rotation the model has at
// that moment.
void TranslateAnimation::setInterpolatedValue(long, float progress, const ZUMath::Vector3& from,
                                              const ZUMath::Vector3& to,
                                              const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    target->setPosition(lerp(from, to, progress), TRANSFORM_SPACE_LOCAL);
    // The whole local matrix is reported, not just the position, so it also carries what other
    // animations have already set on the model.
    putMatrix(task, target->getLocalMatrix());
}

ScaleAnimation::ScaleAnimation(const std::weak_ptr<Context>& context) : KeyFrameAnimation<ZUMath::Vector3>(context) {
    mAnimationType = ANIMATION_TYPE_SCALE;
}

void ScaleAnimation::setInterpolatedValue(long localTime, float progress, const ZUMath::Vector3& from,
                                          const ZUMath::Vector3& to,
                                          const std::shared_ptr<VUVurevoruvo::Task>& task) {
    PROPERTY_LOGD("ScaleAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %s, to : %s ",
                  localTime, progress, mKeyFrameList->size(), from.toString().c_str(), to.toString().c_str());
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    // The blended scale replaces the current one instead of multiplying it: from 1 to 3 at
    // progress 0.25 the model's scale is 1.5, whatever it was before. Position and rotation are
    // kept.
    target->setScale(lerp(from, to, progress), TRANSFORM_SPACE_LOCAL);
    PROPERTY_LOGD("ScaleAnimation", "[%s] %s [name: %s, id : %d] is animated, animateMatrix : %s",
                  target->getLocalMatrix().toString().c_str());
    putMatrix(task, target->getLocalMatrix());
}

RotateAnimation::RotateAnimation(const std::weak_ptr<Context>& context)
    : KeyFrameAnimation<ZUMath::Vector3>(context) {
    mAnimationType = ANIMATION_TYPE_ROTATE;
}

// Key frames hold an angle in degrees for each axis, and the angles are blended before the
// quaternion is made. From 0 to 360 the model thus makes a full turn, at 90 degrees by progress
// 0.25; blending quaternions would lose it, as both ends are the same orientation.
void RotateAnimation::setInterpolatedValue(long localTime, float progress, const ZUMath::Vector3& from,
                                           const ZUMath::Vector3& to,
                                           const std::shared_ptr<VUVurevoruvo::Task>& task) {
    PROPERTY_LOGD("RotateAnimation",
                  "[%s] %s [name: %s, id : %d] is animated, time : %ld, interpolatedTime : %f, keyFrameSize : %zu, "
                  "from : %s, to : %s ",
                  localTime, progress, mKeyFrameList->size(), from.toString().c_str(), to.toString().c_str());
    const ZUMath::Vector3 radians = lerp(from, to, progress) * kRadiansPerDegree;
    ZUMath::Quaternion q = ZUMath::Quaternion::IDENTITY;
    // This overload takes three angles in radians, whereas the one with an axis takes degrees,
    // hence the conversion above: 90 degrees goes in as about 1.5708.
    q.setRotation(radians.x, radians.y, radians.z);
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    // Replaces the rotation only; position and scale are read back from the local matrix and
    // composed in again.
    target->setRotation(q);
    PROPERTY_LOGD("RotateAnimation", "[%s] %s [name: %s, id : %d] is animated, animateMatrix : %s",
                  target->getLocalMatrix().toString().c_str());
    putMatrix(task, target->getLocalMatrix());
}

}  // namespace ZUGraphics
