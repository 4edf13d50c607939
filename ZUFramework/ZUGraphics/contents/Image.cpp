/*
 * Keeps one texture per colour type for a still picture and fills them on demand while drawing. A
 * new path or buffer only raises reload flags; the next render of a flagged type drops the old
 * texture, decodes the source into the SDR slot and, for an HDR type, derives that type's texture
 * from it. A load therefore goes through SDR even when only an HDR texture is wanted. The reload
 * flags, mLoaded and mLoadFailed together decide whether a frame decodes anything.
 */
#include "Image.h"

#include "HdrTextureExtractor.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/Material.h"
#include "editmodel/BitmapBuffer.h"

#include <GLES3/gl32.h>

#include <climits>

#define LOG_TAG "Image"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int64_t kRgbaBytesPerPixel = 4;
}  // namespace

Image::Image(const std::weak_ptr<Context>& context) : Content(context, CONTENT_KIND_IMAGE) { setFlipY(true); }

Image::~Image() = default;

// An SDR content feeds the textures of all three types, so a new source makes each of them stale.
// Clearing mLoadFailed is what lets load try again after a source that could not be decoded.
void Image::raiseReloadFlags() {
    mLoadFailed = false;
    if (mContentColorType == DISPLAY_COLOR_SDR) {
        for (bool& flag : mNeedReload) flag = true;
    } else if (validType(mContentColorType)) {
        mNeedReload[mContentColorType] = true;
    }
}

void Image::setFilePath(const std::string& path) {
    mFilePath = path;
    raiseReloadFlags();
}

void Image::setBuffer(const std::shared_ptr<ZUCore::BitmapBuffer>& buffer) {
    mBuffer = buffer;
    raiseReloadFlags();
}

void Image::setTexture(const std::shared_ptr<Texture2D>& texture, DisplayColorType type) {
    if (!validType(type)) return;
    if (mTextures[type]) mTextures[type]->unLoad();
    mTextures[type] = texture;
}

std::shared_ptr<Texture2D> Image::getTexture(DisplayColorType type) {
    return validType(type) ? mTextures[type] : nullptr;
}

int Image::getCacheTargetSize() {
    const std::shared_ptr<Texture2D>& sdr = mTextures[DISPLAY_COLOR_SDR];
    if (!mLoaded[DISPLAY_COLOR_SDR] || !sdr) return 0;
    // Widening the first factor keeps the product out of 32 bits: 4000 x 3000 gives 48,000,000,
    // while 32768 x 16384 gives 2^31 and is reported as INT_MAX.
    const int64_t bytes = int64_t(sdr->getWidth()) * sdr->getHeight() * kRgbaBytesPerPixel;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

bool Image::loadBuffer(Texture2D& texture) {
    // The array is width x height x 4 bytes of the Java bitmap; a size GL cannot take is not uploaded.
    GLint maxEdge = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxEdge);
    if (mWidth <= 0 || mHeight <= 0 || mWidth > maxEdge || mHeight > maxEdge) return false;
    return texture.loadPicture(mWidth, mHeight, mBuffer->getPixels());
}

void Image::load(DisplayColorType type) {
    if (!validType(type)) return;
    if (mContentColorType != DISPLAY_COLOR_SDR) {
        ZUG_LOGE("[%s] %s Currently Unsupported Direct HDR/HLG Content loading");
        return;
    }
    // A source that failed is not decoded again on every frame.
    if (mLoadFailed) return;
    std::shared_ptr<Texture2D>& sdr = mTextures[DISPLAY_COLOR_SDR];
    sdr = std::make_shared<Texture2D>();
    bool loaded;
    if (mStorageType == IMAGE_STORAGE_BUFFER) {
        // A missing buffer ends the load without setting mLoadFailed, so a later load looks at the
        // buffer again.
        if (!mBuffer || !mBuffer->getPixels()) {
            ZUG_LOGE("[%s] %s buffer is nullptr");
            mLoaded[DISPLAY_COLOR_SDR] = mNeedReload[DISPLAY_COLOR_SDR] = false;
            sdr.reset();
            return;
        }
        loaded = loadBuffer(*sdr);
    } else {
        loaded = sdr->loadTexture(mWidth, mHeight, mFilePath, mOrientation, mTargetWidth, mTargetHeight);
    }
    mLoaded[DISPLAY_COLOR_SDR] = loaded;
    if (!loaded) {
        ZUG_LOGE("[%s] %s Load failed SDR Content : %s ", mName.c_str());
        mNeedReload[DISPLAY_COLOR_SDR] = false;
        mLoadFailed = true;
        return;
    }
    resizeTexture(sdr);
    sdr->setIsPreMultipliedAlpha(true);
    sdr->setIsColorRangeAsLimited(true);
    mNeedReload[DISPLAY_COLOR_SDR] = false;
    ZUG_LOGI("[%s] %s Loaded SDR Content : %s", mName.c_str());
    if (type == DISPLAY_COLOR_SDR) return;
    // The extraction reads the SDR slot, so it has to come after the upload and the tagging above.
    hdrTextureExtract(type);
    mLoaded[type] = true;
    mNeedReload[type] = false;
    ZUG_LOGI("[%s] %s Loaded HDR/HLG Content : %s", mName.c_str());
}

void Image::unload(DisplayColorType type) {
    if (!validType(type)) return;
    auto drop = [this](DisplayColorType t) {
        if (mTextures[t]) {
            mTextures[t]->unLoad();
            mTextures[t].reset();
        }
        mLoaded[t] = false;
    };
    // The SDR texture is the source of the derived ones and load makes it anew, so it goes
    // together with the type asked for. When the type is SDR, the second call finds an empty slot.
    if (mContentColorType == DISPLAY_COLOR_SDR) drop(DISPLAY_COLOR_SDR);
    drop(type);
}

void Image::render(const std::shared_ptr<Material>& material, RenderTargetPoolType, DisplayColorType type) {
    if (!validType(type)) return;
    if (mNeedReload[type]) unload(type);
    if (!isLoaded(type)) load(type);
    if (material) material->setTexture(mTextures[type]);
}

void Image::hdrTextureExtract(DisplayColorType type) {
    if (!validType(type)) return;
    std::shared_ptr<ExtractRGBA16Material> material = HdrTextureExtractor::sharedMaterial(mContext, type);
    if (material) material->setTexture(mTextures[DISPLAY_COLOR_SDR]);
    mTextures[type] = HdrTextureExtractor::extract(mContext, mTextures[DISPLAY_COLOR_SDR], material);
}

}  // namespace ZUGraphics
