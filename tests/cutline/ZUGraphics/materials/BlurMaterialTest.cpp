// The blur materials drawn on the Mesa context against a CPU convolution of their formulas: an impulse and step
// edges through the 3 × 3 Gaussian and the 25-tap horizontal and vertical materials, whole, cropped and flipped
// within the crop. Sources are sampled nearest so the reference takes exact taps; tolerance ±1/255.
#include "CpuImage.h"
#include "cutline/ZUGraphics/engine/SceneTestSupport.h"
#include "ZUGraphics/materials/BlurMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>

namespace blur_material_test {

namespace {

using namespace ZUGraphics;
using tonetest::CpuImage;
using tonetest::Rgba;

// Each case draws a patterned source through one blur material onto a plane and compares the
// result with a convolution worked out on the CPU. The pattern from edgesAndImpulses is quantised,
// uploaded as the texture and also handed to reference, so both sides start from the same values.
// Crop and flip are applied to the texture and plane on one side and to the sampling coordinates
// on the other. A last test checks the kernels and offsets directly, without drawing.
enum Kind { kGaussian, kHorizontal, kVertical };

// Red: two impulses; green: a step edge along x; blue: a step edge along y.
CpuImage edgesAndImpulses(int w, int h, int cx, int cy, int cw, int ch) {
    // Edges and impulses are placed relative to the crop, so a cropped draw still sees them all.
    // For the crop {20, 10, 160, 120} the green step is at x = 100, the blue step at y = 50, and
    // the impulses at (60, 40) and (140, 90).
    CpuImage image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.at(x, y) = Rgba{0.0f, x >= cx + cw / 2 ? 1.0f : 0.0f, y >= cy + ch / 3 ? 0.8f : 0.1f, 1.0f};
        }
    }
    // Only the red channel is overwritten, so the steps in green and blue stay intact under the
    // impulses.
    image.at(cx + cw / 4, cy + ch / 4)[0] = 1.0f;
    image.at(cx + 3 * cw / 4, cy + 2 * ch / 3)[0] = 1.0f;
    return image;
}

// The material's formula at the centre of every target pixel: crop step, taps, the sum starting at alpha 1.
CpuImage reference(Kind kind, const CpuImage& src, const RectInt& crop, bool flip) {
    const float sx = crop.width / float(src.width), sy = crop.height / float(src.height);
    const float ox = crop.x / float(src.width), oy = crop.y / float(src.height);
    CpuImage out(crop.width, crop.height);
    std::vector<float> kernel(25), offset(25);
    float kernelSum = 0.0f;
    for (int i = 0; i < 25; ++i) {
        // A Gaussian of variance 144 centred on tap 12. The middle weight is 1 / (2π * 144), about
        // 0.0011052, and the end taps have that times exp(-0.5), about 0.00067. The 25 weights do
        // not add up to 1, hence kernelSum.
        kernel[i] = std::exp(-float((i - 12) * (i - 12)) / 288.0f) / (6.2831855f * 144.0f);
        kernelSum += kernel[i];
        // The step is one over the crop's size but is added to a coordinate of the whole source.
        // Uncropped, that is exactly one texel; for a crop 160 wide in a source 384 wide it is 384
        // / 160 = 2.4 texels.
        offset[i] = (i - 12) * float(1.0 / (kind == kHorizontal ? crop.width : crop.height));
    }
    // The Gaussian's texel size comes from the crop matrix applied to the source's crop size.
    const float texW = sx * crop.width + ox, texH = sy * crop.height + oy;
    for (int y = 0; y < crop.height; ++y) {
        for (int x = 0; x < crop.width; ++x) {
            const float u = (x + 0.5f) / crop.width, v = (y + 0.5f) / crop.height;
            float cu = sx * u + ox, cv = sy * v + oy;
            if (flip) cv = (sy + oy) - cv;
            // Alpha starts at 1 and the opaque source adds to it, so it ends above 1: the Gaussian
            // gives 2. An 8-bit target can hold no more than 1, read back as 255.
            Rgba sum{0, 0, 0, 1};
            if (kind == kGaussian) {
                static const float w[9] = {1 / 16.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 4.f, 1 / 8.f, 1 / 16.f, 1 / 8.f, 1 / 16.f};
                for (int i = 0; i < 9; ++i) {
                    // The tap index runs row by row: i = 5 is one step right in the middle row,
                    // with weight 1/8. For the crop 160 wide at x = 20 in a source 384 wide, texW
                    // is about 66.7, so a step spans about 5.8 source texels; uncropped it is one.
                    const Rgba t = src.nearest(cu + float(i % 3 - 1) / texW, cv + float(i / 3 - 1) / texH);
                    for (int c = 0; c < 4; ++c) sum[c] += t[c] * w[i];
                }
            } else {
                for (int i = 0; i < 25; ++i) {
                    const Rgba t = kind == kHorizontal ? src.nearest(cu + offset[i], cv) : src.nearest(cu, cv + offset[i]);
                    for (int c = 0; c < 4; ++c) sum[c] += t[c] * kernel[i];
                }
                // Divides all four channels, including the 1 that alpha started with. The Gaussian
                // branch needs no such step because its nine weights already add up to 1.
                for (float& c : sum) c /= kernelSum;
            }
            out.at(x, y) = sum;
        }
    }
    return out;
}

