/*
 * Converts synthetic NV12 pictures to packed RGB and compares each output pixel with a
 * floating-point reference computed on the CPU. The reference walks the output, maps each pixel
 * back through the rotation and the scaling to a source position, and runs the luma and chroma
 * found there through the colour matrix. A second suite only initialises the converter and
 * inspects the plane descriptors and rotation code it prepared. The last test checks that a
 * refused initialisation leaves the converter harmless to call.
 */
#include "convert/ImageFormatConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace image_format_converter_test {

namespace {

using MediaContextAnalyzer::ImageFormat;
using MediaContextAnalyzer::ImageFormatConverter;

// An NV12 picture with a luma pattern and chroma that is constant over each 2 x 2 block.
struct Nv12 {
    int w, h;
    std::vector<uint8_t> bytes;
    Nv12(int width, int height, bool smooth) : w(width), h(height), bytes(static_cast<size_t>(w * h * 3 / 2)) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Both patterns stay within a byte: the gradient peaks at 16 + 127 + 63 = 206 for
                // a 128 x 64 picture, and the other one at 235, the top of limited-range luma.
                bytes[y * w + x] = static_cast<uint8_t>(smooth ? 16 + x + y : 16 + (x * 7 + y * 3) % 220);
            }
        }
        // The interleaved chroma plane starts after w * h luma bytes, and each of its h / 2 rows
        // is again w bytes long, holding w / 2 pairs.
        for (int by = 0; by < h / 2; ++by) {
            for (int bx = 0; bx < w / 2; ++bx) {
                uint8_t* uv = &bytes[w * h + by * w + 2 * bx];
                uv[0] = static_cast<uint8_t>(smooth ? 110 : 98 + (bx * 11) % 60);
                uv[1] = static_cast<uint8_t>(smooth ? 150 : 98 + (by * 13) % 60);
            }
        }
    }
    // Truncates instead of interpolating, which is exact for the unscaled cases, where positions
    // are whole numbers; the scaled cases replace this value with the gradient formula.
    int luma(double x, double y) const {
        const int xi = std::clamp(static_cast<int>(x), 0, w - 1), yi = std::clamp(static_cast<int>(y), 0, h - 1);
        return bytes[yi * w + xi];
    }
    int u(int x, int y) const { return bytes[w * h + (y / 2) * w + (x / 2) * 2]; }
    int v(int x, int y) const { return bytes[w * h + (y / 2) * w + (x / 2) * 2 + 1]; }
};

// BT.601 limited range, the converter's colour matrix, in floating point.
void rgbOf(double y, double u, double v, int out[3]) {
    // Luma 16 maps to 0 and 235 to about 254.9; results outside 0 to 255 are clamped before
    // rounding.
    const double c = 1.164 * (y - 16.0), d = u - 128.0, e = v - 128.0;
    const double rgb[3] = {c + 1.596 * e, c - 0.391 * d - 0.813 * e, c + 2.018 * d};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
}

struct ConvertCase {
    std::string name;
    int w, h;        // source
    int tw, th;      // target before rotation
    int rotation;    // degrees
    bool smooth;     // scaled cases use a gradient
    int tolerance;   // per channel, 8-bit levels
};

class ConverterOutput : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConverterOutput, MatchesTheCpuReference) {
    const ConvertCase& c = GetParam();
    Nv12 source(c.w, c.h, c.smooth);
    ImageFormat src{c.w, c.w, c.h, 6, 0, c.rotation};
    ImageFormat dst{c.tw, c.tw, c.th, 400, 0, c.rotation};
    ImageFormatConverter converter;
    ASSERT_EQ(0, converter.init(&src, &dst));
    // A quarter turn swaps the output extents, so a 64 x 32 target is read back as 32 wide and 64
    // high.
    const bool quarter = c.rotation == 90 || c.rotation == 270;
    const int ow = quarter ? c.th : c.tw, oh = quarter ? c.tw : c.th;
    std::vector<uint8_t> out(static_cast<size_t>(ow * oh * 3), 0);
    ASSERT_EQ(0, converter.process(source.bytes.data(), static_cast<int32_t>(source.bytes.size()), out.data()));

