// The frame decoder: its target list, the hardware capacity test and the run's bookkeeping, through doubles.
#include "AsyncVideoFrameDecoder.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <climits>

#include "FrameDecoderDoubles.h"

namespace thumbdrive_test {
namespace {

// ---- target list ------------------------------------------------------------------------------------------

struct ParcelCase {
    const char* name;
    std::vector<int32_t> words;  // the Parcel's int32 values as written
    status_t result;
    std::vector<int64_t> list;  // the list afterwards (the earlier {7000 ms} when refused)
};

class TargetFrameParcel : public ::testing::TestWithParam<ParcelCase> {};

// A valid list of one target is set first, so a refusal that wrongly cleared or partly overwrote
// the list would show up in both the contents and the count.
TEST_P(TargetFrameParcel, GivesTheListOrKeepsTheEarlierOne) {
    const ParcelCase& c = GetParam();
    sp<AsyncVideoFrameDecoder> decoder = new AsyncVideoFrameDecoder;
    ASSERT_EQ(decoder->setTargetFrameTime(targetParcel({7000})), OK);
    Parcel parcel;
    // The words are written one by one, without the helper used above, so that a row can hold a
    // count that does not match its data.
    for (int32_t word : c.words) parcel.writeInt32(word);
    EXPECT_EQ(decoder->setTargetFrameTime(parcel), c.result);
    ASSERT_NE(decoder->targetFrameInfos(), nullptr);
    EXPECT_EQ(*decoder->targetFrameInfos(), c.list);
    EXPECT_EQ(decoder->targetFrameCount(), c.list.size());
}

// The list left by the first call, in microseconds: 7000 ms * 1000.
const std::vector<int64_t> kEarlier{7000000};

// The first word is the count, the others are times in ms. {3, 2000, 0, 1000} gives 2000000, 0,
// 1000000: the order is kept, not sorted. 2147483647 ms becomes 2147483647000 us, which does not
// fit 32 bits, so the product must be made in 64. A count that is missing, zero, negative or
// larger than the data refuses the whole parcel.
INSTANTIATE_TEST_SUITE_P(
        Cases, TargetFrameParcel,
        ::testing::Values(ParcelCase{"InCallerOrder", {3, 2000, 0, 1000}, OK, {2000000, 0, 1000000}},
                          ParcelCase{"Negative", {2, -5, 2147483647}, OK, {-5000, 2147483647000LL}},
                          ParcelCase{"CountZero", {0}, INT32_MIN, kEarlier},
                          ParcelCase{"CountNegative", {-3, 1, 2, 3}, INT32_MIN, kEarlier},
                          ParcelCase{"Empty", {}, INT32_MIN, kEarlier},
                          ParcelCase{"CountBeyondTheData", {5, 1, 2}, INT32_MIN, kEarlier},
                          ParcelCase{"HugeCount", {INT32_MAX}, INT32_MIN, kEarlier},
                          ParcelCase{"BeyondTheCap", {(1 << 16) + 1}, INT32_MIN, kEarlier}),
        [](const ::testing::TestParamInfo<ParcelCase>& info) { return std::string(info.param.name); });

TEST(FrameDecoderSettings, OutputSizeIsRoundedDownToEven) {
    sp<AsyncVideoFrameDecoder> decoder = new AsyncVideoFrameDecoder;
    // Both sides are odd on purpose: 641 becomes 640 and 481 becomes 480.
    decoder->setOutputImageSize(641, 481, true);
    EXPECT_EQ(decoder->imageInfo().width, 640);
    EXPECT_EQ(decoder->imageInfo().height, 480);
    EXPECT_TRUE(decoder->imageInfo().keepAspectRatio);
    EXPECT_EQ(decoder->imageInfo().bitmapFormat, 1);
}

// ---- hardware capacity ------------------------------------------------------------------------------------

struct CapacityCase {
    // One row: what the source reports about its video, the two arguments of start(), and the
    // decision expected from them.
    const char* name;
    bool hasFormat;
    int32_t width;
    int32_t height;
    int32_t frameRate;
    int32_t fallbackRate;
    int maxCapacity;
    int usage;
    bool hwAvailable;
};

class HwCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(HwCapacity, DecidesOnWeightedPixels) {
    const CapacityCase& c = GetParam();
    if (!c.hasFormat) {  // a decoder without a source has no metadata
        sp<AsyncVideoFrameDecoder> decoder = new AsyncVideoFrameDecoder;
        // Without metadata no pixels are added, so usage alone is held against the capacity: 5 of
        // 5 still fits and 6 does not.
        EXPECT_EQ(decoder->isHwCodecAvailable(c.maxCapacity, c.usage), c.hwAvailable);
        return;
    }
    WrapperFixture f;
    f.mComponents->configureSource = [&](FakeSource* source) {
        source->width = c.width;
        source->height = c.height;
        source->frameRate = c.frameRate;
        source->fallbackFrameRate = c.fallbackRate;
    };
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_EQ(f.mWrapper->setTargetFrameTime(targetParcel({0})), OK);
    // Read before start(), so that the wait below sees this run's generator start and not an
    // earlier one.
    const int starts = f.mComponents->generatorCalls.get().start;
    ASSERT_EQ(f.mWrapper->start(c.maxCapacity, c.usage), OK);
    ASSERT_TRUE(f.mComponents->generatorCalls.waitFor([&](const Calls& calls) { return calls.start > starts; }));
    // Read only after the generator's start has been seen, because start() returning OK does not
    // mean that the choice has been made.
    EXPECT_EQ(f.mComponents->lastHw, c.hwAvailable);
}
// 1920 * 1080 is 2073600 pixels. At 30 fps they count once: with 1000000 in use, 3073600 just
// fits. At 60 fps they count twice (4147200, so 4147199 is one too few), at 120 fps four times
// (8294400), and at 15 fps or with no rate half. The fallback rate serves when the first is 0.
// 100000 * 100000 exceeds 32 bits and must be refused, not wrap to a small number.
INSTANTIATE_TEST_SUITE_P(
        Cases, HwCapacity,
        ::testing::Values(CapacityCase{"Hd30Over", true, 1920, 1080, 30, 0, 3000000, 1000000, false},
                          CapacityCase{"Hd30Exact", true, 1920, 1080, 30, 0, 3073600, 1000000, true},
                          CapacityCase{"Hd120Exact", true, 1920, 1080, 120, 0, 8294400, 0, true},
                          CapacityCase{"Hd120Over", true, 1920, 1080, 120, 0, 8294399, 0, false},
                          CapacityCase{"Hd60", true, 1920, 1080, 60, 0, 4147199, 0, false},
                          CapacityCase{"Hd15HalfWeight", true, 1920, 1080, 15, 0, 1036800, 0, true},
                          CapacityCase{"FallbackRateKey", true, 1920, 1080, 0, 120, 8294399, 0, false},
                          CapacityCase{"NoRateHalfWeight", true, 1000, 1000, 0, 0, 500000, 0, true},
                          CapacityCase{"HugePixelCount", true, 100000, 100000, 30, 0, INT32_MAX, 0, false},
                          CapacityCase{"NoMetadataUsageOnly", false, 0, 0, 0, 0, 5, 5, true},
                          CapacityCase{"NoMetadataOver", false, 0, 0, 0, 0, 5, 6, false}),
        [](const ::testing::TestParamInfo<CapacityCase>& info) { return std::string(info.param.name); });

// ---- a run's bookkeeping ----------------------------------------------------------------------------------

void* bitmapNo(uintptr_t n) { return reinterpret_cast<void*>(n); }

// The run starts with three targets and is told of only two before any frame arrives, so the
// second frame must end it. The last number of the event is the count of frames delivered.
TEST(FrameDecoderRun, LowerFrameCountBeforeTheBitmapsEndsAtTheLastOne) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000, 2000}));
    f.mComponents->generatorReports('deCp', [](const sp<AMessage>& m) { m->setSize("frame-count", 2); });
    f.mComponents->frame(0, 0, bitmapNo(1));
    f.mComponents->frame(1000000, 1000000, bitmapNo(2));
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    EXPECT_GE(f.mComponents->generatorCalls.get().stop, 1);
}

