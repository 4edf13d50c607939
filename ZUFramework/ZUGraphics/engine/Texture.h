// GL textures of the graphics engine: the abstract texture (GL name and target, size, crop, colour attributes,
// EGL-image binding), the 2D texture with its ways of being filled, the 3D texture of RGBA bytes, and the
// external-image texture of decoded frames. A texture without a GL object holds the name 999999. Graphics thread
// only, EGL context current.
#pragma once

#include "EngineTypes.h"
#include "math/Matrix.h"

#include <memory>
#include <string>
#include <ui/GraphicBuffer.h>

namespace ZUCommon {
struct QOR_ST2094_40;
}

namespace ZUGraphics {

class Texture {
public:
    virtual ~Texture();
    virtual uint32_t getId() const { return mId; }
    virtual uint32_t getType() const { return mTarget; }
    virtual int getWidth() const { return mWidth; }
    virtual int getHeight() const { return mHeight; }
    virtual int getCropWidth() const { return mCropped ? mCropRect.width : mWidth; }
    virtual int getCropHeight() const { return mCropped ? mCropRect.height : mHeight; }
    virtual void setCrop(int x, int y, int width, int height);
    virtual ZUMath::Matrix& getCropMatrix() { return mCropMatrix; }
    virtual bool isCropped() const { return mCropped; }
    virtual void load() {}
    virtual void unLoad();
    virtual bool loadTexture() = 0;

    void deleteTexture() { unLoad(); }
    // Creates an EGL image of the buffer and attaches it to the texture bound to this texture's target.
    bool bindEGLImage(void* display, android::sp<android::GraphicBuffer>* buffer);
    void unbindEGLImage();

    void setEnableAntiAliasing(bool on) { mAntiAliasing = on; }
    bool isEnableAntiAliasing() const { return mAntiAliasing; }
    void setIsPreMultipliedAlpha(bool on) { mPreMultipliedAlpha = on; }
    bool isPreMultipliedAlpha() const { return mPreMultipliedAlpha; }
    void setIsColorRangeAsLimited(bool on) { mLimitedRange = on; }
    bool isColorRangeAsLimited() const { return mLimitedRange; }
    void setColorNits(float nits) { mColorNits = nits; }
    float getColorNits() const { return mColorNits; }
    void setDynamicMeta(const std::shared_ptr<ZUCommon::QOR_ST2094_40>& meta) { mDynamicMeta = meta; }
    std::shared_ptr<ZUCommon::QOR_ST2094_40> getDynamicMeta() const { return mDynamicMeta; }
    // Every texel's alpha is one, as its last writer knows; false when unknown.
    void setOpaque(bool opaque) { mOpaque = opaque; }
    bool isOpaque() const { return mOpaque; }
    // The rectangle of the texels that are not zero in every channel (rows counted from the first uploaded), as
    // the picture uploaded last showed; any other write of the texels forgets it.
    void setVisibleTexels(const RectInt& texels);
    // The rectangle when known and the texture is sampled clamped to its edges without mipmaps: a sample that
    // takes nothing of it then reads zeros. False otherwise.
    bool getVisibleTexels(RectInt* texels) const;

protected:
    explicit Texture(uint32_t target) : mTarget(target) {}
    // Generates a GL name, binds it to the target and sets the default parameters; false when GL gives none.
    bool generate();
    void setParameter(uint32_t name, int mode);

    uint32_t mTarget;
    uint32_t mId = kNoTextureId;
    int mWidth = 0;
    int mHeight = 0;
    int mOrientation = 0;
    RectInt mCropRect;
    ZUMath::Matrix mCropMatrix;
    bool mCropped = false;
    int mRequestedWidth = 0;
    int mRequestedHeight = 0;
    void* mEglImage = nullptr;
    void* mEglDisplay = nullptr;
    bool mAntiAliasing = false;
    bool mPreMultipliedAlpha = false;
    bool mLimitedRange = false;
    float mColorNits = 200.0f;
    std::shared_ptr<ZUCommon::QOR_ST2094_40> mDynamicMeta;
    bool mOpaque = false;
    RectInt mVisibleTexels;
    bool mVisibleTexelsKnown = false;
    // As generate and setParameter set them.
    int mWrapS = 0;
    int mWrapT = 0;
    int mMinFilter = 0;
};

class Texture2D : public Texture {
public:
    Texture2D();
    ~Texture2D() override;
    void unLoad() override;

    bool loadTexture() override;
    virtual bool updateTexture(int x, int y, int width, int height, void* pixels);
    virtual bool updateTexture(int x, int y, int width, int height, int channels, void* pixels);
    virtual bool updateTexture(int width, int height, int channels, void* pixels);
    virtual bool isTransparent() const { return mTransparent; }

    // RGBA when transparent, else RGB, unsigned bytes; uninitialised storage when pixels is null.
    bool loadTexture(void* pixels);
    bool loadTexture(int width, int height, bool transparent, void* pixels);
    // The RGBA pixels of a picture, with its visible texels noted.
    bool loadPicture(int width, int height, const uint8_t* rgba);
    // Decoded through ImageLoader at the file's size, as RGBA pictures.
    bool loadTexture(const std::string& path);
    bool loadTexture(int width, int height, const std::string& path, int orientation, int targetWidth,
                     int targetHeight);
    // A raw pixel file read from the offset, uploaded with the explicit format and type.
    bool loadTexture(int width, int height, int format, int type, const std::string& path, long offset,
                     bool unpackAlignOne);
    bool loadTexture(int width, int height, int format, int type, void* pixels, bool unpackAlignOne);
    // A raw 8-bit file of `channels` bytes a pixel, uploaded by channel count.
    bool loadTexture(int width, int height, int channels, const std::string& path, long offset, bool unpackAlignOne);
    bool loadTexture(int width, int height, int channels, void* pixels, bool unpackAlignOne);

    void setWrapParam(int mode);
    void setFilterParam(int mode);
    void setMagFilterParam(int mode);
    void setMinFilterParam(int mode);
    const std::string& getFilename() const { return mFilename; }

private:
    std::string mFilename;
    bool mTransparent = true;
};

// RGBA8 with linear filtering, clamped to its edges along all three axes unless set otherwise.
class Texture3D : public Texture {
public:
    Texture3D();
    ~Texture3D() override;

    bool loadTexture() override;
    // Texels in rows of width, slices of height rows, depth slices; false when GL gives no storage.
    bool loadTexture(int width, int height, int depth, const uint8_t* rgba);
    int getDepth() const { return mDepth; }
    void setWrapParam(int mode);

private:
    int mDepth = 0;
};

class TextureOES : public Texture {
public:
    TextureOES();
    ~TextureOES() override;
    bool loadTexture() override;
    virtual bool updateTexture(int, int, int, int);

    bool loadTexture(int width, int height);
    void setWrapParam(int mode);
    void setFilterParam(int mode);
};

}  // namespace ZUGraphics
