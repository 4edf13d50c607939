// The test binaries' GL thread and test contexts.
#include "GlThread.h"

#include <GLES2/gl2ext.h>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

// The limit runs from the moment the work is queued, so it also covers the time spent on work
// queued before it.
constexpr auto kGlWorkTimeout = std::chrono::seconds(120);

class GlThread {
public:
    // The object is never deleted because its detached thread goes on using the lock and the
    // queue; destroying them at exit would pull them from under that thread.
    static GlThread& instance() {
        static GlThread* t = new GlThread;  // lives until exit; its thread owns the GL contexts
        return *t;
    }

    // Queues a copy of the work together with a shared `done` flag, then sleeps until the flag is
    // set or the limit passes. The flag is shared because after a timeout the queued work still
    // refers to it when this call has returned. It must not be called from the GL thread itself:
    // that thread would wait for work only it can run.
    bool run(const std::function<void()>& work) {
        auto done = std::make_shared<bool>(false);
        {
            std::lock_guard<std::mutex> l(mLock);
            mWork.push_back([work, done, this] {
                work();
                // Taken only after work() returns, so that other threads can queue more while it
                // runs. Setting the flag under the lock keeps the waiter from missing the wake-up
                // between its test and its sleep.
                std::lock_guard<std::mutex> l2(mLock);
                *done = true;
                mChanged.notify_all();
            });
            // The loop and the waiting callers share one condition variable, so all are woken:
            // waking just one could pick a caller whose flag is still false and leave the loop
            // asleep.
            mChanged.notify_all();
        }
        std::unique_lock<std::mutex> l(mLock);
        return mChanged.wait_for(l, kGlWorkTimeout, [&] { return *done; });
    }

private:
    GlThread() : mThread([this] { loop(); }) { mThread.detach(); }

    // Takes work from the front while run() appends at the back, which gives the first-in,
    // first-out order. The lock is released before the work runs, since the work takes it again to
    // set its flag.
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> l(mLock);
                mChanged.wait(l, [&] { return !mWork.empty(); });
                work = std::move(mWork.front());
                mWork.pop_front();
            }
            work();
        }
    }

    // Guards mWork and the `done` flag of each queued piece of work.
    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mWork;
    // Declared last: members are initialised in this order, and the thread uses the lock, the
    // condition variable and the queue as soon as it starts.
    std::thread mThread;
};

}  // namespace

// A timeout does not cancel the work, which may still run or finish later, so whatever it captures
// by reference has to outlive that too.
bool runOnGlThread(const std::function<void()>& work) {
    const bool finished = GlThread::instance().run(work);
    if (!finished) ADD_FAILURE() << "GL work did not finish in time";
    return finished;
}

