/*
 * Checks a reference-counted pixel frame from allocation to conversion: buffer sizes per colour
 * format, the plane records filled for two kits, metadata copies, cropping and wrapping of a
 * caller's buffer. Parameterised suites feed tables of formats and ICC blocks through one test
 * body, while single tests cover refusals by reading the log under the frame's tag. The crop tests
 * share two helpers, one writing numbered pixels and one reading them back, so that a copied pixel
 * tells which source position it came from. Every crop that succeeds follows one order: allocate
 * both frames, set a region on the destination, then crop from the source.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cstring>
#include <vector>

#include "TolvaFrame.h"

namespace android {
namespace tolva_frame_test {
namespace {

constexpr const char* kTag = "TolvaFrame";

// One table row: the request in the first two lines, the answer in the third. The expected stride
// and size are in bytes and the elevation is in rows, so a 10 pixel wide RGBA frame has stride 40.
struct AllocCase {
    TolvaColorFormat format;
    int width, height;
    int stride, elevation, size;
};

class TolvaFrameAllocate : public ::testing::TestWithParam<AllocCase> {};

// Allocation is asserted first because the getters below and the final write mean nothing on a
// frame without pixels.
TEST_P(TolvaFrameAllocate, SizesTheBufferForItsLayout) {
    const AllocCase& c = GetParam();
    sp<TolvaFrame> f = new TolvaFrame();
    ASSERT_TRUE(f->allocate(c.format, c.width, c.height));
    EXPECT_EQ(f->getStride(), c.stride);
    EXPECT_EQ(f->getElevation(), c.elevation);
    EXPECT_EQ(f->getPixelsSize(), c.size);
    EXPECT_NE(f->getPixels(), nullptr);
    memset(f->getPixels(), 0, static_cast<size_t>(c.size));  // the whole buffer is ours to write
}

// Odd sizes show how chroma is rounded. For 17 by 9 YUV420 the luma takes 153 bytes and each
// chroma plane 9 by 5, so 153 + 90 = 243. The 7 by 5 NV21 case has 5 luma rows plus 3 chroma rows
// of 7 bytes, 56 in all. P010 uses two bytes per sample, hence stride 16 and 16 * (4 + 2) = 96.
INSTANTIATE_TEST_SUITE_P(Formats, TolvaFrameAllocate,
                         ::testing::Values(AllocCase{TOLVA_COLOR_FORMAT_YUV420, 17, 9, 17, 9, 17 * 9 + 5 * 18},
                                           AllocCase{TOLVA_COLOR_FORMAT_RGBA8888, 10, 3, 40, 3, 120},
                                           AllocCase{TOLVA_COLOR_FORMAT_NV21, 7, 5, 7, 5, 7 * 8},
                                           AllocCase{TOLVA_COLOR_FORMAT_NV12, 8, 4, 8, 4, 8 * 6},
                                           AllocCase{TOLVA_COLOR_FORMAT_P010, 8, 4, 16, 4, 16 * 6},
                                           AllocCase{TOLVA_COLOR_FORMAT_RGBA1010102, 3, 3, 12, 3, 36}),
                         [](const ::testing::TestParamInfo<AllocCase>& info) {
                             // Test names within a suite must be unique, so this naming works only
                             // while each format appears once in the list.
                             return "Format" + std::to_string(info.param.format);
                         });

// The short form refuses scRGB and leaves the frame without pixels; the long form, given the
// stride in bytes and the elevation, then succeeds on the same frame. A refused allocation
// therefore does not spoil the object for a later one.
TEST(TolvaFrame, ScRgbNeedsTheFiveArgumentAllocate) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_FALSE(f->allocate(TOLVA_COLOR_FORMAT_SCRGB, 4, 2));
    EXPECT_TRUE(log.contains(kTag, "can not support to allocate this color format(5)"));
    EXPECT_EQ(f->getPixels(), nullptr);
    ASSERT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_SCRGB, 4, 2, 4 * kScRgbBytesPerPixel, 2));
    EXPECT_EQ(f->getPixelsSize(), 4 * 2 * kScRgbBytesPerPixel);
}

// The RGBA request needs 40000 * 40000 * 4 = 6,400,000,000 bytes, more than a 32-bit int can hold,
// although the pixel count alone (1,600,000,000) and the stride (160,000) still fit. The check
// therefore has to cover the final product and not only its factors.
TEST(TolvaFrame, AllocationBeyondIntSizeIsRefused) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_FALSE(f->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 40000, 40000));
    // Only the start of the message is compared, so the test does not pin the number printed after
    // the bracket.
    EXPECT_TRUE(log.containsSubstring(kTag, "can not allocate pixels with size("));
    EXPECT_EQ(f->getPixels(), nullptr);
}

// Both dimensions are odd, so chroma is 9 by 5 instead of 8 by 4. The second plane must start at
// byte 153 and the third at 153 + 45 = 198; rounding down anywhere would move these addresses.
TEST(TolvaFrame, DescriptorsOfThreePlaneYuv) {
    sp<TolvaFrame> f = new TolvaFrame();
    ASSERT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_YUV420, 17, 9));
    const PLOV_IMGB* p = f->getPlovImgb();
    auto* base = static_cast<uint8_t*>(f->getPixels());
    EXPECT_EQ(p->cs, PLOV_CS_YUV420);
    EXPECT_EQ(p->a[0], base);
    EXPECT_EQ(p->a[1], base + 17 * 9);
    EXPECT_EQ(p->a[2], base + 17 * 9 + 5 * 9);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(p->w[i], 9);
        EXPECT_EQ(p->h[i], 5);
        EXPECT_EQ(p->s[i], 9);
        EXPECT_EQ(p->e[i], 5);
    }
    // The second kit's record is filled by the same allocation and has to agree with the first
    // about where the third plane lies.
    const QEMN_IMGB* q = f->getQemnImgb();
    EXPECT_EQ(q->cs, QEMN_CS_YUV420);
    EXPECT_EQ(q->w, 17);
    EXPECT_EQ(q->a[2], p->a[2]);
}

// The flag chromaPlane stands for two expectations: the first record has a second plane address,
// and the second record has a first plane address at all. For the single-plane RGBA formats both
// must be null.
struct CodeCase {
    TolvaColorFormat format;
    int32_t plovCode, qemnCode;
    bool chromaPlane;
};

class TolvaFrameCodes : public ::testing::TestWithParam<CodeCase> {};

// The stride of 16 is deliberately wider than the 8 pixel width, so the chroma address 16 * 6 = 96
// proves that stride times elevation is used; width times height would give 48.
TEST_P(TolvaFrameCodes, SetFillsBothKitRecords) {
    const CodeCase& c = GetParam();
    std::vector<uint8_t> pixels(64 * 64);
    sp<TolvaFrame> f = new TolvaFrame();
    ASSERT_TRUE(f->set(c.format, 8, 6, 16, 6, 90, pixels.data(), static_cast<int>(pixels.size())));
    EXPECT_EQ(f->getPlovImgb()->cs, c.plovCode);
    EXPECT_EQ(f->getQemnImgb()->cs, c.qemnCode);
    EXPECT_EQ(f->getRotation(), 90);
    EXPECT_EQ(f->getPlovImgb()->a[1], c.chromaPlane ? pixels.data() + 16 * 6 : nullptr);
    EXPECT_EQ(f->getQemnImgb()->a[0], c.chromaPlane ? pixels.data() : nullptr);
}

// The kit codes are spelled out as numbers, so a changed constant in a kit header fails here
// instead of silently changing both sides. Three-plane YUV is missing because the descriptor test
// above covers its codes.
INSTANTIATE_TEST_SUITE_P(
    Formats, TolvaFrameCodes,
    ::testing::Values(CodeCase{TOLVA_COLOR_FORMAT_RGBA8888, 500, 500, false},
                      CodeCase{TOLVA_COLOR_FORMAT_NV21, 7, 17, true}, CodeCase{TOLVA_COLOR_FORMAT_NV12, 6, 16, true},
                      CodeCase{TOLVA_COLOR_FORMAT_P010, 601, 60, true},
                      CodeCase{TOLVA_COLOR_FORMAT_RGBA1010102, 550, 606, false}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return "Format" + std::to_string(info.param.format); });

TEST(TolvaFrame, TenBitFormatsTurnSrgbIntoHlg) {
    std::vector<uint8_t> pixels(256);
    for (TolvaColorFormat format : {TOLVA_COLOR_FORMAT_P010, TOLVA_COLOR_FORMAT_RGBA1010102}) {
        // A fresh frame for each format is needed: the first pass leaves HLG behind, and the SRGB
        // precondition below would fail on a reused one.
        sp<TolvaFrame> f = new TolvaFrame();
        ASSERT_EQ(f->getColorTransfer(), TOLVA_COLOR_TRANSFER_SRGB);
        ASSERT_TRUE(f->set(format, 4, 2, 16, 2, 0, pixels.data(), 256));
        EXPECT_EQ(f->getColorTransfer(), TOLVA_COLOR_TRANSFER_HLG);
        EXPECT_TRUE(f->is10BitColorFormat());
    }
}

// Each refused setter returns false and logs the number it was given. The format is the exception
// in what it leaves behind: 9 can be read back afterwards, whereas the gamut getter gives
// DISPLAY_P3 and not the refused 3.
TEST(TolvaFrame, RefusedValuesAreLogged) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_FALSE(f->set(static_cast<TolvaColorFormat>(9), 4, 4, 4, 4, 0, nullptr, 0));
    EXPECT_TRUE(log.contains(kTag, "can not support color format(9)"));
    EXPECT_EQ(f->getColorFormat(), 9);  // recorded although refused
    EXPECT_FALSE(f->setColorGamut(static_cast<TolvaColorGamut>(3)));
    EXPECT_TRUE(log.contains(kTag, "Can not support color gamut(3)"));
    EXPECT_EQ(f->getColorGamut(), TOLVA_COLOR_GAMUT_DISPLAY_P3);
    EXPECT_FALSE(f->setColorTransfer(static_cast<TolvaColorTransfer>(3)));
    EXPECT_TRUE(log.contains(kTag, "Can not support color transfer(3)"));
    EXPECT_FALSE(f->setColorRange(static_cast<TolvaColorRange>(2)));
    EXPECT_TRUE(log.contains(kTag, "Can not support color range(2)"));
    // For scRGB the lookup answers -1, so a caller must check the result before multiplying a
    // width by it.
    EXPECT_EQ(TolvaFrame::getBpp(TOLVA_COLOR_FORMAT_SCRGB), -1);
}

// An ICC block in an exactly sized heap buffer, so that any read past it is caught.
std::vector<uint8_t> block(const std::string& head, size_t profileBytes) {
    std::vector<uint8_t> b(head.begin(), head.end());
    // Ascending values from 0xA0 make every profile byte different, so a profile stored from the
    // wrong offset fails the comparison. For 20 bytes they run from 0xA0 to 0xB3.
    for (size_t i = 0; i < profileBytes; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
    return b;
}

// The explicit length 12 keeps the terminating zero that belongs to the identifier; without it the
// string would end after 11 characters. The two bytes appended are the chunk number and chunk
// count of a JPEG APP2 segment, which makes the header 14 bytes long.
const std::string kApp2Header = std::string("ICC_PROFILE\0", 12) + "\x01\x01";

// When stored is false the last two fields are not looked at, and the table fills them with 0.
struct IccCase {
    const char* name;
    std::vector<uint8_t> data;
    bool stored;
    int storedSize;
    size_t storedFrom;  // offset in data of the first stored byte
};

class TolvaFrameIcc : public ::testing::TestWithParam<IccCase> {};

TEST_P(TolvaFrameIcc, KeepsOnlyTheProfile) {
    const IccCase& c = GetParam();
    const std::vector<uint8_t> previous = {1, 2, 3};
    sp<TolvaFrame> f = new TolvaFrame();
    // A known profile is stored first so that a rejected block can be told from one that erased
    // the old profile: after a rejection the size must still be 3.
    f->setIcc(previous.data(), 3);
    auto* heap = new uint8_t[c.data.size()];
    memcpy(heap, c.data.data(), c.data.size());
    f->setIcc(heap, static_cast<int>(c.data.size()));
    // Freeing the input before the getters run means the frame can only pass with its own copy of
    // the bytes.
    delete[] heap;
    if (!c.stored) {
        ASSERT_EQ(f->getIccSize(), 3);
        EXPECT_EQ(f->getIcc()[0], 1);
        return;
    }
    ASSERT_EQ(f->getIccSize(), c.storedSize);
    EXPECT_EQ(0, memcmp(f->getIcc(), c.data.data() + c.storedFrom, static_cast<size_t>(c.storedSize)));
}

// The cases walk around the 14 byte header. With 34 bytes the last 20 are kept, from offset 14. A
// bare header, or 13 bytes that begin with the identifier but lack one count byte, leaves the
// former profile in place. Five bytes are too few to hold the identifier, so they count as a
// profile and are stored whole.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TolvaFrameIcc,
    ::testing::Values(IccCase{"HeaderAndProfile", block(kApp2Header, 20), true, 20, 14},
                      IccCase{"ProfileOnly", block("", 20), true, 20, 0},
                      IccCase{"HeaderOnly", block(kApp2Header, 0), false, 0, 0},
                      IccCase{"HeaderWithoutCounts", block(std::string("ICC_PROFILE\0", 12), 1), false, 0, 0},
                      IccCase{"ShorterThanTheIdentifier", block("ICC_P", 0), true, 5, 0}),
    [](const ::testing::TestParamInfo<IccCase>& info) { return info.param.name; });

TEST(TolvaFrame, SkippedIccHeaderIsLogged) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> f = new TolvaFrame();
    const std::vector<uint8_t> data = block(kApp2Header, 4);
    f->setIcc(data.data(), static_cast<int>(data.size()));
    EXPECT_TRUE(log.contains(kTag, "skip icc profile header(14)"));
}

// Null or zero-sized input leaves XMP and ISO gain map metadata as they were, but a null pointer
// clears EXIF even with a size of 3. Callers can not treat the three setters alike.
TEST(TolvaFrame, MetadataSettersCopyAndIgnoreEmptyInput) {
    const uint8_t bytes[] = {9, 8, 7};
    sp<TolvaFrame> f = new TolvaFrame();
    f->setExif(bytes, 3);
    f->setXmp(bytes, 2);
    f->setISOGainmapMetadata(bytes, 1);
    f->setXmp(nullptr, 5);
    f->setISOGainmapMetadata(bytes, 0);
    EXPECT_EQ(f->getXmpSize(), 2);
    EXPECT_EQ(f->getISOGainmapMetadataSize(), 1);
    ASSERT_EQ(f->getExifSize(), 3);
    // A different address shows that the frame holds a copy, so the caller's array may go away.
    EXPECT_NE(f->getExif(), bytes);
    f->setExif(nullptr, 3);  // clears
    EXPECT_EQ(f->getExifSize(), 0);
    EXPECT_EQ(f->getExif(), nullptr);
    f->release();
    EXPECT_EQ(f->getXmpSize(), 0);
    EXPECT_EQ(f->getISOGainmapMetadataSize(), 0);
}

// The stride is in bytes while x counts pixels of 4 bytes, hence the factor on x only. There is no
// bounds check; x and y must lie inside an RGBA frame. Copying through memcpy avoids any alignment
// demand on the address.
uint32_t rgbaAt(const sp<TolvaFrame>& f, int x, int y) {
    uint32_t v;
    memcpy(&v, static_cast<uint8_t*>(f->getPixels()) + y * f->getStride() + x * 4, 4);
    return v;
}

// Pixel (x, y) gets y * 100 + x + 1, so (1, 2) holds 202. The added 1 keeps pixel (0, 0) apart
// from a cleared destination, and values stay unique up to a width of 100.
sp<TolvaFrame> numberedRgba(int w, int h) {
    sp<TolvaFrame> f = new TolvaFrame();
    EXPECT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_RGBA8888, w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t v = static_cast<uint32_t>(y * 100 + x + 1);
            memcpy(static_cast<uint8_t*>(f->getPixels()) + y * f->getStride() + x * 4, &v, 4);
        }
    }
    return f;
}

// The region is given in source coordinates but set on the destination. Starting at (-2, -1), its
// first two columns and first row lie outside the source, so source (0, 0) lands at destination
// (2, 1).
TEST(TolvaFrameCrop, NegativeStartWritesAtTheMatchingOffset) {
    sp<TolvaFrame> src = numberedRgba(8, 6);
    sp<TolvaFrame> dst = new TolvaFrame();
    ASSERT_TRUE(dst->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 4, 4));
    // Clearing first is required, since the zeros expected below are pixels the crop must leave
    // untouched.
    memset(dst->getPixels(), 0, static_cast<size_t>(dst->getPixelsSize()));
    TolvaRegion region{-2, -1, 4, 4};
    dst->setRegion(&region);
    ASSERT_TRUE(dst->crop(src));
    EXPECT_EQ(rgbaAt(dst, 0, 0), 0u);
    EXPECT_EQ(rgbaAt(dst, 1, 3), 0u);
    EXPECT_EQ(rgbaAt(dst, 2, 1), 1u);    // source (0, 0)
    EXPECT_EQ(rgbaAt(dst, 3, 3), 202u);  // source (1, 2)
}

// Only source columns 6 and 7 exist of the four requested. Destination (0, 0) is source (6, 4) =
// 407, (1, 1) is source (7, 5) = 508, and column 2 keeps its zeros.
TEST(TolvaFrameCrop, RegionPastTheRightEdgeIsClipped) {
    sp<TolvaFrame> src = numberedRgba(8, 6);
    sp<TolvaFrame> dst = new TolvaFrame();
    ASSERT_TRUE(dst->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 4, 2));
    memset(dst->getPixels(), 0, static_cast<size_t>(dst->getPixelsSize()));
    TolvaRegion region{6, 4, 4, 2};
    dst->setRegion(&region);
    ASSERT_TRUE(dst->crop(src));
    EXPECT_EQ(rgbaAt(dst, 0, 0), 407u);
    EXPECT_EQ(rgbaAt(dst, 1, 1), 508u);
    EXPECT_EQ(rgbaAt(dst, 2, 0), 0u);
}

TEST(TolvaFrameCrop, RegionOutsideTheSourceCopiesNothing) {
    sp<TolvaFrame> src = numberedRgba(8, 6);
    sp<TolvaFrame> dst = new TolvaFrame();
    ASSERT_TRUE(dst->allocate(TOLVA_COLOR_FORMAT_RGBA8888, 4, 4));
    memset(dst->getPixels(), 0, static_cast<size_t>(dst->getPixelsSize()));
    TolvaRegion region{20, 30, 4, 4};
    dst->setRegion(&region);
    // An empty intersection counts as success, so the return value does not tell whether anything
    // was copied.
    EXPECT_TRUE(dst->crop(src));
    EXPECT_EQ(rgbaAt(dst, 0, 0), 0u);
}

TEST(TolvaFrameCrop, ThreePlaneYuvCopiesChromaAtHalfPositions) {
    sp<TolvaFrame> src = new TolvaFrame();
    ASSERT_TRUE(src->allocate(TOLVA_COLOR_FORMAT_YUV420, 8, 8));
    // The source has 64 + 16 + 16 = 96 bytes, fewer than 256, so each byte holds its own offset
    // and no two are equal.
    for (int i = 0; i < src->getPixelsSize(); ++i) static_cast<uint8_t*>(src->getPixels())[i] = static_cast<uint8_t>(i);
    sp<TolvaFrame> dst = new TolvaFrame();
    ASSERT_TRUE(dst->allocate(TOLVA_COLOR_FORMAT_YUV420, 4, 4));
    TolvaRegion region{2, 4, 4, 4};
    dst->setRegion(&region);
    ASSERT_TRUE(dst->crop(src));
    const PLOV_IMGB* s = src->getPlovImgb();
    const PLOV_IMGB* d = dst->getPlovImgb();
    EXPECT_EQ(static_cast<uint8_t*>(d->a[0])[0], static_cast<uint8_t*>(s->a[0])[4 * 8 + 2]);
    // The region start (2, 4) becomes (1, 2) in chroma. Destination chroma (1, 1) therefore comes
    // from source chroma (2, 3), which is byte 3 * 4 + 2 = 14 of the third plane with the source's
    // chroma stride of 4.
    EXPECT_EQ(static_cast<uint8_t*>(d->a[2])[1 * 2 + 1], static_cast<uint8_t*>(s->a[2])[3 * 4 + 2]);
}

// The missing region is reported before the format is judged, so the second failure can only be
// reached once a region is set. The 6 in its message equals the first kit's code for NV12 in the
// table above.
TEST(TolvaFrameCrop, NeedsARegionAndAKnownCode) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> src = new TolvaFrame();
    ASSERT_TRUE(src->allocate(TOLVA_COLOR_FORMAT_NV12, 4, 4));
    sp<TolvaFrame> dst = new TolvaFrame();
    ASSERT_TRUE(dst->allocate(TOLVA_COLOR_FORMAT_NV12, 4, 4));
    EXPECT_FALSE(dst->crop(src));
    EXPECT_TRUE(log.contains(kTag, "Do not exist region information"));
    TolvaRegion region{0, 0, 4, 4};
    dst->setRegion(&region);
    EXPECT_FALSE(dst->crop(src));
    EXPECT_TRUE(log.contains(kTag, "Do not support color format(6)"));
}

TEST(TolvaFrameConvert, I420ToRgbaHonoursTheRange) {
    for (TolvaColorRange range : {TOLVA_COLOR_RANGE_FULL, TOLVA_COLOR_RANGE_LIMITED}) {
        sp<TolvaFrame> f = new TolvaFrame();
        ASSERT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_YUV420, 6, 4));
        memset(f->getPixels(), 128, static_cast<size_t>(f->getPixelsSize()));
        // The order matters: the first fill makes every byte a neutral 128, and this one then
        // overwrites just the 24 luma bytes with 16.
        memset(f->getPixels(), 16, 6 * 4);
        f->setColorRange(range);
        f->setRotation(180);
        const uint8_t exif[] = {1, 2};
        f->setExif(exif, 2);
        sp<TolvaFrame> rgba = f->convertColorFormat(TOLVA_COLOR_FORMAT_RGBA8888);
        ASSERT_TRUE(rgba);
        EXPECT_EQ(rgba->getColorFormat(), TOLVA_COLOR_FORMAT_RGBA8888);
        EXPECT_EQ(rgba->getStride(), 24);
        EXPECT_EQ(rgba->getRotation(), 180);
        EXPECT_EQ(rgba->getExifSize(), 2);
        EXPECT_EQ(rgba->getColorRange(), range);
        const uint8_t* px = static_cast<uint8_t*>(rgba->getPixels());
        // Luma 16 is a dark grey in full range but black in limited range, so the same bytes must
        // give 16 or 0. This separates a conversion that uses the frame's range from one with a
        // fixed matrix.
        const int expected = range == TOLVA_COLOR_RANGE_FULL ? 16 : 0;
        EXPECT_NEAR(px[0], expected, 1);
        EXPECT_NEAR(px[1], expected, 1);
        EXPECT_NEAR(px[2], expected, 1);
        EXPECT_EQ(px[3], 255);
    }
}

// An unsupported pair yields a null frame, and the message names source and target by format
// number, here NV21 to RGBA.
TEST(TolvaFrameConvert, OnlyI420ToRgbaIsConverted) {
    platform::ScopedLogCapture log;
    sp<TolvaFrame> f = new TolvaFrame();
    ASSERT_TRUE(f->allocate(TOLVA_COLOR_FORMAT_NV21, 4, 4));
    EXPECT_FALSE(f->convertColorFormat(TOLVA_COLOR_FORMAT_RGBA8888));
    EXPECT_TRUE(log.contains(kTag, "Can not support color format(3->2)"));
}

TEST(TolvaFrameExternal, DescribesTheCallersBufferWithoutOwningIt) {
    std::vector<uint8_t> buffer(8 * 4 + 2 * 4 * 2);
    sp<TolvaFrame> f = new TolvaFrame();
    // The format has to be set beforehand because the call below takes none and needs it to lay
    // out the planes. For 8 by 4 they begin at bytes 0, 32 and 40 and end at 48.
    f->setColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    ASSERT_TRUE(f->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, 8, 4, buffer.data()));
    EXPECT_EQ(f->getWidth(), 8);
    EXPECT_EQ(f->getHeight(), 4);
    EXPECT_EQ(f->getPixels(), buffer.data());
    EXPECT_EQ(f->getPixelsSize(), 48);
    EXPECT_EQ(f->getPlovImgb()->a[2], buffer.data() + 40);
    // The vector frees this memory itself, so a frame that released it too would cause a double
    // free.
    f->release();  // must not free the caller's buffer
    EXPECT_EQ(f->getPixelsSize(), 0);
}

// Type and format are both unsuitable in the first two calls, yet the messages name the type; only
// the last call, with a usable type, reports the colour space.
TEST(TolvaFrameExternal, RefusesOtherTypesAndFormats) {
    platform::ScopedLogCapture log;
    std::vector<uint8_t> buffer(64);
    sp<TolvaFrame> f = new TolvaFrame();
    f->setColorFormat(TOLVA_COLOR_FORMAT_NV21);
    EXPECT_FALSE(f->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_QEMN, 4, 4, buffer.data()));
    EXPECT_TRUE(log.containsSubstring(kTag, "Do not implement this function(2), (allocImgbWithExternalBuffer:"));
    EXPECT_FALSE(f->allocImgbWithExternalBuffer(static_cast<TolvaFrame::AllocType>(3), 4, 4, buffer.data()));
    EXPECT_TRUE(log.contains(kTag, "Unknown allocation type(3)"));
    EXPECT_FALSE(f->allocImgbWithExternalBuffer(TolvaFrame::ALLOC_TYPE_PLOV, 4, 4, buffer.data()));
    EXPECT_TRUE(log.contains(kTag, "Can not support cs (3)"));
}

}  // namespace
}  // namespace tolva_frame_test
}  // namespace android
