// The content of a video item: it owns no pixels and shows the frame that the multimedia side last converted into
// its render-target pool (the primary pool, or the secondary one for the incoming item of a transition).
// "ZuGraphics" thread only.
#pragma once

#include "Content.h"

namespace ZUGraphics {

class Video : public Content {
public:
    explicit Video(const std::weak_ptr<Context>& context) : Content(context, CONTENT_KIND_VIDEO) {}

    void render(const std::shared_ptr<Material>& material, RenderTargetPoolType pool, DisplayColorType type) override;
    // Frames arrive already converted for the scene's colour type.
    void hdrTextureExtract(DisplayColorType) override {}
};

}  // namespace ZUGraphics
