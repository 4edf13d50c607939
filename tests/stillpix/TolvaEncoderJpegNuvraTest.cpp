// The on-the-fly JPEG writer over the capture encoder: parts of any height give the same file, with the EXIF
// thumbnail in IFD1 and the camera information; refusals of incomplete or oversized output.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "StillFixtures.h"
#include "TolvaEncoder.h"
#include "TolvaEncoderJpegNuvra.h"
#include "TolvaUserData.h"

namespace tolva_encoder_jpeg_nuvra_test {

namespace {

using android::sp;
using android::TolvaEncoder;
using android::TolvaFrame;
using stilltest::Bytes;

// 70 is not a multiple of 16 (4 * 16 + 6), so the last row of 16x16 blocks is incomplete and must
// be filled up by the writer.
constexpr int kWidth = 96, kHeight = 70;

sp<TolvaFrame> picture(int w, int h, int seed) {
    sp<TolvaFrame> f = new TolvaFrame();
    // EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in a
    // function with a result.
    EXPECT_TRUE(f->allocate(android::TOLVA_COLOR_FORMAT_YUV420, w, h));
    auto* p = static_cast<uint8_t*>(f->getPixels());
    // One repeatable pattern runs through all planes as a single byte sequence. With w = 96 and
    // seed 1, byte 100 is 700 + 1 + 3 = 704, which the mask cuts to 192.
    for (int i = 0; i < f->getPixelsSize(); ++i) p[i] = uint8_t((i * 7 + seed + (i / w) * 3) & 0xFF);
    return f;
}

// Rows [top, top + rows) of an I420 frame as a frame of its own (chroma from the chroma row of `top`).
sp<TolvaFrame> strip(const sp<TolvaFrame>& whole, int top, int rows) {
    sp<TolvaFrame> part = new TolvaFrame();
    EXPECT_TRUE(part->allocate(android::TOLVA_COLOR_FORMAT_YUV420, whole->getWidth(), rows));
    const android::PLOV_IMGB* s = whole->getPlovImgb();
    const android::PLOV_IMGB* d = part->getPlovImgb();
    // Each side advances by its own stride, since a strip need not have the row length of the
    // whole frame; just the visible width is copied.
    for (int r = 0; r < rows; ++r)
        memcpy(static_cast<uint8_t*>(d->a[0]) + size_t(r) * d->s[0],
               static_cast<uint8_t*>(s->a[0]) + size_t(top + r) * s->s[0], size_t(s->w[0]));
    // Chroma starts at row top / 2, so one-row strips at 2 and 3 both carry chroma row 1. The
    // second condition stops the copy at the end of the source plane when a strip's rounded-up
    // chroma height would reach past it.
    for (int c = 1; c < 3; ++c)
        for (int r = 0; r < d->h[c] && top / 2 + r < s->h[c]; ++r)
            memcpy(static_cast<uint8_t*>(d->a[c]) + size_t(r) * d->s[c],
                   static_cast<uint8_t*>(s->a[c]) + size_t(top / 2 + r) * s->s[c], size_t(s->w[c]));
    return part;
}

// Runs one complete on-the-fly session and returns the file. An empty result means that the writer
// refused, either when opening or when finishing.
Bytes writeInStrips(TolvaEncoder* encoder, int stripRows, size_t capacity = 1 << 20) {
    sp<TolvaFrame> whole = picture(kWidth, kHeight, 1);
    whole->setExif(stilltest::exifOfSize(200).data(), 200);
    sp<android::TolvaUserData> user = new android::TolvaUserData();
    const Bytes info = {'c', 'a', 'm', 'e', 'r', 'a'};
    user->setCameraInfo(info.data(), int(info.size()));
    Bytes out(capacity);
    if (!encoder->initOTF(whole, user, out.data(), int(out.size()))) return {};
    int lastFlags = 0;
    for (int top = 0; top < kHeight; top += stripRows) {
        bool last = false;
        EXPECT_TRUE(encoder->processCoverOTF(strip(whole, top, std::min(stripRows, kHeight - top)), last));
        lastFlags += last;
        // With 16-row strips the tops are 0, 16, 32, 48 and 64; the last strip has 6 rows and 64 +
        // 16 >= 70 predicts the flag.
        EXPECT_EQ(last, top + stripRows >= kHeight);
    }
    // Completion must be reported exactly once, whatever the strip height.
    EXPECT_EQ(lastFlags, 1);
    EXPECT_TRUE(encoder->processThumbnailOTF(picture(32, 24, 5)));
    const int size = encoder->finishOTF();
    if (size <= 0) return {};
    out.resize(size_t(size));
    return out;
}

TEST(TolvaEncoderJpegNuvra, StripsOfAnyHeightGiveTheSameFile) {
    sp<TolvaEncoder> encoder = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    ASSERT_NE(encoder, nullptr);
    // The reference file comes from a single strip of 70 rows. The same encoder object then serves
    // the later runs, so anything left over from one session would show up as a difference in the
    // next file.
    const Bytes whole = writeInStrips(encoder.get(), kHeight);
    ASSERT_GT(whole.size(), 4u);
    EXPECT_EQ(whole[0], 0xFF);
    EXPECT_EQ(whole[1], 0xD8);
    for (int rows : {16, 1}) EXPECT_EQ(writeInStrips(encoder.get(), rows), whole) << rows;
    // Odd strips: the same segments and size of picture.
    const Bytes odd = writeInStrips(encoder.get(), 17);
    ASSERT_FALSE(odd.empty());
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    // This call parses the header without decoding pixels, so it confirms the picture size and no
    // more.
    EXPECT_EQ(tjDecompressHeader3(tj, odd.data(), odd.size(), &w, &h, &sub, &space), 0);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    tjDestroy(tj);
    // The squeeze writer forwards its on-the-fly calls to this writer.
    sp<TolvaEncoder> sq = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_SQ);
    EXPECT_EQ(writeInStrips(sq.get(), 16), whole);

