/*
 * Computes half-widths, outline vertices and direction angles for the pens, remembering the
 * previous point. setNibo selects what drives the width and restarts its smoothing, and
 * initializePrev sets the motion baseline; after that each point asks for a direction, the pair
 * across it and the fan around it. getEffectiveStroke and getAngle change the remembered state, so
 * their results depend on the order of calls. The remaining angle functions and speedFactor keep
 * nothing between calls.
 */
#include "Utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#define LOG_TAG "PenUtils"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr float kDefaultDiagonalPx = 2500.0f;
constexpr float kStylusPressureWeight = 0.7f;
constexpr float kStylusSpeedWeight = 0.3f;
constexpr float kFirstSpeed = 0.2f;
constexpr float kMaxSpeed = 4.0f;  // diagonals per millisecond
constexpr float kAutoWidthFactor = 0.6666667f;
constexpr float kCentreZ = 0.05f;
constexpr int kRimSegments = 250;
constexpr double kNibAngle = kPi / 4.0;
constexpr double kTurnLogDegrees = 45.0;

// Pen kinds as the pens number them.
constexpr int kKindNormal = 1;
constexpr int kKindCalligraphy = 2;
constexpr int kKindEraser = 5;
constexpr int kKindPattern = 6;
constexpr int kKindAuto = 7;
constexpr int kKindMosaic = 8;

// sin and cos of the rim directions 2πi / 250, i = 0 … 250, made once.
struct RimTable {
    std::array<double, kRimSegments + 1> sin;
    std::array<double, kRimSegments + 1> cos;
    RimTable() {
        for (int i = 0; i <= kRimSegments; ++i) {
            const double a = kTwoPi * i / kRimSegments;
            sin[i] = std::sin(a);
            cos[i] = std::cos(a);
        }
    }
};

const RimTable& rimTable() {
    static const RimTable table;
    return table;
}

