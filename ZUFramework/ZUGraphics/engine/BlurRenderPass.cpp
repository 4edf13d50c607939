/*
 * Blurs the content picture of each model that carries the BLUR filter into a frame buffer named
 * after the model. The variants' render walks the list through blurModels, which hands each model
 * to blurModel. That sets the blur type, target name, scale and input texture as members, and
 * renderBlur reads them, so they must all be set before each draw. The double variant runs
 * renderBlur twice, feeding the texture of the first draw into the second. Targets and derived
 * names are kept per name, while the blur materials are shared between models.
 */
#include "BlurRenderPass.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Model.h"
#include "StorageManager.h"
#include "TextureManager.h"
#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/materials/BlurMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <GLES3/gl32.h>
#include <algorithm>

#define LOG_TAG "BlurRenderPass"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr float kHalfSize = 0.5f;
constexpr float kFullSize = 1.0f;
constexpr const char* kTextureSuffix = "Texture";
constexpr const char* kHorizontalBaseName = "HorizontalBlurFrameBuffer";
constexpr const char* kPlaneName = "BlurPlane";

std::shared_ptr<BlurMaterial> createMaterial(const std::weak_ptr<Context>& context, BlurType type) {
    switch (type) {
        case BLUR_TYPE_VERTICAL: return VerticalBlurMaterial::create(context);
        case BLUR_TYPE_HORIZONTAL: return HorizontalBlurMaterial::create(context);
        default: return GaussianBlurMaterial::create(context);
    }
}

}  // namespace

std::shared_ptr<BlurRenderPass> BlurRenderPass::Create(BlurRenderPassType type, const std::weak_ptr<Context>& context) {
    if (type == BLUR_RENDER_PASS_DOUBLE) return std::make_shared<DoubleBlurRenderPass>(context);
    return std::make_shared<SingleBlurRenderPass>(context);
}

// The clear colour is transparent black. The output type has to be the frame buffer, because
// renderBlur refuses to draw with another one.
BlurRenderPass::BlurRenderPass(const std::weak_ptr<Context>& context) : RenderPass(context) {
    mClearColor = ZUMath::Color4(0.0f, 0.0f, 0.0f, 0.0f);
    mRenderOutputType = RENDER_OUTPUT_FRAMEBUFFER;
}

BlurRenderPass::~BlurRenderPass() = default;

// Draws nothing on its own; the single and double variants override it with their walk over the
// models.
void BlurRenderPass::render(Scene*, bool, RenderFilterType, DisplayColorType) {}

void BlurRenderPass::setFrameBufferName(const std::string& name) {
    mFrameBufferName = name;
    // mCurrentTarget points into the map. That holds because a std::map does not move its entries
    // on insertion and none is erased here. The plane of a new target stays null until renderBlur
    // knows its size.
    auto it = mTargets.find(name);
    if (it == mTargets.end()) it = mTargets.emplace(name, Target{name + kTextureSuffix, nullptr}).first;
    mCurrentTarget = &it->second;
}

const std::string& BlurRenderPass::derivedName(std::map<std::string, std::string>& names, const char* prefix,
                                               const std::string& modelName) {
    // The key is the model name without the prefix, so each prefix needs a map of its own; with a
    // shared one, the second prefix would get back the name made with the first. The returned
    // reference stays valid while the map grows.
    auto it = names.find(modelName);
    if (it == names.end()) it = names.emplace(modelName, prefix + modelName).first;
    return it->second;
}

std::shared_ptr<Texture> BlurRenderPass::getTexture(const std::shared_ptr<Model>& model, DisplayColorType colorType) {
    const std::shared_ptr<Content> content = model->getContent();
    const int type = content ? content->getContentType() : 0;
    if (type == CONTENT_KIND_VIDEO) {
        std::shared_ptr<Context> context = mContext.lock();
        std::shared_ptr<StorageManager> storage = context ? context->getStorageManager() : nullptr;
        if (storage) return storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        return nullptr;
    }
    if (type == CONTENT_KIND_IMAGE) {
        // An image kind whose object is not an Image falls through to the log line and gives null,
        // like an unsupported kind.
        if (auto* image = dynamic_cast<Image*>(content.get())) return image->getTexture(colorType);
    }
    ZUG_LOGI("[%s] %s unexpected behavior - there is no type of content for handling Blur. ContentType = %d", type);
    return nullptr;
}