namespace {

EGLConfig chooseConfig(EGLDisplay display, bool tenBit, EGLint surfaceType) {
    const EGLint bits = tenBit ? 10 : 8;
    // EGL takes the colour sizes as minimums, not exact values. Ten-bit colour asks for 2 bits of
    // alpha, which fills 32 bits: 3 x 10 + 2.
    const EGLint list[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR,
                           EGL_RED_SIZE, bits, EGL_GREEN_SIZE, bits, EGL_BLUE_SIZE, bits, EGL_ALPHA_SIZE,
                           tenBit ? 2 : 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // With no matching config the call itself succeeds and sets n to 0, so both results are
    // tested.
    if (!eglChooseConfig(display, list, &config, 1, &n) || n != 1) return nullptr;
    return config;
}

}  // namespace

EGLConfig chooseTestConfig(EGLDisplay display, bool tenBit) { return chooseConfig(display, tenBit, EGL_PBUFFER_BIT); }

WindowContext::WindowContext(ANativeWindow* window, bool tenBit, EGLint colorSpace) {
    dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(dpy, nullptr, nullptr);
    EGLConfig config = chooseConfig(dpy, tenBit, EGL_WINDOW_BIT);
    const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
    const EGLint surfaceList[] = {EGL_GL_COLORSPACE_KHR, colorSpace, EGL_NONE};
    // Without a colour space no attribute list is passed, so the window surface does not depend on
    // the colour-space extension.
    surface = eglCreateWindowSurface(dpy, config, window, colorSpace ? surfaceList : nullptr);
    if (surface != EGL_NO_SURFACE) eglMakeCurrent(dpy, surface, surface, ctx);
}

// Releases the context first: EGL puts off destroying a context or surface for as long as it is
// current on a thread.
WindowContext::~WindowContext() {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
    eglDestroyContext(dpy, ctx);
}

GLuint rgba8Texture(int width, int height, const void* pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

GLuint frameBufferOf(GLuint texture) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return fb;
}

GLuint buildTexelCopyProgram() {
    // Vertices 0, 1 and 2 land at (-1, -1), (3, -1) and (-1, 3): one triangle that reaches past
    // the clip square and so covers every pixel, without a diagonal seam.
    const char* vs = "#version 300 es\nvoid main() { vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), "
                     "float((gl_VertexID & 2) * 2 - 1)); gl_Position = vec4(p, 0.0, 1.0); }";
    // gl_FragCoord is at pixel centres, so (5.5, 2.5) truncates to texel (5, 2) and no filtering
    // takes part. uTex is never set here; a sampler uniform starts at 0, which is unit 0.
    const char* fs = "#version 300 es\nprecision highp float; uniform sampler2D uTex; out vec4 o;\n"
                     "void main() { o = texelFetch(uTex, ivec2(gl_FragCoord.xy), 0); }";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Only marks the shader for deletion: it lives on while attached and goes away with the
        // program.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

namespace {

// The contexts kept for the running suite, with their kind and size; `inUse` while a GlContext holds one.
struct KeptContext {
    bool tenBit;
    int width, height;
    EGLDisplay display;
    EGLConfig config;
    EGLContext context;
    EGLSurface surface;
    bool inUse;
};

// Guards gKept and the `inUse` flags in it, as contexts may be made and released on different
// threads.
std::mutex gKeptLock;
std::vector<KeptContext> gKept;

// What a test finds in a context it has just made current.
void resetToFreshState(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // Counts down so that unit 0 is the active one when the loop ends, as in a new context.
    for (GLint unit = units - 1; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_EXTERNAL_OES, 0);
        glBindSampler(static_cast<GLuint>(unit), 0);
    }
    for (GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
                       GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_RASTERIZER_DISCARD}) {
        glDisable(cap);
    }
    // Dithering starts enabled in GL, unlike the capabilities disabled above.
    glEnable(GL_DITHER);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendColor(0, 0, 0, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);
    for (GLenum name : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}) glPixelStorei(name, 4);
    for (GLenum name : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_ROW_LENGTH,
                        GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES}) {
        glPixelStorei(name, 0);
    }
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    glClearDepthf(1);
    glClearStencil(0);
    // Has to come after the masks are opened and the scissor test is off, since both limit what
    // glClear writes.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glFinish();
    // Each call returns and clears one error flag and several may be set, so it is repeated until
    // none is left.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Ends the suite's kept contexts.
class KeptContextsPerSuite : public ::testing::EmptyTestEventListener {
    // An entry not in use is current on no thread, because ~GlContext releases the context before
    // it clears the flag; destroying it here therefore takes effect at once.
    void OnTestSuiteEnd(const ::testing::TestSuite&) override {
        std::lock_guard<std::mutex> l(gKeptLock);
        // One still held (by a GlContext that outlives its suite) is no longer kept: its holder destroys it.
        for (const KeptContext& k : gKept) {
            if (k.inUse) continue;
            eglDestroyContext(k.display, k.context);
            eglDestroySurface(k.display, k.surface);
        }
        gKept.clear();
    }
};

// The initialiser runs before main, which registers the listener without any call from the tests.
// GoogleTest owns an appended listener and deletes it.
const bool kKeptContextsListened = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeptContextsPerSuite);
    return true;
}();

}  // namespace

// First looks for a free kept context of exactly this kind and size, and otherwise makes one and
// adds it to the list. A second GlContext of the same kind, made while the first lives, finds that
// entry in use and gets its own.
GlContext::GlContext(bool tenBit, int width, int height) {
    {
        std::lock_guard<std::mutex> l(gKeptLock);
        for (KeptContext& k : gKept) {
            if (k.inUse || k.tenBit != tenBit || k.width != width || k.height != height) continue;
            // If a kept context cannot be made current, the search ends and a new one is made
            // below.
            if (!eglMakeCurrent(k.display, k.surface, k.surface, k.context)) break;
            k.inUse = true;
            mDisplay = k.display;
            mConfig = k.config;
            mContext = k.context;
            mSurface = k.surface;
            mKept = true;
            resetToFreshState(width, height);
            return;
        }
    }
    mDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!eglInitialize(mDisplay, nullptr, nullptr)) return;
    mConfig = chooseTestConfig(mDisplay, tenBit);
    if (mConfig == nullptr) return;
    const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    const EGLint surfaceList[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    mSurface = eglCreatePbufferSurface(mDisplay, mConfig, surfaceList);
    EGLContext context = eglCreateContext(mDisplay, mConfig, EGL_NO_CONTEXT, contextList);
    if (mSurface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(mDisplay, mSurface, mSurface, context)) {
        // mContext is still EGL_NO_CONTEXT here, so ok() is false. A surface that was made stays
        // in mSurface for the destructor to destroy.
        if (context != EGL_NO_CONTEXT) eglDestroyContext(mDisplay, context);
        return;
    }
    mContext = context;
    std::lock_guard<std::mutex> l(gKeptLock);
    gKept.push_back({tenBit, width, height, mDisplay, mConfig, mContext, mSurface, true});
    mKept = true;
}

