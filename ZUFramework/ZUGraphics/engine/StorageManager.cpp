#include "StorageManager.h"

#include "Context.h"
#include "Texture.h"
#include "ZUUtils/DeviceUtil.h"

#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <system/window.h>

#define LOG_TAG "StorageManager"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr EGLint kRenderableEs2Es3 = 0x44;  // EGL_OPENGL_ES3_BIT_KHR | EGL_OPENGL_ES2_BIT
constexpr android_dataspace kDataspaceBt2020Pq = 0x11C60000;
constexpr android_dataspace kDataspaceBt2020Hlg = 0x12060000;
constexpr int64_t kNsPerMs = 1000000;

const EGLint kSdrConfig[] = {EGL_RED_SIZE,        8,  EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                             EGL_RENDERABLE_TYPE, kRenderableEs2Es3, EGL_DEPTH_SIZE, 16, EGL_NONE};
const EGLint kHdrPreviewConfig[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, kRenderableEs2Es3,
                                    EGL_RED_SIZE, 10, EGL_GREEN_SIZE, 10, EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2,
                                    EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
const EGLint kHdrExportConfig[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, kRenderableEs2Es3,
                                   EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT, EGL_RED_SIZE, 10,
                                   EGL_GREEN_SIZE, 10, EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2,
                                   EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
const EGLint kContextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
const EGLint kPixelBufferList[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};

void checkEglError(const char* call, EGLint value) {
    __android_log_print(ANDROID_LOG_DEBUG, "ZuGraphics", "[%s] %s: %s() returned %d\n", kLogModule, "checkEglError",
                        call, value);
}

const char* poolName(RenderTargetPoolType pool) { return pool == RENDER_TARGET_POOL_PRIMARY ? "Primary" : "Secondary"; }

}  // namespace

StorageManager::StorageManager(const std::weak_ptr<Context>& context) : mContext(context) {
    for (RenderTargetPoolType pool : {RENDER_TARGET_POOL_PRIMARY, RENDER_TARGET_POOL_SECONDARY}) {
        mCurrentRenderTargetIndex[pool] = -1;
        mSelectedRenderTargetIndex[pool] = -2;
    }
}

StorageManager::~StorageManager() = default;

void StorageManager::setDisplayColorRange(DisplayColorType input, DisplayColorType output) {
    mInputColorType = input;
    mOutputColorType = output;
    switch (input) {
        case DISPLAY_COLOR_SDR: mConversionMode = output == DISPLAY_COLOR_SDR ? 0 : output == DISPLAY_COLOR_HDR10 ? 1 : 3; break;
        case DISPLAY_COLOR_HDR10: mConversionMode = output == DISPLAY_COLOR_SDR ? 5 : 2; break;
        case DISPLAY_COLOR_HLG: mConversionMode = output == DISPLAY_COLOR_SDR ? 6 : 4; break;
        default: break;
    }
}

bool StorageManager::presentsThroughPixelBuffer() const {
    return mViewMode == VIEW_MODE_EXPORT && mOutputColorType != DISPLAY_COLOR_SDR &&
           !ZUUtils::DeviceUtil::isSupportRgbEncoding(mOutputColorType);
}

bool StorageManager::chooseConfig(EGLConfig* config) const {
    const EGLint* list = mOutputColorType == DISPLAY_COLOR_SDR ? kSdrConfig
                         : mViewMode == VIEW_MODE_EXPORT     ? kHdrExportConfig
                                                             : kHdrPreviewConfig;
    EGLint count = 0;
    if (eglChooseConfig(mEglDisplay, list, config, 1, &count) && count > 0) return true;
    ZUG_LOGE_M("[%s] initializeWindow: not able to choose the RGB eglConfig\n");
    // One more try with the export list; no match there either leaves nothing to create a context on.
    count = 0;
    return eglChooseConfig(mEglDisplay, kHdrExportConfig, config, 1, &count) && count > 0;
}

bool StorageManager::initializeWindow(ANativeWindow* window, ViewMode viewMode) {
    checkEglError("<init>", 0);
    mNativeWindow = window;
    mViewMode = viewMode;
    mEglDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    checkEglError("eglGetDisplay", 0);
    if (mEglDisplay == EGL_NO_DISPLAY) {
        ZUG_LOGE_M("[%s] initializeWindow eglGetDisplay returned EGL_NO_DISPLAY.\n");
        return false;
    }
    EGLint major = 0, minor = 0;
    const EGLBoolean initialized = eglInitialize(mEglDisplay, &major, &minor);
    if (initialized != EGL_TRUE) {
        checkEglError("eglInitialize", initialized);
        ZUG_LOGE_M("[%s] initializeWindow: eglInitialize failed\n");
        return false;
    }
    ZUG_LOGI_M("[%s] [GraphicEngine Checker] EGL version : %d.%d", major, minor);
    if (window == nullptr) {
        ZUG_LOGE_M("[%s] [GraphicEngine Checker] initializeWindow: not eglNativeWindow\n");
        return false;
    }
    int format = 0;
    if (window->query(window, NATIVE_WINDOW_FORMAT, &format) < 0) {
        ZUG_LOGE_M("[%s] [GraphicEngine Checker] initializeWindow: not able to Query for NATIVE_WINDOW_FORMAT So "
                   "reteuring\n");
        return false;
    }
    EGLConfig config = nullptr;
    if (!chooseConfig(&config)) {
        ZUG_LOGE_M("[%s] initializeWindow: no eglConfig matches\n");
        return false;
    }
    mEglContext = eglCreateContext(mEglDisplay, config, EGL_NO_CONTEXT, kContextList);
    checkEglError("eglCreateContext", 0);
    if (mEglContext == EGL_NO_CONTEXT) {
        ZUG_LOGE_M("[%s] [GraphicEngine Checker] eglCreateContext failed\n");
        return false;
    }
    if (mOutputColorType == DISPLAY_COLOR_SDR) {
        mEglSurface = eglCreateWindowSurface(mEglDisplay, config, window, nullptr);
    } else {
        const EGLint surfaceList[] = {EGL_GL_COLORSPACE_KHR,
                                      mOutputColorType == DISPLAY_COLOR_HDR10 ? EGL_GL_COLORSPACE_BT2020_PQ_EXT
                                                                              : EGL_GL_COLORSPACE_BT2020_HLG_EXT,
                                      EGL_NONE};
        mEglSurface = eglCreateWindowSurface(mEglDisplay, config, window, surfaceList);
        if (presentsThroughPixelBuffer()) {
            mEglPixelBufferSurface = eglCreatePbufferSurface(mEglDisplay, config, kPixelBufferList);
        }
    }
    checkEglError("eglCreateWindowSurface", 0);
    if (mEglSurface == EGL_NO_SURFACE) {
        ZUG_LOGE_M("[%s] [GraphicEngine Checker] StorageManager::initialize: eglCreate*Surface Failed.\n");
        return false;
    }
    const EGLBoolean current = eglMakeCurrent(mEglDisplay, mEglSurface, mEglSurface, mEglContext);
    if (current != EGL_TRUE) {
        checkEglError("eglMakeCurrent", current);
        return false;
    }
    if (mOutputColorType != DISPLAY_COLOR_SDR) {
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_DATASPACE,
                        mOutputColorType == DISPLAY_COLOR_HDR10 ? kDataspaceBt2020Pq : kDataspaceBt2020Hlg);
    }
    createBlackTexture();
    return true;
}

