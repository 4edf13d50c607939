// The doodle composition and static blend materials on the Mesa context, on a background whose every texel is
// distinct: mosaic blocks are counted along a row, and mixed colours compared with the CPU formula.
#include "../engine/SceneTestSupport.h"
#include "ZUGraphics/materials/DoodleCompositionMaterial.h"
#include "ZUGraphics/materials/StaticDoodleBlendMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Shape.h"

#include <cmath>
#include <gtest/gtest.h>

namespace doodle_composition_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

constexpr int kW = 270;
constexpr int kH = 60;
constexpr int kRow = kH / 2;

// Red holds the low eight bits of x and green gains 128 from x = 256 on, so the 270 columns stay
// distinct: x = 269 gives red 13 and green 128 + y. With y below 60 green reaches at most 187 and
// fits a byte. If two neighbours in a drawn row are equal, the material made them so.
std::array<int, 4> backgroundTexel(int x, int y) { return {x & 0xff, (x >> 8) * 128 + y, 200, 255}; }

std::shared_ptr<Texture2D> backgroundTexture() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int v : backgroundTexel(x, y)) px.push_back(static_cast<uint8_t>(v));
        }
    }
    return scenetest::makeTexture(kW, kH, px);
}

// One colour everywhere, so the texel a material samples from it does not matter and the expected
// mix needs only this colour.
std::shared_ptr<Texture2D> uniformTexture(std::array<int, 4> rgba) {
    std::vector<uint8_t> px;
    for (int i = 0; i < kW * kH; ++i) {
        for (int v : rgba) px.push_back(static_cast<uint8_t>(v));
    }
    return scenetest::makeTexture(kW, kH, px);
}

// A single-channel texture, so the value arrives in red: 128 reads as about 0.5 and 26 as about
// 0.1. The texture is uniform, so the case alone decides which side of a mask threshold the whole
// plane falls on.
std::shared_ptr<Texture2D> maskTexture(int value) {
    auto texture = std::make_shared<Texture2D>();
    std::vector<uint8_t> px(kW * kH, static_cast<uint8_t>(value));
    texture->loadTexture(kW, kH, GL_RED, GL_UNSIGNED_BYTE, px.data(), true);
    texture->setFilterParam(GL_NEAREST);
    return texture;
}

// Runs of at least three equal pixels along the middle row, and that row.
int plateaus(const std::vector<uint8_t>& px) {
    int count = 0, length = 0;
    for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &px[4 * (kRow * kW + x)];
        // The test on x comes first: at x = 0 the pixel before p belongs to the end of the
        // previous row and must not join this row's run.
        const bool same = x > 0 && std::equal(p, p + 4, p - 4);
        length = same ? length + 1 : 1;
        // Counted once, when a run reaches three, however long it grows. A uniform row therefore
        // gives 1, and the untouched background 0, as no two neighbours in it are equal.
        if (length == 3) ++count;
    }
    return count;
}

// A group (scaled), a layer of the screen's size and a screen-sized plane drawn with the material, blending off.
struct Doodle {
    // Only the group takes the scale, two levels above the plane that carries the material. A
    // changed block count in the scaled cases therefore shows that the material follows its
    // ancestors' scale and not just the plane's own.
    Doodle(const std::shared_ptr<Context>& context, float groupScale) {
        group = Layer::create(context, "G1");
        layer = Layer::create(context, "L1");
        layer->setSize(kW, kH, 0);
        plane = Shape::create(context, "I1", SHAPE_TYPE_PLANE, kW, kH);
        // With blending off the pixels read back are what the material wrote, alpha included, so a
        // result such as {0, 0, 0, 104} can be compared directly.
        plane->setEnableBlend(false);
        group->setScale(groupScale, groupScale, 1.0f, TRANSFORM_SPACE_LOCAL);
        group->attach(layer, -1);
        layer->attach(plane, -1);
    }
    std::vector<uint8_t> draw(const std::shared_ptr<Material>& material) {
        plane->setMaterial(material);
        plane->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        return testsupport::readRgba8(kW, kH);
    }
    std::shared_ptr<Layer> group, layer;
    std::shared_ptr<Shape> plane;
};

// Straight alpha mixing that keeps the background's alpha. For the background {11, 33, 200, 255}
// and {255, 0, 0, 128}, a is 0.502: red is 11 + 244 × 0.502 = 133, green 16 and blue 100, with
// alpha 255.
std::array<int, 4> mixed(std::array<int, 4> bg, std::array<int, 4> c) {
    const float a = c[3] / 255.0f;
    std::array<int, 4> out{};
    for (int k = 0; k < 3; ++k) out[k] = int(std::lround(bg[k] + (c[k] - bg[k]) * a));
    out[3] = bg[3];
    return out;
}

// Reads the middle row, the same one plateaus counts, so that a count and a colour speak of the
// same pixels.
void expectPixel(const std::vector<uint8_t>& px, int x, std::array<int, 4> expected) {
    const uint8_t* p = &px[4 * (kRow * kW + x)];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], expected[k], 2) << "x " << x << " channel " << k;
}

