// Durations of PCM bytes: exact integer arithmetic, with the sub-microsecond rest carried between calls.
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"

#include <gtest/gtest.h>

#include <ostream>

#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace time_converter_test {

using ROVivazevazo::TimeConverter;
using VUVurevoruvo::MULTI_SEGMENT;
using VUVurevoruvo::SINGLE_SEGMENT;
using VUVurevoruvo::TaskBuffer;
using VUVurevoruvo::TaskBufferTimeRemainder;

namespace {

std::shared_ptr<ROVivazevazo::InputMediaItem> item(int32_t id) {
    auto i = std::make_shared<ROVivazevazo::InputMediaItem>();
    i->setID(id);
    i->setContent(std::make_shared<ROVivazevazo::Content>());  // segments of items without content are not timed
    return i;
}

std::shared_ptr<TaskBuffer> pcm(uint32_t bytes, int sampleRate, int byteDepth, int channels) {
    auto b = std::make_shared<TaskBuffer>(bytes, bytes);
    b->setMediaItem(item(1), 0);
    b->setSampleRate(sampleRate, 0);
    b->setByteDepth(byteDepth, 0);
    b->setChannelCount(channels, 0);
    b->setTimeUs(0);
    return b;
}

struct CarryCase {
    int sampleRate, byteDepth, channels;
    uint32_t chunk;
    int64_t firstUs, secondUs;  // each call alone truncates; the second call adds the first's rest
};
void PrintTo(const CarryCase& c, std::ostream* os) {
    *os << c.sampleRate << "Hz_" << c.byteDepth << "B_" << c.channels << "ch_" << c.chunk;
}
class TimeConverterCarry : public ::testing::TestWithParam<CarryCase> {};

TEST_P(TimeConverterCarry, TwoCallsGiveTheExactDurationOfTheirBytes) {
    const CarryCase& c = GetParam();
    auto b = pcm(2 * c.chunk, c.sampleRate, c.byteDepth, c.channels);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(b, c.chunk), c.firstUs);  // no carry
    TaskBufferTimeRemainder rest;
    const int64_t first = TimeConverter::convertPcmDurationToRegionDurationUs(b, c.chunk, &rest);
    const int64_t second = TimeConverter::convertPcmDurationToRegionDurationUs(b, c.chunk, &rest);
    EXPECT_EQ(first, c.firstUs);
    EXPECT_EQ(second, c.secondUs);
}

// 100 bytes at 48 kHz stereo 16-bit last 520.83 us: two give 1041 us, not 2 x 520.
INSTANTIATE_TEST_SUITE_P(Cases, TimeConverterCarry,
                         ::testing::Values(CarryCase{48000, 2, 2, 100, 520, 521}, CarryCase{44100, 2, 1, 3, 34, 34},
                                           CarryCase{44100, 2, 2, 882, 5000, 5000},
                                           CarryCase{8000, 4, 1, 6, 187, 188}));

TEST(TimeConverter, ARestOfAnotherFormatIsNotCarried) {
    auto stereo = pcm(100, 48000, 2, 2);
    auto mono = pcm(100, 48000, 2, 1);
    TaskBufferTimeRemainder rest;
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(stereo, 100, &rest), 520);
    // 100 bytes of mono are 1041.67 us; the 0.83 us left over from stereo does not belong to them.
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(mono, 100, &rest), 1041);
}

TEST(TimeConverter, BytesWithoutFormatOrItemLastNothing) {
    auto noRate = pcm(100, 0, 2, 2);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(noRate, 100), 0);
    auto noItem = std::make_shared<TaskBuffer>(100, 100u);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(noItem, 100), 0);
}

TEST(TimeConverter, MultiSegmentCountsOnlyTheCoveredBytesOfItems) {
    auto b = std::make_shared<TaskBuffer>(4096, MULTI_SEGMENT);
    TaskBuffer::SegmentInfoQueue q;
    for (int32_t id : {1, 0, 2}) {
        auto s = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>();
        s->size = 1920;  // 10 ms at 48 kHz stereo 16-bit
        if (id != 0) s->mediaItem = item(id);
        q.push_back(s);
    }
    b->setSegmentInfoQueue(q);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(b, 1920 * 3), 20000);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(b, 1920 + 960), 10000);
    EXPECT_EQ(TimeConverter::convertPcmDurationToRegionDurationUs(b, 1920 * 2 + 960), 15000);
}