void BlurRenderPass::blurModels(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType,
                                const char* tag) {
    if (!scene) return;
    const std::shared_ptr<Node::NodeList>& list = scene->getRenderModelList();
    if (!list) return;
    for (const std::shared_ptr<Node>& node : *list) {
        // The test is for BLUR itself, not for the filter argument, which is only passed along.
        if (!node->getRenderFilter(RENDER_FILTER_BLUR)) continue;
        std::shared_ptr<Model> model = std::dynamic_pointer_cast<Model>(node);
        if (!model) continue;
        if (!model->getContent()) {
            // Printed directly so that the line carries the tag of the variant that called.
            __android_log_print(ANDROID_LOG_INFO, tag,
                                "[%s] %s model[%s] doesn't have any content. There is no texture for applying blur "
                                "filter. SKIP setting Blur.",
                                kLogModule, "render", model->getName().c_str());
            continue;
        }
        blurModel(scene, clear, filter, model, colorType);
    }
}

// Finds the material of the current blur type or makes and registers it on first use. As one
// material serves every model with that blur type, its texture and scale are set again before each
// draw; otherwise it would keep the input of the model drawn before.
void BlurRenderPass::setMaterial() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !context->getMaterialManager()) return;
    // "BlurMaterial" + "Gaussian", "Horizontal" or "Vertical".
    static const std::string kKeys[] = {"BlurMaterialGaussian", "BlurMaterialHorizontal", "BlurMaterialVertical"};
    // The indexes follow the key table: 0 is Gaussian and also the fallback, 1 horizontal, 2
    // vertical.
    const std::string& key = kKeys[mBlurType == BLUR_TYPE_VERTICAL ? 2 : mBlurType == BLUR_TYPE_HORIZONTAL ? 1 : 0];
    std::shared_ptr<BlurMaterial> material =
        std::dynamic_pointer_cast<BlurMaterial>(context->getMaterialManager()->request(key));
    if (!material) {
        material = createMaterial(mContext, mBlurType);
        context->getMaterialManager()->attach(key, material);
    }
    mMaterial = material;
    mMaterial->setTexture(mInputTexture);
    mMaterial->update(mInputTexture, mDownScaleRatio);
}

