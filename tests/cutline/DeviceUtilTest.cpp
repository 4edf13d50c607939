/*
 * Checks how DeviceUtil answers from system properties and the codec list. Tests set properties
 * through ScopedProperty, query DeviceUtil and compare. Because the instance keeps names it has
 * read, it must be released between tests, which the fixture does in SetUp and TearDown. Two
 * parameterised suites cover chip tiers and RGB encoding, and a last test runs first use from
 * several threads.
 */
#include "ZUUtils/DeviceUtil.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>

#include <memory>
#include <thread>

namespace device_util_test {

using platform::ScopedProperty;
using ZUUtils::DeviceUtil;

namespace {

const char* const kHdrEditingSwitch = "cutline.media.hevc_hdr_editing";

// Every test starts from a fresh instance: the names are kept once read.
class DeviceUtilTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceUtil::release(); }
    void TearDown() override { DeviceUtil::release(); }
};

// One row: the two properties to set and the answers expected from the three list checks.
struct ChipCase {
    const char* chipname;
    const char* socModel;
    bool renderEngine;
    bool lowTier;
    bool midTier;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChipCase.
void PrintTo(const ChipCase& c, std::ostream* os) { *os << "'" << c.chipname << "'_'" << c.socModel << "'"; }

// Deriving from the fixture gives every row a fresh instance, so a name kept from one row cannot
// answer for the next.
class DeviceUtilChips : public DeviceUtilTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(DeviceUtilChips, ListsAnswerFromTheProperties) {
    ScopedProperty chip("ro.hardware.chipname", GetParam().chipname);
    ScopedProperty soc("ro.soc.model", GetParam().socModel);
    EXPECT_EQ(DeviceUtil::isSupportRenderEngine(), GetParam().renderEngine);
    EXPECT_EQ(DeviceUtil::isSupportLowTier(), GetParam().lowTier);
    EXPECT_EQ(DeviceUtil::isSupportMidTier(), GetParam().midTier);
    // Expected for every row, even the one with both names empty, so these two answers do not hang
    // on the lists.
    EXPECT_TRUE(DeviceUtil::isSupportFlagShip());
    EXPECT_TRUE(DeviceUtil::isSupport8K());
}

// The first row has no chipname, so the SoC model decides, and its upper case still matches. In
// the third row both are set and the SoC model alone would give render engine support; the
// expected false shows that the chipname goes first.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceUtilChips,
                         ::testing::Values(ChipCase{"", "SM8650", true, false, false},
                                           ChipCase{"sm7325", "", false, true, false},
                                           ChipCase{"Marvik3300", "sm8650", false, false, true},  // chipname first
                                           ChipCase{"mt6989", "", true, false, false},
                                           ChipCase{"t4q6125", "", false, false, true},
                                           ChipCase{"", "", false, false, false}));

TEST_F(DeviceUtilTest, EmptyNamesAreReadAgainAndFoundNamesAreKept) {
    DeviceUtil* util = DeviceUtil::getInstance();
    {
        ScopedProperty chip("ro.hardware.chipname", "");
        ScopedProperty soc("ro.soc.model", "");
        // An empty result must not be kept, or the lookups after this block would go on failing.
        EXPECT_FALSE(util->checkChipsetInfo("sm8650"));
        EXPECT_EQ(util->getChipsetInfo(), "");
    }
    ScopedProperty chip("ro.hardware.chipname", "SM8550");
    EXPECT_TRUE(util->checkChipsetInfo("sm8550"));
    EXPECT_EQ(util->getChipsetInfo(), "SM8550");  // case kept
    {
        ScopedProperty later("ro.hardware.chipname", "sm7225");
        EXPECT_EQ(util->getChipsetInfo(), "SM8550");  // filled once: never rewritten under readers
    }
    std::vector<const char*> none;
    // The match is in second place, so the whole list has to be searched.
    std::vector<const char*> names = {"sm8750", "SM8550"};
    EXPECT_FALSE(util->checkChipsetInfo(none));
    EXPECT_TRUE(util->checkChipsetInfo(names));
    // The cast picks the const char* overload; a null name must give false.
    EXPECT_FALSE(util->checkChipsetInfo(static_cast<const char*>(nullptr)));
}

TEST_F(DeviceUtilTest, BoardChecks) {
    ScopedProperty board("ro.product.board", "Kalama");
    DeviceUtil* util = DeviceUtil::getInstance();
    // The entry differs from the property in case and comes last, so this covers both case-blind
    // matching and the walk through the list.
    std::vector<const char*> names = {"taro", "KALAMA"};
    std::vector<const char*> others = {"taro"};
    std::vector<const char*> none;
    EXPECT_TRUE(util->checkBoardInfo("kalama"));
    EXPECT_TRUE(util->checkBoardInfo(names));
    EXPECT_FALSE(util->checkBoardInfo(others));
    EXPECT_FALSE(util->checkBoardInfo(none));
    EXPECT_EQ(util->getBoardInfo(), "Kalama");
}

