// Draws one scene a call: rebuilds its render list, runs the blur, transition, background and main passes, and
// turns the frame into what an HDR output needs: an SDR-composed frame is converted to PQ or HLG, and on the
// YUV export path (export view on a device that cannot encode from RGB) the HDR frame is split into 10-bit Y and
// UV planes on the GPU and copied into the encoder's "HDR_YUV10" buffer. "ZuGraphics" thread only.
#pragma once

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "ZUGraphics/engine/EngineTypes.h"

#include <cstdint>
#include <memory>

namespace ZUGraphics {

class BackgroundRenderPass;
class BlurRenderPass;
class Context;
class FrameBuffer;
class RenderPass;
class Scene;
class TransitionRenderPass;

class SceneRenderer {
public:
    explicit SceneRenderer(const std::weak_ptr<Context>& context);
    virtual ~SceneRenderer();

    virtual void render(Scene* scene, bool clear);

    // The main pass draws into the external output buffer from now on.
    void prepareHdrScene(DisplayColorType input, DisplayColorType output);
    // Converts the SDR frame of "inputSdrTexture" into the output's transfer, drawn into `target`.
    void extractHdrScene(DisplayColorType output, const std::shared_ptr<FrameBuffer>& target);
    void convertRgbToYuv();
    void extractYuv();
    // Copies "HDR_Y" and "HDR_UV" into destination planes of 16-bit samples (stride in samples).
    void mergeYuv(uint16_t* dstY, uint16_t* dstUV, int dstStride);
    // The copy itself: w × h luma samples (source stride sY samples) and the ⌊h/2⌋ rows of ⌊w/2⌋ Cb/Cr pairs
    // (source stride sUV four-byte pixels); the chroma plane interleaves Cb and Cr with the luma's stride.
    static void mergePlanes(const uint16_t* srcY, int w, int h, int sY, const uint8_t* srcUV, int sUV, uint16_t* dstY,
                            uint16_t* dstUV, int dstStride);

    std::shared_ptr<FrameBuffer> getExternalOutputBuffer() const { return mExternalOutputBuffer; }

private:
    std::weak_ptr<Context> mContext;
    std::shared_ptr<RenderPass> mMainPass;
    std::shared_ptr<TransitionRenderPass> mTransitionPass;
    std::shared_ptr<BackgroundRenderPass> mBackgroundPass;
    std::shared_ptr<BlurRenderPass> mBlurPass;
    std::shared_ptr<FrameBuffer> mExternalOutputBuffer;
};

}  // namespace ZUGraphics