// The same reports in the other order: both frames are already in when the count drops to two, and
// no later frame could end the run, so the count report itself has to.
TEST(FrameDecoderRun, LowerFrameCountAfterTheBitmapsEndsAtOnce) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000, 2000}));
    f.mComponents->frame(0, 0, bitmapNo(1));
    f.mComponents->frame(1000000, 1000000, bitmapNo(2));
    f.mComponents->generatorReports('deCp', [](const sp<AMessage>& m) { m->setSize("frame-count", 2); });
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    EXPECT_TRUE(f.mComponents->lastQueue()->completed);
}

// Two of three targets are served when the stream ends, and no frame count was reported. The run
// must stay open for the third frame, because the end of the stream alone does not finish it.
TEST(FrameDecoderRun, EndOfStreamBeforeAllTargetsDoesNotComplete) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000, 2000}));
    f.mComponents->frame(0, 0, bitmapNo(1));
    f.mComponents->frame(1000000, 1000000, bitmapNo(2));
    // The tag has four characters including the leading space; without the space it would be a
    // different value.
    f.mComponents->handlerReports(' EOS');
    f.mComponents->frame(2000000, 2000000, bitmapNo(3));
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 3}));
    // Checked last, once the event for three frames is in, so that an end sent too early with two
    // would already be on record.
    EXPECT_EQ(f.mListener->count({200, 202, 2}), 0u);
}

