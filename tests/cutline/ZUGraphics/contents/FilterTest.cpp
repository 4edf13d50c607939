// Filters without drawing: material keys, the grain rules, the grain offset's time buckets, the filter registry,
// the tone value's text, and texture loading on the Mesa context (switches, shared textures keyed by path, AI
// grain slots, the table's volume, the default grain patches the build writes into the preloaded-filter folder).
#include "ImageTestMedia.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/FilterInfo.h"
#include "ZUGraphics/contents/FilterManager.h"
#include "ZUGraphics/contents/GrainHelper.h"
#include "ZUGraphics/contents/ToneInfo.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/FilterMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace contents_filter_test {

namespace {

using namespace ZUGraphics;

// Type and colour are plain ints so that values outside the named ones, such as type -1, can be
// listed and cast in the test.
struct KeyCase {
    int type;
    int colour;
    const char* key;
};

class FilterMaterialKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FilterMaterialKey, AppendsTypeWordMaterialAndColourSuffix) {
    const KeyCase c = GetParam();
    // getMaterialKey appends to the string it is given. Starting from "x" shows that earlier text
    // survives: type 0 with colour 0 gives "xLUTFilterMaterial_SDR".
    std::string key = "x";
    getMaterialKey(FilterType(c.type), DisplayColorType(c.colour), key);
    EXPECT_EQ(key, std::string("x") + c.key);
}

// An unknown type (4 or -1) adds no type word but still gets the material word and colour suffix,
// while colour 3 gets no suffix. Such keys are still formed without an error, so a key alone does
// not prove that a material exists for it.
INSTANTIATE_TEST_SUITE_P(Cases, FilterMaterialKey,
                         ::testing::Values(KeyCase{0, 0, "LUTFilterMaterial_SDR"}, KeyCase{1, 1, "NOISEFilterMaterial_HDR"},
                                           KeyCase{2, 2, "MYFilterMaterial_HLG"}, KeyCase{3, 0, "AI_MYFilterMaterial_SDR"},
                                           KeyCase{4, 0, "FilterMaterial_SDR"}, KeyCase{-1, 2, "FilterMaterial_HLG"},
                                           KeyCase{0, 3, "LUTFilterMaterial"}));

// The actual value is computed while the case list is built, before the test body runs, so the
// rules must work without a context or GL. The rule text is there to name the case on failure.
struct GrainCase {
    const char* rule;
    float actual;
    float expected;
};

class GrainRules : public ::testing::TestWithParam<GrainCase> {};

TEST_P(GrainRules, GiveTheTabledValue) { EXPECT_FLOAT_EQ(GetParam().actual, GetParam().expected) << GetParam().rule; }

// Inputs outside the tabled steps fall back to a fixed value: intensity 9 and -1 both give 7. The
// second strength argument selects the overload, an int being a level and a float a plain factor,
// so writing 3 as 3.0f changes the rule used. The default strength is not symmetric either: (0, 5)
// gives 78 and (5, 0) gives 90.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrainRules,
    ::testing::Values(GrainCase{"size 0", GrainHelper::GetGrainSize(0), 0.95f}, GrainCase{"size 1", GrainHelper::GetGrainSize(1), 1.0f},
                      GrainCase{"size 2", GrainHelper::GetGrainSize(2), 0.9f}, GrainCase{"size 7", GrainHelper::GetGrainSize(7), 0.8f},
                      GrainCase{"intensity 0", GrainHelper::GetGrainIntensity(0), 4.0f},
                      GrainCase{"intensity 5", GrainHelper::GetGrainIntensity(5), 6.0f},
                      GrainCase{"intensity 9", GrainHelper::GetGrainIntensity(9), 7.0f},
                      GrainCase{"intensity -1", GrainHelper::GetGrainIntensity(-1), 7.0f},
                      GrainCase{"strength level 3", GrainHelper::GetGrainStrength(1.0f, 3, 2.0f), 3.0f},
                      GrainCase{"strength level 9", GrainHelper::GetGrainStrength(1.0f, 9, 2.0f), 5.0f},
                      GrainCase{"strength floats", GrainHelper::GetGrainStrength(2.0f, 3.0f, 4.0f), 1.5f},
                      GrainCase{"default 0 0", GrainHelper::GetDefaultGrainStrength(0, 0), 36.0f},
                      GrainCase{"default 1 3", GrainHelper::GetDefaultGrainStrength(1, 3), 32.0f},
                      GrainCase{"default 2 7", GrainHelper::GetDefaultGrainStrength(2, 7), 72.0f},
                      GrainCase{"default 0 5", GrainHelper::GetDefaultGrainStrength(0, 5), 78.0f},
                      GrainCase{"default 5 0", GrainHelper::GetDefaultGrainStrength(5, 0), 90.0f},
                      GrainCase{"default 1 0", GrainHelper::GetDefaultGrainStrength(1, 0), 58.0f}));

