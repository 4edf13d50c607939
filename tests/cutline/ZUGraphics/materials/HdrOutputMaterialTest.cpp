// The HDR output materials drawn on the Mesa context into a half-float target, against CPU references of PQ,
// HLG and the BT.2100 OOTF (±2/1023).
#include "ColourReference.h"
#include "ZUGraphics/engine/Hdr10PlusToneCurve.h"
#include "ZUGraphics/materials/ExtractRGBA16Material.h"
#include "ZUGraphics/materials/HdrConvertMaterial.h"
#include "ZUGraphics/materials/HlgConvertMaterial.h"
#include "ZUGraphics/materials/SdrConvertMaterial.h"
#include "ZUGraphics/scene/Shape.h"
#include "../engine/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace hdr_output_material_test {

namespace {

using namespace ZUGraphics;
using colourref::Rgb;
using Pixel = std::array<double, 4>;

// Two steps of a 10-bit code, about 0.00196 of full scale. The half-float target has a step of
// about 0.0005 just below 1, so its own rounding takes up only part of this allowance.
constexpr double kTenBit = 2.0 / 1023.0;

// Draws a w × h plane with the material into a half-float target; RGBA rows bottom-up.
std::vector<Pixel> drawThrough(scenetest::GlScene& scene, const std::shared_ptr<Material>& material, int w, int h,
                               bool flip = false) {
    auto target = std::make_shared<Texture2D>();
    // Half-float storage keeps the material's output finer than ten bits; an RGBA8 target would
    // round to steps of 1/255, twice the tolerance of the tests.
    target->loadTexture(w, h, GL_RGBA, GL_HALF_FLOAT, nullptr, false);
    auto frameBuffer = std::make_shared<FrameBuffer>(scene.context);
    frameBuffer->create(w, h, false);
    frameBuffer->bind(nullptr);
    frameBuffer->setFrameBufferTexture(target);
    frameBuffer->clear(0, 0, 0, 0);
    // The plane is given the size of the target, so the strip tests get one texel a pixel and can
    // compare pixel i with colour i.
    auto plane = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, static_cast<float>(w), static_cast<float>(h));
    // Without blending the target holds exactly what the shader wrote. Blending over the cleared
    // zeros could change the pixels whose alpha is below one, which the premultiplied test
    // compares.
    plane->setEnableBlend(false);
    plane->setFlipY(flip);
    plane->setMaterial(material);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    std::vector<float> pixels(static_cast<size_t>(w) * h * 4);
    // This reads the framebuffer that is bound, so the target has to stay bound from the clear to
    // here. GL_FLOAT lets GL widen the half floats without losing any bits.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, pixels.data());
    std::vector<Pixel> out;
    for (size_t i = 0; i < pixels.size(); i += 4) out.push_back({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]});
    return out;
}

// SDR colours of the test strip (one a pixel), RGBA bytes.
const std::vector<std::array<uint8_t, 4>> kSdr = {{255, 255, 255, 255}, {0, 0, 0, 255},   {128, 128, 128, 255},
                                                  {255, 0, 0, 255},     {0, 255, 0, 255}, {20, 60, 200, 255},
                                                  {230, 180, 40, 255},  {64, 32, 16, 255}};

// Packs the colours into a texture one row high and as wide as the list. The peak and the alpha
// mode belong to the texture, not the material, so a test varies them here and then checks the
// scale that the material derived.
std::shared_ptr<Texture2D> sdrStrip(float nits, bool premultiplied, const std::vector<std::array<uint8_t, 4>>& colours) {
    std::vector<uint8_t> rgba;
    for (const auto& c : colours) rgba.insert(rgba.end(), c.begin(), c.end());
    auto texture = scenetest::makeTexture(static_cast<int>(colours.size()), 1, rgba);
    texture->setColorNits(nits);
    texture->setIsPreMultipliedAlpha(premultiplied);
    return texture;
}

// Plain division by 255: the values are still gamma coded, and the two reference chains below
// linearise them.
Rgb sdr(const std::array<uint8_t, 4>& c) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; }

// The gamut matrix works on linear light, so the 2.2 decode comes before it and the PQ encode
// last. PQ full scale is 10000 cd/m², hence white at scale 0.02 is encoded as 0.02 × 10000 = 200
// cd/m².
Rgb sdrToPq(const Rgb& c, double scale) {
    return colourref::each(colourref::scale(colourref::mul(colourref::kBt709To2020, colourref::each(c, colourref::deGamma22)), scale),
                           colourref::pqInverseEotf);
}
Rgb sdrToHlg(const Rgb& c, double scale, double gamma) {
    // The linear colour is clamped to 0..1 before the inverse OOTF, so rounding in the matrix or a
    // scale above one cannot feed the power function and the HLG curve a value outside their
    // range.
    const Rgb linear = colourref::each(
        colourref::scale(colourref::mul(colourref::kBt709To2020, colourref::each(c, colourref::deGamma22)), scale),
        colourref::clamp01);
    return colourref::each(colourref::inverseOotf(linear, gamma), colourref::hlgOetf);
}

