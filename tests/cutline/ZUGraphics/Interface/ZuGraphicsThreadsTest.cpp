// The graphics front object called from several threads at once, and a waiting call made on its own thread.
#include "ZUGraphics/Interface/ZuGraphics.h"
#include "PreviewEngine.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace zu_graphics_threads_test {

namespace {

using namespace ZUGraphics;

using enginetest::kWaitMs;
using ZuGraphicsThreads = enginetest::PreviewEngine;

// Blocking renders and conversions from four threads are serialised on the looper; every caller returns after
// its own task, and every render is presented.
TEST_F(ZuGraphicsThreads, RenderAndConvertFromFourThreads) {
    constexpr int kThreads = 4, kRounds = 5;
    std::vector<std::future<int>> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.push_back(std::async(std::launch::async, [this, t] {
            int converted = 0;
            for (int i = 0; i < kRounds; ++i) {
                engine->render(40L * (t * kRounds + i),
                               std::make_shared<std::vector<RenderTargetInfo>>(
                                   std::vector<RenderTargetInfo>{{RENDER_TARGET_POOL_PRIMARY, 0}}),
                               true);
                android::sp<android::GraphicBuffer> buffer;
                if (engine->convert(RENDER_TARGET_POOL_PRIMARY, 4, 4, 4, 4, 0, i, &buffer, nullptr, 8) == -1) {
                    ++converted;
                }
            }
            return converted;
        }));
    }
    for (auto& caller : callers) EXPECT_EQ(caller.get(), kRounds);
    EXPECT_TRUE(preview->waitForFrames(kThreads * kRounds, kWaitMs));
}

// A handler on the "ZuGraphics" thread that makes a waiting call of the engine.
class SameThreadCaller : public VUVurevoruvo::TaskHandler {
public:
    explicit SameThreadCaller(std::shared_ptr<ZuGraphics> engine) : mEngine(std::move(engine)) {}
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>&) override {
        android::sp<android::GraphicBuffer> buffer;
        result.set_value(mEngine->convert(RENDER_TARGET_POOL_PRIMARY, 4, 4, 4, 4, 0, 0, &buffer, nullptr, 8));
    }
    std::promise<int> result;

private:
    std::shared_ptr<ZuGraphics> mEngine;
};

TEST_F(ZuGraphicsThreads, WaitingCallOnTheGraphicsThreadIsRefusedWithAnError) {
    engine->render(0, std::make_shared<std::vector<RenderTargetInfo>>(), true);
    platform::ScopedLogCapture logs;
    auto looper = engine->getLooper().lock();
    ASSERT_NE(looper, nullptr);
    auto caller = std::make_shared<SameThreadCaller>(engine);
    looper->registerHandler(caller);
    auto result = caller->result.get_future();
    std::make_shared<VUVurevoruvo::Task>(1, caller)->post();
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    looper->unregisterHandler(caller->id());
    EXPECT_TRUE(logs.contains("ZuGraphics", "[ZU Graphics] convert would wait for its own thread"));
}

}  // namespace

}  // namespace zu_graphics_threads_test
