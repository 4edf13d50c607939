// Animations: elements that change one property of an item, a layer or the layer group over time, each with an
// ordered list of key frames. Pure data written on the controller thread and read by the engines through the
// pointers they were handed.
#pragma once

#include <cstdint>
#include <memory>

#include "editmodel/Element.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/KeyFrame.h"
#include "math/Vector3.h"

namespace ZUCore {

class Animation : public Element {
public:
    static constexpr int kNoTarget = -1;

    ~Animation() override;

    // Element fields, then targets, type, status, times, loop range and repeat count.
    void update(const std::shared_ptr<Element>& other) override;

    AnimationType getAnimationType() const { return mAnimationType; }
    void setAnimationType(AnimationType type) { mAnimationType = type; }
    int getFirstTarget() const { return mFirstTarget; }
    void setFirstTarget(int target) { mFirstTarget = target; }
    ElementType getFirstTargetType() const { return mFirstTargetType; }
    void setFirstTargetType(ElementType type) { mFirstTargetType = type; }
    int64_t getStartTimeMS() const { return mStartTime; }
    void setStartTime(int64_t time) { mStartTime = time; }
    int64_t getDurationMS() const { return mDuration; }
    void setDuration(int64_t duration) { mDuration = duration; }
    AnimationStatus getAnimationStatus() const { return mAnimationStatus; }
    void setAnimationStatus(AnimationStatus status) { mAnimationStatus = status; }
    int getFromLoop() const { return mFromLoop; }
    void setFromLoop(int index) { mFromLoop = index; }
    int getToLoop() const { return mToLoop; }
    void setToLoop(int index) { mToLoop = index; }
    int getRepeatCount() const { return mRepeatCount; }
    void setRepeatCount(int count) { mRepeatCount = count; }

protected:
    explicit Animation(AnimationType type);

private:
    int mFirstTarget = kNoTarget;
    ElementType mFirstTargetType = ELEMENT_ITEM;
    AnimationType mAnimationType;
    AnimationStatus mAnimationStatus = static_cast<AnimationStatus>(0);
    int64_t mStartTime = 0;
    int64_t mDuration = 0;
    int mFromLoop = 0;
    int mToLoop = 0;
    int mRepeatCount = 0;
};

// An animation kind whose key frames hold values of type T. `update` accepts a source of the class Kind only,
// copies the base fields and Kind's own fields (Kind::copyKindFields), and rebuilds the key frames: the own
// list object is emptied and receives new key frames copied from the source's (plain values are copied,
// shared-pointer values are shared).
template <typename Kind, typename T>
class KeyFrameAnimation : public Animation {
public:
    using Frame = KeyFrame<T>;
    using FrameList = KeyFrameList<T>;

    void update(const std::shared_ptr<Element>& other) override {
        const Kind* source = sourceAs<Kind>(other, Kind::kKindName);
        if (source == nullptr || source == this) {
            return;
        }
        Animation::update(other);
        static_cast<Kind*>(this)->copyKindFields(*source);
        rebuildKeyFrames(source->getKeyFrameList());
    }

    // Shares the given list object; a null list is replaced by an empty one.
    void setKeyFrameList(const std::shared_ptr<FrameList>& list) {
        mKeyFrameList = list ? list : std::make_shared<FrameList>();
    }
    const std::shared_ptr<FrameList>& getKeyFrameList() const { return mKeyFrameList; }
    void clearKeyFrameList() { mKeyFrameList->clear(); }
    int getKeyFrameCount() const { return static_cast<int>(mKeyFrameList->size()); }

protected:
    explicit KeyFrameAnimation(AnimationType type) : Animation(type), mKeyFrameList(std::make_shared<FrameList>()) {}

    void copyKindFields(const Kind&) {}

private:
    void rebuildKeyFrames(const std::shared_ptr<FrameList>& sourceList) {
        // Copied out first, so that a source sharing this list object keeps its key frames.
        const FrameList frames = *sourceList;
        mKeyFrameList->clear();
        mKeyFrameList->reserve(frames.size());
        for (const auto& frame : frames) {
            if (frame) {
                mKeyFrameList->push_back(std::make_shared<Frame>(*frame));
            }
        }
    }

    std::shared_ptr<FrameList> mKeyFrameList;
};

// Key frames of 4x4 matrices: 16 floats owned as an array.
class TransformAnimation : public KeyFrameAnimation<TransformAnimation, std::shared_ptr<float>> {
public:
    static constexpr const char* kKindName = "TransformAnimation";
    TransformAnimation();
    ~TransformAnimation() override;
};

class FilterAnimation : public KeyFrameAnimation<FilterAnimation, std::shared_ptr<FilterInfo>> {
public:
    static constexpr const char* kKindName = "FilterAnimation";
    FilterAnimation();
    ~FilterAnimation() override;
};

class ToneAnimation : public KeyFrameAnimation<ToneAnimation, ToneInfo> {
public:
    static constexpr const char* kKindName = "ToneAnimation";
    ToneAnimation();
    ~ToneAnimation() override;
};

class AlphaAnimation : public KeyFrameAnimation<AlphaAnimation, int> {
public:
    static constexpr const char* kKindName = "AlphaAnimation";
    AlphaAnimation();
    ~AlphaAnimation() override;
};

class ClipAnimation : public KeyFrameAnimation<ClipAnimation, int> {
public:
    static constexpr const char* kKindName = "ClipAnimation";
    ClipAnimation();
    ~ClipAnimation() override;

    ClipType getClipType() const { return mClipType; }
    void setClipType(ClipType type) { mClipType = type; }
    void copyKindFields(const ClipAnimation& source) { mClipType = source.mClipType; }

private:
    ClipType mClipType = static_cast<ClipType>(0);
};

class WaveAnimation : public KeyFrameAnimation<WaveAnimation, std::shared_ptr<WaveInfo>> {
public:
    static constexpr const char* kKindName = "WaveAnimation";
    WaveAnimation();
    ~WaveAnimation() override;

    WaveType getWaveType() const { return mWaveType; }
    void setWaveType(WaveType type) { mWaveType = type; }
    void copyKindFields(const WaveAnimation& source) { mWaveType = source.mWaveType; }

private:
    WaveType mWaveType = static_cast<WaveType>(0);
};

class ScaleAnimation : public KeyFrameAnimation<ScaleAnimation, std::shared_ptr<ZUMath::Vector3>> {
public:
    static constexpr const char* kKindName = "ScaleAnimation";
    ScaleAnimation();
    ~ScaleAnimation() override;
};

class RotateAnimation : public KeyFrameAnimation<RotateAnimation, std::shared_ptr<ZUMath::Vector3>> {
public:
    static constexpr const char* kKindName = "RotateAnimation";
    RotateAnimation();
    ~RotateAnimation() override;
};

class TranslateAnimation : public KeyFrameAnimation<TranslateAnimation, std::shared_ptr<ZUMath::Vector3>> {
public:
    static constexpr const char* kKindName = "TranslateAnimation";
    TranslateAnimation();
    ~TranslateAnimation() override;
};

}  // namespace ZUCore
