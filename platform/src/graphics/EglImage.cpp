// Stands in for the phone's EGL images of native buffers (EGL_NATIVE_BUFFER_ANDROID): the buffer is uploaded at
// once into a hidden GL texture of the current context, and a real EGL image over that texture is handed out.
// YUV layouts are repacked to one 4:4:4 texture (RGBA8 for 8 bits, RGB10_A2 for 10 bits) whose sampling returns
// the raw code values (code/255, code/1023), as the phone's YUV sampling does. Texture and image are kept per
// buffer and context and refilled from the buffer's memory at each eglCreateImageKHR; they go when the buffer
// goes. Buffers attached to 2D textures (render targets) are read back into their memory at glFinish.
#include "EglInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <vector>

#define LOG_TAG "EGL"
#include <log/log.h>

namespace platform {
namespace egl {
namespace {

using android::GraphicBuffer;
using android::sp;
using android::wp;

constexpr uint32_t kOpaqueAlpha2Bits = 3u << 30;
constexpr int kTenBitShift = 6;  // P010 keeps its 10 bits at the top of each 16-bit sample

enum class Layout { kPacked, kYuv8, kYuv10 };

struct Format {
    Layout layout;
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerPixel;  // of the buffer's packed pixels
    bool swapRedBlue;
};

bool formatOf(int halFormat, Format* f) {
    switch (halFormat) {
        case HAL_PIXEL_FORMAT_RGBA_8888:
        case HAL_PIXEL_FORMAT_RGBX_8888: *f = {Layout::kPacked, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false}; return true;
        case HAL_PIXEL_FORMAT_BGRA_8888: *f = {Layout::kPacked, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, true}; return true;
        case HAL_PIXEL_FORMAT_RGB_888: *f = {Layout::kPacked, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, false}; return true;
        case HAL_PIXEL_FORMAT_RGB_565:
            *f = {Layout::kPacked, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false};
            return true;
        case HAL_PIXEL_FORMAT_RGBA_1010102:
            *f = {Layout::kPacked, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false};
            return true;
        case HAL_PIXEL_FORMAT_RGBA_FP16: *f = {Layout::kPacked, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false}; return true;
        case HAL_PIXEL_FORMAT_YCBCR_420_888:
        case HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED:
        case HAL_PIXEL_FORMAT_YCRCB_420_SP:
        case HAL_PIXEL_FORMAT_YV12: *f = {Layout::kYuv8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 1, false}; return true;
        case HAL_PIXEL_FORMAT_YCBCR_P010:
        case HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS:
            *f = {Layout::kYuv10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 2, false};
            return true;
        default: return false;
    }
}

struct Image {
    EGLDisplay display;
    EGLContext context;
    uint64_t bufferId;
    wp<GraphicBuffer> buffer;
    int width, height, stride, halFormat;
    Format format;
    GLuint texture;
    EGLImageKHR image;
    bool renderTarget;
    std::vector<uint8_t> scratch;  // repacked pixels, kept for the next upload
};

struct Images {
    std::mutex lock;
    std::vector<Image*> images;
    std::vector<std::pair<EGLContext, GLuint>> readFrameBuffers;  // one per context, for write-backs
};

Images& images() {
    static Images* i = new Images;  // never destroyed: images may be released during exit
    return *i;
}

bool inside(const GraphicBuffer& b, const void* first, size_t lastOffset) {
    const uint8_t* base = b.cpuData();
    const uint8_t* p = static_cast<const uint8_t*>(first);
    return p >= base && static_cast<size_t>(p - base) + lastOffset <= b.cpuSize();
}

// The planes of a YUV buffer, checked to lie inside its memory; false when they do not.
bool yuvPlanes(GraphicBuffer& b, const Format& f, android_ycbcr* ycbcr) {
    if (b.lockYCbCr(GraphicBuffer::USAGE_SW_READ_OFTEN, ycbcr) != android::OK) return false;
    const size_t w = b.getWidth(), h = b.getHeight();
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t sample = static_cast<size_t>(f.bytesPerPixel);
    return ycbcr->ystride >= w * sample && inside(b, ycbcr->y, ycbcr->ystride * (h - 1) + w * sample) &&
           inside(b, ycbcr->cb, ycbcr->cstride * (ch - 1) + ycbcr->chroma_step * (cw - 1) + sample) &&
           inside(b, ycbcr->cr, ycbcr->cstride * (ch - 1) + ycbcr->chroma_step * (cw - 1) + sample);
}

bool checkLayout(GraphicBuffer& b, const Format& f) {
    if (b.initCheck() != android::OK || b.cpuData() == nullptr || b.getWidth() == 0 || b.getHeight() == 0 ||
        b.getStride() < b.getWidth()) {
        return false;
    }
    if (f.layout != Layout::kPacked) {
        android_ycbcr ycbcr;
        return yuvPlanes(b, f, &ycbcr);
    }
    const size_t rowBytes = static_cast<size_t>(b.getStride()) * f.bytesPerPixel;
    return rowBytes * (b.getHeight() - 1) + static_cast<size_t>(b.getWidth()) * f.bytesPerPixel <= b.cpuSize();
}

void repackYuv8(GraphicBuffer& b, const Format& f, std::vector<uint8_t>& out) {
    android_ycbcr c;
    yuvPlanes(b, f, &c);
    const int w = static_cast<int>(b.getWidth()), h = static_cast<int>(b.getHeight());
    out.resize(static_cast<size_t>(w) * h * 4);
    uint8_t* dst = out.data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = static_cast<const uint8_t*>(c.y) + c.ystride * y;
        const uint8_t* cbRow = static_cast<const uint8_t*>(c.cb) + c.cstride * (y / 2);
        const uint8_t* crRow = static_cast<const uint8_t*>(c.cr) + c.cstride * (y / 2);
        for (int x = 0; x < w; ++x) {
            *dst++ = yRow[x];
            *dst++ = cbRow[(x / 2) * c.chroma_step];
            *dst++ = crRow[(x / 2) * c.chroma_step];
            *dst++ = 0xFF;
        }
    }
}

void repackYuv10(GraphicBuffer& b, const Format& f, std::vector<uint8_t>& out) {
    android_ycbcr c;
    yuvPlanes(b, f, &c);
    const int w = static_cast<int>(b.getWidth()), h = static_cast<int>(b.getHeight());
    out.resize(static_cast<size_t>(w) * h * 4);
    uint32_t* dst = reinterpret_cast<uint32_t*>(out.data());
    auto sample = [](const uint8_t* p) {
        uint16_t v;
        memcpy(&v, p, sizeof(v));
        return static_cast<uint32_t>(v >> kTenBitShift);
    };
    for (int y = 0; y < h; ++y) {
        const uint8_t* yRow = static_cast<const uint8_t*>(c.y) + c.ystride * y;
        const uint8_t* cbRow = static_cast<const uint8_t*>(c.cb) + c.cstride * (y / 2);
        const uint8_t* crRow = static_cast<const uint8_t*>(c.cr) + c.cstride * (y / 2);
        for (int x = 0; x < w; ++x) {
            const size_t chroma = static_cast<size_t>(x / 2) * c.chroma_step;
            *dst++ = sample(yRow + 2 * x) | sample(cbRow + chroma) << 10 | sample(crRow + chroma) << 20 |
                     kOpaqueAlpha2Bits;
        }
    }
}

// Fills the hidden texture (bound to GL_TEXTURE_2D) from the buffer's memory.
void upload(Image& img, GraphicBuffer& b) {
    const Format& f = img.format;
    const void* pixels = b.cpuData();
    GLint rowLength = static_cast<GLint>(b.getStride());
    if (f.layout == Layout::kYuv8) {
        repackYuv8(b, f, img.scratch);
        pixels = img.scratch.data();
        rowLength = img.width;
    } else if (f.layout == Layout::kYuv10) {
        repackYuv10(b, f, img.scratch);
        pixels = img.scratch.data();
        rowLength = img.width;
    } else if (f.swapRedBlue) {
        img.scratch.assign(b.cpuData(), b.cpuData() + static_cast<size_t>(b.getStride()) * img.height * 4);
        for (size_t i = 0; i + 3 < img.scratch.size(); i += 4) std::swap(img.scratch[i], img.scratch[i + 2]);
        pixels = img.scratch.data();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.width, img.height, f.format, f.type, pixels);
}

void destroy(Image* img, bool contextCurrent) {
    if (img->image != EGL_NO_IMAGE_KHR) realDestroyImage()(img->display, img->image);
    if (contextCurrent && img->texture != 0) glDeleteTextures(1, &img->texture);
    delete img;
}

// Drops the images of the current context whose buffers are gone. Called with the lock held.
void sweepLocked(Images& all, EGLContext current) {
    for (auto it = all.images.begin(); it != all.images.end();) {
        Image* img = *it;
        if (img->context == current && img->buffer.promote() == nullptr) {
            destroy(img, true);
            it = all.images.erase(it);
        } else {
            ++it;
        }
    }
}

Image* findLocked(Images& all, EGLImageKHR image) {
    for (Image* img : all.images) {
        if (img->image == image) return img;
    }
    return nullptr;
}

GLuint readFrameBufferLocked(Images& all, EGLContext ctx) {
    for (const auto& [c, fb] : all.readFrameBuffers) {
        if (c == ctx) return fb;
    }
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    all.readFrameBuffers.emplace_back(ctx, fb);
    return fb;
}

// Reads a render-target image back into its buffer's memory.
void writeBack(Images& all, Image& img, GraphicBuffer& b) {
    if (img.format.layout != Layout::kPacked || img.format.swapRedBlue) return;
    GlStateGuard guard;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFrameBufferLocked(all, img.context));
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, img.texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(kPackReverseRowOrder, GL_FALSE);
    GLint readFormat = 0, readType = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    const bool direct = img.format.type != GL_UNSIGNED_SHORT_5_6_5 ||
                        (static_cast<GLenum>(readFormat) == GL_RGB && static_cast<GLenum>(readType) == img.format.type);
    if (direct) {
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(b.getStride()));
        glReadPixels(0, 0, img.width, img.height, img.format.format, img.format.type, b.cpuData());
    } else {
        // RGB 565 read as RGBA8 where GL offers no 565 read, and packed here.
        img.scratch.resize(static_cast<size_t>(img.width) * img.height * 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.scratch.data());
        for (int y = 0; y < img.height; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(b.cpuData()) + static_cast<size_t>(y) * b.getStride();
            const uint8_t* src = img.scratch.data() + static_cast<size_t>(y) * img.width * 4;
            for (int x = 0; x < img.width; ++x, src += 4) {
                row[x] = static_cast<uint16_t>((src[0] >> 3) << 11 | (src[1] >> 2) << 5 | (src[2] >> 3));
            }
        }
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

}  // namespace

void forgetContextImages(EGLDisplay dpy, EGLContext ctx) {
    Images& all = images();
    std::lock_guard<std::mutex> l(all.lock);
    const bool current = eglGetCurrentContext() == ctx;
    for (auto it = all.images.begin(); it != all.images.end();) {
        if ((*it)->display == dpy && (*it)->context == ctx) {
            destroy(*it, current);
            it = all.images.erase(it);
        } else {
            ++it;
        }
    }
    all.readFrameBuffers.erase(std::remove_if(all.readFrameBuffers.begin(), all.readFrameBuffers.end(),
                                              [&](const auto& e) { return e.first == ctx; }),
                               all.readFrameBuffers.end());
}

void forgetDisplayImages(EGLDisplay dpy) {
    Images& all = images();
    std::lock_guard<std::mutex> l(all.lock);
    for (auto it = all.images.begin(); it != all.images.end();) {
        if ((*it)->display == dpy) {
            destroy(*it, false);
            it = all.images.erase(it);
        } else {
            ++it;
        }
    }
    all.readFrameBuffers.clear();
}

}  // namespace egl
}  // namespace platform

