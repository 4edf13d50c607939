// The HDR-image decoder: a JPEG with its gain map in a ZMF trailer unit, rendered by Lumeq, and the unit checked
// against the file before use.
#include <gtest/gtest.h>

#include <nuvra/NuvraBufferCodec.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaDecoderHdrImage.h"
#include "lumeq/Lumeq.h"

namespace android {
namespace tolva_decoder_hdr_image_test {
namespace {

using stilltest::Bytes;

// Builds a JPEG followed by a second, grey JPEG and a trailer block that says where the second one
// lies, writes it to a temporary file and runs the decoder on it. For a good file the base picture
// and the rendition must equal, byte for byte, what direct calls to the JPEG and gain-map
// libraries give; an edited unit must give no result. The offset in the unit counts from the start
// of the file, so it equals the length of the first JPEG. A decoder needs a successful init before
// process can return a frame.
constexpr const char* kTag = "TolvaDecoderHdrImage";
constexpr float kRatio = 3.5f;

// A unit of the given length: signature, ratio, 4 bytes, gain-map offset and size.
Bytes lumeqUnit(int32_t offset, int32_t size, size_t length = 26) {
    Bytes u = stilltest::bytesOf("LUMEQ_V001");
    // The signature fills bytes 0 to 9, the ratio 10 to 13, four zero bytes 14 to 17, the offset
    // 18 to 21 and the size 22 to 25, which makes 26 in all.
    u.resize(10 + 4);
    memcpy(&u[10], &kRatio, 4);
    u.resize(18, 0);
    // Both numbers are stored low byte first. The cast to uint32_t keeps the sign out of the
    // shift: -100 becomes 0xFFFFFF9C and is stored as 9C FF FF FF.
    for (int i = 0; i < 4; ++i) u.push_back(uint8_t(uint32_t(offset) >> (8 * i)));
    for (int i = 0; i < 4; ++i) u.push_back(uint8_t(uint32_t(size) >> (8 * i)));
    // Cuts as well as pads: a length of 20 keeps two bytes of the offset and drops the size field.
    u.resize(length, 0);
    return u;
}

// The two JPEGs are kept beside the joined file, so a test can take offsets from their lengths or
// decode the main one alone.
struct HdrFile {
    Bytes main;
    Bytes gainmap;
    Bytes file;
};

// The flag, not the content of the unit, decides whether the caller's unit is used, so an empty
// unit could be passed on purpose too.
HdrFile hdrFile(const Bytes& unit = {}, bool useUnit = false) {
    HdrFile f;
    stilltest::JpegShape shape;
    shape.width = 64;
    shape.height = 48;
    f.main = stilltest::makeJpeg(shape);
    shape.width = 16;
    shape.height = 12;
    shape.subsampling = stilltest::Subsampling::Grey;
    f.gainmap = stilltest::makeJpeg(shape);
    f.file = f.main;
    f.file.insert(f.file.end(), f.gainmap.begin(), f.gainmap.end());
    const Bytes u = useUnit ? unit : lumeqUnit(int32_t(f.main.size()), int32_t(f.gainmap.size()));
    // The unit for the gain map comes second, so the decoder has to walk past a foreign unit to
    // find it.
    const Bytes block = stilltest::zmfBlock({{"Other", Bytes(5, 1)}, {"Lumeq_Metadata", u}});
    f.file.insert(f.file.end(), block.begin(), block.end());
    return f;
}

// Null stands for a refused init as well as for a failed process; callers can't tell the two
// apart.
sp<TolvaHdrImageFrame> decode(const Bytes& file, TolvaColorFormat format) {
    sp<TolvaDecoderHdrImage> decoder = new TolvaDecoderHdrImage();
    if (!decoder->init(stilltest::writeTemp("hdr.jpg", file).c_str())) return nullptr;
    decoder->setPreferredOutputColorFormat(format);
    return decoder->process(TOLVA_DECODE_MODE_PRIMARY);
}

// Strides and elevations come from the frames themselves, so the reference call reads the planes
// as the decoder laid them out. The ratio of 4 is fixed and fits this fixture alone: 64 / 16 and
// 48 / 12.
Lumeq::SizeInfo sizeOf(const sp<TolvaFrame>& main, const sp<TolvaFrame>& gainmap) {
    Lumeq::SizeInfo size{};
    size.mainWidth = main->getWidth();
    size.mainHeight = main->getHeight();
    size.mainStride = main->getStride();
    size.mainElevation = main->getElevation();
    size.subWidth = gainmap->getWidth();
    size.subHeight = gainmap->getHeight();
    size.subStride = gainmap->getStride();
    size.subElevation = gainmap->getElevation();
    size.ratio = 4;
    size.method = -1;
    size.dc = -1;
    return size;
}

TEST(TolvaDecoderHdrImage, RendersWithLumeqInBothFormats) {
    const HdrFile f = hdrFile();
    platform::ScopedLogCapture logs;
    for (TolvaColorFormat format : {TOLVA_COLOR_FORMAT_YUV420, TOLVA_COLOR_FORMAT_SCRGB}) {
        SCOPED_TRACE(format);
        sp<TolvaHdrImageFrame> result = decode(f.file, format);
        ASSERT_NE(nullptr, result);
        EXPECT_FLOAT_EQ(kRatio, result->getBrightnessRatio());
        sp<TolvaFrame> main = result->getFrame(HDR_IMAGE_ROLE_SDR);
        sp<TolvaFrame> gainmap = result->getFrame(HDR_IMAGE_ROLE_GAINMAP);
        sp<TolvaFrame> hdr = result->getFrame(HDR_IMAGE_ROLE_HDR);
        ASSERT_NE(nullptr, main);
        ASSERT_NE(nullptr, gainmap);
        ASSERT_NE(nullptr, hdr);
        EXPECT_EQ(64, main->getWidth());
        EXPECT_EQ(16, gainmap->getWidth());
        // The main picture is the vendor decode of the file.
        Bytes direct(size_t(main->getPixelsSize()));
        // Decodes the first JPEG without the gain map and trailer behind it, which shows that
        // these extra bytes leave the main picture unchanged.
        ASSERT_NE(0, WzjpgDecodeBuffer(f.main.data(), direct.data(), int(f.main.size()), WZ_COLOR_I420, 1));
        EXPECT_EQ(0, memcmp(direct.data(), main->getPixels(), direct.size()));
        // The rendition equals Lumeq applied to the decoded pictures.
        Lumeq::SizeInfo size = sizeOf(main, gainmap);
        Bytes expected(size_t(hdr->getPixelsSize()));
        const auto* m = static_cast<const uint8_t*>(main->getPixels());
        const auto* g = static_cast<const uint8_t*>(gainmap->getPixels());
        if (format == TOLVA_COLOR_FORMAT_SCRGB) {
            Lumeq::applyLumeqGainMapToScRgb(m, g, size, reinterpret_cast<uint16_t*>(expected.data()), kRatio,
                                            Lumeq::IMAGE_FORMAT_I420);
            // Eight bytes per pixel in this format, so 64 x 48 pixels take 24576 bytes.
            EXPECT_EQ(64 * 48 * 8, hdr->getPixelsSize());
        } else {
            Lumeq::applyLumeqGainMap(m, g, size, expected.data(), kRatio, Lumeq::IMAGE_FORMAT_I420);
            EXPECT_EQ(TOLVA_COLOR_FORMAT_YUV420, hdr->getColorFormat());
            EXPECT_EQ(64, hdr->getWidth());
        }
        EXPECT_EQ(0, memcmp(expected.data(), hdr->getPixels(), expected.size()));
    }
    // The capture spans both formats, so a message from either decode is enough. The 2 counts the
    // units in the block; 14 is the length of the name Lumeq_Metadata and 26 that of its unit.
    EXPECT_TRUE(logs.contains(kTag, "find ZMF DATA(2)"));
    EXPECT_TRUE(logs.contains(kTag, "find lumeq ZMF unit(14:26)"));
    EXPECT_TRUE(logs.contains(kTag, "data signature LUMEQ_V001"));
    EXPECT_TRUE(logs.contains(kTag, "64:48:64:48, 16:12:16:12"));
}

TEST(TolvaDecoderHdrImage, DefaultFormatGivesAnOutputWithoutPixels) {
    const HdrFile f = hdrFile();
    sp<TolvaDecoderHdrImage> decoder = new TolvaDecoderHdrImage();
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("hdr0.jpg", f.file).c_str()));
    EXPECT_TRUE(decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_RGBA8888));
    sp<TolvaHdrImageFrame> result = decoder->process(TOLVA_DECODE_MODE_PRIMARY);
    ASSERT_NE(nullptr, result);
    ASSERT_NE(nullptr, result->getFrame(HDR_IMAGE_ROLE_HDR));
    // The format is accepted and the HDR frame exists, yet it holds no pixels; a caller has to
    // test getPixels and not just the frame.
    EXPECT_EQ(nullptr, result->getFrame(HDR_IMAGE_ROLE_HDR)->getPixels());
}

