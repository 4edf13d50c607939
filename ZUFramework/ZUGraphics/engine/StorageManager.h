// Ties the graphics engine to EGL: the display, the ES 3 context, the window surface (app preview window or the
// video encoder's input surface), the 1×1 pbuffer of HDR export without RGB encoding, the colour range of input
// and output, presentation of each frame, and the black texture of the render-target bookkeeping. One per
// graphics context; called on the "ZuGraphics" thread only, where the EGL context stays current.
#pragma once

#include "EngineTypes.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"

#include <EGL/egl.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct ANativeWindow;

namespace ZUCommon {
struct ColorAspect;
}

namespace ZUGraphics {

class Context;
class FrameBuffer;
class Shape;
class Model;
class Texture2D;

// The conversion kind of a frame and its name ("" for DEFAULT) from its colour aspects, the working colour type
// and the bit depth; sets `nits` to 200 for the kinds that tone-map to SDR.
std::pair<RgbType, std::string> getRGBType(const std::shared_ptr<ZUCommon::ColorAspect>& aspect,
                                           DisplayColorType type, float& nits, int bitDepth);

class StorageManager {
public:
    explicit StorageManager(const std::weak_ptr<Context>& context);
    ~StorageManager();

    void setDisplayColorRange(DisplayColorType input, DisplayColorType output);
    // False when EGL cannot be set up on the window (also when there is no window or it cannot be queried).
    bool initializeWindow(ANativeWindow* window, ViewMode viewMode);
    // The primary render-target pool: count textures "InputTexture<i>" of the size, 8-bit RGBA for SDR output,
    // RGB10_A2 otherwise; false (and no pool) when the sizes are not positive.
    bool initializeBuffers(int width, int height, int count, DisplayColorType output);
    // Draws the decoded frame in the buffer into the pool's next render target (round robin), scaled down
    // uniformly to fit and turned upright by the orientation; the target's index, or -1 with the pool unchanged.
    int convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight, int orientation,
                long seekTime, android::sp<android::GraphicBuffer>* buffer,
                const std::shared_ptr<ZUCommon::ColorAspect>& aspect, int bitDepth);
    // The secondary pool of a transition: "TransitionTexture1" and "2", in the primary pool's format.
    void createTransitionBuffers();
    void releaseTransitionBuffers();
    // Counted uses of the transition buffers by layers: made on the first, released with the last.
    void acquireTransitionBuffers();
    void dropTransitionBuffers();
    // A new RGBA texture of width × height holding the texture drawn to that size (the source is unchanged);
    // empty for a size that is not positive.
    std::shared_ptr<Texture2D> resizeTexture(const std::shared_ptr<Texture2D>& texture, int width, int height);

    // Captures into the caller's buffer; a refused size or region is logged and leaves the buffer untouched.
    // The active model's content (or colour), width × height RGBA bytes, rows bottom-up.
    void captureLatestFrame(int width, int height, char* buffer);
    // The model at time 0, width × height RGBA bytes.
    void captureAnimatedFrame(const std::shared_ptr<Model>& model, int width, int height, char* buffer);
    // The doodle container's colour (RGBA bytes, or half floats for an HDR doodle) then mask bytes, around the
    // doodle layer's centre.
    void captureStaticDoodle(const std::shared_ptr<Model>& model, int width, int height, char* buffer);
    // The current scene at `time` on the screen, width × height RGBA 10-10-10-2 words, top row first, of the region
    // whose centre lies (centerX, centerY) right of and above the screen's centre.
    void captureGlimraFrame(long time, int width, int height, int centerX, int centerY, char* buffer);
    static void capture(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels,
                        int readBuffer, int packAlignment);

    // The HDR export path without RGB encoding: "ExternalOutputBuffer" receiving the composed frame, the
    // conversion material, the P010 plane targets "HDR_Y" and "HDR_UV" and their extraction materials, all at
    // the screen's size (made again when it changes); empty when one of them cannot be made.
    std::shared_ptr<FrameBuffer> prepareExternalOutputBuffers(DisplayColorType input, DisplayColorType output);
    // The P010 buffer "HDR_YUV10" of the screen's size for the encoder; null when it cannot be made.
    android::sp<android::GraphicBuffer> prepareExportOutputBuffer();

