/*
 * Draws a running transition on a plane, or leaves the whole frame to its transition animation.
 * Each render call locks the weakly held animation first: a folded frame is drawn by the animation
 * alone, otherwise the animation renders and the inherited plane drawing follows. An animation has
 * to be attached and alive by then, or the frame stays undrawn.
 */
#include "TransitionModel.h"

#include "ZUGraphics/engine/TransitionAnimation.h"

#define LOG_TAG "TransitionModel"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kTransitionShapeObjectType = 2;
}

std::shared_ptr<TransitionModel> TransitionModel::create(const std::weak_ptr<Context>& context,
                                                         const std::string& name, float width, float height) {
    auto model = std::make_shared<TransitionModel>(context, name, width, height);
    model->init();
    return model;
}

TransitionModel::TransitionModel(const std::weak_ptr<Context>& context, const std::string& name, float width,
                                 float height)
    : Shape(context, name, SHAPE_TYPE_PLANE, width, height) {
    mShapeObjectType = kTransitionShapeObjectType;
}

TransitionModel::~TransitionModel() = default;

void TransitionModel::render(const std::shared_ptr<Material>& material, bool force, ModelRenderType renderType,
                             DisplayColorType displayColorType) {
    // The strong reference keeps the animation alive until this call returns, even if its other
    // owners let go meanwhile.
    std::shared_ptr<TransitionAnimation> animation = mTransitionAnimation.lock();
    if (!animation) {
        ZUG_LOGE("[%s] %s TransitionAnimation is nullptr");
        return;
    }
    if (animation->isFolded()) {
        animation->renderFolded(displayColorType);
        return;
    }
    animation->render();
    Shape::render(material, force, renderType, displayColorType);
}

}  // namespace ZUGraphics
