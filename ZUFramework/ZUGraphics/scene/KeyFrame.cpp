/*
 * Keeps a key frame's interpolation type and its curve object in step. A change of type asks the
 * factory for a new curve, and setting control points switches to a Bezier curve first. Control
 * points have to be set after the type, because a type change replaces the curve that holds them.
 */
#include "KeyFrame.h"

#include "ZUUtils/InterpolationCurves.h"
#include "ZUUtils/InterpolationFactory.h"

#define LOG_TAG "ZuGraphics"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

KeyFrameTiming::KeyFrameTiming()
    : mInterpolationType(ZUUtils::INTERPOLATION_LINEAR),
      mInterpolation(std::make_shared<ZUUtils::InterpolationLinear>()) {
    // The members start as linear, so this call sees a different type and builds the Bezier curve.
    setBezierControlPoint(0.0f, 0.0f, 1.0f, 1.0f);
}

KeyFrameTiming::~KeyFrameTiming() = default;

void KeyFrameTiming::setInterpolationType(ZUUtils::InterpolationType type) {
    // Setting the same type again keeps the curve and its control points.
    if (type == mInterpolationType) return;
    mInterpolationType = type;
    mInterpolation = ZUUtils::InterpolationFactory::createInterpolation(type, nullptr);
}

void KeyFrameTiming::setBezierControlPoint(float x1, float y1, float x2, float y2) {
    if (mInterpolationType != ZUUtils::INTERPOLATION_BEZIER) {
        mInterpolation.reset();
        setInterpolationType(ZUUtils::INTERPOLATION_BEZIER);
    }
    if (auto* bezier = dynamic_cast<ZUUtils::InterpolationBezier*>(mInterpolation.get())) {
        bezier->setControlPoints(x1, y1, x2, y2);
    }
    ZUG_LOGD("[%s] %s controlPoint x1 : %f, y1 : %f, x2 : %f, y2 : %f", x1, y1, x2, y2);
}

}  // namespace ZUGraphics
