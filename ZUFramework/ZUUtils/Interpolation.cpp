/*
 * Computes easing curves that turn a time t, nominally 0 to 1, into a progress value. The linear,
 * ease, exponential and elastic curves are direct formulas, the quint and sine curves evaluate a
 * quadratic in one of several equal time segments, and the Bezier curve reads a table built
 * whenever its control points are set. Each interpolateByTime() also stores its result in
 * mInterpolation, so one object should not be evaluated from two threads at once. clone() builds a
 * new object from the curve's parameters and does not carry over the last result. Results may
 * leave the range 0 to 1.
 */
#include "ZUUtils/Interpolation.h"

#include <climits>
#include <cmath>

#define LOG_TAG "ZuUtils"
#include <log/log.h>

#include "ZUUtils/InterpolationCurves.h"

namespace ZUUtils {

namespace {

const char* const kModule = "ZU Utils";

// Ease: degrees per unit of t, and the float nearest pi / 180.
constexpr float kEaseQuarterTurnDegrees = 90.0f;
constexpr float kDegreesToRadians = 0.0174532924f;
// Exponential: base, time factor and the span base^5 - 1.
constexpr float kExpBase = 2.71828f;
constexpr float kExpTimeFactor = 5.0f;
// This and kExpEnd are worked out from the base and the time factor. If either of those changes,
// both must be recomputed, or the curves no longer run from 0 to 1.
constexpr float kExpSpan = 147.41267f;
constexpr float kExpEnd = 148.41267f;
// Elastic in-out: the float nearest 7 pi, and the decay factor.
constexpr float kElasticFrequency = 21.991148f;
constexpr float kElasticDecay = 10.0f;
// Elastic in: frequency, and the time from which the curve is exactly 1 (compared in double).
constexpr float kElasticInFrequency = 6.0f;
constexpr double kElasticInEnd = 0.99;
// Bezier sample spacing: sample i sits at t = i / kBezierSteps.
constexpr int kBezierSteps = InterpolationBezier::kSampleCount - 1;

const InterpolationSegments kQuintOut1 = {{0.0f, 0.502f, 0.742f}, {0.742f, 1.082f, 1.0f}};
const InterpolationSegments kQuintOut2 = {{0.04f, 0.718f, 0.845f}, {0.845f, 0.998f, 1.0f}};
const InterpolationSegments kSineIn = {{0.0f, 0.001f, 0.32f}, {0.32f, 0.59f, 1.0f}};
const InterpolationSegments kSineOut = {{0.0f, 0.386f, 0.645f}, {0.645f, 0.962f, 1.0f}};
const InterpolationSegments kSineInOut1 = {{0.0f, 0.05f, 0.495f}, {0.495f, 0.94f, 1.0f}};
const InterpolationSegments kSineInOut2 = {{0.0f, 0.05f, 0.61f}, {0.61f, 0.999f, 1.0f}};
const InterpolationSegments kSineInOut3 = {{0.0f, 0.01f, 0.37f}, {0.37f, 0.72f, 0.888f}, {0.888f, 0.9999f, 1.0f}};
const InterpolationSegments kSineInOut4 = {{0.0f, 0.01f, 0.45f}, {0.45f, 0.8f, 0.908f}, {0.908f, 0.9999f, 1.0f}};
const InterpolationSegments kSineInOut5 = {{0.0f, 0.0f, 0.195f},
                                           {0.195f, 0.48f, 0.645f},
                                           {0.645f, 0.835f, 0.885f},
                                           {0.885f, 0.955f, 0.978f},
                                           {0.978f, 0.9999f, 1.0f}};

// One evaluation of a segment curve.
struct SegmentStep {
    int rawIndex;  // floor(n * t), saturated to the int range (NaN gives INT_MIN)
    int index;     // rawIndex clamped to 0 .. n - 1
    float u;       // local parameter in the segment
    float value;
};

// Picks the segment from t, rescales t to that segment and evaluates its quadratic. With kSineIn
// and t = 0.75, n is 2, floor(1.5) gives index 1, u is (0.75 - 0.5) * 2 = 0.5, and the value is
// 0.32 + 0.5 * (0.27 + 0.34) = 0.625.
SegmentStep evaluateSegments(const InterpolationSegments& segments, float t) {
    const int n = static_cast<int>(segments.size());
    const float scaled = std::floor(static_cast<float>(n) * t);
    SegmentStep step;
    // Converting a float that does not fit an int is undefined behaviour, so the range is tested
    // first. INT_MAX rounds up to 2^31 as a float, which is the first value that does not fit,
    // hence >= here. NaN fails both comparisons and falls to the last branch.
    if (scaled >= static_cast<float>(INT_MAX)) {
        step.rawIndex = INT_MAX;
    } else if (scaled >= static_cast<float>(INT_MIN)) {
        step.rawIndex = static_cast<int>(scaled);
    } else {
        step.rawIndex = INT_MIN;
    }
    // Times above 1 extend the last segment's parabola, times below 0 the first one's.
    step.index = step.rawIndex >= n ? n - 1 : (step.rawIndex < 0 ? 0 : step.rawIndex);
    // At t = 1 with two segments the raw index is 2 and is clamped to 1, so u becomes (1 - 0.5) *
    // 2 = 1 and the result is the last segment's end value. Without the clamp the lookup below
    // would read past the table.
    step.u = (t - (1.0f / static_cast<float>(n)) * static_cast<float>(step.index)) * static_cast<float>(n);
    const std::array<float, 3>& p = segments[static_cast<size_t>(step.index)];
    // The usual (1-u)^2 * p0 + 2u(1-u) * p1 + u^2 * p2, rearranged around p0 so that u = 0 returns
    // p0 exactly.
    step.value = p[0] + step.u * (2.0f * (1.0f - step.u) * (p[1] - p[0]) + step.u * (p[2] - p[0]));
    return step;
}

// Log formats of the sine curves, which differ in class name and wording.
struct SineLogFormats {
    const char* enter;
    const char* before;
    const char* after;
    const char* local;
    const char* segment;
    const char* exit;
};

// Runs the shared evaluation and logs its steps in the caller's wording. The formats must take
// exactly the arguments passed here after the module name: two ints for `before`, one int for
// `after`, one float for `local`, three for `segment` and two for `exit`. segmentCount is only
// logged; the evaluation takes its count from the table itself.
float evaluateSineCurve(const SineLogFormats& f, const InterpolationSegments& segments, int segmentCount, float t) {
    ALOGD(f.enter, kModule);
    const SegmentStep step = evaluateSegments(segments, t);
    ALOGD(f.before, kModule, step.rawIndex, segmentCount);
    ALOGD(f.after, kModule, step.index);
    ALOGD(f.local, kModule, step.u);
    const std::array<float, 3>& p = segments[static_cast<size_t>(step.index)];
    ALOGD(f.segment, kModule, p[0], p[1], p[2]);
    ALOGD(f.exit, kModule, t, step.value);
    return step.value;
}

const InterpolationSegments& quintOutSegments(InterpolationQuintOutType type) {
    // Any value other than type 2 selects the first table.
    return type == QUINT_OUT_TYPE_2 ? kQuintOut2 : kQuintOut1;
}

const InterpolationSegments& sineInOutSegments(InterpolationSineInOutType type) {
    switch (type) {
        case SINE_IN_OUT_TYPE_2: return kSineInOut2;
        case SINE_IN_OUT_TYPE_3: return kSineInOut3;
        case SINE_IN_OUT_TYPE_4: return kSineInOut4;
        // Types 5 and 6 share one table. Type 1 and any unknown value take the default.
        case SINE_IN_OUT_TYPE_5:
        case SINE_IN_OUT_TYPE_6: return kSineInOut5;
        default: return kSineInOut1;
    }
}

}  // namespace

Interpolation::~Interpolation() = default;

// Linear.

std::unique_ptr<Interpolation> InterpolationLinear::clone() const { return std::make_unique<InterpolationLinear>(); }

float InterpolationLinear::interpolateByTime(float t) {
    mInterpolation = t;
    return mInterpolation;
}

// Bezier.

InterpolationBezier::InterpolationBezier() { buildSamples(); }

InterpolationBezier::InterpolationBezier(BezierControlPoint* points) {
    // With null points the members keep their default control values, and the table is still built
    // from them.
    if (points) {
        mX1 = points->x1;
        mY1 = points->y1;
        mX2 = points->x2;
        mY2 = points->y2;
    }
    buildSamples();
}

InterpolationBezier::InterpolationBezier(float x1, float y1, float x2, float y2)
    : mX1(x1), mY1(y1), mX2(x2), mY2(y2) {
    buildSamples();
}

void InterpolationBezier::setControlPoints(float x1, float y1, float x2, float y2) {
    mX1 = x1;
    mY1 = y1;
    mX2 = x2;
    mY2 = y2;
    // The lookup reads only mSamples, so new control points have no effect until the table is
    // rebuilt.
    buildSamples();
}

// Samples a cubic Bezier whose end points are fixed at (0, 0) and (1, 1), so the first point's
// term vanishes and the last one's is t^3. Here t is the curve parameter, not the animation time;
// time is the x coordinate. With x1 = 0.25 and x2 = 0.75, t = 0.5 gives x = 0.09375 + 0.28125 +
// 0.125 = 0.5.
void InterpolationBezier::buildSamples() {
    for (int i = 0; i < kBezierSteps; ++i) {
        const double t = static_cast<double>(static_cast<float>(i) / static_cast<float>(kBezierSteps));
        const double u = 1.0 - t;
        mSamples[static_cast<size_t>(i)].x = static_cast<float>(3.0 * t * u * u * mX1 + 3.0 * t * t * u * mX2 + t * t * t);
        mSamples[static_cast<size_t>(i)].y = static_cast<float>(3.0 * t * u * u * mY1 + 3.0 * t * t * u * mY2 + t * t * t);
    }
    // The loop stops one short, and the last sample is set directly so that the curve ends at
    // exactly 1.
    mSamples[kBezierSteps] = {1.0f, 1.0f};
}

// Returns the index of the last sample whose x is not above t. This relies on x never falling
// along the table, which holds while x1 and x2 lie between 0 and 1. A time below 0 matches no
// sample and keeps index 0, and a time of 1 or more reaches the last sample.
int InterpolationBezier::executeBinarySearch(float t) const {
    int low = 0;
    int high = kBezierSteps;
    int result = 0;
    ALOGD("[%s] ZuInterpolateVal::executeBinarySearch low index:%d, high index:%d ", kModule, low, high);
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        ALOGD("[%s] ZuInterpolateVal::executeBinarySearch low index:%d, high index:%d index:%d", kModule, low, high,
              mid);
        if (mSamples[static_cast<size_t>(mid)].x > t) {
            high = mid - 1;
        } else {
            // A match is remembered and the search goes on to the right, so among samples with
            // equal x the last one wins.
            result = mid;
            low = mid + 1;
        }
    }
    return result;
}

