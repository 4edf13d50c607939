// Stands in for a phone driver's sampling of YUV buffers (see YuvTexture.h): a texture given a picture keeps a
// copy of it, one list a thread; the GL calls of WindowCopy.cpp convert it into the texture's pixels where they
// need them (a band of rows at a time, each uploaded while it is in the cache) and the swap presents it as it is.
#include <platform/YuvTexture.h>

#include "EglInternal.h"

#include <algorithm>
#include <string>
#include <libyuv/convert.h>

namespace platform {
namespace egl {
namespace {

constexpr int kImageBandRows = 64;  // rows converted and uploaded at a time; even, so that bands start a chroma row
constexpr int kImageRgbaBytes = 4;
constexpr size_t kSpareBytes = 8u << 20;  // plane stores kept for the next pictures: two 1080p ones
// Bytes of the plane stores a thread keeps at once (a dozen 4K pictures): past them spare stores go, then the
// pictures given longest ago are converted into their textures. A kept picture takes 12 bits a pixel where its
// converted texture would take 32, so any size is kept while the budget allows.
constexpr size_t kKeptPictureBytes = 160u << 20;

struct YuvImages {
    std::vector<YuvImage> held;
    uint64_t given = 0;  // pictures given so far: a held picture's `serial` is its place in that order
    std::vector<std::shared_ptr<std::vector<uint8_t>>> spare;
    std::vector<uint8_t> band;
};

YuvImages& yuvImages() {
    thread_local YuvImages images;
    return images;
}

void releaseImage(YuvImages& all, std::vector<YuvImage>::iterator it) {
    size_t spare = it->planes != nullptr && it->planes.use_count() == 1 ? it->planes->capacity() : kSpareBytes + 1;
    for (const auto& store : all.spare) spare += store->capacity();
    if (spare <= kSpareBytes) all.spare.push_back(std::move(it->planes));
    all.held.erase(it);
}

// A plane store no other picture shares: a spare one when there is one.
std::shared_ptr<std::vector<uint8_t>> ownStore(YuvImages& all) {
    if (all.spare.empty()) return std::make_shared<std::vector<uint8_t>>();
    std::shared_ptr<std::vector<uint8_t>> store = std::move(all.spare.back());
    all.spare.pop_back();
    return store;
}

std::vector<YuvImage>::iterator findImage(YuvImages& all, EGLContext context, GLuint texture) {
    return std::find_if(all.held.begin(), all.held.end(),
                        [&](const YuvImage& i) { return i.context == context && i.texture == texture; });
}

// The picture `texture` holds, a new one (without planes) when it holds none.
YuvImage& heldFor(YuvImages& all, EGLContext context, GLuint texture) {
    auto it = findImage(all, context, texture);
    if (it != all.held.end()) return *it;
    YuvImage& image = all.held.emplace_back();
    image.context = context;
    image.texture = texture;
    return image;
}

// `texture` is given pixels of its whole size: a clear of it left undone goes, copies of it are no longer known.
void replacedWhole(GLuint texture) {
    dropTextureClear(texture);
    textureWritten(texture);
}

// A picture's pixels into its texture, bottom row first, as GL keeps a texture's rows.
void uploadPicture(GLuint texture, const media::YuvPlanes& planes, int width, int height,
                   const media::ColorDescription& colors, std::vector<uint8_t>& band) {
    waitTextureRead(texture);
    GlStateGuard guard;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, kImageRgbaBytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const size_t bandBytes = static_cast<size_t>(width) * kImageBandRows * kImageRgbaBytes;
    if (band.size() < bandBytes) band.resize(bandBytes);
    for (int top = 0; top < height; top += kImageBandRows) {
        const int rows = std::min(kImageBandRows, height - top);
        media::YuvPlanes part = planes;
        part.y += static_cast<size_t>(top) * planes.yStride;
        part.u += static_cast<size_t>(top / 2) * planes.chromaStride;
        part.v += static_cast<size_t>(top / 2) * planes.chromaStride;
        media::yuvToRgbaExact(part, width, rows, colors, band.data(), width * kImageRgbaBytes, true);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height - top - rows, width, rows, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
    }
}

void uploadImage(const YuvImage& image, std::vector<uint8_t>& band) {
    uploadPicture(image.texture, image.view(), image.width, image.height, image.colors, band);
}

// Whether the picture can be given to the texture: an 8-bit SDR 4:2:0 one of the size of a 2D RGBA8 texture of
// the current context.
bool takesPicture(uint32_t texture, const media::YuvPlanes& picture, int32_t width, int32_t height,
                  const media::ColorDescription& colors) {
    return eglGetCurrentContext() != EGL_NO_CONTEXT && texture != 0 && width > 0 && height > 0 &&
           media::isPlainSdr8(picture, colors) && picture.y != nullptr && picture.u != nullptr &&
           picture.v != nullptr && (picture.chromaStep == 1 || picture.chromaStep == 2) && glIsTexture(texture) &&
           isRgba8Texture(texture, width, height);
}

// Bytes of the plane stores kept (each once) but that of the picture `texture` of `context` holds.
size_t keptBytes(const YuvImages& all, EGLContext context, GLuint texture) {
    size_t bytes = 0;
    for (size_t n = 0; n < all.held.size(); ++n) {
        const YuvImage& i = all.held[n];
        if ((i.context == context && i.texture == texture) || i.planes == nullptr) continue;
        bool counted = false;
        for (size_t m = 0; m < n && !counted; ++m) counted = all.held[m].planes == i.planes;
        if (!counted) bytes += i.planes->capacity();
    }
    for (const auto& store : all.spare) bytes += store->capacity();
    return bytes;
}

// Makes room for a picture of `bytes` in `texture`: spare stores go first, then the oldest pictures of the
// current context are converted into their textures.
void makeRoom(YuvImages& all, EGLContext context, GLuint texture, size_t bytes) {
    while (keptBytes(all, context, texture) + bytes > kKeptPictureBytes) {
        if (!all.spare.empty()) {
            all.spare.pop_back();
            continue;
        }
        auto oldest = all.held.end();
        for (auto it = all.held.begin(); it != all.held.end(); ++it) {
            const bool older = oldest == all.held.end() || it->serial < oldest->serial;
            if (it->context == context && it->texture != texture && older) oldest = it;
        }
        if (oldest == all.held.end()) return;
        uploadImage(*oldest, all.band);
        all.held.erase(oldest);
    }
}

}  // namespace

bool isRgba8Texture(GLuint texture, int width, int height) {
    int w = 0, h = 0;
    GLint format = 0;
    return textureLevel0(texture, &w, &h, &format) && w == width && h == height &&
           (format == GL_RGBA8 || format == GL_RGBA);
}

media::YuvPlanes YuvImage::view() const {
    media::YuvPlanes p;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth()) * chromaHeight();
    p.y = planes->data();
    p.u = p.y + lumaBytes;
    p.v = p.u + chromaBytes;
    p.yStride = width;
    p.chromaStride = chromaWidth();
    p.chromaStep = 1;
    return p;
}

const YuvImage* yuvImageOf(GLuint texture) {
    YuvImages& all = yuvImages();
    if (all.held.empty()) return nullptr;
    auto it = findImage(all, eglGetCurrentContext(), texture);
    return it == all.held.end() ? nullptr : &*it;
}

bool hasYuvImages() { return !yuvImages().held.empty(); }

void resolveYuvImage(GLuint texture) {
    YuvImages& all = yuvImages();
    if (texture == 0 || all.held.empty()) return;
    auto it = findImage(all, eglGetCurrentContext(), texture);
    if (it == all.held.end()) return;
    uploadImage(*it, all.band);
    releaseImage(all, it);
}

void resolveYuvImages() {
    YuvImages& all = yuvImages();
    const EGLContext current = eglGetCurrentContext();
    while (!all.held.empty()) {
        auto it = all.held.end() - 1;
        if (it->context == current) uploadImage(*it, all.band);  // a picture of a context gone is dropped
        releaseImage(all, it);
    }
}

void resolveYuvImagesOfDraw() {
    YuvImages& all = yuvImages();
    if (all.held.empty()) return;
    // The units the current program samples 2D textures from; without a program nothing is sampled.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    if (program != 0) {
        GLint uniforms = 0, nameLength = 0, active = GL_TEXTURE0;
        glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_UNIFORMS, &uniforms);
        glGetProgramiv(static_cast<GLuint>(program), GL_ACTIVE_UNIFORM_MAX_LENGTH, &nameLength);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        thread_local std::vector<GLchar> name;
        name.resize(static_cast<size_t>(std::max(nameLength, 1)) + 4);
        for (GLint i = 0; i < uniforms; ++i) {
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(static_cast<GLuint>(program), static_cast<GLuint>(i), static_cast<GLsizei>(name.size()),
                               nullptr, &size, &type, name.data());
            if (type != GL_SAMPLER_2D) continue;
            std::string base(name.data());
            const bool array = size > 1 && base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0;
            if (array) base.resize(base.size() - 3);
            for (GLint element = 0; element < size; ++element) {
                const std::string uniform = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
                const GLint location = glGetUniformLocation(static_cast<GLuint>(program), uniform.c_str());
                if (location < 0) continue;
                GLint unit = 0;
                glGetUniformiv(static_cast<GLuint>(program), location, &unit);
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
                GLint bound = 0;
                glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
                glActiveTexture(static_cast<GLenum>(active));
                resolveYuvImage(static_cast<GLuint>(bound));
            }
        }
    }
    resolveYuvImagesOfFrameBuffer(GL_DRAW_FRAMEBUFFER);
}

