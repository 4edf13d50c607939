// The stereo JPEG writers: primary with stereo XMP, record and MPF, then the sub JPEG with its own XMP; the
// degraded file when the sub picture cannot be written; refusals; the HEIF stereo pair group.
#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderStereoImage.h"

namespace tolva_encoder_stereo_image_test {

namespace {

using namespace android;
using stilltest::Bytes;

// The last two allocate arguments repeat the picture size, and the fill runs over getSize() bytes,
// so the chroma gets the pattern too. Taking i / width as the row, a 64 x 48 luma plane spans 40
// to 40 + 63 + 47 = 150, and the byte cast does not wrap.
sp<TolvaFrame> frameOf(TolvaColorFormat format, int width, int height) {
    sp<TolvaFrame> frame = new TolvaFrame();
    EXPECT_TRUE(frame->allocate(format, width, height, width, height));
    auto* p = static_cast<uint8_t*>(frame->getPixels());
    for (int i = 0; i < frame->getSize(); ++i) p[i] = uint8_t(40 + (i % width) + (i / width) % 60);
    return frame;
}

// Judges by the exit status of the external djpeg tool, which is nonzero for warnings as well as
// errors, so a picture with damaged data also counts as undecodable. A machine without djpeg gives
// false too.
bool djpegDecodes(const Bytes& jpeg, const std::string& name) {
    return std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp(name, jpeg) + " >/dev/null 2>&1").c_str()) == 0;
}

// Offset of the sub JPEG (its SOI and XMP APP1) after the primary, or npos.
size_t subOffset(const std::string& text) { return text.find(std::string("\xFF\xD8\xFF\xE1", 4), 2); }

TEST(TolvaEncoderStereoImageJpeg, WritesBothEyesWithStereoXmpAndMpf) {
    sp<TolvaEncoderStereoImage> writer = TolvaEncoderStereoImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    ASSERT_NE(writer, nullptr);
    Bytes out(1 << 20);
    ASSERT_EQ(writer->init(nullptr, out.data(), int(out.size())), 0);
    TolvaStereoFrames frames{};
    frames.primary = frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48);
    frames.primaryPosition = TolvaStereoImagePosition(1);
    frames.sub = frameOf(TOLVA_COLOR_FORMAT_YUV420, 64, 48);
    frames.subPosition = TolvaStereoImagePosition(2);
    frames.metadata.minimumVersion = 1;
    ASSERT_EQ(writer->process(frames), 0);
    out.resize(size_t(writer->finish()));
    const std::string text(out.begin(), out.end());
    const size_t sub = subOffset(text);
    ASSERT_NE(sub, std::string::npos);
    const std::string primary = text.substr(0, sub), second = text.substr(sub);
    EXPECT_NE(primary.find("Border=\"Left\""), std::string::npos);
    EXPECT_NE(second.find("Border=\"Right\""), std::string::npos);
    // The stereo record's APP2 segment (length 233) and the MPF pointing at the sub JPEG.
    bool stereoSegment = false;
    // Starts after the two SOI bytes and goes on only while the marker is APP0 to APP15 (0xE0 to
    // 0xEF), so it stops before the tables and the coded picture, where a length field could not
    // be trusted.
    for (size_t at = 2; at + 4 < primary.size() && uint8_t(primary[at]) == 0xFF && (uint8_t(primary[at + 1]) & 0xF0) == 0xE0;) {
        const int length = uint8_t(primary[at + 2]) << 8 | uint8_t(primary[at + 3]);
        if (uint8_t(primary[at + 1]) == 0xE2 && length == 233) stereoSegment = true;
        // The length counts its own two bytes but not the two marker bytes, hence the extra 2: the
        // segment of length 233 takes 235 bytes in the file.
        at += size_t(length) + 2;
    }
    EXPECT_TRUE(stereoSegment);
    // The explicit length 4 keeps the terminating zero in the search string; without it the
    // literal would end at "MPF".
    const size_t mpf = primary.find(std::string("MPF\0", 4));
    ASSERT_NE(mpf, std::string::npos);
    // MPF offsets count from the TIFF header right after the signature, not from the start of the
    // file, so the positions below are relative to this point.
    const size_t tiff = mpf + 4;
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would otherwise
    // spread its sign over the upper bytes. It reads from the whole file, so its positions are
    // file offsets.
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(text[at])) | uint32_t(uint8_t(text[at + 1])) << 8 | uint32_t(uint8_t(text[at + 2])) << 16 |
               uint32_t(uint8_t(text[at + 3])) << 24;
    };
    // The first 16-byte entry starts at 50: 8 bytes of header, 2 of tag count, three 12-byte tags
    // and 4 for the next directory. Its size field follows 4 attribute bytes, at 54; the second
    // entry starts at 66, with its size at 70 and its offset at 74.
    EXPECT_EQ(le32(tiff + 54), sub);               // entry 1 size: the primary
    EXPECT_EQ(le32(tiff + 74), sub - tiff);        // entry 2 offset from the TIFF header
    EXPECT_EQ(le32(tiff + 70), out.size() - sub);  // entry 2 size
    EXPECT_TRUE(djpegDecodes(Bytes(out.begin(), out.begin() + long(sub)), "stereo-primary.jpg"));
    EXPECT_TRUE(djpegDecodes(Bytes(out.begin() + long(sub), out.end()), "stereo-sub.jpg"));
}

