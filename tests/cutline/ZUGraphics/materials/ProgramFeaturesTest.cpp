// The tone and filter materials drawn with programs specialised to the features a model uses, against the same
// draw with the one program that has every feature behind its uniform switches: ±1/255 for each combination of
// tone values, options, generated grain, grain image, vignette and noise, and the specialised program leaves out
// the uniforms of what is off.
#include "CpuTable.h"
#include "CpuTone.h"
#include "cutline/ZUGraphics/contents/ImageTestMedia.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace program_features_test {

namespace {

using namespace ZUGraphics;
using tonetest::CpuImage;
using tonetest::Rgba;

constexpr int kW = 32, kH = 16;
constexpr int kToleranceCodes = 1;
constexpr unsigned kNoiseSeed = 77;
constexpr int kNoFilter = -1;

// Ramps of every hue and level, alpha below 1 in the top rows.
CpuImage picture() {
    // Blue cycles with period seven along x and shifts by three per row, running from 0.5 to 1. At
    // x = 6, y = 0 the remainder is 6, giving 1.0, and at x = 1, y = 2 it is 0, giving 0.5.
    CpuImage image(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            image.at(x, y) = {x / float(kW - 1), y / float(kH - 1), 0.5f + 0.5f * ((x + 3 * y) % 7) / 6.0f,
                              y >= kH - 2 ? 0.6f : 1.0f};
        }
    }
    image.quantise();
    return image;
}

// A grain image whose rows step in value, so the generated grain moves pixels.
std::string grainPath() {
    // The lambda runs once per process, so the write check is reported only by the first case that
    // asks for the path.
    static const std::string path = [] {
        CpuImage grain(4, 256);
        for (int y = 0; y < 256; ++y) {
            // The codes run from 101 to 155 in steps of 9 and repeat every seven rows: y = 0 gives
            // 128 - 27 = 101, y = 3 gives 128 and y = 6 gives 155.
            const float v = (128 + 9 * ((y % 7) - 3)) / 255.0f;
            for (int x = 0; x < 4; ++x) grain.at(x, y) = {v, v, v, 1};
        }
        grain.quantise();
        const std::string file = imagetest::tempPath("features_grain.png");
        EXPECT_TRUE(imagetest::writePng(file, imagetest::Image{grain.width, grain.height, grain.bytes()}));
        return file;
    }();
    return path;
}

// Only red is inverted. Green is squeezed into 0.1 to 0.9 and blue is squared, so (0.25, 0.5, 0.5)
// becomes (0.75, 0.5, 0.25). Each channel gets its own curve, which makes a swapped or skipped
// lookup visible.
std::string invertedTablePath() {
    static const std::string path = tonetest::writeTable(
        tonetest::makeTable([](float r, float g, float b) { return Rgba{1 - r, 0.8f * g + 0.1f, b * b, 1}; }),
        "features_table.png");
    return path;
}

// Writes 65536 equal bytes with no header, one byte for each cell of a 256 × 256 square. The file
// is rewritten on each call, and the path is returned even when it can't be opened.
std::string rawPath(const std::string& name, uint8_t value) {
    const std::string path = imagetest::tempPath(name);
    std::vector<uint8_t> bytes(256 * 256, value);
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}

// The cases fill this struct by position, so a new or moved field means changing every row of the
// table below. Contrast 1, saturation 1, temperature 0 and grain 0 are the neutral option.
struct FeatureCase {
    const char* label;
    int filterType;  // a FilterType, or kNoFilter for the tone material alone
    bool tone;
    std::vector<std::pair<ToneType, float>> toneValues;
    float contrast, saturation, temperature, grain;  // the filter option
    // Takes effect only together with a non-zero grain option.
    bool aiGrain;
    float noiseIntensity;
    bool grainImage, vignette;
};

// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const FeatureCase& c, std::ostream* out) { *out << c.label; }

class ProgramFeatures : public ::testing::TestWithParam<FeatureCase> {};

// GL returns -1 for a name that is not an active uniform, and 0 is a valid location, hence the
// comparison with >= 0.
bool active(unsigned program, const char* uniform) { return glGetUniformLocation(program, uniform) >= 0; }

