// Doodles drawn through the controller with the real engines on a platform preview surface.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SystemRig.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "support/TestSupport.h"

namespace systemtest {
namespace doodle_system_test {
namespace {

using std::chrono::milliseconds;
using PointList = std::vector<std::shared_ptr<ZUCore::DoodlePoint>>;

class DoodleSystem : public EngineSystem {
protected:
    static constexpr int kWidth = 100, kHeight = 50;
    static constexpr int kItemId = 2;

    // The colour type of the doodle content.
    virtual ZUCore::ContentColorType colorType() const { return ZUCore::CONTENT_COLOR_SDR; }

    void SetUp() override {
        EngineSystem::SetUp();
        startPreview(kWidth, kHeight);
        preview->setKeepPixels(true);
        auto content = std::make_shared<ZUCore::Doodle>();
        content->setId(1);
        content->setWidth(kWidth);
        content->setHeight(kHeight);
        content->setColorType(colorType());
        post(content);
        auto item = std::make_shared<ZUCore::DoodleItem>();
        item->setId(kItemId);
        item->setContent(1);
        item->setDurationMS(3000);
        item->setWidth(kWidth);
        item->setHeight(kHeight);
        post(item);
        addLayer(std::make_shared<ZUCore::DoodleLayer>(), {kItemId}, kWidth, kHeight);
        ASSERT_TRUE(showAndWait());
    }
    // Points from the picture's centre with y up, as the app gives them: 1 ms apart, without pressure or tangents.
    std::shared_ptr<PointList> points(const std::vector<float>& xs, float y) {
        auto list = std::make_shared<PointList>();
        for (float x : xs)
            list->push_back(std::make_shared<ZUCore::DoodlePoint>(x, y, 0.0f, 0.0f, 0.0f, mTimeUs += 1000));
        return list;
    }
    int64_t mTimeUs = 0;
    // A frame of the preview shown after the strokes, rows top first.
    std::vector<uint8_t> shownFrame() {
        controller->seekTo(100, 3);
        EXPECT_TRUE(showAndWait());
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(testsupport::waitUntil(
                [&] {
                    const auto frames = preview->frames();
                    if (frames.empty() || frames.back().timestampNs != 100000000) return false;
                    pixels = frames.back().pixels;
                    return true;
                },
                milliseconds(30000)))
                << "no preview frame at 100 ms";
        return pixels;
    }
    // The pixel whose centre lies at (x + 0.5, y + 0.5) from the picture's centre, y up.
    static const uint8_t* at(const std::vector<uint8_t>& rgba, int x, int y) {
        return &rgba[4 * static_cast<size_t>((kHeight / 2 - 1 - y) * kWidth + kWidth / 2 + x)];
    }
    static bool red(const uint8_t* p) { return p[0] >= 250 && p[1] <= 5 && p[2] <= 5; }