struct CompositionCase {
    const char* label;
    int mask;
    std::array<int, 4> container;
    float groupScale;
    int blocks;                 // plateaus along the row
    std::array<int, 4> first;   // the first pixel; {-1}: the background under block 0 mixed with the container; {-2}: any
};
class DoodleComposition : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(DoodleComposition, MosaicAndMix) {
    const CompositionCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(kW, kH);
        Doodle doodle(scene.context, c.groupScale);
        auto material = DoodleCompositionMaterial::create(scene.context);
        material->setTexture(backgroundTexture());
        material->setContainerTexture(uniformTexture(c.container));
        material->setMaskTexture(maskTexture(c.mask));
        const std::vector<uint8_t> px = doodle.draw(material);
        // 270 / 12 makes blocks of 22.5 pixels. The middle row, 30, lies in the second row of
        // blocks, from 22.5 to 45, whose centre is 33.75; that is where texel 33 comes from.
        EXPECT_EQ(plateaus(px), c.blocks);
        // Block 0 of 12 across 270 pixels is centred at texel 11; the row's block centre is texel 33.
        if (c.first[0] == -1) {
            expectPixel(px, 0, mixed(backgroundTexel(11, 33), c.container));
        } else if (c.first[0] >= 0) {
            // A first value of -2 reaches neither branch, which leaves the count as the only check
            // for the cases with a scaled parent.
            expectPixel(px, 0, c.first);
        }
    });
}

// The label becomes part of the test's name, so it has to be unique in the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoodleComposition,
    ::testing::Values(CompositionCase{"Mask05MixesTheContainer", 128, {255, 0, 0, 128}, 1.0f, 12, {-1}},
                      CompositionCase{"LegacyMarkShowsTheBlocksUnmixed", 128, {0, 0, 0, 104}, 1.0f, 12, {11, 33, 200, 255}},
                      CompositionCase{"Mask01KeepsTheContainer", 26, {255, 0, 0, 128}, 1.0f, 1, {255, 0, 0, 128}},
                      CompositionCase{"NoMaskKeepsTheContainer", 0, {0, 0, 0, 104}, 1.0f, 1, {0, 0, 0, 104}},
                      // Half as many, twice as large, blocks under a parent scaled by 2.
                      CompositionCase{"ParentScaledByTwo", 128, {0, 0, 0, 104}, 2.0f, 6, {-2}},
                      CompositionCase{"ParentScaledToZeroStaysFinite", 128, {0, 0, 0, 104}, 0.0f, 1, {-2}}),
    [](const auto& info) { return std::string(info.param.label); });

// The mask value is uploaded in each case, but hasMask tells the material separately whether one
// was captured. The cases without a mask pass 0 and rely on the captured colour alone.
struct StaticCase {
    const char* label;
    bool hasMask;
    int mask;
    std::array<int, 4> captured;
    bool exporting;
    int blocks;  // −1: no blocks (the background itself)
};
class StaticDoodleBlend : public ::testing::TestWithParam<StaticCase> {};

TEST_P(StaticDoodleBlend, CapturedImageOverTheBackground) {
    const StaticCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(kW, kH);
        // Set before the material is created and drawn. The export case repeats the first case's
        // captured colour and expects the same 15 blocks.
        if (c.exporting) scene.context->setViewMode(VIEW_MODE_EXPORT);
        Doodle doodle(scene.context, 1.0f);
        auto material = StaticDoodleBlendMaterial::create(scene.context);
        material->setTexture(backgroundTexture());
        material->setBlendTexture(uniformTexture(c.captured));
        material->setBlendMaskTexture(maskTexture(c.mask));
        material->setHasCapturedMask(c.hasMask);
        material->setDoodleScale(ZUMath::Vector3(1.0f, 1.0f, 1.0f));
        const std::vector<uint8_t> px = doodle.draw(material);
        if (c.blocks >= 0) {
            EXPECT_EQ(plateaus(px), c.blocks);
        } else {
            // The background shown as it is has no equal neighbours, so -1 in the table turns into
            // a count of 0 here; plateaus itself never returns a negative number.
            EXPECT_EQ(plateaus(px), 0);
        }
        // A count of 1 is what a uniform row gives, so its first pixel is enough to tell that the
        // captured colour came through unchanged.
        if (c.blocks == 1) expectPixel(px, 0, c.captured);
    });
}

// The number in a label is not the count on this row: the mark labelled 60 is seen as 15 runs of
// 18 pixels, and the one labelled 72 as 18 runs of 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaticDoodleBlend,
    ::testing::Values(StaticCase{"LegacyMarkOf105Gives60Blocks", false, 0, {0, 0, 0, 105}, false, 15},
                      StaticCase{"TransparentShowsTheBackground", false, 0, {0, 0, 0, 0}, false, -1},
                      StaticCase{"OtherTexelsShowThemselves", false, 0, {30, 60, 90, 255}, false, 1},
                      StaticCase{"Mask10Gives72Blocks", true, 255, {0, 0, 0, 106}, false, 18},
                      StaticCase{"ExportCountsUnscaled", false, 0, {0, 0, 0, 105}, true, 15}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace doodle_composition_test
