/*
 * Builds the vertices, texture coordinates and indices of a plane or a sphere and draws them,
 * directly or by way of an off-screen buffer. In the off-screen case the shape is first drawn
 * without its own transform into a framebuffer, and a twin shape then shows that texture at the
 * shape's place. The twin exists only while the effect is in use, and size and geometry changes
 * are passed on to it. Drawing checks whether an animation still needs the buffer and otherwise
 * releases both twin and buffer.
 */
#include "Shape.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/materials/Material.h"

#include <GLES3/gl32.h>
#include <cmath>

#define LOG_TAG "Shape"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kPlaneVertexCount = 4;
constexpr int kSphereSteps = 60;
constexpr int kSphereVertexCount = kSphereSteps * kSphereSteps;
// 59 × 59 cells of two triangles with three indices each: 3481 × 6 = 20886. It has to change
// together with kSphereSteps.
constexpr int kSphereIndexCount = 20886;
// The divisor is 59, not 60, because the 60 samples include both ends of the range.
constexpr float kRingStep = 0.053247336f;     // π / 59
constexpr float kSegmentStep = 0.10649467f;   // 2π / 59
constexpr float kSegmentStart = 3.1415927f;   // π
constexpr float kUVStep = 0.016949153f;       // 1 / 59
constexpr const char* kTwinSuffix = "_FBO";
}  // namespace

std::shared_ptr<Shape> Shape::create(const std::weak_ptr<Context>& context, const std::string& name, ShapeType type,
                                     float width, float height) {
    auto shape = std::make_shared<Shape>(context, name, type, width, height);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    // Initialisation is a separate step after construction because the object is owned by a
    // shared_ptr only from then on.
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
    // A shape of type NONE starts without geometry and gets it when setShapeType() is called.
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
    // The renderer is an owned raw pointer, so the old one is deleted before a new one takes its
    // place.
    delete mRenderer;
    mRenderer = MeshRenderer::create(mContext);
}

void Shape::buildGeometry() {
    // The sphere appends to the arrays, so without this a rebuild would add a second set of
    // vertices behind the first.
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
    // Half the width is converted to world units, so the plane is centred on its origin. Without a
    // context the unconverted value is used.
    const float hw = context ? context->worldCoordX(mWidth / 2.0f) : mWidth / 2.0f;
    const float hh = context ? context->worldCoordY(mHeight / 2.0f) : mHeight / 2.0f;
    ZUG_LOGD("[%s] %s id : %s, mWidth : %f, mHeight : %f", mName.c_str(), mWidth, mHeight);
    ZUG_LOGD("[%s] %s id : %s, halfWidth : %f, halfHeight : %f", mName.c_str(), hw, hh);
    // The order is top left, bottom left, top right, bottom right, which a triangle strip turns
    // into two triangles covering the rectangle. The texture coordinates below follow the same
    // order, with v = 1 at the top.
    mVertices = {{-hw, hh, 0.0f}, {-hw, -hh, 0.0f}, {hw, hh, 0.0f}, {hw, -hh, 0.0f}};
    mUVs = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    mIndices = {0, 1, 2, 3};
    resetVbo();
    // A plane is visible from both sides, which SceneRenderer::extractYuv() depends on when it
    // turns its plane over.
    mEnableCullFace = false;
    mCullFaceMode = GL_BACK;
}

void Shape::buildSphere() {
    mPrimitiveType = GL_TRIANGLES;
    mVertexCount = kSphereVertexCount;
    mIndexCount = kSphereIndexCount;
    // Only the width sets the size of a sphere; the height has no influence.
    mRadius = mWidth / 2.0f;
    std::shared_ptr<Context> context = mContext.lock();
    const float r = context ? context->worldCoordX(mRadius) : mRadius;
    ZUG_LOGD("[%s] %s id : %s, radius : %f, convertedRadius : %f", mName.c_str(), mRadius, r);
    mVertices.reserve(kSphereVertexCount);
    mUVs.reserve(kSphereVertexCount);
    mIndices.reserve(kSphereIndexCount);
    for (int i = 0; i < kSphereSteps; ++i) {
        // The polar angle runs from 0 at i = 0 to π at i = 59, so the first and last rings each
        // collapse into a point on the z axis.
        const float theta = static_cast<float>(i) * kRingStep;
        for (int j = 0; j < kSphereSteps; ++j) {
            // The angle runs from π to 3π, so columns 0 and 59 share their positions. The
            // duplicate column is needed because u is 0 at one and 1 at the other.
            const float phi = static_cast<float>(j) * kSegmentStep + kSegmentStart;
            mVertices.emplace_back(r * std::sin(theta) * std::sin(phi), r * std::sin(theta) * std::cos(phi),
                                   r * std::cos(theta));
        }
    }
    // Uses the same row and column order as the vertex loop, so one index addresses both arrays.
    for (int i = 0; i < kSphereSteps; ++i) {
        for (int j = 0; j < kSphereSteps; ++j) {
            mUVs.emplace_back(static_cast<float>(j) * kUVStep, static_cast<float>(i) * kUVStep);
        }
    }
    for (int i = 0; i < kSphereSteps - 1; ++i) {
        for (int j = 0; j < kSphereSteps - 1; ++j) {
            // Index of the cell's first corner. For i = 1 and j = 2 it is 62, giving the triangles
            // 62, 63, 122 and 122, 63, 123. The largest index used is 3599, which fits in 16 bits.
            const auto b = static_cast<uint16_t>(kSphereSteps * i + j);
            const uint16_t row = kSphereSteps;
            mIndices.insert(mIndices.end(), {b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + row),
                                             static_cast<uint16_t>(b + row), static_cast<uint16_t>(b + 1),
                                             static_cast<uint16_t>(b + row + 1)});
        }
    }
    resetVbo();
    // With back faces culled, the index order above decides which side of the sphere is seen;
    // reversing it would show the other side.
    mEnableCullFace = true;
    mCullFaceMode = GL_BACK;
}

