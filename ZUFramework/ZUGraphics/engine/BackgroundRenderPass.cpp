/*
 * Draws the render list up to the doodle into a named off-screen frame buffer. prepare finds or
 * makes that buffer and its texture through the context's managers and leaves a weak link to it in
 * mOutputFrameBuffer; render does nothing without this link, so prepare has to run first.
 * isBackgroundUsed tells whether the copy is wanted and, as a side effect, moves the doodle layer
 * over to the model it found.
 */
#include "BackgroundRenderPass.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Texture.h"
#include "TextureManager.h"
#include "ZUGraphics/doodle/DoodleLayer.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/scene/Scene.h"

#include <GLES3/gl32.h>

#define LOG_TAG "BackgroundRenderPass"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kFrameBufferName = "DoodleBackgroundFrameBuffer";
// Never destroyed: the GL thread draws while exit() runs the destructors.
const std::string& kTextureName = *new std::string("DoodleBackgroundTexture");
constexpr int kDoodleShapeObjectType = 1;

// A visible doodle model, or null.
DoodleModel* doodleModel(Node* node) {
    // Visibility is not tested here; both callers check it before they call. A null node or one
    // that is no Model fails the first cast, and the model type is checked before the static_cast
    // because that cast verifies nothing itself.
    auto* model = dynamic_cast<Model*>(node);
    if (!model || model->getModelType() != MODEL_TYPE_SHAPE) return nullptr;
    auto* shape = static_cast<Shape*>(model);
    if (shape->getShapeObjectType() != kDoodleShapeObjectType) return nullptr;
    return dynamic_cast<DoodleModel*>(shape);
}
}  // namespace

BackgroundRenderPass::BackgroundRenderPass(const std::weak_ptr<Context>& context)
    : RenderPass(context), mFrameBufferName(kFrameBufferName) {}

BackgroundRenderPass::~BackgroundRenderPass() = default;

// The first visible doodle model decides, even when its answer is false; later ones are not asked.
// Calling this can change state: if the parent layer still names another model, the layer's
// container is cleared and the model's rendered stroke index is reset, so that its strokes are
// drawn again into the empty container.
bool BackgroundRenderPass::isBackgroundUsed(Scene* scene) {
    if (!scene || !scene->getRenderModelList()) return false;
    for (const std::shared_ptr<Node>& node : *scene->getRenderModelList()) {
        if (!node->isVisible()) continue;
        DoodleModel* model = doodleModel(node.get());
        if (!model) continue;
        if (std::shared_ptr<DoodleLayer> layer = std::dynamic_pointer_cast<DoodleLayer>(model->getParent().lock())) {
            if (layer->getCurrentDoodleModelName() != model->getName()) {
                // Copied before the setter replaces the name, since the log line below still needs
                // the old one.
                const std::string previous = layer->getCurrentDoodleModelName();
                layer->setCurrentDoodleModelName(model->getName());
                layer->clearContainer();
                model->resetRenderedStrokeIndex();
                ZUG_LOGD("[%s] %s DoodleModel Change. Container clear %s -> %s", previous.c_str(),
                         model->getName().c_str());
            }
        }
        return model->isBackgroundUsed();
    }
    return false;
}

void BackgroundRenderPass::prepare() {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return;
    const int w = context->getScreenBuffer()->getWidth(), h = context->getScreenBuffer()->getHeight();
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    const std::shared_ptr<FrameBufferManager>& frameBuffers = context->getFrameBufferManager();
    // The request by name alone looks for an existing buffer; the one with a size makes it. After
    // a change of screen size the old buffer is released under its name before a new one is
    // requested.
    std::shared_ptr<FrameBuffer> frameBuffer = frameBuffers->request(mFrameBufferName);
    if (!frameBuffer) frameBuffer = frameBuffers->request(mFrameBufferName, w, h, false);
    if (frameBuffer && (frameBuffer->getWidth() != w || frameBuffer->getHeight() != h)) {
        frameBuffers->release(mFrameBufferName);
        frameBuffer = frameBuffers->request(mFrameBufferName, w, h, false);
    }
    mOutputFrameBuffer = frameBuffer;
    if (!frameBuffer) return;
    const std::shared_ptr<TextureManager>& textures = context->getTextureManager();
    // The format follows the input colour type: anything but SDR gets 10 bits for each colour
    // channel and 2 for alpha. A change of colour type at the same size does not replace an
    // existing texture.
    auto create = [&] {
        return input == DISPLAY_COLOR_SDR
                   ? textures->request2DTexture(kTextureName, w, h, true, nullptr)
                   : textures->request2DTexture(kTextureName, w, h, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
    };
    std::shared_ptr<Texture2D> texture = textures->request2DTexture(kTextureName);
    if (!texture) texture = create();
    // A texture just made has the screen's size and passes this test; only one left from another
    // size is released and made again.
    if (texture && (texture->getWidth() != w || texture->getHeight() != h)) {
        textures->releaseTexture2D(kTextureName);
        texture = create();
    }
    // Attached under the frame buffer bound before, which is bound again afterwards.
    const GLint previous = [] {
        GLint id = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &id);
        return id;
    }();
    frameBuffer->setFrameBufferTexture(texture);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void BackgroundRenderPass::render(Scene* scene, bool clearFirst, RenderFilterType filter, DisplayColorType colorType) {
    std::shared_ptr<FrameBuffer> output = mOutputFrameBuffer.lock();
    if (!scene || !output) return;
    const std::shared_ptr<Node::NodeList>& list = scene->getRenderModelList();
    output->bind(nullptr);
    glEnable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glBlendFunc(mBlendSource, mBlendDestination);
    if (clearFirst) clear();
    if (list) {
        for (const std::shared_ptr<Node>& node : *list) {
            if (!node->isVisible() || !node->getRenderFilter(filter)) continue;
            // The list is drawn in order, so stopping here leaves out the doodle and everything
            // listed after it.
            if (doodleModel(node.get())) break;
            ZUG_LOGD("[%s] %s inside start : %s", node->getName().c_str());
            node->render(nullptr, false, MODEL_RENDER_WORLD, colorType);
            ZUG_LOGD("[%s] %s inside end");
        }
    }
    glDisable(GL_BLEND);
    output->unbind();
}

}  // namespace ZUGraphics
