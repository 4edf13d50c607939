// The scene renderer: the YUV plane copy over strides, odd widths and a single row (sources sized exactly, so an
// over-read is caught), and what the window receives for each input and output colour type in preview.
#include "../engine/SceneTestSupport.h"
#include "../materials/ColourReference.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/SceneRenderer.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>

namespace scene_renderer_test {

namespace {

using namespace ZUGraphics;

// The strides use different units. sY and dstStride count 16-bit samples, while sUV counts groups
// of four bytes, so sUV = 2 means 8 chroma bytes per source row. w and h are in luma pixels.
struct MergeCase {
    const char* name;
    int w, h, sY, sUV, dstStride;
};

class SceneRendererMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SceneRendererMerge, CopiesEveryPlaneRowAndNothingBeyond) {
    const MergeCase& c = GetParam();
    // Marks destination samples that must keep their fill, and reads as 0xFF in each byte of the
    // chroma check. No source value equals it: luma goes up to 32 in these cases, and chroma up to
    // 31 * 7 + 3 = 220.
    constexpr uint16_t kUntouched = 0xFFFF;
    std::vector<uint16_t> y(static_cast<size_t>(c.sY) * c.h);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint16_t>(i + 1);
    // h / 2 rounds down, so a height of 3 gives one chroma row and a height of 1 gives none. An
    // empty vector is passed on as nullptr, which mergePlanes must then not read.
    std::vector<uint8_t> uv(static_cast<size_t>(c.sUV) * 4 * (c.h / 2));
    for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint16_t> dstY(static_cast<size_t>(c.dstStride) * c.h, kUntouched);
    // Rounded up, unlike the source, plus one spare sample. An odd last row and the tail therefore
    // exist in the buffer and are checked for staying untouched.
    std::vector<uint16_t> dstUV(static_cast<size_t>(c.dstStride) * ((c.h + 1) / 2) + 1, kUntouched);
    SceneRenderer::mergePlanes(y.data(), c.w, c.h, c.sY, uv.empty() ? nullptr : uv.data(), c.sUV, dstY.data(),
                               dstUV.data(), c.dstStride);
    for (int row = 0; row < c.h; ++row) {
        for (int x = 0; x < c.dstStride; ++x) {
            const uint16_t want = x < c.w ? y[static_cast<size_t>(row) * c.sY + x] : kUntouched;
            ASSERT_EQ(dstY[static_cast<size_t>(row) * c.dstStride + x], want) << "luma " << row << "," << x;
        }
    }
    const auto* dst = reinterpret_cast<const uint8_t*>(dstUV.data());
    const size_t rowBytes = static_cast<size_t>(c.dstStride) * 2;
    for (size_t i = 0; i < dstUV.size() * 2; ++i) {
        const size_t row = i / rowBytes, byte = i % rowBytes;
        // Width 5 with stride 5 copies 5 / 2 * 4 = 8 of the 10 bytes in a row, so bytes 8 and 9
        // keep 0xFF. For 1 × 1 nothing is copied.
        const bool copied = row < static_cast<size_t>(c.h / 2) && byte < static_cast<size_t>(c.w / 2) * 4;
        ASSERT_EQ(dst[i], copied ? uv[row * 4 * c.sUV + byte] : 0xFF) << "chroma byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Strides, SceneRendererMerge,
                         ::testing::Values(MergeCase{"Packed", 4, 4, 4, 2, 4}, MergeCase{"WiderDestination", 4, 4, 4, 2, 6},
                                           MergeCase{"WiderSources", 4, 4, 8, 4, 4}, MergeCase{"OddWidth", 5, 4, 5, 2, 5},
                                           MergeCase{"OddWidthStrided", 7, 3, 8, 4, 8},
                                           MergeCase{"SingleRow", 4, 1, 4, 2, 4}, MergeCase{"OneByOne", 1, 1, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
    const char* name;
    DisplayColorType input, output;
    double expected;  // the window's value of an SDR white scene, 0..1
};

class SceneRendererPaths : public ::testing::TestWithParam<PathCase> {};

// A white plane drawn by the scene: SDR input on an HDR window reaches the window as PQ or HLG codes.
TEST_P(SceneRendererPaths, WindowReceivesTheOutputsCodes) {
    const PathCase& c = GetParam();
    testsupport::runOnGlThread([&] {
        constexpr int kW = 4, kH = 2;
        scenetest::GlScene gl(kW, kH);
        gl.context->setDisplayColorType(c.input, c.output);
        gl.context->setOutputColorNits(1000.0f);
        gl.context->getScreenBuffer()->bind(nullptr);
        auto scenes = gl.context->getSceneManager();
        auto scene = scenes->create("paths");
        auto plane = Shape::create(gl.context, "white", SHAPE_TYPE_PLANE, kW, kH);
        plane->setMaterial(ColorMaterial::create(gl.context));
        // With blending off the plane's own value lands in the target, not a mix with what was
        // there.
        plane->setEnableBlend(false);
        scene->attach(plane);
        scene->render();
        // Bound again so that the read-back takes the window, whatever target render() left bound.
        gl.context->getScreenBuffer()->bind(nullptr);
        const std::vector<uint8_t> pixels = testsupport::readRgba8(kW, kH);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // The tolerance is one and a half 8-bit codes, which leaves room for rounding. Alpha
            // is not compared.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixels[i + k] / 255.0, c.expected, 1.5 / 255.0) << i << "," << k;
        }
    });
}

// PQ is defined up to 10000 nits, so SDR white at 200 nits is 200 / 10000 = 0.02.
const double kPqOf200Nits = colourref::pqInverseEotf(0.02);
// HLG is relative to the output's peak: 200 / 1000 = 0.2, matching setOutputColorNits(1000) in the
// test. The system gamma of 1.2 is undone before the transfer curve is applied.
const double kHlgOf200In1000 = colourref::each(colourref::inverseOotf({0.2, 0.2, 0.2}, 1.2), colourref::hlgOetf)[0];

INSTANTIATE_TEST_SUITE_P(
    Preview, SceneRendererPaths,
    ::testing::Values(PathCase{"SdrOnSdr", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 1.0},
                      PathCase{"SdrOnPq", DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, kPqOf200Nits},
                      PathCase{"SdrOnHlg", DISPLAY_COLOR_SDR, DISPLAY_COLOR_HLG, kHlgOf200In1000},
                      PathCase{"PqOnPq", DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace scene_renderer_test
