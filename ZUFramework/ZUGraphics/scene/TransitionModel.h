// The full-screen plane on which a running transition is drawn: it first lets its transition animation finish
// the transition's drawing state, then draws itself as a plane with the material the animation set; in a frame
// the transition pass folded, the animation draws the two items in its place. "ZuGraphics" thread only.
#pragma once

#include "Shape.h"

namespace ZUGraphics {

class TransitionAnimation;

class TransitionModel : public Shape {
public:
    static std::shared_ptr<TransitionModel> create(const std::weak_ptr<Context>& context, const std::string& name,
                                                   float width, float height);
    TransitionModel(const std::weak_ptr<Context>& context, const std::string& name, float width, float height);
    ~TransitionModel() override;

    // Without a live animation: logs the error and draws nothing.
    void render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                DisplayColorType displayColorType) override;
    void setTransitionAnimation(const std::weak_ptr<TransitionAnimation>& animation) { mTransitionAnimation = animation; }
    std::weak_ptr<TransitionAnimation> getTransitionAnimation() const { return mTransitionAnimation; }

private:
    std::weak_ptr<TransitionAnimation> mTransitionAnimation;
};

}  // namespace ZUGraphics
