// Makes the curve an InterpolationType names. Called on the graphics thread.
#pragma once

#include <memory>

#include "ZUUtils/Interpolation.h"

namespace ZUUtils {

class InterpolationFactory {
public:
    // Empty for a type outside 1 to 20; `points` (may be null) is read for the Bezier type only.
    static std::shared_ptr<Interpolation> createInterpolation(InterpolationType type, BezierControlPoint* points);
};

}  // namespace ZUUtils
