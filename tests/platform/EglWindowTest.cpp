// The EGL front on Mesa surfaceless: the default display, config lists, the facts the engine relies on, and
// window surfaces presenting into a preview window.
#include <EGL/egl.h>
#include <cmath>
#include <GLES3/gl32.h>
#include <gtest/gtest.h>
#include <platform/GraphicsDriver.h>
#include <platform/LogCapture.h>
#include <platform/PreviewSurface.h>
#include <string>
#include <support/GlThread.h>
#include <system/window.h>
#include <unistd.h>
#include <vector>

namespace egl_window_test {

namespace {

using testsupport::runOnGlThread;

// An upper bound for frames to arrive; the tests assert that the wait succeeded, so a lost frame
// fails instead of hanging.
constexpr int64_t kWaitMs = 30000;
constexpr int64_t kNsPerMs = 1000000;

bool hasExtension(const char* list, const std::string& name) {
    // The spaces around both strings make the match cover a whole name: EGL_KHR_image is not found
    // in a list that has just EGL_KHR_image_base. A null list, as a failed query returns, counts
    // as lacking the extension.
    return list != nullptr && (" " + std::string(list) + " ").find(" " + name + " ") != std::string::npos;
}

// Asks for room for one config, so the first in EGL's sorting order is taken. When there is none
// the expectation fails, `value` keeps what it held and the result is null, which callers check
// before using the config.
EGLConfig chooseOne(EGLDisplay dpy, const EGLint* list, EGLint attribute, EGLint* value) {
    EGLConfig config = nullptr;
    EGLint n = 0;
    EXPECT_TRUE(eglChooseConfig(dpy, list, &config, 1, &n));
    EXPECT_EQ(n, 1);
    if (n == 1) eglGetConfigAttrib(dpy, config, attribute, value);
    return n == 1 ? config : nullptr;
}

TEST(EglDisplay, DefaultDisplayIsOneSurfacelessDisplayUsableAfterTerminate) {
    runOnGlThread([] {
        EGLDisplay first = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        ASSERT_NE(first, EGL_NO_DISPLAY);
        EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), first);
        EGLint major = 0, minor = 0;
        ASSERT_TRUE(eglInitialize(first, &major, &minor));
        // Major and minor are folded into one number, so version 1.4 becomes 14 and a later 1.5
        // passes too.
        EXPECT_GE(major * 10 + minor, 14);
        const char* extensions = eglQueryString(first, EGL_EXTENSIONS);
        EXPECT_TRUE(hasExtension(extensions, "EGL_KHR_gl_texture_2D_image"));
        EXPECT_TRUE(hasExtension(extensions, "EGL_EXT_pixel_format_float"));
        EXPECT_TRUE(hasExtension(extensions, "EGL_KHR_create_context"));
        EXPECT_NE(eglGetProcAddress("eglPresentationTimeANDROID"), nullptr);
        EXPECT_NE(eglGetProcAddress("eglCreateImageKHR"), nullptr);
        EXPECT_TRUE(eglTerminate(first));
        // Terminating ends the initialisation but not the handle: the same display comes back and
        // can be initialised again, which also leaves it up for whatever runs next in this
        // process.
        EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), first);
        EXPECT_TRUE(eglInitialize(first, &major, &minor));
    });
}