std::unique_ptr<Interpolation> InterpolationBezier::clone() const {
    // The constructor builds the table anew from the four control values.
    return std::make_unique<InterpolationBezier>(mX1, mY1, mX2, mY2);
}

float InterpolationBezier::interpolateByTime(float t) {
    ALOGD("[%s] ZuInterpolateVal::Bezier time %f ", kModule, t);
    const int index = executeBinarySearch(t);
    ALOGD("[%s] ZuInterpolateVal:: returned index:%d", kModule, index);
    const Sample& s = mSamples[static_cast<size_t>(index)];
    ALOGD("[%s] ZuInterpolateVal::Bezier coordX %f ", kModule, s.x);
    ALOGD("[%s] ZuInterpolateVal::Bezier coordY %f ", kModule, s.y);
    // The sample's y is taken without blending it with its neighbour, so the output moves in small
    // steps whose size depends on kSampleCount.
    mInterpolation = s.y;
    ALOGD("[%s] ZuInterpolateVal::Bezier mInterpolation %f ", kModule, mInterpolation);
    return mInterpolation;
}

// Ease.

InterpolationEase::InterpolationEase(InterpolationEaseDirection direction) : mDirection(direction) {}

std::unique_ptr<Interpolation> InterpolationEase::clone() const {
    return std::make_unique<InterpolationEase>(mDirection);
}

