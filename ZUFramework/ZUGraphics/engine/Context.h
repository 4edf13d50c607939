// The graphics context: owns the engine's managers and holds the settings and per-frame view state that all
// graphics code reads (view mode, colour types, last viewport and frame buffer, projection, screen frame
// buffer). Made by make_shared; everything else holds it weakly. Used on the "ZuGraphics" thread after
// initialize. Begun here with the managers of the engine core that exist so far.
#pragma once

#include "EngineTypes.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "math/Matrix.h"

#include <functional>
#include <memory>

struct ANativeWindow;

namespace ZUGraphics {

class AnimationManager;
class Camera;
class ContentManager;
class CoreConverter;
class FilterManager;
class FrameBuffer;
class FrameBufferManager;
class MaterialManager;
class ModelManager;
class SceneManager;
class ShaderManager;
class ShaderProgramManager;
class StorageManager;
class TextureManager;

class Context : public std::enable_shared_from_this<Context> {
public:
    // Holds a reference on the window from here on: the caller's hold on it may end before the engine's thread
    // sets up EGL on it.
    explicit Context(ANativeWindow* window);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Creates the managers, sets up EGL on the window and the render-target pools; false when either fails.
    bool initialize();
    void finalize();

    void setViewport(const RectInt& rect);
    void setProjectionMatrix(int width, int height);
    ZUMath::Matrix getProjectionMatrix() const { return mProjectionMatrix; }
    void setLastViewport(const RectInt& viewport);
    const RectInt& getLastViewport() const { return mLastViewport; }
    void setLastFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer) { mLastFrameBuffer = frameBuffer; }
    std::shared_ptr<FrameBuffer> getLastFrameBuffer() const { return mLastFrameBuffer; }
    void setLastProgramId(unsigned programId) { mLastProgramId = programId; }
    unsigned getLastProgramId() const { return mLastProgramId; }
    std::shared_ptr<FrameBuffer> getScreenBuffer() const { return mScreenBuffer; }

    void setGraphicBufferSize(int width, int height);
    const RectInt& getGraphicBufferSize() const { return mGraphicBufferSize; }
    void setNumOfGraphicBuffers(int count) { mNumOfGraphicBuffers = count; }
    int getNumOfGraphicBuffers() const { return mNumOfGraphicBuffers; }
    void setDisplayColorType(DisplayColorType input, DisplayColorType output);
    void getDisplayColorType(DisplayColorType& input, DisplayColorType& output) const;
    void setOutputColorNits(float nits) { mOutputColorNits = nits; }
    float getOutputColorNits() const { return mOutputColorNits; }
    void setFrameworkType(FrameworkType type) { mFrameworkType = type; }
    FrameworkType getFrameworkType() const { return mFrameworkType; }
    // Whether draws link each material's text with only the features they use switched on (the default), or
    // all draws of a material use its one program with every feature behind its uniform switches.
    void setSpecialisedPrograms(bool on) { mSpecialisedPrograms = on; }
    bool specialisesPrograms() const { return mSpecialisedPrograms; }
    // Whether a dissolve between two opaque items that each cover the frame is drawn as those two items straight
    // into the main pass's target (the default, where the result is the same), or always composed from "T1" and
    // "T2".
    void setFoldedDissolves(bool on) { mFoldedDissolves = on; }
    bool foldsDissolves() const { return mFoldedDissolves; }
    void setViewMode(ViewMode mode) { mViewMode = mode; }
    ViewMode& getViewMode() { return mViewMode; }
    ANativeWindow* getWindow() const { return mWindow; }

    // Told the id of an item whose content cannot be loaded, on the "ZuGraphics" thread.
    using ItemErrorListener = std::function<void(int itemId)>;
    void setItemErrorListener(ItemErrorListener listener) { mItemErrorListener = std::move(listener); }
    void notifyItemError(int itemId) const {
        if (mItemErrorListener) mItemErrorListener(itemId);
    }

    std::shared_ptr<AnimationManager> getAnimationManager() const { return mAnimationManager; }
    std::shared_ptr<FrameBufferManager> getFrameBufferManager() const { return mFrameBufferManager; }
    std::shared_ptr<ShaderManager> getShaderManager() const { return mShaderManager; }
    std::shared_ptr<ShaderProgramManager> getShaderProgramManager() const { return mShaderProgramManager; }
    std::shared_ptr<TextureManager> getTextureManager() const { return mTextureManager; }
    std::shared_ptr<StorageManager> getStorageManager() const { return mStorageManager; }
    std::shared_ptr<CoreConverter> getCoreConverter() const { return mCoreConverter; }
    std::shared_ptr<MaterialManager> getMaterialManager() const { return mMaterialManager; }
    std::shared_ptr<Camera> getCamera() const { return mCamera; }
    std::shared_ptr<ModelManager> getModelManager() const { return mModelManager; }
    std::shared_ptr<SceneManager> getSceneManager() const { return mSceneManager; }
    std::shared_ptr<ContentManager> getContentManager() const { return mContentManager; }
    std::shared_ptr<FilterManager> getFilterManager() const { return mFilterManager; }

    // Pixel lengths in world units: divided by the last viewport's height.
    float worldCoordX(float v) const;
    float worldCoordY(float v) const;
    float worldCoordZ(float v) const;
    float pixelCoordX(float w) const;
    float pixelCoordY(float w) const;
    float pixelToWorldCoordX(float px) const;
    float pixelToWorldCoordY(float py) const;
    float worldToPixelX(float x) const;
    float worldToPixelY(float y) const;

    // GL objects of the texel-exact draws, made on first use on this context's GL context: a sampler without
    // filtering, and a frame buffer to read a texture from for a copy.
    unsigned nearestSampler();
    unsigned copySourceFrameBuffer();

private:
    std::shared_ptr<SceneManager> mSceneManager;
    std::shared_ptr<FrameBufferManager> mFrameBufferManager;
    std::shared_ptr<ShaderManager> mShaderManager;
    std::shared_ptr<ShaderProgramManager> mShaderProgramManager;
    std::shared_ptr<AnimationManager> mAnimationManager;
    std::shared_ptr<TextureManager> mTextureManager;
    std::shared_ptr<ContentManager> mContentManager;
    std::shared_ptr<StorageManager> mStorageManager;
    std::shared_ptr<CoreConverter> mCoreConverter;
    std::shared_ptr<MaterialManager> mMaterialManager;
    std::shared_ptr<Camera> mCamera;
    std::shared_ptr<ModelManager> mModelManager;
    std::shared_ptr<FilterManager> mFilterManager;
    RectInt mGraphicBufferSize;
    int mNumOfGraphicBuffers = 4;
    ANativeWindow* mWindow;
    FrameworkType mFrameworkType = FrameworkType(0);
    ViewMode mViewMode = VIEW_MODE_PREVIEW;
    DisplayColorType mInputColorType = DISPLAY_COLOR_SDR;
    DisplayColorType mOutputColorType = DISPLAY_COLOR_SDR;
    float mOutputColorNits = 200.0f;
    bool mSpecialisedPrograms = true;
    bool mFoldedDissolves = true;
    unsigned mLastProgramId = kNoTextureId;
    RectInt mLastViewport;
    ZUMath::Matrix mProjectionMatrix = ZUMath::Matrix::IDENTITY;
    std::shared_ptr<FrameBuffer> mScreenBuffer;
    std::shared_ptr<FrameBuffer> mLastFrameBuffer;
    unsigned mNearestSampler = 0;
    unsigned mCopySourceFrameBuffer = 0;
    ItemErrorListener mItemErrorListener;
};

}  // namespace ZUGraphics