TEST_P(ProgramFeatures, DrawTheSamePixelsAsTheProgramWithEveryFeature) {
    const FeatureCase c = GetParam();
    testsupport::runOnGlThread([&c] {
        scenetest::GlScene scene(kW, kH);
        auto shape = Shape::create(scene.context, "I1", SHAPE_TYPE_PLANE, kW, kH);
        // Without blending the second draw replaces the first completely, so the target needs no
        // clear between the two, and alpha is read back as the shader wrote it.
        shape->setEnableBlend(false);
        shape->setContent(std::make_shared<scenetest::FakeContent>(tonetest::upload(picture())));
        if (c.filterType != kNoFilter) {
            auto filter = std::make_shared<Filter>(scene.context);
            filter->setFilterType(FilterType(c.filterType));
            filter->setPath(invertedTablePath());
            filter->setEnableAiGrain(c.aiGrain);
            filter->setAiGrainRadius(30.0f);
            filter->setAiGrainDefaultIntensity(3.0f);
            filter->setAiGrainPower(2.0f);
            filter->setAiGrainTextureIndex(0);
            // The list holds one path, so the texture index set above has to stay 0.
            filter->setAiGrainPathList(std::make_shared<std::vector<std::string>>(std::vector<std::string>{grainPath()}));
            filter->setNoiseType(0);
            filter->setNoiseIntensity(c.noiseIntensity);
            filter->setEnableGrain(c.grainImage);
            filter->setGrainPath(grainPath());
            filter->setGrainRadius(2.0f);
            filter->setGrainPower(6.0f);
            filter->setEnableVignette(c.vignette);
            filter->setAuxPath(rawPath("features_vignette.raw", 96));
            // Type, paths and switches are set before the load; keep new setters above it.
            filter->load();
            shape->setFilter(filter);
            shape->setFilterIntensity(0.8f);
            shape->setFilterOption(std::make_shared<FilterOption>(c.contrast, c.saturation, c.temperature, c.grain));
        }
        shape->setEnableTone(c.tone);
        // The tone material with its switch off, as a model hands it on.
        if (c.filterType == kNoFilter && !c.tone) shape->setMaterial(ToneMaterial::create(scene.context, DISPLAY_COLOR_SDR));
        for (const auto& value : c.toneValues) shape->setToneIntensity(value.first, value.second);
        // Draws the same shape with one kind of program and hands back its pixels and, through the
        // pointer, its program id. Only the context's switch differs between the two calls.
        auto draw = [&](bool specialised, unsigned* program) {
            scene.context->setSpecialisedPrograms(specialised);
            scene.target->bind(nullptr);
            // Seeding before each draw gives both the same rand sequence. Otherwise the noise
            // itself would differ and hide what the programs do.
            srand(kNoiseSeed);  // the noise filter's seed
            shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
            // An EXPECT is needed here because the ASSERT macros return without a value, which a
            // lambda returning pixels can't do.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            *program = scene.context->getLastProgramId();
            return testsupport::readRgba8(kW, kH);
        };
        unsigned general = 0, specialised = 0;
        const std::vector<uint8_t> expected = draw(false, &general);
        const std::vector<uint8_t> actual = draw(true, &specialised);
        ASSERT_EQ(actual.size(), expected.size());
        // Only the largest difference is reported, so a broken case gives one failure instead of
        // up to 32 × 16 × 4 = 2048.
        int worst = 0;
        for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(int(actual[i]) - int(expected[i])));
        EXPECT_LE(worst, kToleranceCodes);
        // Whatever is off is not in the program.
        const bool filtered = c.filterType != kNoFilter;
        // Comparing for equality checks both directions: a uniform that stays although its feature
        // is off fails, and so does one that is missing although the feature is on.
        EXPECT_EQ(active(specialised, "uEnableTone"), c.tone);
        EXPECT_EQ(active(specialised, "uToneIntensity"), c.toneValues.size() != 0);
        if (filtered) {
            EXPECT_EQ(active(specialised, "uAiGrainTexture"), c.aiGrain && c.grain != 0.0f);
            // One value away from neutral is enough to bring the option code in, as in NoiseOn,
            // where only contrast (1.2) differs among these three.
            EXPECT_EQ(active(specialised, "uContrast"), c.contrast != 1.0f || c.saturation != 1.0f || c.temperature != 0.0f);
            EXPECT_TRUE(active(specialised, "uLookUpTexture"));
        }
        if (c.filterType == FILTER_TYPE_NOISE) EXPECT_EQ(active(specialised, "uNoiseIntensity"), c.noiseIntensity != 0.0f);
        if (c.filterType == FILTER_TYPE_MY) {
            EXPECT_EQ(active(specialised, "uGrainTexture"), c.grainImage);
            EXPECT_EQ(active(specialised, "uVignetteTexture"), c.vignette);
        }
        EXPECT_TRUE(active(general, "uEnableTone"));
        // Only a draw that uses every feature keeps the general program.
        const bool everyFeature = !filtered && c.tone && c.toneValues.size() == size_t(TONE_TYPE_COUNT);
        // ToneEvery is the row that meets this, with its ten tone values and no filter. LutEvery
        // and MyEvery are filtered and are expected to get a program of their own. The count is of
        // list entries, so a tone type listed twice would count twice.
        EXPECT_EQ(general == specialised, everyFeature);
    });
}

