// The controller side keeps editing its stored elements and hands the graphics thread copies of them while the
// converter turns earlier copies into models and the scene renders: nothing the converter reads or writes is
// shared with the editing thread.
#include "cutline/ZUGraphics/Interface/PreviewEngine.h"

#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>
#include <support/GraphicsThreadEngine.h>

#include <thread>

#include "EngineCopy.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/Model.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/FilterInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"

namespace core_converter_threads_test {

namespace {

using namespace ZUGraphics;

TEST(ConverterThreads, EditingWhileTheConverterRuns) {
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(enginetest::kWidth, enginetest::kHeight);
    auto engine = std::make_shared<testsupport::GraphicsThreadEngine>(
        preview->window(), FrameworkType(0), VIEW_MODE_PREVIEW, 2, enginetest::kWidth, enginetest::kHeight,
        enginetest::kWidth, enginetest::kHeight, DISPLAY_COLOR_SDR, DISPLAY_COLOR_SDR, 200);
    // Initialized before the first create, attach or render call, each of which goes through the
    // engine.
    engine->initialize();

    auto group = std::make_shared<ZUCore::LayerGroup>();
    auto layer = std::make_shared<ZUCore::MediaLayer>();
    layer->setId(1);
    auto item = std::make_shared<ZUCore::ImageItem>();
    item->setId(2);
    item->setContent(3);
    item->setDurationMS(1000);
    auto image = std::make_shared<ZUCore::Image>();
    image->setId(3);
    image->setTargetWidth(6000);
    image->setTargetHeight(1000);
    auto alpha = std::make_shared<ZUCore::AlphaAnimation>();
    alpha->setId(4);
    alpha->setFirstTarget(2);
    // These originals stay with the editing thread. The image comes before the item that names it
    // by id 3, and the item before the animation that targets it by id 2, both in the create pass
    // and in each update pass.
    const std::vector<std::shared_ptr<ZUCore::Element>> stored = {group, layer, image, item, alpha};
    // The engine is handed the result of engineCopy and not the stored pointer, since the loop
    // below keeps writing to the stored objects.
    for (const auto& e : stored) engine->create(ZUFramework::engineCopy(e));
    engine->attach(ZUCore::ELEMENT_LAYERGROUP, 0, std::make_shared<std::vector<int>>(std::vector<int>{1}), -1);
    engine->attach(ZUCore::ELEMENT_LAYER, 1, std::make_shared<std::vector<int>>(std::vector<int>{2}), -1);

    auto pools = std::make_shared<std::vector<RenderTargetInfo>>(
        std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}, {RENDER_TARGET_POOL_SECONDARY, 0}});
    // Twenty frames at 0, 50, ... 950 ms, all inside the item's 1000 ms, so the item is due on
    // screen in each of them while edits arrive.
    std::thread renderer([&] {
        for (int i = 0; i < 20; ++i) engine->render(i * 50, pools, true);
    });
    constexpr int kEdits = 50;
    for (int i = 0; i < kEdits; ++i) {
        // The width carries the number of the edit, which lets the final check tell which copy was
        // applied last.
        item->setWidth(static_cast<float>(i));
        item->setOpacity(static_cast<float>(i % 10) / 10.0f);
        item->setToneIntensity(ZUCore::ToneType(i % 10), i);
        item->setFilterOption(std::make_shared<ZUCore::FilterOption>(float(i), 0.0f, 0.0f, 0.0f));
        image->setNeedUpdate(true);
        image->setFilePath("/no/such/" + std::to_string(i) + ".png");
        auto frame = std::make_shared<ZUCore::KeyFrame<int>>();
        frame->time = i * 10;
        frame->value = i;
        // Unlike the filter option, which is a new object each round, the key-frame list is one
        // object that grows in place. A copy that merely shared it would be read by the converter
        // during this push_back.
        alpha->getKeyFrameList()->push_back(frame);
        for (const auto& e : stored) engine->update(ZUFramework::engineCopy(e));
    }
    // The thread uses the engine and pools by reference, so it has to end before finalize and
    // before these locals go.
    renderer.join();
    float width = -1.0f;
    // "I2" is the model of item 2. It is read on the graphics thread, which also applies the
    // updates, and the call has to return only after the lambda has run, since width is compared
    // right after it. The initial -1 matches no edit.
    engine->runOnGraphicsThread([&] { width = engine->getContext()->getModelManager()->get("I2")->getWidth(); });
    EXPECT_EQ(width, static_cast<float>(kEdits - 1));  // the last copy sent is the one shown
    engine->finalize();
}

}  // namespace

}  // namespace core_converter_threads_test
