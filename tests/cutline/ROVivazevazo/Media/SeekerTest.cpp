/*
 * Checks how decoded PCM is trimmed to a seek position, either from timestamps alone or by finding
 * a 32-byte pattern taken from reference PCM. The input comes from pcm(), whose varied bytes make
 * a position recognisable by content, and stamp() reads the time left on a result. The seek time
 * is set before the first cut() on a seeker, and the pattern tests also hand over the reference
 * first. One seeker serves a whole stream there, because cut() collects buffers across calls.
 */
#include "ROVivazevazo/Media/Track/Seeker/Seeker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <media/stagefright/foundation/ABuffer.h>

#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {
namespace seeker_test {
namespace {

using android::ABuffer;
using android::MediaCodecBuffer;
using android::sp;

// A codec-like buffer of `bytes` non-repeating PCM bytes (a pseudo-random sequence seeded with `seed`).
sp<MediaCodecBuffer> pcm(size_t bytes, uint32_t seed = 1) {
    sp<MediaCodecBuffer> b = new MediaCodecBuffer(nullptr, new ABuffer(bytes));
    uint32_t x = seed;
    // Unsigned overflow wraps by definition, so a seed gives the same bytes on every run. The top
    // byte is used because the low bits of such a generator repeat after a short period.
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1664525u + 1013904223u;
        b->base()[i] = static_cast<uint8_t>(x >> 24);
    }
    b->setRange(0, bytes);
    return b;
}

int64_t stamp(const sp<MediaCodecBuffer>& b) {
    // Stays -1 when the buffer carries no time, so an unstamped result fails the comparisons.
    int64_t t = -1;
    b->meta()->findInt64("timeUs", &t);
    return t;
}

struct SkipCase {
    int64_t timeUs;
    size_t max;
    size_t bytes;
};

class SeekerSkipByte : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SeekerSkipByte, RoundsUpToFramesAndCaps) {
    auto seeker = Seeker::Create(kTimeBasedSeeker);
    seeker->setSampleRate(44100);
    seeker->setFrameSize(4);
    EXPECT_EQ(GetParam().bytes, seeker->getSkipByte(GetParam().timeUs, GetParam().max));
}

// At 44100 Hz and 4 bytes a frame, 10 us is 1.76 bytes and becomes one whole frame, while 1 us is
// 0.18 byte and gives 0. One second is 176400 bytes unless the maximum is smaller.
INSTANTIATE_TEST_SUITE_P(Table, SeekerSkipByte,
                         ::testing::Values(SkipCase{10, 1000000, 4}, SkipCase{1, 1000000, 0}, SkipCase{0, 1000, 0},
                                           SkipCase{-5, 1000, 0}, SkipCase{1000000, 1000000, 176400},
                                           SkipCase{1000000, 1000, 1000}));

TEST(TimeBasedSeeker, CutsTheLeadAndStampsTheSeekTime) {
    // The lead is 100 ms at 192 bytes per ms, so 19200 bytes, or 38400 at factor 2; both fit in
    // the 65536-byte buffer.
    for (int speedFactor : {1, 2}) {
        auto seeker = Seeker::Create(kTimeBasedSeeker);
        seeker->setSampleRate(48000);
        seeker->setFrameSize(4);
        seeker->setSeekTime(1000000);
        sp<MediaCodecBuffer> b = pcm(65536);
        bool owned = true;
        sp<MediaCodecBuffer> out = seeker->cut(b, 900000, speedFactor, owned, false);
        EXPECT_EQ(b.get(), out.get());
        EXPECT_FALSE(owned);
        EXPECT_EQ(19200u * speedFactor, out->offset());
        EXPECT_EQ(1000000, stamp(out));
    }
    // No sample rate or frame size is set here: a buffer that starts after the seek time has no
    // lead to cut and keeps its range and its own time.
    auto seeker = Seeker::Create(kTimeBasedSeeker);
    seeker->setSeekTime(1000000);
    sp<MediaCodecBuffer> late = pcm(4096);
    bool owned = true;
    seeker->cut(late, 1100000, 1, owned, false);
    EXPECT_EQ(0u, late->offset());
    EXPECT_EQ(4096u, late->size());
    EXPECT_EQ(1100000, stamp(late));
}

TEST(PcmBasedSeeker, CollectsUntilFiftyMsPastTheSeekAndFindsThePattern) {
    // Reference PCM: its valid data, then the 32 bytes that the continuation starts with.
    sp<MediaCodecBuffer> stream = pcm(16384, 3);
    auto reference = std::make_shared<VUVurevoruvo::TaskBuffer>(1000 + 32, 1000);
    memcpy(reference->data() + 1000, stream->data() + 4800, 32);

    auto seeker = Seeker::Create(kPcmBasedSeeker);
    ASSERT_TRUE(seeker->setPcmBuffer(reference));
    seeker->setSampleRate(48000);
    seeker->setFrameSize(4);
    seeker->setSeekTime(1000000);
    bool owned = false;
    sp<MediaCodecBuffer> first = new MediaCodecBuffer(nullptr, new ABuffer(8192));
    memcpy(first->base(), stream->data(), 8192);
    first->setRange(0, 8192);
    // Collection runs to 1050000 us. This buffer and the next start before that, at 980000 and
    // 1040000, so both calls return null.
    EXPECT_EQ(nullptr, seeker->cut(first, 980000, 1, owned, false));
    EXPECT_EQ(0u, first->size());  // given back at once
    sp<MediaCodecBuffer> second = new MediaCodecBuffer(nullptr, new ABuffer(8192));
    memcpy(second->base(), stream->data() + 8192, 8192);
    second->setRange(0, 8192);
    EXPECT_EQ(nullptr, seeker->cut(second, 1040000, 1, owned, false));
    sp<MediaCodecBuffer> third = pcm(64);
    sp<MediaCodecBuffer> out = seeker->cut(third, 1050000, 1, owned, false);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(owned);
    // The pattern decides, not the clock: 4800 bytes are 25 ms, whereas the 20 ms up to the seek
    // time would be 3840. The stamp follows the match and becomes 1005000.
    EXPECT_EQ(4800u, out->offset());
    EXPECT_EQ(0, memcmp(out->data(), stream->data() + 4800, 64));
    EXPECT_EQ(980000 + 25000, stamp(out));
}

TEST(PcmBasedSeeker, ForceCutsAtOnceAndFallsBackToTime) {
    auto reference = std::make_shared<VUVurevoruvo::TaskBuffer>(64, 16);
    memset(reference->data() + 16, 0xEE, 32);
    auto seeker = Seeker::Create(kPcmBasedSeeker);
    ASSERT_TRUE(seeker->setPcmBuffer(reference));
    seeker->setSampleRate(48000);
    seeker->setFrameSize(4);
    seeker->setSeekTime(1000000);
    bool owned = false;
    // Sixteen bytes cannot hold the 32-byte pattern, and the last argument forbids waiting for
    // more, so time decides.
    sp<MediaCodecBuffer> out = seeker->cut(pcm(16), 990000, 1, owned, true);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(owned);
    EXPECT_EQ(0u, out->size());  // 10 ms to skip, only 16 bytes collected
    EXPECT_EQ(1000000, stamp(out));
    // Only 40 - 16 = 24 bytes follow the valid data, too few for the pattern.
    EXPECT_FALSE(Seeker::Create(kPcmBasedSeeker)->setPcmBuffer(std::make_shared<VUVurevoruvo::TaskBuffer>(40, 16)));
}

}  // namespace
}  // namespace seeker_test
}  // namespace ROVivazevazo
