// The base of every graphics animation: kind, target model, start and duration on the caller's timeline, id
// and name. Models step the animations attached to them through animate. Only what models rely on is here so
// far; the stepping itself comes with the animation engine. "ZuGraphics" thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace VUVurevoruvo {
class Task;
}

namespace ZUGraphics {

class Context;
class Material;
class Model;

enum AnimationType : int32_t {
    ANIMATION_TYPE_NONE = 0,
    ANIMATION_TYPE_TRANSFORM = 1,
    ANIMATION_TYPE_FILTER = 2,
    ANIMATION_TYPE_TONE = 3,
    ANIMATION_TYPE_TRANSITION = 4,
    ANIMATION_TYPE_ALPHA = 5,
    ANIMATION_TYPE_CLIP = 6,
    ANIMATION_TYPE_WAVE = 7,
    ANIMATION_TYPE_SCALE = 8,
    ANIMATION_TYPE_ROTATE = 9,
    ANIMATION_TYPE_TRANSLATE = 10,
};

enum AnimationStatus : int32_t {
    ANIMATION_STATUS_RESET = 0,
    ANIMATION_STATUS_RUNNING = 2,
    ANIMATION_STATUS_FINISHED = 4,
};

using AnimationTypeSet = std::unordered_set<AnimationType>;

class Animation {
public:
    explicit Animation(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~Animation();
    // Applies the animation's value at the time; false when it does not run then.
    virtual bool animate(long time, AnimationTypeSet& animatedTypes);
    virtual bool checkAnimatable(long time, AnimationTypeSet& animatedTypes);
    virtual void setInterpolatedValue(long localTime, const std::shared_ptr<VUVurevoruvo::Task>& task) = 0;

    AnimationType getAnimationType() const { return mAnimationType; }
    void setTarget(const std::weak_ptr<Model>& target) { mTarget = target; }
    std::weak_ptr<Model> getTarget() const { return mTarget; }
    void setStartTime(long time) { mStartTime = time; }
    long getStartTime() const { return mStartTime; }
    void setDuration(long duration) { mDuration = duration; }
    long getDuration() const { return mDuration; }
    void setId(int id) { mId = id; }
    int getId() const { return mId; }
    void setName(const std::string& name) { mName = name; }
    std::string& getName() { return mName; }
    void setAnimationStatus(AnimationStatus status) { mAnimationStatus = status; }
    AnimationStatus getAnimationStatus() const { return mAnimationStatus; }
    bool isFBOAnimation() const { return mIsFBOAnimation; }

protected:
    AnimationStatus mAnimationStatus = ANIMATION_STATUS_RESET;
    AnimationType mAnimationType = ANIMATION_TYPE_NONE;
    std::weak_ptr<Model> mTarget;
    long mStartTime = 0;
    long mDuration = 0;
    std::weak_ptr<Context> mContext;
    int mId = 0;
    std::string mName;
    bool mIsUIAnimation = false;
    bool mIsFBOAnimation = false;
    int mFromLoop = 0;
    int mToLoop = 0;
    int mRepeatCount = 0;
    std::shared_ptr<Material> mMaterial;
};

}  // namespace ZUGraphics
