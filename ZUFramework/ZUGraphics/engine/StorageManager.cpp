/*
 * Opens the EGL window, keeps the pools of textures that decoded frames are converted into, and
 * reads pictures back for the caller. setDisplayColorRange() must come before initializeWindow(),
 * which picks the config and surface by the output type. initializeBuffers() then fills the
 * primary pool, convert() writes a frame into the pool's next texture and returns its index, and
 * setCurrentRenderTarget() takes an index to choose what getCurrentRenderTargetTexture() hands
 * out. Captures bind a frame buffer and copy it out through capture(). GL work needs the context
 * current, and finalizeWindow() ends that.
 */
#include "StorageManager.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "TexelBounds.h"
#include "Texture.h"
#include "TextureManager.h"
#include "ROVivazevazo/Common/ColorAspect.h"
#include "Model.h"
#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/materials/ColorConvertMaterial.h"
#include "ZUGraphics/materials/HdrConvertMaterial.h"
#include "ZUGraphics/materials/HlgConvertMaterial.h"
#include "ZUGraphics/materials/SdrConvertMaterial.h"
#include "ZUGraphics/materials/YuvExtractMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUUtils/DeviceUtil.h"

#include <media/stagefright/MediaCodecConstants.h>
#include <platform/YuvTexture.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include <EGL/eglext.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>
#include <system/window.h>

#define LOG_TAG "StorageManager"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {

constexpr size_t kMaxConvertPlanes = 8;  // frame sizes and orientations whose planes are kept at once

constexpr EGLint kRenderableEs2Es3 = 0x44;  // EGL_OPENGL_ES3_BIT_KHR | EGL_OPENGL_ES2_BIT
constexpr android_dataspace kDataspaceBt2020Pq = 0x11C60000;
constexpr android_dataspace kDataspaceBt2020Hlg = 0x12060000;
constexpr int64_t kNsPerMs = 1000000;

