/*
 * Draws a model's mesh with a material, choosing the cheapest route that gives the same pixels.
 * setMaterial finds or links the general program; at each draw beginDraw may swap in a specialised
 * or flat one, puts it in use and hands it to the material. MeshRenderer::render then tries a
 * plain texel copy, next a draw held to the visible texels' window, and otherwise draws the whole
 * mesh. The steps share mDrawProgram, set by beginDraw, and mMVPMatrix, which must hold this
 * draw's value before the mapping and window are worked out. Programs and shaders are kept in the
 * context's managers under names built here, so renderers can share them.
 */
#include "Renderer.h"

#include "Camera.h"
#include "Context.h"
#include "Model.h"
#include "ShaderProgram.h"
#include "TexelBounds.h"
#include "TexelMapping.h"
#include "Texture.h"
#include "ZUGraphics/materials/Material.h"

#include <GLES3/gl32.h>
#include <algorithm>
#include <iterator>

#define LOG_TAG "Renderer"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kMeshRendererName = "Mesh";
constexpr const char* kVertexShaderSuffix = "VS";
constexpr const char* kFragmentShaderSuffix = "FS";
constexpr const char* kFlatSuffix = "Flat";  // the program and shader of a material's text without perspective
constexpr const char* kVertexCropSuffix = "VertexCrop";  // ... and with its crop computed per vertex
constexpr const char* kFeaturesSeparator = "#";  // before the bits of a specialised program's features
// The crop of the fragment prologue, at the vertices: affine in aUV, so its interpolation is the same coordinate.
constexpr const char* kCropVertexDeclarations = "uniform highp mat4 uUVMatrix;uniform bool uFlipY;out highp vec2 vCroppedUV;";
// rangeV is the cropped v of the far edge, so a flip stays inside the crop. With a matrix that
// only halves v, rangeV is 0.5 and an aUV.y of 0.2 becomes 0.1, then 0.5 - 0.1 = 0.4 when flipped.
constexpr const char* kCropVertexStatements =
    "highp float rangeV = (uUVMatrix * vec4(1.0, 1.0, 1.0, 1.0)).y;"
    "vCroppedUV = (uUVMatrix * vec4(aUV, 0.0, 1.0)).xy;"
    "if (uFlipY) vCroppedUV.y = rangeV - vCroppedUV.y;";
constexpr GLint kPositionComponents = 3;
constexpr GLint kUVComponents = 2;
// Tightly packed floats: 3 x 4 = 12 bytes a position, 2 x 4 = 8 bytes a UV pair.
constexpr GLsizei kPositionStrideBytes = 12;
constexpr GLsizei kUVStrideBytes = 8;
const std::string kPositionAttribute = "aPosition";
const std::string kUVAttribute = "aUV";

// Holds the draws to a window box while it lives (none for null), then turns the scissor test off and puts the
// box back as it was.
class DrawScissor {
public:
    // The old box is read before glScissor overwrites it. A null box touches no GL state at all,
    // here or in the destructor.
    explicit DrawScissor(const RectInt* box) : mOn(box != nullptr) {
        if (!mOn) return;
        glGetIntegerv(GL_SCISSOR_BOX, mSaved);
        glEnable(GL_SCISSOR_TEST);
        glScissor(box->x, box->y, box->width, box->height);
    }
    // The test is turned off rather than restored: reachOf asks for a window only when
    // keepsPixelsUnderZero has found the scissor test off, so off is the state it had before.
    ~DrawScissor() {
        if (!mOn) return;
        glDisable(GL_SCISSOR_TEST);
        glScissor(mSaved[0], mSaved[1], mSaved[2], mSaved[3]);
    }
    // A copy would restore the box a second time, perhaps in the middle of another draw.
    DrawScissor(const DrawScissor&) = delete;
    DrawScissor& operator=(const DrawScissor&) = delete;

private:
    bool mOn;
    GLint mSaved[4] = {};
};
}  // namespace

