// Frame conversion of the storage manager on the Mesa context: each conversion kind on synthetic NV12 / P010
// frames against the whole chain on the CPU, the pools' round robin and selection, scaling, orientation, crop,
// and refused frames.
#include "YuvTestFrames.h"
#include "ROVivazevazo/Common/ColorAspect.h"
#include "ZUGraphics/engine/Hdr10PlusToneCurve.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "../materials/ColourReference.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <support/GlThread.h>

namespace storage_manager_convert_test {

namespace {

using namespace ZUGraphics;
using colourref::Rgb;
using testsupport::runOnGlThread;
using yuvtest::Codes;

// The numbers are the aspect's own codes, as the tables below use them: primaries 1 is BT.709, 3
// BT.601, 4 the 525-line SD tag and 6 BT.2020; transfer 6 is PQ and 7 HLG; range 1 is full and 2
// limited.
std::shared_ptr<ZUCommon::ColorAspect> aspectOf(int primaries, int transfer, int range, int nits = 200) {
    auto a = std::make_shared<ZUCommon::ColorAspect>();
    a->mPrimaries = primaries;
    a->mTransfer = transfer;
    a->mRange = range;
    a->mColorNits = nits;
    return a;
}

// An HDR10+ record whose own curve is for 200 cd/m², so it is drawn as it stands.
std::shared_ptr<ZUCommon::QOR_ST2094_40> dynamicRecord() {
    auto m = std::make_shared<ZUCommon::QOR_ST2094_40>();
    m->statistics.maxscl[1] = 12000;  // 1200 cd/m²
    m->toneMappingFlag = true;
    m->curve.targetedSystemDisplayMaximumLuminance = 200;
    // The knee is given in 4095ths, so it lies at about (0.098, 0.293); hdr10Dynamic divides it
    // the same way.
    m->curve.kneePointX = 400;
    m->curve.kneePointY = 1200;
    m->curve.numBezierCurveAnchors = 5;
    // Anchors are in 1023rds and rise from 0.41 to 0.96. Their number must agree with
    // numBezierCurveAnchors, which says how many of the record's slots are read.
    const uint16_t anchors[] = {420, 640, 800, 900, 980};
    for (int i = 0; i < 5; ++i) m->curve.bezierCurveAnchors[i] = anchors[i];
    return m;
}

struct KindCase {
    const char* name;
    DisplayColorType input, output;
    int primaries, transfer, range, nits, bitDepth;
    bool dynamic;
    // The name under which the material manager holds the material once the frame has been drawn
    // with it.
    const char* materialKey;
    std::vector<Codes> codes;
    // Computes the expected colour of one code triple on the CPU, before clamping.
    std::function<Rgb(const Codes&)> cpu;
};

// Limited-range black, white and a middle grey, then red, green and blue as BT.601 codes them,
// then two mixed colours. The full-range cases reuse them, where 16 and 235 are no longer the ends
// of the scale.
const std::vector<Codes> k8BitCodes = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {81, 90, 240},
                                       {145, 54, 34},  {41, 240, 110},  {180, 160, 100}, {60, 100, 150}};
// 64 and 940 are the ends of the ten-bit limited range and 723 is PQ grey at about 1000 cd/m². The
// four coloured triples make the chroma terms count.
const std::vector<Codes> k10BitCodes = {{64, 512, 512}, {940, 512, 512}, {723, 512, 512}, {500, 512, 512},
                                        {300, 400, 700}, {600, 700, 380}, {820, 530, 500}, {150, 480, 540}};

// PQ's full scale is 10000 cd/m², so 10000 / nits relates it to the frame's peak, and nits / 200
// relates that peak to SDR white: 10 and 5 for a frame of 1000. The curve's constants come from
// the engine's own computeStaticToneCurve, so the test checks how they are applied, not how they
// are chosen.
Rgb hdr10Static(const Codes& k, float nits) {
    const StaticToneCurve s = computeStaticToneCurve(nits, 200.0f);
    const colourref::StaticCurve curve{s.pr, s.ga, s.al, s.be};
    return colourref::pqToSdr(colourref::yuv2020From10Bit(k[0], k[1], k[2]), 10000.0 / nits, nits / 200.0,
                              [&](const Rgb& c) { return colourref::toneMapHdr10(c, curve); });
}

Rgb hdr10Dynamic(const Codes& k) {
    float peak = 0;
    // Uses the engine's choice of curve for the record and receives the frame's peak through the
    // second argument. As in the static case, an error in that choice would not show here, only
    // one in applying it.
    const ZUCommon::QOR_ST2094_40_CURVE c = frameToneCurve(*dynamicRecord(), peak);
    colourref::DynamicCurve curve{static_cast<float>(c.kneePointX / 4095.0f), static_cast<float>(c.kneePointY / 4095.0f),
                                  c.numBezierCurveAnchors, {}};
    // Brings the anchors to 0..1. Slots past the count are left at zero.
    for (int i = 0; i < c.numBezierCurveAnchors; ++i) curve.anchors[i] = static_cast<float>(c.bezierCurveAnchors[i] / 1023.0f);
    // The peak is held to at least 200 cd/m², which also keeps the division away from zero. The
    // ratio to SDR white is one, unlike hdr10Static.
    return colourref::pqToSdr(colourref::yuv2020From10Bit(k[0], k[1], k[2]), 10000.0 / std::max(peak, 200.0f), 1.0,
                              [&](const Rgb& x) { return colourref::toneMapHdr10Plus(x, curve); });
}

class FrameConversionKind : public ::testing::TestWithParam<KindCase> {};

// Each code triple fills a 2×2 block of a strip; the pool texture holds the chain's result within one code,
// whether the frame is drawn with the kind's material or, for the plain matrices, converted on the CPU.
TEST_P(FrameConversionKind, PoolTextureHoldsTheChainsResult) {
    const KindCase& c = GetParam();
    const bool tenBitFrame = c.bitDepth == 10;
    const bool tenBitPool = c.output != DISPLAY_COLOR_SDR;
    // Frames are 4:2:0, with one chroma pair per 2×2 block, so each triple gets a block of its
    // own. Eight triples make a strip of 16×2.
    const int w = static_cast<int>(c.codes.size()) * 2, h = 2;
    auto frame = yuvtest::makeFrame(w, h, tenBitFrame, [&](int x, int) { return c.codes[static_cast<size_t>(x / 2)]; });
    auto aspect = aspectOf(c.primaries, c.transfer, c.range, c.nits);
    if (c.dynamic) aspect->mDynamicMeta = dynamicRecord();
    // The whole chain runs twice with a new engine each time, so neither pass can find a target or
    // a material left by the other.
    for (const bool cpu : {false, true}) runOnGlThread([&] {
        SCOPED_TRACE(cpu ? "CPU conversion on" : "conversion drawn");
        // A static switch, so it applies to the storage manager the next line creates without
        // being handed to it.
        StorageManager::setCpuConversionForTest(cpu);
        yuvtest::Engine engine(w, h, 4, c.input, c.output);
        ASSERT_TRUE(engine.ok);
        const int index = engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, w, h, w, h, 0, 0, &frame, aspect, c.bitDepth);
        // A new pool starts at its first target.
        ASSERT_EQ(index, 0);
        // Checked only for the drawn pass, because a conversion done on the CPU need not create
        // the material. This proves that the right kind was picked, even where two kinds give the
        // same colours.
        if (!cpu) EXPECT_NE(engine.context->getMaterialManager()->request(c.materialKey), nullptr) << c.materialKey;
        const auto pixels = engine.read(RENDER_TARGET_POOL_PRIMARY, index, w, h, tenBitPool);
        ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h));
        // Two codes for a ten-bit pool and one for an 8-bit pool.
        const double tolerance = tenBitPool ? 2.0 / 1023.0 : 1.0 / 255.0;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            // The chain can leave 0..1 for saturated colours, while the pool's texture stores only
            // that range, so the reference is clamped first.
            const Rgb ref = colourref::each(c.cpu(c.codes[i]), colourref::clamp01);
            for (int row = 0; row < h; ++row) {
                // Takes the right-hand column of the block in both rows: triple 3 is read at
                // column 7.
                const auto& p = pixels[static_cast<size_t>(row * w) + i * 2 + 1];
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(p[k], ref[k], tolerance) << "codes " << c.codes[i][0] << "," << c.codes[i][1] << ","
                                                         << c.codes[i][2] << " channel " << k;
                }
                EXPECT_NEAR(p[3], 1.0, 1e-9);
            }
        }
    });
}

