// The maker's colour converter on 10-bit pictures (P010 and the vendor's 10-bit layout, as raw bytes and as graphic
// buffers): grey ramps against their known SDR values for an SDR, an HLG and a PQ transfer, and 8-bit colours
// with the matrix of their aspects.
#include <gtest/gtest.h>

#include <media/MediaCodecBuffer.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <qor/QorImageConverter.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qor_image_converter_test {

namespace {

using namespace android;

// Destination format handed to every convert call here; the checks read its output as four bytes a
// pixel, red first and alpha last.
constexpr int32_t kAbgr = 0x7F00A000;
// The height is even so that 4:2:0 chroma fills whole rows (kH / 2 = 2); the width gives 63 steps
// between the darkest and the brightest column.
constexpr int kW = 64, kH = 4;

// Limited-range 10-bit luma across the width, neutral chroma.
uint16_t rampCode(int x) { return static_cast<uint16_t>(64 + (940 - 64) * x / (kW - 1)); }

// A P010 picture (16-bit words, the 10 bits at the top): luma plane, then interleaved chroma.
std::vector<uint8_t> p010Ramp() {
    // 64 × 4 × 3 / 2 = 384 words: 256 of luma, then 128 of chroma, which is two rows of 32 Cb/Cr
    // pairs.
    std::vector<uint16_t> words(static_cast<size_t>(kW) * kH * 3 / 2);
    // Column 0 gets code 64 and column 63 code 940; shifted up by 6 the largest word is 60160,
    // still inside 16 bits.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) words[static_cast<size_t>(y) * kW + x] = static_cast<uint16_t>(rampCode(x) << 6);
    // 512 is the zero-colour point of 10-bit chroma, so each pixel is grey and the order of Cb and
    // Cr can't matter.
    std::fill(words.begin() + kW * kH, words.end(), static_cast<uint16_t>(512 << 6));
    // The words are copied as they lie in memory, so the bytes keep the host's byte order.
    std::vector<uint8_t> bytes(words.size() * 2);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Turns linear light (0..1) into an 8-bit level of a display with a pure 2.2 gamma; the clamp
// keeps pow away from negative light and the level at 255 or less.
double gamma22(double v) { return 255.0 * std::pow(std::clamp(v, 0.0, 1.0), 1.0 / 2.2); }

// What a grey signal E' (0..1) is shown as in SDR.
double sdrGrey(double e) { return 255.0 * std::clamp(e, 0.0, 1.0); }
// Inverse of the HLG transfer curve, then the system gamma, then the display's 2.2 gamma. The two
// branches meet at e = 0.5, where both give 1/12 of the peak scene light.
double hlgGrey(double e) {
    const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    const double scene = e <= 0.5 ? e * e / 3.0 : (std::exp((e - c) / a) + b) / 12.0;
    // At e = 1 the logarithmic branch ends at 1 give or take rounding, hence the min. The exponent
    // equals 1.2 + 0.42 × log10(200 / 1000), the BT.2100 system gamma at 200 cd/m². For a grey the
    // scene luminance is the signal itself, so one power is the whole OOTF.
    return gamma22(std::pow(std::min(scene, 1.0), 0.9064326));  // the OOTF of a grey: E^gamma
}

// One way of handing the ramp to the converter, with the function that predicts each shown level.
struct RampCase {
    const char* name;
    // Also picks the colour standard in the test: BT.709 for SDR, BT.2020 otherwise.
    int32_t transfer;
    double (*grey)(double);
    // Picks the convert overload: a locked and filled GraphicBuffer when true, a pointer to the
    // packed bytes when false.
    bool graphicBuffer;
    int32_t layout;  // colour format of the raw bytes, or pixel format of the graphic buffer
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the struct's raw bytes.
void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }
class QorImageConverterTenBit : public ::testing::TestWithParam<RampCase> {};

// Converts one ramp and compares row 1 with the level computed from each column's own code, so the
// truncation in rampCode doesn't eat into the tolerance.
TEST_P(QorImageConverterTenBit, GreyRampKeepsItsShownLevels) {
    const RampCase& c = GetParam();
    sp<AMessage> format = new AMessage;
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    // Graphic buffers are declared as P010 whatever their layout, so the vendor buffer is told
    // apart only by its own pixel format; raw bytes have nothing but this key to tell them apart.
    format->setInt32("color-format", c.graphicBuffer ? COLOR_FormatYUVP010 : c.layout);
    format->setInt32("color-standard", c.transfer == COLOR_TRANSFER_SDR_VIDEO ? COLOR_STANDARD_BT709
                                                                             : COLOR_STANDARD_BT2020);
    format->setInt32("color-range", COLOR_RANGE_LIMITED);
    format->setInt32("color-transfer", c.transfer);
    sp<QorImageConverter> converter = new QorImageConverter;
    // The format has to be set before convert, since the raw-byte overload receives no layout,
    // range or transfer of its own.
    ASSERT_EQ(OK, converter->setVideoMetaInfo(format, nullptr, false));

    const std::vector<uint8_t> picture = p010Ramp();
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    if (c.graphicBuffer) {
        // The allocator chooses the row strides, which may be longer than the 128 bytes of a
        // packed row, so the picture is copied row by row with the strides the lock reports.
        sp<GraphicBuffer> buffer = new GraphicBuffer(kW, kH, c.layout, GraphicBuffer::USAGE_SW_WRITE_OFTEN);
        ASSERT_EQ(OK, buffer->initCheck());
        android_ycbcr ycbcr;
        ASSERT_EQ(OK, buffer->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr));
        for (int y = 0; y < kH; ++y)
            memcpy(static_cast<uint8_t*>(ycbcr.y) + y * ycbcr.ystride, picture.data() + y * kW * 2, kW * 2);
        // The chroma starts at row kH of the packed picture and has half as many rows, each as
        // long in bytes as a luma row because Cb and Cr are interleaved. The cb pointer serves as
        // the start of the pairs.
        for (int y = 0; y < kH / 2; ++y)
            memcpy(static_cast<uint8_t*>(ycbcr.cb) + y * ycbcr.cstride, picture.data() + (kH + y) * kW * 2, kW * 2);
        // Unlocked before converting, so that the CPU's writes are finished before the converter
        // reads the buffer.
        buffer->unlock();
        // The ABuffer wraps the memory of rgba rather than allocating its own, so the result can
        // be read from rgba afterwards; rgba has to outlive the call.
        ASSERT_EQ(OK, converter->convert(buffer, new MediaCodecBuffer(nullptr, new ABuffer(rgba.data(), rgba.size())),
                                         kW, kH, kAbgr));
    } else {
        ASSERT_EQ(OK, converter->convert(picture.data(),
                                         new MediaCodecBuffer(nullptr, new ABuffer(rgba.data(), rgba.size())), kW,
                                         kH, kAbgr));
    }
    for (int x = 0; x < kW; ++x) {
        // 876 is 940 - 64, the span of limited-range luma. For x = 1 the code is 64 + 13 = 77, so
        // E' is 13 / 876 = 0.0148 and the SDR level 3.8.
        const double expected = c.grey((rampCode(x) - 64) / 876.0);
        for (int ch = 0; ch < 3; ++ch) {
            // The three channels are held to the same number, so a tint from wrong chroma handling
            // fails as well as a wrong brightness.
            EXPECT_NEAR(expected, rgba[static_cast<size_t>(kW + x) * 4 + ch], 1.0) << "x " << x << " channel " << ch;
        }
        EXPECT_EQ(0xFF, rgba[static_cast<size_t>(kW + x) * 4 + 3]);
    }
}

// Both layouts are run as bytes and as a graphic buffer, though not with each transfer. The last
// argument names the instances after the case, and these names must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Ramps, QorImageConverterTenBit,
    ::testing::Values(RampCase{"SdrP010Bytes", COLOR_TRANSFER_SDR_VIDEO, sdrGrey, false, COLOR_FormatYUVP010},
                      RampCase{"SdrVendorBytes", COLOR_TRANSFER_SDR_VIDEO, sdrGrey, false,
                               COLOR_QCOM_FormatYUV420Packed10bit},
                      RampCase{"HlgP010Bytes", COLOR_TRANSFER_HLG, hlgGrey, false, COLOR_FormatYUVP010},
                      RampCase{"HlgP010Buffer", COLOR_TRANSFER_HLG, hlgGrey, true, HAL_PIXEL_FORMAT_YCBCR_P010},
                      RampCase{"SdrVendorBuffer", COLOR_TRANSFER_SDR_VIDEO, sdrGrey, true,
                               HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS}),
    [](const auto& info) { return std::string(info.param.name); });

