// Drawing on the Mesa context into a small RGBA8 frame buffer, against a CPU reference of the shader formulas:
// the texture and colour materials' edge cases, the plain pass, a sphere with culling on, and pictures that are
// transparent but for a banner against the same draws of them without their visible texels known.
#include "SceneTestSupport.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/RenderPass.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"
#include "cutline/ZUGraphics/contents/ImageTestMedia.h"
#include "editmodel/BitmapBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace engine_draw_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Side of the test texture and, in the texture material tests, also of the plane and the target,
// so that without crop or warp every pixel centre falls on the centre of one texel.
constexpr int kSize = 4;
using Rgba = std::array<int, 4>;

// Compares a read-back with the expected pixels in the same row order. The size check returns from
// this helper before the loop could index past the shorter buffer, though the calling test body
// goes on. One step of tolerance per channel absorbs the difference between rounding on the GL
// side and in the reference.
void expectPixels(const std::vector<uint8_t>& actual, const std::vector<Rgba>& expected) {
    ASSERT_EQ(actual.size(), expected.size() * 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual[4 * i + c], expected[i][c], 1) << "pixel " << i << " channel " << c;
        }
    }
}

// A 4 × 4 texture of distinct texels, row 0 at the bottom; alpha varies so premultiplication shows.
std::vector<uint8_t> texels() {
    // Red depends only on x (40, 100, 160, 220) and green only on y (30, 100, 170, 240), so a
    // wrong column or row shows in its own channel. Every value stays within 8 bits; alpha falls
    // from 255 to 135 across a row.
    std::vector<uint8_t> px;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            px.insert(px.end(), {static_cast<uint8_t>(40 + 60 * x), static_cast<uint8_t>(30 + 70 * y),
                                 static_cast<uint8_t>(200 - 10 * (x + y)), static_cast<uint8_t>(255 - 40 * x)});
        }
    }
    return px;
}

// One setup of the texture material. The test body and reference() read the same fields, so a new
// field has to be honoured in both. The cases fill it by position, which makes the member order
// matter.
struct TextureCase {
    const char* label;
    bool premultiplied;
    bool flip;
    RectInt crop;          // width 0: no crop
    float perspectiveU;    // the warp scales u by this; 0: no warp
    float opacity;
    int precision = PRECISION_HIGH;  // an unknown one draws as mediump
};

// The texture material's formula at pixel centres, sampled nearest; transparent black where a fragment is
// discarded (the target is cleared to it and blending is off).
std::vector<Rgba> reference(const TextureCase& c, const std::vector<uint8_t>& tex) {
    // The crop as a scale and an offset in texture coordinates. Crop {1, 2, 2, 2} gives scale 0.5
    // and offset (0.25, 0.5): pixel x = 0 has u = 0.125, which becomes 0.3125 and lands in column
    // 1, and pixel x = 3 lands in column 2, so each cropped texel covers two pixels each way.
    const float sx = c.crop.width ? c.crop.width / float(kSize) : 1.0f, sy = c.crop.height ? c.crop.height / float(kSize) : 1.0f;
    const float ox = c.crop.width ? c.crop.x / float(kSize) : 0.0f, oy = c.crop.width ? c.crop.y / float(kSize) : 0.0f;
    std::vector<Rgba> out;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            // The warp comes before the crop, and the range check is made on the warped, uncropped
            // coordinate. With a factor of 2 the columns have u = 0.25, 0.75, 1.25 and 1.75, so
            // the right two are discarded whatever the crop is.
            if (c.perspectiveU != 0.0f) {
                u *= c.perspectiveU;
                if (u < 0 || u > 1 || v < 0 || v > 1) {
                    out.push_back({0, 0, 0, 0});
                    continue;
                }
            }
            float cu = sx * u + ox, cv = sy * v + oy;
            // The flip works on the cropped coordinate and subtracts it from the crop's upper
            // edge. For crop {2, 0, 2, 2} the bottom pixel row has cv = 0.0625, which becomes
            // 0.4375 and reads row 1, the upper row of the crop, instead of row 0.
            if (c.flip) cv = (sy + oy) - cv;
            // Nearest sampling: the texel whose cell holds the coordinate. The cap keeps a
            // coordinate of exactly 1, which the range check lets through, from indexing one past
            // the last texel.
            const int tx = std::min(kSize - 1, int(std::floor(cu * kSize)));
            const int ty = std::min(kSize - 1, int(std::floor(cv * kSize)));
            const uint8_t* t = &tex[4 * (ty * kSize + tx)];
            float rgba[4] = {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f};
            // Colour is multiplied by the texel's own alpha before opacity is applied; alpha
            // itself is left alone here.
            if (c.premultiplied) {
                for (int k = 0; k < 3; ++k) rgba[k] *= rgba[3];
            }
            Rgba px;
            // Opacity scales all four channels, not just alpha, and rounding happens once at the
            // end. Texel (100, 30, 190, 215) premultiplied at opacity 0.25 gives red 100 × 0.843 ×
            // 0.25 = 21 and alpha 54.
            for (int k = 0; k < 4; ++k) px[k] = int(std::lround(rgba[k] * c.opacity * 255.0f));
            out.push_back(px);
        }
    }
    return out;
}