VertShaderSource::VertShaderSource() {
    // The newline is needed: the parts are joined without separators, and a #version directive
    // runs to the end of its line.
    mParts[VERSION] = "#version 320 es\n";
    mParts[HEADER] =
        "precision mediump float;"
        "uniform highp mat4 uMVPMatrix;"
        "in highp vec3 aPosition;"
        "in highp vec2 aUV;"
        "out highp vec2 vUV;"
        "out highp vec4 outPosition;";
    mParts[MAIN_HEAD] = "void main(){";
    // Position goes through outPosition, so the BODY and AFTER_BODY parts can still change it
    // before it reaches gl_Position.
    mParts[END] = "gl_Position = outPosition;}";
}

// Joins the parts in the order GLSL needs, whatever order they were filled in. It rebuilds from
// nothing, so it can be called again after a part changes; until then getSource gives the old
// text.
void VertShaderSource::generateShaderSource() {
    mSource.clear();
    for (int part : {VERSION, HEADER, DECLARATIONS, MAIN_HEAD, BODY, AFTER_BODY, END}) mSource += mParts[part];
}

Renderer::Renderer(const std::weak_ptr<Context>& context) : mContext(context) {}

Renderer::~Renderer() { ZUG_LOGD_M("[%s] %s", "~Renderer"); }

// Takes the program from the manager under renderer name plus material name, such as
// "MeshClipMaterial", and links it only when it is not there yet. After a false return beginDraw
// draws nothing, because the material, the context or the program is missing. Needs init to have
// run, since the name and vertex shader come from there.
bool Renderer::setMaterial(const std::weak_ptr<Material>& weakMaterial) {
    ZUG_LOGD("[%s] %s start");
    mMaterial = weakMaterial;
    std::shared_ptr<Material> material = weakMaterial.lock();
    if (!material) {
        ZUG_LOGE("[%s] %s material is nullptr");
        return false;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return false;
    const std::string materialName = material->getName();
    const std::string key = mName + materialName;
    // The flat and specialised programs were built from the former material's text, so they are
    // forgotten and looked up again at the first draw that wants them.
    mFlatShaderProgram.reset();
    mFlatProgramLooked = false;
    mSpecialised.clear();
    mCurrentShaderProgram = context->getShaderProgramManager()->request(key);
    if (mCurrentShaderProgram) return true;
    // The fragment shader is named after the material alone, without the renderer's name, as its
    // text does not depend on the renderer.
    std::shared_ptr<Shader> fragment = context->getShaderManager()->request(
        materialName + kFragmentShaderSuffix, material->getFragShaderString(), SHADER_TYPE_FRAGMENT);
    auto program = std::make_shared<ShaderProgram>(mContext);
    if (!program->linkProgram(mVertexShader, fragment)) {
        ZUG_LOGE("[%s] %s %s does not build", key.c_str());
        return false;
    }
    mCurrentShaderProgram = program;
    context->getShaderProgramManager()->attach(key, program);
    return true;
}

// The caller owns the returned renderer. init runs here because setMaterial needs the name and
// vertex shader it sets.
MeshRenderer* MeshRenderer::create(const std::weak_ptr<Context>& context) {
    auto* renderer = new MeshRenderer(context);
    renderer->init();
    return renderer;
}

// Picks the program for this draw and returns the material, or null when the program, material or
// context is missing and nothing can be drawn. On success the context is passed out as a shared
// pointer, which keeps it alive for the rest of the caller's draw.
std::shared_ptr<Material> Renderer::beginDraw(Model* model, std::shared_ptr<Context>* context, const char* logTag) {
    mDrawProgram = mCurrentShaderProgram;
    if (!mCurrentShaderProgram) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "[%s] %s mCurrentShaderProgram is null", kLogModule, "render");
        return nullptr;
    }
    std::shared_ptr<Material> material = mMaterial.lock();
    if (!material) {
        __android_log_print(ANDROID_LOG_DEBUG, logTag, "[%s] %s material is null", kLogModule, "render");
        return nullptr;
    }
    *context = mContext.lock();
    if (!*context) return nullptr;
    const bool flat = !model->isPerspective();
    const uint32_t every = material->featureMask();
    // A material with no optional features, or a context that does not specialise, ends with
    // features equal to every and skips the special program. With a mask of 7 and a model that
    // needs 5, the values differ and a program for 5 is requested.
    const uint32_t features =
        every != 0 && (*context)->specialisesPrograms() ? material->programFeatures(*model) & every : every;
    bool chosen = false;
    if (features != every) {
        if (const std::shared_ptr<ShaderProgram>& specialised = specialisedProgram(**context, *material, features, flat)) {
            mDrawProgram = specialised;
            chosen = true;
        }
    }
    // Reached with chosen still false when no specialisation was wanted or it did not build. A
    // flat model then tries the general flat program, and failing that keeps
    // mCurrentShaderProgram, which handles both kinds.
    if (!chosen && flat) {
        if (const std::shared_ptr<ShaderProgram>& flatOne = flatProgram(**context, *material)) mDrawProgram = flatOne;
    }
    // Must come before the material's turn, as glUniform calls write to the program in use.
    mDrawProgram->useProgram();
    material->render(model, mDrawProgram);
    return material;
}

