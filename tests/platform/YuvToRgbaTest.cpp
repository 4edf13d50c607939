// The frame converters' 8-bit YUV to RGB: every matrix and range against a CPU reference of the standard formula
// over a sweep of the code space (saturated blues included), planar and interleaved chroma, RGBA and RGB 565.
#include <gtest/gtest.h>

#include <media/stagefright/MediaCodecConstants.h>
#include <platform/YuvToRgba.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace yuv_to_rgba_test {

namespace {

using namespace android;
using platform::media::ColorDescription;
using platform::media::YuvPlanes;

// One 2x2 block per chroma pair: luma steps across the width, (Cb, Cr) over a grid of the code space.
constexpr int kLumaSteps = 16;
constexpr int kChromaSteps = 16;
// Each chroma sample covers 2x2 pixels, hence the doubling: 16 * 16 * 2 = 512 wide and 16 * 2 = 32
// high.
constexpr int kWidth = kLumaSteps * kChromaSteps * 2;
constexpr int kHeight = kChromaSteps * 2;

struct Picture {
    std::vector<uint8_t> y, u, v;  // planar 4:2:0
};

Picture sweep() {
    Picture p;
    p.y.resize(static_cast<size_t>(kWidth) * kHeight);
    p.u.resize(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
    p.v.resize(p.u.size());
    for (int cy = 0; cy < kHeight / 2; ++cy) {
        for (int cx = 0; cx < kWidth / 2; ++cx) {
            // Across the width, each luma step holds a full run of 16 Cb values; Cr steps down the
            // height. As 255 = 15 * 17, the values are exact multiples of 17 from 0 to 255. For cx
            // = 37 and cy = 3, luma is 34, Cb 85 and Cr 51.
            const int luma = 255 * (cx / kChromaSteps) / (kLumaSteps - 1);
            const size_t c = static_cast<size_t>(cy) * (kWidth / 2) + cx;
            p.u[c] = static_cast<uint8_t>(255 * (cx % kChromaSteps) / (kChromaSteps - 1));
            p.v[c] = static_cast<uint8_t>(255 * cy / (kChromaSteps - 1));
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    p.y[static_cast<size_t>(cy * 2 + dy) * kWidth + cx * 2 + dx] = static_cast<uint8_t>(luma);
        }
    }
    return p;
}

// R, G, B of one sample by the matrix's formula, rounded and clamped.
void reference(int y, int cb, int cr, double kr, double kb, bool full, uint8_t out[3]) {
    const double kg = 1.0 - kr - kb;
    // Limited range maps luma 16 to 0.0 and 235 to 1.0, with chroma spanning 224 codes around 128.
    // The sweep also holds codes outside that range: luma 0 gives -16/219, which the final clamp
    // takes care of.
    const double yv = full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = full ? (cb - 128) / 255.0 : (cb - 128) / 224.0;
    const double pr = full ? (cr - 128) / 255.0 : (cr - 128) / 224.0;
    // Red and blue follow from their colour differences; for kr = 0.2126 the red factor is 1.5748.
    // Green is what remains of luma once the red and blue shares are taken out, hence the
    // divisions by kg.
    const double rgb[3] = {yv + 2.0 * (1.0 - kr) * pr, yv - 2.0 * kr * (1.0 - kr) / kg * pr - 2.0 * kb * (1.0 - kb) / kg * pb,
                           yv + 2.0 * (1.0 - kb) * pb};
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255.0));
}

// `kr` and `kb` feed the reference and `standard` the converter, so they must describe the same
// matrix.
struct MatrixCase {
    const char* name;
    int32_t standard;
    int32_t range;
    double kr, kb;
    int maxError;  // levels on any channel
};
// googletest finds this by the argument's type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << c.name; }

struct Errors {
    int max = 0;
    double sumSquares = 0;
    size_t count = 0;
    void add(int got, int want) {
        const int d = std::abs(got - want);
        max = std::max(max, d);
        sumSquares += static_cast<double>(d) * d;
        ++count;
    }
    double psnr() const {
        const double mse = sumSquares / static_cast<double>(std::max<size_t>(count, 1));
        // Identical pictures would divide by zero, so they score a fixed 99 dB. A mean squared
        // error of 1 gives about 48.1 dB, and the 45 dB asked for below allows about 2.06.
        return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
};

class YuvToRgbaMatrix : public ::testing::TestWithParam<std::tuple<MatrixCase, bool>> {
protected:
    // The picture as the converters are given it: planar, or with Cb and Cr interleaved (chroma step 2).
    YuvPlanes planes(bool interleaved) {
        // The returned planes point into the fixture's own vectors, so they are valid only while
        // the fixture lives and until the next call of this method.
        mPicture = sweep();
        YuvPlanes s;
        s.y = mPicture.y.data();
        s.yStride = kWidth;
        if (!interleaved) {
            s.u = mPicture.u.data();
            s.v = mPicture.v.data();
            s.chromaStride = kWidth / 2;
            return s;
        }
        mInterleaved.resize(mPicture.u.size() * 2);
        for (size_t i = 0; i < mPicture.u.size(); ++i) {
            mInterleaved[2 * i] = mPicture.u[i];
            mInterleaved[2 * i + 1] = mPicture.v[i];
        }
        s.u = mInterleaved.data();
        // Cr starts one byte after Cb and both advance by 2. A chroma row holds 256 pairs, so its
        // stride is 512 bytes, the same as luma's.
        s.v = mInterleaved.data() + 1;
        s.chromaStride = kWidth;
        s.chromaStep = 2;
        return s;
    }