TEST(TolvaDecoderHdrImage, RefusesMissingInputAndTrailers) {
    platform::ScopedLogCapture logs;
    sp<TolvaDecoderHdrImage> decoder = new TolvaDecoderHdrImage();
    EXPECT_EQ(nullptr, decoder->process(TOLVA_DECODE_MODE_PRIMARY));
    EXPECT_TRUE(logs.contains(kTag, "Invalid buffer"));
    EXPECT_FALSE(decoder->init(nullptr));
    EXPECT_FALSE(decoder->init("/nonexistent/hdr.jpg"));
    // A plain JPEG has no trailer.
    EXPECT_EQ(nullptr, decode(hdrFile().main, TOLVA_COLOR_FORMAT_YUV420));
    // A second file replaces the first.
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("first.jpg", hdrFile().main).c_str()));
    // init may be called again without a deinit. The first file has no trailer and would give
    // null, so the frame below can only come from the second.
    ASSERT_TRUE(decoder->init(stilltest::writeTemp("second.jpg", hdrFile().file).c_str()));
    decoder->setPreferredOutputColorFormat(TOLVA_COLOR_FORMAT_YUV420);
    EXPECT_NE(nullptr, decoder->process(TOLVA_DECODE_MODE_PRIMARY));
}

struct UnitCase {
    const char* name;
    int32_t offsetDelta;  // added to the true gain-map offset
    int32_t sizeDelta;
    size_t length;
    bool absoluteOffset;
    int32_t offset;
};
class HdrUnits : public ::testing::TestWithParam<UnitCase> {};