void Shape::setWidth(float width) {
    Model::setWidth(width);
    if (mAnimationShape) mAnimationShape->setWidth(width);
}

void Shape::setHeight(float height) {
    Model::setHeight(height);
    if (mAnimationShape) mAnimationShape->setHeight(height);
}

void Shape::setSize(float width, float height, float depth) {
    Model::setSize(width, height, depth);
    if (mAnimationShape) mAnimationShape->setSize(width, height, depth);
}

void Shape::resetGeometry() {
    Node::resetGeometry();
    if (mAnimationShape) mAnimationShape->resetGeometry();
}

void Shape::setUpdateWorldMatrix(bool update) {
    Node::setUpdateWorldMatrix(update);
    if (mAnimationShape) mAnimationShape->setUpdateWorldMatrix(update);
}

// Turning it off leaves the twin and its buffer in place; releaseFBOAnimation() is what frees
// them.
void Shape::setEnableFBO(bool on) {
    mEnableFBO = on;
    if (on) prepareFBOAnimation();
}

void Shape::prepareFBOAnimation() {
    ZUG_LOGD("[%s] %s");
    // render() requests the framebuffer under the twin's name and releaseFBOAnimation() releases
    // it under the same one, so the suffix must match in both places.
    const std::string name = mName + kTwinSuffix;
    if (mAnimationShape) {
        mAnimationShape->setSize(mWidth, mHeight, mDepth);
        return;
    }
    auto twin = std::make_shared<Shape>(mContext, name, mShapeType, mWidth, mHeight);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    twin->init();
    mAnimationShape = twin;
    // The twin takes its place in the scene from this shape through the parent link.
    // shared_from_this() requires that the shape is already owned by a shared_ptr.
    twin->setParent(std::static_pointer_cast<Node>(shared_from_this()));
}

// More than a query: when no animation needs the buffer, it frees the twin and the framebuffer and
// clears both flags, so the caller must read them afterwards.
bool Shape::checkExistFBOAnimation() {
    for (const auto& animation : mAnimations) {
        if (animation && animation->isFBOAnimation()) return true;
    }
    ZUG_LOGD("[%s] %s don't need FBO. release FBO");
    releaseFBOAnimation();
    mEnableFBO = false;
    mUsingFBORender = false;
    return false;
}

void Shape::releaseFBOAnimation() {
    ZUG_LOGD("[%s] %s");
    // The twin is detached while the pointer to it is still held.
    if (mAnimationShape) detach(mAnimationShape);
    mAnimationShape.reset();
    if (std::shared_ptr<Context> context = mContext.lock()) {
        if (context->getFrameBufferManager()) context->getFrameBufferManager()->release(mName + kTwinSuffix);
    }
    mFBO.reset();
}

void Shape::render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                   DisplayColorType displayColorType) {
    if (!mRenderer) {
        ZUG_LOGE("[%s] %s renderer is null");
        return;
    }
    if (!isVisible() && !force) return;
    applyBlend();
    // Saved before the off-screen branch replaces the local matrix with the identity.
    const ZUMath::Matrix saved = getLocalMatrix();
    bool offScreen = false;
    if (mEnableFBO || mUsingFBORender) {
        checkExistFBOAnimation();
        std::shared_ptr<Context> context = mContext.lock();
        // Evaluated after the check above, which may just have cleared the flags and dropped the
        // twin.
        if (mEnableFBO && mUsingFBORender && mAnimationShape && context) {
            const std::string& name = mAnimationShape->getName();
            const int width = static_cast<int>(mWidth), height = static_cast<int>(mHeight);
            // Sizes are compared as whole pixels, so a width going from 100.2 to 100.6 keeps the
            // buffer. On a real change the old one is released first, because the new request uses
            // the same name.
            if (!mFBO || mFBO->getWidth() != width || mFBO->getHeight() != height) {
                if (mFBO) context->getFrameBufferManager()->release(name);
                mFBO = context->getFrameBufferManager()->request(name, width, height, true);
            }
            if (mFBO) {
                mFBO->bind(nullptr);
                // Transparent black keeps the pixels the shape does not cover see-through when the
                // twin shows the texture.
                mFBO->clear(0.0f, 0.0f, 0.0f, 0.0f);
                resetGeometry();
                // With the identity matrix the shape is drawn into its buffer unmoved; its
                // transform is applied once, later, through the twin.
                setLocalMatrix(ZUMath::Matrix::IDENTITY);
                renderType = MODEL_RENDER_LOCAL;
                offScreen = true;
            }
        }
    }
    Model::render(material, force, renderType, displayColorType);
    if (offScreen) {
        mFBO->unbind();
        resetGeometry();
        if (std::shared_ptr<Material> twinMaterial = mAnimationShape->getMaterial()) {
            twinMaterial->setTexture(mFBO->getFrameBufferTexture());
        }
        // Must come before the twin is drawn, or the twin would appear without this shape's
        // transform.
        setLocalMatrix(saved);
        mAnimationShape->render(material, force, MODEL_RENDER_WORLD, displayColorType);
    }
    // Pairs with applyBlend(); the early returns above all come before that call.
    disableBlend();
}

}  // namespace ZUGraphics
