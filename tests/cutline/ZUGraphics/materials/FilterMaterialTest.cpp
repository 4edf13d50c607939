// The filter materials drawn by a model with a filter on the Mesa context, against CPU references of the table
// look-up, the options, the generated grain, the grain-and-vignette and the noise steps, and the table sampled
// from its volume against the same table sampled from its picture. Tables are 512 × 512 images of 64 slices made
// by the test and loaded through the filter. Tolerance ±2/255 against the CPU (linear table sampling and the
// slice mix round twice), ±1/255 between the volume and the picture.
#include "CpuTable.h"
#include "CpuTone.h"
#include "cutline/ZUGraphics/contents/ImageTestMedia.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/materials/FilterMaterial.h"
#include "ZUGraphics/materials/NoiseFilterMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace filter_material_test {

namespace {

using namespace ZUGraphics;
using tonetest::CpuImage;
using tonetest::Rgba;
using tonetest::gamut;
using tonetest::k2020to709;
using tonetest::k709to2020;
using tonetest::lookupTable;
using tonetest::makeTable;
using tonetest::writeTable;

constexpr int kW = 16, kH = 8;

// CPU reference of the options, in a fixed order: temperature, saturation, contrast, with a clamp
// after each. The clamps make the order matter. Contrast 1, saturation 1 and temperature 0 leave a
// colour in range as it is.
Rgba applyOptions(Rgba c, float contrast, float saturation, float temperature) {
    const float t = temperature;
    // The two signs use different slopes. Temperature 0.3 gives ratios 0.97, 1.015 and 1.045,
    // which moves towards blue; -0.5 gives 1.025, 1.025 and 0.975, which moves towards yellow.
    const float ratio[3] = {t > 0 ? 1 - 0.1f * t : 1 - 0.05f * t, t > 0 ? 1 + 0.05f * t : 1 - 0.05f * t,
                            t > 0 ? 1 + 0.15f * t : 1 + 0.05f * t};
    for (int i = 0; i < 3; ++i) c[i] = tonetest::clamp01(c[i] * ratio[i]);
    c[3] = tonetest::clamp01(c[3]);
    const float M = std::max({c[0], c[1], c[2]}), m = std::min({c[0], c[1], c[2]});
    // Both weights depend on the colour's own spread, and both formulas give w = 1 at saturation
    // 1. Below 1, w never falls under nw, which is 0.6 for a grey and 0.3 for a full colour, so
    // even saturation 0 keeps some colour. Above 1, a bright, vivid colour has pw near 1 and is
    // boosted less than a dull one.
    const float nw = 0.6f * (1 - (M - m) / 2), pw = M - m / 2;
    const float w = saturation < 1 ? saturation * (1 - nw) + nw : saturation * (1 - pw) + pw;
    // Channels move away from or towards the largest one, M, and not a luma; the brightest channel
    // therefore stays where it was.
    for (int i = 0; i < 3; ++i) c[i] = tonetest::clamp01(M * (1 - w) + c[i] * w);
    // Contrast turns about 0.5: at 1.3 a value of 0.7 becomes 0.2 × 1.3 + 0.5 = 0.76.
    for (int i = 0; i < 3; ++i) c[i] = tonetest::clamp01((c[i] - 0.5f) * contrast + 0.5f);
    return c;
}

// A picture of mixed colours whose YCoCg luma never lands on a grain-row boundary.
CpuImage picture() {
    CpuImage image(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int r = 37 + 13 * x, g = 91 + 17 * y;
            // The remainder by 255 is the fraction of a grain row in 255ths, and one step of blue
            // moves it by 64. At x = 4, y = 0 the sum 434 leaves 236, too near the next row; blue
            // goes from 163 to 164 and leaves 45. Without this gap a small rounding difference in
            // the shader's luma could pick another row than the CPU does.
            int b = 143 + 5 * x - 7 * y;
            // Keep luma × 256 at least a tenth of a row away from a row boundary of the grain image.
            while ((r + 2 * g + b) * 64 % 255 < 26 || (r + 2 * g + b) * 64 % 255 > 229) ++b;
            image.at(x, y) = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
        }
    }
    image.quantise();
    return image;
}

