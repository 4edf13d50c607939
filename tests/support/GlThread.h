// The one GL thread of a test binary: work handed to run() executes there, in order, and run() waits for it
// (bounded). GlContext makes a surfaceless context current on that thread for tests of code that expects one,
// WindowContext one with a window surface; small helpers make textures, frame buffers and a texel-copy program.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl32.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ANativeWindow;

namespace testsupport {

// Runs `work` on the binary's GL thread and waits for it; false (after reporting a failure) on a timeout.
bool runOnGlThread(const std::function<void()>& work);

// A context with a small pbuffer current on the calling thread while it lives; 10-10-10-2 when asked.
// Within one test suite the driver's context and surface are made once for each kind and size and handed to the
// next GlContext of that kind and size, back in a fresh context's state (no error, nothing bound, defaults,
// cleared): making them costs more than most cases' draws. They are destroyed when the suite ends.
class GlContext {
public:
    explicit GlContext(bool tenBit = false, int width = 16, int height = 16);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool ok() const { return mContext != EGL_NO_CONTEXT; }
    EGLDisplay display() const { return mDisplay; }
    EGLConfig config() const { return mConfig; }
    EGLContext context() const { return mContext; }
    EGLSurface surface() const { return mSurface; }

private:
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLConfig mConfig = nullptr;
    EGLContext mContext = EGL_NO_CONTEXT;
    EGLSurface mSurface = EGL_NO_SURFACE;
    bool mKept = false;  // the suite's context: released, not destroyed
};

// Chooses a config of 8 or 10 bits a channel on the initialised default display.
EGLConfig chooseTestConfig(EGLDisplay display, bool tenBit);

// A context of 8 or 10 bits with a window surface on `window` (in the colour space, when not 0), current while
// it lives; `surface` is EGL_NO_SURFACE when the window is refused.
struct WindowContext {
    WindowContext(ANativeWindow* window, bool tenBit = false, EGLint colorSpace = 0);
    ~WindowContext();
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;
    EGLDisplay dpy = EGL_NO_DISPLAY;
    EGLContext ctx = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

// A 2D RGBA8 texture of this size with nearest filtering, its pixels given (rows bottom-up) or left undefined.
GLuint rgba8Texture(int width, int height, const void* pixels = nullptr);
// A frame buffer with the texture as its colour attachment 0; frame buffer 0 is bound afterwards.
GLuint frameBufferOf(GLuint texture);
// A program that writes each pixel from the texel under it on unit 0 (uniform "uTex"), drawn as 3 vertices of
// GL_TRIANGLES with no attributes.
GLuint buildTexelCopyProgram();

// A program of a full-screen vertex shader (varying vec2 vUv, 0..1, v = 0 at the bottom) and this fragment
// shader; 0 (after reporting the info log) when it does not build.
GLuint buildFullScreenProgram(const std::string& fragmentSource);
// Draws a full-screen triangle pair with the program into whatever is bound.
void drawFullScreen(GLuint program);
// Clears the bound frame to the colour and marks its top-left pixel (GL's top row) white.
void clearWithTopLeftMarker(float r, float g, float b, int height);
// Whether the program in use reads the named uniform in its vertex stage and not in its fragment stage.
bool uniformOnlyInVertexStage(const char* name);
// RGBA8 pixels of the bound read frame buffer, bottom row first.
std::vector<uint8_t> readRgba8(int width, int height);
// Level 0 of a colour-renderable 2D texture, row 0 first: RGBA8 bytes, or floats of a float texture; empty when
// the texture cannot be attached.
std::vector<uint8_t> readTextureRgba8(GLuint texture, int width, int height);
std::vector<float> readTextureRgbaFloat(GLuint texture, int width, int height);

}  // namespace testsupport
