// Export output buffers of the storage manager on the Mesa context: sizes, formats and attachments of the P010
// path's objects, the plane packing read back from the graphic buffers' memory, and SDR white end to end.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/HdrOutputMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUUtils/DeviceUtil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <platform/PropertyStore.h>
#include <system/graphics.h>

namespace storage_manager_export_test {

namespace {

using namespace ZUGraphics;

// Holds one scene for a test and passes on the managers of its context. The constructor sets the
// viewport because the storage manager sizes its buffers from it: a 64 × 32 viewport gives 64 × 32
// luma, and a later setViewport changes what the next prepare call makes. A test calls a prepare
// method first, then draws with pass(), forces completion, and only then reads memory through
// row() or buffer().
struct Export {
    Export(int w, int h) : scene(w, h) { scene.context->setViewport(RectInt{0, 0, w, h}); }
    std::shared_ptr<StorageManager> storage() { return scene.context->getStorageManager(); }
    std::shared_ptr<TextureManager> textures() { return scene.context->getTextureManager(); }
    std::shared_ptr<MaterialManager> materials() { return scene.context->getMaterialManager(); }
    std::shared_ptr<FrameBuffer> frameBuffer(const char* name) { return scene.context->getFrameBufferManager()->request(name); }
    // The texture manager hands out a pointer to its strong pointer, null for an unknown name.
    // Copying the strong pointer gives the caller its own reference, and an unknown name becomes a
    // null buffer that a test can assert on.
    android::sp<android::GraphicBuffer> buffer(const char* name) {
        android::sp<android::GraphicBuffer>* b = textures()->requestGraphicBuffer(name);
        return b ? *b : nullptr;
    }

    // Draws the texture through the material into the frame buffer at its size, blending off.
    void pass(const std::shared_ptr<FrameBuffer>& target, const std::shared_ptr<Material>& material,
              const std::shared_ptr<Texture>& texture) {
        // The target must stay bound from here until the plane has rendered, since the draw goes
        // to whatever frame buffer is bound. The plane takes the target's own size rather than the
        // viewport's, because the UV target is half as wide and high as the screen.
        target->bind(nullptr);
        auto plane = Shape::create(scene.context, "pass", SHAPE_TYPE_PLANE, static_cast<float>(target->getWidth()),
                                   static_cast<float>(target->getHeight()));
        // The materials write packed bits, not colours: in the UV target even the alpha byte is
        // part of a Cr word. Blending would mix those bits with the old contents and destroy the
        // codes.
        plane->setEnableBlend(false);
        plane->setMaterial(material);
        material->setTexture(texture);
        plane->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        target->unbind();
    }

    // The 16-bit words of a locked buffer's first row.
    std::vector<uint16_t> row(const char* name, int words) {
        // Only the start of the buffer is copied, so the row stride does not matter as long as
        // words stays within one row. The pixel format decides how many words that is: one a pixel
        // for the RGB_565 luma plane, two a pixel for the RGBA_8888 chroma plane. A missing buffer
        // or a failed lock gives an empty vector, which the callers that compare the size or the
        // whole vector notice.
        android::sp<android::GraphicBuffer> b = buffer(name);
        void* data = nullptr;
        std::vector<uint16_t> out(static_cast<size_t>(words));
        if (b == nullptr || b->lock(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &data) != android::OK) return {};
        std::memcpy(out.data(), data, out.size() * 2);
        b->unlock();
        return out;
    }