struct FilterScene {
    explicit FilterScene(int w = kW, int h = kH) : width(w), height(h), gl(w, h) {}
    // Wraps the source picture as the shape's content and attaches the filter. Blending is off, so
    // that the alpha read back is the one the filter material wrote.
    std::shared_ptr<Shape> model(const std::shared_ptr<Filter>& filter, const CpuImage& src) {
        auto shape = Shape::create(gl.context, "I1", SHAPE_TYPE_PLANE, width, height);
        shape->setEnableBlend(false);
        shape->setContent(std::make_shared<scenetest::FakeContent>(tonetest::upload(src)));
        shape->setFilter(filter);
        return shape;
    }
    // Sets only the type and the table path. The tests put their remaining settings on the filter
    // and call load() themselves before drawing.
    std::shared_ptr<Filter> filter(FilterType type, const std::string& table) {
        auto filter = std::make_shared<Filter>(gl.context);
        filter->setFilterType(type);
        filter->setPath(table);
        return filter;
    }
    std::vector<uint8_t> draw(const std::shared_ptr<Shape>& shape) {
        // Bound again for each draw, because the read-back takes its pixels from whichever
        // framebuffer is bound.
        gl.target->bind(nullptr);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return testsupport::readRgba8(width, height);
    }
    int width, height;
    scenetest::GlScene gl;
};

const std::string& identityTablePath() {
    // Written on the first call only and then shared by the tests of this process, so no other
    // test may write a different table under this file name.
    static const std::string path = writeTable(makeTable([](float r, float g, float b) { return Rgba{r, g, b, 1}; }), "identity_lut.png");
    return path;
}

struct LutCase {
    const char* label;
    bool inverted;
    float intensity;
    float contrast, saturation, temperature;
};

class LutFilterDraw : public ::testing::TestWithParam<LutCase> {};

