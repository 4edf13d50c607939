// A slow preview consumer throttles a producer swapping on another thread, and no frame is lost.
#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <platform/PreviewSurface.h>
#include <support/GlThread.h>
#include <thread>

namespace preview_surface_threads_test {

namespace {

constexpr int kFrames = 8;
constexpr int kAheadOfHeldFrame = 2;  // buffers the producer can fill while the consumer holds one
constexpr auto kWait = std::chrono::seconds(30);
constexpr int64_t kNsPerMs = 1000000;

TEST(PreviewSurfaceThreads, SlowConsumerThrottlesTheProducerWithoutLosingFrames) {
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(4, 4);
    std::mutex lock;
    std::condition_variable changed;
    int swapsDone = 0;
    bool producerFailed = false;
    preview->setFrameHook([&](const platform::PreviewSurface::Frame&) {
        std::unique_lock<std::mutex> l(lock);
        // Counts the frames stored before this one. For the first it is 0, so 0 + 1 + 2 = 3 swaps
        // are reachable; for the seventh 6 + 1 + 2 = 9 is cut to the 8 that exist.
        const int held = static_cast<int>(preview->frames().size());
        const int reachable = std::min(held + 1 + kAheadOfHeldFrame, kFrames);
        // The producer gets as far as the free buffers allow, and no further while this frame is held.
        EXPECT_TRUE(changed.wait_for(l, kWait, [&] { return swapsDone >= reachable || producerFailed; }));
        EXPECT_LE(swapsDone, held + 1 + kAheadOfHeldFrame);
    });
    // An EGL context is current on one thread only, so this thread sets up and tears down its own.
    std::thread producer([&] {
        EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        eglInitialize(dpy, nullptr, nullptr);
        EGLConfig config = testsupport::chooseTestConfig(dpy, false);
        const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
        EGLSurface surface = eglCreateWindowSurface(dpy, config, preview->window(), nullptr);
        bool ok = surface != EGL_NO_SURFACE && eglMakeCurrent(dpy, surface, surface, ctx);
        for (int i = 0; ok && i < kFrames; ++i) {
            glClearColor(0.1f * static_cast<float>(i), 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            eglPresentationTimeANDROID(dpy, surface, i * 40 * kNsPerMs);
            ok = eglSwapBuffers(dpy, surface);
            // Taken only after the swap returns. A swap can block until the hook lets its frame
            // go, and the hook needs this lock to see the count, so holding it across the swap
            // would stall both.
            std::lock_guard<std::mutex> l(lock);
            ++swapsDone;
            changed.notify_all();
        }
        std::lock_guard<std::mutex> l(lock);
        // Also covers a setup that failed before the first swap.
        producerFailed = !ok;
        changed.notify_all();
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(dpy, surface);
        eglDestroyContext(dpy, ctx);
    });
    const bool all = preview->waitForFrames(kFrames, 60000);
    // Joined before any ASSERT can return, since destroying a joinable std::thread ends the
    // program and the thread uses this function's locals.
    producer.join();
    ASSERT_TRUE(all);
    EXPECT_FALSE(producerFailed);
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    // Timestamps 0, 40, 80 ms and so on, in order, show that no frame was dropped, repeated or
    // swapped with another.
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(frames[static_cast<size_t>(i)].timestampNs, i * 40 * kNsPerMs);
}

}  // namespace

}  // namespace preview_surface_threads_test