// Maps t to a quarter turn. The sine form starts fast: t = 1/3 is 30 degrees and gives 0.5. The
// cosine form starts slowly and reaches 0.5 only at t = 2/3, which is 60 degrees.
float InterpolationEase::interpolateByTime(float t) {
    const float a = (t * kEaseQuarterTurnDegrees) * kDegreesToRadians;
    // A direction that is neither of the two leaves the previous result in place and returns it
    // again.
    if (mDirection == EASE_SINE) {
        mInterpolation = std::sin(a);
    } else if (mDirection == EASE_COSINE) {
        mInterpolation = 1.0f - std::cos(a);
    }
    return mInterpolation;
}

// Exponential.

InterpolationExp::InterpolationExp(InterpolationExpDirection direction) : mDirection(direction) {}

std::unique_ptr<Interpolation> InterpolationExp::clone() const { return std::make_unique<InterpolationExp>(mDirection); }

float InterpolationExp::interpolateByTime(float t) {
    // Cleared first, so an unknown direction returns 0 rather than an old result.
    mInterpolation = 0.0f;
    if (mDirection == EXP_IN) {
        // At t = 0.5 this gives (12.18 - 1) / 147.41, about 0.076. The outward form below is its
        // mirror, 1 minus this curve at 1 - t, and gives about 0.924 there.
        mInterpolation = (std::pow(kExpBase, kExpTimeFactor * t) - 1.0f) / kExpSpan;
    } else if (mDirection == EXP_OUT) {
        mInterpolation = (std::pow(kExpBase, kExpTimeFactor * (1.0f - t)) - kExpEnd) / -kExpSpan;
    }
    return mInterpolation;
}

