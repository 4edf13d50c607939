// The element of the scene graph: name, size, opacity, visibility, children with a weak parent link, and a
// transform held as a local matrix from which position, rotation and scale are derived on demand. The world
// matrix (parent world × local) is cached and recomputed only after something at or above the node changed.
// Made by create and held by shared pointer; "ZuGraphics" thread only.
#pragma once

#include "EngineTypes.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "math/Matrix.h"

#include <memory>
#include <string>
#include <vector>

namespace ZUGraphics {

class Context;
class Material;

// The frame a vector of setPosition and setScale is given in.
enum TransformSpace : int32_t {
    TRANSFORM_SPACE_LOCAL = 0,
    TRANSFORM_SPACE_WORLD = 1,
};

// Local: local ← local × M (the node's own frame); Parent: local ← M × local (the parent's frame).
enum TransformOrder : int32_t {
    TRANSFORM_ORDER_LOCAL = 0,
    TRANSFORM_ORDER_PARENT = 1,
};

class Node : public std::enable_shared_from_this<Node> {
public:
    using NodeList = std::vector<std::shared_ptr<Node>>;

    static std::shared_ptr<Node> create(const std::weak_ptr<Context>& context, const std::string& name);
    Node(const std::weak_ptr<Context>& context, const std::string& name);

    virtual ~Node();
    virtual void update(long time);
    virtual void setWidth(float width) { mWidth = width; }
    virtual void setHeight(float height) { mHeight = height; }
    virtual void setDepth(float depth) { mDepth = depth; }
    virtual void setSize(float width, float height, float depth);
    virtual void buildGeometry() {}
    virtual void resetGeometry();
    virtual void setUpdateWorldMatrix(bool update);
    virtual float getDiagonal() const;
    // Index −1 appends; otherwise inserts before that position (0 to the child count).
    virtual bool attach(const std::shared_ptr<Node>& child, int index);
    virtual bool detach(const std::shared_ptr<Node>& child);
    virtual bool detachFromParent();
    virtual NodeList& getChildren() { return mChildren; }
    virtual size_t getChildrenSize() { return mChildren.size(); }
    virtual void setVisibility(bool visible) { mVisible = visible; }
    virtual bool isVisible() { return mVisible && mActive; }
    virtual void setActive(bool active) { mActive = active; }
    virtual bool getRenderFilter(RenderFilterType) { return true; }
    virtual void collectRenderModels(std::shared_ptr<NodeList> list);
    virtual void render(const std::shared_ptr<Material>&, bool, ModelRenderType, DisplayColorType) {}

    std::string& getName() { return mName; }
    int getNodeType() const { return mNodeType; }
    float getWidth() const { return mWidth; }
    float getHeight() const { return mHeight; }
    float getDepth() const { return mDepth; }
    void setOpacity(float opacity) { mOpacity = opacity; }
    float getOpacity() const { return mOpacity; }

    std::weak_ptr<Node> getParent() const { return mParent; }
    void setParent(const std::shared_ptr<Node>& parent) { mParent = parent; }
    // Links the parent (when not null) and brings the world matrix up to date.
    void setMatrix(const std::shared_ptr<Node>& parent);
    void setMatrix() { updateLocalTransformInfo(); }

    void translate(const ZUMath::Vector3& v, TransformOrder order);
    void translate(float x, float y, float z, TransformOrder order) { translate(ZUMath::Vector3(x, y, z), order); }
    void scale(const ZUMath::Vector3& v, TransformOrder order);
    void scale(float x, float y, float z, TransformOrder order) { scale(ZUMath::Vector3(x, y, z), order); }
    void rotate(const ZUMath::Quaternion& q, TransformOrder order);
    void rotate(const ZUMath::Vector3& axis, float degrees, TransformOrder order);
    void rotate(float axisX, float axisY, float axisZ, float degrees, TransformOrder order) {
        rotate(ZUMath::Vector3(axisX, axisY, axisZ), degrees, order);
    }

    void setPosition(const ZUMath::Vector3& v, TransformSpace space);
    void setPosition(float x, float y, float z, TransformSpace space) { setPosition(ZUMath::Vector3(x, y, z), space); }
    ZUMath::Vector3 getPosition(TransformSpace space);
    void setScale(const ZUMath::Vector3& v, TransformSpace space);
    void setScale(float x, float y, float z, TransformSpace space) { setScale(ZUMath::Vector3(x, y, z), space); }
    ZUMath::Vector3 getScale(TransformSpace space);
    void setRotation(const ZUMath::Quaternion& q);
    void setRotation(const ZUMath::Vector3& axis, float degrees);
    void setRotation(float axisX, float axisY, float axisZ, float degrees) {
        setRotation(ZUMath::Vector3(axisX, axisY, axisZ), degrees);
    }
    ZUMath::Quaternion getRotation();
    void setTransform(ZUMath::Vector3& scale, ZUMath::Quaternion& rotation, ZUMath::Vector3& position);
    void setLocalMatrix(const ZUMath::Matrix& m);
    ZUMath::Matrix& getLocalMatrix();
    ZUMath::Matrix& getWorldMatrix();
    void updateLocalTransformInfo();
    void setUserLocalMatrix(bool on) { mUserLocalMatrix = on; }
    bool isUserLocalMatrix() const { return mUserLocalMatrix; }

    void setPerspective(const ZUMath::Vector2& perspective);
    ZUMath::Vector2& getPerspective() { return mPerspective; }
    void setPerspectiveMatrix(const ZUMath::Matrix& m) { mPerspectiveMatrix = m; }
    ZUMath::Matrix& getPerspectiveMatrix() { return mPerspectiveMatrix; }
    bool isPerspective() const { return mIsPerspective; }

protected:
    // Marks the derived parts and the world matrices of the subtree stale after a local-matrix change.
    void invalidate();
    // local ← M × local in parent order, local × M in local order; then invalidate.
    void applyTransform(const ZUMath::Matrix& m, TransformOrder order);

    std::weak_ptr<Context> mContext;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mDepth = 0.0f;
    float mOpacity = 1.0f;
    ZUMath::Vector3 mPosition;
    ZUMath::Quaternion mRotation;
    ZUMath::Vector3 mScale;
    ZUMath::Vector2 mPerspective;
    ZUMath::Matrix mPerspectiveMatrix;
    bool mIsPerspective = false;
    ZUMath::Matrix mLocalMatrix;
    ZUMath::Matrix mWorldMatrix;
    bool mLocalInfoStale = true;
    bool mUpdateWorldMatrix = true;
    bool mUserLocalMatrix = false;
    std::weak_ptr<Node> mParent;
    NodeList mChildren;
    int mNodeType = 0;
    bool mVisible = true;
    bool mActive = true;
    std::string mName;
};

}  // namespace ZUGraphics