// The time falls into buckets of 100: 1234 and 1299 both lie in bucket 12 and share an offset,
// while 1300 opens bucket 13 and moves it.
TEST(Filter, GrainOffsetMovesOncePerHundredTimeUnits) {
    Filter filter{std::weak_ptr<Context>()};
    filter.setGrainOffset(1234);
    const ZUMath::Vector2 a = filter.getGrainOffset();
    filter.setGrainOffset(1299);
    const ZUMath::Vector2 b = filter.getGrainOffset();
    filter.setGrainOffset(1300);
    const ZUMath::Vector2 c = filter.getGrainOffset();
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_NE(a.x, c.x);
    // Both components stay in the half-open range from 0 to 1, so 1.0 itself must not come out.
    for (float v : {a.x, a.y, c.x, c.y}) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

TEST(FilterManager, KeepsTheFirstFilterOfAnId) {
    FilterManager manager{std::weak_ptr<Context>()};
    auto first = std::make_shared<Filter>(std::weak_ptr<Context>());
    first->setId(7);
    auto second = std::make_shared<Filter>(std::weak_ptr<Context>());
    // Same id on a different object: the second add is ignored, and get(7) must return the very
    // pointer added first.
    second->setId(7);
    manager.add(first);
    manager.add(second);
    EXPECT_EQ(manager.get(7), first);
    EXPECT_EQ(manager.get(8), nullptr);
    EXPECT_TRUE(manager.remove(7));
    // The result of remove tells whether something was there, so removing an id twice is harmless
    // and reports false the second time.
    EXPECT_FALSE(manager.remove(7));
}

TEST(FilterValues, ToneInfoTextAndFilterInfoHoldTheirValues) {
    // All ten tones default to zero and print with six decimals. The text is compared exactly,
    // including the space after the opening brace and none before the closing one.
    EXPECT_EQ(ToneInfo().toString(),
              "{ 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000}");
    // These values, like 0.25 below, are exact in binary floating point, so they can be compared
    // with EXPECT_EQ instead of a tolerance.
    const float values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10.5f};
    ToneInfo tone(values);
    EXPECT_EQ(tone.getTone(9), -10.5f);
    tone.setTone(0, 0.25f);
    EXPECT_EQ(tone.getToneArray()[0], 0.25f);
    auto filter = std::make_shared<Filter>(std::weak_ptr<Context>());
    auto option = std::make_shared<FilterOption>(1.0f, 2.0f, 3.0f, 4.0f);
    FilterInfo info(filter, 0.5f, option);
    EXPECT_EQ(info.getFilter(), filter);
    // The info returns the same option object it was given, not a copy, so changes made through
    // either pointer are seen by both.
    EXPECT_EQ(info.getFilterOption(), option);
    EXPECT_EQ(info.getIntensity(), 0.5f);
    EXPECT_EQ(FilterInfo().getIntensity(), 0.0f);
    // Temperature is the third constructor argument. Four floats in a row are easy to swap, and
    // the four distinct values would reveal it.
    EXPECT_EQ(option->getTemperature(), 3.0f);
    EXPECT_EQ(FilterOption().getGrain(), 0.0f);
}

std::string writeGreyPng(const std::string& name, uint8_t value) {
    imagetest::Image image;
    image.width = image.height = 8;
    // Fills all four channels, so alpha equals the grey value too: 100 gives the pixel (100, 100,
    // 100, 100), not an opaque grey.
    image.rgba.assign(8 * 8 * 4, value);
    const std::string path = imagetest::tempPath(name);
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a string.
    EXPECT_TRUE(imagetest::writePng(path, image));
    return path;
}

