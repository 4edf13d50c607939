/*
 * Keeps an off-screen container, a screen-sized frame buffer with a colour and a mask texture, in
 * step with the screen and the current doodle. The frame buffer has one fixed name and is shared
 * between doodle layers, while the textures carry the layer's name, so each layer attaches its own
 * pair. updateContainer() does the checking and reports whether something changed; it creates the
 * textures through createContainerTextures(), which relies on wantedColorType() for the pixel
 * type. Drawing state is switched by bindContainer() and must be closed with unbind().
 */
#include "DoodleLayer.h"

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/engine/TextureManager.h"

#include <GLES3/gl32.h>

#define LOG_TAG "DoodleLayer"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr const char* kContainerName = "DoodleContainer";
constexpr const char* kColorTextureInfix = "_ColorTexture_";
constexpr const char* kMaskTextureInfix = "_MaskTexture_";

// Compares exactly, without a tolerance, so the smallest move or zoom counts as a change.
bool differs(const ZUMath::Vector3& a, const ZUMath::Vector3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
}  // namespace

// The constructor alone does not call init(), so layers should be made here.
std::shared_ptr<DoodleLayer> DoodleLayer::create(const std::weak_ptr<Context>& context, const std::string& name) {
    auto layer = std::make_shared<DoodleLayer>(context, name);
    ZUG_LOGD("[%s] %s : %s", name.c_str());
    layer->init();
    return layer;
}

DoodleLayer::DoodleLayer(const std::weak_ptr<Context>& context, const std::string& name) : Layer(context, name) {}

DoodleLayer::~DoodleLayer() = default;

void DoodleLayer::resetGeometry() {
    ZUG_LOGD("[%s] %s ");
    Node::resetGeometry();
}

// Picks the colour texture's component type from the child named mCurrentDoodleModelName. The
// search stops at the first match; no match, a child that is not a Model, or content that is not a
// doodle all give bytes.
unsigned DoodleLayer::wantedColorType() {
    for (const auto& child : mChildren) {
        if (child->getName() != mCurrentDoodleModelName) continue;
        auto* model = dynamic_cast<Model*>(child.get());
        std::shared_ptr<Content> content = model ? model->getContent() : nullptr;
        if (content && content->getContentType() == CONTENT_KIND_DOODLE &&
            content->getContentColorType() != DISPLAY_COLOR_SDR) {
            return GL_HALF_FLOAT;
        }
        break;
    }
    return GL_UNSIGNED_BYTE;
}

// Returns true if the container, its textures or the parent's scale or position changed since the
// last call. At most one container branch runs per call, and the order matters: creation and
// resizing already pick up a new colour type through createContainerTextures().
bool DoodleLayer::updateContainer() {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return false;
    const int w = context->getScreenBuffer()->getWidth(), h = context->getScreenBuffer()->getHeight();
    const std::shared_ptr<FrameBufferManager>& frameBuffers = context->getFrameBufferManager();
    bool result = false;
    if (!mContainer) {
        ZUG_LOGD("[%s] %s : DoodleContainer creation %d %d", w, h);
        mContainer = frameBuffers->request(kContainerName, w, h, false);
        if (mContainer) createContainerTextures(kContainerName, mContainer);
        // Set even if the request failed; mContainer is then still empty, so the next call tries
        // again.
        result = true;
    } else if (mContainer->getWidth() != w || mContainer->getHeight() != h) {
        ZUG_LOGD("[%s] %s : Container re-sizer %d %d", w, h);
        // The old buffer is released by name first, so that the request below does not find it
        // under the same name.
        frameBuffers->release(kContainerName);
        mContainer = frameBuffers->request(kContainerName, w, h, false);
        if (mContainer) createContainerTextures(kContainerName, mContainer);
        result = true;
    } else if (wantedColorType() != mColorType) {
        // An HDR doodle is cached in half floats, an SDR one in bytes.
        createContainerTextures(kContainerName, mContainer);
        result = true;
    } else if (mContainer->getFrameBufferTexture(0) != mColorTexture ||
               mContainer->getFrameBufferTexture(1) != mMaskTexture) {
        // Another doodle layer's pair is attached to the shared frame buffer: attaching ours clears it.
        bindContainer();
        mContainer->setFrameBufferTextures({mColorTexture, mMaskTexture});
        mContainer->unbind();
        result = true;
    }
    // Checked whatever happened to the container, and scale and position separately, so both
    // remembered values are current after one call. If a scale change skipped the position check,
    // a move made at the same time would be reported a call late.
    if (std::shared_ptr<Node> parent = mParent.lock()) {
        const ZUMath::Vector3 scale = parent->getScale(TRANSFORM_SPACE_LOCAL);
        if (differs(scale, mPrevParentScale)) {
            ZUG_LOGD("[%s] %s : Scale checker for Edit mode previous : %s, current : %s",
                     mPrevParentScale.toString().c_str(), scale.toString().c_str());
            mPrevParentScale = scale;
            result = true;
        }
        const ZUMath::Vector3 position = parent->getPosition(TRANSFORM_SPACE_LOCAL);
        if (differs(position, mPrevParentPosition)) {
            ZUG_LOGD("[%s] %s : Position checker for Edit mode previous : %s, current : %s",
                     mPrevParentPosition.toString().c_str(), position.toString().c_str());
            mPrevParentPosition = position;
            result = true;
        }
    }
    return result;
}

