/*
 * Prepares the two items of a transition for composition, either by drawing each into its own
 * frame buffer or by leaving both to the main pass when the pixels would be the same. The scene
 * overload of render picks the items by filter, stores the viewport size and tries fold; if that
 * refuses, update readies the frame buffers and the other render overload fills them. The stored
 * size is shared by all these steps, so it must be set first. TransitionAnimation::animate has to
 * run earlier in the frame, since it sets the filters, plane visibility and weight read here.
 */
#include "TransitionRenderPass.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Model.h"
#include "Renderer.h"
#include "TexelMapping.h"
#include "TextureManager.h"
#include "TransitionAnimation.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUGraphics/scene/TransitionModel.h"

#include <GLES3/gl32.h>
#include <typeinfo>

#define LOG_TAG "TransitionRenderPass"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
const char kFirstName[] = "T1";
const char kSecondName[] = "T2";
// Separate prefixes give the 10-bit and 8-bit textures separate entries in the texture manager.
const char kHdrPrefix[] = "texture_HDR_";
const char kSdrPrefix[] = "texture_SDR_";
constexpr size_t kTargetCount = 2;
constexpr GLint kSdrChannelBits = 8;

// Whether the bound draw frame buffer keeps colour as the SDR frame buffers do: 8-bit linear unsigned
// normalised channels (alpha 8 bits or none).
bool drawsSdrColour() {
    GLint drawFrameBuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFrameBuffer);
    // The default frame buffer has no GL_COLOR_ATTACHMENT0; its colour buffer is queried as
    // GL_BACK.
    const GLenum attachment = drawFrameBuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0;
    auto parameter = [attachment](GLenum name) {
        // A failed query leaves the 0, which fails the 8-bit tests, so a format that cannot be
        // read counts as unsuitable.
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, name, &value);
        return value;
    };
    const GLint alpha = parameter(GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    // Other formats would change the blended result: 10-bit channels round differently, and an
    // sRGB attachment makes GL blend in linear light.
    return parameter(GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == kSdrChannelBits &&
           parameter(GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == kSdrChannelBits &&
           parameter(GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == kSdrChannelBits &&
           (alpha == kSdrChannelBits || alpha == 0) &&
           parameter(GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) == GL_UNSIGNED_NORMALIZED &&
           parameter(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING) == GL_LINEAR;
}

// Whether the item's draw gives every pixel of the viewport an opaque colour of its own: a plain plane shape
// (no off-screen twin; a subclass may draw otherwise) drawn opaquely over all of it.
bool coversOpaquely(Model& item, const Context& context, const int* viewport, DisplayColorType colorType) {
    // The exact type match is also what makes the static_cast below valid.
    if (typeid(item) != typeid(Shape)) return false;
    const auto& shape = static_cast<const Shape&>(item);
    if (shape.isEnableFBO() || shape.isUsingFBORender() || !item.drawsOpaquely(colorType)) return false;
    // This is the matrix mode renderFolded draws the items with, so the coverage tested is that of
    // the real draw.
    const ZUMath::Matrix mvp = Renderer::modelViewProjection(&item, MODEL_RENDER_WORLD, context);
    return coversViewport(item.getVertices(), item.getIndices(), item.getPrimitiveType(), mvp.data(), viewport);
}

// Whether the transition plane's draw samples the frame buffers texel for texel onto the whole viewport.
bool showsTexelForTexel(Model& plane, const Context& context, const int* viewport) {
    const ZUMath::Matrix mvp = Renderer::modelViewProjection(&plane, MODEL_RENDER_LOCAL, context);
    const TexelMapping m = mapTexels(plane.getVertices(), plane.getUVs(), plane.getIndices(), plane.getPrimitiveType(),
                                     mvp.data(), ZUMath::Matrix::IDENTITY.data(), false, viewport[2], viewport[3],
                                     viewport);
    // For a 1080 x 1920 viewport at the origin, texel (0, 0) must land on pixel (0, 0) and the
    // mapped area must be 1080 x 1920. A shift of one pixel or any scaling fails, because the
    // composition would then differ from drawing the items directly.
    return m.upright && m.srcX == 0 && m.srcY == 0 && m.dstX == viewport[0] && m.dstY == viewport[1] &&
           m.width == viewport[2] && m.height == viewport[3];
}

}  // namespace

TransitionRenderPass::TransitionRenderPass(const std::weak_ptr<Context>& context) : RenderPass(context) {
    mClearColor = ZUMath::Color4(0.0f, 0.0f, 0.0f, 0.0f);
    mRenderOutputType = RENDER_OUTPUT_FRAMEBUFFER;
    // Clearing the list in render keeps this capacity, so refilling it each frame allocates
    // nothing.
    mTargetInputList.reserve(kTargetCount);
}

TransitionRenderPass::~TransitionRenderPass() = default;

void TransitionRenderPass::render(Scene* scene, bool, RenderFilterType filter, DisplayColorType colorType) {
    ZUG_LOGD("[%s] %s start");
    if (mRenderOutputType != RENDER_OUTPUT_FRAMEBUFFER) {
        ZUG_LOGE("[%s] %s RenderOutputType::FRAMEBUFFER should be set.");
        return;
    }
    mTargetInputList.clear();
    std::shared_ptr<Context> context = mContext.lock();
    if (!scene || !context) return;
    // List order decides the roles: the earlier match goes to the first frame buffer, the next to
    // the second, and further matches are ignored.
    for (const std::shared_ptr<Node>& node : *scene->getRenderModelList()) {
        if (mTargetInputList.size() == kTargetCount) break;
        if (!node->getRenderFilter(filter)) continue;
        // The cast is unchecked, so this filter may be set on Model nodes only.
        mTargetInputList.push_back(std::static_pointer_cast<Model>(node));
    }
    if (mTargetInputList.size() != kTargetCount) {
        ZUG_LOGE("[%s] %s targetInputList.size() should be two.");
        return;
    }
    std::shared_ptr<Model> first = mTargetInputList[0].lock();
    std::shared_ptr<Model> second = mTargetInputList[1].lock();
    if (!first || !second) {
        ZUG_LOGE("[%s] %s Input Target Models expired!");
        return;
    }
    // A shared missing parent would compare equal, so the first parent is tested for null before
    // the two are compared.
    std::shared_ptr<Node> firstParent = first->getParent().lock();
    if (!firstParent || firstParent != second->getParent().lock()) {
        ZUG_LOGE("[%s] %s targetInputList parent Layers are NULL or not matching.");
        return;
    }
    const RectInt viewport = context->getLastViewport();
    // Stored before fold and update, which both compare buffer sizes with these values.
    mWidth = viewport.width;
    mHeight = viewport.height;
    if (mFoldOntoScreen && fold(*scene, *context, first, second, colorType)) {
        ZUG_LOGD("[%s] %s folded into the main pass");
        return;
    }
    update();
    render(first, mFirstOutputFrameBuffer.lock(), true, colorType);
    render(second, mSecondOutputFrameBuffer.lock(), true, colorType);
    ZUG_LOGD("[%s] %s end");
}

// The animation is changed in the last step alone, so a refusal at any test leaves it unfolded and
// the caller goes on to draw off screen.
bool TransitionRenderPass::fold(Scene& scene, Context& context, const std::shared_ptr<Model>& first,
                                const std::shared_ptr<Model>& second, DisplayColorType colorType) {
    // The one plane the main pass composes, of a dissolve between these two items: another would sample the
    // frame buffers too.
    std::shared_ptr<TransitionModel> plane;
    for (const std::shared_ptr<Node>& node : *scene.getRenderModelList()) {
        // The plane of an idle transition is hidden by checkAnimatable and so does not count.
        if (!node->isVisible() || !node->getRenderFilter(RENDER_FILTER_MAIN)) continue;
        if (auto found = std::dynamic_pointer_cast<TransitionModel>(node)) {
            if (plane) return false;
            plane = std::move(found);
        }
    }
    std::shared_ptr<TransitionAnimation> animation = plane ? plane->getTransitionAnimation().lock() : nullptr;
    // The pass orders the items by the render list, the animation by outgoing and incoming. If the
    // orders differ, the composition would sample the items the other way round from renderFolded,
    // so the fold is refused.
    if (!animation || animation->getTransitionType() != TRANSITION_TYPE_DISSOLVE ||
        animation->getFirstTarget().lock() != first || animation->getSecondTarget().lock() != second) {
        return false;
    }
    // Outside [0, 1] (or NaN) the composition extrapolates, which a blend cannot.
    const float weight = animation->getWeight();
    // Written as a negated range test because comparisons with NaN are false, so NaN is refused
    // too.
    if (!(weight >= 0.0f && weight <= 1.0f)) return false;
    // 8-bit frame buffers, and no HDR picture or output whose precision they would set.
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context.getDisplayColorType(input, output);
    if (colorType != DISPLAY_COLOR_SDR || input != DISPLAY_COLOR_SDR || output != DISPLAY_COLOR_SDR) return false;
    const std::shared_ptr<FrameBuffer> screen = context.getScreenBuffer();
    if (!screen || screen->getWidth() != mWidth || screen->getHeight() != mHeight) return false;
    // Where the drawn path leaves the main pass: the checks below see its viewport and projection.
    screen->bind(nullptr);
    const int window[4] = {0, 0, mWidth, mHeight};
    // drawsSdrColour reads the bound draw frame buffer, so it depends on the bind above. Placed
    // last, its GL queries are made once the geometry tests have passed.
    if (!showsTexelForTexel(*plane, context, window) || !coversOpaquely(*first, context, window, colorType) ||
        !coversOpaquely(*second, context, window, colorType) || !drawsSdrColour()) {
        return false;
    }
    animation->setFolded(true);
    return true;
}

void TransitionRenderPass::update() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    // The output alone sets the depth: an HDR input shown on an SDR output still gets 8-bit
    // textures.
    const int pixelType = output != DISPLAY_COLOR_SDR ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE;
    std::shared_ptr<FrameBuffer> first = mFirstOutputFrameBuffer.lock();
    // The weak references expire once nothing owns the frame buffers any more; losing either one
    // has both requested again.
    if (!first || mSecondOutputFrameBuffer.expired()) {
        updateTransitionFBO(pixelType);
        first = mFirstOutputFrameBuffer.lock();
    }
    // Both are requested at one size, so the first stands for the pair. A viewport turning from
    // 1920 x 1080 to 1080 x 1920 releases and remakes both; a first one that could not be made
    // gets a second try here.
    if (!first || first->getWidth() != mWidth || first->getHeight() != mHeight) {
        releaseTransitionFBO();
        updateTransitionFBO(pixelType);
    }
}

void TransitionRenderPass::updateTransitionFBO(int pixelType) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    const char* prefix = pixelType == GL_UNSIGNED_INT_2_10_10_10_REV ? kHdrPrefix : kSdrPrefix;
    std::shared_ptr<FrameBuffer> made[kTargetCount];
    const char* names[kTargetCount] = {kFirstName, kSecondName};
    for (size_t i = 0; i < kTargetCount; ++i) {
        made[i] = context->getFrameBufferManager()->request(names[i], mWidth, mHeight, false);
        // A refused request leaves this slot null, so its weak member is expired and the next
        // update tries again.
        if (!made[i]) continue;
        // No pixels are passed, since the item's draw supplies the content. The 8-bit texture of
        // the first buffer is named "texture_SDR_T1".
        std::shared_ptr<Texture2D> texture = context->getTextureManager()->request2DTexture(
            std::string(prefix) + names[i], mWidth, mHeight, GL_RGBA, pixelType, nullptr);
        made[i]->setFrameBufferTexture(texture);
    }
    mFirstOutputFrameBuffer = made[0];
    mSecondOutputFrameBuffer = made[1];
    const std::shared_ptr<FrameBuffer> screen = context->getScreenBuffer();
    ZUG_LOGD("[%s] %s textureName : %s, width : %d, height : %d", prefix, screen ? screen->getWidth() : 0,
             screen ? screen->getHeight() : 0);
}

