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

int RoundPen::addPoint(float x, float y, float, float tanX, float tanY, int size, float pressure, long t) {
    if (!mFirstPoint) {
        mFirstPoint = true;
        getCirclePoints(x, y, size, pressure, t);
        return 1;
    }
    const float u = tanX, v = -tanY;
    const double direction = mUtils.getAngle(u, v);
    const double tip = mUtils.getAngleTip(u, v);
    mTurnAngle = Utils::angleBetween(mPrevTipAngle, tip);
    mPrevTipAngle = tip;
    if (mBodyPoints.size() > kCapsFloats) mBodyPoints.resize(mBodyPoints.size() - Utils::kFanFloats);
    mUtils.getStrokePoints(mBodyPoints, mPenKind, x, y, size, direction + kHalfPi, pressure, t);
    getCirclePoints(x, y, size, pressure, t);
    return 2;
}

const std::vector<float>& RoundPen::getCirclePoints(float x, float y, int size, float pressure, long t) {
    const size_t at = mBodyPoints.size();
    mUtils.getSemiCircle(mBodyPoints, mPenKind, x, y, size, pressure, t);
    if (mTurnAngle > kJointDegrees) {
        mJointPoints.insert(mJointPoints.end(), mBodyPoints.begin() + static_cast<long>(at), mBodyPoints.end());
    }
    return mBodyPoints;
}

void RoundPen::clearPoints() {
    mFirstPoint = false;
    mBodyPoints.clear();
    mJointPoints.clear();
}

}  // namespace ZUGraphics