// Quint-out.

InterpolationQuintOut::InterpolationQuintOut(InterpolationQuintOutType type) : mType(type) { setType(type); }

// Type and table have to change together: evaluation uses the table, while clone() passes on only
// the type.
void InterpolationQuintOut::setType(InterpolationQuintOutType type) {
    mType = type;
    mSegments = quintOutSegments(type);
    mSegmentCount = static_cast<int>(mSegments.size());
}

std::unique_ptr<Interpolation> InterpolationQuintOut::clone() const {
    return std::make_unique<InterpolationQuintOut>(mType);
}

float InterpolationQuintOut::interpolateByTime(float t) {
    ALOGD("[%s] InterpolationQuintOut::ZuInterpolateVal Enter", kModule);
    mInterpolation = evaluateSegments(mSegments, t).value;
    ALOGD("[%s] InterpolationQuintOut::ZuInterpolateVal Exit with time = [%f] and mInterpolation=[%f]", kModule, t,
          mInterpolation);
    return mInterpolation;
}

// Sine-in, sine-out, sine-in-out.

InterpolationSineIn::InterpolationSineIn() : mSegmentCount(static_cast<int>(kSineIn.size())), mSegments(kSineIn) {}

std::unique_ptr<Interpolation> InterpolationSineIn::clone() const { return std::make_unique<InterpolationSineIn>(); }

float InterpolationSineIn::interpolateByTime(float t) {
    static const SineLogFormats kFormats = {
        "[%s] InterpolationSineIn::ZuInterpolateVal Ente",
        "[%s] InterpolationSineIn::ZuInterpolateVal Before controlPointIndex = [%d] and m_loc_6 =[%d]",
        "[%s] InterpolationSineIn::ZuInterpolateVal After controlPointIndex = [%d]",
        "[%s] InterpolationSineIn::ZuInterpolateVal actualControlPointIndex = [%f]",
        "[%s] InterpolationSineIn::ZuInterpolateVal Address targetSegment = [%f] [%f] [%f] ",
        "[%s] InterpolationSineIn::ZuInterpolateVal Exit with time = [%f] and mInterpolation = [%f]",
    };
    mInterpolation = evaluateSineCurve(kFormats, mSegments, mSegmentCount, t);
    return mInterpolation;
}

InterpolationSineOut::InterpolationSineOut() : mSegmentCount(static_cast<int>(kSineOut.size())), mSegments(kSineOut) {}

std::unique_ptr<Interpolation> InterpolationSineOut::clone() const { return std::make_unique<InterpolationSineOut>(); }

float InterpolationSineOut::interpolateByTime(float t) {
    static const SineLogFormats kFormats = {
        "[%s] InterpolationSineOut::ZuInterpolateVal Enter",
        "[%s] InterpolationSineOut::ZuInterpolateVal Before controlPointIndex = [%d] and m_loc_6 =[%d]",
        "[%s] InterpolationSineOut::ZuInterpolateVal After controlPointIndex = [%d]",
        "[%s] InterpolationSineOut::ZuInterpolateVal actualControlPointIndex = [%f]",
        "[%s] InterpolationSineOut::ZuInterpolateVal value of loc_8=[%f] [%f] [%f] ",
        "[%s] InterpolationSineOut::ZuInterpolateVal Exit with time = [%f] and mInterpolation = [%f]",
    };
    mInterpolation = evaluateSineCurve(kFormats, mSegments, mSegmentCount, t);
    return mInterpolation;
}

InterpolationSineInOut::InterpolationSineInOut(InterpolationSineInOutType type) : mType(type) { setType(type); }

void InterpolationSineInOut::setType(InterpolationSineInOutType type) {
    mType = type;
    mSegments = sineInOutSegments(type);
    mSegmentCount = static_cast<int>(mSegments.size());
}

std::unique_ptr<Interpolation> InterpolationSineInOut::clone() const {
    return std::make_unique<InterpolationSineInOut>(mType);
}