// Compares the three colour channels only; a test that cares about alpha checks it separately.
void expectStrip(const std::vector<Pixel>& gpu, const std::vector<Rgb>& ref, double tolerance) {
    // A fatal check, because the loop indexes both lists by the size of the reference. It leaves
    // only this function, and the calling test goes on.
    ASSERT_EQ(gpu.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(gpu[i][k], ref[i][k], tolerance) << "pixel " << i << " channel " << k;
    }
}

// SDR white at 200 cd/m² encodes as the PQ code of 200 cd/m².
TEST(HdrConvertMaterial, SdrSceneToPqAtTheTexturePeak) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(8, 1);
        auto material = HdrConvertMaterial::create(scene.context);
        material->setTexture(sdrStrip(200.0f, false, kSdr));
        const auto gpu = drawThrough(scene, material, 8, 1);
        // 200 / 10000 = 0.02: the peak of the texture over the PQ full scale. The reference below
        // uses the same number, so a failure here explains a failing strip.
        EXPECT_FLOAT_EQ(material->getOutputScaleUp(), 0.02f);
        std::vector<Rgb> ref;
        for (const auto& c : kSdr) ref.push_back(sdrToPq(sdr(c), 0.02));
        expectStrip(gpu, ref, kTenBit);
    });
}

// 200 cd/m² in, 1000 out: scale 0.2 and system gamma 1.2.
TEST(HlgConvertMaterial, SdrSceneToHlgForTheOutputPeak) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(8, 1);
        // The output peak belongs to the context and is set before the material is created and
        // drawn, since the scale and the gamma checked below depend on it.
        scene.context->setOutputColorNits(1000.0f);
        auto material = HlgConvertMaterial::create(scene.context);
        material->setTexture(sdrStrip(200.0f, false, kSdr));
        const auto gpu = drawThrough(scene, material, 8, 1);
        EXPECT_FLOAT_EQ(material->getOutputScaleUp(), 0.2f);
        // 1.2 + 0.42 × log10(1000 / 1000) = 1.2, the BT.2100 system gamma at a 1000 cd/m² peak.
        EXPECT_NEAR(material->getOutputOOTF(), 1.2f, 1e-6);
        std::vector<Rgb> ref;
        for (const auto& c : kSdr) ref.push_back(sdrToHlg(sdr(c), 0.2, 1.2));
        expectStrip(gpu, ref, kTenBit);
    });
}

// The two peaks feed different numbers: the PQ scale comes from outputNits and the HLG gamma from
// textureNits. Equal values in a case would hide a mix-up of the two.
struct ExtractCase {
    const char* name;
    DisplayColorType output;
    float outputNits, textureNits;
};
class ExtractRGBA16 : public ::testing::TestWithParam<ExtractCase> {};

// Premultiplied colours are converted unpremultiplied and premultiplied again; alpha 0 is not divided by.
TEST_P(ExtractRGBA16, ConvertsPremultipliedColours) {
    const ExtractCase& c = GetParam();
    // An opaque white, a half-covered colour, a colour with alpha 0 and an opaque mixed colour.
    // The second, 128, 64, 26 at alpha 128, becomes about 1.0, 0.5, 0.2 once divided by its alpha.
    const std::vector<std::array<uint8_t, 4>> colours = {
        {255, 255, 255, 255}, {128, 64, 26, 128}, {77, 51, 26, 0}, {10, 200, 90, 255}};
    testsupport::runOnGlThread([&] {
        scenetest::GlScene scene(4, 1);
        scene.context->setOutputColorNits(c.outputNits);
        auto material = ExtractRGBA16Material::create(scene.context, c.output);
        // The numeric value of the output type is part of the name, which keeps the PQ and HLG
        // variants apart.
        EXPECT_EQ(material->getName(), "ExtractRGBA16Material_" + std::to_string(static_cast<int>(c.output)));
        material->setTexture(sdrStrip(c.textureNits, true, colours));
        const auto gpu = drawThrough(scene, material, 4, 1);
        const bool pq = c.output == DISPLAY_COLOR_HDR10;
        // For PQ 1000 / 10000 = 0.1; the HLG output is not scaled.
        const double scale = pq ? c.outputNits / 10000.0 : 1.0;
        // At 200 cd/m² this is 1.2 + 0.42 × log10(0.2) = 0.9064. A texture peak of 0 gives minus
        // infinity, which does no harm because only the HLG branch uses gamma and that case is PQ.
        const double gamma = 1.2 + 0.42 * std::log10(c.textureNits / 1000.0);
        EXPECT_NEAR(material->getOutputScaleUp(), scale, 1e-6);
        if (!pq) EXPECT_NEAR(material->getOutputOOTF(), gamma, 1e-5);
        std::vector<Rgb> ref;
        for (const auto& px : colours) {
            const double a = px[3] / 255.0;
            Rgb rgb = sdr(px);
            if (a != 0.0) rgb = colourref::scale(rgb, 1.0 / a);
            rgb = pq ? sdrToPq(rgb, scale) : sdrToHlg(rgb, scale, gamma);
            // With alpha 0 the reference is the converted colour itself, neither divided nor
            // multiplied, so the third pixel is expected to keep a colour although its alpha is
            // zero.
            ref.push_back(a != 0.0 ? colourref::scale(rgb, a) : rgb);
        }
        expectStrip(gpu, ref, kTenBit);
        // Alpha passes through unconverted. The margin covers the half-float rounding of 128 /
        // 255.
        EXPECT_NEAR(gpu[1][3], 128 / 255.0, 1e-3);
        EXPECT_EQ(gpu[2][3], 0.0);
    });
}

