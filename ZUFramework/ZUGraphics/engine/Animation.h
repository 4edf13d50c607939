// The base of every graphics animation: kind, target model, start and duration on the caller's timeline, id
// and name. Models (and the manager's UI loop) step it through animate with their per-frame set of the types
// that already drove their property; each frame it runs sends one progress task ("status", "type", "id" and
// the kind's "value") to the context's animation manager. "ZuGraphics" thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// The animation types that already drove their property in one frame; a set without allocation.
class AnimationTypeSet {
public:
    size_t count(AnimationType type) const { return valid(type) ? (mBits >> type) & 1u : 0u; }
    void insert(AnimationType type) {
        if (valid(type)) mBits |= 1u << type;
    }
    void clear() { mBits = 0; }
    bool empty() const { return mBits == 0; }

private:
    static bool valid(AnimationType type) { return type >= 0 && type < kBits; }
    static constexpr int kBits = 32;
    uint32_t mBits = 0;
};

class Animation {
public:
    explicit Animation(const std::weak_ptr<Context>& context) : mContext(context) {}
    virtual ~Animation();
    // Applies the value at the time clamped to [start, start + duration]; false when it does not run then.
    virtual bool animate(long time, AnimationTypeSet& animatedTypes);
    // Whether the animation runs at the time; when it does, its type joins the set.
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
    void initialize() { mAnimationStatus = ANIMATION_STATUS_RESET; }
    void setUIAnimation(bool on) { mIsUIAnimation = on; }
    bool isUIAnimation() const { return mIsUIAnimation; }
    void setFBOAnimation(bool on) { mIsFBOAnimation = on; }
    bool isFBOAnimation() const { return mIsFBOAnimation; }
    void setFromLoop(int loop) { mFromLoop = loop; }
    int getFromLoop() const { return mFromLoop; }
    void setToLoop(int loop) { mToLoop = loop; }
    int getToLoop() const { return mToLoop; }
    void setRepeatCount(int count) { mRepeatCount = count; }
    int getRepeatCount() const { return mRepeatCount; }

protected:
    // Draws the target shape through its off-screen twin for this frame.
    void setEnableFBOAnimation();
    // Stamps status, type and id on the task and hands it to the context's manager (dropped without a context).
    void notifyAnimationListener(AnimationStatus status, const std::shared_ptr<VUVurevoruvo::Task>& task);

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