using colourref::Yuv8;
// Must equal the nits of the static HDR10 rows below, since hdr10Static derives its curve from
// this value and the engine from the aspect.
const float kHdrNits = 1000.0f;

// "DefaultSd525" and "Bt601" expect the same colours and differ only in the material used.
// "Bt2020InHdr10Project" is the one row with a ten-bit pool: its output stays HDR, so its
// reference is the bare matrix with no tone mapping.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FrameConversionKind,
    ::testing::Values(
        // The usual SD tag (BT.601 525) converts as the platform's default: BT.601 limited.
        KindCase{"DefaultSd525", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 4, 3, 2, 200, 8, false, "ColorConvert", k8BitCodes,
                 [](const Codes& k) { return colourref::yuv8(Yuv8::Bt601Limited, k[0], k[1], k[2]); }},
        KindCase{"Bt709", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 1, 3, 2, 200, 8, false, "ColorConvertBT709", k8BitCodes,
                 [](const Codes& k) { return colourref::yuv8(Yuv8::Bt709Limited, k[0], k[1], k[2]); }},
        KindCase{"Bt601", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 3, 3, 2, 200, 8, false, "ColorConvertBT601", k8BitCodes,
                 [](const Codes& k) { return colourref::yuv8(Yuv8::Bt601Limited, k[0], k[1], k[2]); }},
        KindCase{"Bt601Full", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 3, 3, 1, 200, 8, false, "ColorConvertBT601_FULL",
                 k8BitCodes, [](const Codes& k) { return colourref::yuv8(Yuv8::Bt601Full, k[0], k[1], k[2]); }},
        KindCase{"Bt709Full", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 1, 3, 1, 200, 8, false, "ColorConvertBT709_FULL",
                 k8BitCodes, [](const Codes& k) { return colourref::yuv8(Yuv8::Bt709Full, k[0], k[1], k[2]); }},
        KindCase{"Bt2020InHdr10Project", DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10, 6, 6, 2, 1000, 10, false,
                 "ColorConvertBT2020", k10BitCodes,
                 [](const Codes& k) { return colourref::yuv2020From10Bit(k[0], k[1], k[2]); }},
        KindCase{"Hlg10", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 6, 7, 2, 1000, 10, false,
                 "ColorConvertHLG10_BT2020_BT709", k10BitCodes,
                 [](const Codes& k) {
                     return colourref::hlgToSdr(colourref::yuv2020From10Bit(k[0], k[1], k[2]), static_cast<float>(0.9064326));
                 }},
        KindCase{"Hlg8", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 6, 7, 2, 1000, 8, false, "ColorConvertHLG8_BT2020_BT709",
                 k8BitCodes, [](const Codes& k) { return colourref::hlg8ToSdr(k[0], k[1], k[2]); }},
        KindCase{"Hdr10Static", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 6, 6, 2, 1000, 10, false,
                 "ColorConvertHDR10PLUS_BT2020_BT709", k10BitCodes, [](const Codes& k) { return hdr10Static(k, kHdrNits); }},
        KindCase{"Hdr10PlusDynamic", DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 6, 6, 2, 1000, 10, true,
                 "ColorConvertHDR10PLUS_BT2020_BT709", k10BitCodes, hdr10Dynamic},
        // An HDR10 project shown on SDR (mode 5) tone-maps in the conversion: nothing later converts to SDR.
        KindCase{"Hdr10ProjectOnSdrOutput", DISPLAY_COLOR_HDR10, DISPLAY_COLOR_SDR, 6, 6, 2, 1000, 10, false,
                 "ColorConvertHDR10PLUS_BT2020_BT709", k10BitCodes, [](const Codes& k) { return hdr10Static(k, kHdrNits); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RgbTypeCase {
    const char* name;
    int primaries, transfer, range, bitDepth;
    // The flag wins over the tags: the "Flag" row carries full BT.709 tags and still gets the
    // default kind.
    bool isDefault;
    DisplayColorType type;
    RgbType rgb;
    const char* rgbName;
    // The peak expected after the call. The kinds that map HDR to SDR bring it down to 200; the
    // others leave the 1000 that was passed in.
    float nits;
};
class GetRgbType : public ::testing::TestWithParam<RgbTypeCase> {};

TEST_P(GetRgbType, ChoosesTheKindAndTheOutputPeak) {
    const RgbTypeCase& c = GetParam();
    auto aspect = aspectOf(c.primaries, c.transfer, c.range, 1000);
    aspect->mIsDefault = c.isDefault;
    float nits = 1000.0f;
    // nits goes in as the frame's peak and comes back as that of the result, so it has to be a
    // variable set anew for each case.
    const auto result = getRGBType(aspect, c.type, nits, c.bitDepth);
    EXPECT_EQ(result.first, c.rgb);
    EXPECT_EQ(result.second, c.rgbName);
    EXPECT_EQ(nits, c.nits);
}

INSTANTIATE_TEST_SUITE_P(
    Aspects, GetRgbType,
    ::testing::Values(RgbTypeCase{"Flag", 1, 3, 2, 8, true, DISPLAY_COLOR_SDR, RGB_TYPE_DEFAULT, "", 1000},
                      RgbTypeCase{"Bt2020InHdr", 6, 6, 2, 10, false, DISPLAY_COLOR_HLG, RGB_TYPE_BT2020, "BT2020", 1000},
                      RgbTypeCase{"Pq", 6, 6, 2, 10, false, DISPLAY_COLOR_SDR, RGB_TYPE_HDR10PLUS_BT2020_BT709,
                                  "HDR10PLUS_BT2020_BT709", 200},
                      RgbTypeCase{"Hlg8", 6, 7, 2, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_HLG8_BT2020_BT709,
                                  "HLG8_BT2020_BT709", 200},
                      RgbTypeCase{"Hlg10", 6, 7, 2, 10, false, DISPLAY_COLOR_SDR, RGB_TYPE_HLG10_BT2020_BT709,
                                  "HLG10_BT2020_BT709", 200},
                      RgbTypeCase{"Hlg12", 6, 7, 2, 12, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT2020, "BT2020", 1000},
                      RgbTypeCase{"Bt2020Sdr", 6, 3, 2, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT2020, "BT2020", 1000},
                      RgbTypeCase{"Bt601", 3, 3, 2, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT601, "BT601", 1000},
                      RgbTypeCase{"Bt601Full", 3, 3, 1, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT601_FULL, "BT601_FULL", 1000},
                      RgbTypeCase{"Bt709", 1, 3, 2, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT709, "BT709", 1000},
                      RgbTypeCase{"Bt709Full", 1, 3, 1, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_BT709_FULL, "BT709_FULL",
                                  1000},
                      RgbTypeCase{"Sd525", 4, 3, 2, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_DEFAULT, "", 1000},
                      RgbTypeCase{"Unspecified", 0, 0, 0, 8, false, DISPLAY_COLOR_SDR, RGB_TYPE_DEFAULT, "", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// A PQ grey of about 1000 cd/m² (luma 723) on an SDR project captures white; code 64 black.
TEST(FrameConversion, Hdr10PeakGreyBecomesSdrWhite) {
    // Limited range puts luma 723 at (723 - 64) / 876 = 0.752, which PQ reads as about 1000 cd/m².
    // No GL is involved: this pins down the CPU reference that the kind tests rely on.
    EXPECT_NEAR(hdr10Static({723, 512, 512}, kHdrNits)[0], 1.0, 2.0 / 255.0);
    EXPECT_NEAR(hdr10Static({64, 512, 512}, kHdrNits)[0], 0.0, 1e-9);
}

// Uniform-colour frame of a given size, with the top-left quarter-size block marked white.
android::sp<android::GraphicBuffer> markedFrame(int w, int h) {
    // The marker is white and the rest red, so the green channel alone tells them apart. With
    // sides that are multiples of eight the marker has even sides, 4×2 in a 16×8 frame, and shares
    // no chroma sample with the red.
    return yuvtest::makeFrame(w, h, false, [&](int x, int y) {
        return x < w / 4 && y < h / 4 ? Codes{235, 128, 128} : Codes{81, 90, 240};
    });
}

TEST(FrameConversion, PoolsAdvanceRoundRobinAndSelect) {
    auto frame = markedFrame(8, 8);
    auto aspect = aspectOf(1, 3, 2);
    platform::ScopedLogCapture log;
    runOnGlThread([&] {
        yuvtest::Engine engine(8, 8, 4, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        std::vector<int> indices;
        // Five conversions into four targets: the fifth must come round to index 0.
        for (int i = 0; i < 5; ++i) {
            indices.push_back(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8));
        }
        EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 0}));
        // Secondary before the transition buffers exist.
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_SECONDARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8), -1);
        engine.storage->createTransitionBuffers();
        // The repeated call must not add targets: the three conversions that follow still return
        // 0, 1, 0, so the pool has two.
        engine.storage->createTransitionBuffers();
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_SECONDARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8), 0);
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_SECONDARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8), 1);
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_SECONDARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8), 0);

        StorageManager& s = *engine.storage;
        s.setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 2);
        const auto second = s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        s.setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 4);  // beyond the pool: keeps the frame
        EXPECT_EQ(s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY), second);
        EXPECT_EQ(s.getCurrentRenderTargetIndex(RENDER_TARGET_POOL_PRIMARY), 2);
        s.setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, -1);  // previous frame
        EXPECT_EQ(s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY), second);
        // Unlike -1, which keeps the frame shown before, -2 selects the black texture.
        s.setCurrentRenderTarget(RENDER_TARGET_POOL_SECONDARY, -2);
        EXPECT_EQ(s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_SECONDARY), s.getBlackTexture());
        s.releaseTransitionBuffers();
        // Releasing takes the secondary pool back to its first state, in which a conversion is
        // refused with -1.
        EXPECT_EQ(s.convert(RENDER_TARGET_POOL_SECONDARY, 8, 8, 8, 8, 0, 0, &frame, aspect, 8), -1);
    });
    // Comes from selecting index 4 in a pool of four, whose last index is 3.
    EXPECT_TRUE(log.containsSubstring("StorageManager", "Invalid Index : 4"));
    EXPECT_TRUE(log.containsSubstring("StorageManager", "convertedTextureList is empty"));
}