// EGL reads these lists as name and value pairs up to EGL_NONE. The colour sizes are minimums, so
// a config with more bits can match too.
const EGLint kSdrConfig[] = {EGL_RED_SIZE,        8,  EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                             EGL_RENDERABLE_TYPE, kRenderableEs2Es3, EGL_DEPTH_SIZE, 16, EGL_NONE};
// Ten bits per colour leave two for alpha in a 32-bit pixel. The fixed-point component type keeps
// floating-point configs out of the match.
const EGLint kHdrPreviewConfig[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, kRenderableEs2Es3,
                                    EGL_RED_SIZE, 10, EGL_GREEN_SIZE, 10, EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2,
                                    EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
const EGLint kHdrExportConfig[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, kRenderableEs2Es3,
                                   EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT, EGL_RED_SIZE, 10,
                                   EGL_GREEN_SIZE, 10, EGL_BLUE_SIZE, 10, EGL_ALPHA_SIZE, 2,
                                   EGL_COLOR_COMPONENT_TYPE_EXT, EGL_COLOR_COMPONENT_TYPE_FIXED_EXT, EGL_NONE};
const EGLint kContextList[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
const EGLint kPixelBufferList[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};

// Logs the value it is given and does not ask EGL for its error state. Call sites that pass 0 only
// mark that the step was reached; the others pass the call's own result.
void checkEglError(const char* call, EGLint value) {
    __android_log_print(ANDROID_LOG_DEBUG, "ZuGraphics", "[%s] %s: %s() returned %d\n", kLogModule, "checkEglError",
                        call, value);
}

const char* poolName(RenderTargetPoolType pool) { return pool == RENDER_TARGET_POOL_PRIMARY ? "Primary" : "Secondary"; }

// Primary textures are numbered from 0 and transition textures from 1. The release of the
// transition pool rebuilds its names with the same numbering, so the two loops must stay in step.
constexpr const char* kInputTexturePrefix = "InputTexture";
constexpr const char* kTransitionTexturePrefix = "TransitionTexture";
constexpr int kTransitionTextureCount = 2;
constexpr const char* kConvertFrameBufferName = "ConvertFrameBuffer";
constexpr const char* kConvertMaterialPrefix = "ColorConvert";
constexpr const char* kResizeFrameBufferName = "resizeFrameBuffer";
constexpr const char* kVideoMaterialKey = "VideoMaterial1";
constexpr const char* kDoodleContainerName = "DoodleContainer";
constexpr const char* kExternalOutputBufferName = "ExternalOutputBuffer";
constexpr const char* kInputHdrTextureName = "inputHdrTexture";
constexpr const char* kInputSdrTextureName = "inputSdrTexture";
constexpr const char* kHdrConvertMaterialKey = "hdrConvertMaterial";
constexpr const char* kHlgConvertMaterialKey = "hlgConvertMaterial";
// Each of these two names serves as the key of a frame buffer, a graphic buffer and a texture
// alike, which is how prepareExternalOutputBuffers() ties the three together.
constexpr const char* kLumaTargetName = "HDR_Y";
constexpr const char* kChromaTargetName = "HDR_UV";
constexpr const char* kExportBufferName = "HDR_YUV10";
constexpr const char* kExtractLumaKey = "ExtractMaterialY";
constexpr const char* kExtractChromaKey = "ExtractMaterialUV";
constexpr int kHalRgba8888 = 1;
constexpr int kHalRgb565 = 4;
constexpr int kHalP010 = 54;
constexpr int kHalVendorP010 = 0x7FA30C0A;
// Decoded YUV layouts: sampled with an alpha of one.
constexpr int kOpaqueFrameFormats[] = {HAL_PIXEL_FORMAT_YCBCR_422_SP,           HAL_PIXEL_FORMAT_YCRCB_420_SP,
                                       HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, HAL_PIXEL_FORMAT_YCBCR_420_888,
                                       HAL_PIXEL_FORMAT_YCBCR_P010,             HAL_PIXEL_FORMAT_YV12,
                                       HAL_PIXEL_FORMAT_VENDOR_YCbCr_420_P010_VENUS};
// Video textures brighter than this are tone-mapped before a capture. It also stands in for the
// brightness when no render target is current.
constexpr float kCaptureSdrNits = 200.0f;
constexpr int kShapeObjectDoodle = 1;

// Whether a capture of width × height pixels of `bytesPerPixel` (plus `extraPerPixel` more) fits the caller's
// int-sized buffer.
bool captureSizeValid(int width, int height, int bytesPerPixel) {
    // Widened to 64 bits before multiplying, so the product itself cannot wrap. At 4 bytes per
    // pixel, 30000 × 20000 gives 2400000000, which is above INT_MAX and is refused.
    if (width <= 0 || height <= 0) return false;
    return static_cast<long long>(width) * height * bytesPerPixel <= INT_MAX;
}

// Rescales an 8-bit channel to 0..max with rounding, so both ends map exactly: 255 gives 1023 and
// 0 gives 0. In between, 128 gives 513.5 and a little, hence 514, and with max 3 for alpha it
// gives 2.
uint32_t tenBitCode(uint8_t v, uint32_t max) { return static_cast<uint32_t>(std::lround(v * static_cast<double>(max) / 255.0)); }

// The platform's colour-aspect codes that choose a conversion.
constexpr int32_t kPrimariesBt709 = 1;
constexpr int32_t kPrimariesBt601_625 = 3;
constexpr int32_t kPrimariesBt2020 = 6;
constexpr int32_t kTransferSt2084 = 6;
constexpr int32_t kTransferHlg = 7;
constexpr int32_t kRangeFull = 1;
constexpr int32_t kRangeLimited = 2;
// HLG up to this depth takes the 8-bit tone-mapping kind and exactly 10 bits the other. A
// different depth, 12 for example, matches neither and stays plain BT2020.
constexpr int kMaxLowBitDepth = 9;
constexpr int kTenBitDepth = 10;

// Indexed by RgbType, so the order must follow the enum. The name also ends the cache key of the
// conversion material, as in ColorConvertBT709, so two kinds with one name would share a material.
const char* const kRgbTypeNames[] = {"",    "BT2020", "BT709", "BT601", "BT601_FULL", "HLG10_BT2020_BT709",
                                     "HLG8_BT2020_BT709", "HDR10PLUS_BT2020_BT709", "BT709_FULL"};

// A quarter turn swaps width and height. Only these two values count; the angle is not reduced
// modulo 360.
bool turnsQuarter(int orientation) { return orientation == 90 || orientation == 270; }

// The matrix and range of a conversion kind that applies one and nothing else (the default kind is the plain
// sampling of a YUV image, BT.601 limited range); false for the kinds that tone-map.
bool plainMatrixOf(RgbType type, platform::media::ColorDescription* colors) {
    // Set before the kind is known, so it is written even when the result is false; callers use
    // the description only on true.
    colors->transfer = android::COLOR_TRANSFER_SDR_VIDEO;
    switch (type) {
        case RGB_TYPE_DEFAULT:
        case RGB_TYPE_BT601:
            colors->standard = android::COLOR_STANDARD_BT601_PAL;
            colors->range = android::COLOR_RANGE_LIMITED;
            return true;
        case RGB_TYPE_BT601_FULL:
            colors->standard = android::COLOR_STANDARD_BT601_PAL;
            colors->range = android::COLOR_RANGE_FULL;
            return true;
        case RGB_TYPE_BT709:
            colors->standard = android::COLOR_STANDARD_BT709;
            colors->range = android::COLOR_RANGE_LIMITED;
            return true;
        case RGB_TYPE_BT709_FULL:
            colors->standard = android::COLOR_STANDARD_BT709;
            colors->range = android::COLOR_RANGE_FULL;
            return true;
        default: return false;
    }
}

// Shared by all managers in the process. It is atomic because the switch may be flipped on another
// thread than the one converting.
std::atomic<bool> gCpuConversion{true};

// Layouts that convertOnCpu() can describe as one luma plane and two chroma planes of bytes.
// Ten-bit and 4:2:2 frames fail here and go through the conversion draw instead.
bool isEightBitYuv420(int format) {
    return format == HAL_PIXEL_FORMAT_YCBCR_420_888 || format == HAL_PIXEL_FORMAT_YV12 ||
           format == HAL_PIXEL_FORMAT_YCRCB_420_SP;
}

}  // namespace

// Maps the stream's colour description to a conversion kind and its name. Only the kinds that
// tone-map to SDR change nits, to SDR white; for the others the caller's value stands, so it must
// be set before the call.
std::pair<RgbType, std::string> getRGBType(const std::shared_ptr<ZUCommon::ColorAspect>& aspect,
                                           DisplayColorType type, float& nits, int bitDepth) {
    const int32_t primaries = aspect ? aspect->mPrimaries : 0;
    const int32_t range = aspect ? aspect->mRange : 0;
    const int32_t transfer = aspect ? aspect->mTransfer : 0;
    ZUG_LOGI("[%s] %s: Primaries %d, Range %d, Transfer %d, DisplayColorType %d, BitDepth : %d ", primaries, range,
             transfer, static_cast<int>(type), bitDepth);
    RgbType rgb = RGB_TYPE_DEFAULT;
    // Without a usable description the default kind is taken, whatever the display type or bit
    // depth.
    if (!aspect || aspect->mIsDefault) {
        rgb = RGB_TYPE_DEFAULT;
    } else if (primaries == kPrimariesBt2020) {
        // The starting point for BT.2020. The three tests below replace it only when the wanted
        // type is SDR and the transfer is PQ or HLG, so an HDR project keeps the frame's own
        // curve.
        rgb = RGB_TYPE_BT2020;
        if (type == DISPLAY_COLOR_SDR && transfer == kTransferSt2084) {
            rgb = RGB_TYPE_HDR10PLUS_BT2020_BT709;
        } else if (type == DISPLAY_COLOR_SDR && transfer == kTransferHlg && bitDepth <= kMaxLowBitDepth) {
            rgb = RGB_TYPE_HLG8_BT2020_BT709;
        } else if (type == DISPLAY_COLOR_SDR && transfer == kTransferHlg && bitDepth == kTenBitDepth) {
            rgb = RGB_TYPE_HLG10_BT2020_BT709;
        }
        // A kind other than plain BT2020 here means that tone mapping takes place, so the result
        // has SDR brightness.
        if (rgb != RGB_TYPE_BT2020) nits = kSdrWhiteNits;
    } else if (primaries == kPrimariesBt601_625 && range == kRangeLimited) {
        rgb = RGB_TYPE_BT601;
    } else if (primaries == kPrimariesBt601_625 && range == kRangeFull) {
        rgb = RGB_TYPE_BT601_FULL;
    } else if (primaries == kPrimariesBt709) {
        // Any range other than full counts as limited for BT.709, an unspecified one included.
        // BT.601 is stricter: with a range that is neither full nor limited it matches no branch
        // and keeps the default kind.
        rgb = range == kRangeFull ? RGB_TYPE_BT709_FULL : RGB_TYPE_BT709;
    }
    return {rgb, kRgbTypeNames[rgb]};
}

StorageManager::StorageManager(const std::weak_ptr<Context>& context) : mContext(context) {
    for (RenderTargetPoolType pool : {RENDER_TARGET_POOL_PRIMARY, RENDER_TARGET_POOL_SECONDARY}) {
        // The first convert() of a pool takes the index after this one, (-1 + 1) % n = 0, so
        // filling starts with the first texture.
        mCurrentRenderTargetIndex[pool] = -1;
        mSelectedRenderTargetIndex[pool] = -2;
    }
}

StorageManager::~StorageManager() = default;

// Folds the pair of types into one mode: SDR input gives 0, 1 or 3 for SDR, HDR10 or HLG output;
// HDR10 input gives 5 to SDR and 2 otherwise; HLG input gives 6 to SDR and 4 otherwise. convert()
// relies on 0 meaning no HDR on either side and on 5 and 6 meaning HDR brought down to SDR.
void StorageManager::setDisplayColorRange(DisplayColorType input, DisplayColorType output) {
    mInputColorType = input;
    mOutputColorType = output;
    switch (input) {
        case DISPLAY_COLOR_SDR: mConversionMode = output == DISPLAY_COLOR_SDR ? 0 : output == DISPLAY_COLOR_HDR10 ? 1 : 3; break;
        case DISPLAY_COLOR_HDR10: mConversionMode = output == DISPLAY_COLOR_SDR ? 5 : 2; break;
        case DISPLAY_COLOR_HLG: mConversionMode = output == DISPLAY_COLOR_SDR ? 6 : 4; break;
        // An unlisted input type leaves the former mode in place.
        default: break;
    }
}

// True only for an export with HDR output on a device that does not support RGB encoding for it.
// initializeWindow() asks this to decide on the extra surface and swapBuffers() to decide how to
// present, so both must get the same answer.
bool StorageManager::presentsThroughPixelBuffer() const {
    if (mViewMode != VIEW_MODE_EXPORT || mOutputColorType == DISPLAY_COLOR_SDR) return false;
    // A negative value means not asked yet. The answer is then kept, even if the output type
    // changes later.
    if (mRgbEncoding < 0) mRgbEncoding = ZUUtils::DeviceUtil::isSupportRgbEncoding(mOutputColorType) ? 1 : 0;
    return mRgbEncoding == 0;
}

bool StorageManager::chooseConfig(EGLConfig* config) const {
    // The output type decides first: an SDR export uses the 8-bit list just as an SDR preview
    // does.
    const EGLint* list = mOutputColorType == DISPLAY_COLOR_SDR ? kSdrConfig
                         : mViewMode == VIEW_MODE_EXPORT     ? kHdrExportConfig
                                                             : kHdrPreviewConfig;
    EGLint count = 0;
    // eglChooseConfig() also succeeds when nothing matches, with a count of 0, so both have to be
    // tested before config may be used.
    if (eglChooseConfig(mEglDisplay, list, config, 1, &count) && count > 0) return true;
    ZUG_LOGE_M("[%s] initializeWindow: not able to choose the RGB eglConfig\n");
    // One more try with the export list; no match there either leaves nothing to create a context on.
    count = 0;
    return eglChooseConfig(mEglDisplay, kHdrExportConfig, config, 1, &count) && count > 0;
}

// Builds display, context and surface in the order EGL needs, each step using the handle before
// it. False means that a step failed and the later ones were not tried; handles made so far stay
// in the members, and finalizeWindow() tests each before destroying it.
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
    // The format itself is not used afterwards; the query only turns away a window that cannot
    // answer.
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
    // No context to share with, so textures and programs made here are visible to this context
    // alone.
    mEglContext = eglCreateContext(mEglDisplay, config, EGL_NO_CONTEXT, kContextList);
    checkEglError("eglCreateContext", 0);
    if (mEglContext == EGL_NO_CONTEXT) {
        ZUG_LOGE_M("[%s] [GraphicEngine Checker] eglCreateContext failed\n");
        return false;
    }
    if (mOutputColorType == DISPLAY_COLOR_SDR) {
        // No attributes: the window keeps EGL's default colour space.
        mEglSurface = eglCreateWindowSurface(mEglDisplay, config, window, nullptr);
    } else {
        // For HDR the surface is told which curve its pixels are encoded with, PQ for HDR10 and
        // HLG otherwise. Without it EGL would treat the values as ordinary SDR.
        const EGLint surfaceList[] = {EGL_GL_COLORSPACE_KHR,
                                      mOutputColorType == DISPLAY_COLOR_HDR10 ? EGL_GL_COLORSPACE_BT2020_PQ_EXT
                                                                              : EGL_GL_COLORSPACE_BT2020_HLG_EXT,
                                      EGL_NONE};
        mEglSurface = eglCreateWindowSurface(mEglDisplay, config, window, surfaceList);
        if (presentsThroughPixelBuffer()) {
            // Made from the same config as the window surface, so the one context can be made
            // current with either.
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
    // The colour space is given to the native window as well, so whoever consumes its buffers
    // learns how to read them. This must name the same curve as the surface attribute above.
    if (mOutputColorType != DISPLAY_COLOR_SDR) {
        window->perform(window, NATIVE_WINDOW_SET_BUFFERS_DATASPACE,
                        mOutputColorType == DISPLAY_COLOR_HDR10 ? kDataspaceBt2020Pq : kDataspaceBt2020Hlg);
    }
    // Comes last because creating a texture needs the current context.
    createBlackTexture();
    return true;
}

std::shared_ptr<Texture2D> StorageManager::requestRenderTarget(const std::string& name) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<TextureManager> textures = context ? context->getTextureManager() : nullptr;
    if (!textures) return nullptr;
    // Eight bits per channel are enough for SDR. HDR targets pack 10 bits per colour and 2 of
    // alpha into the same 4 bytes per pixel, which keeps the steps of the PQ and HLG curves fine
    // without more memory.
    if (mOutputColorType == DISPLAY_COLOR_SDR) {
        return textures->request2DTexture(name, mRenderTargetWidth, mRenderTargetHeight, true, nullptr);
    }
    return textures->request2DTexture(name, mRenderTargetWidth, mRenderTargetHeight, GL_RGBA,
                                      GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
}

bool StorageManager::initializeBuffers(int width, int height, int count, DisplayColorType /*output*/) {
    // Checked before anything is stored, so a bad request leaves the former size and pool intact.
    if (width <= 0 || height <= 0 || count <= 0) {
        ZUG_LOGE("[%s] %s invalid size %d x %d, count %d", width, height, count);
        return false;
    }
    // Also the size of the transition textures and the limit that convert() scales frames to, so
    // this must run before createTransitionBuffers() and convert().
    mRenderTargetWidth = width;
    mRenderTargetHeight = height;
    std::vector<std::shared_ptr<Texture2D>> targets;
    // An entry can be null when a texture cannot be had; the pool keeps its length all the same,
    // and convert() tests the entry it picks.
    for (int i = 0; i < count; ++i) targets.push_back(requestRenderTarget(kInputTexturePrefix + std::to_string(i)));
    mRenderTargetPools[RENDER_TARGET_POOL_PRIMARY] = std::move(targets);
    return true;
}

void StorageManager::createTransitionBuffers() {
    // A lookup before creation leaves an empty entry: that is no pool yet.
    if (!mRenderTargetPools[RENDER_TARGET_POOL_SECONDARY].empty()) return;
    ZUG_LOGI("[%s] %s");
    // In the primary pool's format, so an HDR project's incoming item keeps its 10 bits.
    std::vector<std::shared_ptr<Texture2D>> targets;
    for (int i = 1; i <= kTransitionTextureCount; ++i) {
        targets.push_back(requestRenderTarget(kTransitionTexturePrefix + std::to_string(i)));
    }
    mRenderTargetPools[RENDER_TARGET_POOL_SECONDARY] = std::move(targets);
}

void StorageManager::releaseTransitionBuffers() {
    if (mRenderTargetPools[RENDER_TARGET_POOL_SECONDARY].empty()) return;
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (std::shared_ptr<TextureManager> textures = context ? context->getTextureManager() : nullptr) {
        // Released by name from the texture manager as well as from the pool, since both hold
        // references. With the context gone only the pool's are dropped.
        for (int i = 1; i <= kTransitionTextureCount; ++i) {
            const std::string name = kTransitionTexturePrefix + std::to_string(i);
            if (textures->request2DTexture(name)) textures->releaseTexture2D(name);
        }
    }
    mRenderTargetPools.erase(RENDER_TARGET_POOL_SECONDARY);
}

// Counts the users of the transition pool, and every call needs its dropTransitionBuffers(). Only
// the first call creates textures; later ones find the pool filled.
void StorageManager::acquireTransitionBuffers() {
    ++mTransitionBufferUsers;
    createTransitionBuffers();
}

void StorageManager::dropTransitionBuffers() {
    // With two users the first drop takes the count to 1 and returns, and the second reaches 0 and
    // releases. A drop without a user leaves the count at 0 and still goes on to the release,
    // which does nothing on an empty pool.
    if (mTransitionBufferUsers > 0 && --mTransitionBufferUsers > 0) return;
    releaseTransitionBuffers();
}

// Draws the texture onto a plane of exactly the new size and returns the result as a new texture
// that belongs to the caller. Null means an invalid size, no source, no context or no frame
// buffer.
std::shared_ptr<Texture2D> StorageManager::resizeTexture(const std::shared_ptr<Texture2D>& texture, int width,
                                                         int height) {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !texture || width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<FrameBuffer> frameBuffer =
        context->getFrameBufferManager()->request(kResizeFrameBufferName, width, height, false);
    if (!frameBuffer) return nullptr;
    // The frame buffer is cached by name and can be left from a call with another size, so its
    // size is set each time.
    frameBuffer->setWidth(width);
    frameBuffer->setHeight(height);
    frameBuffer->bind(nullptr);
    auto resized = std::make_shared<Texture2D>();
    resized->loadTexture(width, height, true, nullptr);
    frameBuffer->setFrameBufferTexture(resized);
    // A fresh target starts transparent, not with what its memory held.
    frameBuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    std::shared_ptr<Shape> plane = Shape::create(context, "resizePlane", SHAPE_TYPE_PLANE, static_cast<float>(width),
                                                 static_cast<float>(height));
    std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
    std::shared_ptr<Material> material = materials->request(kVideoMaterialKey);
    if (!material) {
        material = TextureMaterial::create(context, PRECISION_HIGH);
        materials->attach(kVideoMaterialKey, material);
    }
    // The material is shared by all calls through its key, so the source has to be set before each
    // draw.
    material->setTexture(texture);
    plane->setMaterial(material);
    // The resized texels replace the cleared target: blended onto it, translucent ones would take their alpha twice.
    plane->setEnableBlend(false);
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);
    frameBuffer->unbind();
    // Beyond the reach of the source's visible texels the target keeps the transparent black it was cleared to.
    RectInt texels;
    if (!texture->isCropped() && texture->getVisibleTexels(&texels)) {
        // Passing the bounds on saves later draws from covering the empty margin. They are scaled
        // with the picture: texels 100 to 200 of a width of 400 land around 50 to 100 in a width
        // of 200. A cropped source is left out because its bounds refer to the whole texture.
        resized->setVisibleTexels(scaledTexels(texels, texture->getWidth(), texture->getHeight(), width, height));
    }
    return resized;
}

// Copies a rectangle of the bound frame buffer into client memory, bottom row first, and waits
// until the GPU has drawn it. A readBuffer of 0 keeps the attachment already selected for reading.
void StorageManager::capture(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels,
                             int readBuffer, int packAlignment) {
    if (readBuffer != 0) glReadBuffer(static_cast<GLenum>(readBuffer));
    // GL pads each row to this many bytes. Five one-byte pixels would take 8 bytes at alignment 4,
    // so tightly packed single-channel data needs 1. Four is GL's default and is put back
    // afterwards, as other reads count on it.
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glReadPixels(x, y, width, height, format, type, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Writes the active model's picture as width × height × 4 bytes of RGBA, which the buffer must be
// able to hold. A model without content fills it with its colour and needs no GL; images and video
// are drawn into a frame buffer of their own first. On failure the buffer stays as it was.
void StorageManager::captureLatestFrame(int width, int height, char* buffer) {
    ZUG_LOGD("[%s] %s width : %d, height : %d", width, height);
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || buffer == nullptr || !captureSizeValid(width, height, 4)) {
        ZUG_LOGE("[%s] %s capture target size is invalid");
        return;
    }
    std::shared_ptr<Model> active = context->getModelManager()->getActiveModel().lock();
    if (!active) {
        ZUG_LOGE("[%s] %s activeModel is nullptr");
        return;
    }
    std::shared_ptr<Content> content = active->getContent();
    if (!content) {
        // A colour item: its colour, channels × 255 truncated.
        const ZUMath::Color4& c = active->getColor();
        // A channel of 0.5 gives 127.5 and is stored as 127. The four bytes lie in memory in the
        // order red, green, blue, alpha, the same as the GL read below delivers.
        const uint8_t rgba[4] = {static_cast<uint8_t>(c.r * 255.0f), static_cast<uint8_t>(c.g * 255.0f),
                                 static_cast<uint8_t>(c.b * 255.0f), static_cast<uint8_t>(c.a * 255.0f)};
        for (long long i = 0; i < static_cast<long long>(width) * height; ++i) std::memcpy(buffer + i * 4, rgba, 4);
        return;
    }
    // Made for this capture alone and gone with it, so its size never disturbs a cached frame
    // buffer.
    auto frameBuffer = std::make_shared<FrameBuffer>(context);
    if (!frameBuffer->create(width, height, true)) return;
    frameBuffer->bind(nullptr);
    frameBuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    std::shared_ptr<Shape> shape = Shape::create(context, "CapturedShape", SHAPE_TYPE_PLANE, static_cast<float>(width),
                                                 static_cast<float>(height));
    std::shared_ptr<Material> material = shape->getMaterial();
    if (!material) {
        ZUG_LOGE("[%s] %s material is nullptr");
        frameBuffer->unbind();
        return;
    }
    switch (content->getContentType()) {
        case CONTENT_KIND_IMAGE:
        case CONTENT_KIND_ANIMATED_IMAGE:
            // The content hands its SDR texture to the material.
            content->render(material, RENDER_TARGET_POOL_PRIMARY, DISPLAY_COLOR_SDR);
            break;
        case CONTENT_KIND_VIDEO: {
            std::shared_ptr<Texture2D> texture = getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
            // The pool may hold HDR pixels, which would look wrong if copied into 8-bit SDR
            // unchanged. Such a frame is drawn with a tone-mapping material, cached under one key
            // per curve; a darker one keeps the shape's own material.
            if (texture && texture->getColorNits() > kCaptureSdrNits) {
                const bool hlg = mOutputColorType == DISPLAY_COLOR_HLG;
                const std::string key = hlg ? "HLGtoSDRConvertMaterial" : "HDRtoSDRConvertMaterial";
                std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
                material = materials->request(key);
                if (!material) {
                    material = SdrConvertMaterial::create(context, mOutputColorType);
                    materials->attach(key, material);
                }
                // The local variable and the shape must name the same material, since the texture
                // is set through the variable below.
                shape->setMaterial(material);
            }
            // Converted video lies bottom-up in its target, see convertOnCpu(), so this case alone
            // asks for the flip.
            shape->setFlipY(true);
            material->setTexture(texture);
            break;
        }
        default:
            ZUG_LOGE("[%s] %s Invalid ContentType");
            frameBuffer->unbind();
            return;
    }
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    shape->render(nullptr, false, MODEL_RENDER_WORLD, input);
    capture(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer, 0, 4);
    frameBuffer->unbind();
}

// Draws the caller's model itself, not a copy, so the capture changes it: its geometry is reset
// before and after, its flip is switched off and its time is set to 0. The buffer receives width ×
// height × 4 bytes.
void StorageManager::captureAnimatedFrame(const std::shared_ptr<Model>& model, int width, int height, char* buffer) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !model || buffer == nullptr || !captureSizeValid(width, height, 4)) {
        ZUG_LOGE("[%s] %s capture target size is invalid");
        return;
    }
    ZUG_LOGD("[%s] %s id : %s, width : %d, height : %d", model->getName().c_str(), width, height);
    auto frameBuffer = std::make_shared<FrameBuffer>(context);
    if (!frameBuffer->create(width, height, true)) return;
    frameBuffer->bind(nullptr);
    frameBuffer->clear(0.0f, 0.0f, 0.0f, 0.0f);
    model->resetGeometry();
    model->setFlipY(false);
    // Brings the model to its first moment after the reset, so the picture does not depend on how
    // far the animation had run.
    model->update(0);
    model->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    capture(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer, 0, 4);
    frameBuffer->unbind();
    model->resetGeometry();
}

