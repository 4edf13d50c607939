// A 1080p graphic buffer a run through the platform layer's native-buffer image, an external texture, a plain
// sampling draw, the window swap and the preview consumer; beside it the floors in the same context: the raw
// upload, the same draw and a read-back into a preallocated buffer, and upload plus read-back alone.
#include <EGL/egl.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>
#include <platform/PreviewSurface.h>
#include <ui/GraphicBuffer.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "AllocationCounter.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kWarmUpFrames = 6;
constexpr int kWarmUpConsumerDelayMs = 30;
constexpr size_t kRecordedFrames = 8;  // the preview keeps the last few records, so the run records in place

constexpr const char* kVertex = R"(#version 320 es
in vec2 aPos;
out vec2 vUv;
void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }
)";

GLuint program(const char* fragment) {
    auto compile = [](GLenum type, const char* text) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        return s;
    };
    GLuint p = glCreateProgram();
    glAttachShader(p, compile(GL_VERTEX_SHADER, kVertex));
    glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragment));
    glBindAttribLocation(p, 0, "aPos");
    glLinkProgram(p);
    return p;
}

void draw(GLuint p) {
    static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glUseProgram(p);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The engine's path: image, external texture, draw, swap; the preview consumer takes each frame.
void BM_GraphicBufferThroughImageAndSwap(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setRecordLimit(kRecordedFrames);
    EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(dpy, nullptr, nullptr);
    const EGLint list[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                           EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, 0x44, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    eglChooseConfig(dpy, list, &config, 1, &n);
    const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
    EGLSurface surface = eglCreateWindowSurface(dpy, config, preview->window(), nullptr);
    eglMakeCurrent(dpy, surface, surface, ctx);
    glViewport(0, 0, kWidth, kHeight);
    android::sp<android::GraphicBuffer> buffer = new android::GraphicBuffer(kWidth, kHeight, format, 0x333);
    const GLuint p = program(R"(#version 320 es
#extension GL_OES_EGL_image_external_essl3 : require
precision mediump float;
uniform samplerExternalOES uTex;
in vec2 vUv;
out vec4 o;
void main() { o = texture(uTex, vUv); }
)");
    int64_t frame = 0;
    auto oneFrame = [&] {
        EGLImageKHR image = eglCreateImageKHR(dpy, EGL_NO_CONTEXT, EGL_NATIVE_BUFFER_ANDROID,
                                              reinterpret_cast<EGLClientBuffer>(buffer->getNativeBuffer()), nullptr);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_EXTERNAL_OES, tex);
        glEGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, image);
        draw(p);
        eglPresentationTimeANDROID(dpy, surface, frame++ * 33000000);
        eglSwapBuffers(dpy, surface);
        glDeleteTextures(1, &tex);
        eglDestroyImageKHR(dpy, image);
    };
    // Warm-up: the layer's caches and the window's buffers are made by the first frames; a slow consumer meanwhile
    // makes the producer take every buffer of the queue, so none is made inside the measured frames.
    std::atomic<bool> slowConsumer{true};
    preview->setFrameHook([&](const platform::PreviewSurface::Frame&) {
        if (slowConsumer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpConsumerDelayMs));
    });
    for (int i = 0; i < kWarmUpFrames; ++i) oneFrame();
    slowConsumer.store(false);
    preview->waitForFrames(static_cast<size_t>(frame), 60000);
    const uint64_t allocationsBefore = gAllocations.load();
    for (auto _ : state) oneFrame();
    const uint64_t allocations = gAllocations.load() - allocationsBefore;
    preview->waitForFrames(static_cast<size_t>(frame), 60000);
    state.SetItemsProcessed(state.iterations());
    // C++ allocations of the layer and the consumer in steady state (Mesa allocates with malloc, not counted).
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    preview->setFrameHook(nullptr);
    glDeleteProgram(p);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(dpy, surface);
    eglDestroyContext(dpy, ctx);
}

// Floors: RGBA upload with glTexSubImage2D, optionally the same draw, and a read-back into a preallocated buffer.
void BM_Floor(benchmark::State& state) {
    const bool withDraw = state.range(0) != 0;
    EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(dpy, nullptr, nullptr);
    const EGLint list[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                           EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, 0x44, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    eglChooseConfig(dpy, list, &config, 1, &n);
    const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    const EGLint pbufferList[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
    EGLSurface surface = eglCreatePbufferSurface(dpy, config, pbufferList);
    eglMakeCurrent(dpy, surface, surface, ctx);
    glViewport(0, 0, kWidth, kHeight);
    std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kHeight * 4, 0x80), target(source.size());
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const GLuint p = program(R"(#version 320 es
precision mediump float;
uniform sampler2D uTex;
in vec2 vUv;
out vec4 o;
void main() { o = texture(uTex, vUv); }
)");
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, source.data());
        if (withDraw) draw(p);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, target.data());
    }
    state.SetItemsProcessed(state.iterations());
    glDeleteProgram(p);
    glDeleteTextures(1, &tex);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(dpy, surface);
    eglDestroyContext(dpy, ctx);
}

}  // namespace

BENCHMARK(BM_GraphicBufferThroughImageAndSwap)
    ->Arg(HAL_PIXEL_FORMAT_RGBA_8888)
    ->Arg(HAL_PIXEL_FORMAT_YCBCR_420_888)
    ->Arg(HAL_PIXEL_FORMAT_YCBCR_P010)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Floor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