struct ScaleCase {
    // dstW and dstH are the size of the picture as drawn, after the turn, which can be smaller
    // than the target.
    int frameW, frameH, orientation, targetW, targetH, dstW, dstH;
};
class FrameConversionScale : public ::testing::TestWithParam<ScaleCase> {};

// Frames larger than the targets shrink uniformly; the pool texture's crop is the drawn region, which the
// frame's two halves split in the middle.
TEST_P(FrameConversionScale, FitsUniformly) {
    const ScaleCase& c = GetParam();
    auto frame = yuvtest::makeFrame(c.frameW, c.frameH, false, [&](int x, int) {
        return x < c.frameW / 2 ? Codes{235, 128, 128} : Codes{16, 128, 128};
    });
    runOnGlThread([&] {
        yuvtest::Engine engine(c.targetW, c.targetH, 2, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        ASSERT_EQ(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, c.frameW, c.frameH, c.frameW, c.frameH,
                                          c.orientation, 0, &frame, aspectOf(1, 3, 2), 8),
                  0);
        // The texture getter returns the selected target, not the one converted last, so the index
        // has to be set first.
        engine.storage->setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        auto texture = engine.storage->getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
        EXPECT_EQ(texture->getCropWidth(), c.dstW);
        EXPECT_EQ(texture->getCropHeight(), c.dstH);
        // After a quarter turn the two halves lie one above the other, so the left and right
        // samples below would mean nothing.
        if (c.orientation != 0) return;
        const auto pixels = engine.read(RENDER_TARGET_POOL_PRIMARY, 0, c.targetW, c.targetH, false);
        const int mid = c.dstH / 2 * c.targetW;
        // Samples three columns left of the seam and two right of it, clear of any blending where
        // white meets black. For a drawn width of 122 these are columns 58 and 63 of the middle
        // row.
        EXPECT_GT(pixels[static_cast<size_t>(mid + c.dstW / 2 - 3)][0], 0.9);
        EXPECT_LT(pixels[static_cast<size_t>(mid + c.dstW / 2 + 2)][0], 0.1);
    });
}