TEST_P(LutFilterDraw, MatchesTheCpuTableAndOptions) {
    const LutCase c = GetParam();
    testsupport::runOnGlThread([c] {
        FilterScene scene;
        const CpuImage table = c.inverted ? makeTable([](float r, float g, float b) { return Rgba{1 - r, 1 - g, 1 - b, 1}; })
                                          : makeTable([](float r, float g, float b) { return Rgba{r, g, b, 1}; });
        const std::string path = c.inverted ? writeTable(table, "inverted_lut.png") : identityTablePath();
        auto filter = scene.filter(FILTER_TYPE_LUT, path);
        filter->load();
        const CpuImage src = picture();
        auto shape = scene.model(filter, src);
        shape->setFilterIntensity(c.intensity);
        shape->setFilterOption(std::make_shared<FilterOption>(c.contrast, c.saturation, c.temperature, 0.0f));
        CpuImage expected(kW, kH);
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            const Rgba in = src.pixels[i];
            const Rgba f = applyOptions(lookupTable(table, in), c.contrast, c.saturation, c.temperature);
            // Intensity mixes the source with the filtered colour, and alpha stays the source's.
            // With the inverted table at 0.5 each channel becomes in + (1 - 2 × in) × 0.5 = 0.5,
            // so HalfInverted expects a plain mid-grey.
            for (int k = 0; k < 3; ++k) expected.pixels[i][k] = in[k] + (f[k] - in[k]) * c.intensity;
            expected.pixels[i][3] = in[3];
        }
        // At intensity 0 the filter must return the source exactly, hence no tolerance there,
        // although the inverted table is loaded.
        tonetest::expectNear(scene.draw(shape), expected, c.intensity == 0.0f ? 0 : 2);
        // Compares with the source itself and not with lookupTable, so an error shared by the CPU
        // look-up and the shader would still show.
        if (!c.inverted && c.intensity == 1.0f && c.contrast == 1.0f && c.saturation == 1.0f && c.temperature == 0.0f) {
            tonetest::expectNear(scene.draw(shape), src, 2);  // the identity table leaves colours
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, LutFilterDraw,
                         ::testing::Values(LutCase{"Identity", false, 1.0f, 1.0f, 1.0f, 0.0f},
                                           LutCase{"IntensityZero", true, 0.0f, 1.0f, 1.0f, 0.0f},
                                           LutCase{"Inverted", true, 1.0f, 1.0f, 1.0f, 0.0f},
                                           LutCase{"HalfInverted", true, 0.5f, 1.0f, 1.0f, 0.0f},
                                           LutCase{"Options", false, 1.0f, 1.3f, 0.4f, 0.3f},
                                           LutCase{"OptionsSaturate", false, 1.0f, 0.8f, 1.6f, -0.5f}),
                         [](const auto& info) { return std::string(info.param.label); });

// No options are set on the shape and the table's path does not exist, so both fallbacks are tried
// in one draw; either one altering colours by more than 2 codes fails it.
TEST(LutFilterDraw, WithoutOptionsDrawsNeutralOnesAndWithoutTableTheIdentity) {
    testsupport::runOnGlThread([] {
        FilterScene scene;
        auto filter = scene.filter(FILTER_TYPE_LUT, "/no/such/table.png");
        filter->load();
        const CpuImage src = picture();
        auto shape = scene.model(filter, src);
        tonetest::expectNear(scene.draw(shape), src, 2);
    });
}

// Codes on both sides of the clamps (red and green at 0.123 from code 251, blue at 0.01 and 0.99), on slices
// (85 and 170 land on slices 21 and 42) and between them (32 mixes the last slice of the picture's first row with
// the first of its second).
constexpr int kSweepCodes[] = {0, 1, 2, 3, 32, 33, 84, 85, 86, 127, 128, 170, 250, 251, 252, 253, 254, 255};
constexpr int kSweepCount = sizeof(kSweepCodes) / sizeof(kSweepCodes[0]);
// 18 codes give an image of 81 × 72 = 5832 = 18³ pixels. The division by 4 is exact because 18 is
// even; with an odd number of codes the assertion below stops the build.
constexpr int kSweepW = kSweepCount * kSweepCount / 4, kSweepH = kSweepCount * 4;
static_assert(kSweepW * kSweepH == kSweepCount * kSweepCount * kSweepCount, "one pixel a combination");

// Every combination of the sweep's codes, one a pixel.
CpuImage sweep() {
    CpuImage image(kSweepW, kSweepH);
    // The index is read as a three-digit number in base 18 with red as the fastest digit. Pixel
    // 400 is 1 × 324 + 4 × 18 + 4, which gives codes 32, 32 and 1 for red, green and blue.
    for (int i = 0; i < kSweepW * kSweepH; ++i) {
        const int r = kSweepCodes[i % kSweepCount], g = kSweepCodes[i / kSweepCount % kSweepCount],
                  b = kSweepCodes[i / (kSweepCount * kSweepCount)];
        image.pixels[i] = {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    }
    return image;
}

// Tells which look-up path a program was built with, by the type its sampler was declared with.
// Only active uniforms are listed, so a sampler that the program does not use gives GL_NONE, just
// as an unknown name does.
GLenum samplerType(unsigned program, const char* name) {
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char uniform[64] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(uniform), nullptr, &size, &type, uniform);
        if (std::string(uniform) == name) return type;
    }
    return GL_NONE;
}

struct VolumeCase {
    const char* label;
    std::function<Rgba(float, float, float)> table;
    int pictureSize;  // 0: no picture, the identity table
};

// GoogleTest finds this overload by the argument's type and prints the label; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.label; }

class LutVolumeDraw : public ::testing::TestWithParam<VolumeCase> {};

// The program with every feature samples the picture; the one specialised to the draw samples the volume.
TEST_P(LutVolumeDraw, MatchesThePictureAndTheCpuTable) {
    const VolumeCase c = GetParam();
    // Captures by reference, unlike the other tests, so c has to stay alive until the function has
    // finished on the GL thread.
    testsupport::runOnGlThread([&c] {
        FilterScene scene(kSweepW, kSweepH);
        const CpuImage table = makeTable(c.table);
        std::string path = "/no/such/table.png";
        CpuImage picture = table;
        if (c.pictureSize != 0 && c.pictureSize != table.width) {
            // Shrinks the table by picking texels and not by averaging, which would blend
            // neighbouring slices at their borders. The result differs from the full table, which
            // is why the reference further down looks up this picture and not the table.
            picture = CpuImage(c.pictureSize, c.pictureSize);
            for (int y = 0; y < c.pictureSize; ++y) {
                for (int x = 0; x < c.pictureSize; ++x) {
                    picture.at(x, y) = table.nearest((x + 0.5f) / c.pictureSize, (y + 0.5f) / c.pictureSize);
                }
            }
        }
        if (c.pictureSize != 0) path = writeTable(picture, std::string("volume_") + c.label + ".png");
        auto filter = scene.filter(FILTER_TYPE_LUT, path);
        filter->load();
        const bool volume = c.pictureSize == 0 || c.pictureSize == table.width;
        // Three outcomes are expected. A picture of the table's size gives the filter a volume,
        // and the specialised program a 3D sampler. No picture gives the filter no volume, yet
        // that program still samples a 3D texture. The 256 picture gives no volume, and both
        // programs sample 2D.
        EXPECT_EQ(filter->getLookUpVolume() != nullptr, volume && c.pictureSize != 0);
        const CpuImage src = sweep();
        auto shape = scene.model(filter, src);
        // The switch is set before the draw, and the program id is read straight after it, while
        // it still belongs to this draw. The sampler check keeps the comparison honest: if both
        // draws took the same path, their pixels would agree for no reason.
        auto draw = [&](bool specialised, GLenum sampler) {
            scene.gl.context->setSpecialisedPrograms(specialised);
            std::vector<uint8_t> pixels = scene.draw(shape);
            EXPECT_EQ(samplerType(scene.gl.context->getLastProgramId(), "uLookUpTexture"), sampler);
            return pixels;
        };
        const std::vector<uint8_t> fromPicture = draw(false, GL_SAMPLER_2D);
        const std::vector<uint8_t> fromVolume = draw(true, volume ? GL_SAMPLER_3D : GL_SAMPLER_2D);
        CpuImage expected(kSweepW, kSweepH);
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            expected.pixels[i] = lookupTable(picture, src.pixels[i]);
            expected.pixels[i][3] = 1.0f;
        }
        tonetest::expectNear(fromPicture, expected, 2);
        tonetest::expectNear(fromVolume, expected, 2);
        CpuImage pictureDraw(kSweepW, kSweepH);
        for (size_t i = 0; i < pictureDraw.pixels.size(); ++i) {
            // Turns the bytes back into fractions, so that the first draw can serve as the
            // reference for the second.
            for (int k = 0; k < 4; ++k) pictureDraw.pixels[i][k] = fromPicture[4 * i + k] / 255.0f;
        }
        // Needed beside the two checks against the CPU: each allows 2 codes, so the two draws
        // could differ by 4 and still pass both.
        tonetest::expectNear(fromVolume, pictureDraw, 1);
    });
}

