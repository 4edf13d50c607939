// The on-the-fly Ultra HDR JPEG writer: the primary in strips, then the supplied gain map; the primary XMP that the
// writer put in names the gain map's true length even when the camera information carries an XMP segment first.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderOTFHdrImage.h"
#include "TolvaUserData.h"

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

}  // namespace
