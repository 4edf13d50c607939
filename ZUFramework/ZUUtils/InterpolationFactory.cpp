/*
 * Turns a key frame's curve number into a newly made curve object, so callers do not share the
 * last value a curve stores. One switch picks the class and, where a class covers several curves,
 * the selector or parameters that tell them apart. A number without a curve yields an empty
 * pointer, which the caller has to test for.
 */
#include "ZUUtils/InterpolationFactory.h"

#include "ZUUtils/InterpolationCurves.h"

namespace ZUUtils {

namespace {
// Parameters of the strong elastic-out curve (type 20): base, exponent factor, amplitude, frequency.
constexpr float kStrongElasticBase = 4.0f;
// Since 4^(5x) equals 2^(10x), the decay matches the default elastic-out curve. The frequency
// makes the difference: 25 gives about four oscillations, the default 7 about one.
constexpr float kStrongElasticExponent = 5.0f;
constexpr float kStrongElasticAmplitude = 1.0f;
constexpr float kStrongElasticFrequency = 25.0f;
}  // namespace

std::shared_ptr<Interpolation> InterpolationFactory::createInterpolation(InterpolationType type,
                                                                         BezierControlPoint* points) {
    switch (type) {
        case INTERPOLATION_LINEAR: return std::make_shared<InterpolationLinear>();
        case INTERPOLATION_BEZIER: return std::make_shared<InterpolationBezier>(points);
        case INTERPOLATION_EASE_SINE: return std::make_shared<InterpolationEase>(EASE_SINE);
        case INTERPOLATION_EASE_COSINE: return std::make_shared<InterpolationEase>(EASE_COSINE);
        case INTERPOLATION_EXP_OUT: return std::make_shared<InterpolationExp>(EXP_OUT);
        case INTERPOLATION_EXP_IN: return std::make_shared<InterpolationExp>(EXP_IN);
        case INTERPOLATION_QUINT_OUT_1: return std::make_shared<InterpolationQuintOut>(QUINT_OUT_TYPE_1);
        case INTERPOLATION_QUINT_OUT_2: return std::make_shared<InterpolationQuintOut>(QUINT_OUT_TYPE_2);
        case INTERPOLATION_SINE_IN: return std::make_shared<InterpolationSineIn>();
        case INTERPOLATION_SINE_OUT: return std::make_shared<InterpolationSineOut>();
        case INTERPOLATION_SINE_IN_OUT_1:
        case INTERPOLATION_SINE_IN_OUT_2:
        case INTERPOLATION_SINE_IN_OUT_3:
        case INTERPOLATION_SINE_IN_OUT_4:
        case INTERPOLATION_SINE_IN_OUT_5:
        case INTERPOLATION_SINE_IN_OUT_6:
            // Both enums number the six variants consecutively, so an offset converts them: 13 -
            // 11 + 1 = 3, SINE_IN_OUT_TYPE_3. Reordering one enum alone would silently select
            // another curve.
            return std::make_shared<InterpolationSineInOut>(
                static_cast<InterpolationSineInOutType>(type - INTERPOLATION_SINE_IN_OUT_1 + SINE_IN_OUT_TYPE_1));
        case INTERPOLATION_ELASTIC: return std::make_shared<InterpolationElastic>();
        case INTERPOLATION_ELASTIC_IN: return std::make_shared<InterpolationElasticIn>();
        case INTERPOLATION_ELASTIC_OUT: return std::make_shared<InterpolationElasticOut>();
        case INTERPOLATION_ELASTIC_OUT_STRONG: {
            // The pointer keeps the derived type because setValues is not part of the
            // Interpolation interface.
            auto curve = std::make_shared<InterpolationElasticOut>();
            curve->setValues(kStrongElasticBase, kStrongElasticExponent, kStrongElasticAmplitude,
                             kStrongElasticFrequency);
            return curve;
        }
        // INTERPOLATION_NONE ends here too, as does any other integer cast to the enum.
        default: return nullptr;
    }
}

}  // namespace ZUUtils
