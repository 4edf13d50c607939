// Stands in for the phone's EGL images of native buffers (EGL_NATIVE_BUFFER_ANDROID): the buffer is uploaded at
// once into a hidden GL texture of the current context, and a real EGL image over that texture is handed out.
// YUV layouts are repacked to one 4:4:4 texture (RGBA8 for 8 bits, RGB10_A2 for 10 bits) whose sampling returns
// the raw code values (code/255, code/1023), as the phone's YUV sampling does. Texture and image belong to a
// buffer and context while the client holds an image of the buffer, and are refilled from the buffer's memory at
// each eglCreateImageKHR; when the client destroys the image they are kept as a spare, which the next image of
// the same size and texture format on that context takes over (a few spares a context, the oldest first). Buffers
// attached to 2D textures (render targets) are read back into their memory at glFinish and keep their texture
// and image until the buffer goes.
#include "EglInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define LOG_TAG "EGL"
#include <log/log.h>

namespace platform {
namespace egl {
namespace {

using android::GraphicBuffer;
using android::sp;
using android::wp;

constexpr uint32_t kOpaqueAlpha2Bits = 3u << 30;
constexpr uint32_t kOpaqueAlpha8Bits = 0xFFu << 24;
constexpr int kRepackBandRows = 64;  // rows repacked and uploaded together: about 0.5 MB at 1080p, cache-sized
constexpr int kTenBitShift = 6;  // P010 keeps its 10 bits at the top of each 16-bit sample
// Textures a context keeps after their images were destroyed, for the images it makes next: enough for the
// images it holds at once (the frames of two clips in a transition) and the one a frame still being drawn
// samples; images made and destroyed one after the other share them, the oldest first.
constexpr size_t kMaxSpareImagesPerContext = 3;
// Where a spare is larger than this, a context keeps one spare fewer (memory before pace).
constexpr int64_t kDeepSparesMaxPixels = 1920 * 1088;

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

// A hidden texture and the real image over it: held for a buffer, or a spare (no buffer) waiting for the next.
struct Image {
    EGLDisplay display;
    EGLContext context;
    uint64_t bufferId;  // 0 for a spare
    wp<GraphicBuffer> buffer;
    int width, height;
    Format format;  // of the buffer it holds
    GLuint texture;
    EGLImageKHR image;
    bool renderTarget;
    int holds;         // images the client made of the buffer and has not destroyed
    uint64_t sparedAt;  // when it became a spare (the order of the spares); 0 while held
};

struct Images {
    std::mutex lock;
    std::vector<Image*> images;
    std::vector<std::pair<EGLContext, GLuint>> readFrameBuffers;  // one per context, for write-backs
    std::vector<uint8_t> scratch;  // repacked or read-back pixels of the call in progress
    uint64_t spares = 0;           // spares made so far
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

// One row of 8-bit YCbCr as RGBA8 texels (Y, Cb, Cr, 255), from pixel `from` on; the general form.
void yuv8Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t step, int from, int w, uint32_t* dst) {
    for (int x = from; x < w; ++x) {
        const size_t c = static_cast<size_t>(x / 2) * step;
        dst[x] = y[x] | static_cast<uint32_t>(cb[c]) << 8 | static_cast<uint32_t>(cr[c]) << 16 | kOpaqueAlpha8Bits;
    }
}

// One row of 10-bit YCbCr as RGB10_A2 texels (Y | Cb << 10 | Cr << 20, opaque), from pixel `from` on.
void yuv10Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t step, int from, int w, uint32_t* dst) {
    auto sample = [](const uint8_t* p) {
        uint16_t v;
        memcpy(&v, p, sizeof(v));
        return static_cast<uint32_t>(v >> kTenBitShift);
    };
    for (int x = from; x < w; ++x) {
        const size_t c = static_cast<size_t>(x / 2) * step;
        dst[x] = sample(y + 2 * x) | sample(cb + c) << 10 | sample(cr + c) << 20 | kOpaqueAlpha2Bits;
    }
}

#if defined(__SSE2__)
// Semi-planar 8-bit rows (NV12, NV21), 16 pixels a step; returns the first pixel left for the general form.
int semiPlanar8Row(const uint8_t* y, const uint8_t* chroma, bool crFirst, int w, uint32_t* dst) {
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + x));
        const __m128i first = _mm_and_si128(pairs, lowBytes);
        const __m128i second = _mm_srli_epi16(pairs, 8);
        __m128i cb = crFirst ? second : first;
        __m128i cr = crFirst ? first : second;
        cb = _mm_or_si128(cb, _mm_slli_epi16(cb, 8));  // each pair's Cb for both of its pixels
        cr = _mm_or_si128(cr, _mm_slli_epi16(cr, 8));
        const __m128i yCbLow = _mm_unpacklo_epi8(luma, cb), yCbHigh = _mm_unpackhi_epi8(luma, cb);
        const __m128i crALow = _mm_unpacklo_epi8(cr, alpha), crAHigh = _mm_unpackhi_epi8(cr, alpha);
        __m128i* out = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(yCbLow, crALow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(yCbLow, crALow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(yCbHigh, crAHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(yCbHigh, crAHigh));
    }
    return x;
}

// P010 rows (Cb then Cr in each 32-bit chroma pair), 8 pixels a step; returns the first pixel left.
int p010Row(const uint8_t* y, const uint8_t* chroma, int w, uint32_t* dst) {
    const __m128i cbBits = _mm_set1_epi32(0xFFC0);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaqueAlpha2Bits));
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m128i luma =
            _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x)), kTenBitShift);
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + 2 * x));
        const __m128i cb = _mm_slli_epi32(_mm_and_si128(pairs, cbBits), 10 - kTenBitShift);
        const __m128i cr = _mm_slli_epi32(_mm_srli_epi32(pairs, 16 + kTenBitShift), 20);
        const __m128i c = _mm_or_si128(_mm_or_si128(cb, cr), alpha);
        __m128i* out = reinterpret_cast<__m128i*>(dst + x);
        _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(luma, zero), _mm_unpacklo_epi32(c, c)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(luma, zero), _mm_unpackhi_epi32(c, c)));
    }
    return x;
}
#endif

