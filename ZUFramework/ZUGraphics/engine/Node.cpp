/*
 * Keeps the transforms of the scene tree consistent and passes update, geometry and collection
 * calls down to the children. The local matrix is what counts: position, scale and rotation are
 * taken out of it when stale, and the setters change one part and compose the matrix again. A
 * change flags the world matrices of the whole subtree, and getWorldMatrix recomputes them later
 * on demand, parent first. A parent owns its children, while a child holds its parent weakly, so a
 * node whose parent is gone acts as a root.
 */
#include "Node.h"

#include <algorithm>
#include <cmath>

#define LOG_TAG "Model"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
// Rotation components this close to 0 read back as exactly 0.
constexpr float kRotationFlush = 0.000009f;

// The matrix is column-major, so column n starts at m[4n]; its fourth element is left out. A
// column (0, 2, 0) gives 2. A length has no sign, so a scale read this way is never negative.
float columnLength(const ZUMath::Matrix& m, int column) {
    const float* c = m.m + 4 * column;
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

ZUMath::Vector3 columnLengths(const ZUMath::Matrix& m) {
    return {columnLength(m, 0), columnLength(m, 1), columnLength(m, 2)};
}

void flush(float& v) {
    if (v > -kRotationFlush && v < kRotationFlush) v = 0.0f;
}
}  // namespace

std::shared_ptr<Node> Node::create(const std::weak_ptr<Context>& context, const std::string& name) {
    return std::make_shared<Node>(context, name);
}

Node::Node(const std::weak_ptr<Context>& context, const std::string& name)
    : mContext(context), mScale(0.0f, 0.0f, 0.0f), mName(name) {}

Node::~Node() = default;

void Node::update(long time) {
    ZUG_LOGD("[%s] %s start : %s", mName.c_str());
    for (const auto& child : mChildren) child->update(time);
}

void Node::setSize(float width, float height, float depth) {
    mWidth = width;
    mHeight = height;
    mDepth = depth;
}

void Node::resetGeometry() {
    ZUG_LOGD("[%s] %s : id : %s", mName.c_str());
    buildGeometry();
    for (const auto& child : mChildren) child->resetGeometry();
}

// Visits the whole subtree even when this node is already flagged. getWorldMatrix trusts an
// unflagged node without looking at its ancestors, so a descendant passed over here would keep an
// outdated matrix.
void Node::setUpdateWorldMatrix(bool update) {
    mUpdateWorldMatrix = update;
    for (const auto& child : mChildren) child->setUpdateWorldMatrix(update);
}

float Node::getDiagonal() const { return std::sqrt(mWidth * mWidth + mHeight * mHeight); }

bool Node::attach(const std::shared_ptr<Node>& child, int index) {
    ZUG_LOGD("[%s] %s start");
    if (!child) return false;
    // An index outside the list appends, as the edit model does.
    if (index >= 0 && static_cast<size_t>(index) <= mChildren.size()) {
        mChildren.insert(mChildren.begin() + index, child);
    } else {
        mChildren.push_back(child);
    }
    // If no shared pointer owns this node, weak_from_this is empty and the child acts as a root.
    child->mParent = weak_from_this();
    ZUG_LOGD("[%s] %s end");
    return true;
}

bool Node::detach(const std::shared_ptr<Node>& child) {
    if (!child) return false;
    auto it = std::find(mChildren.begin(), mChildren.end(), child);
    if (it == mChildren.end()) return false;
    child->mParent.reset();
    ZUG_LOGD("[%s] %s id : %s is detached", child->mName.c_str());
    // The argument may refer to this very list element, so its last use comes before the erase.
    mChildren.erase(it);
    return true;
}

bool Node::detachFromParent() {
    std::shared_ptr<Node> parent = mParent.lock();
    if (!parent) return false;
    // The shared pointer made here keeps this node alive through the call, even when the parent's
    // list held the only other one.
    return parent->detach(shared_from_this());
}

