// The graphics layer of a doodle layer. Its children are doodle models; it owns the doodle container, the frame
// buffer "DoodleContainer" with a colour texture that caches the finished strokes of the doodle model being
// edited and a one-channel mask texture that the mosaic and eraser pens write, both named after this layer. It
// says when that cache is stale: the screen changed size, the parent moved or was scaled, the colour type of the
// current model's doodle changed, or another layer's textures were attached to the shared frame buffer.
// "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/scene/Layer.h"

namespace ZUGraphics {

class FrameBuffer;
class Texture2D;

class DoodleLayer : public Layer {
public:
    static std::shared_ptr<DoodleLayer> create(const std::weak_ptr<Context>& context, const std::string& name);
    DoodleLayer(const std::weak_ptr<Context>& context, const std::string& name);
    ~DoodleLayer() override;

    void resetGeometry() override;

    void setCurrentDoodleModelName(const std::string& name) { mCurrentDoodleModelName = name; }
    std::string& getCurrentDoodleModelName() { return mCurrentDoodleModelName; }
    std::shared_ptr<FrameBuffer>& getContainer() { return mContainer; }
    std::shared_ptr<Texture2D> getColorTexture() const { return mColorTexture; }
    std::shared_ptr<Texture2D> getMaskTexture() const { return mMaskTexture; }
    // Makes sure the container exists at the screen size with this layer's textures attached; true when the
    // cached strokes must be drawn again.
    bool updateContainer();
    void createContainerTextures(const std::string& containerName, std::shared_ptr<FrameBuffer>& container);
    // Clears both attachments to transparent; nothing without a container.
    void clearContainer();
    // Binds the container for drawing into it, returning to the frame buffer bound before at unbind.
    void bindContainer();

private:
    // GL_HALF_FLOAT when the current model's doodle has an HDR captured image, else GL_UNSIGNED_BYTE.
    unsigned wantedColorType();
    std::shared_ptr<Texture2D> requestTexture(const std::string& name, int width, int height, int format, int type,
                                              bool recreate);

    std::string mCurrentDoodleModelName;
    std::shared_ptr<FrameBuffer> mContainer;
    ZUMath::Vector3 mPrevParentScale{1.0f, 1.0f, 1.0f};
    ZUMath::Vector3 mPrevParentPosition{0.0f, 0.0f, 0.0f};
    std::shared_ptr<Texture2D> mColorTexture;
    std::shared_ptr<Texture2D> mMaskTexture;
    unsigned mColorType = 0;
};

}  // namespace ZUGraphics