void TransitionRenderPass::releaseTransitionFBO() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    // The weak members are not reset here; updateTransitionFBO overwrites them when it follows.
    context->getFrameBufferManager()->release(kFirstName);
    context->getFrameBufferManager()->release(kSecondName);
}

void TransitionRenderPass::render(const std::shared_ptr<Model>& model, const std::shared_ptr<FrameBuffer>& frameBuffer,
                                  bool clearFirst, DisplayColorType colorType) {
    // Geometry is built for the bound size; "T1" and "T2" normally have the viewport's size already, and then
    // rebuilding it (and its buffer objects) twice per frame would change nothing.
    const bool rebuild = frameBuffer && (frameBuffer->getWidth() != mWidth || frameBuffer->getHeight() != mHeight);
    if (frameBuffer) {
        // Binding comes first because the geometry is built for the bound size and the clear acts
        // on the bound frame buffer.
        frameBuffer->bind(nullptr);
        if (rebuild) model->resetGeometry();
    }
    glEnable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glBlendFunc(mBlendSource, mBlendDestination);
    if (clearFirst) clear();
    ZUG_LOGD("[%s] %s render inside start : %s", model->getName().c_str());
    model->render(nullptr, true, MODEL_RENDER_WORLD, colorType);
    ZUG_LOGD("[%s] %s render inside end");
    // Blending is left off for the next draw, and the stencil test stays off too; code that needs
    // either must enable it itself.
    glDisable(GL_BLEND);
    if (frameBuffer) {
        frameBuffer->unbind();
        // Rebuilt after the unbind so that the geometry fits the target in use again; otherwise
        // the main pass would draw the item with geometry made for the off-screen size.
        if (rebuild) model->resetGeometry();
    }
}

}  // namespace ZUGraphics
