// The HEIF writer read back by our decoder and by libheif: cover, thumbnail, rotation, ICC and EXIF; the on-the-fly
// writer against the whole-picture writer; refused formats, call order and an output buffer one byte short.
#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <platform/LogCapture.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "StillFixtures.h"
#include "TolvaDecoder.h"
#include "TolvaEncoderHeif.h"
#include "corvel/Corvel.h"

namespace {

using android::sp;
using android::TolvaDecoder;
using android::TolvaEncoder;
using android::TolvaEncoderHeif;
using android::TolvaFrame;
using android::TolvaInfo;
using stilltest::Bytes;
using stilltest::decodePrimary;
using stilltest::lumaOf;
using stilltest::psnr;

constexpr double kMinPsnr = 38.0;
constexpr int kCanary = 64;

// Whole-picture write into a buffer of `capacity` followed by canary bytes; the bytes written (<= 0 on failure).
int writeWhole(const sp<TolvaFrame>& cover, const sp<TolvaFrame>& thumb, Bytes& out, int capacity) {
    out.assign(size_t(capacity) + kCanary, 0xA5);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    if (enc == nullptr || !enc->init(nullptr, out.data(), capacity)) return -1;
    const bool ok = enc->process(cover, thumb);
    const int n = enc->finish();
    return ok ? n : -1;
}

bool canaryIntact(const Bytes& out, int capacity) {
    for (size_t i = size_t(capacity); i < out.size(); ++i)
        if (out[i] != 0xA5) return false;
    return true;
}

TEST(TolvaEncoderHeif, WholePictureReadsBackThroughOurDecoderAndLibheif) {
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(320, 240);
    sp<TolvaFrame> thumb = stilltest::smoothYuvFrame(160, 120, 7);
    ASSERT_NE(cover, nullptr);
    const Bytes exif = stilltest::exifOfSize(200);
    const Bytes icc = stilltest::iccProfile(200);
    cover->setExif(exif.data(), int(exif.size()));
    cover->setIcc(icc.data(), int(icc.size()));
    cover->setRotation(90);
    Bytes out;
    const int n = writeWhole(cover, thumb, out, 1 << 20);
    ASSERT_GT(n, 0);
    const Bytes file(out.begin(), out.begin() + n);

    TolvaInfo info;
    sp<TolvaFrame> back = decodePrimary(file, &info);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(info.cover.width, 320);
    EXPECT_EQ(info.cover.height, 240);
    EXPECT_EQ(info.cover.rotation, 90);
    EXPECT_EQ(info.cover.iccSize, int(icc.size()));
    EXPECT_EQ(info.thumbnail.width, 160);
    EXPECT_EQ(info.thumbnail.height, 120);
    EXPECT_GT(back->getExifSize(), 0);
    const Bytes y = lumaOf(back);
    ASSERT_EQ(y.size(), size_t(320 * 240));
    EXPECT_GE(psnr(y.data(), static_cast<const uint8_t*>(cover->getPixels()), y.size()), kMinPsnr);

    heif_context* ctx = heif_context_alloc();
    ASSERT_EQ(heif_context_read_from_memory_without_copy(ctx, file.data(), file.size(), nullptr).code, heif_error_Ok);
    heif_image_handle* primary = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &primary).code, heif_error_Ok);
    EXPECT_EQ(heif_image_handle_get_number_of_thumbnails(primary), 1);
    heif_image* img = nullptr;
    EXPECT_EQ(heif_decode_image(primary, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    heif_image_release(img);
    heif_image_handle_release(primary);
    heif_context_free(ctx);
}

TEST(TolvaEncoderHeif, OnTheFlyPartsDecodeLikeTheWholePicture) {
    constexpr int kW = 256, kH = 256, kParts = 8;
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(kW, kH);
    sp<TolvaFrame> thumb = stilltest::smoothYuvFrame(128, 96, 3);
    Bytes whole;
    const int n = writeWhole(cover, thumb, whole, 1 << 20);
    ASSERT_GT(n, 0);

    Bytes out(1 << 20);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_TRUE(enc->initOTF(cover, nullptr, out.data(), int(out.size())));
    const uint8_t* src = static_cast<const uint8_t*>(cover->getPixels());
    const int rows = kH / kParts;
    bool last = false;
    for (int k = 0; k < kParts; ++k) {
        // Each part is its own I420 picture of `rows` rows.
        sp<TolvaFrame> part = new TolvaFrame();
        ASSERT_TRUE(part->allocate(android::TOLVA_COLOR_FORMAT_YUV420, kW, rows));
        uint8_t* p = static_cast<uint8_t*>(part->getPixels());
        memcpy(p, src + size_t(k) * rows * kW, size_t(rows) * kW);
        for (int c = 0; c < 2; ++c)
            memcpy(p + size_t(kW) * rows + size_t(c) * (kW / 2) * (rows / 2),
                   src + size_t(kW) * kH + size_t(c) * (kW / 2) * (kH / 2) + size_t(k) * (rows / 2) * (kW / 2),
                   size_t(rows / 2) * (kW / 2));
        ASSERT_TRUE(enc->processCoverOTF(part, last)) << k;
        EXPECT_EQ(last, k == kParts - 1);
    }
    ASSERT_TRUE(enc->processThumbnailOTF(thumb));
    const int m = enc->finishOTF();
    ASSERT_GT(m, 0);
    TolvaInfo info;
    sp<TolvaFrame> a = decodePrimary(Bytes(whole.begin(), whole.begin() + n));
    sp<TolvaFrame> b = decodePrimary(Bytes(out.begin(), out.begin() + m), &info);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(info.thumbnail.width, 128);
    EXPECT_EQ(lumaOf(a), lumaOf(b));
}

TEST(TolvaEncoderHeif, FormatsWithoutWriterCodeAreRefused) {
    for (auto format : {android::TOLVA_COLOR_FORMAT_SCRGB, android::TOLVA_COLOR_FORMAT_P010,
                        android::TOLVA_COLOR_FORMAT_RGBA1010102}) {
        sp<TolvaFrame> f = new TolvaFrame();
        ASSERT_TRUE(format == android::TOLVA_COLOR_FORMAT_SCRGB ? f->allocate(format, 16, 16, 16 * 8, 16)
                                                                 : f->allocate(format, 16, 16));
        platform::ScopedLogCapture log;
        EXPECT_EQ(TolvaEncoderHeif::convertHeifImage(f, TolvaEncoderHeif::ROLE_COVER), nullptr);
        EXPECT_TRUE(log.contains("TolvaEncoderHeif", "can not support color format(" + std::to_string(format) + ")"));
        Bytes out;
        EXPECT_LE(writeWhole(f, nullptr, out, 4096), 0);
    }
}

TEST(TolvaEncoderHeif, CallsOutOfOrderFail) {
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    platform::ScopedLogCapture log;
    EXPECT_FALSE(enc->process(stilltest::smoothYuvFrame(16, 16), sp<TolvaFrame>()));
    EXPECT_TRUE(log.contains("TolvaEncoderHeif", "do not exist handle"));
    bool last = false;
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(16, 16), last));
    EXPECT_TRUE(log.contains("TolvaEncoderHeif", "no instance"));
    EXPECT_EQ(enc->finishOTF(), -1);
    EXPECT_FALSE(enc->process(stilltest::smoothYuvFrame(16, 16), "/tmp/unused.heic"));
}

