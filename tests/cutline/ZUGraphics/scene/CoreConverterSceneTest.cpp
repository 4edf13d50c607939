// Edit-model elements reach the screen through the front object's create, update and attach tasks: a colour item
// drawn by its converted model, with a converted alpha animation half-way, against the CPU blend of its colour.
#include "cutline/ZUGraphics/Interface/PreviewEngine.h"

#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>
#include <support/GraphicsThreadEngine.h>

#include <array>
#include <cmath>

#include "editmodel/Animation.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"

namespace core_converter_scene_test {

namespace {

using namespace ZUGraphics;
using enginetest::kHeight;
using enginetest::kWaitMs;
using enginetest::kWidth;

// Runs a real engine against an in-memory surface. Elements go in through send(), are linked by
// attach calls in the test, and the result is read back from the kept frames.
class ConvertedScene : public ::testing::Test {
protected:
    void SetUp() override {
        preview = new platform::PreviewSurface(kWidth, kHeight);
        // centreAt() reads the stored pixels of past frames, so they have to be kept from the
        // first frame on.
        preview->setKeepPixels(true);
        engine = std::make_shared<testsupport::GraphicsThreadEngine>(preview->window(), FrameworkType(0),
                                                                    VIEW_MODE_PREVIEW, 2, kWidth, kHeight, kWidth,
                                                                    kHeight, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
        engine->initialize();
    }
    void TearDown() override { engine->finalize(); }

    // Create, then update: a created element draws only after its next update.
    void send(const std::shared_ptr<ZUCore::Element>& element) {
        engine->create(element);
        engine->update(element);
    }
    // Group, layer and item all get the size of the target, so the centre pixel is covered by the
    // item.
    template <typename T>
    void fullScreen(T& element) {
        element.setWidth(static_cast<float>(kWidth));
        element.setHeight(static_cast<float>(kHeight));
    }
    // Frames are indexed in the order they were presented. A missing frame yields -1 in each
    // channel, which fails the comparison instead of reading past the end.
    std::array<int, 3> centreAt(size_t frame) {
        const auto frames = preview->frames();
        if (frame >= frames.size()) return {-1, -1, -1};
        const uint8_t* p = &frames[frame].pixels[4 * static_cast<size_t>((kHeight / 2) * kWidth + kWidth / 2)];
        return {p[0], p[1], p[2]};
    }

    // Declared before the engine so that it is destroyed after it: the engine was built on this
    // surface's window.
    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<testsupport::GraphicsThreadEngine> engine;
};

// The elements go in from the outside inwards: group 0, layer 1, item 2, then the animation, whose
// update looks for the model of its target. Attaching comes last, when both ends of each link have
// been sent.
TEST_F(ConvertedScene, ColourItemWithAlphaAnimationHalfWay) {
    auto group = std::make_shared<ZUCore::LayerGroup>();
    group->setId(0);
    fullScreen(*group);
    group->setTotalDuration(2000);
    send(group);
    auto layer = std::make_shared<ZUCore::MediaLayer>();
    layer->setId(1);
    fullScreen(*layer);
    send(layer);
    auto item = std::make_shared<ZUCore::ColorItem>();
    item->setId(2);
    fullScreen(*item);
    item->setDurationMS(2000);
    // Three different channel values, so swapped channels would be noticed.
    item->setColor(ZUCore::Color4(1.0f, 0.5f, 0.25f, 1.0f));
    send(item);
    auto alpha = std::make_shared<ZUCore::AlphaAnimation>();
    alpha->setId(30);
    alpha->setFirstTarget(2);
    alpha->setFirstTargetType(ZUCore::ELEMENT_ITEM);
    alpha->setDuration(1000);
    // Keys of 100 percent at 0 ms and 0 percent at 1000 ms give 50 percent at 500 ms, the alpha of
    // 0.5 expected in the second frame.
    for (auto [time, percent] : {std::pair<int64_t, int>{0, 100}, {1000, 0}}) {
        auto frame = std::make_shared<ZUCore::KeyFrame<int>>();
        frame->time = time;
        frame->value = percent;
        frame->interpolationType = 1;
        alpha->getKeyFrameList()->push_back(frame);
    }
    send(alpha);
    // The calls build the chain from the group to layer 1, from that layer to item 2, and from the
    // item to animation 30. The ids must match those set above.
    engine->attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{1}), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 1, std::make_shared<std::vector<int>>(std::vector<int>{2}), -1);
    engine->attachAnimation(item, 30);

    auto pools = std::make_shared<std::vector<RenderTargetInfo>>(
        std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}, {RENDER_TARGET_POOL_SECONDARY, 0}});
    // The order of these times fixes the frame indices: frame 0 is the start and frame 1 the
    // half-way point.
    const int64_t times[] = {0, 500};
    for (int64_t t : times) engine->render(t, pools, true);
    // Both frames must have arrived before the pixels are read; otherwise the test stops here.
    ASSERT_TRUE(preview->waitForFrames(2, kWaitMs));
    // At the start the item is its colour; half-way it is blended at alpha 0.5 over the black clear.
    const std::array<float, 3> colour = {255.0f, 127.5f, 63.75f};
    const auto start = centreAt(0), half = centreAt(1);
    for (int k = 0; k < 3; ++k) {
        // The expected values are the colour times 255. Half-way they are halved, for example
        // 127.5 to 63.75, and the tolerance of 2 absorbs rounding to 8 bits.
        EXPECT_NEAR(start[k], colour[k], 2.0) << "start, channel " << k;
        EXPECT_NEAR(half[k], colour[k] * 0.5f, 2.0) << "half-way, channel " << k;
    }
}

}  // namespace

}  // namespace core_converter_scene_test