// Finds the general program for models without perspective, preferring the per-vertex crop over
// the plain flat text. The search runs once per material: a null result is remembered too, so a
// text that does not build is not compiled again every frame.
const std::shared_ptr<ShaderProgram>& Renderer::flatProgram(Context& context, Material& material) {
    if (mFlatProgramLooked) return mFlatShaderProgram;
    mFlatProgramLooked = true;
    struct Variant {
        const std::string& text;
        std::string suffix;
        const std::shared_ptr<Shader>& vertex;
    };
    const Variant variants[] = {
        {material.getVertexCropFragShaderString(), std::string(kFlatSuffix) + kVertexCropSuffix, mCropVertexShader},
        {material.getFlatFragShaderString(), kFlatSuffix, mVertexShader}};
    for (const Variant& v : variants) {
        // A variant is passed over when the material offers no such text or its vertex shader was
        // never made.
        if (v.text.empty() || !v.vertex) continue;
        const std::string key = mName + material.getName() + v.suffix;
        mFlatShaderProgram = context.getShaderProgramManager()->request(key);
        if (mFlatShaderProgram) return mFlatShaderProgram;
        std::shared_ptr<Shader> fragment = context.getShaderManager()->request(
            material.getName() + v.suffix + kFragmentShaderSuffix, v.text, SHADER_TYPE_FRAGMENT);
        auto program = std::make_shared<ShaderProgram>(mContext);
        // A failed link is not final here; the loop goes on to the next variant.
        if (!program->linkProgram(v.vertex, fragment)) continue;
        mFlatShaderProgram = program;
        context.getShaderProgramManager()->attach(key, program);
        return mFlatShaderProgram;
    }
    mFlatShaderProgram.reset();
    return mFlatShaderProgram;
}

