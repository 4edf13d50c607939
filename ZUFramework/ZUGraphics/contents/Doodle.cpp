/*
 * Reads a doodle's captured dump into a colour texture and an optional mask texture, and converts
 * the colour one for HDR input. setCapturedImagePath drives it all: it reads with the content's
 * size, colour type and mask switch as they stand, so these have to be set before the path.
 */
#include "Doodle.h"

#include "HdrTextureExtractor.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"

#include <GLES3/gl32.h>
#include <cmath>

#define LOG_TAG "Doodle"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kSdrPixelBytes = 4;
constexpr int kHdrPixelBytes = 8;
}  // namespace

Doodle::Doodle(const std::weak_ptr<Context>& context) : Content(context, CONTENT_KIND_DOODLE) { mFlipY = false; }

Doodle::~Doodle() = default;

int Doodle::capturedPixelBytes(DisplayColorType contentColorType) {
    return contentColorType == DISPLAY_COLOR_SDR ? kSdrPixelBytes : kHdrPixelBytes;
}

int64_t Doodle::capturedMaskOffset(int width, int height, DisplayColorType contentColorType) {
    // A 100 × 50 doodle has its mask at byte 20000 in SDR (4 bytes a pixel) and at 40000 otherwise
    // (8 bytes). The width is widened first, so the product is formed in 64 bits.
    return static_cast<int64_t>(width) * height * capturedPixelBytes(contentColorType);
}

void Doodle::addStroke(const std::shared_ptr<DoodleStroke>& stroke) {
    ZUG_LOGD("[%s] %s");
    mStrokeList.push_back(stroke);
}

float Doodle::getDiagonal() const {
    const float w = static_cast<float>(mWidth), h = static_cast<float>(mHeight);
    return std::sqrt(w * w + h * h);
}

void Doodle::setCapturedImagePath(const std::string& path) {
    if (path.empty() || path == mCapturedImagePath) return;
    // Stored before reading, so a path whose read failed is not tried again when it is set once
    // more.
    mCapturedImagePath = path;
    mStaticDoodleTexture.reset();
    mStaticDoodleMaskTexture.reset();
    // An unreadable file leaves the texture empty, so the doodle model skips static drawing.
    auto texture = std::make_shared<Texture2D>();
    const int type = mContentColorType == DISPLAY_COLOR_SDR ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT;
    if (texture->loadTexture(mWidth, mHeight, GL_RGBA, type, path, 0, true)) {
        mStaticDoodleTexture = texture;
    } else {
        ZUG_LOGE("[%s] %s captured image %s is not readable", path.c_str());
    }
    if (mHasCapturedMask) {
        auto mask = std::make_shared<Texture2D>();
        const long offset = static_cast<long>(capturedMaskOffset(mWidth, mHeight, mContentColorType));
        if (mask->loadTexture(mWidth, mHeight, GL_RED, GL_UNSIGNED_BYTE, path, offset, true)) {
            mStaticDoodleMaskTexture = mask;
        } else {
            ZUG_LOGE("[%s] %s captured mask of %s is not readable", path.c_str());
        }
    }
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    // Without a context the input stays SDR and the extraction below is skipped.
    if (std::shared_ptr<Context> context = mContext.lock()) context->getDisplayColorType(input, output);
    // Only an SDR dump needs converting; the others were already read as half floats.
    if (input != DISPLAY_COLOR_SDR && mContentColorType == DISPLAY_COLOR_SDR && mStaticDoodleTexture) {
        hdrTextureExtract(input);
    }
}

void Doodle::hdrTextureExtract(DisplayColorType type) {
    if (!validType(type)) return;
    std::shared_ptr<ExtractRGBA16Material> material = HdrTextureExtractor::sharedMaterial(mContext, type);
    if (material) material->setTexture(mStaticDoodleTexture);
    // The result replaces the SDR texture even when it is empty, so a failed extraction leaves no
    // static texture.
    mStaticDoodleTexture = HdrTextureExtractor::extract(mContext, mStaticDoodleTexture, material);
}

}  // namespace ZUGraphics