void resolveYuvImagesOfFrameBuffer(GLenum target) {
    if (yuvImages().held.empty()) return;
    GLint bound = 0;
    glGetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    if (bound == 0) return;
    GLint attachments = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    for (GLint i = 0; i < attachments; ++i) {
        const GLenum attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
        GLint type = GL_NONE, name = 0;
        glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type != GL_TEXTURE) continue;
        glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        resolveYuvImage(static_cast<GLuint>(name));
    }
}

bool copyYuvImage(GLuint source, GLuint texture) {
    YuvImages& all = yuvImages();
    const EGLContext context = eglGetCurrentContext();
    auto from = findImage(all, context, source);
    if (from == all.held.end() || texture == 0) return false;
    if (source == texture) return true;
    replacedWhole(texture);
    const size_t at = static_cast<size_t>(from - all.held.begin());
    YuvImage* to = &heldFor(all, context, texture);  // may move the pictures
    from = all.held.begin() + static_cast<std::ptrdiff_t>(at);
    to->width = from->width;
    to->height = from->height;
    to->colors = from->colors;
    to->planes = from->planes;
    to->serial = ++all.given;
    return true;
}

void forgetContextYuvImages(EGLContext ctx) {
    YuvImages& all = yuvImages();
    for (size_t i = all.held.size(); i-- > 0;) {
        if (all.held[i].context == ctx) releaseImage(all, all.held.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void dropYuvImage(GLuint texture) {
    YuvImages& all = yuvImages();
    if (texture == 0 || all.held.empty()) return;
    auto it = findImage(all, eglGetCurrentContext(), texture);
    if (it != all.held.end()) releaseImage(all, it);
}

bool setTextureFromYuv(uint32_t texture, const media::YuvPlanes& picture, int32_t width, int32_t height,
                       const media::ColorDescription& colors) {
    if (!takesPicture(texture, picture, width, height, colors)) return false;
    replacedWhole(texture);
    const EGLContext context = eglGetCurrentContext();
    // A copy of the texture's pixels still to be made onto the window takes them as they are now.
    if (deferredCopy().source == texture) resolveDeferredCopy();
    YuvImages& all = yuvImages();
    const size_t chromaBytes = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    const size_t bytes = static_cast<size_t>(width) * height + 2 * chromaBytes;
    makeRoom(all, context, texture, bytes);
    YuvImage& image = heldFor(all, context, texture);
    if (image.planes == nullptr || image.planes.use_count() > 1) image.planes = ownStore(all);
    image.serial = ++all.given;
    image.width = width;
    image.height = height;
    image.colors = colors;
    image.planes->resize(bytes);
    const int chromaWidth = image.chromaWidth();
    uint8_t* y = image.planes->data();
    uint8_t* u = y + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(chromaWidth) * image.chromaHeight();
    libyuv::Android420ToI420(picture.y, picture.yStride, picture.u, picture.chromaStride, picture.v,
                             picture.chromaStride, picture.chromaStep, y, width, u, chromaWidth, v, chromaWidth, width,
                             height);
    return true;
}

bool convertYuvIntoTexture(uint32_t texture, const media::YuvPlanes& picture, int32_t width, int32_t height,
                           const media::ColorDescription& colors) {
    if (!takesPicture(texture, picture, width, height, colors)) return false;
    replacedWhole(texture);
    if (deferredCopy().source == texture) resolveDeferredCopy();
    dropYuvImage(texture);
    uploadPicture(texture, picture, width, height, colors, yuvImages().band);
    return true;
}

}  // namespace egl
}  // namespace platform