TEST(FilterLoad, LoadsByItsSwitchesAndKeysSharedTexturesByPath) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        const std::string lut = writeGreyPng("filter_lut.png", 100);
        const std::string grainA = writeGreyPng("filter_grain_a.png", 10);
        const std::string grainB = writeGreyPng("filter_grain_b.png", 200);
        platform::ScopedLogCapture capture;
        Filter plain(scene.context);
        plain.setPath(lut);
        // The path does not exist and vignette is not enabled. Had load() tried it anyway, the
        // failure would have been logged, so the silence checked below shows that the switch is
        // consulted before the path.
        plain.setAuxPath("/no/such/vignette.raw");
        plain.load();
        EXPECT_TRUE(plain.isLoaded());
        EXPECT_TRUE(plain.getLookUpTexture());
        EXPECT_FALSE(plain.getVignetteTexture());
        EXPECT_FALSE(plain.getGrainTexture());
        EXPECT_FALSE(capture.containsSubstring("Filter", "AuxTexture"));
        EXPECT_FALSE(plain.getAiGrainTexture(0));

        // Two filters with different grain files in one context. If the shared textures had one
        // fixed key, the second filter would get the first one's grain.
        Filter a(scene.context), b(scene.context);
        a.setEnableGrain(true);
        a.setGrainPath(grainA);
        b.setEnableGrain(true);
        b.setGrainPath(grainB);
        a.load();
        b.load();
        // Both must exist before they are compared, otherwise a null on one side would pass as a
        // difference.
        ASSERT_TRUE(a.getGrainTexture() && b.getGrainTexture());
        EXPECT_NE(a.getGrainTexture(), b.getGrainTexture());
        // The first filter is still alive and holds its texture, so loading the same path again
        // must yield that same object.
        Filter again(scene.context);
        again.setEnableGrain(true);
        again.setGrainPath(grainA);
        again.load();
        EXPECT_EQ(again.getGrainTexture(), a.getGrainTexture());

        Filter missing(scene.context);
        missing.setPath("/no/such/lut.png");
        missing.setEnableVignette(true);
        missing.setAuxPath("/no/such/vignette.raw");
        missing.load();
        // Loaded means that load() has run, not that it found its files. Code that draws with a
        // filter has to check each texture for null itself.
        EXPECT_TRUE(missing.isLoaded());
        EXPECT_FALSE(missing.getLookUpTexture());
        EXPECT_FALSE(missing.getVignetteTexture());
        // The capture has been open since before the first filter, so the check that no such
        // message was logged had to come ahead of this load.
        EXPECT_TRUE(capture.containsSubstring("Filter", "AuxTexture is Failed : /no/such/vignette.raw"));
    });
}

TEST(FilterLoad, MakesTheTableVolumeOfA512PictureAndReleasesItWithTheFilter) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        imagetest::Image table;
        // 512 × 512 is 262144 pixels, exactly the 64 × 64 × 64 entries of the volume. The 8 × 8
        // picture cannot fill one and yields just its flat texture.
        table.width = table.height = 512;
        table.rgba.assign(512 * 512 * 4, 90);
        const std::string path = imagetest::tempPath("filter_volume_lut.png");
        ASSERT_TRUE(imagetest::writePng(path, table));
        Filter full(scene.context), small(scene.context);
        full.setPath(path);
        small.setPath(writeGreyPng("filter_small_lut.png", 100));
        full.load();
        small.load();
        ASSERT_TRUE(full.getLookUpVolume());
        EXPECT_EQ(full.getLookUpVolume()->getWidth(), 64);
        EXPECT_EQ(full.getLookUpVolume()->getHeight(), 64);
        EXPECT_EQ(full.getLookUpVolume()->getDepth(), 64);
        // The flat texture is kept beside the volume, so making a volume does not take the picture
        // away from users of getLookUpTexture().
        EXPECT_TRUE(full.getLookUpTexture());
        EXPECT_TRUE(small.getLookUpTexture());
        EXPECT_FALSE(small.getLookUpVolume());
        // Released while the context is still current on this thread, as deleting a GL texture
        // requires.
        full.unLoad();
        EXPECT_FALSE(full.getLookUpVolume());
    });
}

// The index passed to getAiGrainTexture is the position in the path list. A failed image leaves an
// empty slot there; if it were skipped, the good patch would move from 1 to 0 and be taken for the
// other one. Indices past either end return null.
TEST(FilterLoad, AiGrainKeepsTheSlotOfAFailedImage) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        Filter filter(scene.context);
        filter.setEnableAiGrain(true);
        filter.setAiGrainPathList(std::make_shared<std::vector<std::string>>(
            std::vector<std::string>{"/no/such/patch.png", writeGreyPng("filter_patch.png", 128)}));
        filter.load();
        EXPECT_FALSE(filter.getAiGrainTexture(0));
        EXPECT_TRUE(filter.getAiGrainTexture(1));
        EXPECT_FALSE(filter.getAiGrainTexture(2));
        EXPECT_FALSE(filter.getAiGrainTexture(-1));
    });
}