// Finds the program cut down to one feature set, with flat and perspective models kept as separate
// entries. The reference points into mSpecialised, so copy it before another call or setMaterial
// changes the list; beginDraw does so at once.
const std::shared_ptr<ShaderProgram>& Renderer::specialisedProgram(Context& context, Material& material,
                                                                   uint32_t features, bool flat) {
    for (const Specialised& s : mSpecialised) {
        if (s.features == features && s.flat == flat) return s.program;
    }
    // Entered before anything is built, so a failure stays as a null entry and is not tried again
    // at later draws.
    mSpecialised.push_back({features, flat, nullptr});
    std::shared_ptr<ShaderProgram>& found = mSpecialised.back().program;
    static const std::string kNone;
    struct Variant {
        const std::string& text;
        std::string suffix;
        const std::shared_ptr<Shader>& vertex;
    };
    // Tried in order, cheapest first. For a perspective model the first two have no text and are
    // skipped, leaving the full text, which also serves flat models as the last resort.
    const Variant variants[] = {
        {flat ? material.getVertexCropFragShaderString() : kNone, std::string(kFlatSuffix) + kVertexCropSuffix,
         mCropVertexShader},
        {flat ? material.getFlatFragShaderString() : kNone, kFlatSuffix, mVertexShader},
        {material.getFragShaderString(), std::string(), mVertexShader}};
    // Keeps each feature set apart in the managers: features 5 of "ClipMaterial" gives the program
    // key "MeshClipMaterial#5", or "MeshClipMaterialFlat#5" for the flat text.
    const std::string tag = kFeaturesSeparator + std::to_string(features);
    for (const Variant& v : variants) {
        if (v.text.empty() || !v.vertex) continue;
        const std::string key = mName + material.getName() + v.suffix + tag;
        found = context.getShaderProgramManager()->request(key);
        if (found) return found;
        std::shared_ptr<Shader> fragment = context.getShaderManager()->request(
            material.getName() + v.suffix + tag + kFragmentShaderSuffix,
            material.getFragShaderSource().specialise(v.text, features), SHADER_TYPE_FRAGMENT);
        auto program = std::make_shared<ShaderProgram>(mContext);
        if (!program->linkProgram(v.vertex, fragment)) continue;
        found = program;
        context.getShaderProgramManager()->attach(key, program);
        return found;
    }
    ZUG_LOGE("[%s] %s %s with features %s does not build", material.getName().c_str(), tag.c_str());
    return found;
}

// Elements 12 to 14 are the translation of a column-major matrix. Only they are converted through
// the context's world coordinates; rotation and scale stay as they are. The work is done on a
// copy, so the model's own matrix does not change. Vertices pass through model, view, then
// projection.
ZUMath::Matrix Renderer::modelViewProjection(Model* model, ModelRenderType renderType, const Context& context) {
    ZUMath::Matrix m = renderType == MODEL_RENDER_WORLD ? model->getWorldMatrix() : model->getLocalMatrix();
    m.m[12] = context.worldCoordX(m.m[12]);
    m.m[13] = context.worldCoordY(m.m[13]);
    m.m[14] = context.worldCoordZ(m.m[14]);
    return (context.getProjectionMatrix() * context.getCamera()->getViewMatrix()) * m;
}

MeshRenderer::MeshRenderer(const std::weak_ptr<Context>& context) : Renderer(context) {
    mMVPMatrix.setName("uMVPMatrix");
    mIsPerspective.setName("uIsPerspective");
    mPerspectiveMatrix.setName("uPerspectiveMatrix");
}

// Builds two vertex shaders from one source. BODY must be filled before the copy below, so that
// both place the vertices alike and a program can be swapped without moving the mesh.
void MeshRenderer::init() {
    mVertShaderSource.part(VertShaderSource::BODY) = "vUV = aUV;outPosition = uMVPMatrix * vec4(aPosition, 1.0);";
    mVertShaderSource.generateShaderSource();
    mName = kMeshRendererName;
    if (std::shared_ptr<Context> context = mContext.lock()) {
        mVertexShader = context->getShaderManager()->request(mName + kVertexShaderSuffix,
                                                             mVertShaderSource.getSource(), SHADER_TYPE_VERTEX);
        // A copy, so the crop additions do not leak into the plain shader's source.
        VertShaderSource crop = mVertShaderSource;
        crop.part(VertShaderSource::DECLARATIONS) += kCropVertexDeclarations;
        crop.part(VertShaderSource::AFTER_BODY) += kCropVertexStatements;
        crop.generateShaderSource();
        mCropVertexShader = context->getShaderManager()->request(mName + kVertexCropSuffix + kVertexShaderSuffix,
                                                                 crop.getSource(), SHADER_TYPE_VERTEX);
    }
}

