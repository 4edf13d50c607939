// The on-the-fly Ultra HDR JPEG writer: the primary in strips, then the supplied gain map; the primary XMP that the
// writer put in names the gain map's true length even when the camera information carries an XMP segment first;
// a gain map made from the HDR picture gives its light back from the decoded file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HdrLight.h"
#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderOTFHdrImage.h"
#include "TolvaUltraHdr.h"
#include "TolvaUserData.h"

namespace tolva_encoder_otf_hdr_image_jpeg_test {

namespace {

using namespace android;
using stilltest::Bytes;

sp<TolvaFrame> frameOf(TolvaColorFormat format, int width, int height, int rowsFrom = 0) {
    sp<TolvaFrame> frame = new TolvaFrame();
    EXPECT_TRUE(frame->allocate(format, width, height, width, height));
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getSize(); ++i) p[i] = uint8_t(60 + (i % width) + (i / width + rowsFrom) % 50);
    return frame;
}

std::string cameraXmpText() { return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">camera</x:xmpmeta>"; }

// Cover 64 x 48 in strips of 16 rows, a thumbnail, then a 16 x 12 gain map with a max boost of 3 stops.
Bytes writeOtf(const sp<TolvaUserData>& user) {
    sp<TolvaEncoderOTFHdrImage> writer = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    EXPECT_NE(writer, nullptr);
    Bytes out(1 << 20);
    sp<TolvaFrame> cover = frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48);
    if (writer->init(cover, user, out.data(), int(out.size())) != 0) return {};
    for (int top = 0; top < 48; top += 16) {
        bool last = false;
        EXPECT_EQ(writer->processCover(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 16, top), last), 0);
    }
    EXPECT_EQ(writer->processThumbnail(frameOf(TOLVA_COLOR_FORMAT_YUV420, 16, 12)), 0);
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    info.maxContentBoost[0] = info.maxContentBoost[1] = info.maxContentBoost[2] = 3.0f;
    info.hdrCapacityMax = 3.0f;
    EXPECT_EQ(writer->processGainmap(frameOf(TOLVA_COLOR_FORMAT_NV12, 16, 12), info), 0);
    const int size = writer->finish();
    if (size <= 0) return {};
    out.resize(size_t(size));
    return out;
}

// The length the writer's primary XMP should name: from the gain map's SOI to the end.
std::string trueLength(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    const size_t gainmapAt = text.find(std::string("\xFF\xD8\xFF\xE1", 4), 2);
    return gainmapAt == std::string::npos ? "" : "Item:Length=\"" + std::to_string(file.size() - gainmapAt) + "\"";
}

TEST(TolvaEncoderOTFHdrImageJpeg, GainmapReadsBack) {
    const Bytes out = writeOtf(nullptr);
    ASSERT_FALSE(out.empty());
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text.find("1178683726"), std::string::npos);
    EXPECT_NE(text.find(trueLength(out)), std::string::npos);
    sp<TolvaDecoder> decoder = TolvaDecoder::Create(out.data(), int(out.size()));
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->init(out.data(), int(out.size())));
    ASSERT_TRUE(decoder->hasGainmap());
    TolvaInfo read;
    ASSERT_TRUE(decoder->getGainmapInfo(&read));
    EXPECT_NEAR(read.gainmapInfo.maxContentBoost[0], 3.0, 1e-6);
    ASSERT_TRUE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420));
    sp<TolvaFrame> gainmap = decoder->process(TOLVA_DECODE_MODE_GAINMAP);
    ASSERT_NE(gainmap, nullptr);
    EXPECT_EQ(gainmap->getWidth(), 16);
}

TEST(TolvaEncoderOTFHdrImageJpeg, CameraXmpBeforeTheWritersXmpStaysUntouched) {
    // Camera information that is itself an XMP APP1 segment, copied unchanged before the writer's segments.
    const Bytes cameraXmp = stilltest::segment(0xE1, stilltest::xmpPayload(cameraXmpText()));
    sp<TolvaUserData> user = new TolvaUserData();
    user->setCameraInfo(cameraXmp.data(), int(cameraXmp.size()));
    const Bytes out = writeOtf(user);
    ASSERT_FALSE(out.empty());
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find(std::string(cameraXmp.begin(), cameraXmp.end())), std::string::npos);
    EXPECT_EQ(text.find("1178683726"), std::string::npos);
    EXPECT_NE(text.find(trueLength(out)), std::string::npos);
}

TEST(TolvaEncoderOTFHdrImageJpeg, GainmapPastTheBufferFails) {
    sp<TolvaEncoderOTFHdrImage> writer = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    sp<TolvaFrame> cover = frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48);
    Bytes out(4000);
    ASSERT_EQ(writer->init(cover, nullptr, out.data(), int(out.size())), 0);
    bool last = false;
    ASSERT_EQ(writer->processCover(cover, last), 0);
    ASSERT_EQ(writer->processThumbnail(frameOf(TOLVA_COLOR_FORMAT_YUV420, 16, 12)), 0);
    const int primary = writer->finish();
    ASSERT_GT(primary, 0);
    TolvaGainmapInfo info;
    info.setQorDefault("image/jpeg");
    // A noisy gain map the size of the cover does not fit what is left of 4000 bytes.
    sp<TolvaFrame> noisy = frameOf(TOLVA_COLOR_FORMAT_NV12, 64, 48);
    auto* p = static_cast<uint8_t*>(noisy->getPixels());
    for (int i = 0; i < noisy->getSize(); ++i) p[i] = uint8_t(i * 2654435761u >> 24);
    EXPECT_EQ(writer->processGainmap(noisy, info), -1);
    EXPECT_EQ(writer->finish(), primary);
    EXPECT_EQ(TolvaEncoderOTFHdrImage::Create(TolvaEncoderType(0)), nullptr);
}

