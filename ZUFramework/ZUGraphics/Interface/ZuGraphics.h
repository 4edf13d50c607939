// The graphics engine's front object. Every public operation becomes a task on its own "ZuGraphics" looper, the
// only thread that touches EGL, GL and the scene graph; captures, convert, the export buffer, finalize and a
// blocking render wait for the reply. Must be owned by a shared pointer (tasks target the object through it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "ZUGraphics/Interface/IGraphics.h"
#include "ZUGraphics/Interface/IZuGraphics.h"
#include "ZUGraphics/engine/EngineTypes.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
}

namespace ZUUtils {
class RendererCallback;
}

namespace ZUGraphics {

class Animation;
class Context;
class DoodleModel;
class Model;

class ZuGraphics : public VUVurevoruvo::TaskHandler, public IGraphics, public IZuGraphics {
public:
    // Task codes of the "ZuGraphics" looper.
    enum : uint32_t {
        kWhatInitialize = 1,
        kWhatFinalize = 2,
        kWhatCreate = 3,
        kWhatUpdate = 4,
        kWhatSeekTo = 5,
        kWhatRender = 6,
        kWhatRemove = 7,
        kWhatAttach = 8,
        kWhatDetach = 9,
        kWhatCaptureLatestFrame = 10,
        kWhatCaptureAnimatedFrame = 11,
        kWhatCaptureStaticDoodle = 12,
        kWhatCaptureGlimraFrame = 13,
        kWhatAnimate = 14,
        kWhatCancelAnimation = 15,
        kWhatAttachAnimation = 16,
        kWhatDetachAnimation = 17,
        kWhatStartAnimation = 18,
        kWhatClearAnimations = 19,
        kWhatConvert = 20,
        kWhatUpdateViewport = 21,
        kWhatStartDoodle = 22,
        kWhatDrawDoodle = 23,
        kWhatFinishDoodle = 24,
        kWhatAttachStroke = 25,
        kWhatDetachStroke = 26,
        kWhatSaveDoodle = 27,
        kWhatLoadDoodle = 28,
        kWhatRequestExportOutputBuffer = 29,
    };
    // The "err" of a reply to a task the engine does not accept (not running, or not handled in this build).
    static constexpr int32_t kErrRefused = -32;
    // Largest viewport or graphic-buffer side the engine accepts (the GL texture size limit).
    static constexpr int kMaxSize = 16384;

    // Null with an error log when a viewport or graphic-buffer side is not positive or beyond kMaxSize.
    static std::shared_ptr<ZuGraphics> create(ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode,
                                              int numOfGraphicBuffers, int graphicBufferWidth,
                                              int graphicBufferHeight, int viewportWidth, int viewportHeight,
                                              DisplayColorType inputColorType, DisplayColorType outputColorType,
                                              int outputColorNits);
    static bool validSizes(int graphicBufferWidth, int graphicBufferHeight, int viewportWidth, int viewportHeight);

    ZuGraphics(ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode, int numOfGraphicBuffers,
               int graphicBufferWidth, int graphicBufferHeight, int viewportWidth, int viewportHeight,
               DisplayColorType inputColorType, DisplayColorType outputColorType, int outputColorNits);
    ~ZuGraphics() override;

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    void render(int64_t seekTime, const std::shared_ptr<std::vector<RenderTargetInfo>>& renderTargetList,
                bool enableBlock) override;
    int convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight, int orientation,
                int64_t seekTime, android::sp<android::GraphicBuffer>* graphicBuffer,
                const std::shared_ptr<ZUCommon::ColorAspect>& colorAspect, int bitDepth) override;
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override;

