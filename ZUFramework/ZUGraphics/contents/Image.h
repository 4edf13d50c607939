// The content of an image item: a still picture from a file or from a bitmap handed over by Java. The SDR texture
// is decoded from the source; the HDR10 and HLG textures are derived from it on the GPU when the scene is drawn in
// that colour type. A new source raises reload flags, so the next render decodes it. A source that cannot be
// decoded is not tried again until it changes. "ZuGraphics" thread only.
#pragma once

#include "Content.h"
#include "editmodel/ZuCoreTypes.h"

#include <memory>
#include <string>

namespace ZUCore {
struct BitmapBuffer;
}

namespace ZUGraphics {

using ZUCore::ImageStorageType;
using ZUCore::IMAGE_STORAGE_BUFFER;
using ZUCore::IMAGE_STORAGE_FILE;

class Image : public Content {
public:
    explicit Image(const std::weak_ptr<Context>& context);
    ~Image() override;

    int getCacheTargetSize() override;
    void load(DisplayColorType type) override;
    void unload(DisplayColorType type) override;
    void render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType type) override;
    void hdrTextureExtract(DisplayColorType type) override;
    bool hasFailedToLoad() const override { return mLoadFailed; }

    // Unloads the texture held for the type before storing the new one.
    virtual void setTexture(const std::shared_ptr<Texture2D>& texture, DisplayColorType type);
    virtual std::shared_ptr<Texture2D> getTexture(DisplayColorType type);
    virtual void setFilePath(const std::string& path);
    virtual const std::string& getFilePath() const { return mFilePath; }
    virtual void setImageStorageType(ImageStorageType type) { mStorageType = type; }
    virtual ImageStorageType getImageStorageType() const { return mStorageType; }
    virtual void setBuffer(const std::shared_ptr<ZUCore::BitmapBuffer>& buffer);
    virtual std::shared_ptr<ZUCore::BitmapBuffer> getBuffer() const { return mBuffer; }

    void setTargetWidth(int width) { mTargetWidth = width; }
    int getTargetWidth() const { return mTargetWidth; }
    void setTargetHeight(int height) { mTargetHeight = height; }
    int getTargetHeight() const { return mTargetHeight; }

private:
    // The reload flag of the content colour type, or all three for an SDR content.
    void raiseReloadFlags();
    // Uploads the bitmap buffer's pixels at the content size; false for a size GL cannot take.
    bool loadBuffer(Texture2D& texture);

    ImageStorageType mStorageType = IMAGE_STORAGE_FILE;
    std::string mFilePath;
    std::shared_ptr<ZUCore::BitmapBuffer> mBuffer;
    std::shared_ptr<Texture2D> mTextures[kDisplayColorTypeCount];
    bool mNeedReload[kDisplayColorTypeCount] = {false, false, false};
    bool mLoadFailed = false;  // the current source could not be decoded or uploaded
    int mTargetWidth = 0;
    int mTargetHeight = 0;
};

}  // namespace ZUGraphics