class TextureMaterialDraw : public ::testing::TestWithParam<TextureCase> {};

// Draws one plane that fills the target with the case's settings and compares every pixel with
// reference(). The reference models the shader's output alone, so nothing may be blended into it.
TEST_P(TextureMaterialDraw, MatchesTheCpuReference) {
    const TextureCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(kSize, kSize);
        const std::vector<uint8_t> tex = texels();
        auto texture = scenetest::makeTexture(kSize, kSize, tex);
        if (c.crop.width) texture->setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, kSize, kSize);
        // With blending off the target holds what the shader wrote, alpha included; blending would
        // mix in the cleared target and scale the values again.
        shape->setEnableBlend(false);
        shape->setEnablePreMultipliedAlpha(c.premultiplied);
        shape->setFlipY(c.flip);
        shape->setOpacity(c.opacity);
        if (c.perspectiveU != 0.0f) {
            // The non-zero vector switches the warp on and the matrix supplies it. The size of the
            // vector does not enter the reference, only the matrix's u factor does.
            shape->setPerspective(ZUMath::Vector2(0.1f, 0.0f));
            ZUMath::Matrix warp;
            warp.m[0] = c.perspectiveU;
            shape->setPerspectiveMatrix(warp);
        }
        // The cast lets a case pass a value outside the enumeration, as UnknownPrecision does with
        // 7, to check that the material still draws correctly.
        auto material = TextureMaterial::create(scene.context, static_cast<Precision>(c.precision));
        material->setTexture(texture);
        shape->setMaterial(material);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        // Without perspective the crop is an affine map of the coordinate, worked out at the vertices.
        if (c.perspectiveU == 0.0f) EXPECT_TRUE(testsupport::uniformOnlyInVertexStage("uUVMatrix"));
        expectPixels(testsupport::readRgba8(kSize, kSize), reference(c, tex));
    });
}

// Each label becomes the end of the test's name, so labels must be unique and hold only letters,
// digits and underscores. The last two cases combine several settings, because the order of warp,
// crop, flip, premultiplication and opacity only shows when they meet.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureMaterialDraw,
    ::testing::Values(TextureCase{"Identity", false, false, {}, 0.0f, 1.0f},
                      TextureCase{"Premultiplied", true, false, {}, 0.0f, 1.0f},
                      TextureCase{"FlipInsideCrop", false, true, {2, 0, 2, 2}, 0.0f, 1.0f},
                      TextureCase{"Crop", false, false, {1, 2, 2, 2}, 0.0f, 1.0f},
                      TextureCase{"PerspectiveDiscard", false, false, {}, 2.0f, 1.0f},
                      TextureCase{"OpacityOnRgbAndAlpha", false, false, {}, 0.0f, 0.5f},
                      TextureCase{"PremultipliedAndOpacity", true, false, {}, 0.0f, 0.25f},
                      TextureCase{"MediumPrecision", true, true, {2, 0, 2, 2}, 0.0f, 0.5f, PRECISION_MEDIUM},
                      TextureCase{"UnknownPrecision", true, true, {1, 2, 2, 2}, 2.0f, 0.5f, 7}),
    [](const auto& info) { return std::string(info.param.label); });

// An opacity and the pixel the colour material should write for the fixed colour (0, 0.4, 1, 1).
struct ColorCase {
    float opacity;
    Rgba expected;
};

class ColorMaterialDraw : public ::testing::TestWithParam<ColorCase> {};

// Unlike the texture material, the colour material leaves red, green and blue as they are and puts
// opacity into alpha only. Blending is off, so the raw output can be read back.
TEST_P(ColorMaterialDraw, AppliesOpacityToAlphaOnly) {
    const ColorCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(2, 2);
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, 2, 2);
        shape->setEnableBlend(false);
        shape->setColor(ZUMath::Color4(0.0f, 0.4f, 1.0f, 1.0f));
        shape->setOpacity(c.opacity);
        shape->setMaterial(ColorMaterial::create(scene.context));
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, c.expected));
    });
}

// Green is 0.4 × 255 = 102 in every case. Opacity 0.25 gives alpha 63.75, rounded to 64, and at
// opacity 0 the colour is still written in full with alpha 0.
INSTANTIATE_TEST_SUITE_P(Cases, ColorMaterialDraw,
                         ::testing::Values(ColorCase{1.0f, {0, 102, 255, 255}}, ColorCase{0.25f, {0, 102, 255, 64}},
                                           ColorCase{0.0f, {0, 102, 255, 0}}));

// The shape gets its texture through the material and never has content set, and it is rendered
// once, so the blend factors must be right without an earlier frame. With source alpha as the
// source factor, red would be scaled by alpha twice and come out as 64 instead of 128. Blending is
// not switched on here: the test relies on a new shape having it enabled.
TEST(ModelDraw, PremultipliedFactorsApplyFromTheFirstFrameWithoutContent) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, 2, 2);
        shape->setEnablePreMultipliedAlpha(true);
        auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
        material->setTexture(scenetest::makeTexture(1, 1, {255, 0, 0, 128}));
        shape->setMaterial(material);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        // Shader output (128, 0, 0, 128) blended with one and one minus source alpha over opaque blue.
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, Rgba{128, 0, 127, 255}));
    });
}

