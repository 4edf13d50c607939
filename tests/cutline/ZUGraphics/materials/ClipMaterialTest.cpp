// The clip material on a plane over an 8 × 8 texture of distinct texels, against a CPU reference of the reveal
// region at pixel centres: the three types and an unknown one, a cropped texture, the perspective discard and
// the vertical flip.
#include "PlaneDraw.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/ClipMaterial.h"

#include <algorithm>
#include <cmath>

namespace clip_material_test {

namespace {

using namespace ZUGraphics;
using planedraw::Rgba;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Each case draws one textured plane with the clip material and compares it pixel by pixel with a
// reference computed from the same texel bytes. The case's crop, warp and flip are set on the
// texture and the shape on the drawing side and applied to the coordinates in reference. Plane and
// texture are both kSize square, so an uncropped, unwarped draw maps each pixel to one texel.
constexpr int kSize = 8;

// Red rises by 30 per column and green by 30 per row, so a sample taken one texel off differs far
// more than the tolerance of 1.
std::vector<uint8_t> texels() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            px.insert(px.end(), {static_cast<uint8_t>(20 + 30 * x), static_cast<uint8_t>(20 + 30 * y),
                                 static_cast<uint8_t>(100 + 10 * (x - y)), 255});
        }
    }
    return px;
}

// The type is a plain int so that a value outside the known ones can be given. The percentage is
// half the region's extent in coordinates of the whole texture, and a crop does not scale it.
struct ClipCase {
    const char* label;
    int type;
    float percentage;
    RectInt crop;        // width 0: none
    float perspectiveU;  // the warp scales u by this; 0: none
    bool flip;
};

std::vector<Rgba> reference(const ClipCase& c, const std::vector<uint8_t>& tex) {
    const float sx = c.crop.width ? c.crop.width / float(kSize) : 1.0f, sy = c.crop.width ? c.crop.height / float(kSize) : 1.0f;
    const float ox = c.crop.width ? c.crop.x / float(kSize) : 0.0f, oy = c.crop.width ? c.crop.y / float(kSize) : 0.0f;
    // The region is centred on the crop and not on the texture: {4, 0, 4, 8} gives cx = 0.5 + 0.25
    // = 0.75.
    const float cx = ox + 0.5f * sx, cy = oy + 0.5f * sy;
    std::vector<Rgba> out;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
            if (c.perspectiveU != 0.0f) u *= c.perspectiveU;
            // Tested before the crop and the region. With a scale of 2, column 3 has u = 0.875 and
            // stays, while column 4 has 1.125 and is dropped. The warp touches only u, so v needs
            // no test.
            if (u > 1.0f) {
                out.push_back({0, 0, 0, 0});
                continue;
            }
            const float cu = sx * u + ox;
            float cv = sy * v + oy;
            if (c.flip) cv = (sy + oy) - cv;
            // Both bounds are strict, so a percentage of 0 reveals nothing. At 0.25 uncropped the
            // range 0.25 to 0.75 takes columns 2 to 5, whose centres run from 0.3125 to 0.6875.
            const bool inU = cu > cx - c.percentage && cu < cx + c.percentage;
            const bool inV = cv > cy - c.percentage && cv < cy + c.percentage;
            // Anything but 0 and 2 falls through to the vertical test, so 1 and 7 give the same
            // picture.
            const bool inside = c.type == 0 ? inU : (c.type == 2 ? inU && inV : inV);
            if (!inside) {
                out.push_back({0, 0, 0, 0});
                continue;
            }
            // With a crop, several pixels share a texel: for {4, 0, 4, 8}, columns 2 and 3 have cu
            // * 8 = 5.25 and 5.75, and both read texel 5. The min keeps a coordinate of exactly 1
            // inside the row.
            const int tx = std::min(kSize - 1, int(std::floor(cu * kSize))), ty = std::min(kSize - 1, int(std::floor(cv * kSize)));
            const uint8_t* t = &tex[4 * (ty * kSize + tx)];
            out.push_back({t[0], t[1], t[2], t[3]});
        }
    }
    return out;
}

class ClipMaterialDraw : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipMaterialDraw, RevealsTheRegionOfTheType) {
    const ClipCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(kSize, kSize);
        const std::vector<uint8_t> tex = texels();
        auto texture = scenetest::makeTexture(kSize, kSize, tex);
        if (c.crop.width) texture->setCrop(c.crop.x, c.crop.y, c.crop.width, c.crop.height);
        auto material = ClipMaterial::create(scene.context);
        material->setTexture(texture);
        material->setClipType(static_cast<ClipType>(c.type));
        material->setInterpolatedClip(c.percentage);
        const std::vector<uint8_t> pixels = planedraw::drawPlane(scene, kSize, kSize, material, [&c](Shape& shape) {
            shape.setFlipY(c.flip);
            // The reference models only the warp's scaling of u; the perspective vector set here
            // has no counterpart in it.
            if (c.perspectiveU != 0.0f) {
                shape.setPerspective(ZUMath::Vector2(0.1f, 0.0f));
                ZUMath::Matrix warp;
                warp.m[0] = c.perspectiveU;
                shape.setPerspectiveMatrix(warp);
            }
        });
        planedraw::expectPixels(pixels, reference(c, tex), kSize, 1, c.label);
    });
}

// The quarter region is symmetric about the centre, so the flipped case reveals the same rows 2 to
// 5 as the upright one, but with the texels reversed: row 2 shows texel row 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipMaterialDraw,
    ::testing::Values(ClipCase{"HorizontalQuarter", 0, 0.25f, {}, 0.0f, false},
                      ClipCase{"VerticalQuarter", 1, 0.25f, {}, 0.0f, false},
                      ClipCase{"BoxQuarter", 2, 0.25f, {}, 0.0f, false},
                      ClipCase{"UnknownTypeActsVertical", 7, 0.25f, {}, 0.0f, false},
                      ClipCase{"ZeroRevealsNothing", 0, 0.0f, {}, 0.0f, false},
                      ClipCase{"HalfRevealsAll", 2, 0.5f, {}, 0.0f, false},
                      ClipCase{"CentredOnTheCrop", 0, 0.125f, {4, 0, 4, 8}, 0.0f, false},
                      ClipCase{"VerticalOnACrop", 1, 0.1f, {0, 2, 8, 4}, 0.0f, false},
                      ClipCase{"PerspectiveDiscardsFirst", 0, 0.5f, {}, 2.0f, false},
                      ClipCase{"FlippedContentUpright", 1, 0.25f, {}, 0.0f, true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace clip_material_test