    // APP1 EXIF with the thumbnail in IFD1, then APP4 with the camera information.
    ASSERT_EQ(whole[2], 0xFF);
    ASSERT_EQ(whole[3], 0xE1);
    // The length field counts its own two bytes but not the marker, hence app1 - 2 bytes of
    // payload from offset 6, starting with the Exif signature that libexif looks for.
    const size_t app1 = (whole[4] << 8) | whole[5];
    ExifData* exif = exif_data_new_from_data(whole.data() + 6, unsigned(app1 - 2));
    ASSERT_NE(exif, nullptr);
    EXPECT_GT(exif->size, 0u);
    ASSERT_GE(exif->size, 2u);
    // libexif exposes the IFD1 thumbnail as data and size; FF D8 shows that it is a JPEG stream of
    // its own.
    EXPECT_EQ(exif->data[0], 0xFF);
    EXPECT_EQ(exif->data[1], 0xD8);
    exif_data_unref(exif);
    // SOI and the APP1 marker take two bytes each and the length covers the rest: a length of 500
    // puts the next marker at 504.
    const size_t app4 = 4 + app1;
    ASSERT_EQ(whole[app4], 0xFF);
    EXPECT_EQ(whole[app4 + 1], 0xE4);
    EXPECT_EQ(memcmp(&whole[app4 + 4], "camera", 6), 0);
    // djpeg also exits with a nonzero status for mere warnings about corrupt data, so 0 means that
    // the scan decoded without complaint.
    EXPECT_EQ(std::system(("djpeg -outfile /dev/null " + stilltest::writeTemp("otf.jpg", whole)).c_str()), 0);
}

TEST(TolvaEncoderJpegNuvra, RefusesIncompleteAndOversizedOutput) {
    sp<TolvaEncoder> encoder = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_NUVRA);
    EXPECT_EQ(encoder->finishOTF(), -1);  // nothing open
    bool last = false;
    EXPECT_FALSE(encoder->processCoverOTF(picture(kWidth, 16, 0), last));
    EXPECT_TRUE(writeInStrips(encoder.get(), 16, 64).empty());  // does not fit
    sp<TolvaFrame> whole = picture(kWidth, kHeight, 1);
    Bytes out(1 << 20);
    // The same encoder is opened again after the refusals above, so a failed session must not
    // block the next one.
    ASSERT_TRUE(encoder->initOTF(whole, nullptr, out.data(), int(out.size())));
    ASSERT_TRUE(encoder->processCoverOTF(strip(whole, 0, 16), last));
    // The refused strip adds no rows, so 16 of the 70 are present when finishOTF is called.
    EXPECT_FALSE(encoder->processCoverOTF(picture(kWidth / 2, 16, 0), last));  // another width
    EXPECT_EQ(encoder->finishOTF(), -1);                                        // rows missing
    sp<TolvaFrame> p010 = new TolvaFrame();
    ASSERT_TRUE(p010->allocate(android::TOLVA_COLOR_FORMAT_P010, 16, 16));
    EXPECT_FALSE(encoder->initOTF(p010, nullptr, out.data(), int(out.size())));
}