// Differs from the case before by the frame count reported first. With that known, the end of the
// stream closes the run with the two frames sent, not the three announced.
TEST(FrameDecoderRun, EndOfStreamAfterTheCountEndsWithTheFramesSent) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000, 2000}));
    f.mComponents->generatorReports('deCp', [](const sp<AMessage>& m) { m->setSize("frame-count", 3); });
    f.mComponents->frame(0, 0, bitmapNo(1));
    f.mComponents->frame(1000000, 1000000, bitmapNo(2));
    f.mComponents->handlerReports(' EOS');
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_COMPLETED);
}

TEST(FrameDecoderRun, FrameWithoutBitmapIsCountedAndLogged) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000}));
    // Must exist before the frame is sent, or the message could be logged before anyone listens.
    platform::ScopedLogCapture log;
    f.mComponents->frame(0, 0, nullptr);
    f.mComponents->frame(1000000, 1000000, bitmapNo(2));
    // Both frames count towards the end of the run, while the listener receives only the one that
    // has a bitmap. Leaving the empty frame out of the count would keep the run waiting for a
    // second one.
    ASSERT_TRUE(f.mListener->waitForEvent({200, 202, 2}));
    EXPECT_EQ(f.mListener->bitmaps.get().size(), 1u);
    EXPECT_TRUE(log.contains("AsyncVideoFrameDecoder", "frame for 0 us came without a bitmap"));
}

TEST(FrameDecoderRun, ComponentErrorsWithoutCodeReportOne) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    // The message carries no "err" value, so the listener gets 1 as the code.
    f.mComponents->handlerReports('Erro');
    ASSERT_TRUE(f.mListener->waitForEvent({100, 1, 0}));
    EXPECT_EQ(f.mWrapper->state(), W::STATE_ERROR);
}

TEST(FrameDecoderRun, GeneratorErrorCarriesItsCode) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    // Here the message has a code, and it reaches the listener unchanged as the second number of
    // the event.
    f.mComponents->generatorReports('err ', [](const sp<AMessage>& m) { m->setInt32("err", -1007); });
    ASSERT_TRUE(f.mListener->waitForEvent({100, -1007, 0}));
}

