// A position, a scale and a rotation by a degree about one axis.
#pragma once

#include "editmodel/ZuCoreTypes.h"
#include "math/Vector3.h"

namespace ZUCore {

// Starts with scale 1 on all three axes, since a zero scale would collapse whatever it is applied
// to.
class Transform {
public:
    Transform() : mScale(1.0f, 1.0f, 1.0f) {}

    const ZUMath::Vector3& getPosition() const { return mPosition; }
    void setPosition(const ZUMath::Vector3& position) { mPosition = position; }
    const ZUMath::Vector3& getScale() const { return mScale; }
    void setScale(const ZUMath::Vector3& scale) { mScale = scale; }
    // Axis and degree change together and replace the previous rotation: 30 degrees about one
    // axis, then 90 about another, leaves only the 90.
    void setRotation(Axis axis, float degree) {
        mAxis = axis;
        mDegree = degree;
    }
    Axis getAxis() const { return mAxis; }
    float getDegree() const { return mDegree; }

private:
    ZUMath::Vector3 mPosition;
    ZUMath::Vector3 mScale;
    Axis mAxis = kDefaultAxis;
    float mDegree = 0.0f;
};

}  // namespace ZUCore
