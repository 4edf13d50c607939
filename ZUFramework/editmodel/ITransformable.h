// The transform interface of items, layers and the layer group; each forwards to its element's panel.
#pragma once

namespace ZUMath {
// Forward declarations are enough because the interface only passes these types by reference. Code
// that uses the values needs their full definitions.
class Matrix;
class Vector2;
class Vector3;
}  // namespace ZUMath

namespace ZUCore {

// Holds no state of its own. Code with only an Element reaches it by dynamic_cast, as
// firstNonFiniteValue does. An operation added here also needs a forwarding line in the macro
// below, or the classes that rely on the macro become abstract.
class ITransformable {
public:
    // Virtual so that deleting through an ITransformable pointer runs the destructor of the real
    // class.
    virtual ~ITransformable() = default;

    // The reference points into the implementer's storage, with the macro into its panel.
    // Item::update puts a new panel in place, so do not keep a reference across an update; copy
    // the value instead.
    virtual const ZUMath::Matrix& getMatrix() const = 0;
    // The setters return nothing, so a caller cannot learn from this interface whether a value was
    // accepted.
    virtual void setMatrix(const ZUMath::Matrix& matrix) = 0;
    virtual const ZUMath::Matrix& getPerspectiveMatrix() const = 0;
    virtual void setPerspectiveMatrix(const ZUMath::Matrix& matrix) = 0;
    virtual const ZUMath::Vector3& getPosition() const = 0;
    virtual void setPosition(const ZUMath::Vector3& position) = 0;
    virtual const ZUMath::Vector3& getScale() const = 0;
    virtual void setScale(const ZUMath::Vector3& scale) = 0;
    virtual const ZUMath::Vector3& getRotation() const = 0;
    virtual void setRotation(const ZUMath::Vector3& rotation) = 0;
    // A two-component value with its own pair of operations, separate from the perspective matrix
    // above.
    virtual const ZUMath::Vector2& getPerspective() const = 0;
    virtual void setPerspective(const ZUMath::Vector2& perspective) = 0;
    // Width and height are returned by value, so unlike the references above they stay usable
    // after the panel is replaced. They are also the two values of this interface that
    // firstNonFiniteValue tests.
    virtual float getWidth() const = 0;
    virtual void setWidth(float width) = 0;
    virtual float getHeight() const = 0;
    virtual void setHeight(float height) = 0;
};

}  // namespace ZUCore

// Declares the sixteen transform operations of a class that forwards them to its panel `mPanel`.
#define ZUCORE_PANEL_TRANSFORM_OPERATIONS                                                       \
    const ZUMath::Matrix& getMatrix() const override { return mPanel->getMatrix(); }            \
    void setMatrix(const ZUMath::Matrix& matrix) override { mPanel->setMatrix(matrix); }        \
    const ZUMath::Matrix& getPerspectiveMatrix() const override {                               \
        return mPanel->getPerspectiveMatrix();                                                  \
    }                                                                                           \
    void setPerspectiveMatrix(const ZUMath::Matrix& matrix) override {                          \
        mPanel->setPerspectiveMatrix(matrix);                                                   \
    }                                                                                           \
    const ZUMath::Vector3& getPosition() const override { return mPanel->getPosition(); }       \
    void setPosition(const ZUMath::Vector3& position) override { mPanel->setPosition(position); } \
    const ZUMath::Vector3& getRotation() const override { return mPanel->getRotation(); }       \
    void setRotation(const ZUMath::Vector3& rotation) override { mPanel->setRotation(rotation); } \
    const ZUMath::Vector3& getScale() const override { return mPanel->getScale(); }             \
    void setScale(const ZUMath::Vector3& scale) override { mPanel->setScale(scale); }           \
    const ZUMath::Vector2& getPerspective() const override { return mPanel->getPerspective(); } \
    void setPerspective(const ZUMath::Vector2& perspective) override {                          \
        mPanel->setPerspective(perspective);                                                    \
    }                                                                                           \
    float getWidth() const override { return mPanel->getWidth(); }                              \
    void setWidth(float width) override { mPanel->setWidth(width); }                            \
    float getHeight() const override { return mPanel->getHeight(); }                            \
    void setHeight(float height) override { mPanel->setHeight(height); }                        \
    const std::shared_ptr<Panel>& getPanel() const { return mPanel; }
