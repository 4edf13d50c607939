// Where a picture's texels can show: the rectangle of its texels that are not zero, on pictures of odd shapes; the
// window a plane's draw samples that rectangle in; and a texture forgetting the rectangle once anything else
// writes or samples it otherwise.
#include "ZUGraphics/engine/TexelBounds.h"
#include "ZUGraphics/engine/Texture.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <support/GlThread.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace engine_texel_bounds_test {

namespace {

using namespace ZUGraphics;

struct Texel {
    int x, y;
    uint8_t rgba[4];
};

struct BoundsCase {
    const char* label;
    int width, height;
    std::vector<Texel> texels;  // the non-zero ones
    RectInt expected;
};

class NonZeroTexels : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(NonZeroTexels, HoldEveryTexelThatIsNotZero) {
    const BoundsCase& c = GetParam();
    std::vector<uint8_t> picture(size_t(c.width) * c.height * 4, 0);
    for (const Texel& t : c.texels) {
        for (int k = 0; k < 4; ++k) picture[(size_t(t.y) * c.width + t.x) * 4 + k] = t.rgba[k];
    }
    const RectInt r = nonZeroTexels(picture.data(), c.width, c.height);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
}

std::vector<Texel> everyTexel(int width, int height) {
    std::vector<Texel> all;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) all.push_back({x, y, {0, 0, 0, 1}});
    }
    return all;
}

std::vector<Texel> border(int width, int height) {
    std::vector<Texel> ring;
    for (const Texel& t : everyTexel(width, height)) {
        if (t.x == 0 || t.y == 0 || t.x == width - 1 || t.y == height - 1) ring.push_back(t);
    }
    return ring;
}

