// The renderer of one doodle stroke: a vertex shader of the pen type's variant (plain, screen UV for the eraser
// and mosaic, pattern UV for the pattern pen) writing vEdge and vUV, and draws from the stroke's client-side
// vertex array: round dots and the two caps as 252-vertex fans, the body as a strip (one strip for calligraphy).
// Only fans and strips that lie inside the vertex array are drawn. Owned by its stroke; "ZuGraphics" thread only.
#pragma once

#include "Renderer.h"
#include "ZUGraphics/doodle/PenType.h"

namespace ZUGraphics {

class DoodleRenderer : public Renderer {
public:
    static constexpr int kFanVertices = 252;

    static DoodleRenderer* create(const std::weak_ptr<Context>& context, PenType penType);
    DoodleRenderer(const std::weak_ptr<Context>& context, PenType penType);
    ~DoodleRenderer() override;

    void init() override;
    void render(Model* model, ModelRenderType renderType) override;
    void renderVertexBuffer(Model* model) override;

    PenType getPenType() const { return mPenType; }
    float getPatternWidthRatio() const { return mPatternWidthRatio.getValue(); }
    float getPatternHeightRatio() const { return mPatternHeightRatio.getValue(); }

private:
    PenType mPenType;
    RenderFloat mFlipFlag;
    RenderFloat mPatternWidthRatio;
    RenderFloat mPatternHeightRatio;
    RenderMatrix mMVPMatrix;
};

}  // namespace ZUGraphics