// Copies a doodle out of the container frame buffer where it has already been drawn; nothing is
// rendered here. The buffer takes two blocks: width × height colour pixels of 4 bytes, or 8 for
// HDR, then width × height single bytes from the second attachment.
void StorageManager::captureStaticDoodle(const std::shared_ptr<Model>& model, int width, int height, char* buffer) {
    std::shared_ptr<Context> context = mContext.lock();
    // The cast gives null for a null model as well as for one that is no Shape, so one test covers
    // both.
    auto* doodle = dynamic_cast<Shape*>(model.get());
    if (!context || doodle == nullptr || doodle->getShapeObjectType() != kShapeObjectDoodle) {
        ZUG_LOGE("[%s] %s doodlModel is nullptr");
        return;
    }
    std::shared_ptr<FrameBuffer> container = context->getFrameBufferManager()->request(kDoodleContainerName);
    if (!container) {
        ZUG_LOGE("[%s] %s %s is empty", kDoodleContainerName);
        return;
    }
    std::shared_ptr<Node> layer = model->getParent().lock();
    if (!layer) {
        ZUG_LOGE("[%s] %s layer is not connected");
        return;
    }
    const ZUMath::Vector3 centre = layer->getPosition(TRANSFORM_SPACE_WORLD);
    const bool hdr = model->getContent() && model->getContent()->getContentColorType() != DISPLAY_COLOR_SDR;
    // HDR is read as four half floats of 2 bytes each, SDR as four single bytes.
    const int colourBytes = hdr ? 8 : 4;
    const int cw = container->getWidth(), ch = container->getHeight();
    // The layer's position counts from the middle of the container, GL reads from its corner. In a
    // container of 1080 × 1920, a 200 × 100 region with its centre at (50, -30) starts at x = 540
    // - 100 + 50 = 490 and y = 960 - 50 - 30 = 880.
    const int x = cw / 2 - width / 2 + static_cast<int>(centre.x);
    const int y = ch / 2 - height / 2 + static_cast<int>(centre.y);
    ZUG_LOGI("[%s] %s %s frameBuffer: (%d, %d),  size: (%d, %d), layer center: (%s), CaptureRegion: (%d, %d, %d, %d)",
             kDoodleContainerName, cw, ch, width, height, centre.toString().c_str(), x, y, x + width, y + height);
    if (buffer == nullptr || !captureSizeValid(width, height, colourBytes + 1) || x < 0 || y < 0 || x + width > cw ||
        y + height > ch) {
        ZUG_LOGE("[%s] %s capture target size is invalid");
        return;
    }
    container->bind(nullptr);
    // The colour read keeps alignment 4, as its rows are multiples of 4 bytes anyway; the one-byte
    // rows of the second read need alignment 1 to come without gaps.
    capture(x, y, width, height, GL_RGBA, hdr ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, buffer, GL_COLOR_ATTACHMENT0, 4);
    capture(x, y, width, height, GL_RED, GL_UNSIGNED_BYTE,
            buffer + static_cast<size_t>(width) * height * colourBytes, GL_COLOR_ATTACHMENT1, 1);
    // The second read left attachment 1 selected, and that choice is stored in the frame buffer.
    // It has to be undone while the container is still bound.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    container->unbind();
}