// One texel drawn over opaque blue. Marking the texture opaque is separate from the texel's alpha,
// so the cases can show that the mark does not change the picture.
struct OverCase {
    const char* label;
    uint8_t alpha;  // of the texel
    bool markedOpaque;
    float opacity;
    bool premultiplied;
    bool additive;  // one and one instead of source over
    Rgba expected;  // over opaque blue
};
class BlendedTextureDraw : public ::testing::TestWithParam<OverCase> {};

// A texture item drawn blended over opaque blue: its own pixels where it is opaque at full opacity, the blue
// showing through otherwise, whether or not its texture is marked opaque.
TEST_P(BlendedTextureDraw, ShowsTheBackgroundOnlyThroughWhatIsNotOpaque) {
    const OverCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(2, 2);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, 2, 2);
        shape->setOpacity(c.opacity);
        shape->setEnablePreMultipliedAlpha(c.premultiplied);
        // Replaces the shape's blend function. Adding needs the background even under an opaque
        // texel, so being opaque at full opacity is not enough to draw without blending here.
        if (c.additive) shape->setBlendFunction(GL_ONE, GL_ONE);
        auto texture = scenetest::makeTexture(1, 1, {200, 100, 50, c.alpha});
        // The mark is set apart from the texel data. Cases set it only where alpha is 255, which
        // is what makes it true of the texture.
        texture->setOpaque(c.markedOpaque);
        auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
        material->setTexture(texture);
        shape->setMaterial(material);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, c.expected));
        // The draw must leave blending off, or a later draw that expects to overwrite its target
        // would mix with it.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

// TranslucentTexel has a = 128 / 255: blue is 50a + 255(1 − a) = 152 and alpha 128a + 255(1 − a) =
// 191. At half opacity the shader already halves the colour to (100, 50, 25) and source alpha
// halves it again, giving (50, 25, 140). OpaqueAdditive clamps blue, 50 + 255, to 255; without the
// blending it would be 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendedTextureDraw,
    ::testing::Values(OverCase{"Opaque", 255, true, 1.0f, false, false, {200, 100, 50, 255}},
                      OverCase{"OpaqueUnmarked", 255, false, 1.0f, false, false, {200, 100, 50, 255}},
                      OverCase{"OpaquePremultiplied", 255, true, 1.0f, true, false, {200, 100, 50, 255}},
                      OverCase{"TranslucentTexel", 128, false, 1.0f, false, false, {100, 50, 152, 191}},
                      OverCase{"OpaqueAtHalfOpacity", 255, true, 0.5f, false, false, {50, 25, 140, 191}},
                      OverCase{"OpaqueAdditive", 255, true, 1.0f, false, true, {200, 100, 255, 255}}),
    [](const auto& info) { return std::string(info.param.label); });

// GL state and texel alpha for a draw that covers only part of its target. A copy that ignored the
// scissor box or the colour mask would change pixels or channels the case says must stay blue.
struct PlacedCopyCase {
    const char* label;
    bool scissorLeftHalf;  // only x < 4 may change
    bool redOnly;          // colour mask
    uint8_t alpha;         // of every texel; below 255 the plane blends over the blue
};
class PlacedTextureDraw : public ::testing::TestWithParam<PlacedCopyCase> {};

