// The Ultra HDR JPEG writer with a supplied gain map: the file layout (primary XMP directory, ISO version block,
// MPF; the gain-map JPEG with its XMP, ISO block and MPF), parameters read back by our decoder, the pictures
// decoded by djpeg, and the failure paths (factory, repeated init, short buffers, failed SDR encodes).
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHdrImageJpeg.h"
#include "heif/lorq.h"

namespace android {
namespace {

using stilltest::Bytes;

constexpr const char* kTag = "TolvaEncoderHdrImageJpeg";

sp<TolvaFrame> frameOf(TolvaColorFormat format, int width, int height) {
    sp<TolvaFrame> frame = new TolvaFrame();
    EXPECT_TRUE(frame->allocate(format, width, height, width, height));
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getSize(); ++i) p[i] = uint8_t(60 + (i % width) + (i / width) % 50);
    return frame;
}

struct Segment {
    int marker;
    size_t at;  // offset of the FF
    int length;
};

std::vector<Segment> appSegments(const Bytes& file, size_t start) {
    std::vector<Segment> out;
    size_t at = start + 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xF0) == 0xE0) {
        const int length = (file[at + 2] << 8) | file[at + 3];
        out.push_back({file[at + 1], at, length});
        at += size_t(length) + 2;
    }
    return out;
}

struct Written {
    int result;
    Bytes file;
};

Written writeHdr(const TolvaGainmapInfo& info, size_t capacity = 1 << 20, const sp<TolvaUserData>& user = nullptr) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(capacity);
    EXPECT_EQ(0, writer->init(user, out.data(), int(out.size())));
    const int result = writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48),
                                       frameOf(TOLVA_COLOR_FORMAT_NV12, 16, 12), info, nullptr);
    out.resize(size_t(writer->finish()));
    return {result, out};
}

bool djpegDecodes(const Bytes& jpeg, const std::string& name) {
    return std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp(name, jpeg) + " >/dev/null 2>&1").c_str()) == 0;
}

struct InfoCase {
    const char* name;
    float minBoost, maxBoost, capacityMin, capacityMax, offset, gamma;  // boosts and capacities in stops
};

class TolvaEncoderHdrImageJpegInfo : public ::testing::TestWithParam<InfoCase> {};

