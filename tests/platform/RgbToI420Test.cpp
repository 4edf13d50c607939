// RGBA and BGRA pictures to 4:2:0 with BT.709 and BT.2020 weights in both ranges, every sample against a
// double-precision reference of the same formulas, at sizes that end rows inside a vector step and odd sizes.
#include <platform/RgbToI420.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rgb_to_i420_test {

namespace {

using platform::YuvWeights;

// One picture size with its byte order and the weights to convert by.
struct ConvertCase {
    int width, height;
    bool bgra;
    YuvWeights weights;
};

// The reference: luma of each pixel, chroma of the mean of each 2 × 2 block (clamped at odd edges).
struct Planes {
    // Unrounded and tightly packed: no row padding, unlike the planes under test.
    std::vector<double> y, u, v;
};

// Computes the expected planes straight from the formulas, without fixed-point steps, so it shares
// no shortcut with the code it checks.
Planes reference(const std::vector<uint8_t>& px, int stride, const ConvertCase& c) {
    // The three weights sum to 1, which is why green's isn't given and why greys come out with
    // chroma at exactly 128.
    const double kr = c.weights.kr, kb = c.weights.kb, kg = 1 - kr - kb;
    // Limited range squeezes luma into 219 steps from 16 and chroma into 224 steps around 128;
    // full range keeps the scale at 1 and the offset at 0.
    const double ys = c.weights.fullRange ? 1.0 : 219.0 / 255.0, cs = c.weights.fullRange ? 1.0 : 224.0 / 255.0;
    const double yo = c.weights.fullRange ? 0 : 16;
    // Delivers red, green, blue for either byte order, reading BGRA backwards with 2 - k. The
    // alpha byte is left out.
    auto rgbAt = [&](int x, int y, double rgb[3]) {
        const uint8_t* p = &px[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x)];
        for (int k = 0; k < 3; ++k) rgb[k] = p[c.bgra ? 2 - k : k];
    };
    Planes out;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            double rgb[3];
            rgbAt(x, y, rgb);
            // Limited-range white gives 16 + 219 / 255 × 255 = 235, black 16.
            out.y.push_back(yo + ys * (kr * rgb[0] + kg * rgb[1] + kb * rgb[2]));
        }
    }
    // Odd sizes round up: a width of 15 has 8 chroma columns, the last one covering a single pixel
    // column.
    for (int y = 0; y < (c.height + 1) / 2; ++y) {
        for (int x = 0; x < (c.width + 1) / 2; ++x) {
            double mean[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    double rgb[3];
                    // At an odd edge the last column or row is read twice: for width 15 the block
                    // at x = 7 takes column 14 for both halves. The weights of the four reads stay
                    // a quarter each.
                    rgbAt(std::min(2 * x + dx, c.width - 1), std::min(2 * y + dy, c.height - 1), rgb);
                    for (int k = 0; k < 3; ++k) mean[k] += rgb[k] / 4;
                }
            }
            const double luma = kr * mean[0] + kg * mean[1] + kb * mean[2];
            // Dividing by 2 × (1 - kb) brings the largest blue difference to half the range: pure
            // blue gives 127.5, scaled by 224 / 255 to 112, so U is 240. V does the same with red.
            out.u.push_back(128 + cs * (mean[2] - luma) / (2 * (1 - kb)));
            out.v.push_back(128 + cs * (mean[0] - luma) / (2 * (1 - kr)));
        }
    }
    return out;
}

class WeightedRgbToI420 : public ::testing::TestWithParam<ConvertCase> {};