GlContext::~GlContext() {
    if (mDisplay == EGL_NO_DISPLAY) return;
    // A context can be current on one thread at a time, so it is released before the entry is
    // marked free for the next holder, which may be on another thread.
    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mKept) {
        std::lock_guard<std::mutex> l(gKeptLock);
        // No entry matches once the suite's end has emptied the list; this object is then the last
        // holder and destroys the context and surface below.
        for (KeptContext& k : gKept) {
            if (k.context == mContext) {
                k.inUse = false;
                return;
            }
        }
    }
    if (mContext != EGL_NO_CONTEXT) eglDestroyContext(mDisplay, mContext);
    if (mSurface != EGL_NO_SURFACE) eglDestroySurface(mDisplay, mSurface);
}

GLuint buildFullScreenProgram(const std::string& fragmentSource) {
    static const char* kVertex = R"(#version 320 es
in vec2 aPos;
out vec2 vUv;
void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }
)";
    auto compile = [](GLenum type, const char* text) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof(log), nullptr, log);
            ADD_FAILURE() << "shader does not compile: " << log << "\n" << text;
            glDeleteShader(s);
            // Written 0u so that both returns give the lambda the same type, GLuint.
            return 0u;
        }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource.c_str());
    if (!vs || !fs) return 0;
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute locations take effect at linking, so this comes before glLinkProgram.
    // drawFullScreen() feeds its corners to location 0.
    glBindAttribLocation(p, 0, "aPos");
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        ADD_FAILURE() << "program does not link";
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

void drawFullScreen(GLuint program) {
    static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glUseProgram(program);
    // With no buffer bound, the pointer below is read as an address in client memory. GL ES 3
    // allows that only while vertex array 0 is bound.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
}

void clearWithTopLeftMarker(float r, float g, float b, int height) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor box confines the second clear to one pixel. GL counts rows from the bottom, so
    // at height 16 the top row is y = 15.
    glScissor(0, height - 1, 1, 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

bool uniformOnlyInVertexStage(const char* name) {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLuint index = glGetProgramResourceIndex(static_cast<GLuint>(program), GL_UNIFORM, name);
    // A uniform that the linked program does not use is not active and has no index, so it gives
    // false as well.
    if (program == 0 || index == GL_INVALID_INDEX) return false;
    const GLenum props[] = {GL_REFERENCED_BY_VERTEX_SHADER, GL_REFERENCED_BY_FRAGMENT_SHADER};
    GLint referenced[2] = {};
    glGetProgramResourceiv(static_cast<GLuint>(program), GL_UNIFORM, index, 2, props, 2, nullptr, referenced);
    return referenced[0] != 0 && referenced[1] == 0;
}

std::vector<uint8_t> readRgba8(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // Makes rows tightly packed, as the vector's size assumes. The setting stays in the context
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

namespace {

// Reads the texture as `type` through a frame buffer of its own; the default frame buffer is bound afterwards.
template <typename T>
std::vector<T> readTexture(GLuint texture, int width, int height, GLenum type) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<T> pixels;
    // An attachment that cannot be rendered to leaves the frame buffer incomplete; nothing is read
    // and the vector stays empty.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels.resize(static_cast<size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, type, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return pixels;
}

}  // namespace

std::vector<uint8_t> readTextureRgba8(GLuint texture, int width, int height) {
    return readTexture<uint8_t>(texture, width, height, GL_UNSIGNED_BYTE);
}

// The texture needs a floating-point format, for which GL ES guarantees reading as GL_RGBA with
// GL_FLOAT.
std::vector<float> readTextureRgbaFloat(GLuint texture, int width, int height) {
    return readTexture<float>(texture, width, height, GL_FLOAT);
}

}  // namespace testsupport