TEST_P(TolvaEncoderHdrImageJpegInfo, ParametersReadBackAndLayoutHolds) {
    const InfoCase& c = GetParam();
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    for (int i = 0; i < kGainmapChannels; ++i) {
        info.minContentBoost[i] = c.minBoost;
        info.maxContentBoost[i] = c.maxBoost;
        info.offsetSdr[i] = info.offsetHdr[i] = c.offset;
        info.gamma[i] = c.gamma;
    }
    info.hdrCapacityMin = c.capacityMin;
    info.hdrCapacityMax = c.capacityMax;
    const Written w = writeHdr(info);
    ASSERT_EQ(0, w.result);
    const Bytes& file = w.file;
    ASSERT_GT(file.size(), 4u);

    sp<TolvaDecoder> decoder = TolvaDecoder::Create(file.data(), int(file.size()));
    ASSERT_NE(nullptr, decoder);
    ASSERT_TRUE(decoder->init(file.data(), int(file.size())));
    ASSERT_TRUE(decoder->hasGainmap());
    TolvaInfo read;
    ASSERT_TRUE(decoder->getGainmapInfo(&read));
    const TolvaGainmapInfo& r = read.gainmapInfo;
    EXPECT_NEAR(c.maxBoost, r.maxContentBoost[0], 1e-6);
    EXPECT_NEAR(c.minBoost, r.minContentBoost[0], 1e-6);
    EXPECT_NEAR(c.capacityMin, r.hdrCapacityMin, 1e-6);
    EXPECT_NEAR(c.capacityMax, r.hdrCapacityMax, 1e-6);
    EXPECT_NEAR(c.offset, r.offsetSdr[0], 1e-6);
    EXPECT_NEAR(c.offset, r.offsetHdr[0], 1e-6);
    EXPECT_NEAR(c.gamma, r.gamma[0], 1e-6);

    // Primary: XMP with 1024 trailing spaces, the 32-byte ISO version block, the MPF.
    ASSERT_EQ(0xFF, file[0]);
    ASSERT_EQ(0xD8, file[1]);
    const std::vector<Segment> primary = appSegments(file, 0);
    ASSERT_EQ(3u, primary.size());
    EXPECT_EQ(0xE1, primary[0].marker);
    EXPECT_EQ(std::string(1024, ' '),
              std::string(file.begin() + long(primary[0].at + 2 + primary[0].length - 1024),
                          file.begin() + long(primary[0].at + 2 + primary[0].length)));
    const std::string xmp(file.begin() + long(primary[0].at) + 33, file.begin() + long(primary[0].at) + 2 + primary[0].length);
    EXPECT_NE(std::string::npos, xmp.find("Container:Directory"));
    EXPECT_EQ(0xE2, primary[1].marker);
    EXPECT_EQ(34, primary[1].length);
    EXPECT_EQ(0xE2, primary[2].marker);
    EXPECT_EQ(88, primary[2].length);
    // The MPF's second entry points at the gain-map JPEG; entry 1's size is the primary's.
    const size_t mpf = primary[2].at;
    auto le32 = [&](size_t at) { return uint32_t(file[at]) | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    const uint32_t primarySize = le32(mpf + 62);
    const uint32_t gainmapSize = le32(mpf + 78);
    EXPECT_EQ(primarySize - (mpf + 8), le32(mpf + 82));
    ASSERT_EQ(file.size(), size_t(primarySize) + gainmapSize);
    EXPECT_NE(std::string::npos, xmp.find("Item:Length=\"" + std::to_string(gainmapSize) + "\""));

    // Gain-map JPEG: XMP, ISO metadata, MPF of length 32.
    ASSERT_EQ(0xFF, file[primarySize]);
    ASSERT_EQ(0xD8, file[primarySize + 1]);
    const std::vector<Segment> second = appSegments(file, primarySize);
    ASSERT_EQ(3u, second.size());
    EXPECT_EQ(0xE1, second[0].marker);
    const std::string gainmapXmp(file.begin() + long(second[0].at) + 33, file.begin() + long(second[0].at) + 2 + second[0].length);
    char max[64];
    snprintf(max, sizeof(max), "hdrgm:GainMapMax=\"%.6f\"", double(c.maxBoost));
    EXPECT_NE(std::string::npos, gainmapXmp.find(max)) << gainmapXmp;
    EXPECT_EQ(0xE2, second[1].marker);
    EXPECT_EQ(0, memcmp(&file[second[1].at + 4], "urn:iso:std:iso:ts:21496:-1", 28));
    // The ISO 21496-1 block, field by field: one channel, base colour space, headrooms = capacities.
    ASSERT_EQ(2 + 28 + 61, second[1].length);
    size_t at = second[1].at + 4 + 28;
    auto be32 = [&]() {
        const uint32_t v = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        at += 4;
        return v;
    };
    auto ratioU = [&]() {
        const uint32_t n = be32();
        return double(n) / be32();
    };
    auto ratioS = [&]() {
        const int32_t n = int32_t(be32());
        return double(n) / be32();
    };
    EXPECT_EQ(0, file[at] | file[at + 1] | file[at + 2] | file[at + 3]);  // minimum and writer version
    at += 4;
    EXPECT_EQ(0x40, file[at]);
    at += 1;
    EXPECT_NEAR(c.capacityMin, ratioU(), 1e-6);
    EXPECT_NEAR(c.capacityMax, ratioU(), 1e-6);
    if (c.minBoost < 0) {
        EXPECT_LT(int32_t(uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]), 0);
    }
    EXPECT_NEAR(c.minBoost, ratioS(), 1e-6);
    EXPECT_NEAR(c.maxBoost, ratioS(), 1e-6);
    EXPECT_NEAR(c.gamma, ratioU(), 1e-6);
    EXPECT_NEAR(c.offset, ratioS(), 1e-6);
    EXPECT_NEAR(c.offset, ratioS(), 1e-6);
    EXPECT_EQ(0xE2, second[2].marker);
    EXPECT_EQ(32, second[2].length);

    EXPECT_TRUE(djpegDecodes(file, std::string(c.name) + "-uhdr.jpg"));
    EXPECT_TRUE(djpegDecodes(Bytes(file.begin() + primarySize, file.end()), std::string(c.name) + "-gainmap.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TolvaEncoderHdrImageJpegInfo,
                         ::testing::Values(InfoCase{"defaults", 0.0f, 2.3f, 0.0f, 2.3f, 0.0f, 1.0f},
                                           InfoCase{"minHalf", -1.0f, 3.0f, 0.0f, 3.0f, 1.0f / 64, 1.0f},
                                           InfoCase{"max8", 0.0f, 8.0f, 3.0f, 8.0f, 1.0f / 64, 2.2f},
                                           InfoCase{"gamma22", -1.0f, 2.0f, 0.0f, 3.0f, 0.0f, 2.2f}),
                         [](const ::testing::TestParamInfo<InfoCase>& i) { return std::string(i.param.name); });

TEST(TolvaEncoderHdrImageJpeg, FactoryAndRepeatedInit) {
    platform::ScopedLogCapture logs;
    EXPECT_EQ(nullptr, TolvaEncoderHdrImage::Create(TolvaEncoderType(0)));
    EXPECT_TRUE(logs.contains("TolvaEncoderHdrImage", "Can not support type(0)"));
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    ASSERT_NE(nullptr, writer);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    EXPECT_EQ(0, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    EXPECT_GT(writer->finish(), 0);
    EXPECT_EQ(-1, writer->init(nullptr, out.data(), int(out.size())));
    EXPECT_TRUE(logs.contains(kTag, "already create encoder instance(1)"));
}

// The gain map is not copied past the caller's buffer: the call fails instead.
TEST(TolvaEncoderHdrImageJpeg, GainmapPastTheBufferFails) {
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    const Written whole = writeHdr(info);
    ASSERT_EQ(0, whole.result);
    platform::ScopedLogCapture logs;
    const Written cut = writeHdr(info, whole.file.size() - 1);
    EXPECT_EQ(-1, cut.result);
    EXPECT_TRUE(cut.file.empty());
    EXPECT_TRUE(logs.containsSubstring(kTag, "not enough output buffer("));
}

// A failed SDR encode is reported as a failure, and finish reports 0 bytes.
TEST(TolvaEncoderHdrImageJpeg, FailedSdrOnlyEncodeFails) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(64);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    EXPECT_EQ(-1, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    EXPECT_TRUE(logs.contains(kTag, "can not encode file"));
    EXPECT_EQ(0, writer->finish());
}

TEST(TolvaEncoderHdrImageJpeg, SdrOnlyWritesNoGainmapSegments) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    ASSERT_EQ(0, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32), nullptr));
    out.resize(size_t(writer->finish()));
    EXPECT_TRUE(appSegments(out, 0).empty());
}