TEST(TolvaEncoderStereoImageJpeg, UnwritableSubLeavesAValidPrimaryAndMissingPicturesAreRefused) {
    sp<TolvaEncoderStereoImage> writer = TolvaEncoderStereoImage::Create(TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    Bytes out(1 << 20);
    ASSERT_EQ(writer->init(nullptr, out.data(), int(out.size())), 0);
    TolvaStereoFrames frames{};
    frames.primary = frameOf(TOLVA_COLOR_FORMAT_YUV420, 32, 32);
    frames.primaryPosition = TolvaStereoImagePosition(1);
    frames.subPosition = TolvaStereoImagePosition(2);
    // Without a sub picture process refuses with -3, and the same writer can still take a complete
    // set of frames afterwards.
    EXPECT_EQ(writer->process(frames), -3);
    frames.sub = frameOf(TOLVA_COLOR_FORMAT_P010, 32, 32);  // the squeeze encoder takes no P010
    // A sub that is present but cannot be encoded is not an error for the caller: the result is 0
    // and the file holds the primary alone.
    ASSERT_EQ(writer->process(frames), 0);
    out.resize(size_t(writer->finish()));
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(subOffset(text), std::string::npos);
    // The primary must not carry stereo XMP either, or it would announce a second eye that the
    // file does not have.
    EXPECT_EQ(text.find("Border"), std::string::npos);
    EXPECT_TRUE(djpegDecodes(out, "stereo-alone.jpg"));
    EXPECT_EQ(TolvaEncoderStereoImage::Create(TOLVA_ENCODER_TYPE_HEIF), nullptr);
    EXPECT_EQ(writer->init(nullptr, out.data(), int(out.size())), -1);  // one init per writer
}

TEST(TolvaEncoderStereoHdrImageJpeg, StoresTheSecondPictureAsTheSub) {
    sp<TolvaEncoderStereoHdrImage> writer = TolvaEncoderStereoHdrImage::Create(TOLVA_ENCODER_TYPE_JPEG_SQ);
    ASSERT_NE(writer, nullptr);
    Bytes out(1 << 20);
    ASSERT_EQ(writer->init(nullptr, out.data(), int(out.size())), 0);
    TolvaStereoHdrFrames frames{};
    frames.sdr = frameOf(TOLVA_COLOR_FORMAT_YUV420, 48, 32);
    EXPECT_EQ(writer->process(frames), -3);
    frames.second = frameOf(TOLVA_COLOR_FORMAT_YUV420, 48, 32);
    // The positions are swapped against the plain stereo test, so the main picture must be
    // labelled Right and the sub Left. This shows that the labels follow the positions and not the
    // order in the file.
    frames.mainPosition = TolvaStereoImagePosition(2);
    frames.subPosition = TolvaStereoImagePosition(1);
    ASSERT_EQ(writer->process(frames), 0);
    out.resize(size_t(writer->finish()));
    const std::string text(out.begin(), out.end());
    const size_t sub = subOffset(text);
    ASSERT_NE(sub, std::string::npos);
    EXPECT_NE(text.substr(0, sub).find("Border=\"Right\""), std::string::npos);
    EXPECT_NE(text.substr(sub).find("Border=\"Left\""), std::string::npos);
    EXPECT_EQ(TolvaEncoderStereoHdrImage::Create(TolvaEncoderType(0)), nullptr);
}

}  // namespace