TEST_F(DeviceUtilTest, FirstApiLevel) {
    {
        ScopedProperty api("ro.product.first_api_level", "34");
        EXPECT_EQ(DeviceUtil::getFirstApiLevel(), 34);
    }
    platform::clearProperty("ro.product.first_api_level");
    // A missing property reads as level 0.
    EXPECT_EQ(DeviceUtil::getFirstApiLevel(), 0);
}

TEST_F(DeviceUtilTest, HdrEditingEncoderOfTheCodecList) {
    ScopedProperty on(kHdrEditingSwitch, "true");
    EXPECT_TRUE(DeviceUtil::isSupportHdrEditingFeature());
    // Must start before the first getHdrCcodecName call, whose messages are checked below.
    platform::ScopedLogCapture log;
    const char* name = DeviceUtil::getHdrCcodecName(nullptr);
    // Stops the test here on null, because name is later used to build a std::string. The codec
    // list under test must hold a matching encoder.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(DeviceUtil::getHdrCcodecName("video/hevc"), name);
    EXPECT_EQ(DeviceUtil::getHdrCcodecName("video/avc"), nullptr);
    EXPECT_TRUE(log.contains(nullptr, "getHdrCcodecName mime is null set default as video/hevc"));
    EXPECT_TRUE(log.contains(nullptr, std::string("getHdrCcodecName success codecName = ") + name));

    // No release in between, so the switch has to be read again on each query and not kept like
    // the chip name.
    ScopedProperty off(kHdrEditingSwitch, "false");
    EXPECT_FALSE(DeviceUtil::isSupportHdrEditingFeature());
    EXPECT_EQ(DeviceUtil::getHdrCcodecName(nullptr), nullptr);
}

struct RgbCase {
    bool hdrEditing;
    const char* firstApiLevel;
    int displayColorType;
    bool rgb;
};
void PrintTo(const RgbCase& c, std::ostream* os) {
    *os << (c.hdrEditing ? "hdr" : "nohdr") << "_api" << c.firstApiLevel << "_type" << c.displayColorType;
}
class DeviceUtilRgb : public DeviceUtilTest, public ::testing::WithParamInterface<RgbCase> {};

// Rows with type 1 flip from false at level 34 to true at level 35, while types 0 and 2 already
// pass at 34. Without HDR editing, level 35 does not help.
TEST_P(DeviceUtilRgb, RgbEncodingNeedsHdrEditingAndForPqApiLevel35) {
    ScopedProperty hdr(kHdrEditingSwitch, GetParam().hdrEditing ? "true" : "false");
    ScopedProperty api("ro.product.first_api_level", GetParam().firstApiLevel);
    EXPECT_EQ(DeviceUtil::isSupportRgbEncoding(GetParam().displayColorType), GetParam().rgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceUtilRgb,
                         ::testing::Values(RgbCase{true, "34", 1, false}, RgbCase{true, "34", 2, true},
                                           RgbCase{true, "34", 0, true}, RgbCase{true, "35", 1, true},
                                           RgbCase{false, "35", 2, false}, RgbCase{false, "35", 1, false}));


// First use and first fill from many threads at once: one instance, one name.
TEST(DeviceUtilThreads, ConcurrentFirstQueriesAgree) {
    // A plain TEST has no fixture, so it releases the instance itself, here and at the end.
    DeviceUtil::release();
    ScopedProperty chip("ro.hardware.chipname", "");
    ScopedProperty soc("ro.soc.model", "sm8650");
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    // Sized up front and of int, not bool: each thread writes its own element, whereas
    // vector<bool> packs neighbours together and would make those writes race.
    std::vector<int> agreed(kThreads, 0);
    std::vector<DeviceUtil*> seen(kThreads, nullptr);
    for (int t = 0; t < kThreads; t++) {
        // t is captured by value because the loop changes it; the rest can go by reference since
        // the threads are joined before it goes out of scope.
        threads.emplace_back([&, t] {
            seen[t] = DeviceUtil::getInstance();
            for (int i = 0; i < kRounds; i++) {
                if (DeviceUtil::isSupportRenderEngine() && seen[t]->getChipsetInfo() == "sm8650") agreed[t]++;
            }
        });
    }
    // Joining first makes the threads' writes visible to the checks below and ensures that release
    // runs with no reader left.
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(seen[t], seen[0]);
        // All 200 rounds must agree, so one thread seeing an empty or half-filled name fails the
        // test.
        EXPECT_EQ(agreed[t], kRounds);
    }
    DeviceUtil::release();
}

}  // namespace

}  // namespace device_util_test
