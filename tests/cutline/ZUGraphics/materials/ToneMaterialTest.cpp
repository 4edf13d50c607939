// The tone material drawn by a model on the Mesa context against the CPU executeTone: each of the ten values at
// four settings over grey ramps and primaries in SDR (RGBA8) and in HDR10 and HLG (RGB10_A2), the switch off,
// neutral values, the blurred copy of the model's blur frame buffer, and two models sharing the material.
// Tolerance ±1/255 (±2 where pow/log/exp enter) and ±2/1023.
#include "CpuTone.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>

namespace tone_material_test {

namespace {

using namespace ZUGraphics;
using tonetest::CpuImage;
using tonetest::Rgba;

// Sixteen columns hold the eight primaries twice, and the four rows are the ones rampsAndPrimaries
// fills.
constexpr int kW = 16, kH = 4;
// Exact in the RGBA8 blur frame buffer.
const Rgba kBlurColour{51 / 255.0f, 153 / 255.0f, 204 / 255.0f, 1.0f};

// Row 0 a grey ramp, row 1 primaries and secondaries, row 2 mixed colours, row 3 a darker ramp with alpha.
// minimum keeps HLG's colours off black.
CpuImage rampsAndPrimaries(float minimum) {
    CpuImage image(kW, kH);
    const Rgba primaries[8] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 1},
                               {1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
    for (int x = 0; x < kW; ++x) {
        // Maps x = 0..15 onto minimum..1. With minimum 0.3, x = 5 gives 0.3 + 0.7 × 5 / 15 =
        // 0.533.
        const float ramp = minimum + (1.0f - minimum) * x / (kW - 1);
        image.at(x, 0) = {ramp, ramp, ramp, 1};
        Rgba p = primaries[x % 8];
        // The left half has the colours at full strength and the right half at 0.6. Red at x = 8
        // is 0.6 with minimum 0, and 0.3 + 0.7 × 0.6 = 0.72 with minimum 0.3. Alpha is left alone.
        for (int c = 0; c < 3; ++c) p[c] = minimum + (1.0f - minimum) * p[c] * (x < 8 ? 1.0f : 0.6f);
        image.at(x, 1) = p;
        // Red falls from 0.9 to 0.15 while green rises from 0.2 to 0.8. With minimum 0.3, red
        // stays at 0.3 from x = 12 on and green starts at 0.3 until x = 3 lifts it to 0.32.
        image.at(x, 2) = {std::max(minimum, 0.9f - 0.05f * x), std::max(minimum, 0.2f + 0.04f * x), 0.45f, 1};
        // The two weights of each channel add up to 1, so no channel drops below minimum. At the
        // bright end with minimum 0.3 the colour is (0.65, 0.58, 0.51).
        image.at(x, 3) = {ramp * 0.5f + minimum * 0.5f, ramp * 0.4f + minimum * 0.6f, ramp * 0.3f + minimum * 0.7f, 0.5f};
    }
    image.quantise();
    return image;
}

// A model drawing through the shared tone material of its type into a kW × kH target (RGBA8, or RGB10_A2 for HDR),
// with its blur frame buffer cleared to kBlurColour when asked.
struct ToneScene {
    // The GL scene is built first because the texture and frame buffer below need its context. For
    // SDR, target stays null, and bindTarget and read take that as the sign to use the scene's own
    // RGBA8 target.
    explicit ToneScene(DisplayColorType type) : gl(kW, kH), type(type) {
        if (type != DISPLAY_COLOR_SDR) {
            tenBit = std::make_shared<Texture2D>();
            tenBit->loadTexture(kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr, false);
            target = std::make_shared<FrameBuffer>(gl.context);
            target->create(kW, kH, false);
            target->setFrameBufferTexture(tenBit);
            target->bind(nullptr);
        }
        gl.context->setDisplayColorType(type, type);
    }
    // The name ties the model to its blur frame buffer: pass the same one to giveBlur. Tone is
    // switched on here, but the values are left to the test.
    std::shared_ptr<Shape> model(const std::string& name, const std::shared_ptr<Texture>& texture) {
        auto shape = Shape::create(gl.context, name, SHAPE_TYPE_PLANE, kW, kH);
        shape->setEnableBlend(false);
        shape->setContent(std::make_shared<scenetest::FakeContent>(texture));
        shape->setEnableTone(true);
        return shape;
    }
    // Has to run before the draw that should see the blur. A flat colour means the CPU reference
    // can use one constant for each pixel instead of repeating a blur.
    void giveBlur(const std::string& name) {
        auto fb = gl.context->getFrameBufferManager()->request("BlurFrameBuffer" + name, kW, kH, true);
        fb->bind(nullptr);
        glClearColor(kBlurColour[0], kBlurColour[1], kBlurColour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear above left the blur buffer bound, so the target is bound again before anything
        // else draws or reads.
        bindTarget();
    }
    void bindTarget() {
        if (target) target->bind(nullptr);
        else gl.target->bind(nullptr);
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on to read the
    // target.
    void draw(const std::shared_ptr<Shape>& shape) {
        bindTarget();
        shape->render(nullptr, false, MODEL_RENDER_WORLD, type);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Codes of the target: 0..255 or 0..1023.
    std::vector<int> read() {
        std::vector<int> out;
        if (!target) {
            for (uint8_t b : testsupport::readRgba8(kW, kH)) out.push_back(b);
            return out;
        }
        std::vector<uint32_t> words(kW * kH);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data());
        for (uint32_t w : words) {
            // Red sits in the low ten bits, then green, then blue, with alpha in the top two.
            // Alpha is stretched to the same scale, so its four steps become 0, 341, 682 and 1023.
            out.insert(out.end(), {int(w & 1023), int((w >> 10) & 1023), int((w >> 20) & 1023), int((w >> 30) * 1023 / 3)});
        }
        return out;
    }

    scenetest::GlScene gl;
    DisplayColorType type;
    std::shared_ptr<Texture2D> tenBit;
    std::shared_ptr<FrameBuffer> target;
};

// Compares codes after rounding the reference to the target's scale. The limit of six misses is
// tested between pixels, so the pixel being checked is still finished and up to nine failures can
// appear.
void expectCodes(const std::vector<int>& actual, const CpuImage& expected, int maxCode, int tolerance, bool alpha) {
    ASSERT_EQ(actual.size(), expected.pixels.size() * 4);
    int misses = 0;
    for (size_t i = 0; i < expected.pixels.size() && misses < 6; ++i) {
        for (int c = 0; c < (alpha ? 4 : 3); ++c) {
            // The reference may leave 0..1 while the target can't store that, so it is clamped
            // first. A value of 0.5 becomes 128 of 255 or 512 of 1023, as lround rounds halves
            // away from zero.
            const int want = int(std::lround(tonetest::clamp01(expected.pixels[i][c]) * maxCode));
            if (std::abs(actual[4 * i + c] - want) > tolerance) {
                ADD_FAILURE() << "pixel (" << i % kW << ", " << i / kW << ") channel " << c << ": " << actual[4 * i + c]
                              << " vs " << want;
                ++misses;
            }
        }
    }
}

// Builds the CPU reference's input for a single non-zero tone value. White balance and additional
// exposure are taken from ToneMaterial's own getters, so the pixel tests compare how they are
// applied, while the last test of this file pins some of the numbers themselves.
tonetest::ToneSetup setupFor(DisplayColorType type, int index, float value, float inNits, float outNits) {
    tonetest::ToneSetup s;
    s.variant = type;
    s.tone[index] = value;
    s.inputNits = inNits;
    s.outputNits = outNits;
    // An empty context is enough, as this material only derives values and is not drawn.
    ToneMaterial derived{std::weak_ptr<Context>()};
    derived.setToneIntensity(ToneType(index), value);
    // For the other tone types the setup keeps its default white balance.
    if (index == TONE_WB_TEMPERATURE) {
        s.whiteBalance[0] = derived.getWhiteBalance().x;
        s.whiteBalance[1] = derived.getWhiteBalance().y;
        s.whiteBalance[2] = derived.getWhiteBalance().z;
    }
    s.plusExposure = derived.getAdditionalExposure();
    return s;
}

struct ToneCase {
    DisplayColorType type;
    // Used both as a ToneType and as the position in the setup's tone array.
    int index;
    float value;
};

class ToneDraw : public ::testing::TestWithParam<ToneCase> {};

// Draws one tone value through the model and compares it with executeTone run on the same source
// pixels, using the same peaks and the same blur colour.
TEST_P(ToneDraw, MatchesTheCpuExecuteTone) {
    const ToneCase c = GetParam();
    testsupport::runOnGlThread([c] {
        ToneScene scene(c.type);
        const bool hdr = c.type != DISPLAY_COLOR_SDR;
        // HDR10: content mastered at 1000 nits shown on a 500-nit output; HLG: 1000 on 1000.
        const float inNits = hdr ? 1000.0f : 200.0f, outNits = c.type == DISPLAY_COLOR_HDR10 ? 500.0f : hdr ? 1000.0f : 200.0f;
        scene.gl.context->setOutputColorNits(outNits);
        CpuImage src = rampsAndPrimaries(c.type == DISPLAY_COLOR_HLG ? 0.3f : 0.0f);
        auto texture = tonetest::upload(src);
        texture->setColorNits(inNits);
        auto shape = scene.model("I1", texture);
        shape->setToneIntensity(ToneType(c.index), c.value);
        // The blur colour differs from nearly all source pixels, so values that use the blurred
        // copy have a difference to work on.
        scene.giveBlur("I1");
        scene.draw(shape);
        const tonetest::ToneSetup setup = setupFor(c.type, c.index, c.value, inNits, outNits);
        CpuImage expected(kW, kH);
        for (size_t i = 0; i < src.pixels.size(); ++i) expected.pixels[i] = tonetest::executeTone(setup, src.pixels[i], kBlurColour);
        // Names the values that stay within ±1 in SDR. A tone type added later counts as
        // transcendental, with ±2, until it is listed here.
        const bool transcendental = c.index != TONE_CONTRAST && c.index != TONE_SATURATION && c.index != TONE_TINT &&
                                    c.index != TONE_WB_TEMPERATURE && c.index != TONE_SHARPNESS;
        // Full HDR sharpening subtracts nearly equal values before PQ's steep low end: ±4/1023 there.
        const int hdrTolerance = c.index == TONE_SHARPNESS && std::fabs(c.value) == 100.0f ? 4 : 2;
        // SDR contrast is held to ±1 of 255 and SDR exposure to ±2, while HDR sharpness is held to
        // ±2 of 1023 at 30 and to ±4 at 100. Alpha is compared in SDR only, since two bits can't
        // hold the source's 0.5.
        expectCodes(scene.read(), expected, hdr ? 1023 : 255, hdr ? hdrTolerance : transcendental ? 2 : 1, !hdr);
    });
}

// Three display types, ten values and four settings make 120 cases.
std::vector<ToneCase> toneCases() {
    std::vector<ToneCase> cases;
    for (DisplayColorType type : {DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG}) {
        for (int index = 0; index < TONE_TYPE_COUNT; ++index) {
            for (float value : {-100.0f, -30.0f, 30.0f, 100.0f}) cases.push_back({type, index, value});
        }
    }
    return cases;
}

// Test names can't contain a minus sign, so the sign is spelled out: HDR10, index 2, -30 gives
// Hdr10Tone2Minus30. The type is used as an array index, so kTypes has to follow the enum's order.
// Fractions are cut off, so 30 and 30.5 would get the same name.
std::string toneCaseName(const ::testing::TestParamInfo<ToneCase>& info) {
    static const char* const kTypes[] = {"Sdr", "Hdr10", "Hlg"};
    const int v = int(info.param.value);
    return std::string(kTypes[info.param.type]) + "Tone" + std::to_string(info.param.index) + (v < 0 ? "Minus" : "Plus") +
           std::to_string(std::abs(v));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneDraw, ::testing::ValuesIn(toneCases()), toneCaseName);

TEST(ToneMaterialDraw, SwitchOffGivesTheTexelWithAlphaTimesOpacity) {
    testsupport::runOnGlThread([] {
        ToneScene scene(DISPLAY_COLOR_SDR);
        CpuImage src = rampsAndPrimaries(0.0f);
        auto shape = scene.model("I1", tonetest::upload(src));
        // A strong contrast makes it obvious if the switch is ignored in the final draw.
        shape->setToneIntensity(TONE_CONTRAST, 100.0f);
        // This draw with tone on comes before the request by name below, so the shared material
        // has already been used with contrast 100.
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        shape->setEnableTone(false);
        // The tone material drawn directly with the switch off.
        auto tone = std::dynamic_pointer_cast<ToneMaterial>(scene.gl.context->getMaterialManager()->request("ToneMaterial_SDR"));
        ASSERT_TRUE(tone);
        shape->setOpacity(0.5f);
        // Binds the target and draws with the model's own choice of material. The next render
        // passes the tone material explicitly and, with blending off, replaces these pixels, so
        // the comparison sees only that one.
        scene.draw(shape);
        shape->render(tone, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        CpuImage expected = src;
        // Opacity scales alpha alone and the colour is not premultiplied: row 3 goes from alpha
        // 0.5 to 0.25 with its colour unchanged.
        for (Rgba& p : expected.pixels) p[3] *= 0.5f;
        expectCodes(scene.read(), expected, 255, 1, true);
    });
}

struct NeutralCase {
    DisplayColorType type;
};

class ToneNeutral : public ::testing::TestWithParam<DisplayColorType> {};

// All ten values 0 with the switch on: SDR round-trips through gamma 2.2; HDR10 clips above the input peak and
// maps the input peak to the output peak.
TEST_P(ToneNeutral, OnlyConvertsInAndOut) {
    const DisplayColorType type = GetParam();
    testsupport::runOnGlThread([type] {
        ToneScene scene(type);
        // In HDR the output peak (600) differs from the input peak (400), so a conversion that
        // mixed up the two or left one out would show.
        scene.gl.context->setOutputColorNits(type == DISPLAY_COLOR_SDR ? 200.0f : 600.0f);
        CpuImage src = rampsAndPrimaries(type == DISPLAY_COLOR_HLG ? 0.3f : 0.0f);
        auto texture = tonetest::upload(src);
        texture->setColorNits(type == DISPLAY_COLOR_SDR ? 200.0f : 400.0f);
        auto shape = scene.model("I1", texture);
        shape->setToneIntensity(TONE_SHADOW, 1e-30f);  // switch on, no visible adjustment
        // Back to exactly 0 before the draw, so the shader runs with a value that was changed and
        // then reset.
        shape->setToneIntensity(TONE_SHADOW, 0.0f);
        scene.draw(shape);
        tonetest::ToneSetup setup = setupFor(type, 0, 0.0f, type == DISPLAY_COLOR_SDR ? 200.0f : 400.0f,
                                             type == DISPLAY_COLOR_SDR ? 200.0f : 600.0f);
        CpuImage expected(kW, kH);
        // No blur was given to this model, so each pixel stands in for its own blurred copy.
        for (size_t i = 0; i < src.pixels.size(); ++i) expected.pixels[i] = tonetest::executeTone(setup, src.pixels[i], src.pixels[i]);
        // SDR is also held against the source itself at ±1, tighter than the ±2 allowed against
        // the reference.
        if (type == DISPLAY_COLOR_SDR) expectCodes(scene.read(), src, 255, 1, true);
        expectCodes(scene.read(), expected, type == DISPLAY_COLOR_SDR ? 255 : 1023, 2, type == DISPLAY_COLOR_SDR);
        if (type == DISPLAY_COLOR_HDR10) {
            // The white texel (PQ code 1023, 10000 nits) clips to the 400-nit input peak and lands on 600 nits.
            const std::vector<int> codes = scene.read();
            // Index 4 × 15 = 60 is the red channel of the last pixel in the bottom row, where the
            // ramp reaches 1. PQ is relative to 10000 nits, so 600 nits is 0.06.
            EXPECT_NEAR(codes[4 * (kW - 1)] / 1023.0f, tonetest::gammaPQ(0.06f), 2.0f / 1023);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Types, ToneNeutral, ::testing::Values(DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG));

class ToneNits : public ::testing::TestWithParam<DisplayColorType> {};

// Peaks of 0 or less count as 200 nits in and 1000 out, instead of dividing by zero or taking log10 of zero.
TEST_P(ToneNits, NotPositiveNitsCountAsTheDefaults) {
    const DisplayColorType type = GetParam();
    testsupport::runOnGlThread([type] {
        std::vector<int> codes[2];
        // Pass 0 uses peaks that are not positive and pass 1 spells out the defaults. Each pass
        // builds a new scene, so nothing set in the first can carry over to the second.
        for (int k = 0; k < 2; ++k) {
            ToneScene scene(type);
            scene.gl.context->setOutputColorNits(k == 0 ? 0.0f : 1000.0f);
            CpuImage src = rampsAndPrimaries(0.3f);
            auto texture = tonetest::upload(src);
            texture->setColorNits(k == 0 ? -5.0f : 200.0f);
            auto shape = scene.model("I1", texture);
            shape->setToneIntensity(TONE_CONTRAST, 30.0f);
            scene.draw(shape);
            codes[k] = scene.read();
        }
        // Both passes should feed the shader the same numbers, so the codes are compared exactly,
        // alpha included.
        EXPECT_EQ(codes[0], codes[1]);
    });
}

INSTANTIATE_TEST_SUITE_P(Types, ToneNits, ::testing::Values(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG));

TEST(ToneMaterialDraw, KnownColours) {
    // These results are written down as numbers and not computed by executeTone, so a mistake made
    // in both the shader and the CPU reference would still be caught.
    testsupport::runOnGlThread([] {
        struct Known {
            int index;
            float value;
            Rgba in;
            int r, g, b;
        };
        // Fully desaturated red gives three equal channels, contrast 100 pushes a dark grey from
        // 64 down to 28, and the coldest temperature leaves red at 128 while blue reaches the top
        // code, 255.
        for (const Known& k : {Known{TONE_SATURATION, -100, {1, 0, 0, 1}, 79, 79, 79},
                               Known{TONE_CONTRAST, 100, {64 / 255.f, 64 / 255.f, 64 / 255.f, 1}, 28, 28, 28},
                               Known{TONE_WB_TEMPERATURE, -100, {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}, 128, 216, 255}}) {
            ToneScene scene(DISPLAY_COLOR_SDR);
            CpuImage src(kW, kH);
            // The image is one flat colour, so checking the first pixel is enough.
            for (Rgba& p : src.pixels) p = k.in;
            auto shape = scene.model("I1", tonetest::upload(src));
            shape->setToneIntensity(ToneType(k.index), k.value);
            scene.draw(shape);
            const std::vector<int> codes = scene.read();
            EXPECT_NEAR(codes[0], k.r, 1) << k.index;
            EXPECT_NEAR(codes[1], k.g, 1) << k.index;
            EXPECT_NEAR(codes[2], k.b, 1) << k.index;
        }
    });
}

TEST(ToneMaterialDraw, ModelsSharingTheMaterialEachShowTheirOwnValues) {
    testsupport::runOnGlThread([] {
        ToneScene scene(DISPLAY_COLOR_SDR);
        CpuImage src = rampsAndPrimaries(0.0f);
        auto texture = tonetest::upload(src);
        auto warm = scene.model("I1", texture);
        warm->setToneIntensity(TONE_WB_TEMPERATURE, 60.0f);
        auto dark = scene.model("I2", texture);
        dark->setToneIntensity(TONE_BRIGHTNESS, -70.0f);
        // The values are set once, before the loop, so each draw has to bring its own model's
        // values back into the shared material. The third pass returns to the first model to catch
        // anything the second left behind. The numbers 4 and 0 have to match TONE_WB_TEMPERATURE
        // and TONE_BRIGHTNESS.
        for (const auto& [shape, index, value] : {std::tuple{warm, 4, 60.0f}, std::tuple{dark, 0, -70.0f}, std::tuple{warm, 4, 60.0f}}) {
            scene.draw(shape);
            const tonetest::ToneSetup setup = setupFor(DISPLAY_COLOR_SDR, index, value, 200, 200);
            CpuImage expected(kW, kH);
            for (size_t i = 0; i < src.pixels.size(); ++i) expected.pixels[i] = tonetest::executeTone(setup, src.pixels[i], src.pixels[i]);
            expectCodes(scene.read(), expected, 255, 2, true);
        }
    });
}

TEST(ToneMaterialDraw, AModelWithoutABlurredCopyDoesNotReadAnothers) {
    testsupport::runOnGlThread([] {
        ToneScene scene(DISPLAY_COLOR_SDR);
        CpuImage src = rampsAndPrimaries(0.0f);
        auto texture = tonetest::upload(src);
        auto blurred = scene.model("I1", texture);
        blurred->setToneIntensity(TONE_SHARPNESS, 100.0f);
        scene.giveBlur("I1");
        // Drawing the model with a blurred copy first is what gives the test its point: if that
        // texture stayed in use for the second model, sharpening at 100 would move its pixels.
        scene.draw(blurred);
        auto plain = scene.model("I2", texture);
        plain->setToneIntensity(TONE_SHARPNESS, 100.0f);
        scene.draw(plain);
        // Its own frame stands in for the blur, so sharpening leaves it.
        expectCodes(scene.read(), src, 255, 1, true);
    });
}

// Finite values out of range are limited, while NaN and infinity are stored as 0. Only the
// material's own arithmetic is used, so no GL thread is needed.
TEST(ToneMaterial, ValuesFromJavaAreClampedOrZeroedBeforeTheTables) {
    ToneMaterial material{std::weak_ptr<Context>()};
    material.setToneIntensity(TONE_WB_TEMPERATURE, 250.0f);
    // A temperature of 250 still gives a finite factor, about 1.264 for red; the huge negative one
    // below gives about 5.075 for blue.
    EXPECT_NEAR(material.getWhiteBalance().x, 1.0f / 0.790997f, 1e-4);
    material.setToneIntensity(TONE_WB_TEMPERATURE, -1e30f);
    EXPECT_NEAR(material.getWhiteBalance().z, 1.0f / 0.197044f, 1e-3);
    material.setToneIntensity(TONE_EXPOSURE, 1e9f);
    EXPECT_FLOAT_EQ(material.getAdditionalExposure(), 10000.0f);
    // The additional exposure was 10000 just before, so reading 0 afterwards shows that the
    // derived value is updated along with the stored one.
    material.setToneIntensity(TONE_EXPOSURE, std::nanf(""));
    EXPECT_EQ(material.getToneIntensity(TONE_EXPOSURE), 0.0f);
    EXPECT_FLOAT_EQ(material.getAdditionalExposure(), 0.0f);
    // Infinity is replaced by 0 and not limited to the end of the range, unlike the large finite
    // values above.
    material.setToneIntensity(TONE_CONTRAST, INFINITY);
    EXPECT_EQ(material.getToneIntensity(TONE_CONTRAST), 0.0f);
}

}  // namespace

}  // namespace tone_material_test