// A 4 × 4 texture drawn texel for pixel at (3, 2) in an 8 × 6 target cleared to opaque blue: inside the plane
// each pixel takes its texel as it is (or blended, masked, scissored as the GL state says), outside nothing
// changes, whether the draw is made as a draw or as a copy.
TEST_P(PlacedTextureDraw, PutsEachTexelOnItsPixelUnderTheDrawsState) {
    const PlacedCopyCase c = GetParam();
    runOnGlThread([c] {
        // A 4 × 4 plane in the middle of the 8 × 6 target would start at (2, 1); the move by (1,
        // 1) below puts its lower left corner at (3, 2). These constants have to follow the target
        // size and that move.
        constexpr int kWidth = 8, kHeight = 6, kLeft = 3, kBottom = 2;
        GlScene scene(kWidth, kHeight);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        std::vector<uint8_t> tex = texels();
        // Overwrites the alpha byte of each texel so one value holds for the whole texture,
        // leaving the colours distinct.
        for (size_t i = 3; i < tex.size(); i += 4) tex[i] = c.alpha;
        auto texture = scenetest::makeTexture(kSize, kSize, tex);
        // At one texel per pixel the samples fall on texel centres, where linear filtering returns
        // the texel unchanged. A placement off by a fraction of a pixel would mix neighbours and
        // fail the comparison.
        texture->setFilterParam(GL_LINEAR);
        texture->setOpaque(c.alpha == 255);  // blending then drops out and the draw may be a plain copy
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, kSize, kSize);
        shape->setPosition(1, 1, 0, TRANSFORM_SPACE_LOCAL);
        auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
        material->setTexture(texture);
        shape->setMaterial(material);
        if (c.scissorLeftHalf) {
            glEnable(GL_SCISSOR_TEST);
            // Keeps columns 0 to 3. The plane covers columns 3 to 6, so only its leftmost column,
            // four pixels high, may reach the target.
            glScissor(0, 0, kWidth / 2, kHeight);
        }
        if (c.redOnly) glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        // Both states go back to GL's defaults, so that nothing later on this context is clipped
        // or masked by this case.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const std::vector<uint8_t> px = testsupport::readRgba8(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int tx = x - kLeft, ty = y - kBottom;
                // A pixel is expected to change only if it lies under the plane and, when
                // scissored, left of column 4. Everything else must still be the clear colour.
                const bool inside = tx >= 0 && tx < kSize && ty >= 0 && ty < kSize && !(c.scissorLeftHalf && x >= 4);
                Rgba expected{0, 0, 255, 255};
                if (inside) {
                    const uint8_t* t = &tex[4 * (ty * kSize + tx)];
                    const float a = t[3] / 255.0f;
                    // Source over (source alpha, one minus source alpha) onto opaque blue.
                    Rgba drawn;
                    // Alpha is blended with the same factors as colour. Texel (40, 30, 200, 128)
                    // over blue gives (20, 15, 227, 191), so the result is not opaque although the
                    // background was.
                    for (int k = 0; k < 4; ++k) drawn[k] = int(std::lround(t[k] * a + expected[k] * (1 - a)));
                    if (c.alpha == 255) drawn = {t[0], t[1], t[2], 255};
                    // The mask lets only red through; green, blue and alpha keep the clear values
                    // 0, 255 and 255.
                    expected = c.redOnly ? Rgba{drawn[0], 0, 255, 255} : drawn;
                }
                const uint8_t* p = &px[4 * (y * kWidth + x)];
                for (int k = 0; k < 4; ++k) {
                    // Opaque texels must arrive exactly, as no arithmetic should alter them.
                    // Blended ones may be one step off through rounding.
                    EXPECT_NEAR(p[k], expected[k], c.alpha == 255 ? 0 : 1) << x << "," << y << " channel " << k;
                }
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacedTextureDraw,
                         ::testing::Values(PlacedCopyCase{"Opaque", false, false, 255},
                                           PlacedCopyCase{"Scissored", true, false, 255},
                                           PlacedCopyCase{"RedOnly", false, true, 255},
                                           PlacedCopyCase{"Translucent", false, false, 128}),
                         [](const auto& info) { return std::string(info.param.label); });

// One model drawn with its perspective warp, then without: the second draw shows the whole texture again.
TEST(ModelDraw, PerspectiveOnAndOffAgain) {
    runOnGlThread([] {
        GlScene scene(kSize, kSize);
        const std::vector<uint8_t> tex = texels();
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, kSize, kSize);
        shape->setEnableBlend(false);
        auto material = TextureMaterial::create(scene.context, PRECISION_HIGH);
        material->setTexture(scenetest::makeTexture(kSize, kSize, tex));
        shape->setMaterial(material);
        ZUMath::Matrix warp;
        warp.m[0] = 2.0f;
        shape->setPerspectiveMatrix(warp);
        const TextureCase plain{"", false, false, {}, 0.0f, 1.0f}, warped{"", false, false, {}, 2.0f, 1.0f};
        for (const TextureCase* c : {&warped, &plain, &warped}) {
            shape->setPerspective(ZUMath::Vector2(c->perspectiveU != 0.0f ? 0.1f : 0.0f, 0.0f));
            // Needed between draws: the warped picture discards its right two columns, which would
            // otherwise still show the plain draw before it.
            glClear(GL_COLOR_BUFFER_BIT);
            shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
            expectPixels(testsupport::readRgba8(kSize, kSize), reference(*c, tex));
        }
    });
}

// A node in the render list that records the GL blend state it is drawn under.
class BlendProbe : public Node {
public:
    BlendProbe() : Node(std::weak_ptr<Context>(), "probe") {}
    void render(const std::shared_ptr<Material>&, bool, ModelRenderType type, DisplayColorType) override {
        ++draws;
        renderType = type;
        blend = glIsEnabled(GL_BLEND);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    }
    int draws = 0;
    // Starts at a value the test does not expect, so MODEL_RENDER_WORLD can only be there because
    // the pass handed it over.
    ModelRenderType renderType = MODEL_RENDER_LOCAL;
    GLboolean blend = GL_FALSE;
    GLint src = 0, dst = 0;
};

// An empty scene leaves the clear as the pass's only visible effect. No clear colour is set, so
// this pins down the default: alpha must be 255, not the 0 of transparent black.
TEST(RenderPass, ClearsToOpaqueBlackAndLeavesBlendingOff) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        std::shared_ptr<Scene> emptyScene = scene.context->getSceneManager()->create("main");
        Scene& empty = *emptyScene;
        RenderPass pass(scene.context);
        pass.render(&empty, true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, Rgba{0, 0, 0, 255}));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

