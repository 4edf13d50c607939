// Keeps a screen-sized copy of what lies under the current doodle: the scene's models that come before the first
// visible doodle model in the render list, drawn into the frame buffer "DoodleBackgroundFrameBuffer" whose colour
// texture is "DoodleBackgroundTexture". The eraser and mosaic pens and the doodle composition materials sample it.
// It also switches the doodle layer's container to the current doodle model. Owned by the scene renderer;
// "ZuGraphics" thread only.
#pragma once

#include "RenderPass.h"

#include <string>

namespace ZUGraphics {

class BackgroundRenderPass : public RenderPass {
public:
    explicit BackgroundRenderPass(const std::weak_ptr<Context>& context);
    ~BackgroundRenderPass() override;

    // Draws the background copy: opaque black when clear is set, then the models up to the first doodle model.
    void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType) override;
    // Makes sure the frame buffer and its texture exist at the screen's size.
    void prepare();
    // Whether this frame needs the copy: the first visible doodle model's answer.
    bool isBackgroundUsed(Scene* scene);

private:
    std::string mFrameBufferName;
};

}  // namespace ZUGraphics
