#include "StorageManager.h"

#include "Context.h"
#include "FrameBuffer.h"
#include "Texture.h"
#include "TextureManager.h"
#include "ROVivazevazo/Common/ColorAspect.h"
#include "ZUGraphics/materials/ColorConvertMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Shape.h"
#include "ZUUtils/DeviceUtil.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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

constexpr const char* kInputTexturePrefix = "InputTexture";
constexpr const char* kTransitionTexturePrefix = "TransitionTexture";
constexpr int kTransitionTextureCount = 2;
constexpr const char* kConvertFrameBufferName = "ConvertFrameBuffer";
constexpr const char* kConvertMaterialPrefix = "ColorConvert";
constexpr const char* kResizeFrameBufferName = "resizeFrameBuffer";
constexpr const char* kVideoMaterialKey = "VideoMaterial1";

// The platform's colour-aspect codes that choose a conversion.
constexpr int32_t kPrimariesBt709 = 1;
constexpr int32_t kPrimariesBt601_625 = 3;
constexpr int32_t kPrimariesBt2020 = 6;
constexpr int32_t kTransferSt2084 = 6;
constexpr int32_t kTransferHlg = 7;
constexpr int32_t kRangeFull = 1;
constexpr int32_t kRangeLimited = 2;
constexpr int kMaxLowBitDepth = 9;
constexpr int kTenBitDepth = 10;

const char* const kRgbTypeNames[] = {"",    "BT2020", "BT709", "BT601", "BT601_FULL", "HLG10_BT2020_BT709",
                                     "HLG8_BT2020_BT709", "HDR10PLUS_BT2020_BT709"};

bool turnsQuarter(int orientation) { return orientation == 90 || orientation == 270; }

}  // namespace

std::pair<RgbType, std::string> getRGBType(const std::shared_ptr<ZUCommon::ColorAspect>& aspect,
                                           DisplayColorType type, float& nits, int bitDepth) {
    const int32_t primaries = aspect ? aspect->mPrimaries : 0;
    const int32_t range = aspect ? aspect->mRange : 0;
    const int32_t transfer = aspect ? aspect->mTransfer : 0;
    ZUG_LOGI("[%s] %s: Primaries %d, Range %d, Transfer %d, DisplayColorType %d, BitDepth : %d ", primaries, range,
             transfer, static_cast<int>(type), bitDepth);
    RgbType rgb = RGB_TYPE_DEFAULT;
    if (!aspect || aspect->mIsDefault) {
        rgb = RGB_TYPE_DEFAULT;
    } else if (primaries == kPrimariesBt2020) {
        rgb = RGB_TYPE_BT2020;
        if (type == DISPLAY_COLOR_SDR && transfer == kTransferSt2084) {
            rgb = RGB_TYPE_HDR10PLUS_BT2020_BT709;
        } else if (type == DISPLAY_COLOR_SDR && transfer == kTransferHlg && bitDepth <= kMaxLowBitDepth) {
            rgb = RGB_TYPE_HLG8_BT2020_BT709;
        } else if (type == DISPLAY_COLOR_SDR && transfer == kTransferHlg && bitDepth == kTenBitDepth) {
            rgb = RGB_TYPE_HLG10_BT2020_BT709;
        }
        if (rgb != RGB_TYPE_BT2020) nits = kSdrWhiteNits;
    } else if (primaries == kPrimariesBt601_625 && range == kRangeLimited) {
        rgb = RGB_TYPE_BT601;
    } else if (primaries == kPrimariesBt601_625 && range == kRangeFull) {
        rgb = RGB_TYPE_BT601_FULL;
    } else if (primaries == kPrimariesBt709) {
        rgb = RGB_TYPE_BT709;
    }
    return {rgb, kRgbTypeNames[rgb]};
}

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