// The case name becomes the end of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, ExtractRGBA16,
                         ::testing::Values(ExtractCase{"Hdr10", DISPLAY_COLOR_HDR10, 1000.0f, 200.0f},
                                           ExtractCase{"Hlg", DISPLAY_COLOR_HLG, 1000.0f, 200.0f},
                                           // Peaks that are not positive count as 1000 out and 200 in.
                                           ExtractCase{"Hdr10NoPeak", DISPLAY_COLOR_HDR10, 1000.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SdrCase {
    const char* name;
    DisplayColorType input;
};
class SdrConvert : public ::testing::TestWithParam<SdrCase> {};

// An 8×4 texture of 10-bit codes whose left 4×2 block is the crop; with the flip the crop's rows swap.
TEST_P(SdrConvert, HdrFrameToSdrWithinTheCropFlipped) {
    const SdrCase& c = GetParam();
    constexpr int kW = 8, kH = 4, kCropW = 4, kCropH = 2;
    // Every code fits ten bits: red runs from 100 to 990, green from 300 to 480 and blue from 900
    // down to 340. Each texel has its own colour, so sampling a wrong row or column shows up as a
    // colour error.
    auto code = [](int x, int y) { return std::array<int, 3>{100 + 110 * x + 40 * y, 300 + 60 * y, 900 - 80 * x}; };
    std::vector<uint32_t> words;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto k = code(x, y);
            // The layout of 2_10_10_10_REV: red in the lowest ten bits, then green and blue, and
            // alpha in the top two, where 3 means opaque.
            words.push_back(static_cast<uint32_t>(k[0]) | static_cast<uint32_t>(k[1]) << 10 |
                            static_cast<uint32_t>(k[2]) << 20 | 3u << 30);
        }
    }
    testsupport::runOnGlThread([&] {
        scenetest::GlScene scene(kCropW, kCropH);
        auto texture = std::make_shared<Texture2D>();
        texture->loadTexture(kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data(), false);
        // Nearest sampling returns the codes unmixed; linear filtering could blend in neighbours,
        // also from beyond the edge of the crop.
        texture->setFilterParam(GL_NEAREST);
        texture->setColorNits(1000.0f);
        texture->setCrop(0, 0, kCropW, kCropH);
        auto material = SdrConvertMaterial::create(scene.context, c.input);
        material->setTexture(texture);
        const auto gpu = drawThrough(scene, material, kCropW, kCropH, true);
        const bool hlg = c.input == DISPLAY_COLOR_HLG;
        EXPECT_EQ(material->getName(), hlg ? "HLGtoSDRConvertMaterial" : "HDRtoSDRConvertMaterial");
        std::vector<Rgb> ref;
        // The reference takes the curve's parameters from the engine's own function for 1000 in
        // and 200 out. The test therefore checks how the shader applies the curve, not how the
        // parameters are computed.
        const StaticToneCurve s = computeStaticToneCurve(1000.0f, 200.0f);
        const colourref::StaticCurve curve{s.pr, s.ga, s.al, s.be};
        if (!hlg) {
            // With a texture peak of 1000 and an output of 200, 10000 / 1000 gives 10 and 1000 /
            // 200 gives 5. The PQ reference below uses both.
            EXPECT_FLOAT_EQ(material->getInputScaleDown(), 10.0f);
            EXPECT_FLOAT_EQ(material->getOutputScaleDown(), 5.0f);
            EXPECT_NEAR(material->getStaticCurve().pr, 0.005f, 1e-7);
        }
        // Output row 0 expects crop row 1, so its first pixel is code 140, 360, 900. Flipping the
        // whole texture instead of the crop would fetch row 3, whose red is 220.
        for (int y = 0; y < kCropH; ++y) {
            for (int x = 0; x < kCropW; ++x) {
                const auto k = code(x, kCropH - 1 - y);  // flipped within the crop
                const Rgb in{k[0] / 1023.0, k[1] / 1023.0, k[2] / 1023.0};
                // The gamma is 1.2 + 0.42 × log10(200 / 1000) = 0.9064326, passed through float to
                // have single precision.
                ref.push_back(hlg ? colourref::hlgToSdr(in, static_cast<float>(0.9064326))
                                  : colourref::pqToSdr(in, 10.0, 5.0, [&](const Rgb& p3) {
                                        return colourref::toneMapHdr10(p3, curve);
                                    }));
            }
        }
        expectStrip(gpu, ref, kTenBit);
    });
}

INSTANTIATE_TEST_SUITE_P(Inputs, SdrConvert,
                         ::testing::Values(SdrCase{"Hdr10", DISPLAY_COLOR_HDR10}, SdrCase{"Hlg", DISPLAY_COLOR_HLG}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace hdr_output_material_test