// Repacks rows [top, top + rows) of a YUV buffer into `out` (width texels a row) as 4:4:4 texels.
void repackYuv(const android_ycbcr& c, bool tenBit, int width, int top, int rows, uint32_t* out) {
    const auto* cb = static_cast<const uint8_t*>(c.cb);
    const auto* cr = static_cast<const uint8_t*>(c.cr);
    for (int y = top; y < top + rows; ++y, out += width) {
        const uint8_t* yRow = static_cast<const uint8_t*>(c.y) + c.ystride * y;
        const size_t chromaRow = c.cstride * static_cast<size_t>(y / 2);
        int from = 0;
#if defined(__SSE2__)
        if (!tenBit && c.chroma_step == 2 && (cr == cb + 1 || cb == cr + 1)) {
            from = semiPlanar8Row(yRow, std::min(cb, cr) + chromaRow, cb > cr, width, out);
        } else if (tenBit && c.chroma_step == 4 && cr == cb + 2) {
            from = p010Row(yRow, cb + chromaRow, width, out);
        }
#endif
        if (tenBit) {
            yuv10Row(yRow, cb + chromaRow, cr + chromaRow, c.chroma_step, from, width, out);
        } else {
            yuv8Row(yRow, cb + chromaRow, cr + chromaRow, c.chroma_step, from, width, out);
        }
    }
}

// Fills the hidden texture (bound to GL_TEXTURE_2D) from the buffer's memory. YUV is repacked a band of rows at
// a time and each band uploaded while it is still in the cache.
void upload(Images& all, Image& img, GraphicBuffer& b) {
    const Format& f = img.format;
    std::vector<uint8_t>& scratch = all.scratch;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (f.layout != Layout::kPacked) {
        android_ycbcr c;
        yuvPlanes(b, f, &c);
        const int band = std::min(img.height, kRepackBandRows);
        scratch.resize(static_cast<size_t>(img.width) * band * 4);
        auto* texels = reinterpret_cast<uint32_t*>(scratch.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (int top = 0; top < img.height; top += band) {
            const int rows = std::min(band, img.height - top);
            repackYuv(c, f.layout == Layout::kYuv10, img.width, top, rows, texels);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, img.width, rows, f.format, f.type, texels);
        }
        return;
    }
    const void* pixels = b.cpuData();
    if (f.swapRedBlue) {
        scratch.assign(b.cpuData(), b.cpuData() + static_cast<size_t>(b.getStride()) * img.height * 4);
        for (size_t i = 0; i + 3 < scratch.size(); i += 4) std::swap(scratch[i], scratch[i + 2]);
        pixels = scratch.data();
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(b.getStride()));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, img.width, img.height, f.format, f.type, pixels);
}

