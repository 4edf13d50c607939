/*
 * Builds the scene's fixed view matrix from an eye distance of 0.5 / tan 30°.
 */
#include "Camera.h"

namespace ZUGraphics {

namespace {
constexpr float kEyeDistance = 0.8660254f;  // √3/2
}

Camera::Camera() : mEye(0.0f, 0.0f, kEyeDistance) {
    ZUMath::getLookAtMatrix(mViewMatrix, mEye, ZUMath::Vector3::ZERO, ZUMath::Vector3::UNIT_Y);
}

}  // namespace ZUGraphics
