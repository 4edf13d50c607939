// A content that hands its material one frame texture, as an image or video content does: the benchmarks' way
// to draw a model over a picture they made.
#pragma once

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/materials/Material.h"

#include <memory>

class BenchFrameContent : public ZUGraphics::Content {
public:
    explicit BenchFrameContent(std::shared_ptr<ZUGraphics::Texture> frame)
        : Content(std::weak_ptr<ZUGraphics::Context>(), ZUGraphics::CONTENT_KIND_VIDEO), mFrame(std::move(frame)) {}
    void render(const std::shared_ptr<ZUGraphics::Material>& material, ZUGraphics::RenderTargetPoolType,
                ZUGraphics::DisplayColorType) override {
        if (material) material->setTexture(mFrame);
    }
    void hdrTextureExtract(ZUGraphics::DisplayColorType) override {}

private:
    std::shared_ptr<ZUGraphics::Texture> mFrame;
};
