#include "kp/image/Preprocess.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct LetterboxCase {
    long src_rows, src_cols, dst_rows, dst_cols;
    float scale;
    int pad_x, pad_y;
    long content_rows, content_cols;  // size of the resized frame inside the tensor
};

class ImageLetterbox : public ::testing::TestWithParam<LetterboxCase> {};

TEST_P(ImageLetterbox, CentresTheScaledFrameOnBlack) {
    const LetterboxCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Cases, ImageLetterbox,
                         ::testing::Values(
                             // 1280 x 720 into 640 x 640: half size, 140 rows above and below.
                             LetterboxCase{720, 1280, 640, 640, 2.0f, 0, 140, 360, 640},
                             // 1000 x 564 into 640 x 640: 361 rows, the odd row goes below.
                             LetterboxCase{564, 1000, 640, 640, 1.0f / 0.64f, 0, 139, 361, 640},
                             // Already as wide as the input: letterboxed without scaling.
                             LetterboxCase{180, 320, 320, 320, 1.0f, 0, 70, 180, 320},
                             // Upscaled.
                             LetterboxCase{40, 40, 320, 320, 0.125f, 0, 0, 320, 320}));

TEST(ImageFill, StretchesToTheTensorAndLeavesInfo) {
    const std::vector<uint8_t> src(2 * 4 * 3, 51);
    std::vector<float> dst(6 * 6 * 3, -1.0f);
    const long src_shape[3] = {2, 4, 3};
    const long dst_shape[3] = {6, 6, 3};
    kp::image::PreprocessInfo info{7.0f, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(kp::image::preprocess_fill_flag(&info, dst.data(), dst_shape, src.data(), src_shape, 1), 0);
    for (float v : dst) ASSERT_FLOAT_EQ(v, 0.2f);
    EXPECT_FLOAT_EQ(info.scale, 7.0f);
    EXPECT_EQ(info.crop_y2, 6);
}

}  // namespace