Rgba identity(float r, float g, float b) { return Rgba{r, g, b, 1}; }

// A different curve for each channel, one of them falling, so swapped axes show up: red 0.5 gives
// 0.75, green 0.25 gives 0.5 and blue 0.5 stays 0.5.
Rgba curves(float r, float g, float b) { return Rgba{1 - r * r, std::sqrt(g), b * b * (3 - 2 * b), 1}; }

// The benchmark's sepia tone.
Rgba sepia(float r, float g, float b) {
    // Each output depends on all three inputs. The first two rows add up to 1.351 and 1.203, so
    // white is cut to 1 there, while the third gives 0.937.
    const float m[3][3] = {{0.393f, 0.769f, 0.189f}, {0.349f, 0.686f, 0.168f}, {0.272f, 0.534f, 0.131f}};
    Rgba out{0, 0, 0, 1};
    for (int k = 0; k < 3; ++k) out[k] = std::min(1.0f, m[k][0] * r + m[k][1] * g + m[k][2] * b);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LutVolumeDraw,
    ::testing::Values(VolumeCase{"Identity", identity, 512}, VolumeCase{"IdentityWithoutPicture", identity, 0},
                      VolumeCase{"Sepia", sepia, 512}, VolumeCase{"Curves", curves, 512},
                      VolumeCase{"SmallPictureKeepsThePicture", sepia, 256}),
    [](const auto& info) { return std::string(info.param.label); });

// A grain image constant along its rows' columns, so the random column pick does not matter: row r holds
// 128 + 9 × ((r mod 7) − 3).
CpuImage grainImage() {
    CpuImage grain(4, 256);
    for (int y = 0; y < 256; ++y) {
        // Codes run from 101 to 155, and neighbouring rows differ by at least 9. At strength 1.5
        // that is 9 × 1.5 / 4, about 3.4 codes in the result, so picking the wrong row exceeds the
        // tolerance of 2.
        const float v = (128 + 9 * ((y % 7) - 3)) / 255.0f;
        for (int x = 0; x < 4; ++x) grain.at(x, y) = {v, v, v, 1};
    }
    grain.quantise();
    return grain;
}

