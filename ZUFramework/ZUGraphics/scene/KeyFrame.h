// One key frame of a graphics animation: a value at a time on the animation's own timeline (ms) and the easing
// curve of the stretch that ends at it. A new frame eases with a Bezier curve through (0, 0) and (1, 1).
// Made by the graphics converter and read by the key-frame animations; "ZuGraphics" thread only.
#pragma once

#include "ZUUtils/Interpolation.h"

#include <memory>
#include <vector>

namespace ZUGraphics {

// Everything of a key frame but its value.
class KeyFrameTiming {
public:
    KeyFrameTiming();
    virtual ~KeyFrameTiming();

    // A type the curve factory does not know leaves the frame without a curve.
    void setInterpolationType(ZUUtils::InterpolationType type);
    ZUUtils::InterpolationType getInterpolationType() const { return mInterpolationType; }
    // Switches to the Bezier curve first when the frame has another one.
    void setBezierControlPoint(float x1, float y1, float x2, float y2);
    const std::shared_ptr<ZUUtils::Interpolation>& getInterpolation() const { return mInterpolation; }
    void setTime(long time) { mTime = time; }
    long getTime() const { return mTime; }

private:
    long mTime = 0;
    float mBezierControl[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    ZUUtils::InterpolationType mInterpolationType;
    std::shared_ptr<ZUUtils::Interpolation> mInterpolation;
};

template <typename T>
class KeyFrame : public KeyFrameTiming {
public:
    using ValueType = T;

    KeyFrame() = default;
    explicit KeyFrame(const T& value, long time) : mValue(value) { setTime(time); }

    void setValue(const T& value) { mValue = value; }
    const T& getValue() const { return mValue; }

private:
    T mValue{};
};

template <typename T>
using KeyFrameList = std::vector<std::shared_ptr<KeyFrame<T>>>;

}  // namespace ZUGraphics
