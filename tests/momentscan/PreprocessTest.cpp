/*
 * Checks how 8-bit three-channel images are scaled into float tensors in the range 0 to 1, by
 * letterboxing, by cropping and letterboxing, and by plain stretching. The expected pixels come
 * from flat sources, from block means and bilinear samples computed here, or from a second library
 * call that should give the same result. Where a tensor starts at -1, a value outside that range,
 * an element the call failed to write breaks the comparison.
 */
#include "kp/image/Preprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace preprocess_test {

namespace {

// One step of an 8-bit channel after division by 255, about 0.0039. The tolerance adds a little
// for float error, so a result may be one code away from its reference but not two.
constexpr float kOneCode = 1.0f / 255.0f;
constexpr float kCodeTolerance = kOneCode + 1e-5f;

// A source whose neighbouring pixels differ, so that the interpolation shows.
std::vector<uint8_t> pattern(long rows, long cols) {
    std::vector<uint8_t> src(static_cast<size_t>(rows * cols * 3));
    for (long y = 0; y < rows; ++y) {
        for (long x = 0; x < cols; ++x) {
            for (long c = 0; c < 3; ++c) {
                // The steps of 23 per column, 41 per row and 70 per channel differ, so swapped
                // axes or channels show up. Row 1, column 2, channel 1 gives 46 + 41 + 70 = 157.
                src[static_cast<size_t>((y * cols + x) * 3 + c)] = static_cast<uint8_t>((x * 23 + y * 41 + c * 70) % 256);
            }
        }
    }
    return src;
}

float at(const std::vector<float>& t, long cols, long y, long x, long c) {
    return t[static_cast<size_t>((y * cols + x) * 3 + c)];
}

// Bilinear sample with pixel centres at +0.5, edges clamped.
float bilinear(const std::vector<uint8_t>& src, long rows, long cols, double sy, double sx, long c) {
    // Splits a coordinate into two neighbouring indices and the weight of the second. With size 6,
    // 2.25 gives 2, 3 and 0.25; -0.35 is raised to 0 and gives 0, 1 and 0; 5.35 gives 5, 5 and 0,
    // so no index leaves the image.
    auto axis = [](double s, long size, long& i0, long& i1, double& f) {
        s = std::max(s, 0.0);
        i0 = static_cast<long>(std::floor(s));
        f = s - static_cast<double>(i0);
        if (i0 >= size - 1) {
            i0 = size - 1;
            f = 0.0;
        }
        i1 = std::min(i0 + 1, size - 1);
    };
    long y0, y1, x0, x1;
    double fy, fx;
    axis(sy, rows, y0, y1, fy);
    axis(sx, cols, x0, x1, fx);
    auto px = [&](long y, long x) { return static_cast<double>(src[static_cast<size_t>((y * cols + x) * 3 + c)]); };
    const double top = px(y0, x0) * (1 - fx) + px(y0, x1) * fx;
    const double bottom = px(y1, x0) * (1 - fx) + px(y1, x1) * fx;
    return static_cast<float>((top * (1 - fy) + bottom * fy) / 255.0);
}

struct LetterboxCase {
    long src_rows, src_cols, dst_rows, dst_cols;
    // Source pixels per tensor pixel, so shrinking gives values above 1: 1280 columns into 640
    // give 2, while 40 into 320 give 0.125.
    float scale;
    // Black columns and rows before the frame, rounded down: a single column in 40 leaves 39, of
    // which 19 go to the left and 20 to the right.
    int pad_x, pad_y;
    long content_rows, content_cols;  // size of the resized frame inside the tensor
};

class ImageLetterbox : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(ImageLetterbox, CentresTheScaledFrameOnBlack) {
    const LetterboxCase& c = GetParam();
    // On a white source any interpolation yields 1 inside the frame, so the loop below can test
    // the exact position of its edges.
    const std::vector<uint8_t> src(static_cast<size_t>(c.src_rows * c.src_cols * 3), 255);
    std::vector<float> dst(static_cast<size_t>(c.dst_rows * c.dst_cols * 3), -1.0f);
    const long src_shape[3] = {c.src_rows, c.src_cols, 3};
    const long dst_shape[3] = {c.dst_rows, c.dst_cols, 3};
    kp::image::PreprocessInfo info{};
    EXPECT_EQ(kp::image::preprocess_letterbox_flag(&info, dst.data(), dst_shape, src.data(), src_shape, 3), 0);
    EXPECT_FLOAT_EQ(info.scale, c.scale);
    EXPECT_EQ(info.pad_x, c.pad_x);
    EXPECT_EQ(info.pad_y, c.pad_y);
    EXPECT_EQ(info.crop_x1, 0);
    EXPECT_EQ(info.crop_y1, 0);
    // Without a crop box the crop fields span the whole source, with exclusive ends.
    EXPECT_EQ(info.crop_x2, c.src_cols);
    EXPECT_EQ(info.crop_y2, c.src_rows);
    for (long y = 0; y < c.dst_rows; ++y) {
        for (long x = 0; x < c.dst_cols; ++x) {
            const bool inside = y >= c.pad_y && y < c.pad_y + c.content_rows && x >= c.pad_x &&
                                x < c.pad_x + c.content_cols;
            ASSERT_FLOAT_EQ(dst[static_cast<size_t>((y * c.dst_cols + x) * 3)], inside ? 1.0f : 0.0f)
                << "at " << x << "," << y;
        }
    }
}

// The larger of the row and column ratios sets the scale, so the whole frame fits. For 1000 x 564
// these are 1.5625 and 0.88; 564 / 1.5625 = 360.96 becomes 361 rows. The sliver's width of 1 / 10
// = 0.1 is raised to 1.
INSTANTIATE_TEST_SUITE_P(Cases, ImageLetterbox,
                         ::testing::Values(
                             // 1280 x 720 into 640 x 640: half size, 140 rows above and below.
                             LetterboxCase{720, 1280, 640, 640, 2.0f, 0, 140, 360, 640},
                             // 1000 x 564 into 640 x 640: 361 rows, the odd row goes below.
                             LetterboxCase{564, 1000, 640, 640, 1.0f / 0.64f, 0, 139, 361, 640},
                             // Already as wide as the input: letterboxed without scaling, every value written.
                             LetterboxCase{180, 320, 320, 320, 1.0f, 0, 70, 180, 320},
                             // Upscaled.
                             LetterboxCase{40, 40, 320, 320, 0.125f, 0, 0, 320, 320},
                             // A one-pixel sliver still yields one column.
                             LetterboxCase{400, 1, 40, 40, 10.0f, 19, 0, 40, 1}));

TEST(ImageLetterbox, HalvesByBlockMeansWithArea) {
    const long rows = 40, cols = 80, size = 40;
    const std::vector<uint8_t> src = pattern(rows, cols);
    std::vector<float> dst(static_cast<size_t>(size * size * 3), -1.0f);
    const long src_shape[2] = {rows, cols};
    const long dst_shape[2] = {size, size};
    kp::image::PreprocessInfo info{};
    // No interpolation code is passed, so the block means below also pin down the default.
    ASSERT_EQ(kp::image::preprocess_letterbox(&info, dst.data(), dst_shape, src.data(), src_shape), 0);
    ASSERT_EQ(info.pad_y, 10);
    // Here y counts rows of the frame, not of the tensor. The 40 x 80 source shrinks to 20 x 40,
    // which leaves 20 rows to share and puts the frame 10 rows down.
    for (long y = 0; y < 20; ++y) {
        for (long x = 0; x < size; ++x) {
            for (long c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (long dy = 0; dy < 2; ++dy) {
                    for (long dx = 0; dx < 2; ++dx) {
                        sum += src[static_cast<size_t>(((2 * y + dy) * cols + 2 * x + dx) * 3 + c)];
                    }
                }
                ASSERT_NEAR(at(dst, size, y + 10, x, c), sum / 4.0f / 255.0f, kCodeTolerance) << x << "," << y;
            }
        }
    }
}

TEST(ImageLetterbox, UpscalesLinearlyWhateverTheCode) {
    const long rows = 6, cols = 9, dst_rows = 20, dst_cols = 30;
    const std::vector<uint8_t> src = pattern(rows, cols);
    std::vector<float> dst(static_cast<size_t>(dst_rows * dst_cols * 3));
    const long src_shape[2] = {rows, cols};
    const long dst_shape[2] = {dst_rows, dst_cols};
    kp::image::PreprocessInfo info{};
    // Code 3 is passed, yet the reference below is bilinear: that code must not change how a frame
    // is enlarged.
    ASSERT_EQ(kp::image::preprocess_letterbox_flag(&info, dst.data(), dst_shape, src.data(), src_shape, 3), 0);
    // s = min(20/6, 30/9) = 3.333: 20 x 30, no pad.
    ASSERT_EQ(info.pad_x, 0);
    ASSERT_EQ(info.pad_y, 0);
    // Both ratios are 0.3. Tensor row 0 samples source position 0.5 * 0.3 - 0.5 = -0.35, which the
    // reference clamps to 0; row 10 samples 10.5 * 0.3 - 0.5 = 2.65, between rows 2 and 3.
    const double ry = static_cast<double>(rows) / dst_rows, rx = static_cast<double>(cols) / dst_cols;
    for (long y = 0; y < dst_rows; ++y) {
        for (long x = 0; x < dst_cols; ++x) {
            for (long c = 0; c < 3; ++c) {
                const float ref = bilinear(src, rows, cols, (y + 0.5) * ry - 0.5, (x + 0.5) * rx - 0.5, c);
                ASSERT_NEAR(at(dst, dst_cols, y, x, c), ref, kCodeTolerance) << x << "," << y << "," << c;
            }
        }
    }
}

struct CropCase {
    // Two opposite corners as x, y, x, y in source pixels; either corner may come first.
    float box[4];
    // Whole pixels with exclusive ends. In the first case 20.5 - 2 = 18.5 goes down to 18 and 10.2
    // - 1 = 9.2 to 9, while 60.7 + 2 = 62.7 goes up to 63 and 40.9 + 1 = 41.9 to 42.
    int x1, y1, x2, y2;  // expected crop fields
};

class ImageCropLetterbox : public ::testing::TestWithParam<CropCase> {};

// Source 128 x 64: the margin is 2 columns and 1 row on each side.
TEST_P(ImageCropLetterbox, LetterboxesTheWidenedRegion) {
    const CropCase& c = GetParam();
    const long rows = 64, cols = 128, size = 24;
    const std::vector<uint8_t> src = pattern(rows, cols);
    const long src_shape[3] = {rows, cols, 3};
    const long dst_shape[3] = {size, size, 3};
    std::vector<float> dst(static_cast<size_t>(size * size * 3), -1.0f);
    kp::image::PreprocessInfo info{};
    // A box outside the image must also return 0; the caller learns of the empty region from the
    // crop fields alone.
    ASSERT_EQ(kp::image::preprocess_crop_letterbox_flag(&info, dst.data(), dst_shape, src.data(), src_shape, c.box,
                                                        1),
              0);
    EXPECT_EQ(info.crop_x1, c.x1);
    EXPECT_EQ(info.crop_y1, c.y1);
    EXPECT_EQ(info.crop_x2, c.x2);
    EXPECT_EQ(info.crop_y2, c.y2);

    // An end column of 0 marks the empty case. It has no region to copy out as a reference, so the
    // test ends after checking that black replaced the -1 fill.
    if (c.x2 == 0) {
        for (float v : dst) ASSERT_EQ(v, 0.0f);
        return;
    }
    // Reference: the region copied out and letterboxed whole.
    const long crop_rows = c.y2 - c.y1, crop_cols = c.x2 - c.x1;
    std::vector<uint8_t> crop;
    for (long y = c.y1; y < c.y2; ++y) {
        // Offsets count bytes, three per pixel. Copying row by row packs the region tightly, as
        // the shape passed for it below implies.
        const auto row = src.begin() + (y * cols + c.x1) * 3;
        crop.insert(crop.end(), row, row + crop_cols * 3);
    }
    const long crop_shape[2] = {crop_rows, crop_cols};
    std::vector<float> ref(dst.size());
    kp::image::PreprocessInfo ref_info{};
    ASSERT_EQ(kp::image::preprocess_letterbox_flag(&ref_info, ref.data(), dst_shape, crop.data(), crop_shape, 1), 0);
    EXPECT_FLOAT_EQ(info.scale, ref_info.scale);
    EXPECT_EQ(info.pad_x, ref_info.pad_x);
    EXPECT_EQ(info.pad_y, ref_info.pad_y);
    // Compared exactly, without a tolerance: blending in source pixels from beyond the region's
    // edge would show up as a difference from the isolated copy.
    EXPECT_EQ(dst, ref);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCropLetterbox,
                         ::testing::Values(
                             // Inside the image: floor/ceil of the widened box.
                             CropCase{{20.5f, 10.2f, 60.7f, 40.9f}, 18, 9, 63, 42},
                             // Past every edge: clamped to the image.
                             CropCase{{-10.0f, -5.0f, 140.0f, 70.0f}, 0, 0, 128, 64},
                             // Corners swapped: the same box.
                             CropCase{{60.7f, 40.9f, 20.5f, 10.2f}, 18, 9, 63, 42},
                             // Wholly outside: empty crop, black tensor.
                             CropCase{{200.0f, 100.0f, 300.0f, 150.0f}, 0, 0, 0, 0}));

TEST(ImageMatrixForms, MatchTheBufferForms) {
    const long rows = 30, cols = 50, size = 16;
    std::vector<uint8_t> src = pattern(rows, cols);
    // The matrix wraps the memory of src without copying it, so src must outlive it and both forms
    // read the same bytes. This constructor takes a mutable pointer, which is why src is not
    // const.
    const cv::Mat src_mat(static_cast<int>(rows), static_cast<int>(cols), CV_8UC3, src.data());
    const long src_shape[2] = {rows, cols};
    const long dst_shape[2] = {size, size};
    const float box[4] = {10.0f, 5.0f, 30.0f, 25.0f};

    // total() counts pixels, not floats: 16 x 16 = 256 pixels make 768 values. Reading them
    // through a single pointer relies on the matrix being continuous, as a newly allocated one is.
    auto compare = [&](const cv::Mat& m, const std::vector<float>& v) {
        ASSERT_EQ(m.total() * 3, v.size());
        EXPECT_TRUE(std::equal(v.begin(), v.end(), m.ptr<float>()));
    };

    cv::Mat dst(static_cast<int>(size), static_cast<int>(size), CV_32FC3);
    std::vector<float> ref(static_cast<size_t>(size * size * 3));
    kp::image::PreprocessInfo a{}, b{};

    kp::image::preprocess_letterbox_mat(a, dst, src_mat);
    kp::image::preprocess_letterbox_flag(&b, ref.data(), dst_shape, src.data(), src_shape, 3);
    compare(dst, ref);
    EXPECT_EQ(a.pad_y, b.pad_y);

    // Both outputs still hold the previous result, so pixels left unwritten by just one of the
    // forms could break the match.
    kp::image::preprocess_crop_letterbox_mat(a, dst, src_mat, box, 1);
    kp::image::preprocess_crop_letterbox_flag(&b, ref.data(), dst_shape, src.data(), src_shape, box, 1);
    compare(dst, ref);
    EXPECT_EQ(a.crop_x1, b.crop_x1);

    kp::image::preprocess_fill_mat(a, dst, src_mat);
    // The buffer form gets a null info here, as a fill has no scale or padding to report.
    kp::image::preprocess_fill_flag(nullptr, ref.data(), dst_shape, src.data(), src_shape, 3);
    compare(dst, ref);
}

TEST(ImageFill, StretchesToTheTensorAndLeavesInfo) {
    // Each byte is 51, and 51 / 255 = 0.2, so stretching 2 x 4 to 6 x 6 must give 0.2 throughout;
    // a black border would show at once.
    const std::vector<uint8_t> src(2 * 4 * 3, 51);
    std::vector<float> dst(6 * 6 * 3, -1.0f);
    const long src_shape[3] = {2, 4, 3};
    const long dst_shape[3] = {6, 6, 3};
    // Recognisable values, of which the first and the last are read back to show that a fill does
    // not touch them.
    kp::image::PreprocessInfo info{7.0f, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(kp::image::preprocess_fill_flag(&info, dst.data(), dst_shape, src.data(), src_shape, 1), 0);
    for (float v : dst) ASSERT_FLOAT_EQ(v, 0.2f);
    EXPECT_FLOAT_EQ(info.scale, 7.0f);
    EXPECT_EQ(info.crop_y2, 6);
}

TEST(ImageFill, DefaultsToBlockMeans) {
    const long rows = 8, cols = 12;
    const std::vector<uint8_t> src = pattern(rows, cols);
    std::vector<float> dst(static_cast<size_t>(4 * 4 * 3));
    const long src_shape[2] = {rows, cols};
    const long dst_shape[2] = {4, 4};
    // The axes shrink by different factors, 8 / 4 = 2 and 12 / 4 = 3, which a letterbox with its
    // single scale would not do.
    ASSERT_EQ(kp::image::preprocess_fill(nullptr, dst.data(), dst_shape, src.data(), src_shape), 0);
    // 2 rows x 3 columns per tensor pixel.
    for (long y = 0; y < 4; ++y) {
        for (long x = 0; x < 4; ++x) {
            for (long c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (long dy = 0; dy < 2; ++dy) {
                    for (long dx = 0; dx < 3; ++dx) {
                        sum += src[static_cast<size_t>(((2 * y + dy) * cols + 3 * x + dx) * 3 + c)];
                    }
                }
                ASSERT_NEAR(at(dst, 4, y, x, c), sum / 6.0f / 255.0f, kCodeTolerance);
            }
        }
    }
}

}  // namespace

}  // namespace preprocess_test