// Renders the current scene at the given time to the screen buffer and copies out a region around
// a centre given as an offset from the middle. The result is one 32-bit word per pixel with 10
// bits per colour and 2 of alpha, top row first, whatever depth the screen has.
void StorageManager::captureGlimraFrame(long time, int width, int height, int centerX, int centerY, char* buffer) {
    ZUG_LOGD("[%s] %s FullScreen width : %d, height : %d, centerX : %d, centerY : %d", width, height, centerX, centerY);
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<FrameBuffer> screen = context ? context->getScreenBuffer() : nullptr;
    if (!screen) return;
    screen->bind(nullptr);
    // Without a scene the buffer is read as it stands.
    if (std::shared_ptr<Scene> scene = context->getSceneManager()->getCurrentScene()) {
        scene->update(time);
        scene->render();
    }
    const int sw = screen->getWidth(), sh = screen->getHeight();
    // The region in the caller's frame, whose y axis points down: a positive centerY moves it up.
    const int x = sw / 2 - width / 2 + centerX;
    // On a screen 1920 high, a region 400 high with centerY 100 starts 960 - 200 - 100 = 660 rows
    // from the top. The read below then starts at 1920 - 660 - 400 = 860 from the bottom.
    const int y = sh / 2 - height / 2 - centerY;
    ZUG_LOGI("[%s] %s frameBuffer: (%d, %d),  size: (%d, %d), layer center: (%d, %d), CaptureRegion: (%d, %d, %d, %d)",
             sw, sh, width, height, centerX, centerY, x, y, width, height);
    // The whole region must lie on the screen: pixels beyond it are undefined.
    if (buffer == nullptr || !captureSizeValid(width, height, 4) || x < 0 || y < 0 || x + width > sw ||
        y + height > sh) {
        ZUG_LOGE("[%s] %s capture target size is invalid");
        return;
    }
    // GL counts rows from the bottom; the buffer is handed on top row first, as a bitmap holds it.
    const int glY = sh - y - height;
    const size_t rowWords = static_cast<size_t>(width);
    auto* words = reinterpret_cast<uint32_t*>(buffer);
    GLint redBits = 0;
    // The window's own buffer, id 0, has no numbered attachments and must be asked for as GL_BACK;
    // any other frame buffer answers for its first attachment.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, screen->getId() == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &redBits);
    constexpr GLint kTenBits = 10;
    if (redBits == kTenBits) {
        capture(x, glY, width, height, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, buffer, 0, 4);
        // Turns the picture over in place by swapping rows from both ends inwards. With a height
        // of 5, rows 0 and 4 and rows 1 and 3 change places and row 2 stays.
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            uint32_t* a = words + static_cast<size_t>(top) * rowWords;
            std::swap_ranges(a, a + rowWords, words + static_cast<size_t>(bottom) * rowWords);
        }
    } else {
        // An 8-bit screen cannot be read as 10-10-10-2: read bytes and pack them into the same words.
        std::vector<uint8_t> rgba(rowWords * height * 4);
        capture(x, glY, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data(), 0, 4);
        for (int r = 0; r < height; ++r) {
            // Row 0 of the result comes from the last row read, so this branch turns the picture
            // over while packing and needs no swap.
            const uint8_t* p = &rgba[static_cast<size_t>(height - 1 - r) * rowWords * 4];
            uint32_t* out = words + static_cast<size_t>(r) * rowWords;
            for (size_t i = 0; i < rowWords; ++i, p += 4) {
                // Red fills bits 0 to 9, green 10 to 19, blue 20 to 29 and alpha 30 and 31, the
                // layout that the direct read gives. Opaque white becomes a word with all bits
                // set.
                out[i] = tenBitCode(p[0], 1023) | tenBitCode(p[1], 1023) << 10 | tenBitCode(p[2], 1023) << 20 |
                         tenBitCode(p[3], 3) << 30;
            }
        }
    }
    screen->unbind();
}