TEST(TolvaEncoderHeif, BadGeometryAndShortBuffersFailWithoutOverrun) {
    sp<TolvaFrame> cover = stilltest::smoothYuvFrame(64, 48);
    Bytes out;
    const int n = writeWhole(cover, nullptr, out, 1 << 20);
    ASSERT_GT(n, 0);
    EXPECT_LE(writeWhole(cover, nullptr, out, n - 1), 0);
    EXPECT_TRUE(canaryIntact(out, n - 1));
    EXPECT_EQ(writeWhole(cover, nullptr, out, n), n);

    // Pixels smaller than the geometry says are refused before encoding.
    sp<TolvaFrame> shortFrame = stilltest::smoothYuvFrame(64, 48);
    shortFrame->setPixels(shortFrame->getPixels(), 64 * 48);
    EXPECT_LE(writeWhole(shortFrame, nullptr, out, 1 << 20), 0);

    // A part wider than the cover or past its last row is refused.
    Bytes otf(1 << 20);
    sp<TolvaEncoder> enc = TolvaEncoder::Create(android::TOLVA_ENCODER_TYPE_HEIF);
    ASSERT_TRUE(enc->initOTF(cover, nullptr, otf.data(), int(otf.size())));
    bool last = false;
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(66, 16), last));
    EXPECT_TRUE(enc->processCoverOTF(stilltest::smoothYuvFrame(64, 32), last));
    EXPECT_FALSE(enc->processCoverOTF(stilltest::smoothYuvFrame(64, 32), last));
    EXPECT_EQ(enc->finishOTF(), -1);  // rows 32..47 never came
}

}  // namespace
