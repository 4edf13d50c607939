/*
 * Turns a GIF or a list of still images into one texture per frame and picks the one to show from
 * the scene time. A new path list resets the load state; the next render() then unloads and loads,
 * filling the SDR list first and deriving an HDR list from it when the requested type is not SDR.
 * update() only moves the frame index, so it has to run before render() for the material to get
 * the frame of that time. A failed load empties the lists and blocks further attempts until
 * clear() runs, as it does for new paths.
 */
#include "AnimatedImage.h"

#include "HdrTextureExtractor.h"
#include "ImageLoader.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/Material.h"

#include <cmath>

#define LOG_TAG "AnimatedImage"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
// One frame at 30 frames per second, and the interval of a sequence of stills.
constexpr double kFrameIntervalMs = 33.333333;
// Two frames at 30 fps: for a sequence of three or more stills, update(150) gives floor(150 /
// 66.666666) = 2, the third picture.
constexpr double kDefaultIntervalMs = 66.666666;
}  // namespace

AnimatedImage::AnimatedImage(const std::weak_ptr<Context>& context)
    : Content(context, CONTENT_KIND_ANIMATED_IMAGE), mInterval(kDefaultIntervalMs) {
    setFlipY(true);
}

AnimatedImage::~AnimatedImage() = default;

void AnimatedImage::addTexture(const std::shared_ptr<Texture2D>& texture, DisplayColorType type) {
    if (validType(type)) mTextureLists[type].push_back(texture);
}

std::shared_ptr<Texture2D> AnimatedImage::getTexture(DisplayColorType type) {
    // The SDR list must be filled even for an HDR type, because hdrTextureExtract() derives the
    // HDR frames from it. The range check matters since the index survives a new path list and may
    // lie past the end of a shorter one.
    if (validType(type) && !mTextureLists[DISPLAY_COLOR_SDR].empty() && !mTextureLists[type].empty() &&
        mCurrentTargetIndex >= 0 && mCurrentTargetIndex < static_cast<int>(mTextureLists[type].size())) {
        return mTextureLists[type][mCurrentTargetIndex];
    }
    ZUG_LOGE("[%s] %s failed");
    return nullptr;
}

const AnimatedImage::TextureList& AnimatedImage::getTextureList(DisplayColorType type) const {
    // Static, so the reference returned for an invalid type stays valid after the call.
    static const TextureList kEmpty;
    return validType(type) ? mTextureLists[type] : kEmpty;
}

void AnimatedImage::setFilePathList(const std::vector<std::string>& paths) {
    clear();
    for (const std::string& path : paths) {
        ZUG_LOGD("[%s] %s : path : %s", path.c_str());
        mFilePathList.push_back(path);
    }
    mFrameNumber = static_cast<int>(mFilePathList.size());
    mInterval = kDefaultIntervalMs;
    ZUG_LOGD("[%s] %s : frameNumber : %d ", mFrameNumber);
    // Not set back to 0 for a longer list; load() still falls back to the stills unless the first
    // path parses as a GIF.
    if (mFilePathList.size() == 1) mIsGIF = 1;
}

void AnimatedImage::clear() {
    mFilePathList.clear();
    for (TextureList& list : mTextureLists) list.clear();
    for (bool& loaded : mLoaded) loaded = false;
    for (bool& reload : mNeedReload) reload = true;
    mLoadFailed = false;
}

void AnimatedImage::adjustInterval(double& interval) {
    // Rounds to the nearest frame count: 40 ms is 1.2 frames and becomes 33.333333, while 10 ms
    // would round to 0 and is raised to one frame. The minimum also keeps update() from dividing
    // by zero.
    interval = std::max(1.0, std::round(interval / kFrameIntervalMs)) * kFrameIntervalMs;
}

void AnimatedImage::finishLoad(bool loaded, DisplayColorType type) {
    // Both loaders fill only the SDR list, so the SDR flags are set here whatever type was
    // requested; the HDR flags are left to hdrTextureExtract().
    mLoaded[DISPLAY_COLOR_SDR] = loaded;
    mNeedReload[DISPLAY_COLOR_SDR] = false;
    if (!loaded) {
        // Part of an animation is none of it: nothing is shown in its place.
        for (TextureList& list : mTextureLists) list.clear();
        mLoadFailed = true;
        return;
    }
    if (type != DISPLAY_COLOR_SDR) hdrTextureExtract(type);
}

void AnimatedImage::load(DisplayColorType type) {
    // A source that failed is not read again on every frame.
    if (!validType(type) || mLoadFailed) return;
    if (mIsGIF) {
        if (mFilePathList.empty()) return;
        const std::string& path = mFilePathList.front();
        ZUG_LOGD("[%s] %s : GIF path : %s", path.c_str());
        int width = 0, height = 0;
        const ImageFormat format = ImageLoader::parseImage(path, width, height);
        if (format == kGIF || format == kAnimatedGIF) {
            finishLoad(loadGIF(path, width, height), type);
            return;
        }
    }
    finishLoad(loadPNG(), type);
    ZUG_LOGD("[%s] %s");
}