// Returns the named buffer if it still has the wanted size and format, else replaces it. Null
// means that it could not be allocated or that the arguments were unusable.
android::sp<android::GraphicBuffer> StorageManager::requestSizedGraphicBuffer(const std::string& name, int width,
                                                                              int height, int format,
                                                                              uint32_t target) {
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    if (android::sp<android::GraphicBuffer>* stored = textures->requestGraphicBuffer(name)) {
        const android::sp<android::GraphicBuffer>& b = *stored;
        // Size and format must both match, since a buffer's memory layout is fixed when it is
        // allocated. The usage target is not compared: one name is expected to keep one target.
        if (b != nullptr && static_cast<int>(b->getWidth()) == width && static_cast<int>(b->getHeight()) == height &&
            b->getPixelFormat() == format) {
            return b;
        }
        // The old buffer leaves the cache first, so that the name is free for the new one.
        textures->releaseGraphicBuffer(name);
    }
    android::sp<android::GraphicBuffer> buffer = textures->requestGraphicBuffer(name, width, height, format, target);
    if (buffer == nullptr || buffer->initCheck() != android::OK) {
        ZUG_LOGE("[%s] %s graphic buffer %s of %d x %d, format 0x%x cannot be made", name.c_str(), width, height, format);
        // Removes the unusable entry, so the next call tries to allocate again and does not find
        // it.
        textures->releaseGraphicBuffer(name);
        return nullptr;
    }
    return buffer;
}

