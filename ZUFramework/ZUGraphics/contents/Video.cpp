/*
 * Gives the material the current texture of the requested render-target pool, looked up again on
 * each render call, so no texture is kept between frames.
 */
#include "Video.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/Material.h"

#define LOG_TAG "Video"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

void Video::render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType) {
    if (!material) {
        ZUG_LOGE("[%s] %s material is nullptr");
        return;
    }
    if (pool == RENDER_TARGET_POOL_SECONDARY) ZUG_LOGD("[%s] %s Id : %d -> Texture is Secondary", mId);
    std::shared_ptr<Context> context = mContext.lock();
    // With the context gone, the material is left with whatever texture it had.
    if (!context) return;
    material->setTexture(context->getStorageManager()->getCurrentRenderTargetTexture(pool));
}

}  // namespace ZUGraphics