    // Draws one stroke along the middle of a pixel row (y from the centre + 0.5) from x -30 to 30.
    void stroke(int colour, int size, float y) {
        auto stroke = std::make_shared<ZUCore::DoodleStroke>(::PenType(0), colour, size, false);
        const auto touchDown = points({-30}, y);
        for (const auto& p : *touchDown) stroke->addPoint(p);
        controller->startDoodle(kItemId, stroke);
        controller->drawDoodle(kItemId, points({-20, -10, 0, 10, 20, 30}, y));
        controller->finishDoodle(kItemId);
    }
    // A mosaic stroke of size 8 along the same line.
    void mosaicStroke(float y) {
        auto mosaic = std::make_shared<ZUCore::DoodleStroke>(::PenType(7), static_cast<int>(0xFF000000u), 8, false);
        mosaic->setMosaicStrength(4);
        const auto touchDown = points({-30}, y);
        for (const auto& p : *touchDown) mosaic->addPoint(p);
        controller->startDoodle(kItemId, mosaic);
        controller->drawDoodle(kItemId, points({-20, -10, 0, 10, 20, 30}, y));
        controller->finishDoodle(kItemId);
    }
    // The index in a captured plane (rows bottom first) of the pixel (x, y) from the centre, y up.
    static size_t maskIndex(int x, int y) { return static_cast<size_t>(kHeight / 2 + y) * kWidth + kWidth / 2 + x; }
    static int thickness(const std::vector<uint8_t>& frame, int x, int fromY, int toY) {
        int rows = 0;
        for (int y = fromY; y <= toY; ++y) rows += red(at(frame, x, y));
        return rows;
    }
};

// A half-transparent red stroke is drawn opaque red; a size below 5 is drawn as size 5 (as thick as a stroke of
// size 5 drawn the same way, thinner than one of size 8); points drawn after the stroke was finished change
// nothing; the static capture holds the picture and its mask plane.
TEST_F(DoodleSystem, StrokesAreOpaqueAtLeastFiveWideAndEndAtTheirFinish) {
    stroke(static_cast<int>(0x80FF0000u), 3, 12.5f);
    stroke(static_cast<int>(0xFFFF0000u), 5, 0.5f);
    stroke(static_cast<int>(0xFFFF0000u), 8, -12.5f);
    controller->drawDoodle(kItemId, points({-30, 0, 30}, 20.5f));  // after the last finish
    const std::vector<uint8_t> frame = shownFrame();
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    // The touch-down point gets its round cap; the line itself runs from the first drawn point on.
    for (int x : {-30, -20, -15, -5, 0, 15, 25}) EXPECT_TRUE(red(at(frame, x, 12))) << x;
    const int size3 = thickness(frame, 0, 6, 18), size5 = thickness(frame, 0, -6, 6),
              size8 = thickness(frame, 0, -24, -7);
    EXPECT_GT(size5, 0);
    EXPECT_EQ(size3, size5);
    EXPECT_GT(size8, size5);
    for (int x : {-30, 0, 30}) EXPECT_LE(at(frame, x, 20)[0], 5) << "drawn after the finish at " << x;

    std::unique_ptr<uint8_t[]> capture(controller->captureStaticDoodle(kItemId, kWidth, kHeight));
    ASSERT_NE(capture, nullptr);
    // width x height RGBA, then one mask byte a pixel: 25,000 bytes, all read here.
    size_t colour = 0, masked = 0;
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
        colour += capture[i * 4 + 3] != 0;
        masked += capture[static_cast<size_t>(kWidth) * kHeight * 4 + i] != 0;
    }
    EXPECT_GT(colour, 0u);
    EXPECT_LT(colour, static_cast<size_t>(kWidth) * kHeight / 2);
}

// A mosaic stroke marks its area in the static capture's mask plane, and only there.
TEST_F(DoodleSystem, MosaicStrokeMarksItsAreaInTheCapturedMask) {
    mosaicStroke(0.5f);
    shownFrame();
    std::unique_ptr<uint8_t[]> capture(controller->captureStaticDoodle(kItemId, kWidth, kHeight));
    ASSERT_NE(capture, nullptr);
    const uint8_t* mask = capture.get() + static_cast<size_t>(kWidth) * kHeight * 4;
    auto maskAt = [&](int x, int y) { return mask[maskIndex(x, y)]; };
    for (int x : {-15, 0, 15}) EXPECT_NE(maskAt(x, 0), 0) << x;
    for (int x : {-45, 0, 45}) {
        EXPECT_EQ(maskAt(x, 20), 0) << x;
        EXPECT_EQ(maskAt(x, -20), 0) << x;
    }
    EXPECT_EQ(maskAt(45, 0), 0);
}

class HdrDoodleSystem : public DoodleSystem {
protected:
    ZUCore::ContentColorType colorType() const override { return ZUCore::CONTENT_COLOR_HLG; }
};

// Half floats are 1.0 at 0x3C00.
uint16_t halfAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// An HDR doodle is captured as half-float RGBA, 8 bytes a pixel, followed by its mask plane: 45,000 bytes for
// 100 x 50, all read here. A red pen stroke is opaque red in the colour plane and leaves the mask clear; a mosaic
// stroke marks the mask where it lies.
TEST_F(HdrDoodleSystem, StaticCaptureHoldsHalfFloatColourThenTheMask) {
    stroke(static_cast<int>(0xFFFF0000u), 8, 12.5f);
    mosaicStroke(-12.5f);
    shownFrame();
    std::unique_ptr<uint8_t[]> capture(controller->captureStaticDoodle(kItemId, kWidth, kHeight));
    ASSERT_NE(capture, nullptr);
    const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
    const uint8_t* mask = capture.get() + pixels * 8;
    auto colourAt = [&](int x, int y) { return capture.get() + maskIndex(x, y) * 8; };
    for (int x : {-15, 0, 15}) {
        EXPECT_EQ(halfAt(colourAt(x, 12)), 0x3C00) << x;
        EXPECT_EQ(halfAt(colourAt(x, 12) + 2), 0) << x;
        EXPECT_EQ(halfAt(colourAt(x, 12) + 4), 0) << x;
        EXPECT_EQ(halfAt(colourAt(x, 12) + 6), 0x3C00) << x;
        EXPECT_EQ(mask[maskIndex(x, 12)], 0) << x;
        EXPECT_NE(mask[maskIndex(x, -12)], 0) << x;
    }
    for (int x : {-45, 0, 45}) {
        EXPECT_EQ(halfAt(colourAt(x, 0) + 6), 0) << x;
        EXPECT_EQ(mask[maskIndex(x, 0)], 0) << x;
    }
    EXPECT_EQ(mask[pixels - 1], 0);  // the last byte of the 45,000
}

}  // namespace
}  // namespace doodle_system_test
}  // namespace systemtest