// Converts random pixels into planes with padded rows, then walks each row over its full stride:
// samples are compared with the reference, padding with its fill value.
TEST_P(WeightedRgbToI420, EverySampleWithinAHalfCodeOfTheReference) {
    const ConvertCase c = GetParam();
    // Padded rows everywhere, so a step past a row's end or a wrong stride shows.
    const int stride = c.width * 4 + 12, yStride = c.width + 5, cStride = (c.width + 1) / 2 + 3;
    const int chromaRows = (c.height + 1) / 2;
    // Seeded from the size, so a failing case repeats with the same pixels.
    std::mt19937 random(static_cast<uint32_t>(c.width * 131 + c.height));
    std::vector<uint8_t> px(static_cast<size_t>(stride) * c.height);
    for (uint8_t& b : px) b = static_cast<uint8_t>(random());
    // Extremes in the first pixels: black, white and the saturated primaries.
    const uint8_t extremes[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Only three of the four bytes are replaced. Alpha stays random, which shows up any influence
    // it has on the result.
    for (int i = 0; i < std::min(5, c.width); ++i) std::copy(extremes[i], extremes[i] + 3, &px[4 * i]);
    // Fill value of the planes before the call; a padding byte that no longer holds it was
    // overwritten.
    constexpr uint8_t kUntouched = 0xA5;
    std::vector<uint8_t> y(static_cast<size_t>(yStride) * c.height, kUntouched);
    std::vector<uint8_t> u(static_cast<size_t>(cStride) * chromaRows, kUntouched), v = u;
    platform::weightedRgbToI420(px.data(), stride, c.bgra, c.weights, y.data(), yStride, u.data(), cStride, v.data(),
                                cStride, c.width, c.height);
    const Planes ref = reference(px, stride, c);
    // Half a code of the fixed-point formula's rounding, plus its coefficients' 2^-14 steps.
    constexpr double kTolerance = 0.5 + 0.05;
    for (int row = 0; row < c.height; ++row) {
        // Runs to the stride, not the width, so that the padding is looked at too.
        for (int x = 0; x < yStride; ++x) {
            const uint8_t got = y[static_cast<size_t>(row) * yStride + x];
            if (x >= c.width) {
                ASSERT_EQ(got, kUntouched) << "luma padding written at " << x << "," << row;
                continue;
            }
            ASSERT_NEAR(got, ref.y[static_cast<size_t>(row) * c.width + x], kTolerance) << x << "," << row;
        }
    }
    const int chromaWidth = (c.width + 1) / 2;
    for (int row = 0; row < chromaRows; ++row) {
        for (int x = 0; x < cStride; ++x) {
            const size_t at = static_cast<size_t>(row) * cStride + x;
            if (x >= chromaWidth) {
                ASSERT_EQ(u[at], kUntouched) << "chroma padding written at " << x << "," << row;
                ASSERT_EQ(v[at], kUntouched) << "chroma padding written at " << x << "," << row;
                continue;
            }
            // The reference has no padding, so its index uses the chroma width where the tested
            // planes use the stride.
            const size_t r = static_cast<size_t>(row) * chromaWidth + x;
            ASSERT_NEAR(u[at], ref.u[r], kTolerance) << "u " << x << "," << row;
            ASSERT_NEAR(v[at], ref.v[r], kTolerance) << "v " << x << "," << row;
        }
    }
    // Exact codes for the extremes in limited range: black 16/128/128 and white 235/128/128.
    if (!c.weights.fullRange && c.width >= 2) {
        // Pixels 0 and 1 of the first row are the black and white extremes, which is why the width
        // must be at least 2.
        EXPECT_EQ(y[0], 16);
        EXPECT_EQ(y[1], 235);
    }
}

// The last member chooses the range: false for limited, true for full.
constexpr YuvWeights kBt709{platform::kBt709Kr, platform::kBt709Kb, false};
constexpr YuvWeights kBt709Full{platform::kBt709Kr, platform::kBt709Kb, true};
constexpr YuvWeights kBt2020{platform::kBt2020Kr, platform::kBt2020Kb, false};

// Widths on both sides of 16 and 32, odd and even heights, and a 1 × 1 picture whose single pixel
// makes up a whole chroma block.
INSTANTIATE_TEST_SUITE_P(Sizes, WeightedRgbToI420,
                         ::testing::Values(ConvertCase{1, 1, false, kBt709}, ConvertCase{2, 2, false, kBt709},
                                           ConvertCase{15, 3, false, kBt709}, ConvertCase{16, 2, true, kBt709},
                                           ConvertCase{17, 5, false, kBt709Full}, ConvertCase{32, 4, true, kBt709Full},
                                           ConvertCase{37, 7, true, kBt709}, ConvertCase{64, 6, false, kBt2020},
                                           ConvertCase{99, 9, true, kBt2020}),
                         [](const auto& info) {
                             // Built from the fields, as in 17x5RgbaBt709Full. Comparing kr
                             // exactly is sound, as the weights were initialised from that same
                             // constant.
                             const ConvertCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.bgra ? "Bgra" : "Rgba") +
                                    (c.weights.kr == platform::kBt2020Kr ? "Bt2020" : "Bt709") +
                                    (c.weights.fullRange ? "Full" : "Limited");
                         });

}  // namespace

}  // namespace rgb_to_i420_test
