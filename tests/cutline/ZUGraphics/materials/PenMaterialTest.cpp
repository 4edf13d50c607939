// Pen materials on the Mesa context: each builds with its renderer variant, the edge fade against the CPU ramp,
// and what the pens leave in a two-attachment doodle container (RGBA8 colour, R8 mask).
#include "../doodle/DoodleTestSupport.h"
#include "../engine/SceneTestSupport.h"
#include "ColourReference.h"
#include "ZUGraphics/engine/ShaderProgram.h"
#include "ZUGraphics/engine/DoodleRenderer.h"
#include "ZUGraphics/materials/CalligraphyPenMaterial.h"
#include "ZUGraphics/materials/EraserPenMaterial.h"
#include "ZUGraphics/materials/MosaicPenMaterial.h"
#include "ZUGraphics/materials/NormalPenMaterial.h"
#include "ZUGraphics/materials/PatternPenMaterial.h"

#include <cmath>
#include <gtest/gtest.h>

namespace pen_material_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumeration of the same name in the global namespace.
using ZUGraphics::PenType;
using doodletest::point;
using scenetest::GlScene;
using testsupport::runOnGlThread;

TEST(PenMaterial, EachBuildsWithItsRendererVariant) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        const std::shared_ptr<Context>& c = scene.context;
        // Each material is paired with the renderer of its own pen type, since the two have to
        // link into one program. The mosaic renderer appears twice because its material has two
        // variants.
        const std::vector<std::pair<PenType, std::shared_ptr<Material>>> pairs = {
            {PenType::NORMAL, NormalPenMaterial::create(c)},
            {PenType::CALLIGRAPHY, CalligraphyPenMaterial::create(c)},
            {PenType::ERASER, EraserPenMaterial::create(c)},
            {PenType::PATTERN, PatternPenMaterial::create(c)},
            {PenType::MOSAIC, MosaicPenMaterial::create(c, MOSAIC_TYPE_NORMAL)},
            {PenType::MOSAIC, MosaicPenMaterial::create(c, MOSAIC_TYPE_MASK)}};
        for (const auto& [type, material] : pairs) {
            std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(c, type));
            // A failed build does not stop the loop, so one run reports every broken pair by its
            // material name.
            EXPECT_TRUE(renderer->setMaterial(material)) << material->getName();
        }
    });
}

// The edge fade of the normal, calligraphy and pattern pens.
float edgeAlpha(float edge) {
    // The distance from the middle of the stroke, 0 at the centre and 0.5 at either edge. Alpha
    // stays 1 up to 0.475 and falls in a straight line to 0 over the last 0.025.
    const float e = std::fabs(edge - 0.5f);
    return e <= 0.475f ? 1.0f : 1.0f - (e - 0.475f) / 0.025f;
}

TEST(PenMaterial, EdgeAlphaFollowsTheCpuRamp) {
    // Edge 0.0125 lies 0.4875 from the middle, halfway down the ramp: 1 − 0.0125 / 0.025 = 0.5.
    EXPECT_NEAR(edgeAlpha(0.0125f), 0.5f, 1e-5);
    EXPECT_NEAR(edgeAlpha(0.975f), 1.0f, 1e-5);
    EXPECT_NEAR(edgeAlpha(1.0f), 0.0f, 1e-5);
    // With 400 rows the ramp of 0.025 spans ten rows at each end, enough to check its slope and
    // not just its ends.
    constexpr int kW = 4, kH = 400;
    runOnGlThread([] {
        GlScene scene(kW, kH);
        // One strip over the whole target, edge 0 at the bottom and 1 at the top.
        doodletest::SyntheticStroke stroke(scene.context, PenType::CALLIGRAPHY);
        // Half extents in units of the target's height: x is 4 / 2 / 400 = 0.005 and y is 0.5,
        // which just fills the target.
        const float x = kW / 2.0f / kH, y = 0.5f;
        // Each vertex is x, y and the edge value, in the order of a triangle strip: bottom left,
        // bottom right, top left, top right.
        stroke.set({{-x, -y, 0.0f}, {x, -y, 0.0f}, {-x, y, 1.0f}, {x, y, 1.0f}}, 4, 0);
        stroke.setColor(ZUMath::Color4(1.0f, 0.0f, 0.0f, 0.3f));
        std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(scene.context, PenType::CALLIGRAPHY));
        auto material = CalligraphyPenMaterial::create(scene.context);
        ASSERT_TRUE(renderer->setMaterial(material));
        renderer->render(&stroke, MODEL_RENDER_LOCAL);
        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        for (int row = 0; row < kH; ++row) {
            // The second pixel of the row, four bytes each. The edge value does not change across
            // a row, so one column is enough.
            const uint8_t* p = &px[4 * (row * kW + 1)];
            // The shader sees the edge value at the pixel's centre, hence the half. Row 0 has edge
            // 0.00125 and an alpha of 0.05, about 13 of 255.
            const float expected = edgeAlpha((row + 0.5f) / kH) * 255.0f;
            EXPECT_NEAR(p[3], expected, 1.5) << "row " << row;
            // Red stays full while alpha falls, so the fade is written to alpha only and the
            // colour is not premultiplied by it.
            EXPECT_EQ(p[0], 255) << "row " << row;
        }
        // The colour's own alpha is not used: opaque red at the centre.
        EXPECT_EQ(px[4 * (kH / 2 * kW + 1) + 3], 255);
    });
}