void MeshRenderer::render(Model* model, ModelRenderType renderType) {
    std::shared_ptr<Context> context;
    std::shared_ptr<Material> material = beginDraw(model, &context, LOG_TAG);
    if (!material) return;
    // Set on the CPU now because mapTexels and reachOf read it; it is sent to the program only
    // once a draw is certain.
    mMVPMatrix.setValue(modelViewProjection(model, renderType, *context));
    // Texels that land on pixel centres are taken as they are: a copy when nothing changes them, otherwise
    // the draw without filtering (the same texels a filtered draw would blend with zero weights).
    TexelMapping mapping;
    // The texel mapping is worked out for flat models only; with perspective the texture stays
    // null and both shortcuts are passed over.
    Texture* texture = model->isPerspective() ? nullptr : material->getMappedTexture();
    RectInt window;
    DrawReach reach = DrawReach::kEverywhere;
    if (texture != nullptr) {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        mapping = mapTexels(model->getVertices(), model->getUVs(), model->getIndices(), model->getPrimitiveType(),
                            mMVPMatrix.getValue().data(), texture->getCropMatrix().data(), model->isFlipY(),
                            texture->getWidth(), texture->getHeight(), viewport);
        // A copy replaces the draw altogether. If copyTexels refuses, it has written nothing and
        // the normal draw follows.
        if (mapping.upright && material->copiesTexels(*model) && copyTexels(*context, *texture, mapping)) return;
        reach = reachOf(*model, *material, *texture, viewport, &window);
    }
    if (reach == DrawReach::kNowhere) return;
    // Pixels outside the window of the visible texels would blend zeros: the draw is held to the window.
    DrawScissor scissor(reach == DrawReach::kWindow ? &window : nullptr);
    mMVPMatrix.render(mDrawProgram);
    mIsPerspective.setValue(model->isPerspective());
    mIsPerspective.render(mDrawProgram);
    if (model->isPerspective()) {
        mPerspectiveMatrix.setValue(model->getPerspectiveMatrix());
        mPerspectiveMatrix.render(mDrawProgram);
    }
    // A sampler object overrides the filter settings of the texture on unit 0. The binding
    // outlives the draw, so it is taken off again or later textures on that unit would also be
    // read unfiltered.
    if (mapping.exact) glBindSampler(0, context->nearestSampler());
    renderVertexBuffer(model);
    if (mapping.exact) glBindSampler(0, 0);
}

namespace {

// The layout of a frame buffer's first colour attachment: sizes and kind of its channels.
struct ColorLayout {
    GLint bits[4] = {};
    GLint componentType = 0;
    // Sizes and component type must both agree: 8, 8, 8, 8 against 8, 8, 8, 0 differs in alpha, so
    // no copy is made between them.
    bool operator==(const ColorLayout& o) const {
        return componentType == o.componentType && std::equal(std::begin(bits), std::end(bits), std::begin(o.bits));
    }
};

ColorLayout colorLayoutOf(GLenum target, GLenum attachment) {
    ColorLayout layout;
    const GLenum names[4] = {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                             GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE};
    for (int i = 0; i < 4; ++i) glGetFramebufferAttachmentParameteriv(target, attachment, names[i], &layout.bits[i]);
    glGetFramebufferAttachmentParameteriv(target, attachment, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                                          &layout.componentType);
    return layout;
}

// Whether a draw now would write its fragments' colours as they are: no test, blend, cull or mask between.
bool drawsPlainly() {
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_RASTERIZER_DISCARD,
                       GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_COVERAGE}) {
        if (glIsEnabled(cap)) return false;
    }
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    return mask[0] && mask[1] && mask[2] && mask[3];
}

