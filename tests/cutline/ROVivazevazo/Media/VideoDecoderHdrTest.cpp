/*
 * Covers how VideoDecoder treats HDR10+ data: parsing a payload into a record, finding the payload
 * inside an HEVC access unit, and splitting the unit between the codec buffer and a store keyed by
 * frame time. The parser and the finder are static and run on bare byte vectors. The splitting
 * step needs an object, so SeiDecoder builds one over a real clip and never starts it. Outputs are
 * pre-filled with known values in the refusal cases, so that an unwanted write can be noticed.
 */
#include <gtest/gtest.h>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <cstring>
#include <vector>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/SingleMediaSource.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/Hdr10PlusSei.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace video_decoder_hdr_test {
namespace {

using testsupport::Hdr10PlusFields;
using testsupport::hdr10PlusPayload;

// The expected numbers follow the frame number put into the payload: frame 7 comes back as average
// 1007 and knee point (7, 14). They show that the fields were read from the right bits, not only
// that parsing succeeded.
TEST(VideoDecoderHdr10Plus, FillsTheRecordOfAPayload) {
    Hdr10PlusFields fields;
    fields.frame = 7;
    fields.anchors = 3;
    const std::vector<uint8_t> payload = hdr10PlusPayload(fields);
    ZUCommon::QOR_ST2094_40 m;
    ASSERT_TRUE(VideoDecoder::getDynamicMetadata(payload.data(), payload.size(), &m));
    EXPECT_EQ(m.ituTT35CountryCode, 0xB5);
    EXPECT_EQ(m.ituTT35TerminalProviderCode, 0x003C);
    EXPECT_EQ(m.ituTT35TerminalProviderOrientedCode, 0x0001);
    EXPECT_EQ(m.applicationIdentifier, 4);
    EXPECT_EQ(m.applicationVersion, 1);
    EXPECT_EQ(m.curve.targetedSystemDisplayMaximumLuminance, 400u);
    EXPECT_EQ(m.statistics.averageMaxrgb, 1007u);
    ASSERT_EQ(m.statistics.numDistributionMaxrgbPercentiles, 2);
    EXPECT_EQ(m.statistics.distributionMaxrgbPercentages[0], 50);
    EXPECT_EQ(m.statistics.distributionMaxrgbPercentiles[0], 400u);
    EXPECT_EQ(m.statistics.distributionMaxrgbPercentages[1], 99);
    EXPECT_EQ(m.statistics.distributionMaxrgbPercentiles[1], 900u);
    EXPECT_TRUE(m.toneMappingFlag);
    EXPECT_EQ(m.curve.kneePointX, 7);
    EXPECT_EQ(m.curve.kneePointY, 14);
    ASSERT_EQ(m.curve.numBezierCurveAnchors, 3);
    EXPECT_EQ(m.curve.bezierCurveAnchors[0], 512);
    EXPECT_EQ(m.curve.bezierCurveAnchors[2], 514);
    for (int i = 3; i < ZUCommon::QOR_ST2094_40_CURVE::kMaxAnchors; ++i) EXPECT_EQ(m.curve.bezierCurveAnchors[i], 0);
}

// With the flag at 0 the curve counts as absent: knee point and anchor count read 0, while the
// statistics are still filled (frame 9 gives 1009).
TEST(VideoDecoderHdr10Plus, WithoutToneMappingNoCurveIsRead) {
    Hdr10PlusFields fields;
    fields.frame = 9;
    fields.toneMapping = 0;
    const std::vector<uint8_t> payload = hdr10PlusPayload(fields);
    ZUCommon::QOR_ST2094_40 m;
    ASSERT_TRUE(VideoDecoder::getDynamicMetadata(payload.data(), payload.size(), &m));
    EXPECT_FALSE(m.toneMappingFlag);
    EXPECT_EQ(m.curve.kneePointX, 0);
    EXPECT_EQ(m.curve.numBezierCurveAnchors, 0);
    EXPECT_EQ(m.statistics.averageMaxrgb, 1009u);
}

struct BadPayload {
    const char* name;
    Hdr10PlusFields fields;
    size_t cut;  // bytes removed from the end
};

class VideoDecoderHdr10PlusRefused : public ::testing::TestWithParam<BadPayload> {};

TEST_P(VideoDecoderHdr10PlusRefused, GivesNoRecord) {
    const BadPayload c = GetParam();
    std::vector<uint8_t> payload = hdr10PlusPayload(c.fields);
    // The cut is clamped to the payload's length because the size_t subtraction would wrap. A cut
    // of at least the whole length leaves an empty vector, and the parser is called with size 0.
    payload.resize(payload.size() - std::min(c.cut, payload.size()));
    ZUCommon::QOR_ST2094_40 m;
    // 77 differs from the version 1 that a good payload carries, so finding it afterwards shows
    // the field was not overwritten.
    m.applicationVersion = 77;
    EXPECT_FALSE(VideoDecoder::getDynamicMetadata(payload.data(), payload.size(), &m));
    EXPECT_EQ(m.applicationVersion, 77);  // left as it was
}

// Takes a plain function pointer, which the captureless lambdas below convert to. Each of those
// cases starts from the default fields and changes one, so a refusal points to that field.
Hdr10PlusFields with(void (*set)(Hdr10PlusFields&)) {
    Hdr10PlusFields f;
    set(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, VideoDecoderHdr10PlusRefused,
    ::testing::Values(
        BadPayload{"Short", Hdr10PlusFields{}, 3}, BadPayload{"Empty", Hdr10PlusFields{}, 1000},
        BadPayload{"CountryCode", with([](Hdr10PlusFields& f) { f.countryCode = 0x26; }), 0},
        BadPayload{"ProviderCode", with([](Hdr10PlusFields& f) { f.providerCode = 0x0031; }), 0},
        BadPayload{"OrientedCode", with([](Hdr10PlusFields& f) { f.orientedCode = 2; }), 0},
        BadPayload{"Application", with([](Hdr10PlusFields& f) { f.applicationId = 5; }), 0},
        BadPayload{"TwoWindows", with([](Hdr10PlusFields& f) { f.windows = 2; }), 0},
        BadPayload{"TargetedPeakMatrix", with([](Hdr10PlusFields& f) { f.targetedPeakFlag = 1; }), 0},
        BadPayload{"MasteringPeakMatrix", with([](Hdr10PlusFields& f) { f.masteringPeakFlag = 1; }), 0}),
    [](const ::testing::TestParamInfo<BadPayload>& info) { return std::string(info.param.name); });

// A prefix SEI NAL unit holding one T.35 payload of `size` bytes (no emulation prevention needed: bytes 0x55).
std::vector<uint8_t> seiAccessUnit(size_t size, size_t declared) {
    // A start code, then the two-byte HEVC NAL header, where type 39 sits above the lowest bit and
    // gives 78. The 4 is the SEI payload type for registered T.35 user data.
    std::vector<uint8_t> au = {0, 0, 0, 1, 39 << 1, 1, 4};
    size_t rest = declared;
    // An SEI size is coded as a run of 255 bytes plus a last byte below 255. 300 becomes 255, 45,
    // and an exact 255 becomes 255, 0, so the last byte is written even when it is zero.
    while (rest >= 255) {
        au.push_back(255);
        rest -= 255;
    }
    au.push_back(static_cast<uint8_t>(rest));
    au.insert(au.end(), size, 0x55);
    au.push_back(0x80);
    return au;
}

// The unit is 7 + 2 + 300 + 1 = 310 bytes, so the offset must be 309, the index of the closing
// 0x80. out[300] still being 0 shows that the copy stopped at the payload's end.
TEST(VideoDecoderSeiMetaInfo, CopiesThePayloadAndGivesTheOffsetAfterIt) {
    std::vector<uint8_t> au = seiAccessUnit(300, 300);
    std::vector<uint8_t> out(1000, 0);
    size_t offset = 0;
    EXPECT_EQ(VideoDecoder::getSeiMetaInfo(au.data(), au.size(), out.data(), out.size(), &offset), 300);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(out[299], 0x55);
    EXPECT_EQ(out[300], 0);
    EXPECT_EQ(offset, au.size() - 1);
}

struct SeiBound {
    const char* name;
    size_t size;
    size_t declared;
    size_t capacity;
};

class VideoDecoderSeiMetaInfoBounds : public ::testing::TestWithParam<SeiBound> {};

TEST_P(VideoDecoderSeiMetaInfoBounds, RefusesWithoutCopying) {
    const SeiBound c = GetParam();
    std::vector<uint8_t> au = seiAccessUnit(c.size, c.declared);
    au.pop_back();
    // The vector is 16 bytes longer than the capacity passed on, so a small overrun would still
    // land in its own memory. It starts as zeros and the payload is 0x55, so out[0] reveals a
    // copy.
    std::vector<uint8_t> out(c.capacity + 16, 0);
    size_t offset = 0;
    EXPECT_EQ(VideoDecoder::getSeiMetaInfo(au.data(), au.size(), out.data(), c.capacity, &offset), 0);
    EXPECT_EQ(out[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoDecoderSeiMetaInfoBounds,
                         ::testing::Values(SeiBound{"LargerThanTheOutput", 1200, 1200, 1000},
                                           SeiBound{"RunsPastTheAccessUnit", 20, 400, 1000}),
                         [](const ::testing::TestParamInfo<SeiBound>& info) { return std::string(info.param.name); });

TEST(VideoDecoderSeiMetaInfo, ANonSeiFirstUnitGivesNothing) {
    std::vector<uint8_t> au = {0, 0, 0, 1, 1 << 1, 1, 0xAA, 0xBB, 0xCC};
    uint8_t out[16] = {};
    size_t offset = 0;
    EXPECT_EQ(VideoDecoder::getSeiMetaInfo(au.data(), au.size(), out, sizeof(out), &offset), 0);
}

// A video decoder of an HEVC clip that is never started: its access-unit helper alone.
struct SeiDecoder {
    SeiDecoder() {
        context->setNumOfGraphicBuffers(4);
        auto content = std::make_shared<Video>();
        content->setFilePath(testsupport::testMedia("hevc_pq10.mp4"));
        item->setContent(content);
        item->setEndContentTimeMs(1000);
        item->setDuration(1000);
        // EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(extractor.create(item->getFilePath(), "video/", 0, 0, -1));
        const std::vector<android::sp<android::IMediaSource>> tracks{extractor.getTrack()};
        source = std::make_shared<SingleMediaSource>(tracks, item);
        decoder = new VideoDecoder(context, source, std::make_shared<VideoTrackInfo>(), item);
    }
    // Members are initialised in declaration order, before the constructor's body, so context must
    // stay above item, which is built from it.
    std::shared_ptr<MultimediaContext> context = std::make_shared<MultimediaContext>();
    std::shared_ptr<InputVideoItem> item = std::make_shared<InputVideoItem>(context);
    MediaExtractorWrapper extractor;
    std::shared_ptr<SingleMediaSource> source;
    android::sp<VideoDecoder> decoder;
};

// An access unit: the SEI (when given) and then a slice of `sliceBytes` bytes 0xAB.
std::vector<uint8_t> accessUnit(const std::vector<uint8_t>& sei, size_t sliceBytes) {
    std::vector<uint8_t> au = sei;
    au.insert(au.end(), {0, 0, 0, 1, 19 << 1, 1});
    au.insert(au.end(), sliceBytes, 0xAB);
    return au;
}

android::sp<android::MediaCodecBuffer> codecBuffer(size_t capacity) {
    android::sp<android::ABuffer> bytes = new android::ABuffer(capacity);
    // 0xEE occurs in none of the access units used here, so a byte still holding it was not
    // written.
    memset(bytes->data(), 0xEE, capacity);
    return new android::MediaCodecBuffer(nullptr, bytes);
}

// The caller holds the raw buffer and gives it up with release(), which the tests do right after
// updateSeiDataInfo returns.
android::MediaBuffer* sample(const std::vector<uint8_t>& au) {
    auto* buffer = new android::MediaBuffer(au.size());
    memcpy(buffer->data(), au.data(), au.size());
    return buffer;
}

TEST(VideoDecoderSeiDataInfo, KeepsTheDynamicPayloadForItsFrameAndCopiesTheRest) {
    SeiDecoder rig;
    const std::vector<uint8_t> sei = seiAccessUnit(300, 300);
    const std::vector<uint8_t> au = accessUnit(sei, 40);
    android::MediaBuffer* unit = sample(au);
    android::sp<android::MediaCodecBuffer> buffer = codecBuffer(4096);
    ASSERT_TRUE(rig.decoder->updateSeiDataInfo(buffer, unit, 33366));
    unit->release();
    // The codec gets the access unit from just past the payload on.
    const size_t past = sei.size() - 1;
    // The unit is 310 + 6 + 40 = 356 bytes and past is 309, which leaves 47: the closing 0x80,
    // then the slice with its start code and header.
    ASSERT_EQ(buffer->size(), au.size() - past);
    EXPECT_EQ(0, memcmp(buffer->data(), au.data() + past, buffer->size()));
    android::sp<android::ABuffer> kept;
    EXPECT_FALSE(rig.decoder->isDynamicMetaValid(0, &kept)) << "kept under the frame's time only";
    ASSERT_TRUE(rig.decoder->isDynamicMetaValid(33366, &kept));
    ASSERT_EQ(kept->size(), 300u);
    EXPECT_EQ(kept->data()[0], 0x55);
    EXPECT_EQ(kept->data()[299], 0x55);
    EXPECT_FALSE(rig.decoder->isDynamicMetaValid(33366, &kept)) << "taken out once";
}

TEST(VideoDecoderSeiDataInfo, WithoutAPayloadCopiesTheWholeAccessUnit) {
    SeiDecoder rig;
    const std::vector<uint8_t> au = accessUnit({}, 40);
    android::MediaBuffer* unit = sample(au);
    android::sp<android::MediaCodecBuffer> buffer = codecBuffer(4096);
    ASSERT_TRUE(rig.decoder->updateSeiDataInfo(buffer, unit, 0));
    unit->release();
    ASSERT_EQ(buffer->size(), au.size());
    EXPECT_EQ(0, memcmp(buffer->data(), au.data(), au.size()));
    android::sp<android::ABuffer> kept;
    EXPECT_FALSE(rig.decoder->isDynamicMetaValid(0, &kept));
}

// The unit is 39 + 206 = 245 bytes, and 207 would remain without the payload, so it exceeds the
// capacity of 64 either way. The payload is well formed, yet it must not be kept for a refused
// unit, or a later frame with the same time could pick it up.
TEST(VideoDecoderSeiDataInfo, AnAccessUnitLargerThanTheCodecBufferIsRefused) {
    SeiDecoder rig;
    const std::vector<uint8_t> au = accessUnit(seiAccessUnit(30, 30), 200);
    android::MediaBuffer* unit = sample(au);
    android::sp<android::MediaCodecBuffer> buffer = codecBuffer(64);
    EXPECT_FALSE(rig.decoder->updateSeiDataInfo(buffer, unit, 0));
    unit->release();
    EXPECT_EQ(buffer->data()[0], 0xEE) << "nothing written past or into the buffer";
    android::sp<android::ABuffer> kept;
    EXPECT_FALSE(rig.decoder->isDynamicMetaValid(0, &kept)) << "no payload kept for a unit never queued";
}

// A value already on the step stays as it is (33300); others go up to the next multiple, so 33366
// gives 33400, not 33300.
TEST(VideoDecoderCeil, RoundsUpToTheStep) {
    EXPECT_EQ(VideoDecoder::ceil(33366, 100), 33400);
    EXPECT_EQ(VideoDecoder::ceil(33300, 100), 33300);
    EXPECT_EQ(VideoDecoder::ceil(41708, 100), 41800);
}

}  // namespace
}  // namespace video_decoder_hdr_test
}  // namespace ROVivazevazo