void Node::collectRenderModels(std::shared_ptr<NodeList> list) {
    for (const auto& child : mChildren) child->collectRenderModels(list);
}

void Node::setMatrix(const std::shared_ptr<Node>& parent) {
    if (!parent) return;
    mParent = parent;
    getWorldMatrix();
}

void Node::invalidate() {
    mLocalInfoStale = true;
    setUpdateWorldMatrix(true);
}

// The order decides which frame the step is measured in. For a node scaled by 2, a translation of
// (3, 0, 0) moves it by 3 in parent order and by 6 in local order, where the scale applies to the
// step too.
void Node::applyTransform(const ZUMath::Matrix& m, TransformOrder order) {
    mLocalMatrix = order == TRANSFORM_ORDER_PARENT ? m * mLocalMatrix : mLocalMatrix * m;
    invalidate();
}

void Node::translate(const ZUMath::Vector3& v, TransformOrder order) {
    ZUMath::Matrix m;
    m.m[12] = v.x;
    m.m[13] = v.y;
    m.m[14] = v.z;
    ZUG_LOGD("[%s] %s,  translate %f, %f, %f\n", v.x, v.y, v.z);
    applyTransform(m, order);
}

void Node::scale(const ZUMath::Vector3& v, TransformOrder order) {
    ZUMath::Matrix m;
    m.m[0] = v.x;
    m.m[5] = v.y;
    m.m[10] = v.z;
    ZUG_LOGD("[%s] %s,  scale %f, %f, %f\n", v.x, v.y, v.z);
    applyTransform(m, order);
}

void Node::rotate(const ZUMath::Quaternion& q, TransformOrder order) {
    ZUMath::Matrix m = ZUMath::Matrix::ZERO;
    m.setQuaternion(q);
    ZUG_LOGD("[%s] %s,  rotate %f, %f, %f, %f\n", q.x, q.y, q.z, q.w);
    applyTransform(m, order);
}

void Node::rotate(const ZUMath::Vector3& axis, float degrees, TransformOrder order) {
    ZUMath::Quaternion q;
    q.setRotation(axis, degrees);
    rotate(q, order);
}

// Replaces only the translation: scale and rotation are first derived again from the matrix, then
// all three are composed. A world position goes through the inverse of the parent's world matrix;
// under a parent moved by (10, 0, 0), world (15, 0, 0) is stored as (5, 0, 0). With no live parent
// the vector is taken as local.
void Node::setPosition(const ZUMath::Vector3& v, TransformSpace space) {
    ZUG_LOGD("[%s] %s,  setPosition %f, %f, %f\n", v.x, v.y, v.z);
    invalidate();
    updateLocalTransformInfo();
    std::shared_ptr<Node> parent = space == TRANSFORM_SPACE_WORLD ? mParent.lock() : nullptr;
    if (parent) {
        ZUMath::Vector4 p = parent->getWorldMatrix().inverse() * ZUMath::Vector4(v, 1.0f);
        p = p / p.w;
        mPosition = ZUMath::Vector3(p.x, p.y, p.z);
    } else {
        mPosition = v;
    }
    setTransform(mScale, mRotation, mPosition);
}

void Node::setScale(const ZUMath::Vector3& v, TransformSpace space) {
    ZUG_LOGD("[%s] %s,  setScale %f, %f, %f\n", v.x, v.y, v.z);
    invalidate();
    updateLocalTransformInfo();
    std::shared_ptr<Node> parent = space == TRANSFORM_SPACE_WORLD ? mParent.lock() : nullptr;
    // A world scale is divided by the parent's axis lengths: 6 under a parent scaled by 2 is
    // stored as 3.
    mScale = parent ? v / columnLengths(parent->getWorldMatrix()) : v;
    setTransform(mScale, mRotation, mPosition);
}

void Node::setRotation(const ZUMath::Quaternion& q) {
    ZUG_LOGD("[%s] %s,  setRotation %f, %f, %f, %f\n", q.x, q.y, q.z, q.w);
    invalidate();
    updateLocalTransformInfo();
    mRotation = q;
    setTransform(mScale, mRotation, mPosition);
}