// CPU reference of the generated grain. The source picture chooses the grain through its luma,
// while the grain is added to c, the colour that has already been through the table.
Rgba generatedGrain(const CpuImage& src, const CpuImage& grain, Rgba c, float u, float v, float size, float strength) {
    const float pw = kW, ph = kH;
    // The grid step in pixels is the shorter side divided by size × 1080. For size 30 and a side
    // of 8 it is 8 / 32400, about 0.00025, so the four corners around a pixel's centre fall within
    // that pixel and the mix below returns its own grain value.
    const float stepSize = 1.0f / (size * 1080.0f / std::min(pw, ph));
    const float px = u * pw, py = v * ph;
    const float x0 = std::floor(px / stepSize) * stepSize, y0 = std::floor(py / stepSize) * stepSize;
    const float wx = (px - x0) / stepSize, wy = (py - y0) / stepSize;
    auto noise = [&](float cx, float cy) {
        const Rgba t = src.nearest(cx / pw, cy / ph);
        const float luma = (t[0] + 2 * t[1] + t[2]) / 4.0f;
        // The remainder matters for luma 1 only: it gives row 256, one past the end, which wraps
        // to row 0. Column 0 can stand for the others because the columns of the test's grain
        // image are equal.
        int row = static_cast<int>(std::floor(luma * grain.height)) % grain.height;
        return grain.at(0, row)[0];
    };
    const float n00 = noise(x0, y0), n10 = noise(x0 + stepSize, y0), n01 = noise(x0, y0 + stepSize),
                n11 = noise(x0 + stepSize, y0 + stepSize);
    const float top = n00 + (n10 - n00) * wx, bottom = n01 + (n11 - n01) * wx;
    // Code 128 is the neutral grain, so after this subtraction darker texels lower the colour and
    // brighter ones raise it.
    const float n = top + (bottom - top) * wy - 128.0f / 255.0f;
    // These are YCoCg values times four, which the division by 4 at the end undoes: Y + Co - Cg is
    // 4 × red. Adding to Y alone shifts the three channels equally and keeps the hue until a clamp
    // cuts in. A texel of 155 at strength 1.5 adds 27 × 1.5 / 4, about 10 codes.
    float Y = c[0] + 2 * c[1] + c[2];
    const float Co = 2 * c[0] - 2 * c[2], Cg = -c[0] + 2 * c[1] - c[2];
    Y += n * strength;
    return {tonetest::clamp01((Y + Co - Cg) / 4), tonetest::clamp01((Y + Cg) / 4), tonetest::clamp01((Y - Co - Cg) / 4), c[3]};
}

class GeneratedGrainDraw : public ::testing::TestWithParam<float> {};

TEST_P(GeneratedGrainDraw, MatchesTheCpuGrainAndIsOffWithoutOptionGrain) {
    const float optionGrain = GetParam();
    testsupport::runOnGlThread([optionGrain] {
        FilterScene scene;
        const CpuImage grain = grainImage();
        imagetest::Image grainPng{grain.width, grain.height, grain.bytes()};
        const std::string grainPath = imagetest::tempPath("generated_grain.png");
        ASSERT_TRUE(imagetest::writePng(grainPath, grainPng));
        auto filter = scene.filter(FILTER_TYPE_LUT, identityTablePath());
        filter->setEnableAiGrain(true);
        filter->setAiGrainRadius(30.0f);  // a cell of 8 / (30 × 1080 / 8) … a few pixels
        filter->setAiGrainDefaultIntensity(3.0f);
        filter->setAiGrainPower(2.0f);
        // The index counts from 0 and picks the second path. The first one names a file the test
        // does not make, so using the wrong entry would lose the grain.
        filter->setAiGrainTextureIndex(1);
        filter->setAiGrainPathList(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"/none.png", grainPath}));
        filter->load();
        const CpuImage src = picture();
        auto shape = scene.model(filter, src);
        shape->setFilterOption(std::make_shared<FilterOption>(1.0f, 1.0f, 0.0f, optionGrain));
        const CpuImage table = makeTable([](float r, float g, float b) { return Rgba{r, g, b, 1}; });
        // The option's grain times the default intensity, divided by the power: 1 gives 1.5 and
        // 2.5 gives 3.75.
        const float strength = optionGrain * 3.0f / 2.0f;
        CpuImage expected(kW, kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                Rgba f = lookupTable(table, src.at(x, y));
                // Grain stays enabled on the filter in this test; an option value of 0 alone has
                // to switch it off.
                if (optionGrain != 0.0f) f = generatedGrain(src, grain, f, (x + 0.5f) / kW, (y + 0.5f) / kH, 30.0f, strength);
                expected.at(x, y) = f;
            }
        }
        tonetest::expectNear(scene.draw(shape), expected, 2);
    });
}

INSTANTIATE_TEST_SUITE_P(OptionGrain, GeneratedGrainDraw, ::testing::Values(0.0f, 1.0f, 2.5f));