// A 32 × 32 container of an RGBA8 colour and an R8 mask attachment, bound, with both attachments set first.
struct Container {
    explicit Container(const std::shared_ptr<Context>& context, float colour, float mask) {
        colourTexture->loadTexture(kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, false);
        maskTexture->loadTexture(kSize, kSize, GL_RED, GL_UNSIGNED_BYTE, nullptr, false);
        frameBuffer = std::make_shared<FrameBuffer>(context);
        frameBuffer->create(kSize, kSize, false);
        // The order of the list sets the attachments: colour is 0 and mask is 1, as in the clears
        // and reads below.
        frameBuffer->setFrameBufferTextures({colourTexture, maskTexture});
        // glClearBufferfv works on the bound framebuffer, so binding comes first. It stays bound
        // for the stroke that the test draws next.
        frameBuffer->bind(nullptr);
        const GLfloat c[4] = {colour, colour, colour, colour}, m[4] = {mask, 0, 0, 0};
        // Each attachment is cleared on its own, because glClear would give both the same colour.
        // The mask has only a red channel, so the rest of its value is ignored.
        glClearBufferfv(GL_COLOR, 0, c);
        glClearBufferfv(GL_COLOR, 1, m);
    }
    // Colour and mask bytes at the centre.
    std::array<int, 5> centre() const {
        const std::vector<uint8_t> colour = doodletest::readAttachment(0, kSize, kSize);
        const std::vector<uint8_t> mask = doodletest::readAttachment(1, kSize, kSize);
        // Both attachments are read as four bytes a pixel, so one index serves for both: 4 × (16 ×
        // 32 + 16) = 2112. The mask value is the first byte there.
        const size_t i = 4 * (kSize / 2 * kSize + kSize / 2);
        return {colour[i], colour[i + 1], colour[i + 2], colour[i + 3], mask[i]};
    }
    static constexpr int kSize = 32;
    std::shared_ptr<Texture2D> colourTexture = std::make_shared<Texture2D>();
    std::shared_ptr<Texture2D> maskTexture = std::make_shared<Texture2D>();
    // Empty until the constructor creates it, as it needs the context; the two textures do not and
    // are made with the members.
    std::shared_ptr<FrameBuffer> frameBuffer;
};

// The pen type is kept as a plain number and converted in the test: 7 for the mosaic cases, 4 for
// the eraser and 0 for the normal pen. The strength matters to the mosaic cases.
struct ContainerCase {
    const char* label;
    int penType;
    int strength;
    std::array<int, 5> expected;  // colour RGBA and mask at the stroke's centre
};
class PenMaterialContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PenMaterialContainer, WritesColourAndMask) {
    const ContainerCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(Container::kSize, Container::kSize);
        // Over a half-grey colour with a mask of 0.5.
        Container container(scene.context, 0.5f, 0.5f);
        // The stroke runs level through the origin, from −6 to 6 and 12 wide, so the pixel read at
        // the centre lies well inside it and clear of the edge fade.
        auto stroke = doodletest::stroke(scene.context, PenType(c.penType), 12,
                                         {point(-6, 0, 0), point(0, 0, 10000), point(6, 0, 20000)},
                                         ZUMath::Color4(1.0f, 0.0f, 0.0f, 1.0f));
        stroke->setMosaicStrength(c.strength);
        // The stroke is drawn between bind and unbind, and the container is read only after the
        // stroke is released.
        stroke->bind(true);
        stroke->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        stroke->unbind();
        const std::array<int, 5> got = container.centre();
        // One step of slack, since 0.5 falls between the bytes 127 and 128.
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], c.expected[k], 1) << "channel " << k;
    });
}

