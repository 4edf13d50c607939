// A speed region of a clip, in content time. Made by the converter (and by the slow-motion source for the gaps
// between regions); the slow-motion source writes the target frame rate and clears the entry flag while it
// plays the region.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

class Region {
public:
    static constexpr float kNormalSpeed = 1.0f;
    static constexpr int32_t kDefaultTargetFrameRate = 30;

    Region() = default;
    Region(int64_t startTimeMs, int64_t endTimeMs, float speed)
        : mStartTime(startTimeMs), mEndTime(endTimeMs), mSpeed(speed) {}
    Region(const Region&) = default;
    Region& operator=(const Region&) = default;

    int64_t getStartTime() const { return mStartTime; }
    void setStartTime(int64_t ms) { mStartTime = ms; }
    int64_t getEndTime() const { return mEndTime; }
    void setEndTime(int64_t ms) { mEndTime = ms; }
    float getSpeed() const { return mSpeed; }
    void setSpeed(float speed) { mSpeed = speed; }
    int32_t getTargetFrameRate() const { return mTargetFrameRate; }
    void setTargetFrameRate(int32_t fps) { mTargetFrameRate = fps; }
    // True until the first base-layer sample of the region has played.
    bool isFirstEntry() const { return mFirstEntry; }
    void setFirstEntry(bool firstEntry) { mFirstEntry = firstEntry; }

private:
    int64_t mStartTime = 0;
    int64_t mEndTime = 0;
    float mSpeed = kNormalSpeed;
    int32_t mTargetFrameRate = kDefaultTargetFrameRate;
    bool mFirstEntry = true;
};

}  // namespace ROVivazevazo
