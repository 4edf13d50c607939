// A speed region of an item: a stretch that plays at another speed, optionally with frame-rate conversion.
#pragma once

#include <cstdint>

namespace ZUCore {

class Region {
public:
    static constexpr float kNormalSpeed = 1.0f;

    Region() = default;
    Region(int64_t startTime, int64_t endTime, float speed, bool frcOn)
        : mStartTime(startTime), mEndTime(endTime), mSpeed(speed), mFrcOn(frcOn) {}
    Region(const Region&) = default;
    Region& operator=(const Region&) = default;

    void setStartTime(int64_t time) { mStartTime = time; }
    int64_t getStartTime() const { return mStartTime; }
    void setEndTime(int64_t time) { mEndTime = time; }
    int64_t getEndTime() const { return mEndTime; }
    void setSpeed(float speed) { mSpeed = speed; }
    float getSpeed() const { return mSpeed; }
    void setFrcOn(bool frcOn) { mFrcOn = frcOn; }
    bool isFrcOn() const { return mFrcOn; }

private:
    int64_t mStartTime = 0;
    int64_t mEndTime = 0;
    float mSpeed = kNormalSpeed;
    bool mFrcOn = false;
};

}  // namespace ZUCore