// The driver's start leaves the default display up for any thread, without an eglInitialize of its own; a second
// start does nothing. In a child process of its own, where nothing has started the display before.
TEST(EglDisplayDeathTest, DriverStartLeavesTheDefaultDisplayUp) {
    // This style runs the test binary anew for the child instead of going on from a fork, so the
    // child does not inherit a display that an earlier test brought up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code names the step that went wrong: 2 for a display that was already up, 3 for one
    // still down after the start, 4 for a second start that logged about the display again. Code 0
    // is the pass.
    EXPECT_EXIT(
        {
            const auto up = [] {
                // eglQueryString returns null on a display that is not initialised, so the query
                // answers the question without changing the state. Each call does it on the GL
                // thread and leaves out eglInitialize.
                bool answered = false;
                runOnGlThread([&] {
                    answered = eglQueryString(eglGetDisplay(EGL_DEFAULT_DISPLAY), EGL_VERSION) != nullptr;
                });
                return answered;
            };
            if (up()) _exit(2);  // already up: the start would prove nothing
            platform::startGraphicsDriver();
            if (!up()) _exit(3);
            platform::ScopedLogCapture log;
            platform::startGraphicsDriver();
            _exit(log.containsSubstring("EGL", "default display") ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The engine's three config lists: window configs (asked for by default or explicitly, once or twice) match.
TEST(EglDisplay, EngineConfigListsChooseOneConfigOfTheirDepth) {
    runOnGlThread([] {
        EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        ASSERT_TRUE(eglInitialize(dpy, nullptr, nullptr));
        // Leaves out EGL_SURFACE_TYPE, whose default is EGL_WINDOW_BIT, so this list asks for
        // window configs too.
        const EGLint sdr[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                              EGL_RENDERABLE_TYPE, 0x44, EGL_DEPTH_SIZE, 16, EGL_NONE};
        // The fixed-point component type keeps floating-point configs out of the choice.
        const EGLint hdrPreview[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, 0x44, EGL_RED_SIZE, 10,
                                     EGL_GREEN_SIZE, 10, EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2,
                                     EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
        // Names EGL_SURFACE_TYPE twice, the second time with the pbuffer bit added; choosing has
        // to cope with a repeated attribute.
        const EGLint hdrExport[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, 0x44, EGL_SURFACE_TYPE,
                                    EGL_WINDOW_BIT | EGL_PBUFFER_BIT, EGL_RED_SIZE, 10, EGL_GREEN_SIZE, 10,
                                    EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2, EGL_COLOR_COMPONENT_TYPE_EXT,
                                    EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
        EGLint value = 0;
        // `value` is shared by the calls below. A list that finds no config leaves the previous
        // result in it, but chooseOne has reported the failure by then.
        chooseOne(dpy, sdr, EGL_RED_SIZE, &value);
        EXPECT_EQ(value, 8);
        // The sizes in a list are minimums, and this one asks for depth 16; the config picked has
        // to have exactly that. It is kept for the context and the pbuffer below.
        EGLConfig config = chooseOne(dpy, sdr, EGL_DEPTH_SIZE, &value);
        EXPECT_EQ(value, 16);
        chooseOne(dpy, hdrPreview, EGL_RED_SIZE, &value);
        EXPECT_EQ(value, 10);
        chooseOne(dpy, hdrExport, EGL_ALPHA_SIZE, &value);
        EXPECT_EQ(value, 2);
        ASSERT_NE(config, nullptr);
        // An ES 3.2 context from client version 3, with the extensions and read-backs the engine uses.
        const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        // The pbuffer is there to have something current; drawing goes to textures, so one pixel
        // is enough.
        const EGLint pbufferList[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
        EGLSurface pbuffer = eglCreatePbufferSurface(dpy, config, pbufferList);
        ASSERT_TRUE(eglMakeCurrent(dpy, pbuffer, pbuffer, ctx));
        // Asking for version 3 has to yield a 3.2 context, since the tests' shaders are written
        // for `#version 320 es`. Position 0 in rfind makes this a prefix test.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(glGetString(GL_VERSION))).rfind("OpenGL ES 3.2", 0), 0u);
        const char* gl = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        EXPECT_TRUE(hasExtension(gl, "GL_OES_EGL_image_external_essl3"));
        EXPECT_TRUE(hasExtension(gl, "GL_EXT_color_buffer_half_float"));
        EXPECT_TRUE(hasExtension(gl, "GL_ANGLE_pack_reverse_row_order"));
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

        // Each entry pairs a target's internal format with the format and type it is read back in.
        struct Read { GLenum internal, format, type; };
        for (const Read& r : {Read{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
                              Read{GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
                              Read{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}, Read{GL_R8, GL_RED, GL_UNSIGNED_BYTE}}) {
            GLuint tex = 0, fb = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexStorage2D(GL_TEXTURE_2D, 1, r.internal, 2, 2);
            glGenFramebuffers(1, &fb);
            glBindFramebuffer(GL_FRAMEBUFFER, fb);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            // Enough for the largest read: 2 × 2 pixels of GL_RGBA16F take 8 bytes each, 32 in
            // all. The rows of GL_R8 are padded to 4 bytes by the default pack alignment.
            uint8_t pixels[64] = {};
            glReadPixels(0, 0, 2, 2, r.format, r.type, pixels);
            // glReadPixels reports a refused combination through the error state alone, so the
            // pixels are not looked at.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << r.internal;
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fb);
            glDeleteTextures(1, &tex);
        }
        // The context is released first; destroying it while current would merely mark it for
        // deletion.
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(dpy, ctx);
        eglDestroySurface(dpy, pbuffer);
    });
}

using testsupport::WindowContext;

// One kind of window output. A colour space or dataspace of 0 means that none is asked for, and
// the test skips the calls that set or query it.
struct SwapCase {
    const char* name;
    bool tenBit;
    EGLint colorSpace;
    android_dataspace dataSpace;
    int width = 8;  // rows of a width no vector step divides show a reordering that misses the row's end
};

class EglWindowSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(EglWindowSwap, FramesReachTheWindowWithTimeDataspaceFormatAndTopRowFirst) {
    const SwapCase& c = GetParam();
    const int width = c.width;
    constexpr int kHeight = 6, kFrames = 3;
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(width, kHeight);
    // Set before the first swap so that the records of all frames carry their pixels.
    preview->setKeepPixels(true);
    runOnGlThread([&] {
        WindowContext w(preview->window(), c.tenBit, c.colorSpace);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        EGLint value = 0;
        EXPECT_TRUE(eglQuerySurface(w.dpy, w.surface, EGL_WIDTH, &value));
        EXPECT_EQ(value, width);
        if (c.colorSpace != 0) {
            EXPECT_TRUE(eglQuerySurface(w.dpy, w.surface, EGL_GL_COLORSPACE_KHR, &value));
            EXPECT_EQ(value, c.colorSpace);
        }
        ANativeWindow* window = preview->window();
        // Set on the window before the swaps, since the records are expected to carry it from
        // frame 0 on. Without the call a record has to report 0.
        if (c.dataSpace != 0) window->perform(window, NATIVE_WINDOW_SET_BUFFERS_DATASPACE, c.dataSpace);
        for (int i = 0; i < kFrames; ++i) {
            // Red rises while blue falls: the frames have red 51, 102, 153 and blue 204, 153, 102,
            // so a repeated or misplaced frame is noticed.
            testsupport::clearWithTopLeftMarker(0.2f * static_cast<float>(i + 1), 0.1f, 1.0f - 0.2f * static_cast<float>(i + 1),
                                                kHeight);
            // Applies to the swap that follows, so it is set anew for each frame: 0, 40 and 80 ms.
            EXPECT_TRUE(eglPresentationTimeANDROID(w.dpy, w.surface, i * 40 * kNsPerMs));
            EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        }
    });
    // Swaps may return before their frames are recorded, so the records are read after this wait.
    ASSERT_TRUE(preview->waitForFrames(kFrames, kWaitMs));
    const auto frames = preview->frames();
    // Ten-bit frames are compared as bytes too, with one more step allowed for the extra rounding.
    const int tolerance = c.tenBit ? 2 : 1;
    for (int i = 0; i < kFrames; ++i) {
        const auto& f = frames[static_cast<size_t>(i)];
        EXPECT_EQ(f.timestampNs, i * 40 * kNsPerMs);
        EXPECT_EQ(f.format, c.tenBit ? HAL_PIXEL_FORMAT_RGBA_1010102 : HAL_PIXEL_FORMAT_RGBA_8888);
        EXPECT_EQ(f.dataSpace, c.dataSpace);
        ASSERT_EQ(f.pixels.size(), static_cast<size_t>(width * kHeight * 4));
        // The marker is drawn at the top left, and the record begins with it; rows in GL's
        // bottom-up order would put the plain clear colour here.
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(f.pixels[ch], 255) << "top-left marker";
        const uint8_t expected[3] = {static_cast<uint8_t>(std::lround(0.2 * (i + 1) * 255)), static_cast<uint8_t>(std::lround(0.1 * 255)),
                                     static_cast<uint8_t>(std::lround((1 - 0.2 * (i + 1)) * 255))};
        // Offsets of the marker's right neighbour, the last pixel of the top row, the first of the
        // second row and the last of the frame: 4, 28, 32 and 188 at width 8. A reordering that
        // drops the end of a row or moves the marker fails at one of them.
        for (size_t at : {size_t{4}, static_cast<size_t>(width * 4 - 4), static_cast<size_t>(width * 4),
                          f.pixels.size() - 4}) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(f.pixels[at + ch], expected[ch], tolerance) << i << " " << at;
        }
    }
}

// The Sdr cases run without a colour space or dataspace; the two ten-bit ones set both. Width 37
// leaves a remainder for steps of 2, 4, 8 or 16 pixels.
INSTANTIATE_TEST_SUITE_P(Outputs, EglWindowSwap,
                         ::testing::Values(SwapCase{"Sdr", false, 0, 0}, SwapCase{"SdrOddWidth", false, 0, 0, 37},
                                           SwapCase{"Hdr10", true, EGL_GL_COLORSPACE_BT2020_PQ_EXT, 0x11C60000},
                                           SwapCase{"Hlg", true, EGL_GL_COLORSPACE_BT2020_HLG_EXT, 0x12060000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame buffer 0 is the current window surface's while it is current (binding, queries by the default frame
// buffer's names, the viewport of a first surface, depth of the config), a plain pbuffer's while that is current,
// and an application's own frame buffer stays bound across both; what is copied onto frame buffer 0 reaches the
// window upright.
TEST(EglWindow, FrameBufferZeroIsTheCurrentWindowSurfaces) {
    constexpr int kWidth = 6, kHeight = 4;
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setKeepPixels(true);
    std::vector<uint8_t> rows;  // row r (GL's, from the bottom) of the copied texture: (40 r, 200, 10, 255)
    for (int r = 0; r < kHeight; ++r) {
        // Red identifies the row, with 0, 40, 80 and 120 from the bottom up, so the copy's
        // orientation can be read off the recorded frame.
        for (int x = 0; x < kWidth; ++x) rows.insert(rows.end(), {static_cast<uint8_t>(40 * r), 200, 10, 255});
    }
    runOnGlThread([&] {
        EGLDisplay dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        eglInitialize(dpy, nullptr, nullptr);
        const EGLint list[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, 0x44, EGL_RED_SIZE, 8,
                               EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
        EGLint depth = 0;
        EGLConfig config = chooseOne(dpy, list, EGL_DEPTH_SIZE, &depth);
        ASSERT_NE(config, nullptr);
        const EGLint contextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextList);
        EGLSurface window = eglCreateWindowSurface(dpy, config, preview->window(), nullptr);
        ASSERT_NE(window, EGL_NO_SURFACE);
        // Another size than the window's 6 × 4, so the two surfaces cannot pass for each other.
        const EGLint pbufferList[] = {EGL_WIDTH, 2, EGL_HEIGHT, 2, EGL_NONE};
        EGLSurface pbuffer = eglCreatePbufferSurface(dpy, config, pbufferList);
        ASSERT_TRUE(eglMakeCurrent(dpy, window, window, ctx));
        // Starts at -1, so a query that writes nothing does not look like frame buffer 0.
        auto binding = [](GLenum which) {
            GLint v = -1;
            glGetIntegerv(which, &v);
            return v;
        };
        EXPECT_EQ(binding(GL_FRAMEBUFFER_BINDING), 0);
        EXPECT_EQ(binding(GL_READ_FRAMEBUFFER_BINDING), 0);
        GLint viewport[4] = {};
        // The first time a context is made current its viewport takes the size of the surface, and
        // no glViewport has been called before this.
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], kWidth);
        EXPECT_EQ(viewport[3], kHeight);
        GLint red = 0, depthBits = 0, type = 0;
        // GL_BACK and GL_DEPTH are the names valid for the default frame buffer; an application's
        // own has GL_COLOR_ATTACHMENT0 instead. The error check after the queries would catch a
        // refusal of these names.
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &red);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        EXPECT_EQ(red, 8);
        // More depth bits than the config promises are fine, fewer are not.
        EXPECT_GE(depthBits, depth);
        EXPECT_EQ(type, GL_FRAMEBUFFER_DEFAULT);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // An own frame buffer holding the rows stays bound across surfaces.
        GLuint tex = 0, own = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // A row is 6 × 4 = 24 bytes, a multiple of the default unpack alignment of 4, so the
        // tightly packed vector can be uploaded as it is.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glGenFramebuffers(1, &own);
        glBindFramebuffer(GL_FRAMEBUFFER, own);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ASSERT_TRUE(eglMakeCurrent(dpy, pbuffer, pbuffer, ctx));
        // Switching surfaces must not disturb a binding the application made itself; just the
        // meaning of 0 changes.
        EXPECT_EQ(binding(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(own));
        // Frame buffer 0 is the pbuffer's now.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Blue goes to the pbuffer. The check of the window's frame at the end would show it if it
        // had landed there instead.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        uint8_t px[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_EQ(px[2], 255);
        EXPECT_EQ(px[0], 0);
        // Back on the window: frame buffer 0 follows; the rows are copied onto it and presented.
        ASSERT_TRUE(eglMakeCurrent(dpy, window, window, ctx));
        // The application bound 0 while the pbuffer was current; after the switch that same 0 has
        // to mean the window's frame buffer, and the query still has to answer 0.
        EXPECT_EQ(binding(GL_FRAMEBUFFER_BINDING), 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, own);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Source and destination rectangles are equal, so the blit neither scales nor flips;
        // turning the rows for the window is left to the presentation.
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(eglSwapBuffers(dpy, window));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &own);
        glDeleteTextures(1, &tex);
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(dpy, window);
        eglDestroySurface(dpy, pbuffer);
        eglDestroyContext(dpy, ctx);
    });
    ASSERT_TRUE(preview->waitForFrames(1, kWaitMs));
    const auto frames = preview->frames();
    // Exactly one frame, from the single swap: neither the work on the pbuffer nor the surface
    // switches may present anything.
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t>& got = frames[0].pixels;
    ASSERT_EQ(got.size(), static_cast<size_t>(kWidth * kHeight * 4));
    for (int row = 0; row < kHeight; ++row) {  // the window's top row first: GL's row kHeight - 1
        // The top row, 0, shows GL's row 3, whose red is 120; the bottom row, 3, shows GL's row 0
        // with red 0.
        const int glRow = kHeight - 1 - row;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &got[static_cast<size_t>(4 * (row * kWidth + x))];
            EXPECT_EQ(p[0], 40 * glRow) << "row " << row;
            EXPECT_EQ(p[1], 200);
            EXPECT_EQ(p[2], 10);
        }
    }
}

struct SizeCase {
    int width, height;
};

class EglWindowSize : public ::testing::TestWithParam<SizeCase> {};

// Answers success to any operation, so setting up the window gets as far as the size check.
int performNothing(ANativeWindow*, int, ...) { return 0; }

// A window that only answers its size.
struct SizedWindow : ANativeWindow {
    int size[2];
    SizedWindow(int w, int h) : size{w, h} {
        // A lambda without captures, since the member is a plain function pointer; the size is
        // reached by casting the window back to its own type.
        query = [](const ANativeWindow* self, int what, int* value) {
            // NATIVE_WINDOW_WIDTH is 0 and NATIVE_WINDOW_HEIGHT is 1, so `what` indexes size
            // directly. Larger queries get an error and leave `value` alone.
            if (what > NATIVE_WINDOW_HEIGHT) return -22;
            *value = static_cast<const SizedWindow*>(self)->size[what];
            return 0;
        };
        perform = performNothing;
    }
};

TEST_P(EglWindowSize, ZeroOrOverLimitWindowIsRefused) {
    const SizeCase& c = GetParam();
    SizedWindow window(c.width, c.height);
    platform::ScopedLogCapture log;
    runOnGlThread([&] {
        // The window is a local of the test, so the context made on it has to be gone before the
        // test returns; it ends with this lambda.
        WindowContext w(&window, false, 0);
        EXPECT_EQ(w.surface, EGL_NO_SURFACE);
    });
    // The message must carry the offending size, so the log tells which window was refused and
    // why.
    EXPECT_TRUE(log.containsSubstring("EGL", "window size " + std::to_string(c.width) + "x" +
                                                 std::to_string(c.height) + " refused"));
}

// One size at the lower edge and one with a single side beyond the limit, which shows that each
// side is checked and not just the area.
INSTANTIATE_TEST_SUITE_P(Sizes, EglWindowSize, ::testing::Values(SizeCase{0, 0}, SizeCase{20000, 16}));

TEST(EglWindow, PreviewWithARecordLimitKeepsTheLastFramesAndCountsEveryFrame) {
    constexpr int kFrames = 5;
    constexpr size_t kKept = 2;
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(4, 4);
    // Set before the first swap, so the older records are dropped as new frames come in.
    preview->setRecordLimit(kKept);
    runOnGlThread([&] {
        WindowContext w(preview->window(), false, 0);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(eglPresentationTimeANDROID(w.dpy, w.surface, i * 40 * kNsPerMs));
            EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        }
    });
    // Waits for five frames although two are kept: the wait has to count arrivals, not the records
    // still there.
    ASSERT_TRUE(preview->waitForFrames(kFrames, kWaitMs));
    EXPECT_EQ(preview->frameCount(), static_cast<size_t>(kFrames));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), kKept);
    // Frames 3 and 4 remain, oldest first, with times 120 and 160 ms.
    EXPECT_EQ(frames[0].timestampNs, 3 * 40 * kNsPerMs);
    EXPECT_EQ(frames[1].timestampNs, 4 * 40 * kNsPerMs);
    platform::PreviewSurface::Frame frame;
    // frameAt takes the number of the frame since the start, not a position in the kept list: 2
    // has been dropped, 3 is the oldest left, and 5 has not arrived.
    EXPECT_FALSE(preview->frameAt(2, &frame));
    ASSERT_TRUE(preview->frameAt(3, &frame));
    EXPECT_EQ(frame.timestampNs, 3 * 40 * kNsPerMs);
    EXPECT_FALSE(preview->frameAt(kFrames, &frame));
    // A smaller limit keeps the newest record; no limit keeps whatever is there.
    preview->setRecordLimit(1);
    // Lowering the limit drops records at once, without waiting for the next frame.
    ASSERT_EQ(preview->frames().size(), 1u);
    EXPECT_EQ(preview->frames()[0].timestampNs, 4 * 40 * kNsPerMs);
    // A limit of 0 lifts the restriction but cannot bring dropped records back.
    preview->setRecordLimit(0);
    EXPECT_EQ(preview->frames().size(), 1u);
}

// What the application does after copying a whole texture onto the window and before (or just after) the swap.
enum class AfterCopy { kNothing, kClearCornerOfWindow, kClearSource, kUploadSource, kReadWindow, kDeleteSource, kNextFrame };

struct CopyCase {
    const char* name;
    AfterCopy after;
};

class EglWindowCopy : public ::testing::TestWithParam<CopyCase> {};

// The window gets what the copy put on it, whatever the application does to the window or the texture after it:
// the copy is taken when it is made, later draws onto the window land on it, and a texture written again after the
// swap leaves the presented frame as it was.
TEST_P(EglWindowCopy, TheWindowShowsTheTextureAsItWasWhenCopied) {
    const AfterCopy after = GetParam().after;
    constexpr int kWidth = 8, kHeight = 6, kCorner = 2;
    // Red and green are exchanged between the two colours, so each differs by 190 in two channels
    // and an exact comparison leaves no doubt which one is shown.
    const uint8_t first[4] = {200, 10, 10, 255}, second[4] = {10, 200, 10, 255};
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setKeepPixels(true);
    // Zeros differ from the first colour in all four channels, so a read that wrote nothing fails.
    uint8_t readBack[4] = {};
    runOnGlThread([&] {
        WindowContext w(preview->window(), false, 0);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        std::vector<uint8_t> secondPixels;
        for (int i = 0; i < kWidth * kHeight; ++i) secondPixels.insert(secondPixels.end(), second, second + 4);
        GLuint texture = 0, frameBuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // Clears through the texture's frame buffer and leaves it bound, so whoever wants the
        // window next has to bind 0 again.
        auto fillTexture = [&](const uint8_t* c) {
            glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
            glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        // Copies the whole texture onto the whole window at the same size and leaves frame buffer
        // 0 bound for both drawing and reading, which the window cases below depend on.
        auto copyOntoWindow = [&] {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
        };
        fillTexture(first);
        copyOntoWindow();
        switch (after) {
            case AfterCopy::kNothing: break;
            case AfterCopy::kClearCornerOfWindow:
                // A partial clear has to fall on top of the copy: the corner turns to the second
                // colour and the rest keeps the first.
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, kCorner, kCorner);
                glClearColor(second[0] / 255.0f, second[1] / 255.0f, second[2] / 255.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                glDisable(GL_SCISSOR_TEST);
                break;
            // Changes the texture between copy and swap. A copy put off until the swap would show
            // the second colour.
            case AfterCopy::kClearSource: fillTexture(second); break;
            case AfterCopy::kUploadSource:
                glBindTexture(GL_TEXTURE_2D, texture);
                // The same change made by an upload, which reaches the texture without passing
                // through a frame buffer.
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, secondPixels.data());
                break;
            // Reads frame buffer 0 before the swap, so the copy must already be visible to the
            // application there.
            case AfterCopy::kReadWindow: glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, readBack); break;
            case AfterCopy::kDeleteSource:
                glDeleteFramebuffers(1, &frameBuffer);
                glDeleteTextures(1, &texture);
                // The names are zeroed because the clean-up at the end deletes them again, and GL
                // ignores the name 0.
                frameBuffer = texture = 0;
                break;
            case AfterCopy::kNextFrame: break;
        }
        // Clearing the source leaves its frame buffer bound; the swap is made with the window's
        // bound in every case.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        if (after == AfterCopy::kNextFrame) {
            fillTexture(second);  // written again at once, while the frame before may still be read from it
            copyOntoWindow();
            EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteTextures(1, &texture);
    });
    // The kNextFrame case swaps a second time after the switch; the other cases present one frame.
    const size_t count = after == AfterCopy::kNextFrame ? 2 : 1;
    ASSERT_TRUE(preview->waitForFrames(count, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), count);
    if (after == AfterCopy::kReadWindow) {
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(readBack[ch], first[ch]) << ch;
    }
    for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& got = frames[i].pixels;
        ASSERT_EQ(got.size(), static_cast<size_t>(kWidth * kHeight * 4));
        for (int row = 0; row < kHeight; ++row) {  // top row first: the cleared corner is at the bottom left
            for (int x = 0; x < kWidth; ++x) {
                // GL's scissor origin is the bottom left, while records start with the top row, so
                // the corner is found at x 0..1 in rows 4 and 5.
                const bool corner = after == AfterCopy::kClearCornerOfWindow && x < kCorner && row >= kHeight - kCorner;
                // || binds tighter than ?:, so this reads as (i == 1 || corner) ? second : first.
                // A second frame exists in the kNextFrame case, where it holds the second colour
                // throughout.
                const uint8_t* want = i == 1 || corner ? second : first;
                const uint8_t* p = &got[static_cast<size_t>(4 * (row * kWidth + x))];
                // Alpha is left out; the three colour channels have to match exactly.
                for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[ch], want[ch]) << "frame " << i << " row " << row << " x " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EglWindowCopy,
                         ::testing::Values(CopyCase{"Nothing", AfterCopy::kNothing},
                                           CopyCase{"ClearCornerOfWindow", AfterCopy::kClearCornerOfWindow},
                                           CopyCase{"ClearSource", AfterCopy::kClearSource},
                                           CopyCase{"UploadSource", AfterCopy::kUploadSource},
                                           CopyCase{"ReadWindow", AfterCopy::kReadWindow},
                                           CopyCase{"DeleteSource", AfterCopy::kDeleteSource},
                                           CopyCase{"NextFrame", AfterCopy::kNextFrame}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the application does after clearing the whole window to the first colour and before the swap.
enum class AfterClear { kNothing, kCopyOntoWindow, kClearCornerOfWindow, kMaskColours, kReadWindow };

struct ClearCase {
    const char* name;
    AfterClear after;
};

class EglWindowClear : public ::testing::TestWithParam<ClearCase> {};

// A clear of the whole window shows as the clear it was, with the colour, mask and scissor of that moment,
// under whatever is drawn after it, and is read back where read; a whole-texture copy after it covers it.
TEST_P(EglWindowClear, TheWindowShowsTheClearUnderWhatFollows) {
    const AfterClear after = GetParam().after;
    constexpr int kWidth = 8, kHeight = 6, kCorner = 2;
    const uint8_t first[4] = {200, 10, 10, 255}, second[4] = {10, 200, 10, 255};
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setKeepPixels(true);
    uint8_t readBack[4] = {};
    runOnGlThread([&] {
        WindowContext w(preview->window(), false, 0);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        // Clears whichever frame buffer is bound, within the current scissor, so it serves the
        // texture, the window and the window's corner alike.
        auto clearTo = [](const uint8_t* c) {
            glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
        GLuint texture = 0, frameBuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The texture holds the second colour, so the case that copies it shows whether the copy
        // covers the window's clear.
        clearTo(second);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        clearTo(first);
        switch (after) {
            case AfterClear::kNothing: break;
            case AfterClear::kCopyOntoWindow:
                glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer);
                // Just the read side was bound to the texture; the draw side is still frame buffer
                // 0 from before the clear.
                glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                break;
            case AfterClear::kClearCornerOfWindow:
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, kCorner, kCorner);
                clearTo(second);
                glDisable(GL_SCISSOR_TEST);
                break;
            case AfterClear::kMaskColours:  // left masked at the swap
                // Mask and clear colour change after the clear was issued. A clear carried out
                // later with the state of that time would lose red and blue or turn black; the
                // window has to show the first colour.
                glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
                glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                break;
            case AfterClear::kReadWindow: glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, readBack); break;
        }
        GLfloat color[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
        // The masked case set a clear colour of its own, so it is left out. In the others green
        // has to be 10 / 255, or 200 / 255 after the corner clear.
        if (after != AfterClear::kMaskColours) {
            EXPECT_FLOAT_EQ(color[1], (after == AfterClear::kClearCornerOfWindow ? second : first)[1] / 255.0f)
                << "the clear colour stays the application's";
        }
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        // Opened again after the swap, so the swap itself has to present correctly under the
        // application's mask.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glDeleteFramebuffers(1, &frameBuffer);
        glDeleteTextures(1, &texture);
    });
    ASSERT_TRUE(preview->waitForFrames(1, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), 1u);
    if (after == AfterClear::kReadWindow) {
        // The pixel read before the swap has to be the cleared colour, alpha included.
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(readBack[ch], first[ch]) << ch;
    }
    const std::vector<uint8_t>& got = frames[0].pixels;
    ASSERT_EQ(got.size(), static_cast<size_t>(kWidth * kHeight * 4));
    for (int row = 0; row < kHeight; ++row) {  // top row first: the cleared corner is at the bottom left
        for (int x = 0; x < kWidth; ++x) {
            const bool corner = after == AfterClear::kClearCornerOfWindow && x < kCorner && row >= kHeight - kCorner;
            // The copy replaces the whole picture, the corner clear just its 2 × 2 pixels; masking
            // and reading leave the first colour everywhere.
            const uint8_t* want = after == AfterClear::kCopyOntoWindow || corner ? second : first;
            const uint8_t* p = &got[static_cast<size_t>(4 * (row * kWidth + x))];
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(p[ch], want[ch]) << "row " << row << " x " << x;
        }
    }
}

// One case for each value of AfterClear; a new value needs both a branch in the switch and an
// entry here.
INSTANTIATE_TEST_SUITE_P(Cases, EglWindowClear,
                         ::testing::Values(ClearCase{"Nothing", AfterClear::kNothing},
                                           ClearCase{"CopyOntoWindow", AfterClear::kCopyOntoWindow},
                                           ClearCase{"ClearCornerOfWindow", AfterClear::kClearCornerOfWindow},
                                           ClearCase{"MaskColours", AfterClear::kMaskColours},
                                           ClearCase{"ReadWindow", AfterClear::kReadWindow}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames drawn one after the other reach the window each with its own contents, in order, although each swap
// leaves its frame to be read back while the next is drawn.
TEST(EglWindow, FramesDrawnBackToBackKeepTheirContents) {
    // Twelve frames in steps of 20 take red from 0 to 220, which still fits a byte.
    constexpr int kWidth = 16, kHeight = 8, kFrames = 12;
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(kWidth, kHeight);
    preview->setKeepPixels(true);
    runOnGlThread([&] {
        WindowContext w(preview->window(), false, 0);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        // Nothing waits between the swaps, so a frame still being read back when the next one is
        // drawn would pick up that one's red.
        for (int i = 0; i < kFrames; ++i) {
            glClearColor(static_cast<float>(i * 20) / 255.0f, 0.5f, 0.25f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            EXPECT_TRUE(eglPresentationTimeANDROID(w.dpy, w.surface, i * kNsPerMs));
            EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        }
    });
    ASSERT_TRUE(preview->waitForFrames(kFrames, kWaitMs));
    const auto frames = preview->frames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const auto& f = frames[static_cast<size_t>(i)];
        EXPECT_EQ(f.timestampNs, i * kNsPerMs);
        ASSERT_EQ(f.pixels.size(), static_cast<size_t>(kWidth * kHeight * 4));
        // The first and the last pixel are checked, so a frame overwritten partway, with the next
        // colour in one part, fails as well.
        EXPECT_EQ(f.pixels[0], i * 20) << i;
        EXPECT_EQ(f.pixels[f.pixels.size() - 4], i * 20) << i;
    }
}

TEST(EglWindow, SwapOnAnAbandonedWindowFails) {
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(4, 4);
    runOnGlThread([&] {
        WindowContext w(preview->window(), false, 0);
        ASSERT_NE(w.surface, EGL_NO_SURFACE);
        // A good swap first, so the failure below can be put down to the abandoned window.
        EXPECT_TRUE(eglSwapBuffers(w.dpy, w.surface));
        preview->abandon();
        // The failure has to reach the caller as EGL_FALSE, even though the surface itself still
        // exists.
        EXPECT_FALSE(eglSwapBuffers(w.dpy, w.surface));
    });
}

TEST(EglWindow, SecondWindowSurfaceOnOneWindowIsRefusedUntilTheFirstGoes) {
    android::sp<platform::PreviewSurface> preview = new platform::PreviewSurface(4, 4);
    runOnGlThread([&] {
        {
            WindowContext first(preview->window(), false, 0);
            ASSERT_NE(first.surface, EGL_NO_SURFACE);
            // Made while `first` still holds the window; the refusal shows as a WindowContext
            // without a surface.
            WindowContext second(preview->window(), false, 0);
            EXPECT_EQ(second.surface, EGL_NO_SURFACE);
        }
        // Both contexts above ended with their scope, the refused one before the first. The window
        // has to be free again as soon as the surface on it is gone.
        WindowContext again(preview->window(), false, 0);
        EXPECT_NE(again.surface, EGL_NO_SURFACE);
    });
}

}  // namespace

}  // namespace egl_window_test