// The first case scales by 216/384 = 0.5625, and 216 × 0.5625 = 121.5. In the fourth, 108×192
// turned by 90 is already 192×108 and fills the target. In the last, 96×48 is smaller than the
// target and must not be enlarged.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameConversionScale,
                         // A portrait frame in a landscape target: 121.5 columns round to 122.
                         ::testing::Values(ScaleCase{216, 384, 0, 384, 216, 122, 216},
                                           ScaleCase{384, 216, 0, 192, 108, 192, 108},
                                           ScaleCase{192, 108, 0, 128, 72, 128, 72},
                                           ScaleCase{108, 192, 90, 192, 108, 192, 108},
                                           ScaleCase{96, 48, 0, 128, 72, 96, 48}));

struct TurnCase {
    int orientation;
    // The corner of the upright picture where the marker has to appear.
    bool markerRight, markerTop;
};
class FrameConversionOrientation : public ::testing::TestWithParam<TurnCase> {};

// The top-left marker of a 16×8 frame lands where turning the picture clockwise by the orientation puts it.
TEST_P(FrameConversionOrientation, MarkerLandsWhereACpuRotationPutsIt) {
    const TurnCase& c = GetParam();
    const bool quarter = c.orientation == 90 || c.orientation == 270;
    // A quarter turn swaps the sides, so the target is made 8×16 for the 16×8 frame; the picture
    // then fills it and its corners are those of the target.
    const int fw = 16, fh = 8, tw = quarter ? fh : fw, th = quarter ? fw : fh;
    auto frame = markedFrame(fw, fh);
    runOnGlThread([&] {
        yuvtest::Engine engine(tw, th, 2, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        ASSERT_EQ(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, fw, fh, fw, fh, c.orientation, 0, &frame,
                                          aspectOf(1, 3, 2), 8),
                  0);
        const auto pixels = engine.read(RENDER_TARGET_POOL_PRIMARY, 0, tw, th, false);
        // GL rows run bottom-up: the picture's top is the last row.
        const int x = c.markerRight ? tw - 1 : 0, y = c.markerTop ? th - 1 : 0;
        // White has green near one and the red filler has it low. Testing the diagonally opposite
        // corner too rules out a target that is white all over.
        EXPECT_GT(pixels[static_cast<size_t>(y * tw + x)][1], 0.9) << "marker corner";
        EXPECT_LT(pixels[static_cast<size_t>((th - 1 - y) * tw + (tw - 1 - x))][1], 0.5) << "opposite corner";
    });
}