// Prepares what an HDR export needs at screen size: the frame buffer to draw in, the conversion
// from SDR where the input calls for it, and the targets and materials that split the picture into
// luma and chroma. It draws nothing. On null, things made up to then stay in their caches and are
// found again by the next call.
std::shared_ptr<FrameBuffer> StorageManager::prepareExternalOutputBuffers(DisplayColorType input,
                                                                          DisplayColorType output) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<FrameBuffer> screen = context ? context->getScreenBuffer() : nullptr;
    if (!screen) return nullptr;
    const int w = screen->getWidth(), h = screen->getHeight();
    ZUG_LOGI("[%s] %s width : %d, height : %d", w, h);
    std::shared_ptr<FrameBufferManager> frameBuffers = context->getFrameBufferManager();
    std::shared_ptr<TextureManager> textures = context->getTextureManager();
    std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
    std::shared_ptr<FrameBuffer> result = frameBuffers->request(kExternalOutputBufferName, w, h, false);
    // Requested for either input type, though it becomes the drawing target only when the input is
    // HDR already.
    std::shared_ptr<Texture2D> hdr =
        textures->request2DTexture(kInputHdrTextureName, w, h, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
    if (!result || !hdr) return nullptr;
    std::shared_ptr<Texture2D> current = getCurrentRenderTargetTexture(RENDER_TARGET_POOL_PRIMARY);
    const float nits = current ? current->getColorNits() : kCaptureSdrNits;
    // HDR content is drawn straight into the 10-bit texture. SDR content goes into an 8-bit one,
    // which carries the current brightness, and a material for the output's curve is put in the
    // cache.
    if (input != DISPLAY_COLOR_SDR) {
        result->setFrameBufferTexture(hdr);
    } else {
        std::shared_ptr<Texture2D> sdr = textures->request2DTexture(kInputSdrTextureName, w, h, true, nullptr);
        if (!sdr) return nullptr;
        sdr->setColorNits(nits);
        result->setFrameBufferTexture(sdr);
        const bool pq = output == DISPLAY_COLOR_HDR10;
        const char* key = pq ? kHdrConvertMaterialKey : kHlgConvertMaterialKey;
        if (!materials->request(key)) {
            std::shared_ptr<Material> m;
            if (pq) {
                m = HdrConvertMaterial::create(context);
            } else {
                m = HlgConvertMaterial::create(context);
            }
            materials->attach(key, m);
        }
    }
    ZUG_LOGD("[%s] %s RGB10 to YUV10");
    struct Plane {
        const char* name;
        int width, height, format;
    };
    // The formats are chosen for their bytes per pixel, not as colours. A 10-bit luma sample takes
    // 2 bytes, as an RGB565 pixel does; a chroma pair takes 4, as RGBA8888 does, and there is one
    // for each 2 × 2 block. At 1920 × 1080 that makes 1920 × 1080 × 2 and 960 × 540 × 4 bytes, the
    // two planes of a P010 picture.
    const Plane planes[] = {{kLumaTargetName, w, h, kHalRgb565}, {kChromaTargetName, w / 2, h / 2, kHalRgba8888}};
    for (const Plane& p : planes) {
        std::shared_ptr<FrameBuffer> target = frameBuffers->request(p.name, p.width, p.height, false);
        // The graphic buffer comes before the look-up of the texture with the same name, because
        // that look-up passes no size or format to make one from.
        if (!target || !requestSizedGraphicBuffer(p.name, p.width, p.height, p.format, GL_TEXTURE_2D)) return nullptr;
        target->setFrameBufferTexture(textures->request2DTexture(p.name));
    }
    ZUG_LOGD("[%s] %s RGB10 to YUV10 Material");
    if (!materials->request(kExtractLumaKey)) materials->attach(kExtractLumaKey, YuvExtractMaterial::create(context, YUV_EXTRACT_Y));
    if (!materials->request(kExtractChromaKey)) {
        materials->attach(kExtractChromaKey, YuvExtractMaterial::create(context, YUV_EXTRACT_UV));
    }
    return result;
}

// Returns the screen-sized 10-bit YUV buffer for export, in standard P010 on the listed chipsets
// and in the vendor's layout on others. It uses the external texture target, the one through which
// GL accesses YUV buffers. Null without a screen or when allocation fails.
android::sp<android::GraphicBuffer> StorageManager::prepareExportOutputBuffer() {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<FrameBuffer> screen = context ? context->getScreenBuffer() : nullptr;
    if (!screen) return nullptr;
    ZUG_LOGD("[%s] %s Combined YUV10 Buffer");
    std::vector<const char*> chips = {"sm8550", "sm8650", "sm8750"};
    int format = kHalVendorP010;
    if (ZUUtils::DeviceUtil::getInstance()->checkChipsetInfo(chips)) {
        format = kHalP010;
        ZUG_LOGI("[%s] %s : HAL_PIXEL_FORMAT_YCBCR_P010 - 54");
    } else {
        ZUG_LOGI("[%s] %s : HAL_PIXEL_FORMAT_YCbCr_420_P010_VENUS - 0x7FA30C0A");
    }
    return requestSizedGraphicBuffer(kExportBufferName, screen->getWidth(), screen->getHeight(), format,
                                     GL_TEXTURE_EXTERNAL_OES);
}

// Chooses the texture that getCurrentRenderTargetTexture() returns for a pool: an index from
// convert(), or one of two special values for black and for no change. An invalid index leaves the
// choice as it was.
void StorageManager::setCurrentRenderTarget(RenderTargetPoolType pool, int index) {
    // Any value other than primary is treated as the secondary pool.
    const RenderTargetPoolType key = pool == RENDER_TARGET_POOL_PRIMARY ? pool : RENDER_TARGET_POOL_SECONDARY;
    ZUG_LOGI("[%s] %s Request %s Frame index : %d", poolName(key), index);
    const auto& targets = mRenderTargetPools[key];
    // kBlackFrame is the lowest index accepted. The size is cast to int because a comparison in
    // size_t would turn the negative special values into huge ones. An empty pool refuses every
    // real index but still allows the special ones.
    if (index >= static_cast<int>(targets.size()) || index < RenderTargetInfo::kBlackFrame) {
        ZUG_LOGE("[%s] %s Invalid Index : %d", index);
        return;
    }
    if (index == RenderTargetInfo::kBlackFrame) {
        // Works without any texture in the pool, as the black texture belongs to the manager.
        mSelectedRenderTargetIndex[key] = index;
        mCurrentRenderTargetTexture[key] = mBlackTexture;
        ZUG_LOGI("[%s] %s Request %s Black Frame : %d, id : %d", poolName(key), index,
                 mBlackTexture ? static_cast<int>(mBlackTexture->getId()) : -1);
        return;
    }
    if (index == RenderTargetInfo::kKeepPreviousFrame) {
        ZUG_LOGI("[%s] %s Request %s Previous Frame : %d, mCurrentRenderTargetIndex : %d", poolName(key), index,
                 mCurrentRenderTargetIndex[key]);
        // Neither the index nor the texture is touched, so the frame shown before stays.
        return;
    }
    mSelectedRenderTargetIndex[key] = index;
    mCurrentRenderTargetTexture[key] = targets[static_cast<size_t>(index)];
    ZUG_LOGI("[%s] %s Request %s Frame : %d, id : %d", poolName(key), index,
             targets[static_cast<size_t>(index)] ? static_cast<int>(targets[static_cast<size_t>(index)]->getId()) : -1);
}

