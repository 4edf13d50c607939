/*
 * Supplies the default behaviour of a content, which does nothing on render or update, and the
 * preview-only shrinking of large textures that derived contents can share.
 */
#include "Content.h"

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"

#define LOG_TAG "Content"
#include "ZUGraphics/engine/GraphicsLog.h"

#include <algorithm>

namespace ZUGraphics {

Content::~Content() = default;

bool Content::isLoaded(DisplayColorType type) const { return validType(type) && mLoaded[type]; }

void Content::render(const std::shared_ptr<Material>&, RenderTargetPoolType, DisplayColorType) {}

void Content::update(long) {}

// Replaces the caller's pointer only when a smaller texture was made; on an expired context, in
// export or when the resize yields null, the original stays.
void Content::resizeTexture(std::shared_ptr<Texture2D>& texture) {
    if (!texture) return;
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || context->getViewMode() != VIEW_MODE_PREVIEW) return;
    const int width = texture->getWidth(), height = texture->getHeight();
    const int longer = std::max(width, height);
    if (longer <= mMaxTextureEdge) return;
    // Multiplies in 64 bits before dividing, to keep precision without overflow: with an edge of
    // 1920, 4000 x 3000 becomes 1920 x 1440.
    const int newWidth = static_cast<int>(static_cast<int64_t>(mMaxTextureEdge) * width / longer);
    const int newHeight = static_cast<int>(static_cast<int64_t>(mMaxTextureEdge) * height / longer);
    ZUG_LOGI("[%s] %s Image is resized (%d, %d) -> (%d, %d)", width, height, newWidth, newHeight);
    std::shared_ptr<Texture2D> resized = context->getStorageManager()->resizeTexture(texture, newWidth, newHeight);
    if (resized) texture = resized;
}

}  // namespace ZUGraphics
