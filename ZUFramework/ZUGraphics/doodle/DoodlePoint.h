// One input point of a doodle stroke: pixel position on the drawing surface, the drawing direction as the caller
// gives it, pressure and a time stamp in microseconds. A plain value held by shared pointer.
#pragma once

#include <cmath>

namespace ZUGraphics {

class DoodlePoint {
public:
    DoodlePoint() = default;
    // Note the order: pressure before the tangent.
    DoodlePoint(float x, float y, float pressure, float tanX, float tanY, long timeStampUS)
        : mX(x), mY(y), mTanX(tanX), mTanY(tanY), mPressure(pressure), mTimeStampUS(timeStampUS) {}
    DoodlePoint(const DoodlePoint&) = default;
    DoodlePoint& operator=(const DoodlePoint&) = default;

    void setPoint(float x, float y) { mX = x; mY = y; }
    void setTangent(float x, float y) { mTanX = x; mTanY = y; }
    void setPressure(float pressure) { mPressure = pressure; }
    void setTimeStamp(long timeStampUS) { mTimeStampUS = timeStampUS; }
    float getPointX() const { return mX; }
    float getPointY() const { return mY; }
    float getTanX() const { return mTanX; }
    float getTanY() const { return mTanY; }
    float getPressure() const { return mPressure; }
    long getTimeStampUS() const { return mTimeStampUS; }
    // Position, pressure and tangent all finite: only such points reach the pens.
    bool isFinite() const {
        return std::isfinite(mX) && std::isfinite(mY) && std::isfinite(mPressure) && std::isfinite(mTanX) &&
               std::isfinite(mTanY);
    }

private:
    float mX = 0.0f;
    float mY = 0.0f;
    float mTanX = 0.0f;
    float mTanY = 0.0f;
    float mPressure = 0.0f;
    long mTimeStampUS = 0;
};

}  // namespace ZUGraphics