std::shared_ptr<Texture2D> StorageManager::requestRenderTarget(const std::string& name) {
    std::shared_ptr<Context> context = mContext.lock();
    std::shared_ptr<TextureManager> textures = context ? context->getTextureManager() : nullptr;
    if (!textures) return nullptr;
    if (mOutputColorType == DISPLAY_COLOR_SDR) {
        return textures->request2DTexture(name, mRenderTargetWidth, mRenderTargetHeight, true, nullptr);
    }
    return textures->request2DTexture(name, mRenderTargetWidth, mRenderTargetHeight, GL_RGBA,
                                      GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
}

bool StorageManager::initializeBuffers(int width, int height, int count, DisplayColorType /*output*/) {
    if (width <= 0 || height <= 0 || count <= 0) {
        ZUG_LOGE("[%s] %s invalid size %d x %d, count %d", width, height, count);
        return false;
    }
    mRenderTargetWidth = width;
    mRenderTargetHeight = height;
    std::vector<std::shared_ptr<Texture2D>> targets;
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
        for (int i = 1; i <= kTransitionTextureCount; ++i) {
            const std::string name = kTransitionTexturePrefix + std::to_string(i);
            if (textures->request2DTexture(name)) textures->releaseTexture2D(name);
        }
    }
    mRenderTargetPools.erase(RENDER_TARGET_POOL_SECONDARY);
}

std::shared_ptr<Texture2D> StorageManager::resizeTexture(const std::shared_ptr<Texture2D>& texture, int width,
                                                         int height) {
    ZUG_LOGD("[%s] %s");
    std::shared_ptr<Context> context = mContext.lock();
    if (!context || !texture || width <= 0 || height <= 0) return nullptr;
    std::shared_ptr<FrameBuffer> frameBuffer =
        context->getFrameBufferManager()->request(kResizeFrameBufferName, width, height, false);
    if (!frameBuffer) return nullptr;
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
    material->setTexture(texture);
    plane->setMaterial(material);
    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);
    frameBuffer->unbind();
    return resized;
}

void StorageManager::setCurrentRenderTarget(RenderTargetPoolType pool, int index) {
    const RenderTargetPoolType key = pool == RENDER_TARGET_POOL_PRIMARY ? pool : RENDER_TARGET_POOL_SECONDARY;
    ZUG_LOGI("[%s] %s Request %s Frame index : %d", poolName(key), index);
    const auto& targets = mRenderTargetPools[key];
    if (index >= static_cast<int>(targets.size()) || index < RenderTargetInfo::kBlackFrame) {
        ZUG_LOGE("[%s] %s Invalid Index : %d", index);
        return;
    }
    if (index == RenderTargetInfo::kBlackFrame) {
        mSelectedRenderTargetIndex[key] = index;
        mCurrentRenderTargetTexture[key] = mBlackTexture;
        ZUG_LOGI("[%s] %s Request %s Black Frame : %d, id : %d", poolName(key), index,
                 mBlackTexture ? static_cast<int>(mBlackTexture->getId()) : -1);
        return;
    }
    if (index == RenderTargetInfo::kKeepPreviousFrame) {
        ZUG_LOGI("[%s] %s Request %s Previous Frame : %d, mCurrentRenderTargetIndex : %d", poolName(key), index,
                 mCurrentRenderTargetIndex[key]);
        return;
    }
    mSelectedRenderTargetIndex[key] = index;
    mCurrentRenderTargetTexture[key] = targets[static_cast<size_t>(index)];
    ZUG_LOGI("[%s] %s Request %s Frame : %d, id : %d", poolName(key), index,
             targets[static_cast<size_t>(index)] ? static_cast<int>(targets[static_cast<size_t>(index)]->getId()) : -1);
}