bool AnimatedImage::loadGIF(const std::string& path, int width, int height) {
    std::vector<uint8_t*> frames;
    int frameCount = 0, delayTime = 0;
    const bool loaded = ImageLoader::loadGIFImage(frames, path, width, height, frameCount, delayTime);
    mFrameNumber = frameCount;
    if (frameCount != 0) {
        // The delay is spread evenly over the frames: 1000 for 10 frames gives 100 ms, adjusted to
        // three 30 fps frames. A count of zero keeps the previous interval and avoids the
        // division.
        mInterval = static_cast<double>(delayTime) / frameCount;
        adjustInterval(mInterval);
    }
    // Runs even when the decoder reported failure, so that every returned pixel buffer is freed;
    // finishLoad() then drops the textures made from them.
    for (size_t index = 0; index < frames.size(); ++index) {
        auto texture = std::make_shared<Texture2D>();
        texture->loadTexture(width, height, true, frames[index]);
        texture->setIsPreMultipliedAlpha(true);
        mTextureLists[DISPLAY_COLOR_SDR].push_back(texture);
        delete[] frames[index];
        ZUG_LOGD("[%s] %s : GIF texture %d loaded", static_cast<int>(index));
    }
    return loaded;
}

bool AnimatedImage::loadPNG() {
    // Starts as false so that an empty path list counts as a failed load. The first unreadable
    // picture ends the loop and fails the whole sequence.
    bool loaded = false;
    for (const std::string& path : mFilePathList) {
        auto texture = std::make_shared<Texture2D>();
        loaded = texture->loadTexture(path);
        if (!loaded) {
            ZUG_LOGE("[%s] %s : PNG texture : %s failed to load", path.c_str());
            break;
        }
        texture->setIsPreMultipliedAlpha(true);
        mTextureLists[DISPLAY_COLOR_SDR].push_back(texture);
        ZUG_LOGD("[%s] %s : PNG texture : %s loaded", path.c_str());
    }
    return loaded;
}

void AnimatedImage::update(long time) {
    if (time < 0) return;
    const long step = static_cast<long>(std::floor(static_cast<double>(time) / mInterval));
    // The modulo loops the animation: with 4 frames at 66.666666 ms, time 500 is step 7 and shows
    // frame 3. Without frames the raw step is kept, and getTexture() rejects it.
    mCurrentTargetIndex = static_cast<int>(mFrameNumber != 0 ? step % mFrameNumber : step);
    ZUG_LOGD("[%s] %s currentTargetIndex : %d, size : %d, interval : %f", mCurrentTargetIndex,
             static_cast<int>(mTextureLists[DISPLAY_COLOR_SDR].size()), mInterval);
}

void AnimatedImage::render(const std::shared_ptr<Material>& material, RenderTargetPoolType, DisplayColorType type) {
    if (!validType(type)) return;
    ZUG_LOGD("[%s] %s mNeedReload : %d, isLoaded %d, materialName: %s", mNeedReload[type] ? 1 : 0,
             isLoaded(type) ? 1 : 0, material ? material->getName().c_str() : "");
    // unload() leaves the reload flag set; only a load that reaches finishLoad() or
    // hdrTextureExtract() clears it.
    if (mNeedReload[type]) unload(type);
    if (!isLoaded(type)) load(type);
    // After a failed load the material gets no texture, and skipping getTexture() avoids its error
    // log on every frame.
    if (material) material->setTexture(mLoadFailed ? nullptr : getTexture(type));
}

void AnimatedImage::hdrTextureExtract(DisplayColorType type) {
    if (!validType(type)) return;
    std::shared_ptr<ExtractRGBA16Material> material = HdrTextureExtractor::sharedMaterial(mContext, type);
    std::shared_ptr<Texture2D> current = getTexture(DISPLAY_COLOR_SDR);
    if (material) material->setTexture(current);
    // Replaces the list with a conversion of all SDR frames, not just the current one, so changing
    // frames later needs no further extraction.
    mTextureLists[type] = *HdrTextureExtractor::extract(mContext, mTextureLists[DISPLAY_COLOR_SDR], material);
    mNeedReload[type] = false;
    mLoaded[type] = true;
}

void AnimatedImage::unload(DisplayColorType type) {
    if (!validType(type)) return;
    // With SDR content the source frames go too, because the loaders append to the SDR list and a
    // reload would otherwise queue new frames behind the old ones.
    if (mContentColorType == DISPLAY_COLOR_SDR) {
        mTextureLists[DISPLAY_COLOR_SDR].clear();
        mLoaded[DISPLAY_COLOR_SDR] = false;
    }
    mTextureLists[type].clear();
    mLoaded[type] = false;
}

}  // namespace ZUGraphics