bool StorageManager::initializeBuffers(int width, int height, int count, DisplayColorType /*output*/) {
    if (width <= 0 || height <= 0 || count <= 0) {
        ZUG_LOGE("[%s] %s invalid size %d x %d, count %d", width, height, count);
        return false;
    }
    for (RenderTargetPoolType pool : {RENDER_TARGET_POOL_PRIMARY, RENDER_TARGET_POOL_SECONDARY}) {
        auto& targets = mRenderTargetPools[pool];
        targets.clear();
        for (int i = 0; i < count; ++i) {
            auto texture = std::make_shared<Texture2D>();
            if (!texture->loadTexture(width, height, true, nullptr)) {
                ZUG_LOGE("[%s] %s render target %d of %d x %d failed", i, width, height);
                targets.clear();
                return false;
            }
            targets.push_back(texture);
        }
        mCurrentRenderTargetIndex[pool] = -1;
    }
    return true;
}

void StorageManager::setCurrentRenderTarget(RenderTargetPoolType pool, int index) {
    const RenderTargetPoolType key = pool == RENDER_TARGET_POOL_PRIMARY ? pool : RENDER_TARGET_POOL_SECONDARY;
    if (index == RenderTargetInfo::kKeepPreviousFrame) return;
    if (index == RenderTargetInfo::kBlackFrame) {
        mSelectedRenderTargetIndex[key] = index;
        mCurrentRenderTargetTexture[key] = mBlackTexture;
        return;
    }
    const auto& targets = mRenderTargetPools[key];
    if (index < 0 || index >= static_cast<int>(targets.size())) {
        ZUG_LOGE("[%s] %s Invalid Index : %d", index);
        return;
    }
    mSelectedRenderTargetIndex[key] = index;
    mCurrentRenderTargetTexture[key] = targets[index];
}