// The rows go from everything off, through single features, to combinations, for the tone material
// and for each filter type. The label becomes the test name, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFeatures,
    ::testing::Values(
        FeatureCase{"ToneOff", kNoFilter, false, {}, 1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"ToneNeutral", kNoFilter, true, {}, 1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"ToneCategoryA", kNoFilter, true, {{TONE_CONTRAST, 40}, {TONE_SATURATION, -30}, {TONE_TINT, 25}},
                    1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"ToneCategoryB", kNoFilter, true, {{TONE_BRIGHTNESS, 30}, {TONE_EXPOSURE, -20}, {TONE_SHADOW, 50}},
                    1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"ToneEvery", kNoFilter, true,
                    {{TONE_BRIGHTNESS, 10}, {TONE_EXPOSURE, 20}, {TONE_CONTRAST, 30}, {TONE_SATURATION, 40},
                     {TONE_WB_TEMPERATURE, -30}, {TONE_TINT, -20}, {TONE_HIGHLIGHT, 60}, {TONE_SHADOW, -40},
                     {TONE_SHARPNESS, 50}, {TONE_DEFINITION, 70}},
                    1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"LutPlain", FILTER_TYPE_LUT, false, {}, 1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"LutGrainIdleWithoutOptionGrain", FILTER_TYPE_LUT, false, {}, 1, 1, 0, 0, true, 0, false, false},
        FeatureCase{"LutOptions", FILTER_TYPE_LUT, false, {}, 1.3f, 0.6f, 0.3f, 0, false, 0, false, false},
        FeatureCase{"LutGrain", FILTER_TYPE_LUT, false, {}, 1, 1, 0, 1.5f, true, 0, false, false},
        FeatureCase{"LutTone", FILTER_TYPE_LUT, true, {{TONE_HIGHLIGHT, -50}, {TONE_WB_TEMPERATURE, 40}}, 1, 1, 0, 0,
                    false, 0, false, false},
        FeatureCase{"LutEvery", FILTER_TYPE_LUT, true, {{TONE_DEFINITION, 40}, {TONE_SHARPNESS, 30}}, 0.8f, 1.4f,
                    -0.4f, 2.0f, true, 0, false, false},
        FeatureCase{"NoiseOff", FILTER_TYPE_NOISE, false, {}, 1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"NoiseOn", FILTER_TYPE_NOISE, false, {}, 1.2f, 1, 0, 1.0f, true, 0.7f, false, false},
        FeatureCase{"MyPlain", FILTER_TYPE_MY, false, {}, 1, 1, 0, 0, false, 0, false, false},
        FeatureCase{"MyGrainImage", FILTER_TYPE_MY, false, {}, 1, 1, 0, 0, false, 0, true, false},
        FeatureCase{"MyVignette", FILTER_TYPE_MY, true, {{TONE_EXPOSURE, 30}}, 1, 1, 0, 0, false, 0, false, true},
        FeatureCase{"MyEvery", FILTER_TYPE_MY, true, {{TONE_CONTRAST, -20}}, 1.1f, 0.9f, 0.2f, 1.0f, true, 0, true,
                    true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace program_features_test
