// A GL ES 3 context on the default (surfaceless Mesa) display with a 1×1 pbuffer, or a surface of the window when
// one is given, current on the constructing thread while it lives; the context current before comes back after.
#pragma once

#include "BenchShort.h"

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

struct ANativeWindow;

struct BenchGlContext {
    explicit BenchGlContext(ANativeWindow* window = nullptr) {
        previous = {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
                    eglGetCurrentContext()};
        const bool onWindow = window != nullptr;
        dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        eglInitialize(dpy, nullptr, nullptr);
        const EGLint list[] = {EGL_SURFACE_TYPE, onWindow ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, 0x40,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        eglChooseConfig(dpy, list, &config, 1, &n);
        const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = onWindow ? eglCreateWindowSurface(dpy, config, window, nullptr)
                           : eglCreatePbufferSurface(dpy, config, size);
        eglMakeCurrent(dpy, surface, surface, ctx);
    }
    ~BenchGlContext() {
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(dpy, surface);
        eglDestroyContext(dpy, ctx);
        if (previous.context != EGL_NO_CONTEXT) {
            eglMakeCurrent(previous.dpy, previous.draw, previous.read, previous.context);
        }
    }
    BenchGlContext(const BenchGlContext&) = delete;
    BenchGlContext& operator=(const BenchGlContext&) = delete;

    struct Current {
        EGLDisplay dpy;
        EGLSurface draw;
        EGLSurface read;
        EGLContext context;
    } previous{};
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLContext ctx = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

// The program's one GL context, made current on the calling thread at the first call and kept until the process
// ends: setups made one after the other on it skip the driver's start-up of a new context.
inline BenchGlContext& programGlContext() {
    static BenchGlContext* gl = new BenchGlContext;  // never destroyed: it goes with the process
    return *gl;
}

// The GL context of one setup: a new one, current while it lives; in the short run the program's one context.
class SetupGlContext {
public:
    SetupGlContext() : mOwn(benchShortRun() ? nullptr : std::make_unique<BenchGlContext>()) {
        if (!mOwn) programGlContext();
    }

private:
    std::unique_ptr<BenchGlContext> mOwn;
};

// Frames drawn, reported as the rate "fps".
inline void reportFps(benchmark::State& state, int64_t frames) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// A material's fragment text over a full-screen quad (attribute 0 "aPosition", varyings vUV and outPosition),
// linked and made current: the bare-GL floor of a material's draw.
inline GLuint rawQuadProgram(const std::string& fragment) {
    static const char* kVertex =
        "#version 320 es\nin vec2 aPosition;out highp vec2 vUV;out highp vec4 outPosition;"
        "void main(){vUV=aPosition*0.5+0.5;outPosition=vec4(aPosition,0.0,1.0);gl_Position=outPosition;}";
    auto compile = [](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    GLuint vertex = compile(GL_VERTEX_SHADER, kVertex);
    GLuint frag = compile(GL_FRAGMENT_SHADER, fragment.c_str());
    glAttachShader(program, vertex);
    glAttachShader(program, frag);
    glBindAttribLocation(program, 0, "aPosition");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(frag);
    glUseProgram(program);
    return program;
}

// Draws the full-screen quad with the program once an iteration, waiting for each frame; reports the rate and
// deletes the program.
inline void drawRawQuad(benchmark::State& state, GLuint program) {
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    int64_t frames = 0;
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        ++frames;
    }
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    reportFps(state, frames);
}