    // Output pixel (x, y) comes from the turned, scaled picture; find its place in the source.
    const double sx = static_cast<double>(c.w) / c.tw, sy = static_cast<double>(c.h) / c.th;
    int worst = 0;
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            int tx = x, ty = y;  // position in the unturned target
            // Inverse of a clockwise turn: with a 64 x 32 target, output (0, 0) comes from (0,
            // 31), the bottom left corner.
            if (c.rotation == 90) tx = y, ty = c.th - 1 - x;
            if (c.rotation == 180) tx = c.tw - 1 - x, ty = c.th - 1 - y;
            if (c.rotation == 270) tx = c.tw - 1 - y, ty = x;
            // Maps pixel centres, not corners: at a 2:1 downscale target column 0 lands on source
            // position 0.5, midway between columns 0 and 1.
            const double fx = (tx + 0.5) * sx - 0.5, fy = (ty + 0.5) * sy - 0.5;
            double yy = source.luma(fx, fy);
            // The gradient is linear, so its formula gives the interpolated value directly: at
            // (0.5, 0.5) it is 17, the mean of the neighbours 16, 17, 17 and 18.
            if (c.smooth) yy = 16 + std::clamp(fx, 0.0, c.w - 1.0) + std::clamp(fy, 0.0, c.h - 1.0);
            // Chroma takes the nearest source pixel. That is enough for the scaled cases because
            // their chroma is one constant pair.
            const int px = std::clamp(static_cast<int>(std::lround(fx)), 0, c.w - 1);
            const int py = std::clamp(static_cast<int>(std::lround(fy)), 0, c.h - 1);
            int want[3];
            rgbOf(yy, source.u(px, py), source.v(px, py), want);
            const uint8_t* got = &out[(y * ow + x) * 3];
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
        }
    }
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ConverterOutput,
    ::testing::Values(ConvertCase{"Copy", 64, 32, 64, 32, 0, false, 3},
                      ConvertCase{"Downscale", 128, 64, 64, 32, 0, true, 4},
                      ConvertCase{"Quarter", 64, 32, 64, 32, 90, false, 3},
                      ConvertCase{"Half", 64, 32, 64, 32, 180, false, 3},
                      ConvertCase{"ThreeQuarters", 64, 32, 64, 32, 270, false, 3},
                      ConvertCase{"QuarterAndDownscale", 128, 64, 64, 32, 90, true, 4}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

// The expected planes describe the target after the turn: 1280 x 720 at 90 degrees becomes 720 x
// 1280, with an RGB stride of 720 * 3 = 2160 bytes.
struct DescriptorCase {
    int w, h, tw, th, rotation;
    int code;
    int planeWidth, planeHeight;  // resize destination plane 0
    int rgbStride;                // conversion destination plane 0
};

class ConverterDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ConverterDescriptors, DescribeTheTurnedTarget) {
    const DescriptorCase& c = GetParam();
    ImageFormat src{c.w, c.w, c.h, 6, 0, c.rotation};
    ImageFormat dst{c.tw, c.tw, c.th, 400, 0, c.rotation};
    ImageFormatConverter converter;
    ASSERT_EQ(0, converter.init(&src, &dst));
    EXPECT_EQ(c.code, converter.rotationCode());
    const android::PLOV_IMGB& rs = converter.resizeSource();
    // The chroma plane is half as wide in samples but keeps the full stride, since each sample is
    // a pair of bytes: width 640 goes with stride 1280.
    EXPECT_EQ((std::vector<int>{c.w, c.w / 2, c.h, c.h / 2, c.w, c.w, c.h, c.h / 2, 6}),
              (std::vector<int>{rs.w[0], rs.w[1], rs.h[0], rs.h[1], rs.s[0], rs.s[1], rs.e[0], rs.e[1], rs.cs}));
    const android::PLOV_IMGB& rd = converter.resizeDestination();
    EXPECT_EQ(c.planeWidth, rd.w[0]);
    EXPECT_EQ(c.planeHeight, rd.h[0]);
    EXPECT_EQ(c.planeWidth, rd.s[1]);
    const android::PLOV_IMGB& cd = converter.conversionDestination();
    // Packed RGB uses plane 0 alone, so the stride and height of plane 1 must be zero.
    EXPECT_EQ((std::vector<int>{c.rgbStride, 0, c.planeHeight, 0, 400}),
              (std::vector<int>{cd.s[0], cd.s[1], cd.e[0], cd.e[1], cd.cs}));
}

// An angle that is not a quarter turn, here 45, falls back to code 0 and the unturned size.
INSTANTIATE_TEST_SUITE_P(Sizes, ConverterDescriptors,
                         ::testing::Values(DescriptorCase{1280, 720, 1280, 720, 0, 0, 1280, 720, 3840},
                                           DescriptorCase{1920, 1080, 1280, 720, 0, 0, 1280, 720, 3840},
                                           DescriptorCase{1920, 1080, 1280, 720, 90, 2, 720, 1280, 2160},
                                           DescriptorCase{1280, 720, 1280, 720, 180, 3, 1280, 720, 3840},
                                           DescriptorCase{1280, 720, 1280, 720, 270, 1, 720, 1280, 2160},
                                           DescriptorCase{1280, 720, 1280, 720, 45, 0, 1280, 720, 3840}));

// After the refusal, process still returns 0 but must not write: the 7 placed in the output
// beforehand has to survive.
TEST(ImageFormatConverter, RefusesUnusableSizesAndStaysInert) {
    ImageFormat src{0, 0, 720, 6, 0, 0};
    ImageFormat dst{1280, 1280, 720, 400, 0, 0};
    ImageFormatConverter converter;
    EXPECT_EQ(-20, converter.init(&src, &dst));
    uint8_t in[6] = {}, out[3] = {7, 7, 7};
    EXPECT_EQ(0, converter.process(in, sizeof(in), out));
    EXPECT_EQ(7, out[0]);
}

}  // namespace

}  // namespace image_format_converter_test
