/*
 * Holds the managers and settings that the rest of the engine reaches through a weak pointer to
 * this object. Buffer size, colour types and view mode are plain stored values that initialize
 * hands to the storage manager, so they have to be set before it runs. setViewport sizes the
 * screen buffer, rebuilds the projection and records the viewport that the coordinate conversions
 * read. finalize deletes the GL objects made on demand and then lets the window go.
 */
#include "Context.h"

#include <GLES3/gl32.h>
#include <system/window.h>


#include "AnimationManager.h"
#include "Camera.h"
#include "FrameBuffer.h"
#include "Model.h"
#include "Shader.h"
#include "ShaderProgram.h"
#include "StorageManager.h"
#include "TextureManager.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/FilterManager.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/scene/CoreConverter.h"
#include "ZUGraphics/scene/Scene.h"

#define LOG_TAG "Context"
#include "GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr float kFieldOfViewDegrees = 60.0f;
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 100.0f;
}  // namespace

// Takes a reference on the window that the destructor gives back, so the window outlives this
// object even if the caller drops its own.
Context::Context(ANativeWindow* window) : mWindow(window) {
    if (mWindow != nullptr && mWindow->incRef != nullptr) mWindow->incRef(mWindow);
}

Context::~Context() {
    if (mWindow != nullptr && mWindow->decRef != nullptr) mWindow->decRef(mWindow);
}

// Kept apart from the constructor because weak_from_this yields an empty pointer until a
// shared_ptr owns the object. False means that the window or its buffers could not be set up; the
// managers exist by then all the same.
bool Context::initialize() {
    std::weak_ptr<Context> self = weak_from_this();
    mSceneManager = std::make_shared<SceneManager>(self);
    mFrameBufferManager = std::make_shared<FrameBufferManager>(self);
    mShaderManager = std::make_shared<ShaderManager>(self);
    mShaderProgramManager = std::make_shared<ShaderProgramManager>(self);
    mAnimationManager = std::make_shared<AnimationManager>(self);
    mTextureManager = std::make_shared<TextureManager>(self);
    mContentManager = std::make_shared<ContentManager>(self);
    mFilterManager = std::make_shared<FilterManager>(self);
    mMaterialManager = std::make_shared<MaterialManager>(self);
    mStorageManager = std::make_shared<StorageManager>(self);
    mCoreConverter = std::make_shared<CoreConverter>(self);
    mCamera = std::make_shared<Camera>();
    mModelManager = std::make_shared<ModelManager>(self);
    // setViewport may have made the screen buffer already; replacing it would lose the size set
    // there.
    if (!mScreenBuffer) mScreenBuffer = std::make_shared<FrameBuffer>(self);
    mStorageManager->setDisplayColorRange(mInputColorType, mOutputColorType);
    if (!mStorageManager->initializeWindow(mWindow, mViewMode)) return false;
    return mStorageManager->initializeBuffers(mGraphicBufferSize.width, mGraphicBufferSize.height,
                                              mNumOfGraphicBuffers, mOutputColorType);
}

void Context::finalize() {
    // Before the window goes: its GL context is still current.
    if (mNearestSampler != 0) glDeleteSamplers(1, &mNearestSampler);
    if (mCopySourceFrameBuffer != 0) glDeleteFramebuffers(1, &mCopySourceFrameBuffer);
    // Zero marks both as not made, so a second finalize deletes nothing and a later request makes
    // them anew.
    mNearestSampler = mCopySourceFrameBuffer = 0;
    if (mStorageManager) mStorageManager->finalizeWindow();
}