// Clockwise, the top-left corner goes to the top right at 90, to the bottom right at 180 and to
// the bottom left at 270.
INSTANTIATE_TEST_SUITE_P(Turns, FrameConversionOrientation,
                         ::testing::Values(TurnCase{0, false, true}, TurnCase{90, true, true},
                                           TurnCase{180, true, false}, TurnCase{270, false, false}));

// One storage manager converting frames of changing orientation: each lands as a conversion of its own would put
// it, whatever was converted before.
TEST(FrameConversion, OrientationsOneAfterAnotherEachLandAsAlone) {
    // A square of 16 holds both the upright 16×8 picture and the turned 8×16 one at full size, so
    // a single engine can serve every turn.
    const int fw = 16, fh = 8, side = 16;
    // Straight and quarter turns alternate, and 0 and 90 each come twice after different
    // predecessors, so anything kept over from the last orientation would move a marker.
    const TurnCase turns[] = {{0, false, true}, {90, true, true}, {180, true, false}, {0, false, true},
                              {270, false, false}, {90, true, true}};
    auto frame = markedFrame(fw, fh);
    runOnGlThread([&] {
        yuvtest::Engine engine(side, side, 2, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        for (const TurnCase& c : turns) {
            const bool quarter = c.orientation == 90 || c.orientation == 270;
            const int tw = quarter ? fh : fw, th = quarter ? fw : fh;
            const int index = engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, fw, fh, fw, fh, c.orientation, 0,
                                                      &frame, aspectOf(1, 3, 2), 8);
            // The pool has two targets, so the index changes from turn to turn and only a refusal
            // is ruled out here.
            ASSERT_GE(index, 0);
            // Reads just the size of the turned picture, which starts at the target's first texel;
            // the rest of the square can hold earlier pictures.
            const auto pixels = engine.read(RENDER_TARGET_POOL_PRIMARY, index, tw, th, false);
            const int x = c.markerRight ? tw - 1 : 0, y = c.markerTop ? th - 1 : 0;
            EXPECT_GT(pixels[static_cast<size_t>(y * tw + x)][1], 0.9) << "marker corner at " << c.orientation;
            EXPECT_LT(pixels[static_cast<size_t>((th - 1 - y) * tw + (tw - 1 - x))][1], 0.5)
                << "opposite corner at " << c.orientation;
        }
    });
}

