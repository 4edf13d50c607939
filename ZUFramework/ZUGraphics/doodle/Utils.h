// The stroke geometry every pen owns: the line's half-width at each point from pressure and drawing speed,
// smoothed from point to point; the outline pair across the line; the 252-vertex fan of caps and joints; and
// the angles of the drawing direction. Positions are surface pixels, times microseconds, angles radians unless
// stated. The pair and the fan come back as lists of x, y, z triples. "ZuGraphics" thread only.
#pragma once

#include <vector>

namespace ZUGraphics {

class Utils {
public:
    // Vertices of a fan: the centre, then 251 rim vertices of which the first and the last coincide.
    static constexpr int kFanVertices = 252;
    static constexpr int kFanFloats = kFanVertices * 3;
    static constexpr int kPairFloats = 6;

    Utils() = default;

    void setNibo(bool stylus, float diagonal, bool isAuto);
    void initializePrev(float x, float y, long time);
    void resetPrevAngle() { mPrevAngle = -1.0; }

    // The smoothed half-width at the point.
    float getEffectiveStroke(int size, float pressure, float x, float y, long time);
    // One list of the two outline vertices (z 1.0 and 0.0); no list for a pen kind without pairs.
    std::vector<std::vector<float>> getStrokePoints(int penKind, float x, float y, int size, double angle,
                                                    float pressure, long time);
    // One list of the 252 vertices of the fan around the point.
    std::vector<std::vector<float>> getSemiCircle(int penKind, float x, float y, int size, float pressure,
                                                  long time);

    double getAngle(float u, float v);
    double getAngleTip(float u, float v) const;
    double getActualAngle(float u, float v) const;
    // Degrees, 0 … 180.
    static double angleBetween(double a, double b);
    // The width factor of a drawing speed in diagonals per millisecond: 1 for slow strokes, 0 at 4.
    static float speedFactor(float speed);

    float getSpeed() const { return mSpeed; }
    float getDiagonal() const { return mDiagonal; }

private:
    // The half-width of the pen kinds that follow pressure and speed, or the automatic width.
    float roundWidth(int size, float pressure, float x, float y, long time);

    double mPrevAngle = -1.0;
    float mPrevWidth = -1.0f;
    bool mStylus = false;
    bool mAuto = false;
    float mPressureWeight = 0.5f;
    float mSpeedWeight = 0.5f;
    float mPrevX = 0.0f;
    float mPrevY = 0.0f;
    float mSpeed = 0.0f;
    float mPrevSpeed = 0.0f;
    float mLastX = 0.0f;
    float mLastY = 0.0f;
    float mDiagonal = 2500.0f;
    long mPrevTime = 0;
};

}  // namespace ZUGraphics