// The mosaic pen writes no colour but a code: alpha is 100 plus the strength, and the mask is
// (strength − 2) / 4 of 255. Strength 3 gives 103 and 64, strength 5 gives 105 and 191.
INSTANTIATE_TEST_SUITE_P(
    Cases, PenMaterialContainer,
    ::testing::Values(ContainerCase{"MosaicStrength3", 7, 3, {0, 0, 0, 103, 64}},
                      ContainerCase{"MosaicStrength4", 7, 4, {0, 0, 0, 104, 128}},
                      ContainerCase{"MosaicStrength5", 7, 5, {0, 0, 0, 105, 191}},
                      ContainerCase{"MosaicStrength6", 7, 6, {0, 0, 0, 106, 255}},
                      // Strengths from outside 3 to 6 are clamped into it.
                      ContainerCase{"MosaicStrength0", 7, 0, {0, 0, 0, 103, 64}},
                      ContainerCase{"MosaicStrength99", 7, 99, {0, 0, 0, 106, 255}},
                      ContainerCase{"EraserClearsColourAndMask", 4, 0, {0, 0, 0, 0, 0}},
                      // Replaced colour, larger alpha, and the mask kept under a pen that writes none.
                      ContainerCase{"NormalKeepsTheMask", 0, 0, {255, 0, 0, 255, 128}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PenMaterial, SdrShaderHasNoConversion) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        auto material = NormalPenMaterial::create(scene.context);
        // The check looks for the name of the conversion function in the joined text, so it would
        // notice even a function that is declared but never called.
        EXPECT_EQ(material->getFragShaderString().find("sdrToHdr"), std::string::npos);
        EXPECT_NE(material->getFragShaderString().find("precision highp float;"), std::string::npos);
    });
}

// The expected uniforms are written out as numbers and also feed the CPU reference. An ootf of 0
// marks a case whose shader has no such uniform, and the test then skips reading it.
struct HdrCase {
    const char* label;
    DisplayColorType input;
    float outputNits;
    float scaleUp;
    float ootf;  // 0: not declared
};
class PenMaterialHdr : public ::testing::TestWithParam<HdrCase> {};

// The pen colour converted as the CPU reference of the SDR-to-PQ and SDR-to-HLG chains does.
TEST_P(PenMaterialHdr, ConvertsThePenColourForTheScene) {
    const HdrCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(4, 4);
        // The colour type and the output peak are set before the material is created, because the
        // type decides which conversion its shader contains.
        scene.context->setDisplayColorType(c.input, c.input);
        scene.context->setOutputColorNits(c.outputNits);
        doodletest::SyntheticStroke stroke(scene.context, PenType::CALLIGRAPHY);
        // Every corner has edge 0.5, the middle of the stroke, so no fade mixes into the colour.
        // The corners at ±1 reach past the target and cover all of it.
        stroke.set({{-1, -1, 0.5f}, {1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}}, 4, 0);
        const colourref::Rgb sdr{0.5, 0.25, 0.75};
        stroke.setColor(ZUMath::Color4(0.5f, 0.25f, 0.75f, 1.0f));
        std::unique_ptr<DoodleRenderer> renderer(DoodleRenderer::create(scene.context, PenType::CALLIGRAPHY));
        auto material = CalligraphyPenMaterial::create(scene.context);
        ASSERT_TRUE(renderer->setMaterial(material));
        renderer->render(&stroke, MODEL_RENDER_LOCAL);
        const unsigned program = renderer->getCurrentShaderProgram()->getProgramId();
        // Starts at a value that no case expects, so a query that writes nothing fails the check
        // instead of passing on leftover memory.
        GLfloat value = -1.0f;
        glGetUniformfv(program, glGetUniformLocation(program, "uOutputScaleUp"), &value);
        EXPECT_NEAR(value, c.scaleUp, 1e-6);
        if (c.ootf != 0.0f) {
            glGetUniformfv(program, glGetUniformLocation(program, "uOutputOOTF"), &value);
            EXPECT_NEAR(value, c.ootf, 1e-6);
        }
        // Both outputs share this part: decode, convert the gamut, scale. They differ only in the
        // encoding that follows.
        const colourref::Rgb linear =
            colourref::scale(colourref::mul(colourref::kBt709To2020, colourref::each(sdr, colourref::deGamma22)),
                             c.scaleUp);
        // HLG clamps to 0..1 and undoes the OOTF before encoding, while PQ encodes the scaled
        // light directly.
        const colourref::Rgb expected =
            c.input == DISPLAY_COLOR_HLG
                ? colourref::each(colourref::inverseOotf(colourref::each(linear, colourref::clamp01), c.ootf),
                                  colourref::hlgOetf)
                : colourref::each(linear, colourref::pqInverseEotf);
        const std::vector<uint8_t> px = testsupport::readRgba8(4, 4);
        // The target has 8 bits a channel, so the margin is one and a half byte steps, wider than
        // in the half-float tests.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], expected[k] * 255.0, 1.5) << "channel " << k;
    });
}

// For HDR10 the scale is 1000 / 10000 = 0.1. HLG keeps a scale of 1 and the gamma 1.2 + 0.42 ×
// log10(0.2) = 0.9064326, and the case at 400 shows that the output peak changes neither.
INSTANTIATE_TEST_SUITE_P(Cases, PenMaterialHdr,
                         ::testing::Values(HdrCase{"Hdr10At1000Nits", DISPLAY_COLOR_HDR10, 1000.0f, 0.1f, 0.0f},
                                           HdrCase{"HlgAt1000Nits", DISPLAY_COLOR_HLG, 1000.0f, 1.0f, 0.9064326f},
                                           HdrCase{"HlgWhateverTheNits", DISPLAY_COLOR_HLG, 400.0f, 1.0f, 0.9064326f}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace pen_material_test