// Writes 256 × 256 bytes with no header, one value throughout, so the place where the vignette is
// sampled does not matter. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value; the path is returned even when the file could not be opened.
std::string writeRaw(const std::string& name, uint8_t value) {
    const std::string path = imagetest::tempPath(name);
    std::vector<uint8_t> bytes(256 * 256, value);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(file);
    if (file) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

// A code is still handed to the filter when its flag is off. The cases with a flag off use codes
// that would be plainly visible if the flag were ignored: grain 255 brightens by about 19 codes,
// and vignette 0 would leave a tenth of the colour.
struct MyCase {
    const char* label;
    bool grain;
    int grainCode;
    bool vignette;
    int vignetteCode;
    float opacity;
};

class MyFilterDraw : public ::testing::TestWithParam<MyCase> {};

TEST_P(MyFilterDraw, AddsGrainAndDarkensByTheVignette) {
    const MyCase c = GetParam();
    testsupport::runOnGlThread([c] {
        FilterScene scene;
        CpuImage grain(8, 8);
        for (Rgba& p : grain.pixels) p = {c.grainCode / 255.0f, c.grainCode / 255.0f, c.grainCode / 255.0f, 1};
        imagetest::Image grainPng{8, 8, grain.bytes()};
        // The code is part of the file name, so cases with different grain do not overwrite each
        // other's picture.
        const std::string grainPath = imagetest::tempPath("my_grain_" + std::to_string(c.grainCode) + ".png");
        ASSERT_TRUE(imagetest::writePng(grainPath, grainPng));
        auto filter = scene.filter(FILTER_TYPE_AI_MY, identityTablePath());
        filter->setEnableGrain(c.grain);
        filter->setGrainPath(grainPath);
        filter->setGrainRadius(2.0f);
        filter->setGrainPower(6.0f);  // uGrainPower 0.25
        filter->setEnableVignette(c.vignette);
        filter->setAuxPath(writeRaw("vignette_" + std::to_string(c.vignetteCode) + ".raw", uint8_t(c.vignetteCode)));
        filter->load();
        CpuImage src = picture();
        // An alpha below 1 shows that the opacity multiplies it and does not replace it: 0.8 × 0.5
        // gives 0.4. The colour is expected without any multiplication by alpha.
        for (Rgba& p : src.pixels) p[3] = 0.8f;
        src.quantise();
        auto shape = scene.model(filter, src);
        shape->setOpacity(c.opacity);
        const CpuImage table = makeTable([](float r, float g, float b) { return Rgba{r, g, b, 1}; });
        // The neutral level is 0.823, close to code 210, which adds less than a tenth of a code.
        // Code 255 adds about 0.075, or 19 codes, and code 200 takes away about 4.
        const float grainAdd = c.grain ? 0.35f * (c.grainCode / 255.0f - 0.823f) / 0.207f * 0.25f : 0.0f;
        // At most nine tenths of the light is removed. Code 128 keeps 1 - 0.498 × 0.9 = 0.55 of
        // the colour, and code 255 keeps it whole.
        const float vignette = c.vignette ? 1.0f - (1.0f - c.vignetteCode / 255.0f) * 0.9f : 1.0f;
        CpuImage expected(kW, kH);
        for (size_t i = 0; i < src.pixels.size(); ++i) {
            Rgba f = lookupTable(table, src.pixels[i]);
            // The clamp sits between the two steps: grain that passes white is cut before the
            // vignette darkens it, which differs from clamping the product.
            for (int k = 0; k < 3; ++k) expected.pixels[i][k] = tonetest::clamp01(f[k] + grainAdd) * vignette;
            expected.pixels[i][3] = src.pixels[i][3] * c.opacity;
        }
        tonetest::expectNear(scene.draw(shape), expected, 2);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, MyFilterDraw,
                         ::testing::Values(MyCase{"NeutralGrainTexel", true, 210, false, 0, 1.0f},
                                           MyCase{"BrightGrain", true, 255, false, 0, 1.0f},
                                           MyCase{"GrainOff", false, 255, false, 0, 1.0f},
                                           MyCase{"VignetteOffIsNotDark", false, 0, false, 0, 1.0f},
                                           MyCase{"HalfVignette", false, 0, true, 128, 1.0f},
                                           MyCase{"OpacityApplies", true, 200, true, 255, 0.5f}),
                         [](const auto& info) { return std::string(info.param.label); });

struct NoiseScene {
    NoiseScene(int type, float intensity) : filter(scene.filter(FILTER_TYPE_NOISE, identityTablePath())) {
        filter->setNoiseType(type);
        filter->setNoiseIntensity(intensity);
        filter->load();
        CpuImage src(kW, kH);
        // One colour for the whole picture, so differences between drawn pixels can only come from
        // the noise. Alpha 0.5 beside an opacity of 0.75 separates the possible rules: the result
        // is 191 if the opacity replaces alpha, and 96 if the two are multiplied.
        for (Rgba& p : src.pixels) p = {200 / 255.0f, 150 / 255.0f, 100 / 255.0f, 0.5f};
        colour = src.pixels[0];
        shape = scene.model(filter, src);
        shape->setOpacity(0.75f);
    }
    // Has to stay declared before filter: members are initialised in the order of declaration, and
    // filter's initialiser already calls scene.
    FilterScene scene;
    std::shared_ptr<Filter> filter;
    std::shared_ptr<Shape> shape;
    Rgba colour;
};

TEST(NoiseFilterDraw, IntensityZeroLeavesTheColourAndAlphaIsTheOpacity) {
    testsupport::runOnGlThread([] {
        NoiseScene s(1, 0.0f);
        CpuImage expected(kW, kH);
        for (Rgba& p : expected.pixels) p = {s.colour[0], s.colour[1], s.colour[2], 0.75f};
        tonetest::expectNear(s.scene.draw(s.shape), expected, 2);
    });
}

TEST(NoiseFilterDraw, GreyNoiseScalesAPixelsChannelsByOneValueAndColouredDoesNot) {
    testsupport::runOnGlThread([] {
        for (int type : {1, 0, 2}) {
            NoiseScene s(type, 1.0f);
            const std::vector<uint8_t> px = s.scene.draw(s.shape);
            int coloured = 0, distinct = 0;
            for (size_t i = 0; i < px.size(); i += 4) {
                // Dividing by the source codes recovers the factor each channel was scaled by.
                // Rounding to a code moves a factor by at most 0.5 / 100 = 0.005, far below the
                // 0.05 that counts as coloured.
                const float nr = px[i] / 200.0f, ng = px[i + 1] / 150.0f, nb = px[i + 2] / 100.0f;
                const float spread = std::max({nr, ng, nb}) - std::min({nr, ng, nb});
                if (spread > 0.05f) ++coloured;
                // Counts pixels whose red differs from the first pixel's. Without this check a
                // constant factor over the whole picture would pass as grey noise.
                if (px[i] != px[0]) ++distinct;
                EXPECT_EQ(px[i + 3], 191);
            }
            if (type == 1) EXPECT_EQ(coloured, 0) << "grey noise keeps the channel ratios";
            else EXPECT_GT(coloured, kW * kH / 2) << "type " << type;
            EXPECT_GT(distinct, kW * kH / 2);
        }
    });
}

TEST(NoiseFilterDraw, TheFrameTimePinsThePattern) {
    testsupport::runOnGlThread([] {
        NoiseScene s(0, 1.0f);
        s.shape->setDuration(100000);
        s.shape->update(1234);
        const std::vector<uint8_t> first = s.scene.draw(s.shape);
        // 1234 and 1250 both fall in the bucket from 1200 to 1300, while 1400 below starts another
        // one, so the pattern has to change there.
        s.shape->update(1250);
        EXPECT_EQ(s.scene.draw(s.shape), first) << "same 100 ms bucket";
        s.shape->update(1400);
        EXPECT_NE(s.scene.draw(s.shape), first);
        // The time stays at 1400 for both draws, and the same seed is set before each, so the
        // pictures must match. Nothing is checked about different seeds.
        srand(77);
        const std::vector<uint8_t> seeded = s.scene.draw(s.shape);
        srand(77);
        EXPECT_EQ(s.scene.draw(s.shape), seeded);
    });
}


class HdrLutFilterDraw : public ::testing::TestWithParam<DisplayColorType> {};

// The table works on an SDR rendition of the HDR colour and converts back: an inverted table through PQ (content
// at 1000 nits on a 500-nit output) and HLG (400 on 1000), on RGB10_A2, ±4/1023.
TEST_P(HdrLutFilterDraw, FiltersAnSdrRenditionAndConvertsBack) {
    const DisplayColorType type = GetParam();
    testsupport::runOnGlThread([type] {
        using namespace tonetest;
        FilterScene scene;
        auto tenBit = std::make_shared<Texture2D>();
        // Ten bits a channel, because one eight-bit step is about 4 of the 1023 codes and would
        // use up the whole tolerance. FilterScene::draw is not used here, as it binds its own
        // target and reads eight-bit pixels.
        tenBit->loadTexture(kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr, false);
        auto target = std::make_shared<FrameBuffer>(scene.gl.context);
        target->create(kW, kH, false);
        target->setFrameBufferTexture(tenBit);
        scene.gl.context->setDisplayColorType(type, type);
        const float inNits = type == DISPLAY_COLOR_HDR10 ? 1000.0f : 400.0f, outNits = type == DISPLAY_COLOR_HDR10 ? 500.0f : 1000.0f;
        scene.gl.context->setOutputColorNits(outNits);
        const CpuImage table = makeTable([](float r, float g, float b) { return Rgba{1 - r, 1 - g, 1 - b, 1}; });
        auto filter = scene.filter(FILTER_TYPE_LUT, writeTable(table, "inverted_hdr_lut.png"));
        filter->load();
        CpuImage src = picture();
        auto shape = Shape::create(scene.gl.context, "I1", SHAPE_TYPE_PLANE, kW, kH);
        shape->setEnableBlend(false);
        auto texture = upload(src);
        // The content's brightness belongs to the texture and the output's to the context. The
        // test gives them different values, so a conversion that mixed them up or left one out
        // would miss the reference.
        texture->setColorNits(inNits);
        shape->setContent(std::make_shared<scenetest::FakeContent>(texture));
        shape->setFilter(filter);
        shape->setFilterIntensity(0.75f);
        target->bind(nullptr);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, type);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint32_t> words(kW * kH);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data());
        // The system gamma of HLG for each brightness: 1.2 at 1000 nits and about 1.03 at 400. The
        // PQ branches do not use these values.
        const float inOotf = 1.2f + 0.42f * std::log10(inNits / 1000.0f), outOotf = 1.2f + 0.42f * std::log10(outNits / 1000.0f);
        int misses = 0;
        for (size_t i = 0; i < src.pixels.size() && misses < 6; ++i) {
            const Rgba in = src.pixels[i];
            V3 c{in[0], in[1], in[2]};
            // PQ decodes to a fraction of 10000 nits. It is scaled so that the content's peak is
            // 1, moved to the 709 primaries, then scaled by 1000 / 500 and clamped, so the
            // output's peak becomes SDR white: 250 nits gives 0.025, then 0.25, then 0.5 before
            // the 2.2 gamma. HLG applies its OOTF instead and has no such scaling on the way in.
            V3 sdr = type == DISPLAY_COLOR_HDR10
                         ? each(clampV(scale(gamut(k2020to709, scale(each(c, deGammaPQ), 10000.0f / inNits)), inNits / outNits)), gamma22)
                         : each(gamut(k2020to709, ootf(each(c, deGammaHLG), inOotf - 1.0f)), gamma22);
            const Rgba f = lookupTable(table, {sdr.r, sdr.g, sdr.b, in[3]});
            V3 linear = gamut(k709to2020, each(V3{f[0], f[1], f[2]}, deGamma22));
            // The way back reverses the steps. For PQ, SDR white lands on the output's 500 nits,
            // 0.05 of the PQ range. For HLG the light is scaled by 400 / 1000 and the output's
            // OOTF undone, with the exponent (1 - 1.2) / 1.2, about -0.17.
            V3 back = type == DISPLAY_COLOR_HDR10
                          ? each(scale(linear, outNits / 10000.0f), gammaPQ)
                          : each(ootf(clampV(scale(linear, inNits / outNits)), (1.0f - outOotf) / outOotf), gammaHLG);
            // The intensity mixes the encoded HDR values, not linear light, so the reference has
            // to be encoded before this step.
            const float want[3] = {in[0] + (back.r - in[0]) * 0.75f, in[1] + (back.g - in[1]) * 0.75f, in[2] + (back.b - in[2]) * 0.75f};
            for (int k = 0; k < 3; ++k) {
                // In this packed format red takes the lowest ten bits, then green, then blue. The
                // two alpha bits at the top are not compared.
                const int code = int((words[i] >> (10 * k)) & 1023), expected = int(std::lround(clamp01(want[k]) * 1023));
                if (std::abs(code - expected) > 4) {
                    ADD_FAILURE() << "pixel " << i << " channel " << k << ": " << code << " vs " << expected;
                    // The loop stops after the pixel in which the sixth miss occurs, so a wrong
                    // conversion does not flood the log with one failure per channel.
                    ++misses;
                }
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Types, HdrLutFilterDraw, ::testing::Values(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG));

}  // namespace

}  // namespace filter_material_test
