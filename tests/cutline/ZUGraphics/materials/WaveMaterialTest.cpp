// The wave material on a plane over an 8 × 8 texture of distinct texels, against a CPU resampling of the
// displaced coordinates at pixel centres: directions 0, 45 and 90 degrees, and the undisplaced draws of a zero
// wavelength and a zero-sized model.
#include "PlaneDraw.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/WaveMaterial.h"

#include <algorithm>
#include <cmath>

namespace wave_material_test {

namespace {

using namespace ZUGraphics;
using planedraw::Rgba;
using scenetest::GlScene;
using testsupport::runOnGlThread;

constexpr int kSize = 8;
// Nearest sampling right at a texel edge may fall either way on the GPU: both neighbours are accepted there.
constexpr float kEdgeSlack = 2e-3f;

std::vector<uint8_t> texels() {
    std::vector<uint8_t> px;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            px.insert(px.end(), {static_cast<uint8_t>(10 + 30 * x), static_cast<uint8_t>(10 + 30 * y), 77, 255});
        }
    }
    return px;
}

struct WaveCase {
    const char* label;
    float degree;
    float wavelength;  // model units
    float height;      // model units
    float speed;
    long time;
};

int texelIndex(float t) { return std::clamp(int(std::floor(t * kSize)), 0, kSize - 1); }

class WaveMaterialDraw : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveMaterialDraw, SamplesTheDisplacedCoordinate) {
    const WaveCase c = GetParam();
    runOnGlThread([&c] {
        GlScene scene(kSize, kSize);
        const std::vector<uint8_t> tex = texels();
        auto texture = scenetest::makeTexture(kSize, kSize, tex);
        auto material = WaveMaterial::create(scene.context);
        material->setTexture(texture);
        material->setWidth(c.wavelength);
        material->setHeight(c.height);
        material->setSpeed(c.speed);
        material->setDegree(c.degree);
        material->setTime(c.time);
        const std::vector<uint8_t> pixels = planedraw::drawPlane(scene, kSize, kSize, material, [](Shape&) {});
        const bool enabled = c.wavelength != 0.0f;
        const float w = enabled ? kSize / c.wavelength : 0.0f, h = c.height / (2.0f * kSize);
        const float phase = c.speed * float(c.time), radian = c.degree * 3.1415927f / 180.0f;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                float u = (x + 0.5f) / kSize, v = (y + 0.5f) / kSize;
                if (enabled) {
                    const float position = 0.70710678f * (u * std::cos(radian) + v * std::sin(radian));
                    const float cycle = 3.141592f * (2.0f * position - 1.0f);
                    u += std::cos(w * cycle + phase) * h;
                    v += std::sin(w * cycle + phase) * h;
                }
                const uint8_t* got = &pixels[4 * (y * kSize + x)];
                bool matched = false;
                for (float du : {-kEdgeSlack, 0.0f, kEdgeSlack}) {
                    for (float dv : {-kEdgeSlack, 0.0f, kEdgeSlack}) {
                        const uint8_t* t = &tex[4 * (texelIndex(v + dv) * kSize + texelIndex(u + du))];
                        matched = matched || (std::abs(got[0] - t[0]) <= 1 && std::abs(got[1] - t[1]) <= 1);
                    }
                }
                EXPECT_TRUE(matched) << c.label << " pixel (" << x << ", " << y << ") got " << int(got[0]) << ","
                                     << int(got[1]) << " for uv " << u << "," << v;
            }
        }
    });
}

// The texture wraps as the sampler is set; the displacements here stay inside the unit square.
INSTANTIATE_TEST_SUITE_P(Cases, WaveMaterialDraw,
                         ::testing::Values(WaveCase{"AlongU", 0.0f, 4.0f, 2.0f, 0.0f, 0},
                                           WaveCase{"Diagonal", 45.0f, 8.0f, 2.0f, 0.002f, 1000},
                                           WaveCase{"AlongV", 90.0f, 4.0f, 2.0f, 0.5f, 3},
                                           WaveCase{"ZeroWavelengthIsUndisplaced", 30.0f, 0.0f, 4.0f, 0.1f, 10}),
                         [](const auto& info) { return std::string(info.param.label); });

// A model without a size draws undisplaced and keeps the uniforms finite.
TEST(WaveMaterialDraw, AZeroSizedModelDrawsUndisplaced) {
    runOnGlThread([] {
        GlScene scene(kSize, kSize);
        const std::vector<uint8_t> tex = texels();
        auto material = WaveMaterial::create(scene.context);
        material->setTexture(scenetest::makeTexture(kSize, kSize, tex));
        material->setWidth(4.0f);
        material->setHeight(4.0f);
        auto shape = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, kSize, kSize);
        shape->setEnableBlend(false);
        shape->setMaterial(material);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        const std::vector<uint8_t> moved = testsupport::readRgba8(kSize, kSize);
        // Geometry stays; only the size the material reads becomes zero.
        shape->Node::setHeight(0.0f);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        std::vector<Rgba> expected;
        for (int i = 0; i < kSize * kSize; ++i) expected.push_back({tex[4 * i], tex[4 * i + 1], tex[4 * i + 2], 255});
        planedraw::expectPixels(testsupport::readRgba8(kSize, kSize), expected, kSize, 1, "zero height");
        EXPECT_NE(moved, testsupport::readRgba8(kSize, kSize));
    });
}

}  // namespace

}  // namespace wave_material_test