void Node::setRotation(const ZUMath::Vector3& axis, float degrees) {
    ZUMath::Quaternion q;
    q.setRotation(axis, degrees);
    setRotation(q);
}

// The arguments may be this node's own fields, as they are in the setters above. The matrix is
// therefore composed from them before updateLocalTransformInfo overwrites them with the values
// read back.
void Node::setTransform(ZUMath::Vector3& scale, ZUMath::Quaternion& rotation, ZUMath::Vector3& position) {
    invalidate();
    mLocalMatrix.setTransform(scale, rotation, position);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s : mLocalMatrix : %s", mLocalMatrix.toString().c_str());
    updateLocalTransformInfo();
}

void Node::setLocalMatrix(const ZUMath::Matrix& m) {
    invalidate();
    mLocalMatrix = m;
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s : mLocalMatrix : %s", mLocalMatrix.toString().c_str());
    updateLocalTransformInfo();
}

ZUMath::Matrix& Node::getLocalMatrix() {
    updateLocalTransformInfo();
    return mLocalMatrix;
}

// Climbs until it meets an ancestor whose matrix is current, then multiplies on the way back. The
// result refers to the cache, so its contents change with a later recomputation.
ZUMath::Matrix& Node::getWorldMatrix() {
    if (!mUpdateWorldMatrix) return mWorldMatrix;
    if (std::shared_ptr<Node> parent = mParent.lock()) {
        const ZUMath::Matrix& parentWorld = parent->getWorldMatrix();
        updateLocalTransformInfo();
        mWorldMatrix = parentWorld * mLocalMatrix;
    } else {
        updateLocalTransformInfo();
        mWorldMatrix = mLocalMatrix;
    }
    mUpdateWorldMatrix = false;
    return mWorldMatrix;
}

// While mUserLocalMatrix is on, the parts keep their last values whatever the matrix holds.
void Node::updateLocalTransformInfo() {
    if (mUserLocalMatrix || !mLocalInfoStale) return;
    mScale = columnLengths(mLocalMatrix);
    mPosition = ZUMath::Vector3(mLocalMatrix.m[12], mLocalMatrix.m[13], mLocalMatrix.m[14]);
    ZUMath::Matrix unscale;
    unscale.m[0] = mScale.x;
    unscale.m[5] = mScale.y;
    unscale.m[10] = mScale.z;
    // Dividing each column by its length leaves unit axes, (0, 2, 0) becoming (0, 1, 0), so that
    // the quaternion is read from a matrix without scale. The translation column is unaffected by
    // this and is cleared separately.
    ZUMath::Matrix r = mLocalMatrix * unscale.inverse();
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    mRotation = r.getQuaternion();
    mLocalInfoStale = false;
    flush(mRotation.x);
    flush(mRotation.y);
    flush(mRotation.z);
    flush(mRotation.w);
}

ZUMath::Vector3 Node::getPosition(TransformSpace space) {
    updateLocalTransformInfo();
    if (space == TRANSFORM_SPACE_WORLD && !mParent.expired()) {
        const ZUMath::Matrix& world = getWorldMatrix();
        return {world.m[12], world.m[13], world.m[14]};
    }
    return mPosition;
}

ZUMath::Vector3 Node::getScale(TransformSpace space) {
    updateLocalTransformInfo();
    if (space == TRANSFORM_SPACE_WORLD && !mParent.expired()) return columnLengths(getWorldMatrix());
    return mScale;
}

ZUMath::Quaternion Node::getRotation() {
    updateLocalTransformInfo();
    return mRotation;
}

void Node::setPerspective(const ZUMath::Vector2& perspective) {
    // An equal value returns early and spares the rebuild. Both fields are set before
    // buildGeometry so that an override sees the new state.
    if (perspective == mPerspective) return;
    mPerspective = perspective;
    mIsPerspective = perspective.x != 0.0f || perspective.y != 0.0f;
    buildGeometry();
}

}  // namespace ZUGraphics