// The default branch serves kGaussian and also gives the function a return value on every path.
std::shared_ptr<BlurMaterial> make(Kind kind, const std::weak_ptr<Context>& context) {
    switch (kind) {
        case kHorizontal: return HorizontalBlurMaterial::create(context);
        case kVertical: return VerticalBlurMaterial::create(context);
        default: return GaussianBlurMaterial::create(context);
    }
}

struct BlurCase {
    const char* label;
    Kind kind;
    int width, height;
    RectInt crop;  // width 0: the whole source
    bool flip;
};

class BlurMaterialDraw : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurMaterialDraw, MatchesTheCpuConvolution) {
    const BlurCase c = GetParam();
    testsupport::runOnGlThread([c] {
        const RectInt crop = c.crop.width ? c.crop : RectInt{0, 0, c.width, c.height};
        // The target has the crop's size, so each target pixel centre maps to the centre of one
        // crop texel.
        scenetest::GlScene scene(crop.width, crop.height);
        CpuImage src = edgesAndImpulses(c.width, c.height, crop.x, crop.y, crop.width, crop.height);
        // Must come before both the upload and the reference. A level such as 0.1 has no exact
        // 8-bit value, and rounding only one side would use up part of the tolerance.
        src.quantise();
        auto texture = tonetest::upload(src);
        if (c.crop.width) texture->setCrop(crop.x, crop.y, crop.width, crop.height);
        auto material = make(c.kind, scene.context);
        material->setTexture(texture);
        // Called after setCrop, because the offsets are computed from the texture's crop size at
        // the time of the update.
        material->update(texture, 0.5f);
        auto plane = Shape::create(scene.context, "plane", SHAPE_TYPE_PLANE, float(crop.width), float(crop.height));
        // With blending off the target holds the material's own output, not a mix with what was
        // there before.
        plane->setEnableBlend(false);
        plane->setFlipY(c.flip);
        plane->render(material, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        tonetest::expectNear(testsupport::readRgba8(crop.width, crop.height), reference(c.kind, src, crop, c.flip), 1);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlurMaterialDraw,
    ::testing::Values(BlurCase{"Gaussian", kGaussian, 32, 24, {}, false},
                      BlurCase{"Horizontal", kHorizontal, 64, 16, {}, false},
                      BlurCase{"Vertical", kVertical, 16, 64, {}, false},
                      // A frame of 16:9 with an off-centre 4:3 crop (the CPU reference costs per crop pixel).
                      BlurCase{"GaussianCropped", kGaussian, 384, 216, {20, 10, 160, 120}, false},
                      BlurCase{"HorizontalCropped", kHorizontal, 384, 216, {20, 10, 160, 120}, false},
                      BlurCase{"VerticalCroppedFlipped", kVertical, 384, 216, {20, 10, 160, 120}, true},
                      BlurCase{"GaussianFlipped", kGaussian, 32, 24, {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BlurMaterial, KernelsAndOffsetsFollowTheSourceCropSize) {
    testsupport::runOnGlThread([] {
        scenetest::GlScene scene(4, 4);
        auto texture = std::make_shared<Texture2D>();
        // No pixel data is given: this test reads only the values computed from the size.
        texture->loadTexture(1920, 1080, true, nullptr);
        auto gaussian = GaussianBlurMaterial::create(scene.context);
        gaussian->update(texture, 0.5f);
        float sum = 0.0f;
        for (float w : gaussian->getKernel()) sum += w;
        EXPECT_FLOAT_EQ(sum, 1.0f);
        EXPECT_FLOAT_EQ(gaussian->getKernel()[4], 0.25f);
        auto horizontal = HorizontalBlurMaterial::create(scene.context);
        horizontal->update(texture, 0.5f);
        EXPECT_FLOAT_EQ(horizontal->getOffsets().front(), -12.0f / 1920);
        EXPECT_FLOAT_EQ(horizontal->getOffsets().back(), 12.0f / 1920);
        EXPECT_NEAR(horizontal->getKernel()[12], 0.0011052f, 1e-7);
        EXPECT_NEAR(horizontal->getKernel()[0], 0.0006704f, 1e-7);
        // The crop is set after the first horizontal update, so that material has to be updated
        // again below. Tap 13 is one step from the centre, so its offset is the step itself: 1/800
        // across and 1/600 down, whatever the crop's origin.
        texture->setCrop(100, 50, 800, 600);
        auto vertical = VerticalBlurMaterial::create(scene.context);
        vertical->update(texture, 0.5f);
        horizontal->update(texture, 0.5f);
        EXPECT_FLOAT_EQ(horizontal->getOffsets()[13], 1.0f / 800);
        EXPECT_FLOAT_EQ(vertical->getOffsets()[13], 1.0f / 600);
        EXPECT_EQ(vertical->getMaterialType(), MATERIAL_TYPE_BLUR);
    });
}

}  // namespace

}  // namespace blur_material_test