    // Needs planes() to have filled the picture first. It reads the planar copy for both layouts,
    // so interleaving can't change what is expected.
    void expected(const MatrixCase& c, int x, int y, uint8_t out[3]) const {
        // Chroma is taken from the pixel's own 2x2 block, without interpolation: x = 5, y = 3 uses
        // sample 1 * 256 + 2 = 258.
        const size_t ci = static_cast<size_t>(y / 2) * (kWidth / 2) + x / 2;
        reference(mPicture.y[static_cast<size_t>(y) * kWidth + x], mPicture.u[ci], mPicture.v[ci], c.kr, c.kb,
                  c.range == COLOR_RANGE_FULL, out);
    }

    Picture mPicture;
    std::vector<uint8_t> mInterleaved;
};

TEST_P(YuvToRgbaMatrix, RgbaFollowsTheStandardFormula) {
    const MatrixCase& c = std::get<0>(GetParam());
    const YuvPlanes s = planes(std::get<1>(GetParam()));
    const ColorDescription colors{c.standard, c.range, COLOR_TRANSFER_SDR_VIDEO, 0.0f};
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(platform::media::yuvToRgba(s, kWidth, kHeight, colors, rgba.data(), kWidth * 4));
    // Blue is tallied separately only to give the failure message more detail; the limits apply to
    // all three channels together.
    Errors blue, all;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t want[3];
            expected(c, x, y, want);
            const uint8_t* got = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
            for (int ch = 0; ch < 3; ++ch) all.add(got[ch], want[ch]);
            blue.add(got[2], want[2]);
            ASSERT_EQ(0xFF, got[3]);
        }
    }
    RecordProperty("psnr", std::to_string(all.psnr()));
    EXPECT_LE(all.max, c.maxError) << "blue off by up to " << blue.max;
    EXPECT_GE(all.psnr(), 45.0);
}

// RGB 565 keeps the top bits of each channel of the same conversion.
TEST_P(YuvToRgbaMatrix, Rgb565KeepsTheTopBitsOfTheFormula) {
    const MatrixCase& c = std::get<0>(GetParam());
    const YuvPlanes s = planes(std::get<1>(GetParam()));
    const ColorDescription colors{c.standard, c.range, COLOR_TRANSFER_SDR_VIDEO, 0.0f};
    std::vector<uint16_t> words(static_cast<size_t>(kWidth) * kHeight);
    ASSERT_TRUE(platform::media::yuvToRgb565(s, kWidth, kHeight, colors, reinterpret_cast<uint8_t*>(words.data()),
                                             kWidth * 2));
    // Starting at 0 and only growing, it stays 0 exactly when no channel goes past its allowance.
    int excess = 0;  // beyond what each channel's width allows
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t want[3];
            expected(c, x, y, want);
            const uint16_t w = words[static_cast<size_t>(y) * kWidth + x];
            const int got[3] = {w >> 11, (w >> 5) & 0x3F, w & 0x1F};
            // Red and blue lose 3 bits, green 2. For an error limit of 4, the allowance is 1 + (4
            // >> 3) = 1 step for red and blue and 1 + (4 >> 2) = 2 for green; for a limit of 1 it
            // is 1 step throughout.
            const int dropped[3] = {3, 2, 3};
            for (int ch = 0; ch < 3; ++ch) {
                // The conversion's error may carry over one step of the narrower channel.
                const int allowed = 1 + (c.maxError >> dropped[ch]);
                excess = std::max(excess, std::abs(got[ch] - (want[ch] >> dropped[ch])) - allowed);
            }
        }
    }
    EXPECT_LE(excess, 0);
}

// Four matrices times two chroma layouts gives eight runs of each test.
INSTANTIATE_TEST_SUITE_P(
    Matrices, YuvToRgbaMatrix,
    ::testing::Combine(
        ::testing::Values(MatrixCase{"Bt709Limited", COLOR_STANDARD_BT709, COLOR_RANGE_LIMITED, 0.2126, 0.0722, 1},
                          MatrixCase{"Bt2020Limited", COLOR_STANDARD_BT2020, COLOR_RANGE_LIMITED, 0.2627, 0.0593, 1},
                          // libyuv's constants, within a few levels.
                          MatrixCase{"Bt601Limited", COLOR_STANDARD_BT601_PAL, COLOR_RANGE_LIMITED, 0.299, 0.114, 4},
                          MatrixCase{"Bt709Full", COLOR_STANDARD_BT709, COLOR_RANGE_FULL, 0.2126, 0.0722, 4}),
        ::testing::Bool()),
    [](const auto& info) {
        // Joins both parameters into one name, such as Bt709LimitedPlanar, which keeps the names
        // unique across the combinations.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Interleaved" : "Planar");
    });

}  // namespace

}  // namespace yuv_to_rgba_test
