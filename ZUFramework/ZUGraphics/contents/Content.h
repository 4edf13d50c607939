// The image, video, animated image or doodle that a model shows. A content owns the textures of its pixels for
// each display colour type (indexed 0 SDR, 1 HDR10, 2 HLG), knows how to load and free them and hands the current
// one to a material. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/engine/EngineTypes.h"

#include <memory>
#include <string>

namespace ZUGraphics {

class Context;
class Material;
class Texture2D;

enum ContentKind : int32_t {
    CONTENT_KIND_VIDEO = 1,
    CONTENT_KIND_IMAGE = 2,
    CONTENT_KIND_ANIMATED_IMAGE = 3,
    CONTENT_KIND_DOODLE = 4,
};

constexpr int kDisplayColorTypeCount = 3;

class Content {
public:
    Content(const std::weak_ptr<Context>& context, int contentType) : mContext(context), mContentType(contentType) {}
    virtual ~Content();

    virtual void setWidth(int width) { mWidth = width; }
    virtual void setHeight(int height) { mHeight = height; }
    virtual int getWidth() const { return mWidth; }
    virtual int getHeight() const { return mHeight; }
    // Bytes the content holds while loaded, as the image caches count them.
    virtual int getCacheTargetSize() { return 0; }
    virtual void load(DisplayColorType) {}
    virtual void unload(DisplayColorType) {}
    virtual bool isLoaded(DisplayColorType type) const;
    // True once its source could not be loaded, until the source changes.
    virtual bool hasFailedToLoad() const { return false; }
    virtual void render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType type);
    virtual void update(long time);
    // Derives the texture of an HDR colour type from the SDR one.
    virtual void hdrTextureExtract(DisplayColorType type) = 0;

    void setId(int id) { mId = id; }
    int getId() const { return mId; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    int getContentType() const { return mContentType; }
    void setFlipY(bool flip) { mFlipY = flip; }
    bool isFlipY() const { return mFlipY; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    int getOrientation() const { return mOrientation; }
    void setContentColorType(DisplayColorType type) { mContentColorType = type; }
    DisplayColorType getContentColorType() const { return mContentColorType; }

    // In preview, scales a texture whose longer edge exceeds the maximum edge down to it (aspect kept) on the GPU.
    void resizeTexture(std::shared_ptr<Texture2D>& texture);

protected:
    static bool validType(DisplayColorType type) { return type >= 0 && type < kDisplayColorTypeCount; }

    int mMaxTextureEdge = 1920;
    std::weak_ptr<Context> mContext;
    int mId = -1;
    std::string mName;
    int mContentType;
    bool mLoaded[kDisplayColorTypeCount] = {false, false, false};
    bool mFlipY = false;
    int mWidth = 0;
    int mHeight = 0;
    int mOrientation = 0;
    DisplayColorType mContentColorType = DISPLAY_COLOR_SDR;
};

}  // namespace ZUGraphics