// Whether a fragment of zeros in every channel leaves its pixel as it is under the GL state now: blending that adds
// the target times one (or one minus the source's alpha) to the source, in a linear colour encoding, and no
// depth or stencil test that a fragment would write through, nor a scissor test of someone else's.
bool keepsPixelsUnderZero() {
    // Without blending, a fragment of zeros would replace its pixel, so leaving it out would
    // change the picture.
    if (!glIsEnabled(GL_BLEND) || glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST) ||
        glIsEnabled(GL_SCISSOR_TEST)) {
        return false;
    }
    // With a zero source, alpha included, both factors come to 1: a pixel of 0.6 becomes 0 + 0.6 x
    // 1 = 0.6. RenderPass's default destination factor is one of the two.
    auto keepsTarget = [](GLenum name) {
        GLint factor = 0;
        glGetIntegerv(name, &factor);
        return factor == GL_ONE || factor == GL_ONE_MINUS_SRC_ALPHA;
    };
    GLint rgb = 0, alpha = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &alpha);
    if (rgb != GL_FUNC_ADD || alpha != GL_FUNC_ADD || !keepsTarget(GL_BLEND_DST_RGB) ||
        !keepsTarget(GL_BLEND_DST_ALPHA)) {
        return false;
    }
    // An sRGB target is blended through linear values, which need not round-trip.
    GLint drawFrameBuffer = 0, encoding = 0;
    // The default frame buffer names its colour attachment GL_BACK, while others use
    // GL_COLOR_ATTACHMENT0; the wrong name would be a GL error.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFrameBuffer);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, drawFrameBuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    return encoding == GL_LINEAR;
}

}  // namespace

// Decides how much of the target the draw can change. Every doubtful case answers kEverywhere,
// which costs time but no pixels. The window holds a usable box only for kWindow. mMVPMatrix must
// already be set for this model.
MeshRenderer::DrawReach MeshRenderer::reachOf(Model& model, Material& material, Texture& texture,
                                              const int* viewport, RectInt* window) {
    RectInt texels;
    if (!material.writesZeroOverZeroTexels(model) || !texture.getVisibleTexels(&texels)) {
        return DrawReach::kEverywhere;
    }
    // Nothing shows when the material writes only zeros or the texture's visible box is empty,
    // whatever the size of the texture.
    const bool none = material.writesZero(model) || texels.width <= 0 || texels.height <= 0;
    const bool whole = texels.x == 0 && texels.y == 0 && texels.width == texture.getWidth() &&
                       texels.height == texture.getHeight();
    // The cheap test on the box comes first, so a texture visible all over never pays for the GL
    // state queries.
    if ((whole && !none) || !keepsPixelsUnderZero()) return DrawReach::kEverywhere;
    if (none) return DrawReach::kNowhere;
    if (!windowOfTexels(model.getVertices(), model.getUVs(), model.getIndices(), model.getPrimitiveType(),
                        mMVPMatrix.getValue().data(), texture.getCropMatrix().data(),
                        model.isFlipY(), texture.getWidth(), texture.getHeight(), texels, viewport, window)) {
        return DrawReach::kEverywhere;
    }
    // An empty window means the visible texels land outside the viewport, so the draw can be
    // dropped.
    if (window->width <= 0 || window->height <= 0) return DrawReach::kNowhere;
    // A scissor as large as the viewport would cut nothing, so its state changes are spared.
    const bool wholeViewport = window->x == viewport[0] && window->y == viewport[1] &&
                               window->width == viewport[2] && window->height == viewport[3];
    return wholeViewport ? DrawReach::kEverywhere : DrawReach::kWindow;
}

