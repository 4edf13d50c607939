// The pen materials colour doodle strokes drawn by the doodle renderer, whose vertex shader delivers vEdge
// (position across the stroke, 0 to 1) and vUV. The base holds what the normal, calligraphy and pattern pens share:
// the edge fade and, for a scene composed in HDR10 or HLG, the conversion of their SDR colour chosen once at init.
// Strokes of one pen type share one material through the material manager. "ZuGraphics" thread only.
#pragma once

#include "Material.h"

namespace ZUGraphics {

enum PenMaterialType : int32_t {
    PEN_MATERIAL_BASE = 0,
    PEN_MATERIAL_NORMAL = 1,
    PEN_MATERIAL_CALLIGRAPHY = 2,
    PEN_MATERIAL_PATTERN = 3,
    PEN_MATERIAL_MOSAIC = 4,
    PEN_MATERIAL_ERASER = 5,
};

// The smallest magnitude a layer scale divides by: a scale animation may pass through 0.
float nonZeroLayerScale(float scale);

class PenMaterial : public Material {
public:
    void init() override;
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;
    PenMaterialType getPenMaterialType() const { return mPenMaterialType; }

protected:
    PenMaterial(const std::weak_ptr<Context>& context, PenMaterialType type);
    // Fills the declarations and body, switches to high precision and assembles the text.
    void build(std::string declarations, std::string body);
    // GLSL: the alpha of vEdge, 1 inside and falling to 0 over the outer 0.025 of either side.
    static const char* edgeAlphaFunction();

    PenMaterialType mPenMaterialType;
    std::string mPqCode;
    std::string mHlgCode;
    RenderFloat mOutputScaleUp;
    RenderFloat mOutputOOTF;
    std::string mHdrDeclarations;
    std::string mHdrTail;
};

}  // namespace ZUGraphics
