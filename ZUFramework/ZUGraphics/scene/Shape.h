// The drawable model with generated geometry: a plane (two triangles as a strip, size in pixels turned into
// world units by the context) or a sphere (60 × 60 vertices, triangles, culling on), drawn from buffer objects
// through a mesh renderer. While an FBO animation runs on it, a shape draws itself into an off-screen frame
// buffer of its size and a twin shape (its name + "_FBO", parented to it but not its child) draws that frame
// buffer's texture in its place. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/engine/Model.h"

namespace ZUGraphics {

class FrameBuffer;

enum ShapeType : int32_t {
    SHAPE_TYPE_PLANE = 0,
    SHAPE_TYPE_SPHERE = 1,
    SHAPE_TYPE_NONE = 3,  // builds no geometry
};

class Shape : public Model {
public:
    static std::shared_ptr<Shape> create(const std::weak_ptr<Context>& context, const std::string& name,
                                         ShapeType type, float width, float height);
    Shape(const std::weak_ptr<Context>& context, const std::string& name, ShapeType type, float width, float height);
    ~Shape() override;

    void setWidth(float width) override;
    void setHeight(float height) override;
    void setSize(float width, float height, float depth) override;
    void buildGeometry() override;
    void resetGeometry() override;
    void setUpdateWorldMatrix(bool update) override;
    void render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                DisplayColorType displayColorType) override;
    void createRenderer() override;

    void setShapeType(ShapeType type);
    ShapeType getShapeType() const { return mShapeType; }
    int getShapeObjectType() const { return mShapeObjectType; }
    float getRadius() const { return mRadius; }

    // On: prepares the twin.
    void setEnableFBO(bool on);
    bool isEnableFBO() const { return mEnableFBO; }
    std::shared_ptr<Shape>& getAnimationShape() { return mAnimationShape; }
    std::shared_ptr<FrameBuffer> getFBO() const { return mFBO; }
    void prepareFBOAnimation();
    // True while an attached animation is an FBO animation; otherwise releases the twin and its frame buffer
    // and clears both off-screen flags.
    bool checkExistFBOAnimation();
    void releaseFBOAnimation();

protected:
    void buildPlane();
    void buildSphere();

    float mRadius = 0.0f;
    int mVertexCount = 0;
    int mIndexCount = 0;
    ShapeType mShapeType = SHAPE_TYPE_NONE;
    int mShapeObjectType = 0;
    std::shared_ptr<Shape> mAnimationShape;
    std::shared_ptr<FrameBuffer> mFBO;
    bool mEnableFBO = false;
};

}  // namespace ZUGraphics
