/*
 * Creates GL textures, fills them from memory, image files, raw pixel files or EGL images, and
 * keeps the state the engine asks about later. A 2D load with pixels runs generate, which makes
 * and binds a new name, then glTexImage2D on that binding; the file variants obtain a buffer, pass
 * it to an in-memory variant and free it. The three concrete classes share the name, size, wrap
 * modes and visible rectangle of the base, and their destructors release the GL name, so the
 * context must be current then.
 */
#include "Texture.h"

#include "TexelBounds.h"
#include "ZUGraphics/contents/ImageLoader.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>

#define LOG_TAG "Texture"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

// Format and internal format of an 8-bit upload by channel count; false for a count GL cannot take this way.
bool channelFormat(int channels, GLenum* format) {
    switch (channels) {
        case 1: *format = GL_LUMINANCE; return true;
        case 2: *format = GL_LUMINANCE_ALPHA; return true;
        case 3: *format = GL_RGB; return true;
        case 4: *format = GL_RGBA; return true;
        default: return false;
    }
}

// Bytes a pixel of a raw upload of this (already defaulted) format and type; 0 for a pair the upload refuses.
int rawBytesPerPixel(int format, int type) {
    if (format == GL_RED) return 1;  // uploaded as GL_R8 with unsigned bytes whatever the type
    struct Pair { int format, type, bytes; };
    static const Pair kPairs[] = {
        {GL_RGBA, GL_UNSIGNED_BYTE, 4},      {GL_RGB, GL_UNSIGNED_BYTE, 3},
        {GL_RGBA, GL_HALF_FLOAT, 8},         {GL_RGBA, GL_FLOAT, 16},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4}, {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1}, {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
        {GL_ALPHA, GL_UNSIGNED_BYTE, 1},
    };
    for (const Pair& p : kPairs) {
        if (p.format == format && p.type == type) return p.bytes;
    }
    return 0;
}

// Each value is defaulted on its own: (0, 0) becomes RGB 5-6-5 at 2 bytes a pixel, (0,
// GL_UNSIGNED_BYTE) becomes RGB at 3, and (GL_RGBA, 0) becomes a pair that rawBytesPerPixel
// refuses. A second pass changes nothing, so the raw file load and the in-memory load it calls can
// both apply it.
void defaultFormatAndType(int& format, int& type) {
    if (format == 0) format = GL_RGB;
    if (type == 0) type = GL_UNSIGNED_SHORT_5_6_5;
}

