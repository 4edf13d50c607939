// An animation whose value comes from a list of key frames in time order (local times, ms from the start):
// each frame it finds the segment holding the local time, shapes the fraction with the curve of the key frame
// at the segment's end and hands progress and the segment's two values to the typed setter of the concrete
// animation. Instances exist for the value types the engine animates (see the end of the file).
// "ZuGraphics" thread only.
#pragma once

#include "Animation.h"
#include "ZUGraphics/scene/KeyFrame.h"

namespace ZUMath {
class Matrix;
class Vector3;
}  // namespace ZUMath

namespace ZUGraphics {

class FilterInfo;
class ToneInfo;
class WaveInfo;

template <typename T>
class KeyFrameAnimation : public Animation {
public:
    explicit KeyFrameAnimation(const std::weak_ptr<Context>& context)
        : Animation(context), mKeyFrameList(std::make_shared<KeyFrameList<T>>()) {}
    ~KeyFrameAnimation() override;

    // With fewer than two key frames nothing is set and the task gets no value.
    void setInterpolatedValue(long localTime, const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    virtual void setInterpolatedValue(long localTime, float progress, const T& from, const T& to,
                                      const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;

    std::shared_ptr<KeyFrameList<T>>& getKeyFrameList() { return mKeyFrameList; }
    void addKeyFrame(const T& value, long time, ZUUtils::InterpolationType interpolation);

protected:
    std::shared_ptr<KeyFrameList<T>> mKeyFrameList;
};

// The progress of a segment: the curve's value at remaining / length. A segment of length 0 (equal key-frame
// times) is complete at its time and not begun before it; a key frame without a curve eases linearly.
float segmentProgress(const KeyFrameTiming& end, long remaining, long length);

extern template class KeyFrameAnimation<float>;
extern template class KeyFrameAnimation<ZUMath::Vector3>;
extern template class KeyFrameAnimation<ZUMath::Matrix>;
extern template class KeyFrameAnimation<std::shared_ptr<WaveInfo>>;
extern template class KeyFrameAnimation<ToneInfo>;
extern template class KeyFrameAnimation<std::shared_ptr<FilterInfo>>;

}  // namespace ZUGraphics
