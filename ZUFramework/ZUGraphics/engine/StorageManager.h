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
#include <vector>

struct ANativeWindow;

namespace ZUGraphics {

class Context;
class Texture2D;

class StorageManager {
public:
    explicit StorageManager(const std::weak_ptr<Context>& context);
    ~StorageManager();

    void setDisplayColorRange(DisplayColorType input, DisplayColorType output);
    // False when EGL cannot be set up on the window (also when there is no window or it cannot be queried).
    bool initializeWindow(ANativeWindow* window, ViewMode viewMode);
    // Render-target pools (primary and secondary) of count textures each at the graphic-buffer size; false when
    // the sizes are not positive or a texture cannot be made.
    bool initializeBuffers(int width, int height, int count, DisplayColorType output);
    void finalizeWindow();
    // Index -1 keeps the pool's previous frame, -2 selects the black texture; an index outside the pool is
    // logged and changes nothing.
    void setCurrentRenderTarget(RenderTargetPoolType pool, int index);
    void swapBuffers(long timeMs);
    void forceCompletion();

    std::shared_ptr<Texture2D> getBlackTexture() const { return mBlackTexture; }
    void createBlackTexture();
    std::shared_ptr<Texture2D> getCurrentRenderTargetTexture(RenderTargetPoolType pool);

    int getConversionMode() const { return mConversionMode; }
    DisplayColorType getInputColorType() const { return mInputColorType; }
    DisplayColorType getOutputColorType() const { return mOutputColorType; }
    EGLDisplay getEglDisplay() const { return mEglDisplay; }
    EGLSurface getEglSurface() const { return mEglSurface; }
    EGLSurface getEglPixelBufferSurface() const { return mEglPixelBufferSurface; }
    EGLContext getEglContext() const { return mEglContext; }

private:
    // Export view, HDR output, and a device that cannot encode RGB of that output: frames go out through the
    // P010 buffers, drawn with the 1×1 pbuffer current.
    bool presentsThroughPixelBuffer() const;
    bool chooseConfig(EGLConfig* config) const;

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

    std::map<RenderTargetPoolType, std::vector<std::shared_ptr<Texture2D>>> mRenderTargetPools;
    std::map<RenderTargetPoolType, int> mCurrentRenderTargetIndex;
    std::map<RenderTargetPoolType, std::shared_ptr<Texture2D>> mCurrentRenderTargetTexture;
    std::map<RenderTargetPoolType, int> mSelectedRenderTargetIndex;
    std::shared_ptr<Texture2D> mBlackTexture;
};

}  // namespace ZUGraphics
