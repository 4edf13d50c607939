/*
 * Finds the pair of key frames around a local time by walking the list and subtracting each
 * segment's length, then passes their values to the typed overload that a concrete animation
 * implements. The target is held weakly, so an animation whose model is gone does nothing.
 */
#include "KeyFrameAnimation.h"

#include "Model.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/ToneInfo.h"
#include "ZUGraphics/contents/WaveInfo.h"
#include "ZUGraphics/scene/Shape.h"
#include "math/Matrix.h"

namespace ZUGraphics {

float segmentProgress(const KeyFrameTiming& end, long remaining, long length) {
    float fraction;
    if (length > 0) {
        fraction = static_cast<float>(remaining) / static_cast<float>(length);
    } else {
        fraction = remaining < 0 ? 0.0f : 1.0f;
    }
    const std::shared_ptr<ZUUtils::Interpolation>& curve = end.getInterpolation();
    return curve ? curve->interpolateByTime(fraction) : fraction;
}

template <typename T>
KeyFrameAnimation<T>::~KeyFrameAnimation() = default;

// Appends without sorting, so callers must add frames in time order for the segment walk to work.
template <typename T>
void KeyFrameAnimation<T>::addKeyFrame(const T& value, long time, ZUUtils::InterpolationType interpolation) {
    auto frame = std::make_shared<KeyFrame<T>>(value, time);
    frame->setInterpolationType(interpolation);
    mKeyFrameList->push_back(frame);
}

template <typename T>
void KeyFrameAnimation<T>::setInterpolatedValue(long localTime, const std::shared_ptr<VUVurevoruvo::Task>& task) {
    std::shared_ptr<Model> target = mTarget.lock();
    if (!target) return;
    const KeyFrameList<T>& frames = *mKeyFrameList;
    if (frames.size() < 2) return;
    if (mIsFBOAnimation) {
        if (auto* shape = dynamic_cast<Shape*>(target.get())) {
            if (const std::shared_ptr<Shape>& twin = shape->getAnimationShape()) twin->setMaterial(mMaterial);
        }
    }
    const T* from = &frames.front()->getValue();
    const T* to = &frames.back()->getValue();
    float progress = 0.0f;
    long remaining = localTime - frames.front()->getTime();
    for (size_t k = 1; k < frames.size(); ++k) {
        const KeyFrame<T>& previous = *frames[k - 1];
        const long length = frames[k]->getTime() - previous.getTime();
        // A time exactly on a key frame belongs to the segment ending there. With keys at 0, 100
        // and 300, time 100 gives progress fraction 1 in the first segment, and 150 gives 50 / 200
        // = 0.25 in the second.
        if (remaining <= length) {
            from = &previous.getValue();
            to = &frames[k]->getValue();
            progress = segmentProgress(*frames[k], remaining, length);
            break;
        }
        remaining -= length;
    }
    setInterpolatedValue(localTime, progress, *from, *to, task);
}

// The member bodies live here, so a new value type needs a line here and an extern one in the
// header to link.
template class KeyFrameAnimation<float>;
template class KeyFrameAnimation<ZUMath::Vector3>;
template class KeyFrameAnimation<ZUMath::Matrix>;
template class KeyFrameAnimation<std::shared_ptr<WaveInfo>>;
template class KeyFrameAnimation<ToneInfo>;
template class KeyFrameAnimation<std::shared_ptr<FilterInfo>>;

}  // namespace ZUGraphics
