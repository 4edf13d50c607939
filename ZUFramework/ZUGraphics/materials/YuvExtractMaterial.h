// Packs PQ- or HLG-encoded BT.2020 RGB into the planes of a 10-bit P010 buffer: the luma plane through an RGB
// 5-6-5 target (each pixel word = Y·64) or the interleaved chroma plane through an RGBA8 target at half size
// (each pixel = the words Cb·64, Cr·64). "ZuGraphics" thread only.
#pragma once

#include "HdrOutputMaterial.h"

namespace ZUGraphics {

enum YuvExtractType : int32_t {
    YUV_EXTRACT_Y = 0,
    YUV_EXTRACT_UV = 1,
};

class YuvExtractMaterial : public HdrOutputMaterial {
public:
    static std::shared_ptr<YuvExtractMaterial> create(const std::weak_ptr<Context>& context, YuvExtractType type);
    YuvExtractMaterial(const std::weak_ptr<Context>& context, YuvExtractType type);

    void init() override;
    void initY();
    void initUV();
    void render(Model* model, const std::shared_ptr<ShaderProgram>& program) override;

private:
    YuvExtractType mExtractType;
};

}  // namespace ZUGraphics