// Converts one decoded frame to RGB in the pool's next texture and returns that texture's index,
// or -1 on failure. It tries the CPU first where that gives the same pixels, else draws the frame
// through a material. It does not select the result; that takes setCurrentRenderTarget().
int StorageManager::convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight,
                            int orientation, long seekTime, android::sp<android::GraphicBuffer>* buffer,
                            const std::shared_ptr<ZUCommon::ColorAspect>& aspect, int bitDepth) {
    ZUG_LOGI("[%s] %s: start w : %d, h : %d, cw : %d, ch : %d, orientation : %d, seekTime : %ld", width, height,
             cropWidth, cropHeight, orientation, seekTime);
    const std::vector<std::shared_ptr<Texture2D>>& targets = mRenderTargetPools[pool];
    if (targets.empty()) {
        ZUG_LOGE("[%s] %s: Error: convertedTextureList is empty");
        return -1;
    }
    std::shared_ptr<Context> context = mContext.lock();
    if (!context) return -1;
    if (buffer == nullptr || *buffer == nullptr) {
        ZUG_LOGE("[%s] %s: Error: graphicBuffer is nullptr");
        return -1;
    }
    // Sizes come from the media file: nothing outside the frame may be sampled.
    const int bufferWidth = static_cast<int>((*buffer)->getWidth()), bufferHeight = static_cast<int>((*buffer)->getHeight());
    if (width <= 0 || height <= 0 || cropWidth <= 0 || cropHeight <= 0 || cropWidth > width || cropHeight > height ||
        cropWidth > bufferWidth || cropHeight > bufferHeight) {
        ZUG_LOGE("[%s] %s: Error: invalid frame %d x %d, crop %d x %d, buffer %d x %d", width, height, cropWidth,
                 cropHeight, bufferWidth, bufferHeight);
        return -1;
    }

    // Oriented crop, scaled down uniformly to fit the render target (never up).
    const int orientedWidth = turnsQuarter(orientation) ? cropHeight : cropWidth;
    const int orientedHeight = turnsQuarter(orientation) ? cropWidth : cropHeight;
    // A crop of 3840 × 2160 turned by 90 degrees is 2160 × 3840. For a target of 1920 × 1080 the
    // factors are 0.889 and 0.28125; the smaller wins and gives 608 × 1080, from 607.5 rounded.
    // The 1.0 in the list keeps small frames at their own size.
    const double scale = std::min({1.0, static_cast<double>(mRenderTargetWidth) / orientedWidth,
                                   static_cast<double>(mRenderTargetHeight) / orientedHeight});
    // Held between 1 and the target's size: a very thin frame could round to 0, and rounding up
    // must not pass the edge.
    const int dstW = std::max(1, std::min(mRenderTargetWidth, static_cast<int>(std::lround(orientedWidth * scale))));
    const int dstH = std::max(1, std::min(mRenderTargetHeight, static_cast<int>(std::lround(orientedHeight * scale))));
    ZUG_LOGD("[%s] %s destinationWidth : %d, destinationHeight : %d", dstW, dstH);

    float inputNits = aspect ? static_cast<float>(aspect->mColorNits) : kSdrWhiteNits;
    // Starts equal to the input, because getRGBType() overwrites it only when the conversion
    // tone-maps.
    float outputNits = inputNits;
    // HDR sources in an SDR project (modes 5 and 6) are tone-mapped here: nothing later converts them.
    const bool toSdr = mConversionMode == 5 || mConversionMode == 6;
    const std::pair<RgbType, std::string> rgb =
        getRGBType(aspect, toSdr ? DISPLAY_COLOR_SDR : mInputColorType, outputNits, bitDepth);
    ZUG_LOGD("[%s] %s inputColorNits : %f, outputColorNits : %f", static_cast<double>(inputNits),
             static_cast<double>(outputNits));
    const int previous = mCurrentRenderTargetIndex.count(pool) != 0 ? mCurrentRenderTargetIndex[pool] : 0;
    // The pool is used as a ring, so a new frame goes to the texture written longest ago and the
    // one converted just before stays intact. With 4 textures, index 3 is followed by 0.
    const int index = (previous + 1) % static_cast<int>(targets.size());
    const std::shared_ptr<Texture2D>& target = targets[static_cast<size_t>(index)];
    if (!target) return -1;
    const int frameFormat = (*buffer)->getPixelFormat();
    // Pool textures keep one size while frames vary, so part of a target may still hold an older
    // frame. Only a result that covers all of it may be marked opaque.
    const bool whole = dstW == target->getWidth() && dstH == target->getHeight();

    // A frame whose conversion is a matrix and nothing more, neither turned nor scaled, is converted on the CPU
    // straight into the target: the same pixels as the conversion draw, without drawing a whole frame.
    if (mConversionMode == 0 && orientation == 0 && dstW == cropWidth && dstH == cropHeight &&
        convertOnCpu(**buffer, rgb.first, dstW, dstH, pool == RENDER_TARGET_POOL_PRIMARY, *target)) {
        // The index moves on only after success. When the CPU path declines, the draw below uses
        // the same target.
        mCurrentRenderTargetIndex[pool] = index;
        target->setCrop(0, 0, dstW, dstH);
        target->setColorNits(outputNits);
        target->setOpaque(whole);
        ZUG_LOGI("[%s] %s is finished");
        return index;
    }

    auto frame = std::make_shared<TextureOES>();
    if (!frame->loadTexture(width, height)) {
        ZUG_LOGE("[%s] %s: Error: Creation of TextureOES failed");
        return -1;
    }
    // From here the frame is sampled as an external texture, so the GPU turns the decoder's layout
    // into colours whatever its format is.
    if (!frame->bindEGLImage(mEglDisplay, buffer)) return -1;

    mConvertFrameBuffer = context->getFrameBufferManager()->request(kConvertFrameBufferName, dstW, dstH, false);
    if (!mConvertFrameBuffer) return -1;
    // The cached frame buffer is shared by frames of all sizes, so the size is set again for each.
    mConvertFrameBuffer->setWidth(dstW);
    mConvertFrameBuffer->setHeight(dstH);
    mConvertFrameBuffer->bind(nullptr);
    // All steps that can fail are behind, so a frame that could not be converted does not use up a
    // place in the ring.
    mCurrentRenderTargetIndex[pool] = index;
    mConvertFrameBuffer->setFrameBufferTexture(target);
    // Later draws sample only the part written now, not the remains of a larger frame beyond it.
    target->setCrop(0, 0, dstW, dstH);

    std::shared_ptr<Shape> plane = convertPlane(context, dstW, dstH, orientation);
    target->setColorNits(outputNits);

    const std::string key = kConvertMaterialPrefix + rgb.second;
    std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
    std::shared_ptr<Material> material = materials->request(key);
    if (!material) {
        material = ColorConvertMaterial::create(context, rgb.first);
        materials->attach(key, material);
    }
    // Materials are cached per conversion kind, so the frame and its details are handed over
    // before each draw.
    material->setTexture(frame);
    frame->setColorNits(inputNits);
    // Loaded atomically because the decoder side may replace this pointer meanwhile; the copy
    // keeps the metadata alive for the draw.
    frame->setDynamicMeta(aspect ? std::atomic_load(&aspect->mDynamicMeta) : nullptr);
    // Decoders often pad frames, for example 1080 rows to 1088. The crop keeps the padding out of
    // the picture.
    frame->setCrop(0, 0, cropWidth, cropHeight);

    // The plane comes from a cache and mostly has the right material from its last use.
    if (plane->getMaterial() != material) plane->setMaterial(material);
    // An opaque result replaces what the target held: blending it would give the same pixels at more cost.
    const bool opaque = rgb.first != RGB_TYPE_DEFAULT ||
                        std::find(std::begin(kOpaqueFrameFormats), std::end(kOpaqueFrameFormats), frameFormat) !=
                            std::end(kOpaqueFrameFormats);
    // Set for every frame, as the cached plane may serve an opaque one and then one with alpha.
    // Only the default kind with a format outside the list is blended.
    plane->setEnableBlend(!opaque);
    target->setOpaque(opaque && whole);

    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);

    mConvertFrameBuffer->unbind();
    // The target is sampled later on this context, after this draw in GL's order, and the frame's pixels were
    // copied when its image was made: no wait here. The flush starts the rasteriser on the conversion.
    glFlush();
    // The cached material would otherwise hold the frame, and with it the decoder's buffer, until
    // the next conversion.
    material->setTexture(nullptr);
    if (toSdr) {
        // The pool now holds pixels of the output type, so the context is told that input and
        // output agree; otherwise later draws would convert them a second time.
        context->setDisplayColorType(mOutputColorType, mOutputColorType);
        context->setOutputColorNits(outputNits);
    }
    ZUG_LOGI("[%s] %s is finished");
    return index;
}

