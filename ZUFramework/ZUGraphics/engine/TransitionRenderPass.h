// The pass that draws the two items of a running transition off-screen before the main pass: the first model
// of the render list carrying the pass's filter into "T1", the second into "T2" (both children of one layer),
// each cleared to transparent black and drawn with its world matrix even while invisible. The frame buffers
// (colour textures "texture_SDR_" or "texture_HDR_" + name, 8 or 10 bits) follow the last viewport's size and
// are kept between transitions. A dissolve it may fold is left to the main pass instead: nothing is drawn
// off screen, and the frame buffers are neither made nor drawn. Holds only weak references. "ZuGraphics" thread
// only.
#pragma once

#include "RenderPass.h"

#include <vector>

namespace ZUGraphics {

class Model;
class Scene;

class TransitionRenderPass : public RenderPass {
public:
    explicit TransitionRenderPass(const std::weak_ptr<Context>& context);
    ~TransitionRenderPass() override;

    // The clear flag is not used: both frame buffers are always cleared.
    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;
    // Makes both frame buffers exist at the stored viewport size.
    virtual void update();

    // Lets the pass fold a dissolve: when the one transition plane of the render list is a dissolve in
    // [0, 1] between its two items, SDR throughout, each item a plain plane shape drawn opaquely with its own
    // material over the whole viewport, the plane showing the frame buffers texel for texel, and the screen
    // buffer of the viewport's size and 8-bit linear colour, the pass binds the screen buffer (as the drawn
    // path leaves it) and has the main pass draw the items there in place of the plane: the same pixels
    // without the two off-screen draws and the composition. Only for an owner whose main pass draws into the
    // bound frame buffer (RENDER_OUTPUT_SCREEN). Off by default.
    void setFoldOntoScreen(bool on) { mFoldOntoScreen = on; }
    void updateTransitionFBO(int pixelType);
    void releaseTransitionFBO();
    void render(const std::shared_ptr<Model>& model, const std::shared_ptr<FrameBuffer>& frameBuffer, bool clear,
                DisplayColorType colorType);

private:
    // True, with the frame folded as setFoldOntoScreen says, when it may be.
    bool fold(Scene& scene, Context& context, const std::shared_ptr<Model>& first,
              const std::shared_ptr<Model>& second, DisplayColorType colorType);

    std::vector<std::weak_ptr<Model>> mTargetInputList;
    bool mFoldOntoScreen = false;
    int mWidth = 0;
    int mHeight = 0;
    std::weak_ptr<FrameBuffer> mFirstOutputFrameBuffer;
    std::weak_ptr<FrameBuffer> mSecondOutputFrameBuffer;
};

}  // namespace ZUGraphics