// Made on first use, which needs a current GL context. While bound to a texture unit, a sampler
// overrides the texture's own filter and wrap settings, so the texture itself stays unchanged.
unsigned Context::nearestSampler() {
    if (mNearestSampler == 0) {
        glGenSamplers(1, &mNearestSampler);
        glSamplerParameteri(mNearestSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(mNearestSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(mNearestSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(mNearestSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return mNearestSampler;
}

unsigned Context::copySourceFrameBuffer() {
    // This only reserves a name; GL creates the frame buffer object when the name is first bound.
    if (mCopySourceFrameBuffer == 0) glGenFramebuffers(1, &mCopySourceFrameBuffer);
    return mCopySourceFrameBuffer;
}

void Context::setViewport(const RectInt& rect) {
    if (!mScreenBuffer) mScreenBuffer = std::make_shared<FrameBuffer>(weak_from_this());
    mScreenBuffer->setWidth(rect.width);
    mScreenBuffer->setHeight(rect.height);
    setProjectionMatrix(rect.width, rect.height);
    setLastViewport(rect);
}

void Context::setProjectionMatrix(int width, int height) {
    ZUG_LOGD("[%s] %s: Context width : %d, height : %d", width, height);
    mProjectionMatrix = ZUMath::Matrix::IDENTITY;
    // Converted to float before dividing, as whole numbers would turn 1920 / 1080 into 1. The
    // height must not be 0.
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const float unused = 0.0f;
    ZUMath::getPerspectiveMatrix(mProjectionMatrix, kFieldOfViewDegrees, aspect, kNearPlane, kFarPlane, unused,
                                 unused);
}

void Context::setLastViewport(const RectInt& viewport) {
    mLastViewport = viewport;
    ZUG_LOGD("[%s] %s LastViewport %d %d %d %d", viewport.x, viewport.y, viewport.width, viewport.height);
}

void Context::setGraphicBufferSize(int width, int height) {
    ZUG_LOGI("[%s] %s %d %d", width, height);
    mGraphicBufferSize.width = width;
    mGraphicBufferSize.height = height;
}

void Context::setDisplayColorType(DisplayColorType input, DisplayColorType output) {
    mInputColorType = input;
    mOutputColorType = output;
}

void Context::getDisplayColorType(DisplayColorType& input, DisplayColorType& output) const {
    input = mInputColorType;
    output = mOutputColorType;
}

// All three axes divide by the height, which keeps proportions: the viewport is 1.0 high in world
// units and width / height wide. At 1920 × 1080, a length of 540 pixels becomes 0.5 on any axis.
// These convert lengths, without moving the origin.
float Context::worldCoordX(float v) const { return v / static_cast<float>(mLastViewport.height); }
float Context::worldCoordY(float v) const { return v / static_cast<float>(mLastViewport.height); }
float Context::worldCoordZ(float v) const { return v / static_cast<float>(mLastViewport.height); }

float Context::pixelCoordX(float w) const {
    const float W = static_cast<float>(mLastViewport.width), H = static_cast<float>(mLastViewport.height);
    // Equals height × w, the inverse of worldCoordX: at 1920 × 1080, 0.5 gives 960 / 1.778 = 540.
    return (W * w) / (W / H);
}

float Context::pixelCoordY(float w) const { return static_cast<float>(mLastViewport.height) * w; }

// Converts a position, not a length: pixel 0 is the left edge and world 0 the centre. At 1920 ×
// 1080, a is 0.889, so 0 gives −0.889, 960 gives 0 and 1920 gives 0.889. The viewport's own x and
// y are not applied.
float Context::pixelToWorldCoordX(float px) const {
    const float W = static_cast<float>(mLastViewport.width), H = static_cast<float>(mLastViewport.height);
    const float a = (W / H) * 0.5f;
    return ((a + a) / W) * px - a;
}

// The sign flips because pixels count downwards and world Y points up: 0 gives 0.5 and the full
// height gives −0.5.
float Context::pixelToWorldCoordY(float py) const {
    return (-1.0f / static_cast<float>(mLastViewport.height)) * py + 0.5f;
}

// Inverse of pixelToWorldCoordX: at 1920 × 1080, 0.5 gives 960 + 1080 × 0.5 = 1500.
float Context::worldToPixelX(float x) const {
    const float W = static_cast<float>(mLastViewport.width), H = static_cast<float>(mLastViewport.height);
    const float a = (W / H) * 0.5f;
    return W * 0.5f + (W / (a + a)) * x;
}

// Inverse of pixelToWorldCoordY: with a height of 1080, 0.25 gives 540 − 270 = 270.
float Context::worldToPixelY(float y) const {
    const float H = static_cast<float>(mLastViewport.height);
    return H * 0.5f - H * y;
}

}  // namespace ZUGraphics