// A gain map needs resizing when it has at least the cover's pixels, and only once a cover was given.
TEST(TolvaEncoderOTFHdrImageJpeg, GainmapOfTheCoversSizeNeedsResizing) {
    sp<TolvaEncoderOTFHdrImage> writer = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    EXPECT_FALSE(writer->needResizeGainmap(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48)));
    Bytes out(1 << 16);
    ASSERT_EQ(writer->init(frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48), nullptr, out.data(), int(out.size())), 0);
    EXPECT_TRUE(writer->needResizeGainmap(frameOf(TOLVA_COLOR_FORMAT_NV12, 48, 64)));
    EXPECT_FALSE(writer->needResizeGainmap(frameOf(TOLVA_COLOR_FORMAT_NV12, 64 * 48 - 1, 1)));
    EXPECT_FALSE(writer->needResizeGainmap(nullptr));
}

// Rows [top, top + rows) of an I420 frame as a frame of their own.
sp<TolvaFrame> stripOf(const sp<TolvaFrame>& frame, int top, int rows) {
    const int w = frame->getWidth(), s = frame->getStride(), e = frame->getElevation();
    sp<TolvaFrame> strip = new TolvaFrame();
    EXPECT_TRUE(strip->allocate(TOLVA_COLOR_FORMAT_YUV420, w, rows));
    const auto* from = static_cast<const uint8_t*>(frame->getPixels());
    auto* to = static_cast<uint8_t*>(strip->getPixels());
    for (int y = 0; y < rows; ++y) memcpy(to + size_t(y) * w, from + size_t(top + y) * s, size_t(w));
    const uint8_t* fromChroma = from + size_t(s) * e;
    uint8_t* toChroma = to + size_t(w) * rows;
    for (int plane = 0; plane < 2; ++plane) {
        for (int y = 0; y < rows / 2; ++y) {
            memcpy(toChroma + size_t(plane) * (w / 2) * (rows / 2) + size_t(y) * (w / 2),
                   fromChroma + size_t(plane) * (s / 2) * (e / 2) + size_t(top / 2 + y) * (s / 2), size_t(w / 2));
        }
    }
    return strip;
}

// The gain map made from the HDR picture once the primary is in: the strips are the converter's own SDR picture of
// it, so the map fits the primary and the decoded file gives the HDR light.
TEST(TolvaEncoderOTFHdrImageJpeg, GainmapFromTheHdrPictureGivesItsLight) {
    constexpr int kW = 1024, kH = 32, kStrip = 16;
    auto code = [](int x, int) { return x * 1023 / (kW - 1); };
    stilltest::HdrPicture hdr = stilltest::p010(kW, kH, TOLVA_COLOR_TRANSFER_HLG, code);
    sp<TolvaUltraHdr> converter = new TolvaUltraHdr();
    sp<TolvaHdrImageFrame> converted = converter->process(hdr.frame, TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_NE(converted, nullptr);
    sp<TolvaFrame> sdr = converted->getFrame(HDR_IMAGE_ROLE_SDR);

    sp<TolvaEncoderOTFHdrImage> writer = TolvaEncoderOTFHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    Bytes out(1 << 20);
    ASSERT_EQ(writer->init(sdr, nullptr, out.data(), int(out.size())), 0);
    for (int top = 0; top < kH; top += kStrip) {
        bool last = top + kStrip == kH;
        ASSERT_EQ(writer->processCover(stripOf(sdr, top, kStrip), last), 0);
    }
    ASSERT_EQ(writer->processThumbnail(frameOf(TOLVA_COLOR_FORMAT_YUV420, 16, 12)), 0);
    ASSERT_EQ(writer->processGainmap(hdr.frame, nullptr, 0), 0);
    ASSERT_NE(writer->getFrame(), nullptr);
    const int size = writer->finish();
    ASSERT_GT(size, 0);
    out.resize(size_t(size));
    EXPECT_NE(std::string(out.begin(), out.end()).find(trueLength(out)), std::string::npos);

    stilltest::DecodedGainmapFile decoded;
    ASSERT_TRUE(stilltest::decodeGainmapFile(out, &decoded));
    const stilltest::Reconstruction r = stilltest::reconstruct(decoded.primary, decoded.map, decoded.info);
    const stilltest::Excess e = stilltest::lightExcess(
        r, kW, kH, [&](int x, int y) { return stilltest::hlgGreyRelative(code(x, y) / 1023.0); },
        stilltest::kJpegRelativeLoss, stilltest::kJpegAbsoluteLoss);
    EXPECT_LE(e.worst, 1.0) << "at " << e.x << "," << e.y;
}

}  // namespace

}  // namespace tolva_encoder_otf_hdr_image_jpeg_test