// PQ greys below the tone curve's knee (5 cd/m² for a 1000 cd/m² peak shown at 200) are shown at their own light.
TEST(QorImageConverterPq, DarkGreysKeepTheirLight) {
    // The same ramp tagged as PQ. Only the dark end has a simple expected value, so exact levels
    // are checked there and just the order of levels over the whole width.
    sp<AMessage> format = new AMessage;
    format->setInt32("width", kW);
    format->setInt32("height", kH);
    format->setInt32("color-format", COLOR_FormatYUVP010);
    format->setInt32("color-standard", COLOR_STANDARD_BT2020);
    format->setInt32("color-range", COLOR_RANGE_LIMITED);
    format->setInt32("color-transfer", COLOR_TRANSFER_ST2084);
    sp<QorImageConverter> converter = new QorImageConverter;
    ASSERT_EQ(OK, converter->setVideoMetaInfo(format, nullptr, false));
    const std::vector<uint8_t> picture = p010Ramp();
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    ASSERT_EQ(OK, converter->convert(picture.data(),
                                     new MediaCodecBuffer(nullptr, new ABuffer(rgba.data(), rgba.size())), kW, kH,
                                     kAbgr));
    int checked = 0;
    for (int x = 0; x < kW; ++x) {
        const double e = (rampCode(x) - 64) / 876.0;
        // First half of the inverse PQ curve of SMPTE ST 2084: 32 / 2523 is the inverse of its
        // second exponent, and 8192 / 1305 below the inverse of its first.
        const double t = std::pow(e, 32.0 / 2523.0);
        // The max holds the darkest codes at zero light: for e = 0, t is 0 and the bracket would
        // be -0.836, which has no real fractional power. The divisor stays positive because t is
        // at most 1.
        const double nits =
            10000.0 * std::pow(std::max(t - 0.8359375, 0.0) / (18.8515625 - 18.6875 * t), 8192.0 / 1305.0);
        // Light grows with x, so the first column at or above the knee ends the exact part.
        if (nits >= 5.0) break;
        // Light is relative to the 200 cd/m² display: 5 cd/m² is 0.025 of it, near level 48. Only
        // red is compared.
        EXPECT_NEAR(gamma22(nits / 200.0), rgba[static_cast<size_t>(x) * 4], 1.0) << "x " << x;
        ++checked;
    }
    // Guards against a loop that stops early and passes without checking; with this ramp the
    // columns 0 to 15 lie below the knee.
    EXPECT_GT(checked, 10);
    // Brighter greys are compressed but stay in order.
    for (int x = 1; x < kW; ++x) EXPECT_GE(rgba[static_cast<size_t>(x) * 4], rgba[static_cast<size_t>(x - 1) * 4]);
}