void BlurRenderPass::renderBlur(Scene*, bool clear, RenderFilterType) {
    if (mRenderOutputType != RENDER_OUTPUT_FRAMEBUFFER) {
        ZUG_LOGE("[%s] %s RenderOutputType::FRAMEBUFFER should be set");
        return;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !mInputTexture || !mCurrentTarget) return;
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);

    const std::string& textureName = mCurrentTarget->textureName;
    // The texture is sized from the whole input, while the frame buffer and plane below are sized
    // from its crop. An input of 1920 × 1080 with a crop of 1001 × 501 at ratio 0.5 gives a
    // texture of 960 × 540, of which 500 × 250 are drawn.
    const int tw = static_cast<int>(static_cast<float>(mInputTexture->getWidth()) * mDownScaleRatio);
    const int th = static_cast<int>(static_cast<float>(mInputTexture->getHeight()) * mDownScaleRatio);
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    std::shared_ptr<Texture2D> texture = textures->request2DTexture(textureName);
    // A texture of another size is released first, so that the request below makes one under the
    // same name.
    if (texture && (texture->getWidth() != tw || texture->getHeight() != th)) {
        textures->releaseTexture2D(textureName);
        texture = nullptr;
    }
    if (!texture) {
        texture = input != DISPLAY_COLOR_SDR
                      ? textures->request2DTexture(textureName, tw, th, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr)
                      : textures->request2DTexture(textureName, tw, th, true, nullptr);
        if (!texture) return;
    }

    // Fractions are cut off, so a crop one pixel wide at ratio 0.5 would come to 0; the lower
    // bound keeps it at 1.
    const int fw = std::max(1, static_cast<int>(static_cast<float>(mInputTexture->getCropWidth()) * mDownScaleRatio));
    const int fh = std::max(1, static_cast<int>(static_cast<float>(mInputTexture->getCropHeight()) * mDownScaleRatio));
    std::shared_ptr<FrameBufferManager> frameBuffers = context->getFrameBufferManager();
    std::shared_ptr<FrameBuffer> frameBuffer = frameBuffers->request(mFrameBufferName);
    if (!frameBuffer) {
        ZUG_LOGI("[%s] %s blurFrameBuffer will be created with width %d height %d", fw, fh);
        frameBuffer = frameBuffers->request(mFrameBufferName, fw, fh, false);
        if (!frameBuffer) return;
    }
    mBlurFrameBuffer = frameBuffer;
    // An existing frame buffer is kept when the size changes: only its recorded size is updated,
    // and the pixels live in the texture attached below.
    frameBuffer->setWidth(fw);
    frameBuffer->setHeight(fh);
    frameBuffer->bind(nullptr);
    if (frameBuffer->getFrameBufferTexture() != texture) frameBuffer->setFrameBufferTexture(texture);
    // Marks the drawn part, so that a later draw with this texture as input takes its size from
    // that part and not from the whole texture.
    texture->setCrop(0, 0, fw, fh);

    setMaterial();
    // A reference into the target, so a plane made here is stored there and used again until the
    // crop size changes.
    std::shared_ptr<Shape>& plane = mCurrentTarget->plane;
    if (!plane || static_cast<int>(plane->getWidth()) != fw || static_cast<int>(plane->getHeight()) != fh) {
        plane = Shape::create(mContext, kPlaneName, SHAPE_TYPE_PLANE, static_cast<float>(fw), static_cast<float>(fh));
    }
    // The plane keeps the material current, so handing it to the draw changes no program.
    if (plane->getMaterial() != mMaterial) plane->setMaterial(mMaterial);

    glEnable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glBlendFunc(mBlendSource, mBlendDestination);
    if (clear) this->clear();
    plane->render(mMaterial, false, MODEL_RENDER_WORLD, input);
    glDisable(GL_BLEND);
    frameBuffer->unbind();
}

void SingleBlurRenderPass::render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) {
    blurModels(scene, clear, filter, colorType, "SingleBlurRenderPass");
}

// One Gaussian draw at half size: a 1920 × 1080 picture without a smaller crop ends as 960 × 540.
// A model without a usable texture is skipped.
void SingleBlurRenderPass::blurModel(Scene* scene, bool clear, RenderFilterType filter,
                                     const std::shared_ptr<Model>& model, DisplayColorType colorType) {
    mBlurType = BLUR_TYPE_GAUSSIAN;
    setFrameBufferName(derivedName(mNames, mFrameBufferBaseName.c_str(), model->getName()));
    mDownScaleRatio = kHalfSize;
    mInputTexture = getTexture(model, colorType);
    if (!mInputTexture) return;
    renderBlur(scene, clear, filter);
}

void DoubleBlurRenderPass::render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) {
    blurModels(scene, clear, filter, colorType, "DoubleBlurRenderPass");
}

// The horizontal draw halves the picture, and the vertical draw keeps that size, so 1920 × 1080
// becomes 960 × 540 and stays so. The result goes under the same base name as in the single
// variant, so a reader finds it by one name whichever variant ran.
void DoubleBlurRenderPass::blurModel(Scene* scene, bool clear, RenderFilterType filter,
                                     const std::shared_ptr<Model>& model, DisplayColorType colorType) {
    mBlurType = BLUR_TYPE_HORIZONTAL;
    setFrameBufferName(derivedName(mHorizontalNames, kHorizontalBaseName, model->getName()));
    mDownScaleRatio = kHalfSize;
    mInputTexture = getTexture(model, colorType);
    if (!mInputTexture) return;
    renderBlur(scene, clear, filter);
    // Taken before the second renderBlur, which points mBlurFrameBuffer at the vertical target.
    std::shared_ptr<FrameBuffer> horizontal = mBlurFrameBuffer.lock();
    if (!horizontal) return;
    mBlurType = BLUR_TYPE_VERTICAL;
    setFrameBufferName(derivedName(mNames, mFrameBufferBaseName.c_str(), model->getName()));
    mDownScaleRatio = kFullSize;
    mInputTexture = horizontal->getFrameBufferTexture();
    renderBlur(scene, clear, filter);
}

}  // namespace ZUGraphics
