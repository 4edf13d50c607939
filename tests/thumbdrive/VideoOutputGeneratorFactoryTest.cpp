// The generator choice: seek option, codec preference, hardware availability, retry, interlacing, capability
// and the "qormm.avfd.vog.prefer_pivco" property.
#include "generator/VideoOutputGeneratorFactory.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include <optional>

namespace video_output_generator_factory_test {

namespace {

using namespace android;
using Kind = VideoOutputGeneratorFactory::Kind;

// The property has three states: unset (nullopt), "true" and "false". Unset leaves the decision to
// the other fields, while either value overrides them.
struct ChoiceCase {
    const char* name;
    int32_t seekOption;
    int32_t preferredCodec;
    bool nonRealTime;
    bool hwCodecAvailable;
    bool interlaced;
    int32_t capability;
    std::optional<const char*> property;
    Kind kind;
    bool useHwCodec;  // checked on the codec path only
};

class VideoOutputGeneratorFactoryChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(VideoOutputGeneratorFactoryChoice, PicksTheGenerator) {
    const ChoiceCase& c = GetParam();
    // Declared outside the condition so that the property stays set through the call to Choose and
    // is restored when the test ends. It remains empty for rows that leave the property unset.
    std::optional<platform::ScopedProperty> property;
    if (c.property) property.emplace("qormm.avfd.vog.prefer_pivco", *c.property);
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    // Progressive rows leave the key out altogether instead of storing 0.
    if (c.interlaced) format->setInt32("is-interlaced", 1);

    VideoOutputGeneratorFactory::Choice choice = VideoOutputGeneratorFactory::Choose(
            c.seekOption, c.preferredCodec, c.nonRealTime, c.hwCodecAvailable, format, c.capability);
    EXPECT_EQ(c.kind, choice.kind);
    if (c.kind == Kind::kCodec) {
        EXPECT_EQ(c.useHwCodec, choice.useHwCodec);
    }
}

// Rows are best read in pairs that differ in one input. PreferHwWithHardware takes the codec, and
// the same row with nonRealTime set goes back to sync frames. On the codec path with hardware
// available, preferences 0 and 1 give hardware, while 2 and -1 give software.
// PropertyTrueOverridesClosest sets seek option 3, interlacing and a refused capability together,
// and the property still wins. PropertyFalseOverridesDefault repeats DefaultsWithHardware with the
// property set and gets the codec.
INSTANTIATE_TEST_SUITE_P(
        DecisionTable, VideoOutputGeneratorFactoryChoice,
        ::testing::Values(
                ChoiceCase{"Defaults", 0, 0, false, false, false, 0, std::nullopt, Kind::kSyncFrame, false},
                ChoiceCase{"DefaultsWithHardware", 0, 0, false, true, false, 0, std::nullopt, Kind::kSyncFrame, false},
                ChoiceCase{"PreferHwWithHardware", 0, 1, false, true, false, 0, std::nullopt, Kind::kCodec, true},
                ChoiceCase{"PreferHwOnRetry", 0, 1, true, true, false, 0, std::nullopt, Kind::kSyncFrame, false},
                ChoiceCase{"PreferHwWithoutHardware", 0, 1, false, false, false, 0, std::nullopt, Kind::kSyncFrame,
                           false},
                ChoiceCase{"ClosestFrame", 3, 0, false, true, false, 0, std::nullopt, Kind::kCodec, true},
                ChoiceCase{"ClosestFrameWithoutHardware", 3, 0, false, false, false, 0, std::nullopt, Kind::kCodec,
                           false},
                ChoiceCase{"ClosestFramePreferSw", 3, 2, false, true, false, 0, std::nullopt, Kind::kCodec, false},
                ChoiceCase{"ClosestFrameNegativePreference", 3, -1, false, true, false, 0, std::nullopt, Kind::kCodec,
                           false},
                ChoiceCase{"Interlaced", 0, 0, false, true, true, 0, std::nullopt, Kind::kCodec, true},
                ChoiceCase{"CapabilityRefused", 1, 0, false, true, false, 1, std::nullopt, Kind::kCodec, true},
                ChoiceCase{"PropertyTrueOverridesClosest", 3, 1, false, true, true, 1, "true", Kind::kSyncFrame,
                           false},
                ChoiceCase{"PropertyFalseOverridesDefault", 0, 0, false, true, false, 0, "false", Kind::kCodec, true},
                ChoiceCase{"PropertyFalsePreferSw", 0, 2, false, true, false, 0, "false", Kind::kCodec, false},
                ChoiceCase{"PropertyFalseWithoutHardware", 0, 1, false, false, false, 0, "false", Kind::kCodec,
                           false}),
        [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The property forces the codec path, and hardware is preferred but not available, so the choice
// has to fall back to software. The format is marked interlaced to bring out that log line as
// well.
TEST(VideoOutputGeneratorFactory, LogsTheChoiceAndTheSoftwareFallback) {
    platform::ScopedProperty property("qormm.avfd.vog.prefer_pivco", "false");
    // The capture has to exist before Choose runs, because the log lines are the only result this
    // test looks at.
    platform::ScopedLogCapture logs;
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("is-interlaced", 1);
    VideoOutputGeneratorFactory::Choose(0, 1, false, false, format, 0);
    EXPECT_TRUE(logs.contains("VideoOutputGeneratorFactory", "interlaced video"));
    // The line reports the preference as it was passed in, 1, and not the software codec that the
    // fallback settles on. The 0 for usePivco follows from the property being "false".
    EXPECT_TRUE(logs.contains("VideoOutputGeneratorFactory",
                              "Create. preferredCodec(1), hwCodecAvailable(0), isHdr(0), usePivco(0)"));
    EXPECT_TRUE(logs.contains("VideoOutputGeneratorFactory", "hw codec is not available changed to preferred sw codec"));
}

}  // namespace

}  // namespace video_output_generator_factory_test