// Truncation toward zero that stays defined for any float: NaN gives 0, values past the int range its ends.
int truncateWidth(float w) {
    if (!(w == w)) return 0;
    // The largest int rounds up to 2^31 as a float, so the test must be >=: a plain cast of 2^31
    // would already be undefined.
    if (w >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (w <= static_cast<float>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(w);
}

// Step 2 of the angle normalisation: into [0, π).
double normalise(double a) {
    // Expects an angle from atan or ±π/2, for which one correction per step is enough: -π/2
    // becomes 3π/2, then π/2. Opposite directions fall together here, and callers add π afterwards
    // to tell them apart.
    if (a < 0.0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    if (a >= kPi) a -= kPi;
    return a;
}

std::vector<std::vector<float>> pairOf(double x1, double y1, double x2, double y2) {
    return {{static_cast<float>(x1), static_cast<float>(y1), 1.0f, static_cast<float>(x2), static_cast<float>(y2),
             0.0f}};
}

}  // namespace

void Utils::setNibo(bool stylus, float diagonal, bool isAuto) {
    mDiagonal = diagonal;
    mStylus = stylus;
    mAuto = isAuto;
    // -1 marks that no width exists yet, so the next getEffectiveStroke chooses a starting width
    // instead of smoothing from the last stroke. The weights add up to 1 in both modes, which
    // keeps the target width between 0.2 and 1.0 of the size.
    mPrevWidth = -1.0f;
    mPressureWeight = stylus ? kStylusPressureWeight : 0.0f;
    mSpeedWeight = stylus ? kStylusSpeedWeight : 1.0f;
}

void Utils::initializePrev(float x, float y, long time) {
    mPrevX = x;
    mPrevY = y;
    mPrevTime = time;
    mPrevSpeed = 0.0f;
}

float Utils::getEffectiveStroke(int size, float pressure, float x, float y, long time) {
    // The speed below divides by the diagonal, and setNibo may have stored 0.
    if (mDiagonal == 0.0f) mDiagonal = kDefaultDiagonalPx;
    const float p = mStylus ? pressure : 0.0f;
    const float fsize = static_cast<float>(size);
    float s;
    float w0;
    if (mPrevWidth == -1.0f) {
        mLastX = x;
        mLastY = y;
        mSpeed = kFirstSpeed;
        // A stylus starts between 0.1 and 0.5 of the size, by squared pressure: at size 20,
        // pressure 0.2 gives 0.04 * 5 * 20 = 4, and anything from about 0.32 up gives 10. Without
        // a stylus the start is half the size.
        w0 = mStylus ? std::max(fsize * 0.1f, std::min(p * p, 0.1f) * 5.0f * fsize) : fsize / 2.0f;
        s = kFirstSpeed;
    } else {
        // For the normal, pattern and mosaic kinds a point asks for its width twice, first for the
        // pair and then for the fan. The second call ends here, so both get the same width and the
        // smoothing advances one step per point.
        if (x == mPrevX && y == mPrevY) return mPrevWidth;
        // A time stamp at or before the previous one keeps the previous speed.
        if (time <= mPrevTime) {
            s = mPrevSpeed;
        } else {
            const double dx = double(x) - mLastX, dy = double(y) - mLastY;
            // time > mPrevTime: their distance fits unsigned whatever the two stamps are.
            const unsigned long dt = static_cast<unsigned long>(time) - static_cast<unsigned long>(mPrevTime);
            s = static_cast<float>((std::sqrt(dx * dx + dy * dy) / mDiagonal) / (static_cast<double>(dt) * 0.001));
            mLastX = x;
            mLastY = y;
        }
        s = std::clamp(s, 0.0f, kMaxSpeed);
        // std::clamp passes NaN through, so it has to be caught separately before it reaches the
        // stored speed and width.
        if (!(s == s)) s = 0.0f;
        mSpeed = s;
        w0 = mPrevWidth;
    }
    mPrevX = x;
    mPrevY = y;
    mPrevTime = time;
    mPrevSpeed = s;
    const float pc = std::clamp(p, 0.0f, 1.0f);
    const float f = speedFactor(s);
    const float g = mStylus ? pc * mPressureWeight + f * mSpeedWeight : f * mSpeedWeight;
    const float target = (g * 0.8f + 0.2f) * fsize;
    // The width moves towards its target by at most 1 pixel per point, or up to 4 when a firmly
    // pressed stylus line is widening. Without a stylus at size 20, the first point has w0 = 10
    // and speed 0.2, so f is about 0.70 and the target about 15.2; the result is 11.
    const float maxStep = (mStylus && w0 < target) ? pc * 3.0f + 1.0f : 1.0f;
    float result;
    if (std::fabs(target - w0) <= maxStep) {
        result = target;
    } else {
        result = target > w0 ? w0 + maxStep : w0 - maxStep;
    }
    mPrevWidth = result;
    return result;
}

// Needs a speed of at least 0, since pow of a negative base is NaN here. The result reaches the
// cap of 1 at speeds up to 1/64, where the fourth root is 0.25.
float Utils::speedFactor(float speed) { return std::min((1.0f - std::pow(speed * 0.25f, 0.25f)) / 0.75f, 1.0f); }

float Utils::roundWidth(int size, float pressure, float x, float y, long time) {
    if (mAuto) return static_cast<float>(size) * kAutoWidthFactor;
    return getEffectiveStroke(size, pressure, x, y, time);
}

std::vector<std::vector<float>> Utils::getStrokePoints(int penKind, float x, float y, int size, double angle,
                                                       float pressure, long time) {
    int w;
    switch (penKind) {
        case kKindNormal:
        case kKindPattern:
        case kKindMosaic: w = truncateWidth(roundWidth(size, pressure, x, y, time)); break;
        case kKindAuto: w = truncateWidth(static_cast<float>(size) / 2.0f); break;
        case kKindEraser: w = mAuto ? truncateWidth(static_cast<float>(size) * kAutoWidthFactor) : size; break;
        case kKindCalligraphy: {
            // The pair lies on a fixed 45° line and ignores the drawing angle, so the line's
            // thickness changes with its direction. Size 10 gives offsets of about ±7.07 on both
            // axes.
            const double cx = std::cos(kNibAngle) * size, cy = std::sin(kNibAngle) * size;
            return pairOf(x + cx, y + cy, x - cx, y - cy);
        }
        default: return {};
    }
    // RoundPen adds a quarter turn to an angle of at most 2π, so one subtraction is enough. For a
    // line running right, getAngle gives π/2 and the angle here is π, which puts the pair at y - w
    // and y + w.
    if (angle > kTwoPi) angle -= kTwoPi;
    const double sx = std::sin(angle) * w, cy = std::cos(angle) * w;
    return pairOf(x + sx, y + cy, x - sx, y - cy);
}

std::vector<std::vector<float>> Utils::getSemiCircle(int penKind, float x, float y, int size, float pressure,
                                                     long time) {
    // Truncated to whole pixels exactly as for the pair, so with the normal, pattern, automatic
    // and mosaic kinds the rim has the same radius as the strip's half-width.
    const int w = penKind == kKindAuto ? truncateWidth(static_cast<float>(size) / 2.0f)
                                       : truncateWidth(roundWidth(size, pressure, x, y, time));
    const RimTable& rim = rimTable();
    std::vector<std::vector<float>> fan(1, std::vector<float>(kFanFloats));
    float* v = fan[0].data();
    v[0] = x;
    v[1] = y;
    v[2] = kCentreZ;
    for (int i = 0; i <= kRimSegments; ++i) {
        float* r = v + 3 * (i + 1);
        r[0] = static_cast<float>(x + rim.sin[i] * w);
        r[1] = static_cast<float>(y + rim.cos[i] * w);
        r[2] = 1.0f;
    }
    return fan;
}

double Utils::getAngle(float u, float v) {
    double a;
    if (v == 0.0f) {
        a = u >= 0.0f ? -kPi / 2.0 : kPi / 2.0;
    } else {
        a = std::atan(-u / v);  // single precision: float overload
    }
    a = normalise(a);
    if (v > 0.0f && u != 0.0f) a += kPi;
    if (mPrevAngle != -1.0) {
        const double d = std::fabs(mPrevAngle - a);
        // Keeps the direction from flipping by half a turn between neighbouring points.
        if (std::min(d, kTwoPi - d) > kPi / 2.0) {
            // A flip would swap the two sides of the strip and twist it. With a previous angle of
            // 0.1 and a new one of 3.1, subtracting π gives -0.04, which wraps to 6.24, only 0.14
            // from the previous direction.
            a += a > mPrevAngle ? -kPi : kPi;
            if (a < 0.0) a += kTwoPi;
            if (a > kTwoPi) a -= kTwoPi;
        }
    }
    mPrevAngle = a;
    return a;
}

// Unlike getAngle this keeps half-turn reversals, because it does not consult the previous angle:
// a line running right gives 0 and one running left π, so RoundPen can measure the real turn
// between points.
double Utils::getAngleTip(float u, float v) const {
    double a;
    if (u == 0.0f) {
        a = v >= 0.0f ? -kPi / 2.0 : kPi / 2.0;
    } else {
        a = std::atan(-v / u);
    }
    a = normalise(a);
    if ((u < 0.0f && v >= 0.0f) || (u >= 0.0f && v > 0.0f)) a += kPi;
    if (a < 0.0) a += kTwoPi;
    if (a > kTwoPi) a -= kTwoPi;
    return a;
}

double Utils::getActualAngle(float u, float v) const {
    double a;
    if (u == 0.0f) {
        a = v >= 0.0f ? kPi / 2.0 : -kPi / 2.0;
    } else {
        a = std::atan(v / u);
    }
    a = normalise(a);
    if (v > 0.0f && u != 0.0f) a += kPi;
    return a;
}

double Utils::angleBetween(double a, double b) {
    double A = a * 180.0 / kPi;
    double B = b * 180.0 / kPi;
    if (B < 0.0) B += 360.0;
    if (A > 360.0) A = std::remainder(A, 360.0);
    if (B > 360.0) B = std::remainder(B, 360.0);
    // std::remainder returns values from -180 to 180, hence the shift back to positive and the
    // fold. For 350° and 10° it turns 700 into -20, then 340, and the result is 20.
    double d = std::remainder(A - B + 360.0, 360.0);
    if (d < 0.0) d += 360.0;
    if (d > 180.0) d = 360.0 - d;
    if (d > kTurnLogDegrees) ZUG_LOGD_M("[%s] Utils:angleBetween greater than 45 %f ", d);
    return d;
}

}  // namespace ZUGraphics
