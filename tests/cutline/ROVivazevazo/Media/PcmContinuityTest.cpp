#include "ROVivazevazo/Media/Track/PcmContinuity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ROVivazevazo {
namespace pcm_continuity_test {
namespace {

constexpr int32_t kRate = 48000;
constexpr size_t kFrameBytes = 4;  // 16-bit stereo
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kAacFrames = 1024;
constexpr int64_t kNoLimitUs = INT64_MAX / kRate;

// One decoded buffer as the codec gave it, and the silence and cut the rule gives it (in frames).
struct Buffer {
    int64_t timeUs;
    int64_t frames;
    int64_t silence;
    int64_t skip;
};

struct ContinuityCase {
    const char* name;
    std::vector<Buffer> buffers;
    int64_t untilUs;
};

class PcmContinuityPlace : public ::testing::TestWithParam<ContinuityCase> {};

// The PCM given out (silence, then what is left of each buffer) places every buffer's first kept frame within the
// tolerance of its time; only silence cut at the limit leaves a buffer earlier.
TEST_P(PcmContinuityPlace, KeepsEveryBufferAtItsTime) {
    const ContinuityCase& c = GetParam();
    PcmContinuity continuity;
    continuity.setFormat(kRate, kFrameBytes);
    int64_t out = 0;  // frames given out
    const int64_t startUs = c.buffers.front().timeUs;
    for (size_t i = 0; i < c.buffers.size(); ++i) {
        const Buffer& b = c.buffers[i];
        const PcmContinuity::Placement p =
            continuity.place(b.timeUs, static_cast<size_t>(b.frames) * kFrameBytes, c.untilUs);
        EXPECT_EQ(b.silence * static_cast<int64_t>(kFrameBytes), static_cast<int64_t>(p.silenceBytes)) << "buffer " << i;
        EXPECT_EQ(b.skip * static_cast<int64_t>(kFrameBytes), static_cast<int64_t>(p.skipBytes)) << "buffer " << i;
        out += static_cast<int64_t>(p.silenceBytes / kFrameBytes);
        const int64_t skipped = static_cast<int64_t>(p.skipBytes / kFrameBytes);
        if (skipped < b.frames && b.timeUs < c.untilUs) {
            const int64_t keptAtUs = b.timeUs + skipped * kUsPerSecond / kRate;
            EXPECT_LE(std::llabs(startUs + out * kUsPerSecond / kRate - keptAtUs), PcmContinuity::kToleranceUs)
                << "buffer " << i;
        }
        out += b.frames - skipped;
        EXPECT_EQ(startUs + out * kUsPerSecond / kRate, continuity.endUs()) << "buffer " << i;
    }
}

// AAC frames of 1024 at 48 kHz: 21,333.3 us each.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcmContinuityPlace,
    ::testing::Values(
        ContinuityCase{"Continuous", {{0, 1024, 0, 0}, {21333, 1024, 0, 0}, {42667, 1024, 0, 0}}, kNoLimitUs},
        // Seven frames dropped: 149,333 us of silence before the next one.
        ContinuityCase{"SevenFramesDropped", {{0, 1024, 0, 0}, {21333, 1024, 0, 0}, {192000, 1024, 7 * 1024, 0},
                                              {213333, 1024, 0, 0}}, kNoLimitUs},
        // Times of a container counting milliseconds: never mended, never drifting.
        ContinuityCase{"MillisecondTicks", {{0, 1024, 0, 0}, {21000, 1024, 0, 0}, {43000, 1024, 0, 0},
                                            {64000, 1024, 0, 0}, {85000, 1024, 0, 0}, {107000, 1024, 0, 0},
                                            {128000, 1024, 0, 0}, {149000, 1024, 0, 0}}, kNoLimitUs},
        // Just past the tolerance of 96 frames: 101 frames of silence.
        ContinuityCase{"GapPastTheTolerance", {{0, 1024, 0, 0}, {23438, 1024, 101, 0}}, kNoLimitUs},
        // A buffer repeating one already given is dropped whole; the next one goes on from the end.
        ContinuityCase{"RepeatedBuffer", {{0, 1024, 0, 0}, {21333, 1024, 0, 0}, {21333, 1024, 0, 1024},
                                          {42667, 1024, 0, 0}}, kNoLimitUs},
        // Half of a buffer overlaps the one before.
        ContinuityCase{"HalfOverlap", {{0, 1024, 0, 0}, {10667, 1024, 0, 512}, {32000, 1024, 0, 0}}, kNoLimitUs},
        // A time far ahead: silence up to the limit only.
        ContinuityCase{"GapPastTheLimit", {{0, 1024, 0, 0}, {1000000, 1024, 24000 - 1024, 0}}, 500000},
        // A run that starts late (after a seek) counts from its first buffer.
        ContinuityCase{"StartsAtItsFirstBuffer", {{5000000, 1024, 0, 0}, {5021333, 1024, 0, 0},
                                                  {5085333, 1024, 2048, 0}}, kNoLimitUs}),
    [](const ::testing::TestParamInfo<ContinuityCase>& info) { return std::string(info.param.name); });

TEST(PcmContinuity, WithoutAFormatTakesBuffersAsTheyCome) {
    PcmContinuity continuity;
    EXPECT_EQ(0u, continuity.place(0, 4096, kNoLimitUs).silenceBytes);
    const PcmContinuity::Placement p = continuity.place(500000, 4096, kNoLimitUs);
    EXPECT_EQ(0u, p.silenceBytes);
    EXPECT_EQ(0u, p.skipBytes);
    EXPECT_FALSE(continuity.started());
}

TEST(PcmContinuity, AResetStartsANewRunAndAFormatChangeGoesOnFromTheEnd) {
    PcmContinuity continuity;
    continuity.setFormat(kRate, kFrameBytes);
    continuity.place(0, kAacFrames * kFrameBytes, kNoLimitUs);
    continuity.reset();
    EXPECT_FALSE(continuity.started());
    EXPECT_EQ(0u, continuity.place(3000000, kAacFrames * kFrameBytes, kNoLimitUs).silenceBytes);
    EXPECT_EQ(3021333, continuity.endUs());
    // Mono from here: the run goes on at its end, in frames of the new size.
    continuity.setFormat(kRate, kFrameBytes / 2);
    EXPECT_EQ(3021333, continuity.endUs());
    const PcmContinuity::Placement p = continuity.place(3042666, kAacFrames * kFrameBytes / 2, kNoLimitUs);
    EXPECT_EQ(kAacFrames * kFrameBytes / 2, p.silenceBytes);
    EXPECT_EQ(3021333 + 2 * kAacFrames * kUsPerSecond / kRate, continuity.endUs());
}

}  // namespace
}  // namespace pcm_continuity_test
}  // namespace ROVivazevazo
