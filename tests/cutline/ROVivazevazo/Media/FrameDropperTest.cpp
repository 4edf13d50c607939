#include "ROVivazevazo/Media/Track/FrameDropper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {
namespace frame_dropper_test {
namespace {

constexpr long kFarPastUs = -1000000000L;

std::shared_ptr<VUVurevoruvo::Task> rates(int source, int target, int recorded = 30, int mode = 0) {
    auto task = std::make_shared<VUVurevoruvo::Task>();
    task->setInt("sourceFps", source);
    task->setInt("captureFps", recorded);
    task->setInt("recordedFps", recorded);
    task->setInt("targetOutputFps", target);
    task->setInt("recordingMode", mode);
    return task;
}

std::shared_ptr<VUVurevoruvo::Task> exportRates(int source, int target) {
    auto task = rates(source, target);
    task->setInt("exportView", 1);
    return task;
}

std::shared_ptr<InputVideoItem> item(int64_t startMs, int64_t endMs, int64_t durationMs,
                                     std::vector<Region> regions = {}) {
    auto v = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    v->setStartContentTimeMs(startMs);
    v->setEndContentTimeMs(endMs);
    v->setDuration(durationMs);
    auto list = std::make_shared<RegionList>();
    for (const Region& r : regions) list->push_back(std::make_shared<Region>(r));
    v->setRegionList(list);
    return v;
}

struct ThresholdCase {
    int fps;
    long thresholdUs;
};
class FrameDropperSpacing : public ::testing::TestWithParam<ThresholdCase> {};

// With the count check out of the way (base time far back), a frame closer than the threshold to the last kept
// one goes, one at the threshold stays, on both paths.
TEST_P(FrameDropperSpacing, ThresholdOfTheTargetRate) {
    for (bool outputPath : {false, true}) {
        FrameDropper d({});
        d.initialize(rates(GetParam().fps, GetParam().fps));
        auto drop = [&](long t) { return outputPath ? d.isDropAt(t) : d.isDrop(t); };
        auto count = [&](long t) { outputPath ? d.increaseRenderedCount(t) : d.increaseDecodedCount(t); };
        d.updateBaseTimeUs(kFarPastUs);
        ASSERT_FALSE(drop(0));
        count(0);
        EXPECT_TRUE(drop(GetParam().thresholdUs - 1)) << outputPath;
        EXPECT_FALSE(drop(GetParam().thresholdUs)) << outputPath;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameDropperSpacing,
                         ::testing::Values(ThresholdCase{30, 22000}, ThresholdCase{60, 11000},
                                           ThresholdCase{24, 27000}, ThresholdCase{25, 26000}));

TEST(FrameDropper, ThirtyFpsWithoutRegionsKeepsEveryFrame) {
    // The decoder asks one path per frame: one dropper each.
    FrameDropper content({}), output({});
    for (FrameDropper* d : {&content, &output}) {
        d->initialize(rates(30, 30));
        d->updateRegionInfo(item(0, 2000, 2000));
        EXPECT_TRUE(d->getRegionInfos().empty());
    }
    for (int i = 0; i < 60; ++i) {
        const long t = i * 33333L;
        ASSERT_FALSE(content.isDrop(t)) << i;
        content.increaseDecodedCount(t);
        ASSERT_FALSE(output.isDropAt(t)) << i;
        output.increaseRenderedCount(t);
    }
}

// 1.5 s at 30 fps, then 2.4 s at 15 fps: the target is the clip's average rate (20). The preview's pacing drops
// frames of the 30 fps part; an export keeps every frame, on both paths.
TEST(FrameDropper, ExportKeepsEveryFrameOfAVariableRateClip) {
    std::vector<long> times;
    for (int i = 0; i < 45; ++i) times.push_back(i * 33333L);
    for (int i = 0; i < 36; ++i) times.push_back(1500000L + i * 66667L);
    for (bool exportView : {false, true}) {
        for (bool outputPath : {false, true}) {
            FrameDropper d({});
            d.initialize(exportView ? exportRates(20, 20) : rates(20, 20));
            d.updateRegionInfo(item(0, 3900, 3900));
            size_t kept = 0;
            for (long t : times) {
                if (outputPath ? d.isDropAt(t) : d.isDrop(t)) continue;
                outputPath ? d.increaseRenderedCount(t) : d.increaseDecodedCount(t);
                ++kept;
            }
            if (exportView) {
                EXPECT_EQ(kept, times.size()) << "output path " << outputPath;
            } else {
                EXPECT_LT(kept, times.size()) << "output path " << outputPath;
            }
        }
    }
}

// A 4x region of a 30 fps clip: an export thins the frames inside it as the preview does, also after a normal
// speed part that kept more frames than the target rate counts, and keeps every frame outside it.
TEST(FrameDropper, ExportThinsAFastRegionLikeThePreview) {
    // Output times: 1 s at normal speed, the region's second of content in 250 ms, then normal speed again.
    std::vector<long> times;
    for (int i = 0; i < 30; ++i) times.push_back(i * 33333L);
    for (int i = 0; i < 30; ++i) times.push_back(1000000L + i * 8333L);
    for (int i = 0; i < 30; ++i) times.push_back(1250000L + i * 33333L);
    for (int source : {30, 20}) {
        std::vector<bool> dropped[2];
        for (bool exportView : {false, true}) {
            FrameDropper d({});
            d.initialize(exportView ? exportRates(source, source) : rates(source, source));
            d.updateRegionInfo(item(0, 3000, 2250, {Region(1000, 2000, 4.0f)}));
            ASSERT_FALSE(d.getRegionInfos().empty());
            for (long t : times) {
                const bool drop = d.isDropAt(t);
                dropped[exportView].push_back(drop);
                if (!drop) d.increaseRenderedCount(t);
            }
        }
        const auto text = [](std::vector<bool>::const_iterator from, std::vector<bool>::const_iterator to) {
            std::string marks;
            for (auto it = from; it != to; ++it) marks += *it ? 'x' : '.';
            return marks;
        };
        const std::vector<bool>& preview = dropped[0];
        const std::vector<bool>& exported = dropped[1];
        EXPECT_EQ(text(exported.begin() + 30, exported.begin() + 60), text(preview.begin() + 30, preview.begin() + 60))
            << "source " << source;
        EXPECT_NE(text(exported.begin() + 30, exported.begin() + 60).find('x'), std::string::npos);
        EXPECT_EQ(text(exported.begin(), exported.begin() + 30), std::string(30, '.')) << "source " << source;
        EXPECT_EQ(text(exported.begin() + 60, exported.end()), std::string(30, '.')) << "source " << source;
    }
}

TEST(FrameDropper, FirstFrameAfterClearPasses) {
    FrameDropper d({});
    d.initialize(rates(30, 30));
    ASSERT_FALSE(d.isDrop(0));
    d.increaseDecodedCount(0);
    ASSERT_TRUE(d.isDrop(1000));
    d.clear();
    EXPECT_TRUE(d.shouldUpdateBaseTime());
    EXPECT_FALSE(d.isDrop(1000));
    EXPECT_FALSE(d.isDrop(500));  // the count is back to 0 as well
}

// A 4x slow region of a 30 fps clip: a kept frame inside counts 4 units, so the count check holds the next frame
// back for 4 output intervals.
TEST(FrameDropper, SlowRegionFramesCountSeveralUnits) {
    FrameDropper d({});
    d.initialize(rates(30, 30));
    d.updateRegionInfo(item(0, 2000, 5000, {Region(0, 1000, 0.25f)}));
    ASSERT_FALSE(d.getRegionInfos().empty());
    EXPECT_EQ(1, d.getRegionInfo(500000, true)->frcMultiplier);
    ASSERT_FALSE(d.isDrop(0));
    d.increaseDecodedCount(0);
    EXPECT_TRUE(d.isDrop(4 * 33000 - 1));
    EXPECT_FALSE(d.isDrop(4 * 33000));
}

TEST(FrameDropper, GapAndTrailingRegionsAtNormalSpeed) {
    FrameDropper d({});
    d.initialize(rates(30, 30));
    // 6 s of content with one second at half speed plays 7 s.
    d.updateRegionInfo(item(0, 6000, 7000, {Region(1000, 2000, 0.5f)}));
    const auto& r = d.getRegionInfos();
    ASSERT_EQ(3u, r.size());
    const int64_t expected[3][4] = {{0, 1000000, 0, 1000000},
                                    {1000000, 2000000, 1000000, 3000000},
                                    {2000000, 6000000, 3000000, 7000000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i][0], r[i]->originalStartTimeUs) << i;
        EXPECT_EQ(expected[i][1], r[i]->originalEndTimeUs) << i;
        EXPECT_EQ(expected[i][2], r[i]->adjustedStartTimeUs) << i;
        EXPECT_EQ(expected[i][3], r[i]->adjustedEndTimeUs) << i;
    }
    EXPECT_EQ(SpeedDouble(0.5), d.getRegionInfo(2500000, false)->speed);
    EXPECT_EQ(SpeedDouble(1), d.getRegionInfo(3000000, false)->speed);
    // Outside every region: a new default record.
    auto none = d.getRegionInfo(8000000, false);
    EXPECT_EQ(0, none->originalEndTimeUs);
    EXPECT_EQ(1, none->frcMultiplier);
}

TEST(FrameDropper, RegionTwentyMsAfterTheStartMakesNoGap) {
    FrameDropper d({});
    d.initialize(rates(30, 30));
    d.updateRegionInfo(item(0, 1020, 2020, {Region(20, 1020, 0.5f)}));
    const auto& r = d.getRegionInfos();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(20000, r[0]->originalStartTimeUs);
    EXPECT_EQ(20000, r[0]->adjustedStartTimeUs);
    EXPECT_EQ(2020000, r[0]->adjustedEndTimeUs);
}

TEST(FrameDropper, RegionsBeforeTheContentAndPastTheAdjustedEndAreLeftOut) {
    FrameDropper d({});
    d.initialize(rates(30, 30));
    // Content from 1 s; the first region ends before it, the third starts after the adjusted end (1 s + 1.5 s).
    d.updateRegionInfo(
        item(1000, 3000, 1500, {Region(0, 900, 0.5f), Region(1000, 2000, 1.0f), Region(2000, 2500, 0.5f),
                                Region(2500, 3000, 2.0f)}));
    const auto& r = d.getRegionInfos();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(1000000, r[0]->originalStartTimeUs);
    EXPECT_EQ(2000000, r[1]->originalStartTimeUs);
    EXPECT_EQ(3000000, r[1]->adjustedEndTimeUs);
}

struct FrcCase {
    int recordedFps;
    float speed;
    int multiplier;
};
class FrameDropperFrc : public ::testing::TestWithParam<FrcCase> {};

// With frame-rate conversion on, a region's multiplier is what the conversion makes of one decoded frame, and a
// kept frame counts that many units.
TEST_P(FrameDropperFrc, MultiplierAndUnitsOfTheRegion) {
    FrameDropper d({});
    d.initialize(rates(30, 30, GetParam().recordedFps));
    auto v = item(0, 1000, 16000, {Region(0, 1000, GetParam().speed)});
    v->setFrcOn(true);
    d.updateRegionInfo(v);
    EXPECT_EQ(GetParam().multiplier, d.getRegionInfo(0, true)->frcMultiplier);
    ASSERT_FALSE(d.isDrop(0));
    d.increaseDecodedCount(0);
    const long unitsUs = GetParam().multiplier * 33000L;
    EXPECT_TRUE(d.isDrop(unitsUs - 1));
    EXPECT_FALSE(d.isDrop(unitsUs));
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameDropperFrc,
                         ::testing::Values(FrcCase{120, 0.0625f, 4}, FrcCase{100, 0.0625f, 5},
                                           FrcCase{240, 0.0625f, 2}, FrcCase{120, 1.0f, 1}));

struct ModeCase {
    int recordingMode;
    bool dropsOnTheOutputPath;
};
class FrameDropperMode : public ::testing::TestWithParam<ModeCase> {};

// Slow-motion items drop on the output-time path only in super slow motion.
TEST_P(FrameDropperMode, SlowMotionOutputPath) {
    FrameDropper d({});
    d.initialize(rates(30, 30, 30, GetParam().recordingMode));
    auto v = item(0, 1000, 1000);
    v->setIsSlowMotion(true);
    d.updateRegionInfo(v);
    ASSERT_FALSE(d.isDropAt(0));
    d.increaseRenderedCount(0);
    EXPECT_EQ(GetParam().dropsOnTheOutputPath, d.isDropAt(1000));
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameDropperMode,
                         ::testing::Values(ModeCase{8, true}, ModeCase{7, true}, ModeCase{22, true},
                                           ModeCase{1, false}, ModeCase{12, false}));

TEST(FrameDropper, RatesOfZeroAndBadSpeedsDropNothing) {
    FrameDropper d({});
    d.initialize(rates(30, 0));
    for (long t = 0; t < 100000; t += 1000) {
        ASSERT_FALSE(d.isDrop(t));
        d.increaseDecodedCount(t);
    }
    for (long t = 0; t < 100000; t += 1000) {
        ASSERT_FALSE(d.isDropAt(t));
        d.increaseRenderedCount(t);
    }
    FrameDropper bad({});
    bad.initialize(rates(30, 30));
    bad.updateRegionInfo(item(0, 2000, 2000, {Region(0, 1000, 0.0f)}));
    EXPECT_TRUE(bad.getRegionInfos().empty());
    bad.updateRegionInfo(item(0, 2000, 2000, {Region(0, 1000, -1.0f)}));
    EXPECT_TRUE(bad.getRegionInfos().empty());
}

}  // namespace
}  // namespace frame_dropper_test
}  // namespace ROVivazevazo
