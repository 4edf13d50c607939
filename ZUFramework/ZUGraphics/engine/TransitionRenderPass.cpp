#include "TransitionRenderPass.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Model.h"
#include "TextureManager.h"
#include "ZUGraphics/scene/Scene.h"

#include <GLES3/gl32.h>

#define LOG_TAG "TransitionRenderPass"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
const char kFirstName[] = "T1";
const char kSecondName[] = "T2";
const char kHdrPrefix[] = "texture_HDR_";
const char kSdrPrefix[] = "texture_SDR_";
constexpr size_t kTargetCount = 2;
}  // namespace

TransitionRenderPass::TransitionRenderPass(const std::weak_ptr<Context>& context) : RenderPass(context) {
    mClearColor = ZUMath::Color4(0.0f, 0.0f, 0.0f, 0.0f);
    mRenderOutputType = RENDER_OUTPUT_FRAMEBUFFER;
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
    for (const std::shared_ptr<Node>& node : *scene->getRenderModelList()) {
        if (mTargetInputList.size() == kTargetCount) break;
        if (!node->getRenderFilter(filter)) continue;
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
    std::shared_ptr<Node> firstParent = first->getParent().lock();
    if (!firstParent || firstParent != second->getParent().lock()) {
        ZUG_LOGE("[%s] %s targetInputList parent Layers are NULL or not matching.");
        return;
    }
    const RectInt viewport = context->getLastViewport();
    mWidth = viewport.width;
    mHeight = viewport.height;
    update();
    render(first, mFirstOutputFrameBuffer.lock(), true, colorType);
    render(second, mSecondOutputFrameBuffer.lock(), true, colorType);
    ZUG_LOGD("[%s] %s end");
}

void TransitionRenderPass::update() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    const int pixelType = output != DISPLAY_COLOR_SDR ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE;
    std::shared_ptr<FrameBuffer> first = mFirstOutputFrameBuffer.lock();
    if (!first || mSecondOutputFrameBuffer.expired()) {
        updateTransitionFBO(pixelType);
        first = mFirstOutputFrameBuffer.lock();
    }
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
        if (!made[i]) continue;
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
    context->getFrameBufferManager()->release(kFirstName);
    context->getFrameBufferManager()->release(kSecondName);
}

void TransitionRenderPass::render(const std::shared_ptr<Model>& model, const std::shared_ptr<FrameBuffer>& frameBuffer,
                                  bool clearFirst, DisplayColorType colorType) {
    // Geometry is built for the bound size; "T1" and "T2" normally have the viewport's size already, and then
    // rebuilding it (and its buffer objects) twice per frame would change nothing.
    const bool rebuild = frameBuffer && (frameBuffer->getWidth() != mWidth || frameBuffer->getHeight() != mHeight);
    if (frameBuffer) {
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
    glDisable(GL_BLEND);
    if (frameBuffer) {
        frameBuffer->unbind();
        if (rebuild) model->resetGeometry();
    }
}

}  // namespace ZUGraphics
