#include "Layer.h"

#include "ZUGraphics/engine/Context.h"

#define LOG_TAG "Layer"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
ZUMath::Matrix translation(float x, float y) {
    ZUMath::Matrix m;
    m.m[12] = x;
    m.m[13] = y;
    return m;
}
}  // namespace

std::shared_ptr<Layer> Layer::create(const std::weak_ptr<Context>& context, const std::string& name) {
    auto layer = std::make_shared<Layer>(context, name);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    layer->init();
    return layer;
}

Layer::Layer(const std::weak_ptr<Context>& context, const std::string& name) : Model(context, name) {
    mModelType = MODEL_TYPE_LAYER;
}

Layer::~Layer() { ZUG_LOGD_M("[%s] %s : %s", "~Layer", mName.c_str()); }

void Layer::update(long time) {
    ZUG_LOGI("[%s] %s start : %s", mName.c_str());
    if (!isVisible() && mLayerType == LAYER_TYPE_NONE) return;
    ZUG_LOGI("[%s] %s %s", mName.c_str());
    long offset = 0;
    std::shared_ptr<Node> lastVisible;
    int visibleCount = 0;
    for (const auto& node : mChildren) {
        auto* child = dynamic_cast<Model*>(node.get());
        if (!child) {
            node->update(time - offset);
            continue;
        }
        child->update(time - offset - child->getPadding());
        offset += child->getDuration() + child->getPadding();
        if (child->isVisible()) ++visibleCount;
    }
    // Only the last visible child stays active.
    if (visibleCount < 2) return;
    for (auto it = mChildren.rbegin(); it != mChildren.rend(); ++it) {
        if (!(*it)->isVisible()) continue;
        if (!lastVisible) {
            lastVisible = *it;
            continue;
        }
        (*it)->setActive(false);
    }
}

void Layer::collectRenderModels(std::shared_ptr<NodeList> list) {
    for (const auto& child : mChildren) child->collectRenderModels(list);
}

bool Layer::calculateBackgroundCoordination(ZUMath::Matrix& out, const ZUMath::Vector3& doodleScale, int width,
                                            int height) {
    out = ZUMath::Matrix::IDENTITY;
    std::shared_ptr<Node> parent = mParent.lock();
    std::shared_ptr<Context> context = mContext.lock();
    if (!parent || !context) {
        ZUG_LOGE("[%s] %s parent is nullptr");
        return false;
    }
    const RectInt& viewport = context->getLastViewport();
    const ZUMath::Vector2 resolution(static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s lastViewport : %s", resolution.toString().c_str());
    const ZUMath::Vector2 layerSize(mWidth, mHeight);
    if (layerSize.x == 0.0f || layerSize.y == 0.0f) {
        ZUG_LOGE("[%s] %s layerSize size is invalid");
        return false;
    }
    if (ZUG_DEBUG_ON()) {
        ZUG_LOGD("[%s] %s layerSize : %s, resolution : %s, doodleScale : %s", layerSize.toString().c_str(),
                 resolution.toString().c_str(), doodleScale.toString().c_str());
    }
    ZUMath::Vector2 adjust(1.0f, 1.0f);
    if (width != -1 && height != -1) {
        adjust = ZUMath::Vector2(doodleScale.x * static_cast<float>(width) / layerSize.x,
                                 doodleScale.y * static_cast<float>(height) / layerSize.y);
        if (ZUG_DEBUG_ON()) {
            ZUG_LOGD("[%s] %s mBlendTexture width = %d, height %d adjustRatio %s", width, height,
                     adjust.toString().c_str());
        }
    }
    const ZUMath::Vector3 layerScale = parent->getScale(TRANSFORM_SPACE_WORLD);
    const ZUMath::Vector3 resolutionScale(layerSize.x * layerScale.x * adjust.x / resolution.x,
                                          layerSize.y * layerScale.y * adjust.y / resolution.y, 1.0f);
    if (ZUG_DEBUG_ON()) {
        ZUG_LOGD("[%s] %s resolutionScale : %s, layerScale : %s, doodleScale : %s",
                 resolutionScale.toString().c_str(), layerScale.toString().c_str(), doodleScale.toString().c_str());
    }
    const ZUMath::Vector3 position = parent->getPosition(TRANSFORM_SPACE_WORLD);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s layerPosition : %s", position.toString().c_str());
    const ZUMath::Matrix t = translation(position.x / resolution.x, position.y / resolution.y);
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s translationMatrix : %s", t.toString().c_str());
    const ZUMath::Matrix c = translation(0.5f, 0.5f);
    ZUMath::Matrix s;
    s.m[0] = resolutionScale.x;
    s.m[5] = resolutionScale.y;
    out = t * c * s * c.inverse();
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s coordinatedMatrix : %s", out.toString().c_str());
    return true;
}

}  // namespace ZUGraphics