int StorageManager::convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight,
                            int orientation, long seekTime, android::sp<android::GraphicBuffer>* buffer,
                            const std::shared_ptr<ZUCommon::ColorAspect>& aspect, int bitDepth) {
    ZUG_LOGI("[%s] %s: start w : %d, h : %d, cw : %d, ch : %d, orientation : %d, seekTime : %ld", width, height,
             cropWidth, cropHeight, orientation, seekTime);
    const std::vector<std::shared_ptr<Texture2D>> targets = mRenderTargetPools[pool];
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
    auto frame = std::make_shared<TextureOES>();
    if (!frame->loadTexture(width, height)) {
        ZUG_LOGE("[%s] %s: Error: Creation of TextureOES failed");
        return -1;
    }
    if (!frame->bindEGLImage(mEglDisplay, buffer)) return -1;

    // Oriented crop, scaled down uniformly to fit the render target (never up).
    const int orientedWidth = turnsQuarter(orientation) ? cropHeight : cropWidth;
    const int orientedHeight = turnsQuarter(orientation) ? cropWidth : cropHeight;
    const double scale = std::min({1.0, static_cast<double>(mRenderTargetWidth) / orientedWidth,
                                   static_cast<double>(mRenderTargetHeight) / orientedHeight});
    const int dstW = std::max(1, std::min(mRenderTargetWidth, static_cast<int>(std::lround(orientedWidth * scale))));
    const int dstH = std::max(1, std::min(mRenderTargetHeight, static_cast<int>(std::lround(orientedHeight * scale))));
    ZUG_LOGD("[%s] %s destinationWidth : %d, destinationHeight : %d", dstW, dstH);

    mConvertFrameBuffer = context->getFrameBufferManager()->request(kConvertFrameBufferName, dstW, dstH, false);
    if (!mConvertFrameBuffer) return -1;
    mConvertFrameBuffer->setWidth(dstW);
    mConvertFrameBuffer->setHeight(dstH);
    mConvertFrameBuffer->bind(nullptr);

    const int previous = mCurrentRenderTargetIndex.count(pool) != 0 ? mCurrentRenderTargetIndex[pool] : 0;
    const int index = (previous + 1) % static_cast<int>(targets.size());
    const std::shared_ptr<Texture2D>& target = targets[static_cast<size_t>(index)];
    if (!target) {
        mConvertFrameBuffer->unbind();
        return -1;
    }
    mCurrentRenderTargetIndex[pool] = index;
    mConvertFrameBuffer->setFrameBufferTexture(target);
    target->setCrop(0, 0, dstW, dstH);

    const bool quarter = turnsQuarter(orientation);
    std::shared_ptr<Shape> plane = Shape::create(context, "convertPlane", SHAPE_TYPE_PLANE,
                                                 static_cast<float>(quarter ? dstH : dstW),
                                                 static_cast<float>(quarter ? dstW : dstH));

    float inputNits = aspect ? static_cast<float>(aspect->mColorNits) : kSdrWhiteNits;
    float outputNits = inputNits;
    // HDR sources in an SDR project (modes 5 and 6) are tone-mapped here: nothing later converts them.
    const bool toSdr = mConversionMode == 5 || mConversionMode == 6;
    const std::pair<RgbType, std::string> rgb =
        getRGBType(aspect, toSdr ? DISPLAY_COLOR_SDR : mInputColorType, outputNits, bitDepth);
    ZUG_LOGD("[%s] %s inputColorNits : %f, outputColorNits : %f", static_cast<double>(inputNits),
             static_cast<double>(outputNits));
    target->setColorNits(outputNits);

    const std::string key = kConvertMaterialPrefix + rgb.second;
    std::shared_ptr<MaterialManager> materials = context->getMaterialManager();
    std::shared_ptr<Material> material = materials->request(key);
    if (!material) {
        material = ColorConvertMaterial::create(context, rgb.first);
        materials->attach(key, material);
    }
    material->setTexture(frame);
    frame->setColorNits(inputNits);
    frame->setDynamicMeta(aspect ? std::atomic_load(&aspect->mDynamicMeta) : nullptr);
    frame->setCrop(0, 0, cropWidth, cropHeight);

    plane->setMaterial(material);
    plane->rotate(1.0f, 0.0f, 0.0f, 180.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 90) plane->rotate(0.0f, 0.0f, 1.0f, -90.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 180) plane->rotate(0.0f, 0.0f, 1.0f, 180.0f, TRANSFORM_ORDER_PARENT);
    if (orientation == 270) plane->rotate(0.0f, 0.0f, 1.0f, 90.0f, TRANSFORM_ORDER_PARENT);

    DisplayColorType input = DISPLAY_COLOR_SDR, output = DISPLAY_COLOR_SDR;
    context->getDisplayColorType(input, output);
    plane->render(nullptr, false, MODEL_RENDER_WORLD, input);

    mConvertFrameBuffer->unbind();
    glFinish();
    material->setTexture(nullptr);
    if (toSdr) {
        context->setDisplayColorType(mOutputColorType, mOutputColorType);
        context->setOutputColorNits(outputNits);
    }
    ZUG_LOGI("[%s] %s is finished");
    return index;
}

void StorageManager::finalizeWindow() {
    mRenderTargetPools.clear();
    mConvertFrameBuffer.reset();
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
