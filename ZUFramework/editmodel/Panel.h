// Where an item, a layer, the layer group or a doodle's captured image sits on screen: a transform matrix, a
// perspective matrix and the parts they were built from, all as Java sends them.
#pragma once

#include "math/Matrix.h"
#include "math/Vector2.h"
#include "math/Vector3.h"

namespace ZUCore {

class Panel {
public:
    Panel();
    Panel(const Panel&) = default;
    Panel& operator=(const Panel&) = default;
    ~Panel() = default;

    const ZUMath::Matrix& getMatrix() const { return mMatrix; }
    void setMatrix(const ZUMath::Matrix& matrix);
    const ZUMath::Matrix& getPerspectiveMatrix() const { return mPerspectiveMatrix; }
    void setPerspectiveMatrix(const ZUMath::Matrix& matrix);
    const ZUMath::Vector2& getPerspective() const { return mPerspective; }
    void setPerspective(const ZUMath::Vector2& perspective) { mPerspective = perspective; }
    const ZUMath::Vector3& getPosition() const { return mPosition; }
    void setPosition(const ZUMath::Vector3& position) { mPosition = position; }
    const ZUMath::Vector3& getScale() const { return mScale; }
    void setScale(const ZUMath::Vector3& scale) { mScale = scale; }
    const ZUMath::Vector3& getRotation() const { return mRotation; }
    void setRotation(const ZUMath::Vector3& rotation) { mRotation = rotation; }
    float getWidth() const { return mWidth; }
    void setWidth(float width) { mWidth = width; }
    float getHeight() const { return mHeight; }
    void setHeight(float height) { mHeight = height; }
    void setSize(float width, float height) {
        mWidth = width;
        mHeight = height;
    }

private:
    ZUMath::Matrix mMatrix;
    ZUMath::Matrix mPerspectiveMatrix;
    ZUMath::Vector2 mPerspective;
    ZUMath::Vector3 mPosition;
    ZUMath::Vector3 mScale;
    ZUMath::Vector3 mRotation;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
};

}  // namespace ZUCore