void StorageManager::finalizeWindow() {
    mRenderTargetPools.clear();
    mCurrentRenderTargetIndex.clear();
    mBlackTexture.reset();
    if (mEglDisplay == EGL_NO_DISPLAY) return;
    ZUG_LOGD_M("[%s] destroy eglMakeCurrent\n");
    eglMakeCurrent(mEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (mEglContext != EGL_NO_CONTEXT) {
        ZUG_LOGD_M("[%s] destroy eglDestroyContext\n");
        const EGLBoolean destroyed = eglDestroyContext(mEglDisplay, mEglContext);
        if (destroyed != EGL_TRUE) checkEglError("eglDestroyContext", destroyed);
    }
    if (mEglSurface != EGL_NO_SURFACE) {
        ZUG_LOGD_M("[%s] destroy mEglSurface eglDestroySurface\n");
        const EGLBoolean destroyed = eglDestroySurface(mEglDisplay, mEglSurface);
        if (destroyed != EGL_TRUE) checkEglError("eglDestroySurface", destroyed);
    }
    if (mEglPixelBufferSurface != EGL_NO_SURFACE) {
        ZUG_LOGD_M("[%s] destroy mEglPixelBufferSurface eglDestroySurface\n");
        const EGLBoolean destroyed = eglDestroySurface(mEglDisplay, mEglPixelBufferSurface);
        if (destroyed != EGL_TRUE) checkEglError("eglDestroySurface", destroyed);
    }
    ZUG_LOGD_M("[%s] destroy eglTerminate\n");
    const EGLBoolean terminated = eglTerminate(mEglDisplay);
    if (terminated != EGL_TRUE) checkEglError("eglTerminate", terminated);
    mEglDisplay = EGL_NO_DISPLAY;
}

void StorageManager::swapBuffers(long timeMs) {
    if (presentsThroughPixelBuffer()) {
        eglMakeCurrent(mEglDisplay, mEglPixelBufferSurface, mEglSurface, mEglContext);
        return;
    }
    eglMakeCurrent(mEglDisplay, mEglSurface, mEglSurface, mEglContext);
    eglPresentationTimeANDROID(mEglDisplay, mEglSurface, static_cast<EGLnsecsANDROID>(timeMs) * kNsPerMs);
    eglSwapBuffers(mEglDisplay, mEglSurface);
}

void StorageManager::forceCompletion() { glFinish(); }

void StorageManager::createBlackTexture() {
    mBlackTexture = std::make_shared<Texture2D>();
    unsigned char pixel[4] = {0, 0, 0, 255};
    mBlackTexture->loadTexture(1, 1, true, pixel);
    mBlackTexture->setWrapParam(GL_REPEAT);
    mCurrentRenderTargetTexture[RENDER_TARGET_POOL_PRIMARY] = mBlackTexture;
    mCurrentRenderTargetTexture[RENDER_TARGET_POOL_SECONDARY] = mBlackTexture;
}

std::shared_ptr<Texture2D> StorageManager::getCurrentRenderTargetTexture(RenderTargetPoolType pool) {
    ZUG_LOGI("[%s] %s %s index : %d", poolName(pool), mSelectedRenderTargetIndex[pool]);
    return mCurrentRenderTargetTexture[pool];
}

}  // namespace ZUGraphics