// Brackets an upload with an unpack alignment of 1 when asked.
class UnpackAlignOne {
public:
    explicit UnpackAlignOne(bool on) : mOn(on) {
        if (mOn) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    // Sets 4, GL's initial value, not whatever was set before. The alignment matters when a row is
    // no multiple of 4 bytes: five RGB pixels take 15, and with 4 GL would step 16 to the next row
    // and skew a tightly packed picture.
    ~UnpackAlignOne() {
        if (mOn) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

private:
    bool mOn;
};

}  // namespace

// ---- Texture

Texture::~Texture() { mDynamicMeta.reset(); }

// Leaves the new name bound to mTarget, which callers rely on: the glTexImage calls and
// bindEGLImage act on the binding, not on mId. On failure mId keeps its former value.
bool Texture::generate() {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return false;
    mId = id;
    mVisibleTexelsKnown = false;
    glBindTexture(mTarget, mId);
    glTexParameterf(mTarget, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    glTexParameterf(mTarget, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(GL_CLAMP_TO_EDGE));
    // GL's initial minification filter uses mipmaps, and a texture with only level 0 filled would
    // then be incomplete and sample black.
    glTexParameterf(mTarget, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glTexParameterf(mTarget, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
    mWrapS = mWrapT = GL_CLAMP_TO_EDGE;
    mMinFilter = GL_LINEAR;
    return true;
}

// Leaves the texture bound. The magnification filter is not mirrored, as it never reads mipmaps
// and so has no say in getVisibleTexels.
void Texture::setParameter(uint32_t name, int mode) {
    glBindTexture(mTarget, mId);
    glTexParameterf(mTarget, name, static_cast<GLfloat>(mode));
    if (name == GL_TEXTURE_WRAP_S) mWrapS = mode;
    if (name == GL_TEXTURE_WRAP_T) mWrapT = mode;
    if (name == GL_TEXTURE_MIN_FILTER) mMinFilter = mode;
}

void Texture::setVisibleTexels(const RectInt& texels) {
    mVisibleTexels = texels;
    mVisibleTexelsKnown = true;
}

bool Texture::getVisibleTexels(RectInt* texels) const {
    // GL_REPEAT would bring in texels from the opposite edge, and a mipmap level averages texels
    // over a wider area, so a sample placed away from the rectangle could still pick up part of
    // it. On false, *texels is left untouched.
    if (!mVisibleTexelsKnown || mId == kNoTextureId || mWrapS != GL_CLAMP_TO_EDGE || mWrapT != GL_CLAMP_TO_EDGE ||
        (mMinFilter != GL_LINEAR && mMinFilter != GL_NEAREST)) {
        return false;
    }
    *texels = mVisibleTexels;
    return true;
}

void Texture::unLoad() {
    mAntiAliasing = false;
    mVisibleTexelsKnown = false;
    if (mId != kNoTextureId) {
        glDeleteTextures(1, &mId);
        mId = kNoTextureId;
    }
}

// mWidth and mHeight must be set beforehand, as they turn the rectangle into texture coordinates.
// For a 1920 x 1080 texture, the crop (480, 270, 960, 540) gives a scale of 0.5, 0.5 and an offset
// of 0.25, 0.25. A rectangle with a zero side is ignored and the former crop stays.
void Texture::setCrop(int x, int y, int width, int height) {
    if (x == mCropRect.x && y == mCropRect.y && width == mCropRect.width && height == mCropRect.height) return;
    if (width == 0 || height == 0) return;
    mCropRect = RectInt{x, y, width, height};
    ZUG_LOGD("[%s] %s CropRect %d %d %d %d, width %d, height %d", x, y, width, height, mWidth, mHeight);
    const float w = static_cast<float>(mWidth), h = static_cast<float>(mHeight);
    mCropMatrix = ZUMath::Matrix::IDENTITY;
    mCropMatrix.setTransform(ZUMath::Vector3(static_cast<float>(width) / w, static_cast<float>(height) / h, 1.0f),
                             ZUMath::Quaternion::IDENTITY,
                             ZUMath::Vector3(static_cast<float>(x) / w, static_cast<float>(y) / h, 0.0f));
    if (ZUG_DEBUG_ON()) ZUG_LOGD("[%s] %s CropMatrix : %s", mCropMatrix.toString().c_str());
    mCropped = x != 0 || y != 0 || width != 0 || height != 0;
}

// Never binds mId itself, so call it while the binding made by generate still stands. A null or
// empty buffer ends in the same failure as a refusal by EGL. The display is kept because
// unbindEGLImage needs it.
bool Texture::bindEGLImage(void* display, android::sp<android::GraphicBuffer>* buffer) {
    mVisibleTexelsKnown = false;
    mEglDisplay = display;
    mEglImage = nullptr;
    if (buffer != nullptr && *buffer != nullptr) {
        mEglImage = eglCreateImageKHR(static_cast<EGLDisplay>(display), EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                                      reinterpret_cast<EGLClientBuffer>((*buffer)->getNativeBuffer()), nullptr);
    }
    if (mEglImage != nullptr) {
        glEGLImageTargetTexture2DOES(mTarget, static_cast<GLeglImageOES>(mEglImage));
        return true;
    }
    ZUG_LOGE("[%s] %s: Error: Creation of EGLImageKHR failed");
    return false;
}

// Clearing mEglImage lets unLoad and the destructor both call this with a single destroy. The
// texture keeps the buffer's storage after the image is gone, until it is deleted or given other
// storage.
void Texture::unbindEGLImage() {
    if (mEglDisplay != nullptr && mEglImage != nullptr) {
        eglDestroyImageKHR(static_cast<EGLDisplay>(mEglDisplay), static_cast<EGLImageKHR>(mEglImage));
        mEglImage = nullptr;
    }
}

// ---- Texture2D

Texture2D::Texture2D() : Texture(GL_TEXTURE_2D) {}

Texture2D::~Texture2D() {
    mFilename.clear();
    mTransparent = false;
    mWidth = mHeight = mRequestedWidth = mRequestedHeight = 0;
    unbindEGLImage();
    Texture::unLoad();
}

void Texture2D::unLoad() {
    unbindEGLImage();
    Texture::unLoad();
}

bool Texture2D::loadTexture() { return generate(); }

// Takes the size from mWidth and mHeight and the layout from mTransparent, so these must be set
// first, as the next overload does. True means that a name was made; GL errors of the upload are
// not read.
bool Texture2D::loadTexture(void* pixels) {
    if (!generate()) return false;
    const GLenum format = mTransparent ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), mWidth, mHeight, 0, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

bool Texture2D::loadTexture(int width, int height, bool transparent, void* pixels) {
    mTransparent = transparent;
    mWidth = width;
    mHeight = height;
    return loadTexture(pixels);
}

bool Texture2D::loadPicture(int width, int height, const uint8_t* rgba) {
    if (!loadTexture(width, height, true, const_cast<uint8_t*>(rgba))) return false;
    // Must follow the upload, since generate forgets the rectangle.
    setVisibleTexels(nonZeroTexels(rgba, width, height));
    return true;
}

bool Texture2D::loadTexture(const std::string& path) {
    mFilename = path;
    uint8_t* buffer = nullptr;
    if (!ImageLoader::loadImage(buffer, path, mWidth, mHeight)) return false;
    const bool loaded = loadPicture(mWidth, mHeight, buffer);
    delete[] buffer;
    return loaded;
}

bool Texture2D::loadTexture(int width, int height, const std::string& path, int orientation, int targetWidth,
                            int targetHeight) {
    mFilename = path;
    mWidth = width;
    mHeight = height;
    mOrientation = orientation;
    // Each axis falls back on its own: a 4000 x 3000 source with targets 1000 and 0 requests 1000
    // x 3000.
    mRequestedWidth = targetWidth != 0 ? targetWidth : width;
    mRequestedHeight = targetHeight != 0 ? targetHeight : height;
    uint8_t* buffer = nullptr;
    // The request goes in, and what the loader leaves here is taken as the size of the buffer, so
    // it becomes mWidth and mHeight. If the load fails, those keep the source size.
    int deliveredWidth = mRequestedWidth, deliveredHeight = mRequestedHeight;
    if (!ImageLoader::loadImage(buffer, path, width, height, orientation, deliveredWidth, deliveredHeight)) {
        return false;
    }
    mWidth = deliveredWidth;
    mHeight = deliveredHeight;
    const bool loaded = loadPicture(mWidth, mHeight, buffer);
    delete[] buffer;
    return loaded;
}

bool Texture2D::loadTexture(int width, int height, int format, int type, const std::string& path, long offset,
                            bool unpackAlignOne) {
    mWidth = width;
    mHeight = height;
    mFilename = path;
    defaultFormatAndType(format, type);
    const int bytesPerPixel = rawBytesPerPixel(format, type);
    if (bytesPerPixel == 0 || width <= 0 || height <= 0) {
        ZUG_LOGE("[%s] %s unsupported raw format 0x%x type 0x%x (%d x %d)", format, type, width, height);
        return false;
    }
    uint8_t* buffer = nullptr;
    if (!ImageLoader::loadRawImage(buffer, path, width, height, bytesPerPixel, offset)) return false;
    const bool loaded = loadTexture(width, height, format, type, buffer, unpackAlignOne);
    delete[] buffer;
    return loaded;
}

bool Texture2D::loadTexture(int width, int height, int format, int type, void* pixels, bool unpackAlignOne) {
    mWidth = width;
    mHeight = height;
    defaultFormatAndType(format, type);
    // Float and half-float pixels are both stored as GL_RGBA16F, so GL_FLOAT input shrinks from 16
    // to 8 bytes a pixel. ES 3 guarantees the linear filtering that generate sets for this format,
    // but not for 32-bit floats.
    GLint internalFormat = format;
    if (format == GL_RED) {
        internalFormat = GL_R8;
        type = GL_UNSIGNED_BYTE;
    } else if (type == GL_FLOAT || type == GL_HALF_FLOAT) {
        internalFormat = GL_RGBA16F;
    } else if (type == GL_UNSIGNED_INT_2_10_10_10_REV) {
        internalFormat = GL_RGB10_A2;
    }
    if (!generate()) return false;
    UnpackAlignOne align(unpackAlignOne);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format),
                 static_cast<GLenum>(type), pixels);
    return true;
}

bool Texture2D::loadTexture(int width, int height, int channels, const std::string& path, long offset,
                            bool unpackAlignOne) {
    mWidth = width;
    mHeight = height;
    mFilename = path;
    GLenum format;
    if (!channelFormat(channels, &format) || width <= 0 || height <= 0) {
        ZUG_LOGE("[%s] %s unsupported channel count %d (%d x %d)", channels, width, height);
        return false;
    }
    uint8_t* buffer = nullptr;
    if (!ImageLoader::loadRawImage(buffer, path, width, height, channels, offset)) return false;
    const bool loaded = loadTexture(width, height, channels, buffer, unpackAlignOne);
    delete[] buffer;
    return loaded;
}

bool Texture2D::loadTexture(int width, int height, int channels, void* pixels, bool unpackAlignOne) {
    GLenum format;
    if (!channelFormat(channels, &format)) {
        ZUG_LOGE("[%s] %s unsupported channel count %d", channels);
        return false;
    }
    mWidth = width;
    mHeight = height;
    // Two channels leave mTransparent as it was. The flag also picks 3 or 4 channels in the
    // updateTexture overload without a count, so a texture of one or two channels has to be
    // updated through the overloads that take one.
    if (channels == 1 || channels == 3) mTransparent = false;
    if (channels == 4) mTransparent = true;
    if (!generate()) return false;
    UnpackAlignOne align(unpackAlignOne);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

bool Texture2D::updateTexture(int x, int y, int width, int height, void* pixels) {
    return Texture2D::updateTexture(x, y, width, height, mTransparent ? 4 : 3, pixels);
}

bool Texture2D::updateTexture(int x, int y, int width, int height, int channels, void* pixels) {
    GLenum format;
    if (mId == kNoTextureId || !channelFormat(channels, &format)) return false;
    // Texels written now may be non-zero outside the remembered rectangle, and a user of the old
    // one would miss them.
    mVisibleTexelsKnown = false;
    glBindTexture(GL_TEXTURE_2D, mId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

// Specifies level 0 anew, so the size and channel count may differ from before, while the GL name
// and its parameters stay.
bool Texture2D::updateTexture(int width, int height, int channels, void* pixels) {
    GLenum format;
    if (mId == kNoTextureId || !channelFormat(channels, &format)) return false;
    mVisibleTexelsKnown = false;
    glBindTexture(GL_TEXTURE_2D, mId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    return true;
}

void Texture2D::setWrapParam(int mode) {
    setParameter(GL_TEXTURE_WRAP_S, mode);
    setParameter(GL_TEXTURE_WRAP_T, mode);
}

void Texture2D::setFilterParam(int mode) {
    setParameter(GL_TEXTURE_MIN_FILTER, mode);
    setParameter(GL_TEXTURE_MAG_FILTER, mode);
}

void Texture2D::setMagFilterParam(int mode) { setParameter(GL_TEXTURE_MAG_FILTER, mode); }
void Texture2D::setMinFilterParam(int mode) { setParameter(GL_TEXTURE_MIN_FILTER, mode); }

// ---- Texture3D

Texture3D::Texture3D() : Texture(GL_TEXTURE_3D) {}

Texture3D::~Texture3D() { Texture::unLoad(); }

bool Texture3D::loadTexture() { return generate(); }

// The sizes are tested before generate, so a refused call makes no name. With depth known to be
// positive, the 0 reported for an empty level cannot match it below.
bool Texture3D::loadTexture(int width, int height, int depth, const uint8_t* rgba) {
    if (width <= 0 || height <= 0 || depth <= 0 || !generate()) return false;
    // generate sets only S and T, and GL starts R at GL_REPEAT, which would blend the first and
    // last slices at the ends.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, width, height, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Storage GL could not give leaves level 0 empty.
    GLint madeDepth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &madeDepth);
    if (madeDepth != depth) {
        ZUG_LOGE("[%s] %s no storage for %d x %d x %d", width, height, depth);
        Texture::unLoad();
        return false;
    }
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    return true;
}

void Texture3D::setWrapParam(int mode) {
    setParameter(GL_TEXTURE_WRAP_S, mode);
    setParameter(GL_TEXTURE_WRAP_T, mode);
    setParameter(GL_TEXTURE_WRAP_R, mode);
}

// ---- TextureOES

TextureOES::TextureOES() : Texture(GL_TEXTURE_EXTERNAL_OES) {}

TextureOES::~TextureOES() {
    Texture::unLoad();
    unbindEGLImage();
    mWidth = mHeight = 0;
}

bool TextureOES::loadTexture() {
    const bool generated = generate();
    ZUG_LOGD_M("[%s] texture id : %d", generated ? mId : 0u);
    return generated;
}

bool TextureOES::loadTexture(int width, int height) {
    mWidth = width;
    mHeight = height;
    return loadTexture();
}

// The arguments are ignored: GL takes no pixel uploads for an external texture, so this only binds
// it for the caller.
bool TextureOES::updateTexture(int, int, int, int) {
    if (mId == kNoTextureId) return false;
    glBindTexture(GL_TEXTURE_EXTERNAL_OES, mId);
    return true;
}

void TextureOES::setWrapParam(int mode) {
    setParameter(GL_TEXTURE_WRAP_S, mode);
    setParameter(GL_TEXTURE_WRAP_T, mode);
}

void TextureOES::setFilterParam(int mode) {
    setParameter(GL_TEXTURE_MIN_FILTER, mode);
    setParameter(GL_TEXTURE_MAG_FILTER, mode);
}

}  // namespace ZUGraphics