void destroy(Image* img, bool contextCurrent) {
    if (img->image != EGL_NO_IMAGE_KHR) realDestroyImage()(img->display, img->image);
    if (contextCurrent && img->texture != 0) glDeleteTextures(1, &img->texture);
    delete img;
}

bool isSpare(const Image& img) { return img.sparedAt != 0; }

// Drops the images of the current context whose buffers are gone, and its oldest spares beyond the few it keeps.
// Called with the lock held.
void sweepLocked(Images& all, EGLContext current) {
    size_t spares = 0, kept = kMaxSpareImagesPerContext;
    for (auto it = all.images.begin(); it != all.images.end();) {
        Image* img = *it;
        if (img->context == current && !isSpare(*img) && img->buffer.promote() == nullptr) {
            destroy(img, true);
            it = all.images.erase(it);
        } else {
            if (img->context == current && isSpare(*img)) {
                ++spares;
                if (static_cast<int64_t>(img->width) * img->height > kDeepSparesMaxPixels) {
                    kept = kMaxSpareImagesPerContext - 1;
                }
            }
            ++it;
        }
    }
    for (; spares > kept; --spares) {
        auto oldest = all.images.end();
        for (auto it = all.images.begin(); it != all.images.end(); ++it) {
            if ((*it)->context == current && isSpare(**it) &&
                (oldest == all.images.end() || (*it)->sparedAt < (*oldest)->sparedAt)) {
                oldest = it;
            }
        }
        destroy(*oldest, true);
        all.images.erase(oldest);
    }
}

// The oldest spare of the context with a texture of this size and format, or null; the oldest is the likeliest
// to have no draw pending that still samples it.
Image* takeSpareLocked(Images& all, EGLContext current, int width, int height, GLenum internalFormat) {
    Image* found = nullptr;
    for (Image* img : all.images) {
        if (img->context == current && isSpare(*img) && img->width == width && img->height == height &&
            img->format.internalFormat == internalFormat && (found == nullptr || img->sparedAt < found->sparedAt)) {
            found = img;
        }
    }
    return found;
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
        std::vector<uint8_t>& scratch = all.scratch;
        scratch.resize(static_cast<size_t>(img.width) * img.height * 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
        for (int y = 0; y < img.height; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(b.cpuData()) + static_cast<size_t>(y) * b.getStride();
            const uint8_t* src = scratch.data() + static_cast<size_t>(y) * img.width * 4;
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
            ++img->holds;
            glBindTexture(GL_TEXTURE_2D, img->texture);
            upload(all, *img, *b);
            return img->image;
        }
    }
    const int width = static_cast<int>(b->getWidth()), height = static_cast<int>(b->getHeight());
    if (Image* img = takeSpareLocked(all, current, width, height, f.internalFormat)) {
        img->bufferId = b->getId();
        img->buffer = b;
        img->format = f;
        img->holds = 1;
        img->sparedAt = 0;
        glBindTexture(GL_TEXTURE_2D, img->texture);
        upload(all, *img, *b);
        return img->image;
    }
    auto* img = new Image{dpy, current, b->getId(), wp<GraphicBuffer>(b), width, height, f, 0, EGL_NO_IMAGE_KHR,
                          false, 1, 0};
    glGenTextures(1, &img->texture);
    glBindTexture(GL_TEXTURE_2D, img->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, f.internalFormat, img->width, img->height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    upload(all, *img, *b);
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
        Image* img = findLocked(all, image);
        if (img == nullptr) return realDestroyImage()(dpy, image);
        // A render target stays with its buffer; another image's texture becomes a spare once no image of the
        // buffer is held. Spares beyond the few kept go at the context's next sweep.
        if (!img->renderTarget && !isSpare(*img) && --img->holds <= 0) {
            img->bufferId = 0;
            img->buffer.clear();
            img->sparedAt = ++all.spares;
        }
    }
    return EGL_TRUE;
}

void cutline_glEGLImageTargetTexture2DOES(unsigned int target, void* image) {
    {
        Images& all = images();
        std::lock_guard<std::mutex> l(all.lock);
        if (Image* img = findLocked(all, image)) {
            if (target == GL_TEXTURE_2D && !isSpare(*img)) img->renderTarget = true;
        }
    }
    if (target == GL_TEXTURE_2D) {
        GLint texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        dropYuvImage(static_cast<GLuint>(texture));  // its pixels are the image's now
        dropTextureClear(static_cast<GLuint>(texture));
        imageGivenToTexture(static_cast<GLuint>(texture));
    }
    realImageTargetTexture()(target, image);
}

void cutline_glFinish(void) {
    doTextureClear();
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
