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
constexpr size_t kSparePictures = 4;  // plane stores kept for the next pictures

struct YuvImages {
    std::vector<YuvImage> held;
    std::vector<std::vector<uint8_t>> spare;
    std::vector<uint8_t> band;
};

YuvImages& yuvImages() {
    thread_local YuvImages images;
    return images;
}

void releaseImage(YuvImages& all, std::vector<YuvImage>::iterator it) {
    if (all.spare.size() < kSparePictures) all.spare.push_back(std::move(it->planes));
    all.held.erase(it);
}

std::vector<YuvImage>::iterator findImage(YuvImages& all, EGLContext context, GLuint texture) {
    return std::find_if(all.held.begin(), all.held.end(),
                        [&](const YuvImage& i) { return i.context == context && i.texture == texture; });
}

// The picture `texture` holds, a new one (with a spare plane store) when it holds none.
YuvImage& heldFor(YuvImages& all, EGLContext context, GLuint texture) {
    auto it = findImage(all, context, texture);
    if (it != all.held.end()) return *it;
    YuvImage& image = all.held.emplace_back();
    if (!all.spare.empty()) {
        image.planes = std::move(all.spare.back());
        all.spare.pop_back();
    }
    image.context = context;
    image.texture = texture;
    return image;
}

// The picture's pixels into its texture, bottom row first, as GL keeps a texture's rows.
void uploadImage(const YuvImage& image, std::vector<uint8_t>& band) {
    waitTextureRead(image.texture);
    GlStateGuard guard;
    glBindTexture(GL_TEXTURE_2D, image.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, kImageRgbaBytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const size_t bandBytes = static_cast<size_t>(image.width) * kImageBandRows * kImageRgbaBytes;
    if (band.size() < bandBytes) band.resize(bandBytes);
    const media::YuvPlanes planes = image.view();
    for (int top = 0; top < image.height; top += kImageBandRows) {
        const int rows = std::min(kImageBandRows, image.height - top);
        media::YuvPlanes part = planes;
        part.y += static_cast<size_t>(top) * planes.yStride;
        part.u += static_cast<size_t>(top / 2) * planes.chromaStride;
        part.v += static_cast<size_t>(top / 2) * planes.chromaStride;
        media::yuvToRgbaExact(part, image.width, rows, image.colors, band.data(), image.width * kImageRgbaBytes, true);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, image.height - top - rows, image.width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        band.data());
    }
}

}  // namespace

bool isRgba8Texture(GLuint texture, int width, int height) {
    GLint bound = 0, w = 0, h = 0, format = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return w == width && h == height && (format == GL_RGBA8 || format == GL_RGBA);
}

media::YuvPlanes YuvImage::view() const {
    media::YuvPlanes p;
    const size_t lumaBytes = static_cast<size_t>(width) * height;
    const size_t chromaBytes = static_cast<size_t>(chromaWidth()) * chromaHeight();
    p.y = planes.data();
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
    const size_t at = static_cast<size_t>(from - all.held.begin());
    YuvImage* to = &heldFor(all, context, texture);  // may move the pictures
    from = all.held.begin() + static_cast<std::ptrdiff_t>(at);
    to->width = from->width;
    to->height = from->height;
    to->colors = from->colors;
    to->planes.assign(from->planes.begin(), from->planes.end());  // into the store it had when large enough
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
    const EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT || texture == 0 || width <= 0 || height <= 0 ||
        !media::isPlainSdr8(picture, colors) || picture.y == nullptr || picture.u == nullptr || picture.v == nullptr ||
        (picture.chromaStep != 1 && picture.chromaStep != 2)) {
        return false;
    }
    if (!glIsTexture(texture) || !isRgba8Texture(texture, width, height)) return false;
    // A copy of the texture's pixels still to be made onto the window takes them as they are now.
    if (deferredCopy().source == texture) resolveDeferredCopy();
    YuvImage& image = heldFor(yuvImages(), context, texture);
    image.width = width;
    image.height = height;
    image.colors = colors;
    image.planes.resize(static_cast<size_t>(width) * height +
                        2 * static_cast<size_t>(image.chromaWidth()) * image.chromaHeight());
    const int chromaWidth = image.chromaWidth();
    uint8_t* y = image.planes.data();
    uint8_t* u = y + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(chromaWidth) * image.chromaHeight();
    libyuv::Android420ToI420(picture.y, picture.yStride, picture.u, picture.chromaStride, picture.v,
                             picture.chromaStride, picture.chromaStep, y, width, u, chromaWidth, v, chromaWidth, width,
                             height);
    return true;
}

}  // namespace egl
}  // namespace platform