// Through the buffer: the time of split-off fronts follows the bytes moved, and a new time drops the rest.
TEST(TimeConverter, SplitsCarryTheRestAndSetTimeDropsIt) {
    auto src = pcm(400, 48000, 2, 2);
    ASSERT_EQ(src->split(nullptr, 100), 0);
    ASSERT_EQ(src->split(nullptr, 100), 0);
    EXPECT_EQ(src->timeUs(), 1041);
    auto dst = std::make_shared<TaskBuffer>(400, SINGLE_SEGMENT);
    ASSERT_EQ(src->split(dst, 100), 0);  // the destination takes the time and its rest
    EXPECT_EQ(src->timeUs(), 1562);      // 300 bytes: 1562.5 us
    EXPECT_EQ(dst->timeUs(), 1041);
    ASSERT_EQ(dst->split(nullptr, 100), 0);
    EXPECT_EQ(dst->timeUs(), 1562);
    src->setTimeUs(0);
    ASSERT_EQ(src->split(nullptr, 100), 0);
    EXPECT_EQ(src->timeUs(), 520);
}

// Many splits of one format: after each, the time is the exact duration of all bytes split so far, truncated.
struct RunCase {
    int sampleRate, byteDepth, channels;
    uint32_t chunk;
    uint32_t count;
};
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.sampleRate << "Hz_" << c.byteDepth << "B_" << c.channels << "ch_" << c.chunk << "x" << c.count;
}
class TimeConverterRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(TimeConverterRun, EverySplitEndsAtTheExactTimeOfItsBytes) {
    const RunCase& c = GetParam();
    auto src = pcm(c.chunk * c.count, c.sampleRate, c.byteDepth, c.channels);
    const uint64_t unitsPerUs = static_cast<uint64_t>(c.sampleRate) * c.byteDepth * c.channels;
    for (uint32_t k = 1; k <= c.count; ++k) {
        ASSERT_EQ(src->split(nullptr, c.chunk), 0);
        const uint64_t exactUs = static_cast<uint64_t>(k) * c.chunk * 1000000u / unitsPerUs;
        ASSERT_EQ(src->timeUs(), static_cast<int64_t>(exactUs)) << "after split " << k;
    }
}

// Power-of-two frame rates end splits on whole microseconds; odd rates leave a rest on nearly every split.
INSTANTIATE_TEST_SUITE_P(Cases, TimeConverterRun,
                         ::testing::Values(RunCase{16384, 2, 2, 4096, 64}, RunCase{65536, 1, 1, 1024, 64},
                                           RunCase{48000, 2, 2, 4096, 64}, RunCase{44100, 2, 2, 100, 500},
                                           RunCase{8000, 1, 1, 1, 1000}, RunCase{96000, 4, 8, 4096, 64},
                                           RunCase{2, 1, 1, 1, 10}, RunCase{1, 1, 1, 3, 10}));

// A buffer whose format changes between splits times the later bytes in the new format.
TEST(TimeConverter, AFormatChangeBetweenSplitsTimesTheRestInTheNewFormat) {
    auto src = pcm(8192, 48000, 2, 2);
    ASSERT_EQ(src->split(nullptr, 100), 0);  // 520.83 us
    EXPECT_EQ(src->timeUs(), 520);
    src->setSampleRate(44100, 0);
    src->setChannelCount(1, 0);
    ASSERT_EQ(src->split(nullptr, 882), 0);  // 10000 us of 44.1 kHz mono
    EXPECT_EQ(src->timeUs(), 10520);
    ASSERT_EQ(src->split(nullptr, 3), 0);  // 34.01 us
    EXPECT_EQ(src->timeUs(), 10554);
    src->setSampleRate(48000, 0);
    src->setChannelCount(2, 0);
    ASSERT_EQ(src->split(nullptr, 100), 0);
    EXPECT_EQ(src->timeUs(), 11074);  // the rest of 44.1 kHz mono is not carried into stereo
}

}  // namespace

}  // namespace time_converter_test