    scenetest::GlScene scene;
};

// The screen size and the chroma plane size expected for it. Odd sizes round down: 1921 × 1081
// gives 960 × 540, the same chroma plane as 1920 × 1080, while luma keeps the full odd size.
struct SizeCase {
    int w, h, uvW, uvH;
};
class ExportBufferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExportBufferSizes, PlanesAtFullAndHalfSize) {
    const SizeCase& c = GetParam();
    testsupport::runOnGlThread([&] {
        Export e(c.w, c.h);
        ASSERT_NE(e.storage()->prepareExternalOutputBuffers(DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10), nullptr);
        auto y = e.buffer("HDR_Y"), uv = e.buffer("HDR_UV");
        ASSERT_NE(y, nullptr);
        ASSERT_NE(uv, nullptr);
        EXPECT_EQ(static_cast<int>(y->getWidth()), c.w);
        EXPECT_EQ(static_cast<int>(y->getHeight()), c.h);
        // RGB_565 serves as a plain 16-bit container, one P010 luma word a pixel. An RGBA_8888
        // pixel of the UV buffer has 32 bits, room for one Cb word and one Cr word, which is why
        // that buffer needs only half the width.
        EXPECT_EQ(y->getPixelFormat(), HAL_PIXEL_FORMAT_RGB_565);
        EXPECT_EQ(static_cast<int>(uv->getWidth()), c.uvW);
        EXPECT_EQ(static_cast<int>(uv->getHeight()), c.uvH);
        EXPECT_EQ(uv->getPixelFormat(), HAL_PIXEL_FORMAT_RGBA_8888);
        auto yuv = e.storage()->prepareExportOutputBuffer();
        ASSERT_NE(yuv, nullptr);
        EXPECT_EQ(static_cast<int>(yuv->getWidth()), c.w);
        EXPECT_EQ(static_cast<int>(yuv->getHeight()), c.h);
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, ExportBufferSizes,
                         ::testing::Values(SizeCase{1920, 1080, 960, 540}, SizeCase{1921, 1081, 960, 540}));

// One input and output range with what must exist for it. An SDR input needs a texture of its own
// and the conversion material of the output range; an HDR10 input is composed straight into
// inputHdrTexture, so material is empty and neither conversion material may exist, even when the
// output is HLG.
struct ColourCase {
    const char* name;
    DisplayColorType input, output;
    bool sdrTexture;
    const char* material;
};
class ExportBufferColours : public ::testing::TestWithParam<ColourCase> {};

// Which textures and materials exist and which texture receives the composed frame; a second call looks up.
TEST_P(ExportBufferColours, MakesWhatTheInputNeeds) {
    const ColourCase& c = GetParam();
    testsupport::runOnGlThread([&] {
        Export e(64, 32);
        auto first = e.storage()->prepareExternalOutputBuffers(c.input, c.output);
        ASSERT_NE(first, nullptr);
        auto hdr = e.textures()->request2DTexture("inputHdrTexture");
        auto sdr = e.textures()->request2DTexture("inputSdrTexture");
        ASSERT_NE(hdr, nullptr);
        EXPECT_EQ(sdr != nullptr, c.sdrTexture);
        // The returned frame buffer is where the scene gets composed. With an SDR input it draws
        // into inputSdrTexture, which leaves inputHdrTexture free as the target of the conversion
        // pass; otherwise it draws into inputHdrTexture directly.
        EXPECT_EQ(first->getFrameBufferTexture(), c.sdrTexture ? std::static_pointer_cast<Texture>(sdr) : hdr);
        EXPECT_EQ(e.materials()->request("hdrConvertMaterial") != nullptr, std::string(c.material) == "hdr");
        EXPECT_EQ(e.materials()->request("hlgConvertMaterial") != nullptr, std::string(c.material) == "hlg");
        ASSERT_NE(e.materials()->request("ExtractMaterialY"), nullptr);
        ASSERT_NE(e.materials()->request("ExtractMaterialUV"), nullptr);
        auto y = e.buffer("HDR_Y");
        EXPECT_EQ(e.frameBuffer("HDR_Y")->getFrameBufferTexture(), e.textures()->request2DTexture("HDR_Y"));
        // The second call has to return the same objects, not equal ones: the comparisons are of
        // pointers, so a set of buffers made anew for each frame would fail here.
        EXPECT_EQ(e.storage()->prepareExternalOutputBuffers(c.input, c.output), first);
        EXPECT_EQ(e.buffer("HDR_Y"), y);
        EXPECT_EQ(e.textures()->request2DTexture("inputHdrTexture"), hdr);
    });
}

INSTANTIATE_TEST_SUITE_P(Ranges, ExportBufferColours,
                         ::testing::Values(ColourCase{"SdrToHdr10", DISPLAY_COLOR_SDR, DISPLAY_COLOR_HDR10, true, "hdr"},
                                           ColourCase{"SdrToHlg", DISPLAY_COLOR_SDR, DISPLAY_COLOR_HLG, true, "hlg"},
                                           ColourCase{"Hdr10ToHdr10", DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10, false, ""},
                                           ColourCase{"Hdr10ToHlg", DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChipCase {
    const char* chip;
    int format;
};
class ExportBufferChip : public ::testing::TestWithParam<ChipCase> {
protected:
    // The release before the body comes ahead of the chip property being set, and the one after it
    // runs when the scoped property is already gone. Device state kept from one case therefore
    // cannot decide the format in the next.
    void SetUp() override { ZUUtils::DeviceUtil::release(); }
    void TearDown() override { ZUUtils::DeviceUtil::release(); }
};

// The chip chooses the P010 format; either way lockYCbCr describes a P010 layout, and a resized screen gets a
// buffer of its new size.
TEST_P(ExportBufferChip, FormatByChipAndSizeBySreen) {
    platform::ScopedProperty chip("ro.hardware.chipname", GetParam().chip);
    testsupport::runOnGlThread([&] {
        Export e(64, 32);
        auto yuv = e.storage()->prepareExportOutputBuffer();
        ASSERT_NE(yuv, nullptr);
        EXPECT_EQ(yuv->getPixelFormat(), GetParam().format);
        android_ycbcr c;
        ASSERT_EQ(yuv->lockYCbCr(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, &c), android::OK);
        // Strides and steps are in bytes. Cb and Cr are interleaved 16-bit samples, so one pair
        // takes 4 bytes and Cr starts 2 bytes after Cb. A luma row of 64 samples needs at least
        // 128 bytes; the allocator may pad it, hence the lower bound instead of equality.
        EXPECT_EQ(c.chroma_step, 4u);
        EXPECT_EQ(static_cast<uint8_t*>(c.cr) - static_cast<uint8_t*>(c.cb), 2);
        EXPECT_GE(c.ystride, 64u * 2);
        yuv->unlock();
        // At an unchanged viewport the same buffer comes back. After the viewport shrinks to 32 ×
        // 16 the size has to follow, so a lookup that ignored the size would fail below.
        EXPECT_EQ(e.storage()->prepareExportOutputBuffer(), yuv);
        e.scene.context->setViewport(RectInt{0, 0, 32, 16});
        auto resized = e.storage()->prepareExportOutputBuffer();
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(resized->getWidth(), 32u);
        EXPECT_EQ(resized->getHeight(), 16u);
    });
}

INSTANTIATE_TEST_SUITE_P(Chips, ExportBufferChip,
                         ::testing::Values(ChipCase{"SM8650", HAL_PIXEL_FORMAT_YCBCR_P010},
                                           ChipCase{"sm8450", HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS}));

// Float RGB of the wanted Y, Cb and Cr codes (half a code above each, so truncation gives the code itself).
std::array<float, 4> rgbOfCodes(int y, int cb, int cr) {
    // k is 1/1023 to the digits given, so dividing by 1023 and then by k cancels out and leaves
    // the code plus a half. The lines below undo the limited-range scaling: luma spans 876 codes
    // from 64, chroma 896 codes centred on 512. For y = 64 this gives Y = 0.5 / 876, about 0.0006;
    // for y = 940 it gives 876.5 / 876, slightly above 1, which is why the sources are float
    // textures.
    const double k = 0.000977517;
    const double Y = ((y + 0.5) / 1023.0 / k - 64.0) / 876.0;
    const double Cb = ((cb + 0.5) / 1023.0 / k - 512.0) / 896.0, Cr = ((cr + 0.5) / 1023.0 / k - 512.0) / 896.0;
    // Blue and red follow from their colour differences, and green is what remains of Y after the
    // BT.2020 weights 0.2627 and 0.0593 of red and blue. Green has to come last because it needs
    // both.
    const double b = Y + Cb / 0.531519, r = Y + Cr / 0.678104, g = (Y - 0.2627 * r - 0.0593 * b) / 0.6780;
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f};
}

std::shared_ptr<Texture2D> floatTexture(int w, int h, const std::function<std::array<float, 4>(int x, int y)>& f) {
    std::vector<float> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto c = f(x, y);
            px.insert(px.end(), c.begin(), c.end());
        }
    }
    auto texture = std::make_shared<Texture2D>();
    texture->loadTexture(w, h, GL_RGBA, GL_FLOAT, px.data(), false);
    // Nearest sampling keeps neighbouring codes apart. A filtered read between two texels would
    // give a value between two codes and could truncate to the wrong one.
    texture->setFilterParam(GL_NEAREST);
    return texture;
}

// Every luma code 64..940 through the 5-6-5 pass and every chroma code 64..960 through the RGBA pass: each word
// in the buffers' memory is the code · 64.
TEST(ExportPacking, EveryCodeBecomesItsP010Word) {
    // There are 877 luma codes and 897 chroma codes. The chroma plane has half the width, so the
    // screen is 1794 wide to give each chroma code a pixel of its own; luma uses only the first
    // 877 columns. Two rows make exactly one chroma row.
    constexpr int kLumaCodes = 940 - 64 + 1, kChromaCodes = 960 - 64 + 1;
    constexpr int kW = kChromaCodes * 2, kH = 2;
    testsupport::runOnGlThread([&] {
        Export e(kW, kH);
        ASSERT_NE(e.storage()->prepareExternalOutputBuffers(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10), nullptr);
        auto source = floatTexture(kW, kH, [&](int x, int) {
            // Chroma moves along with luma, so a luma word that depended wrongly on chroma would
            // show. Column 10 holds Y 74, Cb 69 and Cr 955; from column 876 on, luma stays at 940.
            const int i = x / 2;
            return rgbOfCodes(64 + std::min(x, kLumaCodes - 1), 64 + i, 960 - i);
        });
        // The chroma pass reads one value a 2×2 block: a source constant within each block.
        auto chromaSource = floatTexture(kW, kH, [&](int x, int) { return rgbOfCodes(500, 64 + x / 2, 960 - x / 2); });
        e.pass(e.frameBuffer("HDR_Y"), e.materials()->request("ExtractMaterialY"), source);
        e.pass(e.frameBuffer("HDR_UV"), e.materials()->request("ExtractMaterialUV"), chromaSource);
        // The passes are only queued on the GPU until they are forced to complete. The locks below
        // read the memory from the CPU, so this has to come first.
        e.storage()->forceCompletion();
        const auto luma = e.row("HDR_Y", kW);
        ASSERT_EQ(luma.size(), static_cast<size_t>(kW));
        for (int x = 0; x < kLumaCodes; ++x) EXPECT_EQ(luma[static_cast<size_t>(x)], (64 + x) * 64) << "luma code " << 64 + x;
        const auto chroma = e.row("HDR_UV", kChromaCodes * 2);
        ASSERT_EQ(chroma.size(), static_cast<size_t>(kChromaCodes * 2));
        for (int i = 0; i < kChromaCodes; ++i) {
            // Cb rises while Cr falls, so swapped channels fail everywhere except at the middle
            // pair, 512 and 512. For i = 1 the words are 65 · 64 = 4160 and 959 · 64 = 61376.
            EXPECT_EQ(chroma[static_cast<size_t>(i * 2)], (64 + i) * 64) << "cb code " << 64 + i;
            EXPECT_EQ(chroma[static_cast<size_t>(i * 2 + 1)], (960 - i) * 64) << "cr code " << 960 - i;
        }
    });
}

// The luma code expected for SDR white in each output range. Code 571 is (571 − 64) / 876, about
// 0.58 of the signal range, and 718 is about 0.75; white stays below code 940 in both. The words
// in memory are 571 · 64 = 36544 and 718 · 64 = 45952.
struct EndCase {
    const char* name;
    DisplayColorType output;
    int luma;
};
class ExportEndToEnd : public ::testing::TestWithParam<EndCase> {};

// An SDR white frame in an HDR export without RGB encoding: the composed frame, the conversion material, the
// Y and UV passes; the planes hold the P010 values (neutral chroma 512 as the bytes 0, 128, 0, 128).
TEST_P(ExportEndToEnd, SdrWhiteReachesTheP010Planes) {
    const EndCase& c = GetParam();
    platform::ScopedProperty api("ro.product.first_api_level", "34");
    testsupport::runOnGlThread([&] {
        constexpr int kW = 16, kH = 8;
        Export e(kW, kH);
        e.scene.context->setOutputColorNits(1000.0f);
        auto composed = e.storage()->prepareExternalOutputBuffers(DISPLAY_COLOR_SDR, c.output);
        ASSERT_NE(composed, nullptr);
        composed->bind(nullptr);
        composed->clear(1.0f, 1.0f, 1.0f, 1.0f);  // the scene: SDR white
        composed->unbind();
        auto sdr = e.textures()->request2DTexture("inputSdrTexture");
        auto hdr = e.textures()->request2DTexture("inputHdrTexture");
        // The composed frame buffer draws into inputSdrTexture, so the conversion needs a second
        // frame buffer round inputHdrTexture. The order of the three passes is fixed: the Y and UV
        // passes sample the texture that the conversion has just written.
        auto hdrTarget = std::make_shared<FrameBuffer>(e.scene.context);
        hdrTarget->create(kW, kH, false);
        hdrTarget->setFrameBufferTexture(hdr);
        e.pass(hdrTarget, e.materials()->request(c.output == DISPLAY_COLOR_HDR10 ? "hdrConvertMaterial" : "hlgConvertMaterial"),
               sdr);
        e.pass(e.frameBuffer("HDR_Y"), e.materials()->request("ExtractMaterialY"), hdr);
        e.pass(e.frameBuffer("HDR_UV"), e.materials()->request("ExtractMaterialUV"), hdr);
        e.storage()->forceCompletion();
        for (uint16_t word : e.row("HDR_Y", kW)) EXPECT_EQ(word, c.luma * 64);
        android::sp<android::GraphicBuffer> uv = e.buffer("HDR_UV");
        void* data = nullptr;
        ASSERT_EQ(uv->lock(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &data), android::OK);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The first pixel of the UV plane: 512 · 64 is 0x8000, stored low byte first as 0 and 128,
        // once for Cb and once for Cr.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 128, 0, 128}));
        uv->unlock();
    });
}

// Full-scale white in BT.2020 RGB: luma code 940 packs to the word 60160, chroma to 512.
TEST(ExportPacking, ExactWhiteIsCode940) {
    testsupport::runOnGlThread([&] {
        Export e(4, 2);
        ASSERT_NE(e.storage()->prepareExternalOutputBuffers(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10), nullptr);
        auto white = floatTexture(4, 2, [](int, int) { return std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}; });
        e.pass(e.frameBuffer("HDR_Y"), e.materials()->request("ExtractMaterialY"), white);
        e.pass(e.frameBuffer("HDR_UV"), e.materials()->request("ExtractMaterialUV"), white);
        e.storage()->forceCompletion();
        // White has Y = 1, so luma is 64 + 876 = 940 and the word 940 · 64 = 60160. Both colour
        // differences are zero, which leaves chroma at its centre.
        EXPECT_EQ(e.row("HDR_Y", 4), (std::vector<uint16_t>(4, 60160)));
        EXPECT_EQ(e.row("HDR_UV", 2), (std::vector<uint16_t>{512 * 64, 512 * 64}));
    });
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExportEndToEnd,
                         ::testing::Values(EndCase{"Hdr10", DISPLAY_COLOR_HDR10, 571}, EndCase{"Hlg", DISPLAY_COLOR_HLG, 718}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace storage_manager_export_test