    void setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) override;
    void initialize() override;
    void finalize() override;
    void create(const std::shared_ptr<ZUCore::Element>& element) override;
    void update(const std::shared_ptr<ZUCore::Element>& element) override;
    void remove(int elementType, int id) override;
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                int index) override;
    void detach(int elementType, int id) override;
    void seekTo(int64_t seekTime) override;
    void updateViewport(int x, int y, int width, int height) override;
    void animate() override;
    void cancelAnimation() override;
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) override;
    uint8_t* captureLatestFrame(int width, int height) override;
    uint8_t* captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height) override;
    uint8_t* captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) override;
    uint8_t* captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height, int centerX,
                                int centerY, ZUCore::GlimraColorFormat& colorFormat) override;
    void startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                     const std::shared_ptr<ZUCore::DoodleStroke>& stroke) override;
    void drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                    const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) override;
    void finishDoodle(const std::shared_ptr<ZUCore::Element>& element) override;
    void attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                      const std::shared_ptr<ZUCore::DoodleStroke>& stroke) override;
    void detachStroke(const std::shared_ptr<ZUCore::Element>& element) override;
    void saveDoodle(const std::shared_ptr<ZUCore::Element>& element) override;
    void loadDoodle(const std::shared_ptr<ZUCore::Element>& element) override;

    // Forwards an animation progress task to the controller while it is alive (graphics thread).
    virtual void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task);

    std::shared_ptr<Context> getContext() const { return mContext; }

private:
    std::shared_ptr<VUVurevoruvo::Task> newTask(uint32_t what);
    // The element and the registered animation an attach or detach task names; null (logged under
    // `function`) when no animation has that id.
    std::shared_ptr<Animation> taskAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task,
                                             std::shared_ptr<ZUCore::Element>* element, const char* function);
    // A task of that kind carrying the element under "element".
    std::shared_ptr<VUVurevoruvo::Task> elementTask(uint32_t what, const std::shared_ptr<ZUCore::Element>& element);
    void post(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // Posts and waits: the reply's "err", or kErrRefused when called on the graphics thread itself (which would
    // wait for its own queue) with an error log naming the operation.
    int32_t postAndWait(const std::shared_ptr<VUVurevoruvo::Task>& task, std::shared_ptr<VUVurevoruvo::Task>* reply,
                        const char* operation);
    uint8_t* awaitBuffer(const std::shared_ptr<VUVurevoruvo::Task>& task, const char* operation);
    static void replyTo(const std::shared_ptr<VUVurevoruvo::Task>& task, int32_t err);

    void onInitialize();
    void onFinalize(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onRender(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onConvert(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onRequestExportOutputBuffer(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onSeekTo(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onUpdateViewport(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // Applies a viewport stored by task 21 (graphics thread); `function` names the caller in the log.
    void applyPendingViewport(const char* function);

    // Scene operations and the user-interface animation loop.
    void onRemove(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onAttach(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onDetach(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onAttachAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onDetachAnimation(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onClearAnimations(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onStartAnimation();
    void onAnimate(const std::shared_ptr<VUVurevoruvo::Task>& tick);
    void onCancelAnimation();
    // The model of an item, layer or layer group element, logging `missing` when the element has none; null for
    // the other element types without a log.
    std::shared_ptr<Model> elementModel(const std::shared_ptr<ZUCore::Element>& element, const char* function);
    std::shared_ptr<Model> findModel(int elementType, int id) const;

    // Captures.
    void onCaptureLatestFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onCaptureAnimatedFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onCaptureStaticDoodle(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onCaptureGlimraFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);

    // Doodle input.
    void onDoodleTask(const std::shared_ptr<VUVurevoruvo::Task>& task);
    std::shared_ptr<DoodleModel> doodleModel(const std::shared_ptr<VUVurevoruvo::Task>& task, const char* function,
                                             std::shared_ptr<ZUCore::DoodleStroke>* stroke);

    void onConvertElement(const std::shared_ptr<VUVurevoruvo::Task>& task);

    // Tasks whose handlers are not in this build: an awaited one is answered as refused, the others dropped.
    void onNotHandled(const std::shared_ptr<VUVurevoruvo::Task>& task);

    std::shared_ptr<Context> mContext;
    int64_t mSeekTime = 0;
    bool mViewportUpdated = false;
    RectInt mViewport;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::weak_ptr<ZUFramework::GraphicsController> mController;
    std::shared_ptr<ZUUtils::RendererCallback> mAnimationCallback;
    int64_t mAnimationStartTime = 0;
    int64_t mAnimationLastTime = 0;
    int64_t mAnimationFrameEndUs = 0;  // when the last animation frame was presented (looper clock)
    std::atomic<bool> mAnimating{false};
    std::atomic<bool> mRunning{false};
    std::atomic<std::thread::id> mGraphicsThread{};
};

}  // namespace ZUGraphics