// A cover left unfinished after its scan outgrew the first scratch buffer is refused and released cleanly, and
// the writer takes the next cover whole.
TEST(TolvaEncoderJpegNuvra, AbandonedLargeCoverIsReleased) {
    constexpr int kW = 320, kH = 240;
    sp<TolvaFrame> noisy = new TolvaFrame();
    ASSERT_TRUE(noisy->allocate(android::TOLVA_COLOR_FORMAT_YUV420, kW, kH));
    auto* p = static_cast<uint8_t*>(noisy->getPixels());
    uint32_t seed = 12345;
    // Noise barely compresses, which makes the scan long. The fixed seed gives the same bytes on
    // each run, and the shift takes the top byte of the generator, whose low bits repeat quickly.
    for (int i = 0; i < noisy->getPixelsSize(); ++i) p[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    Bytes out(4 << 20);
    for (int round = 0; round < 2; ++round) {
        sp<TolvaEncoder> encoder = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_JPEG_NUVRA);
        ASSERT_TRUE(encoder->initOTF(noisy, nullptr, out.data(), int(out.size())));
        bool last = false;
        // Five strips, tops 0 to 160, deliver 200 of the 240 rows, so the cover stays incomplete.
        for (int top = 0; top < kH - 40; top += 40) ASSERT_TRUE(encoder->processCoverOTF(strip(noisy, top, 40), last));
        EXPECT_FALSE(last);
        EXPECT_EQ(encoder->finishOTF(), -1);
        // Reopening on the same object after the failed finish must start from row 0 again.
        ASSERT_TRUE(encoder->initOTF(noisy, nullptr, out.data(), int(out.size())));
        for (int top = 0; top < kH; top += 40) ASSERT_TRUE(encoder->processCoverOTF(strip(noisy, top, 40), last));
        EXPECT_TRUE(last);
        const int size = encoder->finishOTF();
        ASSERT_GT(size, 64 * 1024);  // the scan grew its scratch buffer
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, sub = 0, space = 0;
        EXPECT_EQ(tjDecompressHeader3(tj, out.data(), size_t(size), &w, &h, &sub, &space), 0);
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        tjDestroy(tj);
        // The session stays open when `encoder` goes out of scope at the end of this round, so the
        // object is released in the middle of a cover. The second round then works with a new
        // encoder.
        if (round == 0) ASSERT_TRUE(encoder->initOTF(noisy, nullptr, out.data(), int(out.size())));  // left open
    }
}

}  // namespace

}  // namespace tolva_encoder_jpeg_nuvra_test