// The plain file is built first to learn the true offset and size. They hold for the second file
// because both are made from the same shapes.
TEST_P(HdrUnits, BadUnitsAreRefusedWithoutReadingPastTheFile) {
    const HdrFile plain = hdrFile();
    const UnitCase& c = GetParam();
    const int32_t offset = c.absoluteOffset ? c.offset : int32_t(plain.main.size()) + c.offsetDelta;
    const HdrFile f = hdrFile(lumeqUnit(offset, int32_t(plain.gainmap.size()) + c.sizeDelta, c.length), true);
    EXPECT_EQ(nullptr, decode(f.file, TOLVA_COLOR_FORMAT_YUV420));
}

// The overflow case needs a gain map longer than 255 bytes, as 0x7FFFFF00 + 256 no longer fits in
// an int32_t. The last case stays inside the file, since the trailer follows, but starts 5 bytes
// into the gain map and so misses its start marker.
INSTANTIATE_TEST_SUITE_P(Cases, HdrUnits,
                         ::testing::Values(UnitCase{"shortUnit", 0, 0, 20, false, 0},
                                           UnitCase{"sizePastTheFile", 0, 1 << 20, 26, false, 0},
                                           UnitCase{"offsetPastTheFile", 1 << 20, 0, 26, false, 0},
                                           UnitCase{"negativeOffset", 0, 0, 26, true, -100},
                                           UnitCase{"sumOverflows", 0, 0, 26, true, 0x7FFFFF00},
                                           UnitCase{"notAJpeg", 5, 0, 26, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolva_decoder_hdr_image_test
}  // namespace android
