/*
 * Turns touch points into ribbon vertices through mUtils and gathers them in mBodyPoints. Each
 * added point returns the whole body so far, not just the new part, so clearPoints() has to run
 * before a new stroke or its vertices join the old ones.
 */
#include "CalligraphyPen.h"

#include <cstddef>

#define LOG_TAG "CalligraphyPen"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kKind = 2;
constexpr float kNibDiagonalPx = 2500.0f;
// A quarter of pi in radians, which is 45 degrees.
constexpr double kNibAngle = 3.14159265358979323846 / 4.0;
// 250 vertices of three floats each.
constexpr size_t kCircleFloats = 750;
}  // namespace

CalligraphyPen::CalligraphyPen() : Pen(kKind, false, false, 0.0f) { ZUG_LOGD_M("[%s] CalligraphyPen Const no arg"); }

// The stroke's diagonal is not used.
CalligraphyPen::CalligraphyPen(bool stylus, bool isAuto) : Pen(kKind, stylus, isAuto, 0.0f) {
    ZUG_LOGD_M("[%s] CalligraphyPen::isNibo=%d", stylus ? 1 : 0);
    mUtils.setNibo(stylus, kNibDiagonalPx, isAuto);
}

std::vector<std::vector<float>> CalligraphyPen::addPoint(float x, float y, float, float, float, int size,
                                                         float pressure, long t) {
    const std::vector<std::vector<float>> pair = mUtils.getStrokePoints(kKind, x, y, size, kNibAngle, pressure, t);
    mBodyPoints.insert(mBodyPoints.end(), pair.front().begin(), pair.front().end());
    return {mBodyPoints};
}

std::vector<float> CalligraphyPen::getCirclePoints(float x, float y, int size, float pressure, long t) {
    const std::vector<std::vector<float>> circle = mUtils.getSemiCircle(kKind, x, y, size, pressure, t);
    // assign() drops the ribbon gathered so far; the fan must hold at least 750 floats, as the
    // range is copied without a length check.
    mBodyPoints.assign(circle.front().begin(), circle.front().begin() + kCircleFloats);
    return mBodyPoints;
}

void CalligraphyPen::clearPoints() {
    mBodyPoints.clear();
    mJointPoints.clear();
}

}  // namespace ZUGraphics