namespace {

using namespace android;
using stilltest::Bytes;

// Reads without a bounds check; callers make sure that at + 4 lies within the file.
uint32_t be32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The entity ids of the file's stereo pair group (empty when there is none).
std::vector<uint32_t> stereoGroup(const Bytes& file) {
    const std::string text(file.begin(), file.end());
    // The match is the box's type field, so the version and flags sit at +4, the group id at +8,
    // the count at +12 and the ids from +16.
    const size_t at = text.find("ster");
    if (at == std::string::npos || at + 20 > file.size()) return {};
    const uint32_t count = be32(file, at + 12);  // after version/flags and the group id
    std::vector<uint32_t> ids;
    // The count comes from the file, so each id is also checked against the file's end; a count
    // that is too large gives a short list instead of a read past the buffer.
    for (uint32_t k = 0; k < count && at + 16 + 4 * (k + 1) <= file.size(); ++k) ids.push_back(be32(file, at + 16 + 4 * k));
    return ids;
}

struct StereoCase {
    int mainPosition, subPosition;
    const char* logged;
    uint32_t left, right;  // item ids in the group: cover 1, thumbnail 2, gain map 3, main 4, sub 5
};

class StereoHeif : public ::testing::TestWithParam<StereoCase> {};

// Writes one HEIF per position pair, then checks the logged positions, the order of ids in the
// group and that two readers accept the file.
TEST_P(StereoHeif, PicturesGoIntoTheStereoGroupLeftFirst) {
    const StereoCase& c = GetParam();
    sp<TolvaEncoderStereoHdrImage> writer = TolvaEncoderStereoHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_NE(writer, nullptr);
    Bytes out(1 << 20);
    ASSERT_EQ(writer->init(nullptr, out.data(), int(out.size())), 0);
    TolvaStereoHdrFrames frames{};
    frames.sdr = stilltest::smoothYuvFrame(128, 96);
    frames.thumbnail = stilltest::smoothYuvFrame(64, 48, 1);
    frames.main = stilltest::smoothYuvFrame(128, 96, 2);
    frames.sub = stilltest::smoothYuvFrame(128, 96, 3);
    frames.mainPosition = TolvaStereoImagePosition(c.mainPosition);
    frames.subPosition = TolvaStereoImagePosition(c.subPosition);
    // The capture has to exist before process runs, since the positions are logged during that
    // call.
    platform::ScopedLogCapture log;
    ASSERT_EQ(writer->process(frames), 0);
    out.resize(size_t(writer->finish()));
    EXPECT_TRUE(log.containsSubstring("TolvaEncoderStereoHdrImageHeif", c.logged)) << c.logged;
    EXPECT_EQ(stereoGroup(out), (std::vector<uint32_t>{c.left, c.right}));

    // Our reader still finds cover, thumbnail and gain map; libheif lists both stereo pictures as top-level images.
    sp<TolvaDecoder> d = TolvaDecoder::Create(out.data(), int(out.size()));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->init(out.data(), int(out.size())));
    EXPECT_TRUE(d->hasGainmap());
    heif_context* ctx = heif_context_alloc();
    // libheif reads straight from out here, so the buffer must stay unchanged and alive until the
    // context is freed.
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, out.data(), out.size(), nullptr).code, heif_error_Ok);
    std::vector<heif_item_id> ids(size_t(heif_context_get_number_of_top_level_images(ctx)));
    heif_context_get_list_of_top_level_image_IDs(ctx, ids.data(), int(ids.size()));
    EXPECT_NE(std::find(ids.begin(), ids.end(), heif_item_id(4)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), heif_item_id(5)), ids.end());
    heif_context_free(ctx);
}

// In the first case the main picture is Right, so the sub's id 5 comes before 4. In the last the
// main position is unknown, and a Right sub leaves the main picture the left place: 4, 5.
INSTANTIATE_TEST_SUITE_P(Positions, StereoHeif,
                         ::testing::Values(StereoCase{2, 1, "Stereo : main(Right), sub(Left)", 5, 4},
                                           StereoCase{1, 2, "Stereo : main(Left), sub(Right)", 4, 5},
                                           StereoCase{0, 2, "Stereo : main(Unknown), sub(Right)", 4, 5}));

TEST(TolvaEncoderStereoHdrImageHeif, MissingPicturesAndShortOutputFail) {
    sp<TolvaEncoderStereoHdrImage> writer = TolvaEncoderStereoHdrImage::Create(TOLVA_ENCODER_TYPE_HEIF);
    // The writer is told of 400 bytes only; the 64 behind them hold a pattern that shows any write
    // past the limit.
    Bytes out(400 + 64, 0xA5);
    ASSERT_EQ(writer->init(nullptr, out.data(), 400), 0);
    TolvaStereoHdrFrames frames{};
    frames.sdr = stilltest::smoothYuvFrame(64, 48);
    frames.main = stilltest::smoothYuvFrame(64, 48, 1);
    EXPECT_EQ(writer->process(frames), -3);
    frames.sub = stilltest::smoothYuvFrame(64, 48, 2);
    // The picture set is now accepted, so the result changes from -3 to -1, and finish below
    // reports 0 bytes for the failed file.
    EXPECT_EQ(writer->process(frames), -1);  // the file does not fit 400 bytes
    for (size_t i = 400; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
    EXPECT_EQ(writer->finish(), 0);
}

}  // namespace

}  // namespace tolva_encoder_stereo_image_test