// A coded frame taller than its picture: the padding rows below the crop never show.
TEST(FrameConversion, PaddingBelowTheCropNeverShows) {
    // The picture is the first 18 of 24 coded rows. Both numbers are even, so the crop does not
    // cut through a chroma row.
    constexpr int kW = 32, kCoded = 24, kVisible = 18;
    auto frame = yuvtest::makeFrame(kW, kCoded, false, [&](int, int y) {
        return y < kVisible ? Codes{126, 128, 128} : Codes{82, 90, 240};  // loud red padding
    });
    runOnGlThread([&] {
        yuvtest::Engine engine(kW, kVisible, 2, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        // The coded height and the visible height are passed separately; the first describes the
        // buffer and the second what may be shown.
        ASSERT_EQ(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, kW, kCoded, kW, kVisible, 0, 0, &frame,
                                          aspectOf(1, 3, 2), 8),
                  0);
        for (const auto& p : engine.read(RENDER_TARGET_POOL_PRIMARY, 0, kW, kVisible, false)) {
            // Neutral grey has equal red and green, while the slightest share of the padding lifts
            // red above green. Every row is tested, including the last one, where filtering could
            // reach into row 18.
            EXPECT_NEAR(p[0], p[1], 2.0 / 255.0);
        }
    });
}

