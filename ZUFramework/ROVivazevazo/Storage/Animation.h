// Timeline animations: the transition between two neighbouring clips of a layer. Written on the
// "RoVivazevazo" thread (converter, engine front, layers) and read on the player's, processors', dispatchers'
// and renderers' threads; the targets are weak (the clips belong to their layers) and guarded by a small lock
// of their own, every other field is written before the transition is shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ROVivazevazo {

class InputMediaItem;

class Animation {
public:
    Animation() = default;
    virtual ~Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    void setTarget(const std::weak_ptr<InputMediaItem>& target);
    std::weak_ptr<InputMediaItem> getTarget() const;
    int32_t getAnimationType() const { return mAnimationType; }
    void setDurationMS(int64_t ms) { mDurationMs.store(ms); }
    int64_t getDurationMS() const { return mDurationMs.load(); }
    void setId(int id) { mId = id; }
    int getId() const { return mId; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    // End of the first target's duration after its absolute time, minus half the duration; 0 without target.
    int64_t getStartTimeMS() const;

protected:
    explicit Animation(int32_t type) : mAnimationType(type) {}

    mutable std::mutex mTargetLock;

private:
    std::weak_ptr<InputMediaItem> mTarget;
    int32_t mAnimationType = 0;
    std::atomic<int64_t> mDurationMs{0};
    int32_t mId = 0;
    std::string mName;
};

class TransitionAnimation : public Animation {
public:
    static constexpr int32_t kTransitionType = 1;

    TransitionAnimation() : Animation(kTransitionType) {}

    void setTargets(const std::weak_ptr<InputMediaItem>& first, const std::weak_ptr<InputMediaItem>& second);
    void setFirstTarget(const std::weak_ptr<InputMediaItem>& first) { setTarget(first); }
    std::weak_ptr<InputMediaItem> getFirstTarget() const { return getTarget(); }
    void setSecondTarget(const std::weak_ptr<InputMediaItem>& second);
    std::weak_ptr<InputMediaItem> getSecondTarget() const;
    void setAttach(bool attached) { mAttached.store(attached); }
    bool isAttached() const { return mAttached.load(); }

    // Both targets alive with ids of 0 or more; otherwise logged (warning) and false.
    bool isValid() const;
    // The own targets are exactly (first, second), in that order.
    bool checkValidTargets(const std::weak_ptr<InputMediaItem>& first,
                           const std::weak_ptr<InputMediaItem>& second) const;

private:
    std::weak_ptr<InputMediaItem> mSecondTarget;
    std::atomic<bool> mAttached{false};
};

}  // namespace ROVivazevazo