    int getCurrentRenderTargetIndex(RenderTargetPoolType pool) { return mSelectedRenderTargetIndex[pool]; }
    int getRenderTargetWidth() const { return mRenderTargetWidth; }
    int getRenderTargetHeight() const { return mRenderTargetHeight; }
    void finalizeWindow();
    // Index -1 keeps the pool's previous frame, -2 selects the black texture; an index outside the pool is
    // logged and changes nothing.
    void setCurrentRenderTarget(RenderTargetPoolType pool, int index);
    void swapBuffers(long timeMs);
    void forceCompletion();

    // Export view, HDR output, and a device that cannot encode RGB of that output: frames go out through the
    // P010 buffers, drawn with the 1×1 pbuffer current. The device is asked once; the scene renderer, the
    // presentation and the export buffer all follow that answer.
    bool presentsThroughPixelBuffer() const;

    std::shared_ptr<Texture2D> getBlackTexture() const { return mBlackTexture; }
    void createBlackTexture();
    // The plane a frame of this size (in the target) and orientation is converted with, made on first use.
    std::shared_ptr<Shape> convertPlane(const std::shared_ptr<Context>& context, int width, int height,
                                        int orientation);
    std::shared_ptr<Texture2D> getCurrentRenderTargetTexture(RenderTargetPoolType pool);

    // Frames whose conversion is a plain matrix are converted on the CPU unless tests turn that off, to check
    // the conversion draw.
    static void setCpuConversionForTest(bool on);

    int getConversionMode() const { return mConversionMode; }
    DisplayColorType getInputColorType() const { return mInputColorType; }
    DisplayColorType getOutputColorType() const { return mOutputColorType; }
    EGLDisplay getEglDisplay() const { return mEglDisplay; }
    EGLSurface getEglSurface() const { return mEglSurface; }
    EGLSurface getEglPixelBufferSurface() const { return mEglPixelBufferSurface; }
    EGLContext getEglContext() const { return mEglContext; }

private:
    bool chooseConfig(EGLConfig* config) const;
    // Gives the target the top-left width × height of an 8-bit 4:2:0 frame when its kind is a plain matrix, kept
    // as the picture when the target may be shown as it is (`shown`); false (the target unchanged) otherwise.
    bool convertOnCpu(android::GraphicBuffer& buffer, RgbType type, int width, int height, bool shown,
                      Texture2D& target);
    // A pool texture of the render-target size in the output's format, registered under the name.
    std::shared_ptr<Texture2D> requestRenderTarget(const std::string& name);
    // The named graphic buffer (with its texture) of this size and format, made again when either differs.
    android::sp<android::GraphicBuffer> requestSizedGraphicBuffer(const std::string& name, int width, int height,
                                                                  int format, uint32_t target);

    std::weak_ptr<Context> mContext;
    EGLDisplay mEglDisplay = EGL_NO_DISPLAY;
    EGLSurface mEglSurface = EGL_NO_SURFACE;
    EGLSurface mEglPixelBufferSurface = EGL_NO_SURFACE;
    EGLContext mEglContext = EGL_NO_CONTEXT;
    ANativeWindow* mNativeWindow = nullptr;
    DisplayColorType mInputColorType = DISPLAY_COLOR_SDR;
    DisplayColorType mOutputColorType = DISPLAY_COLOR_SDR;
    int mConversionMode = 0;
    ViewMode mViewMode = VIEW_MODE_PREVIEW;

    int mRenderTargetWidth = 0;
    int mRenderTargetHeight = 0;
    std::shared_ptr<FrameBuffer> mConvertFrameBuffer;
    std::map<std::tuple<int, int, int>, std::shared_ptr<Shape>> mConvertPlanes;  // by size and orientation
    std::map<RenderTargetPoolType, std::vector<std::shared_ptr<Texture2D>>> mRenderTargetPools;
    std::map<RenderTargetPoolType, int> mCurrentRenderTargetIndex;
    std::map<RenderTargetPoolType, std::shared_ptr<Texture2D>> mCurrentRenderTargetTexture;
    std::map<RenderTargetPoolType, int> mSelectedRenderTargetIndex;
    std::shared_ptr<Texture2D> mBlackTexture;
    int mTransitionBufferUsers = 0;
    mutable int mRgbEncoding = -1;  // -1 until the device is asked
};

}  // namespace ZUGraphics
