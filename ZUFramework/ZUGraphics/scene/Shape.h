// The drawable model with generated geometry: a plane (two triangles as a strip, size in pixels turned into
// world units by the context) or a sphere (60 × 60 vertices, triangles, culling on), drawn from buffer objects
// through a mesh renderer. The off-screen twin of FBO animations is not here yet. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/engine/Model.h"

namespace ZUGraphics {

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

    void buildGeometry() override;
    void createRenderer() override;

    void setShapeType(ShapeType type);
    ShapeType getShapeType() const { return mShapeType; }
    int getShapeObjectType() const { return mShapeObjectType; }
    float getRadius() const { return mRadius; }

protected:
    void buildPlane();
    void buildSphere();

    float mRadius = 0.0f;
    int mVertexCount = 0;
    int mIndexCount = 0;
    ShapeType mShapeType = SHAPE_TYPE_NONE;
    int mShapeObjectType = 0;
};

}  // namespace ZUGraphics
