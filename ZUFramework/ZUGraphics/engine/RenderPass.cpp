/*
 * Walks the scene's render list and draws each node that passes the visibility and filter checks,
 * with the GL state set up around the walk: target bound first, then blending, then the optional
 * clear, then the nodes in list order. Blending starts as source alpha over one minus source
 * alpha; setBlendMode replaces both factors. The clear has to follow the bind, or it would wipe
 * the target bound before.
 */
#include "RenderPass.h"

#include "FrameBuffer.h"
#include "Model.h"
#include "ZUGraphics/scene/Scene.h"

#include <GLES3/gl32.h>

#define LOG_TAG "RenderPass"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
// The transition plane is drawn with its local matrix only.
const std::string kTransitionShapeName = "TransitionShape";
}  // namespace

RenderPass::RenderPass(const std::weak_ptr<Context>& context)
    : mContext(context), mBlendSource(GL_SRC_ALPHA), mBlendDestination(GL_ONE_MINUS_SRC_ALPHA) {}

RenderPass::~RenderPass() = default;

void RenderPass::setBlendMode(BlendMode source, BlendMode destination) {
    mBlendSource = source;
    mBlendDestination = destination;
}

void RenderPass::clear() const {
    glClearColor(mClearColor.r, mClearColor.g, mClearColor.b, mClearColor.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void RenderPass::render(Scene* scene, bool clearFirst, RenderFilterType filter, DisplayColorType colorType) {
    ZUG_LOGD_M("[%s] %s", "render");
    // Locked once and held to the end, so the buffer that was bound is the one unbound. If it has
    // expired, nothing is bound and the draws go to the target already current.
    std::shared_ptr<FrameBuffer> output;
    if (mRenderOutputType == RENDER_OUTPUT_FRAMEBUFFER) {
        ZUG_LOGD("[%s] %s RenderOutputType::FRAMEBUFFER bind");
        output = mOutputFrameBuffer.lock();
        if (output) output->bind(nullptr);
    }
    glEnable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glBlendFunc(mBlendSource, mBlendDestination);
    if (clearFirst) clear();
    if (scene && mRenderInputType == RENDER_INPUT_SCENE) {
        const std::shared_ptr<Node::NodeList>& list = scene->getRenderModelList();
        for (const std::shared_ptr<Node>& node : *list) {
            if (!node->isVisible() || !node->getRenderFilter(filter)) continue;
            ZUG_LOGD("[%s] %s inside start : %s", node->getName().c_str());
            const ModelRenderType type = node->getName() == kTransitionShapeName ? MODEL_RENDER_LOCAL : MODEL_RENDER_WORLD;
            node->render(nullptr, false, type, colorType);
            ZUG_LOGD("[%s] %s inside end");
        }
    }
    glDisable(GL_BLEND);
    if (mRenderOutputType == RENDER_OUTPUT_FRAMEBUFFER) {
        ZUG_LOGD("[%s] %s RenderOutputType::FRAMEBUFFER unbind");
        if (output) output->unbind();
    }
}

}  // namespace ZUGraphics
