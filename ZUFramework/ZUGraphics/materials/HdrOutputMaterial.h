// The common part of the HDR output materials (SDR to PQ / HLG, HDR back to SDR, SDR to HDR textures, P010
// packing): one 2D texture sampled through uTexture on unit 0, a high-precision fragment shader of a declaration
// text and a body, and the peak guards of their scale formulas. "ZuGraphics" thread only.
#pragma once

#include "Material.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"

namespace ZUGraphics {

class HdrOutputMaterial : public Material {
public:
    explicit HdrOutputMaterial(const std::weak_ptr<Context>& context);
    ~HdrOutputMaterial() override;

    void setTexture(const std::shared_ptr<Texture>& texture) override;
    std::shared_ptr<Texture> getTexture() override;

protected:
    // The scene conversions' text (the HLG composite also defines sdrToHdr).
    static constexpr const char* kSdrSceneDeclarations = "uniform sampler2D uTexture;";
    static constexpr const char* kSdrSceneBody =
        "vec3 color = texture(uTexture, vUV).rgb; outColor = vec4(sdrToHdr(color.rgb), 1.0);";

    // Names the texture holder, sets highp and joins the shader from its declarations and body.
    void assemble(const std::string& declarations, const std::string& body);
    // Binds the attached texture on unit 0; false when none is attached.
    bool bindTexture(const std::shared_ptr<ShaderProgram>& program);
    // The attached texture's colour peak, 200 cd/m² without a texture or for a peak that is not positive.
    float inputNits() const;
    // The context's output peak, 1000 cd/m² when it is not positive or the context is gone.
    float outputNits() const;

    RenderTexture2D mTexture;
};

// The BT.2100 system gamma for a display of this peak: 1.2 + 0.42·log10(nits / 1000).
float hlgSystemGamma(float nits);

}  // namespace ZUGraphics