// Copies the mapped texels straight into the current target and returns whether it did. Only the
// read binding is changed, and it is put back on either outcome; the draw binding is left alone so
// that the blit lands where the draw would have.
bool MeshRenderer::copyTexels(Context& context, const Texture& texture, const TexelMapping& mapping) {
    if (texture.getType() != GL_TEXTURE_2D || !drawsPlainly()) return false;
    GLint drawFrameBuffer = 0, readFrameBuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFrameBuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFrameBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, context.copySourceFrameBuffer());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getId(), 0);
    // Only between attachments of one layout is a blit the draw's exact copy.
    const bool copied = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                        colorLayoutOf(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0) ==
                            colorLayoutOf(GL_DRAW_FRAMEBUFFER, drawFrameBuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    if (copied) {
        // Both boxes have one size, so nothing is scaled. A 200 by 100 copy from (0, 0) to (100,
        // 50) fills the target up to (300, 150).
        glBlitFramebuffer(mapping.srcX, mapping.srcY, mapping.srcX + mapping.width, mapping.srcY + mapping.height,
                          mapping.dstX, mapping.dstY, mapping.dstX + mapping.width, mapping.dstY + mapping.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Detached while the frame buffer is still bound, as the call acts on the bound one. Left
    // attached, the texture's storage would live on after the texture was deleted.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFrameBuffer));
    return copied;
}

// Draws from the model's buffers or straight from its vectors. The count comes from the index
// vector in both cases, so the index buffer must hold at least that many 16-bit indices.
void MeshRenderer::renderVertexBuffer(Model* model) {
    const std::vector<uint16_t>& indices = model->getIndices();
    const GLint position = mDrawProgram->getAttributeLocation(kPositionAttribute);
    const GLint uv = mDrawProgram->getAttributeLocation(kUVAttribute);
    if (position < 0) {
        ZUG_LOGD("[%s] %s invalid aPosition location error");
        return;
    }
    // The location is -1 when the linked program does not use aUV. If the model has no UVs, the
    // array stays off and each vertex reads the same constant attribute value.
    const bool hasUVs = uv >= 0 && !model->getUVs().empty();
    const GLsizei count = static_cast<GLsizei>(indices.size());
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    if (model->isVbo()) {
        // glVertexAttribPointer records the buffer bound at the time of the call, so each buffer
        // is bound just before its own pointer; the null pointer is then an offset of 0 into it.
        glBindBuffer(GL_ARRAY_BUFFER, model->getVertexVbo());
        glVertexAttribPointer(static_cast<GLuint>(position), kPositionComponents, GL_FLOAT, GL_FALSE,
                              kPositionStrideBytes, nullptr);
        if (hasUVs) {
            glEnableVertexAttribArray(static_cast<GLuint>(uv));
            glBindBuffer(GL_ARRAY_BUFFER, model->getUVVbo());
            glVertexAttribPointer(static_cast<GLuint>(uv), kUVComponents, GL_FLOAT, GL_FALSE, kUVStrideBytes, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, model->getIndexVbo());
        glDrawElements(model->getPrimitiveType(), count, GL_UNSIGNED_SHORT, nullptr);
        // Unbound so that later code passing client memory does not have its pointers read as
        // buffer offsets.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        // With no buffer bound, the pointers mean client memory. GL reads it during
        // glDrawElements, so the vectors must not change before that call.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glVertexAttribPointer(static_cast<GLuint>(position), kPositionComponents, GL_FLOAT, GL_FALSE, 0,
                              model->getVertices().data());
        if (hasUVs) {
            glEnableVertexAttribArray(static_cast<GLuint>(uv));
            glVertexAttribPointer(static_cast<GLuint>(uv), kUVComponents, GL_FLOAT, GL_FALSE, 0,
                                  model->getUVs().data());
        }
        glDrawElements(model->getPrimitiveType(), count, GL_UNSIGNED_SHORT, indices.data());
    }
    // Enabled arrays persist after the draw; left on, they would make a later draw with other
    // attributes fetch from these sources.
    glDisableVertexAttribArray(static_cast<GLuint>(position));
    if (uv >= 0) glDisableVertexAttribArray(static_cast<GLuint>(uv));
}

}  // namespace ZUGraphics