float InterpolationSineInOut::interpolateByTime(float t) {
    static const SineLogFormats kFormats = {
        "[%s] InterpolationSineInOut::ZuInterpolateVal Enter",
        "[%s] InterpolationSineInOut::ZuInterpolateVal Before controlPointIndex = [%d] and m_loc_6 =[%d]",
        "[%s] InterpolationSineInOut::ZuInterpolateVal After controlPointIndex = [%d]",
        "[%s] InterpolationSineInOut::ZuInterpolateVal actualControlPointIndex = [%f]",
        "[%s] InterpolationSineInOut::ZuInterpolateVal value of targetSegment = [%f] [%f] [%f] ",
        "[%s] InterpolationSineInOut::ZuInterpolateVal Exit with time = [%f] and mInterpolation = [%f]",
    };
    mInterpolation = evaluateSineCurve(kFormats, mSegments, mSegmentCount, t);
    return mInterpolation;
}

// Elastic curves.

std::unique_ptr<Interpolation> InterpolationElastic::clone() const { return std::make_unique<InterpolationElastic>(); }

// Each half is a sine wave scaled by a power of two that grows toward the middle, and the second
// half mirrors the first around 0.5. At t = 0.25, s is 0.5 and the result is 1 * 2^-5 * 0.5, about
// 0.0156; at t = 0.75, s is 0.5 again and the result is about 0.9844. The exit log prints s, not
// t.
float InterpolationElastic::interpolateByTime(float t) {
    ALOGD("[%s] InterpolationElastic::ZuInterpolateVal Elastic Enter", kModule);
    float s;
    if (t <= 0.5f) {
        s = t + t;
        mInterpolation = std::sin(s * -kElasticFrequency) * std::exp2((s - 1.0f) * kElasticDecay) * 0.5f;
    } else {
        s = (1.0f - t) + (1.0f - t);
        mInterpolation = std::sin(s * kElasticFrequency) * std::exp2((s - 1.0f) * kElasticDecay) * 0.5f + 1.0f;
    }
    ALOGD("[%s] InterpolationElastic::ZuInterpolateVal Exit with input = [%f] and mInterpolation = [%f]", kModule, s,
          mInterpolation);
    return mInterpolation;
}

std::unique_ptr<Interpolation> InterpolationElasticIn::clone() const {
    return std::make_unique<InterpolationElasticIn>();
}

float InterpolationElasticIn::interpolateByTime(float t) {
    ALOGD("[%s] InterpolationElasticIn::ZuInterpolateVal Elastic Enter", kModule);
    // The end value has to be set directly, because the formula would give sin(6), about -0.28, at
    // t = 1. A float 0.99 widens to slightly more than the double 0.99, so it already counts as
    // the end.
    if (static_cast<double>(t) >= kElasticInEnd) {
        mInterpolation = 1.0f;
    } else {
        mInterpolation = std::sin(kElasticInFrequency * t) * std::exp2((t - 1.0f) * kElasticDecay);
    }
    ALOGD("[%s] InterpolationElasticIn::ZuInterpolateVal Exit with input = [%f] and mInterpolation = [%f]", kModule, t,
          mInterpolation);
    return mInterpolation;
}

void InterpolationElasticOut::setValues(float b, float k, float a, float w) {
    mBase = b;
    mExponent = k;
    mAmplitude = a;
    mFrequency = w;
}

std::unique_ptr<Interpolation> InterpolationElasticOut::clone() const {
    auto copy = std::make_unique<InterpolationElasticOut>();
    // All four values must be passed on, or the copy would fall back to the defaults for the rest.
    copy->setValues(mBase, mExponent, mAmplitude, mFrequency);
    return copy;
}

float InterpolationElasticOut::interpolateByTime(float t) {
    ALOGD("[%s] InterpolationElasticOut::ZuInterpolateVal Elastic Enter", kModule);
    float input = t;
    // The start is fixed at 0 because the formula would give 1 - mAmplitude * sin(mFrequency),
    // which depends on the values set.
    if (t == 0.0f) {
        mInterpolation = 0.0f;
    } else {
        const float u = 1.0f - t;
        input = u;
        // Since u - 1 equals -t, the power shrinks as t grows when the base is above 1 and the
        // exponent positive, so the swing dies away. At t = 1, u is 0 and so is the sine, and with
        // a positive base the curve ends at 1 whatever the amplitude and frequency.
        mInterpolation = 1.0f - mAmplitude * (std::pow(mBase, (u - 1.0f) * mExponent) * std::sin(u * mFrequency));
    }
    ALOGD("[%s] InterpolationElasticOut::ZuInterpolateVal Exit with input = [%f] and mInterpolation = [%f]", kModule,
          input, mInterpolation);
    return mInterpolation;
}

}  // namespace ZUUtils
