#include "Shape.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Renderer.h"

#include <GLES3/gl32.h>
#include <cmath>

#define LOG_TAG "Shape"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kPlaneVertexCount = 4;
constexpr int kSphereSteps = 60;
constexpr int kSphereVertexCount = kSphereSteps * kSphereSteps;
constexpr int kSphereIndexCount = 20886;
constexpr float kRingStep = 0.053247336f;     // π / 59
constexpr float kSegmentStep = 0.10649467f;   // 2π / 59
constexpr float kSegmentStart = 3.1415927f;   // π
constexpr float kUVStep = 0.016949153f;       // 1 / 59
}  // namespace

std::shared_ptr<Shape> Shape::create(const std::weak_ptr<Context>& context, const std::string& name, ShapeType type,
                                     float width, float height) {
    auto shape = std::make_shared<Shape>(context, name, type, width, height);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    shape->init();
    return shape;
}

Shape::Shape(const std::weak_ptr<Context>& context, const std::string& name, ShapeType type, float width,
             float height)
    : Model(context, name) {
    mWidth = width;
    mHeight = height;
    mModelType = MODEL_TYPE_SHAPE;
    mPrimitiveType = GL_TRIANGLE_STRIP;
    mUseVbo = true;
    if (type != SHAPE_TYPE_NONE) {
        mShapeType = type;
        resetGeometry();
    }
}

Shape::~Shape() { ZUG_LOGD_M("[%s] %s : %s", "~Shape", mName.c_str()); }

void Shape::setShapeType(ShapeType type) {
    if (type == mShapeType) return;
    mShapeType = type;
    resetGeometry();
}

void Shape::createRenderer() {
    delete mRenderer;
    mRenderer = MeshRenderer::create(mContext);
}

void Shape::buildGeometry() {
    clearGeometry();
    if (mShapeType == SHAPE_TYPE_PLANE) {
        buildPlane();
    } else if (mShapeType == SHAPE_TYPE_SPHERE) {
        buildSphere();
    }
}

void Shape::buildPlane() {
    mPrimitiveType = GL_TRIANGLE_STRIP;
    mVertexCount = kPlaneVertexCount;
    mIndexCount = kPlaneVertexCount;
    std::shared_ptr<Context> context = mContext.lock();
    const float hw = context ? context->worldCoordX(mWidth / 2.0f) : mWidth / 2.0f;
    const float hh = context ? context->worldCoordY(mHeight / 2.0f) : mHeight / 2.0f;
    ZUG_LOGD("[%s] %s id : %s, mWidth : %f, mHeight : %f", mName.c_str(), mWidth, mHeight);
    ZUG_LOGD("[%s] %s id : %s, halfWidth : %f, halfHeight : %f", mName.c_str(), hw, hh);
    mVertices = {{-hw, hh, 0.0f}, {-hw, -hh, 0.0f}, {hw, hh, 0.0f}, {hw, -hh, 0.0f}};
    mUVs = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    mIndices = {0, 1, 2, 3};
    resetVbo();
    mEnableCullFace = false;
    mCullFaceMode = GL_BACK;
}

void Shape::buildSphere() {
    mPrimitiveType = GL_TRIANGLES;
    mVertexCount = kSphereVertexCount;
    mIndexCount = kSphereIndexCount;
    mRadius = mWidth / 2.0f;
    std::shared_ptr<Context> context = mContext.lock();
    const float r = context ? context->worldCoordX(mRadius) : mRadius;
    ZUG_LOGD("[%s] %s id : %s, radius : %f, convertedRadius : %f", mName.c_str(), mRadius, r);
    mVertices.reserve(kSphereVertexCount);
    mUVs.reserve(kSphereVertexCount);
    mIndices.reserve(kSphereIndexCount);
    for (int i = 0; i < kSphereSteps; ++i) {
        const float theta = static_cast<float>(i) * kRingStep;
        for (int j = 0; j < kSphereSteps; ++j) {
            const float phi = static_cast<float>(j) * kSegmentStep + kSegmentStart;
            mVertices.emplace_back(r * std::sin(theta) * std::sin(phi), r * std::sin(theta) * std::cos(phi),
                                   r * std::cos(theta));
        }
    }
    for (int i = 0; i < kSphereSteps; ++i) {
        for (int j = 0; j < kSphereSteps; ++j) {
            mUVs.emplace_back(static_cast<float>(j) * kUVStep, static_cast<float>(i) * kUVStep);
        }
    }
    for (int i = 0; i < kSphereSteps - 1; ++i) {
        for (int j = 0; j < kSphereSteps - 1; ++j) {
            const auto b = static_cast<uint16_t>(kSphereSteps * i + j);
            const uint16_t row = kSphereSteps;
            mIndices.insert(mIndices.end(), {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + row),
                                             static_cast<uint16_t>(b + row), static_cast<uint16_t>(b + 1),
                                             static_cast<uint16_t>(b + row + 1)});
        }
    }
    resetVbo();
    mEnableCullFace = true;
    mCullFaceMode = GL_BACK;
}

}  // namespace ZUGraphics
