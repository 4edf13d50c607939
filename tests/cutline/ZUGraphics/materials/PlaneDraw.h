// Draws one material on a plane that fills a small RGBA8 target (blending off) and reads the pixels back,
// bottom row first; the pixel-table tests of the effect and transition materials compare them with a CPU
// reference at pixel centres.
#pragma once

#include "ZUGraphics/scene/Shape.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace planedraw {

using Rgba = std::array<int, 4>;

// The plane's own setup (flip, perspective, opacity) goes in `prepare`.
template <typename Prepare>
std::vector<uint8_t> drawPlane(scenetest::GlScene& scene, int width, int height,
                               const std::shared_ptr<ZUGraphics::Material>& material, Prepare prepare) {
    auto shape = ZUGraphics::Shape::create(scene.context, "plane", ZUGraphics::SHAPE_TYPE_PLANE, width, height);
    shape->setEnableBlend(false);
    shape->setMaterial(material);
    prepare(*shape);
    shape->render(nullptr, false, ZUGraphics::MODEL_RENDER_WORLD, ZUGraphics::DISPLAY_COLOR_SDR);
    return testsupport::readRgba8(width, height);
}

// Every channel within `tolerance` codes; the failure names the pixel.
inline void expectPixels(const std::vector<uint8_t>& actual, const std::vector<Rgba>& expected, int width,
                         int tolerance, const std::string& label) {
    ASSERT_EQ(actual.size(), expected.size() * 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual[4 * i + c], expected[i][c], tolerance)
                << label << " pixel (" << i % width << ", " << i / width << ") channel " << c;
        }
    }
}

}  // namespace planedraw