// The same pass is rendered twice, with its default function and after setBlendMode(). The
// destination factor is equal in both, so the source factor is what shows the change, and the
// count of 2 proves that the second values come from a second draw.
TEST(RenderPass, SetsItsBlendFunctionAndPassesSetBlendModeThrough) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        std::shared_ptr<Scene> owned = scene.context->getSceneManager()->create("main");
        Scene& s = *owned;
        auto probe = std::make_shared<BlendProbe>();
        s.getRenderModelList()->push_back(probe);
        RenderPass pass(scene.context);
        pass.render(&s, false, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        EXPECT_TRUE(probe->blend);
        EXPECT_EQ(probe->src, GL_SRC_ALPHA);
        EXPECT_EQ(probe->dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(probe->renderType, MODEL_RENDER_WORLD);
        pass.setBlendMode(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        pass.render(&s, false, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        EXPECT_EQ(probe->src, GL_ONE);
        EXPECT_EQ(probe->dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(probe->draws, 2);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

// Three 2 × 2 planes side by side in a 6 × 2 target: an invisible one, one without the pass's filter, and a
// drawn one; only the last shows.
TEST(RenderPass, SkipsInvisibleAndFilterlessModels) {
    runOnGlThread([] {
        GlScene scene(6, 2);
        std::shared_ptr<Scene> owned = scene.context->getSceneManager()->create("main");
        Scene& s = *owned;
        // Centres in pixels from the middle of the target: planes 2 px wide at −2, 0 and 2 cover
        // columns 0–1, 2–3 and 4–5 without overlapping.
        const float xs[] = {-2, 0, 2};
        std::vector<std::shared_ptr<Shape>> planes;
        for (float x : xs) {
            auto plane = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, 2, 2);
            plane->setPosition(x, 0, 0, TRANSFORM_SPACE_LOCAL);
            plane->setColor(ZUMath::Color4(0, 0, 1, 1));
            plane->setMaterial(ColorMaterial::create(scene.context));
            s.getRenderModelList()->push_back(plane);
            planes.push_back(plane);
        }
        planes[0]->setVisibility(false);
        // The plane gets another filter in place of the main one, so it is skipped for lacking the
        // filter this pass asks for and not for having none.
        planes[1]->setRenderFilter(RENDER_FILTER_MAIN, false);
        planes[1]->setRenderFilter(RENDER_FILTER_BLUR, true);
        RenderPass pass(scene.context);
        pass.render(&s, true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        // Skipped planes leave the clear colour, which is opaque black; the expected list is two
        // identical rows of six pixels.
        const Rgba black{0, 0, 0, 255}, blue{0, 0, 255, 255};
        expectPixels(testsupport::readRgba8(6, 2), {black, black, black, black, blue, blue,
                                                    black, black, black, black, blue, blue});
    });
}

// A model name, and whether the pass should draw a model of that name with its local matrix
// instead of its world matrix.
struct TransitionNameCase {
    const char* name;
    bool local;
};

class RenderPassTransitionShape : public ::testing::TestWithParam<TransitionNameCase> {};

// A plane under a parent moved 2 px right: drawn with its local matrix it stays in the middle.
TEST_P(RenderPassTransitionShape, OnlyTheExactNameDrawsWithItsLocalMatrix) {
    const TransitionNameCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(6, 2);
        auto parent = Node::create(scene.context, "parent");
        // Only the parent is moved, so the plane's local and world matrices differ by exactly this
        // shift. Without it both would give the same picture and the test could not tell them
        // apart.
        parent->translate(2, 0, 0, TRANSFORM_ORDER_LOCAL);
        auto plane = Shape::create(scene.context, c.name, SHAPE_TYPE_PLANE, 2, 2);
        parent->attach(plane, -1);
        plane->setColor(ZUMath::Color4(0, 1, 0, 1));
        plane->setMaterial(ColorMaterial::create(scene.context));
        std::shared_ptr<Scene> owned = scene.context->getSceneManager()->create("main");
        Scene& s = *owned;
        s.getRenderModelList()->push_back(plane);
        RenderPass pass(scene.context);
        pass.render(&s, true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> px = testsupport::readRgba8(6, 2);
        // The 2 px plane centred in 6 px starts at column 2; with the parent's shift of 2 it
        // starts at column 4.
        const int greenColumn = c.local ? 2 : 4;
        for (int x = 0; x < 6; ++x) {
            const bool green = x == greenColumn || x == greenColumn + 1;
            // Green alone decides: it is 255 where the plane is drawn and 0 in the cleared
            // background.
            EXPECT_EQ(px[4 * x + 1], green ? 255 : 0) << "column " << x;
        }
    });
}

// The names that must not match differ by an added character, by the case of the first letter and
// by being only the beginning, which rules out prefix matching and matching that ignores case.
INSTANTIATE_TEST_SUITE_P(Cases, RenderPassTransitionShape,
                         ::testing::Values(TransitionNameCase{"TransitionShape", true},
                                           TransitionNameCase{"TransitionShape2", false},
                                           TransitionNameCase{"transitionShape", false},
                                           TransitionNameCase{"Transition", false}));

// The scene has no models, so the clear colour alone shows which buffer the pass rendered to: red
// in the output buffer, while the test's own target must remain transparent black.
TEST(RenderPass, DrawsIntoItsOutputFrameBufferAndRebindsTheScreen) {
    runOnGlThread([] {
        GlScene scene(2, 2);
        auto output = std::make_shared<FrameBuffer>(scene.context);
        ASSERT_TRUE(output->create(2, 2, true));
        // Binds the test's target before the pass, so that a pass that failed to switch buffers
        // would clear this one to red and be caught by the last check.
        scene.target->bind(nullptr);
        RenderPass pass(scene.context);
        pass.setRenderOutputType(RENDER_OUTPUT_FRAMEBUFFER);
        pass.setOutputFrameBuffer(output);
        pass.setClear(ZUMath::Color4(1, 0, 0, 1));
        std::shared_ptr<Scene> owned = scene.context->getSceneManager()->create("main");
        Scene& s = *owned;
        pass.render(&s, true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        // Starts at a value that is no buffer's name, so a query that wrote nothing could not pass
        // for the screen's 0.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);  // no previous: back to the screen buffer
        glBindFramebuffer(GL_FRAMEBUFFER, output->getId());
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, Rgba{255, 0, 0, 255}));
        glBindFramebuffer(GL_FRAMEBUFFER, scene.target->getId());
        expectPixels(testsupport::readRgba8(2, 2), std::vector<Rgba>(4, Rgba{0, 0, 0, 0}));
    });
}

// The sphere's front pole (v near 0) faces the camera: with back faces culled the centre shows the bottom half
// of the texture; drawing the far side as well would cover it with the top half.
TEST(ShapeDraw, SphereWithCullingShowsItsFrontFaces) {
    runOnGlThread([] {
        GlScene scene(8, 8);
        auto sphere = Shape::create(scene.context, "sphere", SHAPE_TYPE_SPHERE, 8, 8);
        EXPECT_TRUE(sphere->isEnableCullFace());
        EXPECT_EQ(sphere->getIndices().size(), 20886u);
        sphere->setEnableBlend(false);
        auto material = TextureMaterial::create(scene.context, PRECISION_MEDIUM);
        material->setTexture(scenetest::makeTexture(1, 2, {255, 0, 0, 255, 0, 255, 0, 255}));
        sphere->setMaterial(material);
        sphere->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> px = testsupport::readRgba8(8, 8);
        // Row 4, column 4 of the 8 × 8 target, the pixel just above and to the right of the exact
        // centre.
        const uint8_t* centre = &px[4 * (4 * 8 + 4)];
        EXPECT_EQ(centre[0], 255);
        EXPECT_EQ(centre[1], 0);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    });
}

// ---- Pictures held to their visible texels

constexpr int kFrameWidth = 96, kFrameHeight = 54;
// The banner covers 48 × 9 = 432 of the frame's 5184 pixels, so a draw at its own size that
// touches more than half the frame must also have changed pixels where the picture is empty.
constexpr RectInt kBanner{24, 36, 48, 9};  // rows from the top of the picture, at 3/4 of its height
constexpr RectInt kEdgeBanner{60, 45, 36, 9};  // on the right and bottom edges
constexpr float kToneContrast = -60.0f;  // lifts black to grey

enum class Picture { Banner, EdgeBanner, Transparent, Opaque };
enum class Source { Buffer, Png };

// One picture and the way it is placed and drawn. The cases fill the members by position and leave
// the rest at their defaults, so a new member belongs at the end or every case shifts.
struct PictureCase {
    const char* label;
    Picture picture;
    Source source = Source::Buffer;
    float opacity = 0.8f;
    float moveX = 0, moveY = 0;
    float scaleX = 1, scaleY = 1;
    float degrees = 0;
    RectInt crop{};  // width 0: none
    bool tone = false;   // a contrast tone: grey where the picture is empty
    bool blend = true;
    // True where the empty part of the picture changes the frame as well, or where there is no
    // empty part. In the first situation a draw limited to the visible texels would lose pixels.
    bool changesMostPixels = false;  // of the frame, as drawn without its visible texels known
};

// The rectangle that straightPicture() fills and that the loaded texture is expected to report. A
// transparent picture has the zero rectangle, which is a known empty result and differs from
// nothing being known.
RectInt visibleRect(Picture picture) {
    switch (picture) {
        case Picture::Banner: return kBanner;
        case Picture::EdgeBanner: return kEdgeBanner;
        case Picture::Transparent: return {};
        case Picture::Opaque: return {0, 0, kFrameWidth, kFrameHeight};
    }
    return {};
}

// Straight alpha, zero in every channel outside its visible rectangle.
imagetest::Image straightPicture(Picture picture) {
    imagetest::Image image;
    image.width = kFrameWidth;
    image.height = kFrameHeight;
    image.rgba.assign(size_t(kFrameWidth) * kFrameHeight * 4, 0);
    const RectInt r = visibleRect(picture);
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
            uint8_t* p = &image.rgba[(size_t(y) * kFrameWidth + x) * 4];
            // Inside the rectangle alpha runs from 130 to 255 and is never 0, so the rectangle's
            // own edges are visible and the bounds found must match it exactly. Pixel (24, 36)
            // gets 130 + 276 % 126 = 154.
            const uint8_t alpha = picture == Picture::Opaque ? 255 : static_cast<uint8_t>(130 + (x * 7 + y * 3) % 126);
            const uint8_t texel[4] = {static_cast<uint8_t>(40 * (x % 7)), static_cast<uint8_t>(60 * (y % 5)), 128, alpha};
            std::copy(texel, texel + 4, p);
        }
    }
    return image;
}

// The frame under the picture: opaque, every pixel its own.
std::vector<uint8_t> background() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            px.insert(px.end(), {static_cast<uint8_t>(5 * x), static_cast<uint8_t>(4 * y),
                                 static_cast<uint8_t>(128 ^ (x + y)), 255});
        }
    }
    return px;
}

