// The scene-graph node of a timeline layer and of the layer group: its children are the models of the layer's
// items, laid end to end in time in child order (the group's layers all share the group's time). It gives every
// child its local time, loads the contents of the children on screen into the content manager's caches and
// unloads the others, tells the context's item-error listener once of a child on screen whose content cannot be
// loaded, drives the transitions between neighbouring items, keeps only the last visible child active, never
// draws itself, and maps a background or doodle texture onto its rectangle. The layer group tells its layers
// where the timeline ends (the latest end of their items), and an item ending there stays on screen at that time.
// "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/engine/Model.h"

#include <list>

namespace ZUGraphics {

class TransitionAnimation;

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
    // Rebuilds the geometry of the live transition models.
    void buildGeometry() override;
    // The running transitions' models (sized to the last viewport) ahead of the children's models.
    void collectRenderModels(std::shared_ptr<NodeList> list) override;
    void init() override {}
    // Transitions go to the layer's transition list, other animations to the model.
    void attachAnimation(const std::shared_ptr<Animation>& animation) override;
    void detachAnimation(const std::shared_ptr<Animation>& animation) override;
    virtual void setLayerType(LayerType type) { mLayerType = type; }
    virtual LayerType getLayerType() { return mLayerType; }

    void setTotalDuration(long duration) { mTotalDuration = duration; }
    long getTotalDuration() const { return mTotalDuration; }

    // Appends the transition and has the storage manager make the transition buffers.
    void attachTransitionAnimation(const std::shared_ptr<TransitionAnimation>& animation);
    std::list<std::shared_ptr<TransitionAnimation>>& getTransitionAnimationList() { return mTransitionAnimations; }
    // The first transition from `first` to `second`; empty when either is empty or none matches.
    std::shared_ptr<TransitionAnimation> findTransitionAnimation(const std::shared_ptr<Model>& first,
                                                                 const std::shared_ptr<Model>& second);
    // Animates the transitions that reach the visible child at `index` from either neighbour and keeps that
    // neighbour's content loaded.
    void animateTransition(int index, long time, const std::shared_ptr<Model>& current);

    // The matrix that maps a doodle's texture coordinates (0 to 1 across it) onto this layer's rectangle in the
    // screen-sized background copy; a captured image's size (both not −1) scales it by the doodle scale. False,
    // with out the identity, without a parent or with an empty layer size.
    bool calculateBackgroundCoordination(ZUMath::Matrix& out, const ZUMath::Vector3& doodleScale, int width,
                                         int height);

protected:
    // The end of the items laid end to end, and for a group the latest end of its layers', in milliseconds.
    long contentEnd();

    long mTotalDuration = 0;
    long mTimelineEndMs = -1;  // from the group's update; -1 while the layer is in none
    LayerType mLayerType = LAYER_TYPE_NONE;
    std::list<std::shared_ptr<TransitionAnimation>> mTransitionAnimations;
    // The layer holds one use of the storage manager's transition buffers while its list is not empty.
    bool mHoldsTransitionBuffers = false;
    std::vector<std::shared_ptr<Model>> mVisibleChildren;

private:
    void releaseTransitionBuffers();
};

}  // namespace ZUGraphics
