// Conversions through the graphics front from two threads, into the primary and the transition pool, while a
// third thread renders: each pool advances on its own and ends holding its own thread's frames.
#include "YuvTestFrames.h"
#include "ROVivazevazo/Common/ColorAspect.h"
#include "ZUGraphics/Interface/ZuGraphics.h"
#include "../Interface/PreviewEngine.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>

#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace storage_manager_convert_threads_test {

namespace {

using namespace ZUGraphics;
using enginetest::kHeight;
using enginetest::kWaitMs;
using enginetest::kWidth;

// Runs work on the graphics thread and waits for it (bounded).
class OnGraphicsThread : public VUVurevoruvo::TaskHandler {
public:
    // Takes ownership of the closure, but whatever the closure captured by reference stays the
    // caller's and has to live until the work has run.
    explicit OnGraphicsThread(std::function<void()> work) : mWork(std::move(work)) {}
    // Runs on the looper's thread. The promise is set after the work returns, so a caller woken by
    // it sees everything the work wrote.
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>&) override {
        mWork();
        mDone.set_value();
    }
    // True means the work has finished. False means the looper is gone or the wait ran out, so
    // callers assert the result before they read what the work fills in.
    static bool run(const std::shared_ptr<ZuGraphics>& engine, std::function<void()> work) {
        auto looper = engine->getLooper().lock();
        if (!looper) return false;
        auto handler = std::make_shared<OnGraphicsThread>(std::move(work));
        looper->registerHandler(handler);
        auto done = handler->mDone.get_future();
        std::make_shared<VUVurevoruvo::Task>(1, handler)->post();
        // The bounded wait turns a stalled graphics thread into a failed assertion instead of a
        // hung test.
        const bool ok = done.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
        looper->unregisterHandler(handler->id());
        return ok;
    }

private:
    std::function<void()> mWork;
    std::promise<void> mDone;
};

using FrameConversionThreads = enginetest::PreviewEngine;

TEST_F(FrameConversionThreads, TwoPoolsConvertWhileAThirdThreadRenders) {
    constexpr int kRounds = 6;
    // The transition buffers are created before the converter threads start, so the secondary
    // thread has its pool from round 0.
    ASSERT_TRUE(OnGraphicsThread::run(engine, [&] { engine->getContext()->getStorageManager()->createTransitionBuffers(); }));
    auto aspect = std::make_shared<ZUCommon::ColorAspect>();
    aspect->mPrimaries = 1;
    aspect->mRange = 2;
    // The inner lambda copies pool and codes because they are parameters of a call that may have
    // returned before the new thread reads them.
    auto converter = [&](RenderTargetPoolType pool, yuvtest::Codes codes) {
        return std::async(std::launch::async, [=] {
            // Each thread has its own frame with one colour in every pixel, so any pixel of a pool
            // texture tells which thread filled it.
            auto frame = yuvtest::makeFrame(kWidth, kHeight, false, [&](int, int) { return codes; });
            std::vector<int> indices;
            for (int i = 0; i < kRounds; ++i) {
                indices.push_back(engine->convert(pool, kWidth, kHeight, kWidth, kHeight, 0, i, &frame, aspect, 8));
            }
            return indices;
        });
    };
    // With limited-range luma, (235 - 16) / 219 = 1.0 and (16 - 16) / 219 = 0.0; chroma 128 is
    // neutral, so red, green and blue come out equal.
    auto primary = converter(RENDER_TARGET_POOL_PRIMARY, {235, 128, 128});  // white
    auto secondary = converter(RENDER_TARGET_POOL_SECONDARY, {16, 128, 128});  // black
    auto renderer = std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i) {
            // Both pools are drawn at alternating slots without waiting for the converters, so
            // rendering can overlap the conversions.
            engine->render(40L * i,
                           std::make_shared<std::vector<RenderTargetInfo>>(std::vector<RenderTargetInfo>{
                               {RENDER_TARGET_POOL_PRIMARY, i % 2}, {RENDER_TARGET_POOL_SECONDARY, i % 2}}),
                           true);
        }
    });
    // Each pool has to alternate by itself; one counter shared by both threads could give a thread
    // the same slot twice running.
    const std::vector<int> expected = {0, 1, 0, 1, 0, 1};  // graphic-buffer count 2, transition pool of 2
    // get() also waits for its thread to end, so no conversion or render call is still being made
    // when the pools are read back.
    EXPECT_EQ(primary.get(), expected);
    EXPECT_EQ(secondary.get(), expected);
    renderer.get();
    std::vector<std::array<double, 4>> white, black;
    ASSERT_TRUE(OnGraphicsThread::run(engine, [&] {
        StorageManager& storage = *engine->getContext()->getStorageManager();
        // Slot 1 holds the last round, since i = 5 lands on 5 % 2 = 1.
        white = yuvtest::readPool(storage, RENDER_TARGET_POOL_PRIMARY, 1, kWidth, kHeight, false);
        black = yuvtest::readPool(storage, RENDER_TARGET_POOL_SECONDARY, 1, kWidth, kHeight, false);
    }));
    ASSERT_FALSE(white.empty());
    ASSERT_FALSE(black.empty());
    // One 8-bit step of tolerance; the first channel of the first pixel is enough because the
    // frame is uniform and grey.
    EXPECT_NEAR(white[0][0], 1.0, 1.0 / 255.0);
    EXPECT_NEAR(black[0][0], 0.0, 1.0 / 255.0);
}

}  // namespace

}  // namespace storage_manager_convert_threads_test
