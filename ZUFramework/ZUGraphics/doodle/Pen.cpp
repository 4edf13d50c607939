/*
 * Grows a thick line point by point: the first addPoint stores a lone fan, and later ones turn the
 * tangent into a direction, drop the old end cap, then add a pair and a new cap. mUtils carries
 * width and direction from one point to the next, so points must come in drawing order. mTurnAngle
 * has to be set before appendCircle, which reads it to decide on a joint.
 */
#include "Pen.h"

#include <cstddef>

namespace ZUGraphics {

namespace {
constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kJointDegrees = 45.0;
// More than the start cap and one end cap: the last fan is the previous point's end cap.
constexpr size_t kCapsFloats = 2 * Utils::kFanFloats;
}  // namespace

Pen::Pen(int penKind, bool stylus, bool isAuto, float diagonal)
    : mPenKind(penKind), mStylus(stylus), mAuto(isAuto), mDiagonal(diagonal) {}

Pen::~Pen() = default;

std::vector<std::vector<float>> RoundPen::addPoint(float x, float y, float, float tanX, float tanY, int size,
                                                   float pressure, long t) {
    if (!mFirstPoint) {
        mFirstPoint = true;
        return {getCirclePoints(x, y, size, pressure, t)};
    }
    const float u = tanX, v = -tanY;
    const double direction = mUtils.getAngle(u, v);
    const double tip = mUtils.getAngleTip(u, v);
    mTurnAngle = Utils::angleBetween(mPrevTipAngle, tip);
    mPrevTipAngle = tip;
    // At a third point the body holds 756 + 6 + 756 = 1518 floats, over 1512, and is cut to 762,
    // so the new pair directly follows the old one. At the second point only the 756 of the start
    // cap are there, and they stay.
    if (mBodyPoints.size() > kCapsFloats) mBodyPoints.resize(mBodyPoints.size() - Utils::kFanFloats);
    const std::vector<std::vector<float>> pair =
        mUtils.getStrokePoints(mPenKind, x, y, size, direction + kHalfPi, pressure, t);
    if (pair.size() == 1) mBodyPoints.insert(mBodyPoints.end(), pair[0].begin(), pair[0].end());
    appendCircle(x, y, size, pressure, t);
    return {mBodyPoints, mJointPoints};
}

std::vector<float> RoundPen::getCirclePoints(float x, float y, int size, float pressure, long t) {
    appendCircle(x, y, size, pressure, t);
    return mBodyPoints;
}

void RoundPen::appendCircle(float x, float y, int size, float pressure, long t) {
    const std::vector<std::vector<float>> circle = mUtils.getSemiCircle(mPenKind, x, y, size, pressure, t);
    const std::vector<float>& fan = circle.front();
    mBodyPoints.insert(mBodyPoints.end(), fan.begin(), fan.end());
    if (mTurnAngle > kJointDegrees) mJointPoints.insert(mJointPoints.end(), fan.begin(), fan.end());
}

void RoundPen::clearPoints() {
    // Without this the next stroke would begin with a pair and have no start cap.
    mFirstPoint = false;
    mBodyPoints.clear();
    mJointPoints.clear();
}

}  // namespace ZUGraphics
