// The scene-graph node of a timeline layer and of the layer group: its children are the models of the layer's
// items, laid end to end in time in child order. It gives every child its local time, keeps only the last visible
// child active, never draws itself, and maps a background or doodle texture onto its rectangle. "ZuGraphics"
// thread only.
#pragma once

#include "ZUGraphics/engine/Model.h"

namespace ZUGraphics {

enum LayerType : int32_t {
    LAYER_TYPE_NONE = 0,
    LAYER_TYPE_MEDIA = 1,
    LAYER_TYPE_IMAGE = 2,
    LAYER_TYPE_DOODLE = 3,
    LAYER_TYPE_CAPTION = 4,
};

class Layer : public Model {
public:
    static std::shared_ptr<Layer> create(const std::weak_ptr<Context>& context, const std::string& name);
    Layer(const std::weak_ptr<Context>& context, const std::string& name);
    ~Layer() override;

    void update(long time) override;
    void buildGeometry() override {}
    void collectRenderModels(std::shared_ptr<NodeList> list) override;
    void init() override {}
    virtual void setLayerType(LayerType type) { mLayerType = type; }
    virtual LayerType getLayerType() { return mLayerType; }

    void setTotalDuration(long duration) { mTotalDuration = duration; }
    long getTotalDuration() const { return mTotalDuration; }

    // The matrix that maps a doodle's texture coordinates (0 to 1 across it) onto this layer's rectangle in the
    // screen-sized background copy; a captured image's size (both not −1) scales it by the doodle scale. False,
    // with out the identity, without a parent or with an empty layer size.
    bool calculateBackgroundCoordination(ZUMath::Matrix& out, const ZUMath::Vector3& doodleScale, int width,
                                         int height);

protected:
    long mTotalDuration = 0;
    LayerType mLayerType = LAYER_TYPE_NONE;
};

}  // namespace ZUGraphics
