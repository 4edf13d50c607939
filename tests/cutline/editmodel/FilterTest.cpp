/*
 * Pins the defaults, copies and text forms of small value classes through their setters and
 * getters. Two helpers share one set of literals: one writes them into a filter, the other expects
 * them back, so the copy constructor and update run against the same values. A parameterized test
 * at the end probes the index bounds of a tone slot array. Log captures are opened just before the
 * call whose messages matter.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "editmodel/Filter.h"
#include "editmodel/FilterInfo.h"

namespace editmodel_filter_test {

using namespace ZUCore;

namespace {

// The values differ from the defaults pinned in DefaultsAndCreationLog, for example style 4
// against 1, so a field that a copy misses shows up in expectFilled. The id and name are left to
// the caller.
void fillFilter(Filter& filter) {
    filter.setPaths("lut.png", "desc.json", "aux.png", "grain.png");
    filter.setFilterType(static_cast<FilterType>(3));
    filter.setGrainPower(0.5f);
    filter.setGrainRadius(1.5f);
    filter.setNoiseType(2);
    filter.setNoiseIntensity(0.25f);
    filter.setEnableVignette(true);
    filter.setEnableGrain(true);
    filter.setEnableAiGrain(true);
    filter.setAiGrainPower(0.75f);
    filter.setAiGrainRadius(2.5f);
    filter.setAiGrainDefaultIntensity(60.0f);
    filter.setAiGrainStyle(4);
}

void expectFilled(const Filter& filter) {
    EXPECT_EQ(filter.getPath(), "lut.png");
    EXPECT_EQ(filter.getJsonPath(), "desc.json");
    EXPECT_EQ(filter.getAuxPath(), "aux.png");
    EXPECT_EQ(filter.getGrainPath(), "grain.png");
    EXPECT_EQ(filter.getFilterType(), 3);
    EXPECT_FLOAT_EQ(filter.getGrainPower(), 0.5f);
    EXPECT_FLOAT_EQ(filter.getGrainRadius(), 1.5f);
    EXPECT_EQ(filter.getNoiseType(), 2);
    EXPECT_FLOAT_EQ(filter.getNoiseIntensity(), 0.25f);
    EXPECT_TRUE(filter.isEnableVignette());
    EXPECT_TRUE(filter.isEnableGrain());
    EXPECT_TRUE(filter.isEnableAiGrain());
    EXPECT_FLOAT_EQ(filter.getAiGrainPower(), 0.75f);
    EXPECT_FLOAT_EQ(filter.getAiGrainRadius(), 2.5f);
    EXPECT_FLOAT_EQ(filter.getAiGrainDefaultIntensity(), 60.0f);
    EXPECT_EQ(filter.getAiGrainStyle(), 4);
}

TEST(Filter, DefaultsAndCreationLog) {
    platform::ScopedLogCapture log;
    Filter filter;
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] Filter::Filter is created."));
    EXPECT_EQ(filter.getElementType(), ELEMENT_FILTER);
    EXPECT_EQ(filter.getPath(), "");
    EXPECT_EQ(filter.getFilterType(), 0);
    EXPECT_FLOAT_EQ(filter.getGrainPower(), 0.0f);
    EXPECT_FALSE(filter.isEnableVignette());
    EXPECT_FALSE(filter.isEnableGrain());
    EXPECT_FALSE(filter.isEnableAiGrain());
    EXPECT_EQ(filter.getAiGrainStyle(), 1);
}

TEST(Filter, CopyConstructorTakesIdNameAndEveryField) {
    Filter source;
    source.setId(12);
    source.setName("warm");
    fillFilter(source);
    // Opened after the source is built, so the capture covers the copy construction and not the
    // source's own creation message.
    platform::ScopedLogCapture log;
    Filter copy(source);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] Filter::Filter is created by copying."));
    EXPECT_EQ(copy.getId(), 12);
    EXPECT_EQ(copy.getName(), "warm");
    EXPECT_EQ(copy.getElementType(), ELEMENT_FILTER);
    expectFilled(copy);
}

TEST(Filter, UpdateCopiesEveryField) {
    auto source = std::make_shared<Filter>();
    source->setId(3);
    fillFilter(*source);
    Filter stored;
    stored.update(source);
    EXPECT_EQ(stored.getId(), 3);
    expectFilled(stored);
}

TEST(FilterInfo, Defaults) {
    FilterInfo info;
    EXPECT_EQ(info.getFilter(), -1);
    EXPECT_FLOAT_EQ(info.getIntensity(), 0.0f);
    EXPECT_EQ(info.getFilterOption(), nullptr);

    auto option = std::make_shared<FilterOption>(1.0f, 2.0f, 3.0f, 4.0f);
    FilterInfo given(7, 80.0f, option);
    EXPECT_EQ(given.getFilter(), 7);
    EXPECT_FLOAT_EQ(given.getIntensity(), 80.0f);
    // The option is held by pointer: the getter returns the same object that was passed in, not an
    // equal one.
    EXPECT_EQ(given.getFilterOption(), option);

    FilterOption zero;
    // One sum covers four fields, which works because untouched fields are each expected to be
    // zero.
    EXPECT_FLOAT_EQ(zero.getContrast() + zero.getSaturation() + zero.getTemperature() + zero.getGrain(), 0.0f);
    FilterOption copy(*option);
    EXPECT_FLOAT_EQ(copy.getContrast(), 1.0f);
    EXPECT_FLOAT_EQ(copy.getSaturation(), 2.0f);
    EXPECT_FLOAT_EQ(copy.getTemperature(), 3.0f);
    EXPECT_FLOAT_EQ(copy.getGrain(), 4.0f);
}

TEST(WaveInfo, Defaults) {
    WaveInfo info;
    EXPECT_EQ(info.getWidth(), 20);
    EXPECT_EQ(info.getHeight(), 20);
    EXPECT_FLOAT_EQ(info.getSpeed(), 20.0f);
    EXPECT_FLOAT_EQ(info.getDegree(), 0.0f);
}

TEST(ToneInfo, TextForm) {
    EXPECT_EQ(ToneInfo().toString(),
              "{ 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, "
              "0.000000}");
    // Distinct values in the first, second and last slots show the printing order, the sign and
    // the fixed six decimals: 9.25 becomes 9.250000.
    const float values[10] = {1.5f, -2.0f, 0, 0, 0, 0, 0, 0, 0, 9.25f};
    EXPECT_EQ(ToneInfo(values).toString(),
              "{ 1.500000, -2.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, 0.000000, "
              "9.250000}");
}

// Tone types come from Java ordinals (-1 for a null enum); only 0 to 9 name a slot.
struct ToneIndexCase {
    int toneType;
    bool valid;
};

class ToneInfoIndex : public ::testing::TestWithParam<ToneIndexCase> {};

// An index outside the slots must leave the array alone, read back as 0 and log a message. A valid
// index must do none of this.
TEST_P(ToneInfoIndex, StoresInsideAndRefusesOutside) {
    const ToneIndexCase c = GetParam();
    ToneInfo info;
    platform::ScopedLogCapture log;
    info.setTone(c.toneType, 7.0f);
    EXPECT_FLOAT_EQ(info.getTone(c.toneType), c.valid ? 7.0f : 0.0f);
    // The capture spans both setTone and getTone, so this proves that at least one of them logs a
    // bad index, and that neither does for a good one.
    EXPECT_EQ(log.containsSubstring("ZuCore", "invalid tone type"), !c.valid);
    // Summing the slots catches a value that landed in the wrong place: exactly 7 for a stored
    // tone, 0 for a refused one.
    float sum = 0.0f;
    for (int i = 0; i < 10; ++i) {
        sum += info.getToneArray()[i];
    }
    EXPECT_FLOAT_EQ(sum, c.valid ? 7.0f : 0.0f);
}

// 9 and 10 sit on either side of the upper bound, 0 and -1 on either side of the lower one, and 1
// << 20 lies far past the array.
INSTANTIATE_TEST_SUITE_P(Cases, ToneInfoIndex,
                         ::testing::Values(ToneIndexCase{0, true}, ToneIndexCase{9, true}, ToneIndexCase{10, false},
                                           ToneIndexCase{-1, false}, ToneIndexCase{1 << 20, false}));

}  // namespace

}  // namespace editmodel_filter_test