// An image item's model as the converter sets one up, placed as the case says.
std::shared_ptr<Shape> pictureModel(GlScene& scene, const PictureCase& c, const std::shared_ptr<Content>& content) {
    auto shape = Shape::create(scene.context, "I1", SHAPE_TYPE_PLANE, kFrameWidth, kFrameHeight);
    shape->setMaterial(TextureMaterial::create(scene.context, PRECISION_HIGH));
    // The texture's colours are already multiplied by alpha, so the source factor is one. An empty
    // texel then adds nothing and leaves the frame as it is, which is what allows it to be
    // skipped, as long as no tone turns it grey.
    shape->setBlendFunction(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    shape->setEnableBlend(c.blend);
    shape->setOpacity(c.opacity);
    shape->setPosition(c.moveX, c.moveY, 0, TRANSFORM_SPACE_LOCAL);
    shape->setScale(c.scaleX, c.scaleY, 1, TRANSFORM_SPACE_LOCAL);
    if (c.degrees != 0) shape->setRotation(0, 0, 1, c.degrees);
    if (c.tone) {
        shape->setEnableTone(true);
        shape->setToneIntensity(TONE_CONTRAST, kToneContrast);
    }
    shape->setContent(content);
    return shape;
}

class PictureDraw : public ::testing::TestWithParam<PictureCase> {};

// The picture's image item drawn over an opaque frame gives the pixels of the same draw of a texture of the same
// texels whose visible texels are not known: a draw that may skip where the picture is empty skips only pixels
// it would leave as they are.
TEST_P(PictureDraw, GivesThePixelsOfTheDrawWithoutItsVisibleTexels) {
    const PictureCase c = GetParam();
    const imagetest::Image straight = straightPicture(c.picture);
    const std::string png = imagetest::tempPath("draw-picture.png");
    if (c.source == Source::Png) ASSERT_TRUE(imagetest::writePng(png, straight));
    // Captures by reference, so the test's locals must outlive the work on the GL thread.
    runOnGlThread([&] {
        GlScene scene(kFrameWidth, kFrameHeight);
        auto image = std::make_shared<Image>(scene.context);
        image->setWidth(kFrameWidth);
        image->setHeight(kFrameHeight);
        if (c.source == Source::Png) {
            image->setFilePath(png);
        } else {
            // The buffer route is handed premultiplied texels, whereas the PNG is written from the
            // straight ones, so the two sources enter the image in different forms.
            const imagetest::Image premultiplied = imagetest::premultipliedReference(straight);
            auto* pixels = new uint8_t[premultiplied.rgba.size()];
            std::copy(premultiplied.rgba.begin(), premultiplied.rgba.end(), pixels);
            image->setImageStorageType(IMAGE_STORAGE_BUFFER);
            image->setBuffer(std::make_shared<ZUCore::BitmapBuffer>(pixels));
        }
        // The image has to be rendered before its texture is asked for; the visible rectangle is
        // then read from that texture.
        image->render(nullptr, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
        std::shared_ptr<Texture2D> texture = image->getTexture(DISPLAY_COLOR_SDR);
        ASSERT_TRUE(texture);
        RectInt visible;
        ASSERT_TRUE(texture->getVisibleTexels(&visible));
        const RectInt expected = visibleRect(c.picture);
        EXPECT_EQ(visible.x, expected.x);
        EXPECT_EQ(visible.y, expected.y);
        EXPECT_EQ(visible.width, expected.width);
        EXPECT_EQ(visible.height, expected.height);

        // The same texels, sampled the same way, with nothing known of them.
        const std::vector<uint8_t> texels = testsupport::readTextureRgba8(texture->getId(), kFrameWidth, kFrameHeight);
        auto unknown = std::make_shared<Texture2D>();
        unknown->loadTexture(kFrameWidth, kFrameHeight, true, const_cast<uint8_t*>(texels.data()));
        // Set after the visible rectangle has been checked, and on both textures alike. Crop {32,
        // 4, 48, 46} begins inside the banner's columns, so part of the visible rectangle lies
        // outside the crop.
        if (c.crop.width) {
            texture->setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
            unknown->setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
        }
        auto unknownContent = std::make_shared<scenetest::FakeContent>(unknown);
        // The copy has the image's row order, so its content must carry the same flip or the
        // reference would be upside down.
        unknownContent->setFlipY(image->isFlipY());

        const std::vector<uint8_t> frame = background();
        GLint scissorBox[4] = {};
        // Taken before the draws: a draw may set a scissor box of its own, but must put this one
        // back as well as switch the test off.
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        auto drawn = [&](const std::shared_ptr<Content>& content) {
            // Each draw starts from the same frame, uploaded straight into the target's texture so
            // that no GL blending or drawing state can affect it. A new model is built every time,
            // so nothing is carried over from the other draw.
            scene.target->bind(nullptr);
            glBindTexture(GL_TEXTURE_2D, scene.target->getFrameBufferTexture()->getId());
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
            pictureModel(scene, c, content)->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
            // No scissor is left behind.
            EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
            GLint box[4] = {};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            EXPECT_TRUE(std::equal(box, box + 4, scissorBox));
            return testsupport::readRgba8(kFrameWidth, kFrameHeight);
        };
        const std::vector<uint8_t> reference = drawn(unknownContent);
        const std::vector<uint8_t> actual = drawn(image);
        ASSERT_EQ(actual.size(), reference.size());
        int changed = 0, different = 0;
        auto rgba = [](const uint8_t* p) {
            return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                   std::to_string(p[3]);
        };
        for (size_t i = 0; i < reference.size(); i += 4) {
            if (!std::equal(&reference[i], &reference[i] + 4, &frame[i])) ++changed;
            // Counts every differing pixel but describes only the first, with its column and row,
            // as a misplaced rectangle could otherwise print thousands of messages. The counter
            // moves only when the pixels differ, because the right side of the condition is
            // skipped otherwise. There is no tolerance.
            if (!std::equal(&reference[i], &reference[i] + 4, &actual[i]) && different++ == 0) {
                ADD_FAILURE() << "first difference at " << (i / 4) % kFrameWidth << ", " << (i / 4) / kFrameWidth
                              << ": " << rgba(&actual[i]) << " instead of " << rgba(&reference[i]);
            }
        }
        EXPECT_EQ(different, 0);
        // Guards against an empty comparison: the reference draw must have changed the frame,
        // except where the picture is transparent or its opacity is 0, when it must have left
        // every pixel alone.
        EXPECT_EQ(changed > 0, c.picture != Picture::Transparent && c.opacity != 0);
        // The limit is 2592 of 5184 pixels. It confirms that the cases expected to reach beyond
        // the banner really do, so that equal pictures prove something about the empty area.
        EXPECT_EQ(changed > kFrameWidth * kFrameHeight / 2, c.changesMostPixels) << changed << " pixels changed";
    });
}

// The moves and scales are fractional and one case is rotated, so the visible rectangle's edges
// fall between pixel centres, where bounds rounded inwards would lose pixels. ContrastTone turns
// empty texels grey and WithoutBlending writes them over the frame as they are, so in both the
// whole plane has to be drawn.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureDraw,
    ::testing::Values(PictureCase{"Banner", Picture::Banner, Source::Buffer, 1.0f},
                      PictureCase{"BannerAtHalfOpacity", Picture::Banner, Source::Buffer, 0.5f},
                      PictureCase{"BannerFromAPng", Picture::Banner, Source::Png},
                      PictureCase{"Moved", Picture::Banner, Source::Buffer, 0.8f, 13.4f, -7.7f},
                      PictureCase{"Scaled", Picture::Banner, Source::Buffer, 0.8f, 0, 0, 0.63f, 1.45f},
                      PictureCase{"Rotated30", Picture::Banner, Source::Buffer, 0.8f, 3, 2, 1, 1, 30},
                      PictureCase{"Cropped", Picture::Banner, Source::Buffer, 0.8f, 0, 0, 1, 1, 0, {32, 4, 48, 46}},
                      PictureCase{"OnTheEdgesMoved", Picture::EdgeBanner, Source::Buffer, 0.8f, -5.5f, 3.25f},
                      PictureCase{"Transparent", Picture::Transparent},
                      PictureCase{"AtOpacityZero", Picture::Banner, Source::Buffer, 0.0f},
                      PictureCase{"Opaque", Picture::Opaque, Source::Buffer, 0.8f, 0, 0, 1, 1, 0, {}, false, true,
                                  true},
                      PictureCase{"ContrastTone", Picture::Banner, Source::Buffer, 0.8f, 0, 0, 1, 1, 0, {}, true,
                                  true, true},
                      PictureCase{"WithoutBlending", Picture::Banner, Source::Buffer, 0.8f, 0, 0, 1, 1, 0, {}, false,
                                  false, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace engine_draw_test