// Returns the texture stored under the name, or makes a new one if none exists, its size differs
// or recreate is set. The context must be alive, which createContainerTextures() checks before
// calling.
std::shared_ptr<Texture2D> DoodleLayer::requestTexture(const std::string& name, int width, int height, int format,
                                                       int type, bool recreate) {
    std::shared_ptr<Context> context = mContext.lock();
    const std::shared_ptr<TextureManager>& textures = context->getTextureManager();
    std::shared_ptr<Texture2D> texture = textures->request2DTexture(name);
    // The type is not compared here. A texture going from bytes to half floats at an unchanged
    // size would pass as a match, so the caller has to force it with recreate.
    if (texture && (recreate || texture->getWidth() != width || texture->getHeight() != height)) {
        textures->releaseTexture2D(name);
        texture.reset();
    }
    if (!texture) texture = textures->request2DTexture(name, width, height, format, type, nullptr);
    return texture;
}

void DoodleLayer::createContainerTextures(const std::string& containerName, std::shared_ptr<FrameBuffer>& container) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !container) return;
    const int w = context->getScreenBuffer()->getWidth(), h = context->getScreenBuffer()->getHeight();
    const unsigned type = wantedColorType();
    // Without an earlier colour texture there is nothing to replace. mColorType still holds the
    // old type here, so this must come before its update below.
    const bool typeChanged = mColorTexture && type != mColorType;
    // bindContainer() works on mContainer, so it has to be set before the call.
    mContainer = container;
    bindContainer();
    mColorTexture = requestTexture(containerName + kColorTextureInfix + mName, w, h, GL_RGBA, static_cast<int>(type),
                                   typeChanged);
    mColorType = type;
    // The mask is single-channel bytes for SDR and HDR alike, so a colour type change never forces
    // a new one.
    mMaskTexture = requestTexture(containerName + kMaskTextureInfix + mName, w, h, GL_RED, GL_UNSIGNED_BYTE, false);
    // Colour goes to attachment 0 and mask to attachment 1, the indices updateContainer()
    // compares.
    container->setFrameBufferTextures({mColorTexture, mMaskTexture});
    container->unbind();
}

void DoodleLayer::bindContainer() {
    if (!mContainer) return;
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<FrameBuffer> previous = context ? context->getLastFrameBuffer() : nullptr;
    // Passes on the frame buffer bound last as the previous one, or null if that is the container
    // itself, so it is never recorded as its own predecessor.
    mContainer->bind(previous != mContainer ? previous : nullptr);
}

// Clears to zero in all four channels, which is fully transparent; does nothing before the
// container exists.
void DoodleLayer::clearContainer() {
    if (!mContainer) return;
    ZUG_LOGD("[%s] %s DoodleLayer");
    std::shared_ptr<Context> context = mContext.lock();
    bindContainer();
    mContainer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    // Runs while the container is still bound, after the clear has been issued.
    if (context) context->getStorageManager()->forceCompletion();
    mContainer->unbind();
}

}  // namespace ZUGraphics
