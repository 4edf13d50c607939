// The scene's camera. Made once by the context; "ZuGraphics" thread only.
#pragma once

#include "math/Matrix.h"

namespace ZUGraphics {

// The view matrix of the scene: the eye at (0, 0, √3/2) looking at the origin with +Y up, where the 60-degree
// field of view spans the height 1.0 of the plane z = 0.
class Camera {
public:
    Camera();
    ZUMath::Matrix getViewMatrix() const { return mViewMatrix; }

private:
    ZUMath::Matrix mViewMatrix;
    ZUMath::Vector3 mEye;
};

}  // namespace ZUGraphics
