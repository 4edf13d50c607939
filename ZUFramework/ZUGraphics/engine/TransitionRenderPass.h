// The pass that draws the two items of a running transition off-screen before the main pass: the first model
// of the render list carrying the pass's filter into "T1", the second into "T2" (both children of one layer),
// each cleared to transparent black and drawn with its world matrix even while invisible. The frame buffers
// (colour textures "texture_SDR_" or "texture_HDR_" + name, 8 or 10 bits) follow the last viewport's size and
// are kept between transitions. Holds only weak references. "ZuGraphics" thread only.
#pragma once

#include "RenderPass.h"

#include <vector>

namespace ZUGraphics {

class Model;

class TransitionRenderPass : public RenderPass {
public:
    explicit TransitionRenderPass(const std::weak_ptr<Context>& context);
    ~TransitionRenderPass() override;

    // The clear flag is not used: both frame buffers are always cleared.
    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;
    // Makes both frame buffers exist at the stored viewport size.
    virtual void update();

    void updateTransitionFBO(int pixelType);
    void releaseTransitionFBO();
    void render(const std::shared_ptr<Model>& model, const std::shared_ptr<FrameBuffer>& frameBuffer, bool clear,
                DisplayColorType colorType);

private:
    std::vector<std::weak_ptr<Model>> mTargetInputList;
    int mWidth = 0;
    int mHeight = 0;
    std::weak_ptr<FrameBuffer> mFirstOutputFrameBuffer;
    std::weak_ptr<FrameBuffer> mSecondOutputFrameBuffer;
};

}  // namespace ZUGraphics