void StorageManager::setCpuConversionForTest(bool on) { gCpuConversion = on; }

// Converts an 8-bit YUV frame without a draw. False means that the target does not hold the
// picture and convert() must draw it: the path is switched off, the kind tone-maps, the format
// does not fit, the buffer cannot be locked or the conversion itself declined.
bool StorageManager::convertOnCpu(android::GraphicBuffer& buffer, RgbType type, int width, int height, bool shown,
                                  Texture2D& target) {
    platform::media::ColorDescription colors;
    if (!gCpuConversion.load(std::memory_order_relaxed) || !plainMatrixOf(type, &colors) ||
        !isEightBitYuv420(buffer.getPixelFormat())) {
        return false;
    }
    // Locking gives the real addresses and strides of the planes. They are valid only until
    // unlock(), so the planes must not be used after it.
    android_ycbcr ycbcr{};
    if (buffer.lockYCbCr(android::GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr) != android::OK) return false;
    platform::media::YuvPlanes planes;
    planes.y = static_cast<const uint8_t*>(ycbcr.y);
    planes.u = static_cast<const uint8_t*>(ycbcr.cb);
    planes.v = static_cast<const uint8_t*>(ycbcr.cr);
    planes.yStride = static_cast<int32_t>(ycbcr.ystride);
    planes.chromaStride = static_cast<int32_t>(ycbcr.cstride);
    // The distance in bytes between two samples of one chroma plane: 1 when U and V lie apart, 2
    // when they alternate. With it one description covers both kinds of layout.
    planes.chromaStep = static_cast<int32_t>(ycbcr.chroma_step);
    // The driver keeps the picture and converts it (rows bottom-up, as the conversion draw leaves them) where
    // its pixels are needed; a frame that only shows it goes to the encoder as the picture. Frames of the
    // transition's pool are only drawn from: converted at once, nothing kept.
    const bool converted =
        shown ? platform::egl::setTextureFromYuv(target.getId(), planes, width, height, colors)
              : platform::egl::convertYuvIntoTexture(target.getId(), planes, width, height, colors);
    // Runs whether the conversion worked or not, since a buffer left locked could not go back to
    // the decoder.
    buffer.unlock();
    return converted;
}

// Returns the plane that shows a frame turned by the given orientation in a target of width ×
// height, cached under those three values. The cached plane keeps its material and blend setting
// from the last use, so convert() sets both.
std::shared_ptr<Shape> StorageManager::convertPlane(const std::shared_ptr<Context>& context, int width, int height,
                                                   int orientation) {
    const std::tuple<int, int, int> key(width, height, orientation);
    auto it = mConvertPlanes.find(key);
    if (it != mConvertPlanes.end()) return it->second;
    // Kept for the next frame of this size and orientation: a frame's plane is the same every time.
    if (mConvertPlanes.size() >= kMaxConvertPlanes) mConvertPlanes.clear();
    const bool quarter = turnsQuarter(orientation);
    std::shared_ptr<Shape> plane = Shape::create(context, "convertPlane", SHAPE_TYPE_PLANE,
                                                 static_cast<float>(quarter ? height : width),
                                                 static_cast<float>(quarter ? width : height));
    // Half a turn about the x axis puts the top row at the bottom, the row order that
    // convertOnCpu() also produces. The turn about z follows in the parent's axes, so it acts on
    // the plane already turned over.
    plane->rotate(1.0f, 0.0f, 0.0f, 180.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 90) plane->rotate(0.0f, 0.0f, 1.0f, -90.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 180) plane->rotate(0.0f, 0.0f, 1.0f, 180.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 270) plane->rotate(0.0f, 0.0f, 1.0f, 90.0f, TRANSFORM_ORDER_PARENT);
    mConvertPlanes.emplace(key, plane);
    return plane;
}

// Takes everything down in the reverse order of initializeWindow(). It can be called again, or
// after a failed start: each handle is tested, and a missing display ends it early.
void StorageManager::finalizeWindow() {
    // These references go first, while the context is still current: a GL object freed by them
    // needs it for its deletion.
    mConvertPlanes.clear();
    mRenderTargetPools.clear();
    mConvertFrameBuffer.reset();
    mCurrentRenderTargetIndex.clear();
    mBlackTexture.reset();
    if (mEglDisplay == EGL_NO_DISPLAY) return;
    ZUG_LOGD_M("[%s] destroy eglMakeCurrent\n");
    // EGL postpones destroying a context or surface that is current, so both are released from the
    // thread first.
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
    // Marks the display as gone, so a second call stops at the test above.
    mEglDisplay = EGL_NO_DISPLAY;
}

// Presents the finished frame. Makes the surface current each time, since the two ways of
// presenting use different ones.
void StorageManager::swapBuffers(long timeMs) {
    if (presentsThroughPixelBuffer()) {
        // Drawing goes to the 1 × 1 pixel buffer and reading to the window. No time is set and no
        // buffers are swapped, so the window receives no frame.
        eglMakeCurrent(mEglDisplay, mEglPixelBufferSurface, mEglSurface, mEglContext);
        return;
    }
    eglMakeCurrent(mEglDisplay, mEglSurface, mEglSurface, mEglContext);
    // Must come before the swap, because the time applies to the next buffer posted. EGL counts
    // nanoseconds: 33 ms becomes 33000000.
    eglPresentationTimeANDROID(mEglDisplay, mEglSurface, static_cast<EGLnsecsANDROID>(timeMs) * kNsPerMs);
    eglSwapBuffers(mEglDisplay, mEglSurface);
}

// Blocks until the GPU has finished all commands given so far, whereas the flush in convert() only
// starts them.
void StorageManager::forceCompletion() { glFinish(); }

void StorageManager::createBlackTexture() {
    mBlackTexture = std::make_shared<Texture2D>();
    unsigned char pixel[4] = {0, 0, 0, 255};
    // One texel is enough: repeated, it covers a surface of any size.
    mBlackTexture->loadTexture(1, 1, true, pixel);
    mBlackTexture->setWrapParam(GL_REPEAT);
    mBlackTexture->setOpaque(true);
    // Both pools start on black, so there is a texture to draw before the first frame is selected.
    mCurrentRenderTargetTexture[RENDER_TARGET_POOL_PRIMARY] = mBlackTexture;
    mCurrentRenderTargetTexture[RENDER_TARGET_POOL_SECONDARY] = mBlackTexture;
}

std::shared_ptr<Texture2D> StorageManager::getCurrentRenderTargetTexture(RenderTargetPoolType pool) {
    ZUG_LOGI("[%s] %s %s index : %d", poolName(pool), mSelectedRenderTargetIndex[pool]);
    // Null if nothing is stored for the pool. Unlike setCurrentRenderTarget(), the pool value is
    // used as it is.
    return mCurrentRenderTargetTexture[pool];
}

}  // namespace ZUGraphics