TEST(TolvaEncoderHdrImageJpeg, MissingInputsFail) {
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1024);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    platform::ScopedLogCapture logs;
    TolvaGainmapInfo info;
    EXPECT_EQ(-1, writer->process(frameOf(TOLVA_COLOR_FORMAT_YUV420, 16, 16), nullptr, info, nullptr));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffers"));
    EXPECT_EQ(-1, writer->process(nullptr, nullptr, 0, nullptr));
    EXPECT_TRUE(logs.contains(kTag, "invalid input buffer"));
}

}  // namespace
}  // namespace android

namespace android {
namespace {

// A 10-bit picture: the engine makes the SDR base and the gain map, which ends up as the file's second picture.
TEST(TolvaEncoderHdrImageJpeg, GainmapFromHdrIsWritten) {
    sp<TolvaFrame> hdr = new TolvaFrame();
    ASSERT_TRUE(hdr->allocate(TOLVA_COLOR_FORMAT_P010, 64, 48));
    auto* samples = static_cast<uint16_t*>(hdr->getPixels());
    const int lumaSamples = 64 * 48;
    for (int i = 0; i < hdr->getSize() / 2; ++i) {
        samples[i] = uint16_t((i < lumaSamples ? 200 + (i % 64) * 12 : 512) << 6);
    }
    hdr->setColorTransfer(TOLVA_COLOR_TRANSFER_HLG);
    hdr->setColorGamut(TOLVA_COLOR_GAMUT_BT2100);
    sp<TolvaEncoderHdrImage> writer = TolvaEncoderHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1 << 20);
    ASSERT_EQ(0, writer->init(nullptr, out.data(), int(out.size())));
    ASSERT_EQ(0, writer->process(hdr, nullptr, 0, nullptr));
    ASSERT_NE(nullptr, writer->getFrame());
    out.resize(size_t(writer->finish()));
    sp<TolvaDecoder> decoder = TolvaDecoder::Create(out.data(), int(out.size()));
    ASSERT_NE(nullptr, decoder);
    ASSERT_TRUE(decoder->init(out.data(), int(out.size())));
    EXPECT_TRUE(decoder->hasGainmap());
    EXPECT_TRUE(djpegDecodes(out, "from-hdr.jpg"));
}

}  // namespace
}  // namespace android

namespace android {
namespace {

TEST(TolvaEncoderHdrImageJpeg, ConvertFrameToJpegWritesAPlainJpeg) {
    Bytes out(1 << 16);
    const int length =
            TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), out.data(), int(out.size()));
    ASSERT_GT(length, 0);
    out.resize(size_t(length));
    EXPECT_TRUE(djpegDecodes(out, "plain-lorq.jpg"));
    Bytes small(16);
    EXPECT_EQ(TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), small.data(), 16),
              LORQ_ERR_OUTBUF);
    EXPECT_LT(TolvaEncoderHdrImageJpeg::convertFrameToJpeg(frameOf(TOLVA_COLOR_FORMAT_NV12, 64, 48), out.data(), 100), 0);
}

}  // namespace
}  // namespace android