struct ReplaceCase {
    const char* name;
    DisplayColorType project;
    // defaultAspect passes no aspect at all, which takes the default conversion.
    bool tenBitFrame, defaultAspect;
};
class FrameConversionReplaces : public ::testing::TestWithParam<ReplaceCase> {};

// The target holds exactly the conversion whatever it held before, and the frame's buffer may take the next
// picture as soon as the conversion returns.
TEST_P(FrameConversionReplaces, TargetHoldsTheFrameAloneOnceConvertReturns) {
    constexpr int kW = 16, kH = 8;
    const ReplaceCase& c = GetParam();
    const bool tenBitPool = c.project != DISPLAY_COLOR_SDR;
    const int bitDepth = c.tenBitFrame ? 10 : 8;
    auto codesAt = [&](int x, int y) {
        // Ten-bit codes are four times the 8-bit ones. The largest luma is 40 + 165 + 49 = 254, or
        // 1016 in ten bits, so both depths stay within range.
        const int span = c.tenBitFrame ? 4 : 1;
        // No two pixels share a luma, because 11x + 7y does not repeat within 16×8. A shifted or
        // partly written picture therefore cannot match by chance.
        return Codes{(40 + 11 * x + 7 * y) * span, (60 + 9 * y) * span, (200 - 8 * x) * span};
    };
    auto frame = yuvtest::makeFrame(kW, kH, c.tenBitFrame, codesAt);
    auto aspect = c.defaultAspect ? nullptr : c.tenBitFrame ? aspectOf(6, 6, 2, 1000) : aspectOf(3, 3, 2);
    runOnGlThread([&] {
        // With one target in the pool the second conversion has to reuse the texture of the first,
        // which is the point of the test.
        yuvtest::Engine engine(kW, kH, 1, c.project, c.project);
        ASSERT_TRUE(engine.ok);
        StorageManager& s = *engine.storage;
        ASSERT_EQ(s.convert(RENDER_TARGET_POOL_PRIMARY, kW, kH, kW, kH, 0, 0, &frame, aspect, bitDepth), 0);
        // The first conversion is its own reference, so the second can be compared for exact
        // equality, with no tolerance for the colour chain.
        const auto reference = engine.read(RENDER_TARGET_POOL_PRIMARY, 0, kW, kH, tenBitPool);

        // A translucent colour in the target, then the same frame again, whose buffer is overwritten at once.
        s.setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)->getId(), 0);
        glViewport(0, 0, kW, kH);
        // An alpha of 0.3 and a colour unlike the frame's: if the conversion blended with the
        // target, or left texels unwritten, the comparison would fail.
        glClearColor(0.9f, 0.1f, 0.6f, 0.3f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        ASSERT_EQ(s.convert(RENDER_TARGET_POOL_PRIMARY, kW, kH, kW, kH, 0, 0, &frame, aspect, bitDepth), 0);
        auto next = yuvtest::makeFrame(kW, kH, c.tenBitFrame, [&](int, int) { return Codes{0, 0, 0}; });
        // Plays the producer that reuses the buffer at once. Had convert returned while the GPU
        // still had to read the frame, the zeros could show up in the target. The smaller of the
        // two sizes bounds the copy.
        std::memcpy(frame->cpuData(), next->cpuData(), std::min(frame->cpuSize(), next->cpuSize()));

        const auto pixels = engine.read(RENDER_TARGET_POOL_PRIMARY, 0, kW, kH, tenBitPool);
        ASSERT_EQ(pixels.size(), reference.size());
        for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], reference[i]) << "pixel " << i;
        EXPECT_TRUE(s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)->isOpaque());
    });
}