TEST(FrameDecoderRun, FormatChangeReachesTheHandler) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0, 1000}));
    sp<AMessage> format = new AMessage;
    format->setInt32("width", 64);
    f.mComponents->generatorReports('chFm', [&](const sp<AMessage>& m) { m->setMessage("format", format); });
    f.mComponents->frame(0, 0, bitmapNo(1));
    // The wait is what makes the read below valid: without it the handler might not have been
    // given the format yet.
    ASSERT_TRUE(f.mListener->bitmaps.waitFor([](const std::vector<Delivered>& v) { return v.size() == 1; }));
    // The frame was handled after the format change on the same looper.
    sp<AMessage> handed = f.mComponents->lastHandler()->inputFormat;
    ASSERT_NE(handed, nullptr);
    int32_t width = 0;
    EXPECT_TRUE(handed->findInt32("width", &width));
    EXPECT_EQ(width, 64);
}

TEST(FrameDecoderRun, FactoryFailureIsReportedWithItsCode) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    // Set after initialisation and before start(), because the components are made during start.
    // Both calls below still return OK; the failure comes later, as an event.
    f.mComponents->factoryErr = -1010;
    ASSERT_EQ(f.mWrapper->setTargetFrameTime(targetParcel({0})), OK);
    ASSERT_EQ(f.mWrapper->start(0, 0), OK);
    ASSERT_TRUE(f.mListener->waitForEvent({100, -1010, 0}));
}

TEST(FrameDecoderRun, StartWithoutTargetsMakesNothing) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    platform::ScopedLogCapture log;
    // start() returns OK even with no targets, so the log line is the sign to wait for. Only after
    // it does a generator count of zero prove anything.
    ASSERT_EQ(f.mWrapper->start(0, 0), OK);
    ASSERT_TRUE(eventually([&] { return log.contains("AsyncVideoFrameDecoder", "no target frame infos"); }));
    EXPECT_EQ(f.mComponents->generatorCount(), 0u);
}

TEST(FrameDecoderRun, RunFormatCarriesTheDecoderFlags) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    sp<AMessage> format = f.mComponents->lastGenerator()->format;
    int32_t value = -1;
    // The same variable serves all three lookups, so each must be asserted: a key not found would
    // leave the earlier 0 in place and the comparison would pass.
    ASSERT_TRUE(format->findInt32("is-interlaced", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(format->findInt32("is-mp4dp", &value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(format->findInt32("non-real-time", &value));
    EXPECT_EQ(value, 0);
}

TEST(FrameDecoderRun, ResetClearsThePreferredCodecAndKeepsSeekOptionAndSize) {
    WrapperFixture f;
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_EQ(f.mWrapper->setPreferredCodec(1), OK);
    ASSERT_EQ(f.mWrapper->setSeekOption(2), OK);
    ASSERT_EQ(f.mWrapper->setOutputImageSize(321, 241, true), OK);
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    // Shows that the preference took effect in the first run, so the 0 after the reset is really a
    // cleared value and not one that never arrived.
    EXPECT_EQ(f.mComponents->lastPreferredCodec, 1);
    ASSERT_EQ(f.mWrapper->reset(), OK);
    ASSERT_NO_FATAL_FAILURE(f.initToInitialized());
    ASSERT_NO_FATAL_FAILURE(f.startRun({0}));
    EXPECT_EQ(f.mComponents->lastPreferredCodec, 0);
    // Neither this option nor the size is set again after the reset, so the second run can only
    // have them from before. The size also shows the rounding: 321 by 241 becomes 320 by 240.
    EXPECT_EQ(f.mComponents->lastSeekOption, 2);
    sp<FakeGenerator> generator = f.mComponents->lastGenerator();
    EXPECT_EQ(generator->mSeekOption, 2);
    EXPECT_EQ(generator->imageInfo.width, 320);
    EXPECT_EQ(generator->imageInfo.height, 240);
}

}  // namespace
}  // namespace thumbdrive_test