TEST(FilterLoad, DefaultGrainPatchesComeFromThePreloadedFolder) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        Filter filter(scene.context);
        // No list has been set, so this is the default one. Its order matters, as slot 0 is the
        // strong patch and slot 1 the weak one.
        const auto paths = filter.getAiGrainPathList();
        // Stops the test on a wrong count, since at(0) and at(1) below would throw on a shorter
        // list.
        ASSERT_EQ(paths->size(), 2u);
        EXPECT_NE(paths->at(0).find("grain_patch_strong.png"), std::string::npos);
        EXPECT_NE(paths->at(1).find("grain_patch_weak.png"), std::string::npos);
        filter.setEnableAiGrain(true);
        filter.load();
        for (int i = 0; i < 2; ++i) {
            auto texture = filter.getAiGrainTexture(i);
            ASSERT_TRUE(texture) << paths->at(i);
            EXPECT_EQ(texture->getWidth(), 256);
        }
    });
}

TEST(FilterMaterialChoice, OneMaterialPerTypeAndColourShared) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(2, 2);
        // No filter type is set on either, and the LUT material they receive shows the default
        // type.
        Filter first(scene.context), second(scene.context);
        first.setMaterial(DISPLAY_COLOR_SDR);
        second.setMaterial(DISPLAY_COLOR_SDR);
        auto sdr = scene.context->getMaterialManager()->request("LUTFilterMaterial_SDR");
        ASSERT_TRUE(sdr);
        // The filter hands out a weak pointer, which is locked here for the comparison. Both
        // filters must refer to the very object the manager returns for the key.
        EXPECT_EQ(first.getMaterial().lock(), sdr);
        EXPECT_EQ(second.getMaterial().lock(), sdr);
        first.setMaterial(DISPLAY_COLOR_HLG);
        auto hlg = scene.context->getMaterialManager()->request("LUTFilterMaterial_HLG");
        ASSERT_TRUE(hlg);
        EXPECT_EQ(first.getMaterial().lock(), hlg);
        // The material's own name is spelled "Lut" while its key in the manager is spelled "LUT",
        // so the name cannot be used for a lookup.
        EXPECT_EQ(hlg->getName(), "LutFilterMaterial_HLG");
        // Type 4 has no material. The filter then ends up with none, rather than keeping the HLG
        // material from the step before.
        first.setFilterType(FilterType(4));
        first.setMaterial(DISPLAY_COLOR_SDR);
        EXPECT_FALSE(first.getMaterial().lock());
    });
}

// The reported type is compared only when a material is made, so its 0 in the failing cases has no
// meaning.
struct CreateCase {
    int type;
    bool made;
    int reportedType;
};

class FilterMaterialCreate : public ::testing::TestWithParam<CreateCase> {};

TEST_P(FilterMaterialCreate, MakesTheKindOfTheType) {
    const CreateCase c = GetParam();
    testsupport::runOnGlThread([c] {
        scenetest::GlScene scene(2, 2);
        auto material = FilterMaterial::create(scene.context, FilterType(c.type), DISPLAY_COLOR_SDR);
        ASSERT_EQ(material != nullptr, c.made);
        // A null result is the expected outcome for unknown types, and the checks below would
        // dereference it.
        if (!material) return;
        EXPECT_EQ(material->getFilterType(), c.reportedType);
        EXPECT_EQ(material->getMaterialType(), MATERIAL_TYPE_FILTER);
        EXPECT_EQ(material->getIntensity(), 1.0f);
    });
}

// Type 3 gets a material that reports type 2, so getFilterType() cannot tell these two apart.
// Types 4 and -1, just outside the known range at either end, give null.
INSTANTIATE_TEST_SUITE_P(Cases, FilterMaterialCreate,
                         ::testing::Values(CreateCase{0, true, 0}, CreateCase{1, true, 1}, CreateCase{2, true, 2},
                                           CreateCase{3, true, 2}, CreateCase{4, false, 0}, CreateCase{-1, false, 0}));

}  // namespace

}  // namespace contents_filter_test