using namespace platform::egl;

extern "C" {

EGLImageKHR cutline_eglCreateImageKHR(EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer clientBuffer,
                                      const EGLint* attribList) {
    if (target != EGL_NATIVE_BUFFER_ANDROID) return realCreateImage()(dpy, ctx, target, clientBuffer, attribList);
    EGLContext current = eglGetCurrentContext();
    if (clientBuffer == nullptr || current == EGL_NO_CONTEXT) {
        ALOGE("eglCreateImageKHR: no buffer or no current context");
        return EGL_NO_IMAGE_KHR;
    }
    GraphicBuffer* b = GraphicBuffer::from(reinterpret_cast<ANativeWindowBuffer*>(clientBuffer));
    Format f;
    if (!formatOf(b->getPixelFormat(), &f)) {
        ALOGE("eglCreateImageKHR: buffer format 0x%x is not supported", b->getPixelFormat());
        return EGL_NO_IMAGE_KHR;
    }
    if (!checkLayout(*b, f)) {
        ALOGE("eglCreateImageKHR: buffer %ux%u (stride %u) of format 0x%x does not fit its memory", b->getWidth(),
              b->getHeight(), b->getStride(), b->getPixelFormat());
        return EGL_NO_IMAGE_KHR;
    }
    Images& all = images();
    std::lock_guard<std::mutex> l(all.lock);
    sweepLocked(all, current);
    GlStateGuard guard;
    for (Image* img : all.images) {
        if (img->context == current && img->bufferId == b->getId()) {
            glBindTexture(GL_TEXTURE_2D, img->texture);
            upload(*img, *b);
            return img->image;
        }
    }
    auto* img = new Image{dpy, current, b->getId(), wp<GraphicBuffer>(b), static_cast<int>(b->getWidth()),
                          static_cast<int>(b->getHeight()), static_cast<int>(b->getStride()), b->getPixelFormat(),
                          f, 0, EGL_NO_IMAGE_KHR, false, {}};
    glGenTextures(1, &img->texture);
    glBindTexture(GL_TEXTURE_2D, img->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, f.internalFormat, img->width, img->height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    upload(*img, *b);
    const EGLint imageList[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE};
    img->image = realCreateImage()(dpy, current, EGL_GL_TEXTURE_2D_KHR,
                                   reinterpret_cast<EGLClientBuffer>(static_cast<uintptr_t>(img->texture)), imageList);
    if (img->image == EGL_NO_IMAGE_KHR) {
        ALOGE("eglCreateImageKHR: no image over the buffer's texture (0x%x)", eglGetError());
        destroy(img, true);
        return EGL_NO_IMAGE_KHR;
    }
    all.images.push_back(img);
    return img->image;
}

EGLBoolean cutline_eglDestroyImageKHR(EGLDisplay dpy, EGLImageKHR image) {
    {
        Images& all = images();
        std::lock_guard<std::mutex> l(all.lock);
        // A native-buffer image stays with its buffer for the next frame; it goes when the buffer goes.
        if (findLocked(all, image) != nullptr) return EGL_TRUE;
    }
    return realDestroyImage()(dpy, image);
}

void cutline_glEGLImageTargetTexture2DOES(unsigned int target, void* image) {
    {
        Images& all = images();
        std::lock_guard<std::mutex> l(all.lock);
        if (Image* img = findLocked(all, image)) {
            if (target == GL_TEXTURE_2D) img->renderTarget = true;
        }
    }
    realImageTargetTexture()(target, image);
}

void cutline_glFinish(void) {
    glFinish();
    EGLContext current = eglGetCurrentContext();
    if (current == EGL_NO_CONTEXT) return;
    Images& all = images();
    std::lock_guard<std::mutex> l(all.lock);
    sweepLocked(all, current);
    for (Image* img : all.images) {
        if (img->context != current || !img->renderTarget) continue;
        if (sp<GraphicBuffer> b = img->buffer.promote()) writeBack(all, *img, *b);
    }
}

}  // extern "C"