// Odd widths leave rows that are not whole 8-byte words.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NonZeroTexels,
    ::testing::Values(BoundsCase{"Empty", 7, 5, {}, {0, 0, 0, 0}},
                      BoundsCase{"Full", 7, 5, everyTexel(7, 5), {0, 0, 7, 5}},
                      BoundsCase{"FirstTexel", 7, 5, {{0, 0, {0, 0, 0, 1}}}, {0, 0, 1, 1}},
                      BoundsCase{"LastTexel", 7, 5, {{6, 4, {1, 0, 0, 0}}}, {6, 4, 1, 1}},
                      BoundsCase{"ColourUnderZeroAlpha", 7, 5, {{3, 2, {0, 0, 9, 0}}}, {3, 2, 1, 1}},
                      BoundsCase{"TwoApart", 9, 6, {{1, 4, {0, 0, 0, 255}}, {7, 1, {5, 0, 0, 5}}}, {1, 1, 7, 4}},
                      BoundsCase{"BorderOnly", 9, 6, border(9, 6), {0, 0, 9, 6}},
                      BoundsCase{"Column", 1, 9, {{0, 6, {0, 0, 0, 1}}}, {0, 6, 1, 1}},
                      BoundsCase{"Row", 9, 1, {{8, 0, {0, 1, 0, 0}}}, {8, 0, 1, 1}},
                      BoundsCase{"Banner", 96, 54, {{24, 36, {1, 1, 1, 1}}, {71, 44, {1, 1, 1, 1}}}, {24, 36, 48, 9}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NonZeroTexels, NothingInNoPicture) {
    EXPECT_EQ(nonZeroTexels(nullptr, 4, 4).width, 0);
    const uint8_t one[4] = {1, 1, 1, 1};
    EXPECT_EQ(nonZeroTexels(one, 0, 1).width, 0);
}

constexpr int kViewportWidth = 96, kViewportHeight = 54;

struct WindowCase {
    const char* label;
    RectInt texels;  // of the 96 × 54 texture
    bool flipY = false;
    float cropLeft = 0;  // the crop keeps u from here to 1
    float w = 1;         // clip w of every corner
    unsigned primitive = GL_TRIANGLE_STRIP;
    // Expected
    bool bounded = true;
    RectInt window{};
};

class WindowOfTexels : public ::testing::TestWithParam<WindowCase> {};

// A plane covering the viewport texel for pixel (row 0 at the bottom), through an orthographic projection.
TEST_P(WindowOfTexels, HoldsThePixelsThatSampleTheTexels) {
    const WindowCase& c = GetParam();
    const float w = kViewportWidth, h = kViewportHeight;
    const std::vector<ZUMath::Vector3> vertices = {{0, h, 0}, {0, 0, 0}, {w, h, 0}, {w, 0, 0}};
    const std::vector<ZUMath::Vector2> uvs = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    const std::vector<uint16_t> indices = {0, 1, 2, 3};
    float mvp[16] = {};
    mvp[0] = 2.0f / w * c.w;
    mvp[5] = 2.0f / h * c.w;
    mvp[10] = c.w;
    mvp[12] = -c.w;
    mvp[13] = -c.w;
    mvp[15] = c.w;
    ZUMath::Matrix crop;
    crop.m[0] = 1 - c.cropLeft;
    crop.m[12] = c.cropLeft;
    const int viewport[4] = {0, 0, kViewportWidth, kViewportHeight};
    RectInt window{-1, -1, -1, -1};
    const bool bounded = windowOfTexels(vertices, uvs, indices, c.primitive, mvp, crop.data(), c.flipY,
                                        kViewportWidth, kViewportHeight, c.texels, viewport, &window);
    ASSERT_EQ(bounded, c.bounded);
    if (!bounded) return;
    if (c.window.width == 0) {
        EXPECT_TRUE(window.width == 0 || window.height == 0);
        return;
    }
    // Each side where the arithmetic puts it, or a pixel further out for its rounding; never further in, never past
    // the viewport.
    auto side = [](int actual, int expected, int outwards, int limit, const char* name) {
        const int furthest = outwards < 0 ? std::max(expected - 1, limit) : std::min(expected + 1, limit);
        EXPECT_TRUE(actual == expected || actual == furthest) << name << " " << actual << ", expected " << expected;
    };
    side(window.x, c.window.x, -1, 0, "left");
    side(window.y, c.window.y, -1, 0, "bottom");
    side(window.x + window.width, c.window.x + c.window.width, 1, kViewportWidth, "right");
    side(window.y + window.height, c.window.y + c.window.height, 1, kViewportHeight, "top");
}

// Half a texel of linear reach rounded up to one, and one pixel more: two pixels round the texels; none past a
// side on the texture's edge, where clamping reaches on.
INSTANTIATE_TEST_SUITE_P(
    Draws, WindowOfTexels,
    ::testing::Values(WindowCase{"Banner", {24, 36, 48, 9}, false, 0, 1, GL_TRIANGLE_STRIP, true, {22, 34, 52, 13}},
                      WindowCase{"Flipped", {24, 36, 48, 9}, true, 0, 1, GL_TRIANGLE_STRIP, true, {22, 7, 52, 13}},
                      WindowCase{"ThroughACrop", {48, 0, 24, 9}, false, 0.5f, 1, GL_TRIANGLE_STRIP, true,
                                 {0, 0, 51, 11}},
                      WindowCase{"OnTheEdges", {80, 50, 16, 4}, false, 0, 1, GL_TRIANGLE_STRIP, true,
                                 {78, 48, 18, 6}},
                      WindowCase{"ScaledByW", {24, 36, 48, 9}, false, 0, 2, GL_TRIANGLE_STRIP, true,
                                 {22, 34, 52, 13}},
                      WindowCase{"NoTexels", {0, 0, 0, 0}, false, 0, 1, GL_TRIANGLE_STRIP, true, {0, 0, 0, 0}},
                      WindowCase{"BehindTheEye", {24, 36, 48, 9}, false, 0, -1, GL_TRIANGLE_STRIP, false},
                      WindowCase{"Lines", {24, 36, 48, 9}, false, 0, 1, GL_LINE_STRIP, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The rectangle stays with the uploaded picture only: another upload, an update of its texels, wrapping or mipmaps
// make it unknown.
TEST(TextureVisibleTexels, KnownOnlyForThePictureUploadedAndSampledWithinItsEdges) {
    testsupport::runOnGlThread([] {
        testsupport::GlContext gl(false, 4, 4);
        std::vector<uint8_t> picture(8 * 4 * 4, 0);
        picture[(2 * 8 + 5) * 4 + 3] = 255;
        auto loaded = [&picture](void (*after)(Texture2D&)) {
            Texture2D texture;
            EXPECT_TRUE(texture.loadPicture(8, 4, picture.data()));
            after(texture);
            RectInt texels;
            return texture.getVisibleTexels(&texels) ? std::make_pair(true, texels) : std::make_pair(false, texels);
        };
        const auto known = loaded([](Texture2D&) {});
        ASSERT_TRUE(known.first);
        EXPECT_EQ(known.second.x, 5);
        EXPECT_EQ(known.second.y, 2);
        EXPECT_EQ(known.second.width, 1);
        EXPECT_EQ(known.second.height, 1);
        EXPECT_TRUE(loaded([](Texture2D& t) { t.setFilterParam(GL_NEAREST); }).first);
        EXPECT_FALSE(loaded([](Texture2D& t) {
                         std::vector<uint8_t> px(8 * 4 * 4, 1);
                         t.loadTexture(8, 4, true, px.data());
                     }).first);
        EXPECT_FALSE(loaded([](Texture2D& t) {
                         uint8_t px[4] = {1, 1, 1, 1};
                         t.updateTexture(0, 0, 1, 1, px);
                     }).first);
        EXPECT_FALSE(loaded([](Texture2D& t) { t.setWrapParam(GL_REPEAT); }).first);
        EXPECT_FALSE(loaded([](Texture2D& t) { t.setMinFilterParam(GL_LINEAR_MIPMAP_LINEAR); }).first);
        EXPECT_FALSE(loaded([](Texture2D& t) { t.unLoad(); }).first);
    });
}

}  // namespace

}  // namespace engine_texel_bounds_test