// One 8-bit NV12 colour with the matrix of its aspects, or of its size when they are unspecified.
struct MatrixCase {
    const char* name;
    // Size declared in the format and used to lay out the source; the conversion itself asks for a
    // single pixel.
    int width, height;
    // 0 means that the key is left out of the format, which makes the converter choose by size.
    int32_t standard;
    uint8_t r, g, b;  // Y 100, Cb 150, Cr 90 shown with that matrix
};
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }
class QorImageConverterMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(QorImageConverterMatrix, ColourTakesTheMatrixOfItsAspects) {
    const MatrixCase& c = GetParam();
    sp<AMessage> format = new AMessage;
    format->setInt32("width", c.width);
    format->setInt32("height", c.height);
    format->setInt32("color-format", COLOR_FormatYUV420SemiPlanar);
    // An absent key is what is being tested, so 0 is never passed on as a value.
    if (c.standard != 0) format->setInt32("color-standard", c.standard);
    sp<QorImageConverter> converter = new QorImageConverter;
    ASSERT_EQ(OK, converter->setVideoMetaInfo(format, nullptr, false));
    // The buffer is filled with luma 100 throughout and its last third then overwritten with Cb/Cr
    // pairs; at 64 × 64 that is 4096 luma bytes followed by 2048 of chroma.
    std::vector<uint8_t> nv12(static_cast<size_t>(c.width) * c.height * 3 / 2, 100);
    for (size_t i = static_cast<size_t>(c.width) * c.height; i < nv12.size(); i += 2) {
        nv12[i] = 150;
        nv12[i + 1] = 90;
    }
    std::vector<uint8_t> rgba(4);
    // A 1 × 1 output needs just four bytes. The picture is one flat colour, so it doesn't matter
    // which source pixel is taken.
    ASSERT_EQ(OK, converter->convert(nv12.data(), new MediaCodecBuffer(nullptr, new ABuffer(rgba.data(), rgba.size())),
                                     1, 1, kAbgr));
    // No range is set, and the expected numbers are the limited-range ones: BT.709 red is 1.164 ×
    // (100 - 16) + 1.793 × (90 - 128), about 30.
    EXPECT_NEAR(c.r, rgba[0], 2);
    EXPECT_NEAR(c.g, rgba[1], 2);
    EXPECT_NEAR(c.b, rgba[2], 2);
}

// Y 100, Cb 150, Cr 90: BT.709 gives (30, 113, 144), BT.601 (37, 120, 142).
INSTANTIATE_TEST_SUITE_P(
    Aspects, QorImageConverterMatrix,
    ::testing::Values(MatrixCase{"TaggedBt709Sd", 64, 64, COLOR_STANDARD_BT709, 30, 113, 144},
                      MatrixCase{"TaggedBt601Hd", 1280, 720, COLOR_STANDARD_BT601_PAL, 37, 120, 142},
                      MatrixCase{"UntaggedSd", 640, 360, 0, 37, 120, 142},
                      MatrixCase{"UntaggedHd", 1280, 720, 0, 30, 113, 144}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace qor_image_converter_test
