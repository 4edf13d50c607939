// An image item with a table filter, drawn by its model in an SDR and an HLG scene on the Mesa context, against
// the CPU path: the decoded picture (extracted to HLG for the HLG scene) through the inverting table.
#include "HdrReference.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/scene/Shape.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "cutline/ZUGraphics/materials/CpuTable.h"
#include "editmodel/BitmapBuffer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace image_filter_draw_test {

namespace {

using namespace ZUGraphics;
using namespace tonetest;

constexpr int kW = 16, kH = 8;
constexpr float kOutputNits = 1000.0f;
// Codes of the target: 8-bit for SDR (table sampling and the slice mix round twice), 10-bit for HLG (and the
// half-float texture between extraction and filter).
constexpr int kSdrCodes = 2, kHlgCodes = 5;

CpuImage picture() {
    CpuImage image(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) image.at(x, y) = {(20 + 14 * x) / 255.0f, (30 + 25 * y) / 255.0f, (200 - 9 * x - 6 * y) / 255.0f, 1.0f};
    }
    image.quantise();
    return image;
}

// The CPU path of one pixel: the table filter on the SDR picture, or on its HLG extraction through the filter's
// SDR rendition of the texture (at the output nits) and back.
Rgba expectedPixel(const CpuImage& table, const Rgba& in, DisplayColorType type) {
    if (type == DISPLAY_COLOR_SDR) return lookupTable(table, in);
    const colourref::Rgb hlg = hdrref::sdrToHlg({in[0], in[1], in[2]});
    const V3 c{static_cast<float>(hlg[0]), static_cast<float>(hlg[1]), static_cast<float>(hlg[2])};
    const float systemGamma = 1.2f + 0.42f * std::log10(kOutputNits / 1000.0f);
    const V3 sdr = each(gamut(k2020to709, ootf(each(c, deGammaHLG), systemGamma - 1.0f)), gamma22);
    const Rgba f = lookupTable(table, {sdr.r, sdr.g, sdr.b, in[3]});
    const V3 linear = gamut(k709to2020, each(V3{f[0], f[1], f[2]}, deGamma22));
    const V3 back = each(ootf(clampV(linear), (1.0f - systemGamma) / systemGamma), gammaHLG);
    return {back.r, back.g, back.b, in[3]};
}

class ImageFilterDraw : public ::testing::TestWithParam<DisplayColorType> {};

TEST_P(ImageFilterDraw, ShowsTheFilteredPictureOfTheCpuPath) {
    const DisplayColorType type = GetParam();
    testsupport::runOnGlThread([type] {
        scenetest::GlScene scene(kW, kH);
        scene.context->setDisplayColorType(type, type);
        scene.context->setOutputColorNits(kOutputNits);
        const CpuImage table = makeTable([](float r, float g, float b) { return Rgba{1 - r, 1 - g, 1 - b, 1}; });
        auto filter = std::make_shared<Filter>(scene.context);
        filter->setFilterType(FILTER_TYPE_LUT);
        filter->setPath(writeTable(table, "image_filter_lut.png"));
        filter->load();

        const CpuImage src = picture();
        const std::vector<uint8_t> bytes = src.bytes();
        auto* pixels = new uint8_t[bytes.size()];
        std::memcpy(pixels, bytes.data(), bytes.size());
        auto image = std::make_shared<Image>(scene.context);
        image->setImageStorageType(IMAGE_STORAGE_BUFFER);
        image->setWidth(kW);
        image->setHeight(kH);
        image->setBuffer(std::make_shared<ZUCore::BitmapBuffer>(pixels));
        auto shape = Shape::create(scene.context, "I1", SHAPE_TYPE_PLANE, kW, kH);
        shape->setEnableBlend(false);
        shape->setContent(image);
        shape->setFilter(filter);

        // The HLG scene draws into a 10-bit target.
        auto tenBit = std::make_shared<Texture2D>();
        auto hlgTarget = std::make_shared<FrameBuffer>(scene.context);
        if (type != DISPLAY_COLOR_SDR) {
            tenBit->loadTexture(kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr, false);
            hlgTarget->create(kW, kH, false);
            hlgTarget->setFrameBufferTexture(tenBit);
            hlgTarget->bind(nullptr);
        } else {
            scene.target->bind(nullptr);
        }
        shape->render(nullptr, false, MODEL_RENDER_WORLD, type);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        ASSERT_TRUE(image->isLoaded(type));

        std::vector<int> codes(size_t(kW) * kH * 3);
        if (type == DISPLAY_COLOR_SDR) {
            const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
            for (size_t i = 0; i < size_t(kW) * kH; ++i) {
                for (int k = 0; k < 3; ++k) codes[i * 3 + k] = px[i * 4 + k];
            }
        } else {
            std::vector<uint32_t> words(size_t(kW) * kH);
            glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, words.data());
            for (size_t i = 0; i < words.size(); ++i) {
                for (int k = 0; k < 3; ++k) codes[i * 3 + k] = int((words[i] >> (10 * k)) & 1023);
            }
        }
        const int scale = type == DISPLAY_COLOR_SDR ? 255 : 1023, tolerance = type == DISPLAY_COLOR_SDR ? kSdrCodes : kHlgCodes;
        int misses = 0;
        for (int y = 0; y < kH && misses < 6; ++y) {
            for (int x = 0; x < kW && misses < 6; ++x) {
                // The image is shown upright: its first row lands at the top of the plane.
                const Rgba want = expectedPixel(table, src.at(x, kH - 1 - y), type);
                for (int k = 0; k < 3; ++k) {
                    const int got = codes[(size_t(y) * kW + x) * 3 + k];
                    const int expected = int(std::lround(clamp01(want[k]) * scale));
                    if (std::abs(got - expected) > tolerance) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got << " vs "
                                      << expected;
                        ++misses;
                    }
                }
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Scenes, ImageFilterDraw, ::testing::Values(DISPLAY_COLOR_SDR, DISPLAY_COLOR_HLG),
                         [](const auto& info) { return info.param == DISPLAY_COLOR_SDR ? "Sdr" : "Hlg"; });

}  // namespace

}  // namespace image_filter_draw_test
