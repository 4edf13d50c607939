// The screen-to-texel map of a plane's draw: which draws put one texel's centre on each pixel centre, which of
// those copy a texel rectangle upright, and where.
#include "ZUGraphics/engine/TexelMapping.h"

#include <GLES3/gl32.h>
#include <gtest/gtest.h>

namespace engine_texel_mapping_test {

namespace {

using namespace ZUGraphics;

// Builds one textured quad per table row and checks what mapTexels says about its texel-to-pixel
// map. The projection makes a corner's x and y equal its window position, so the expected source
// and destination can be read straight from the row. Small builder functions take a row by value,
// change one aspect and return it, so they nest without altering the shared base rows. A row that
// no builder marks expects neither an exact nor an upright map.
constexpr int kViewportWidth = 8, kViewportHeight = 6;

struct MappingCase {
    const char* label;
    float x0, y0, x1, y1;  // the plane's window rectangle
    int textureWidth, textureHeight;
    float cropScaleU = 1, cropScaleV = 1, cropOffsetU = 0, cropOffsetV = 0;  // the crop matrix
    bool flipY = false;
    bool turned = false;  // uvs a quarter turn round
    unsigned primitive = GL_TRIANGLE_STRIP;
    float w = 1;  // clip w of every corner
    // Expected
    bool exact = false, upright = false;
    int srcX = 0, srcY = 0, dstX = 0, dstY = 0, width = 0, height = 0;
};

class TexelMappingCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(TexelMappingCases, FindsWhereTexelCentresLandOnPixels) {
    const MappingCase& c = GetParam();
    // Corners in the plane's strip order (top-left, bottom-left, top-right, bottom-right), in window pixels, and
    // an orthographic projection of the viewport scaled by w.
    const std::vector<ZUMath::Vector3> vertices = {{c.x0, c.y1, 0}, {c.x0, c.y0, 0}, {c.x1, c.y1, 0}, {c.x1, c.y0, 0}};
    // v grows with window y, so an unturned quad keeps texture row 0 at its lowest window row, y0.
    std::vector<ZUMath::Vector2> uvs = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    if (c.turned) {
        // Makes u follow window y and v fall as x grows. The top-left corner (0, 1) becomes (1, 1)
        // and the bottom-left (0, 0) becomes (0, 1).
        for (ZUMath::Vector2& uv : uvs) uv = {uv.y, 1 - uv.x};
    }
    // Column-major, with the translation in elements 12 and 13. For x = 2 and w = 1, clip x is
    // 0.25 * 2 - 1 = -0.5, which lands on window x (-0.5 + 1) / 2 * 8 = 2. Scaling all terms by w
    // cancels in the divide, so w changes only the sign and size of clip w, not the position.
    float mvp[16] = {};
    mvp[0] = 2.0f / kViewportWidth * c.w;
    mvp[5] = 2.0f / kViewportHeight * c.w;
    mvp[10] = c.w;
    mvp[12] = -c.w;
    mvp[13] = -c.w;
    mvp[15] = c.w;
    float crop[16] = {};
    crop[0] = c.cropScaleU;
    crop[5] = c.cropScaleV;
    crop[10] = 1;
    crop[12] = c.cropOffsetU;
    crop[13] = c.cropOffsetV;
    crop[15] = 1;
    const int viewport[4] = {0, 0, kViewportWidth, kViewportHeight};
    const std::vector<uint16_t> indices = {0, 1, 2, 3};
    const TexelMapping m =
        mapTexels(vertices, uvs, indices, c.primitive, mvp, crop, c.flipY, c.textureWidth, c.textureHeight, viewport);
    EXPECT_EQ(m.exact, c.exact);
    EXPECT_EQ(m.upright, c.upright);
    // The rectangles are compared for upright maps only; exact-only rows leave theirs at 0, which
    // is not an expectation.
    if (!c.upright) return;
    EXPECT_EQ(m.srcX, c.srcX);
    EXPECT_EQ(m.srcY, c.srcY);
    EXPECT_EQ(m.dstX, c.dstX);
    EXPECT_EQ(m.dstY, c.dstY);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
}

MappingCase upright(MappingCase c, int srcX, int srcY, int dstX, int dstY, int width, int height) {
    c.exact = c.upright = true;
    c.srcX = srcX, c.srcY = srcY, c.dstX = dstX, c.dstY = dstY, c.width = width, c.height = height;
    return c;
}

MappingCase exactOnly(MappingCase c) {
    c.exact = true;
    return c;
}

MappingCase flipped(MappingCase c) {
    c.flipY = true;
    return c;
}

MappingCase turned(MappingCase c) {
    c.turned = true;
    return c;
}

MappingCase withPrimitive(MappingCase c, unsigned primitive) {
    c.primitive = primitive;
    return c;
}

MappingCase withW(MappingCase c, float w) {
    c.w = w;
    return c;
}

MappingCase cropped(MappingCase c, float su, float sv, float ou, float ov) {
    c.cropScaleU = su, c.cropScaleV = sv, c.cropOffsetU = ou, c.cropOffsetV = ov;
    return c;
}

MappingCase named(MappingCase c, const char* label) {
    c.label = label;
    return c;
}

const MappingCase kFull{"", 0, 0, 8, 6, 8, 6};
const MappingCase kInset{"", 2, 1, 6, 4, 4, 3};

// The refused rows each break one condition. Magnified spreads 4 texels over 8 pixels;
// TurnedOntoAnotherShape puts 4 texels along 3 pixels; CropBetweenTexels starts at texel 8.5;
// TexelsBeyondTheTexture shifts by 0.25 * 4 = 1 texel and so runs to 5 in a texture 4 wide.
// PartlyOutsideTheView keeps one texel per pixel but begins at x = -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TexelMappingCases,
    ::testing::Values(named(upright(kFull, 0, 0, 0, 0, 8, 6), "WholeTextureOntoWholeView"),
                      named(upright(kInset, 0, 0, 2, 1, 4, 3), "AtAnOffset"),
                      // Texels [8, 12) × [3, 6) of a 16 × 12 texture.
                      named(upright(cropped(MappingCase{"", 0, 0, 4, 3, 16, 12}, 0.25f, 0.25f, 0.5f, 0.25f), 8, 3, 0,
                                    0, 4, 3),
                            "CropOfALargerTexture"),
                      named(upright(withW(kFull, 2.5f), 0, 0, 0, 0, 8, 6), "AnyPositiveW"),
                      named(exactOnly(flipped(kInset)), "FlippedIsExactNotUpright"),
                      named(exactOnly(turned(MappingCase{"", 1, 0, 7, 6, 6, 6})), "QuarterTurnIsExactNotUpright"),
                      named(MappingCase{"", 0.5f, 0, 8, 6, 8, 6}, "HalfPixelOffTheGrid"),
                      named(MappingCase{"", 0, 0, 8, 6, 4, 3}, "Magnified"),
                      named(turned(kInset), "TurnedOntoAnotherShape"),
                      named(MappingCase{"", -2, 0, 6, 6, 8, 6}, "PartlyOutsideTheView"),
                      named(cropped(MappingCase{"", 0, 0, 4, 3, 16, 12}, 0.25f, 0.25f, 0.5f + 0.5f / 16, 0.25f),
                            "CropBetweenTexels"),
                      named(cropped(kInset, 1, 1, 0.25f, 0), "TexelsBeyondTheTexture"),
                      named(withW(kFull, -1), "BehindTheEye"),
                      named(withPrimitive(kFull, GL_TRIANGLES), "NotAStrip")),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace engine_texel_mapping_test