// A target is marked opaque only when an opaque frame fills it: a smaller frame leaves texels it does not
// write, and a frame with alpha may be translucent.
TEST(FrameConversion, MarksTheTargetOpaqueOnlyWhenAnOpaqueFrameFillsIt) {
    constexpr int kW = 8, kH = 8;
    auto full = yuvtest::makeFrame(kW, kH, false, [](int, int) { return Codes{126, 128, 128}; });
    // Covers four of the target's eight columns, so half of the texels keep their old content.
    auto narrow = yuvtest::makeFrame(kW / 2, kH, false, [](int, int) { return Codes{126, 128, 128}; });
    android::sp<android::GraphicBuffer> rgba =
        new android::GraphicBuffer(kW, kH, HAL_PIXEL_FORMAT_RGBA_8888, yuvtest::kUsage);
    // Every byte is 128, alpha included, so the frame is about half transparent.
    std::memset(rgba->cpuData(), 0x80, rgba->cpuSize());
    runOnGlThread([&] {
        yuvtest::Engine engine(kW, kH, 1, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        StorageManager& s = *engine.storage;
        // Converts into the only target and returns its opaque flag. The calls below share that
        // target, so the flag has to be cleared as well as set; a value left from the call before
        // would fail the next one.
        auto opaqueAfter = [&](android::sp<android::GraphicBuffer>* frame, int w,
                               const std::shared_ptr<ZUCommon::ColorAspect>& aspect) {
            EXPECT_EQ(s.convert(RENDER_TARGET_POOL_PRIMARY, w, kH, w, kH, 0, 0, frame, aspect, 8), 0);
            s.setCurrentRenderTarget(RENDER_TARGET_POOL_PRIMARY, 0);
            return s.getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY)->isOpaque();
        };
        EXPECT_TRUE(opaqueAfter(&full, kW, nullptr));
        EXPECT_FALSE(opaqueAfter(&narrow, kW / 2, aspectOf(1, 3, 2)));
        EXPECT_TRUE(opaqueAfter(&full, kW, aspectOf(1, 3, 2)));
        // Without an aspect the frame's own alpha reaches the target, so the target cannot be
        // called opaque although the frame fills it.
        EXPECT_FALSE(opaqueAfter(&rgba, kW, nullptr));
        EXPECT_TRUE(opaqueAfter(&rgba, kW, aspectOf(1, 3, 2)));  // the kind's text writes an alpha of one
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, FrameConversionReplaces,
                         ::testing::Values(ReplaceCase{"DefaultAspect", DISPLAY_COLOR_SDR, false, true},
                                           ReplaceCase{"Bt601", DISPLAY_COLOR_SDR, false, false},
                                           ReplaceCase{"Bt2020InHdr10Project", DISPLAY_COLOR_HDR10, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    int width, height, cropWidth, cropHeight;
    // Passes a pointer to an empty handle instead of the frame; the pointer itself is not null.
    bool nullBuffer;
};
class FrameConversionBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(FrameConversionBadInput, IsRefusedAndLeavesThePoolAlone) {
    const BadCase& c = GetParam();
    auto frame = markedFrame(8, 8);
    android::sp<android::GraphicBuffer> none;
    runOnGlThread([&] {
        yuvtest::Engine engine(8, 8, 4, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR);
        ASSERT_TRUE(engine.ok);
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, c.width, c.height, c.cropWidth, c.cropHeight, 0, 0,
                                          c.nullBuffer ? &none : &frame, aspectOf(1, 3, 2), 8),
                  -1);
        // The next good frame must get index 0: a refused one may not use up a turn of the round
        // robin.
        EXPECT_EQ(engine.storage->convert(RENDER_TARGET_POOL_PRIMARY, 8, 8, 8, 8, 0, 0, &frame, aspectOf(1, 3, 2), 8), 0);
    });
}

// The buffer is always 8×8. "CropBeyondBuffer" claims a frame of 16×16, so its crop of 12×8 fits
// the claim and can only be refused by looking at the buffer's real width. "CropBeyondFrame" fails
// against the claimed size already, with 9 rows of 8.
INSTANTIATE_TEST_SUITE_P(Frames, FrameConversionBadInput,
                         ::testing::Values(BadCase{"ZeroCrop", 8, 8, 0, 8, false}, BadCase{"CropBeyondFrame", 8, 8, 8, 9, false},
                                           BadCase{"CropBeyondBuffer", 16, 16, 12, 8, false},
                                           BadCase{"ZeroSize", 0, 8, 8, 8, false}, BadCase{"NegativeSize", 8, -8, 8, 8, false},
                                           BadCase{"NoBuffer", 8, 8, 8, 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace storage_manager_convert_test
