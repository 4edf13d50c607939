// The framework controller: the one object behind every call of the Java bridge. Public operations run on the
// calling (Java) thread and post a task to the controller's own "ZuFrameworkController" looper, some waiting
// for the reply; every handler runs on that thread, one task at a time, and only that thread touches the
// controller's fields (exceptions: the preview settings pointer and the listener, guarded as noted below). The
// notify operations are called on the engines' threads. A process-wide singleton.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "VUVurevoruvo/TaskHandler.h"
#include "editmodel/Element.h"

namespace VUVurevoruvo {
class Looper;
class Task;
}  // namespace VUVurevoruvo
namespace ZUCore {
class AnalyzeInfo;
class DoodleItem;
class DoodlePoint;
class DoodleStroke;
class ExportInfo;
class Manager;
struct GlimraFrame;
struct PreviewInfo;
struct _detectionInfo;
struct _tag_KeyFrame;
struct _tag_metaKeyFrame;
}  // namespace ZUCore

namespace ZUFramework {

class GraphicsController;
class MultimediaController;
class ZUFrameworkContext;
class ZuFrameworkListener;

class ZuFrameworkController : public ZUCore::Element, public VUVurevoruvo::TaskHandler {
public:
    // Controller states.
    enum State : int {
        STATE_CREATED = 0,
        STATE_INITIALIZED = 1,
        STATE_PLAYING = 2,
        STATE_SHOWN = 3,
        STATE_PAUSED = 4,
        STATE_EXPORT_RESUMED = 5,
        STATE_ERROR = 7,
        STATE_FINALIZED = 8,
    };

    // Task codes; codes of kWhatCount and above are not public operations.
    enum What : uint32_t {
        kWhatShow = 0,
        kWhatSeekTo = 1,
        kWhatCreate = 2,
        kWhatUpdate = 3,
        kWhatAttach = 4,
        kWhatDetach = 5,
        kWhatRemove = 6,
        kWhatAttachAnimation = 7,
        kWhatDetachAnimation = 8,
        kWhatClearAnimations = 9,
        kWhatAttachStroke = 10,
        kWhatDetachStroke = 11,
        kWhatStartDoodle = 12,
        kWhatDrawDoodle = 13,
        kWhatFinishDoodle = 14,
        kWhatSaveDoodle = 15,
        kWhatLoadDoodle = 16,
        kWhatLoadSolution = 17,
        kWhatUnloadSolution = 18,
        kWhatInitialize = 19,
        kWhatFinalize = 20,
        kWhatPlay = 21,
        kWhatPause = 22,
        kWhatAnimate = 23,
        kWhatUpdatePreviewInfo = 24,
        kWhatUpdateExportInfo = 25,
        kWhatPauseExport = 26,
        kWhatResumeExport = 27,
        kWhatUpdateViewport = 28,
        kWhatCaptureAnimatedFrame = 29,
        kWhatCaptureLatestFrame = 30,
        kWhatCaptureGlimraFrame = 31,
        kWhatCaptureStaticDoodle = 32,
        kWhatCancelAnimation = 33,
        kWhatUpdateAnalyzeInfo = 34,
        kWhatStartAnalyze = 35,
        kWhatStopAnalyze = 36,
        kWhatPauseAnalyze = 37,
        kWhatResumeAnalyze = 38,
        kWhatShowComplete = 39,
        kWhatStateChange = 40,
        kWhatChangePortraitVideoFocus = 41,
        kWhatChangePortraitVideoKeyFrame = 42,
        kWhatChangePortraitVideoKeyFrameList = 43,
        kWhatDeletePortraitVideoKeyFrame = 44,
        kWhatCount = 45,
        // Posted by the controller to itself when a show request goes out.
        kWhatShowTimeout = 1000,
    };

    // Reply "err" of a waiting task: refused in the current state, or the engine gave no result.
    static constexpr int32_t kErrInvalidState = -38;
    static constexpr int32_t kErrNoResult = -32;
    // How long a show may stay outstanding before the held-back tasks are applied without it.
    static constexpr int64_t kDefaultShowTimeoutUs = 5000000;
    // Frames above this many pixels (3840 x 3840) are large.
    static constexpr int64_t kLargeFramePixels = 14745600;

    static void createInstance(const std::shared_ptr<ZuFrameworkListener>& listener);
    static std::shared_ptr<ZuFrameworkController> getInstance();
    static void release();
    static void setListener(const std::shared_ptr<ZuFrameworkListener>& listener);
    // Tests set another show timeout (shorter to reach it, longer on a slow machine); takes effect for shows
    // sent afterwards.
    static void setShowTimeoutUs(int64_t timeoutUs);

    ZuFrameworkController();
    ~ZuFrameworkController() override;

    using ZUCore::Element::update;

    void show();
    void seekTo(int64_t seekTime, int seekType);
    void create(const std::shared_ptr<ZUCore::Element>& element, bool isResume);
    void update(const std::shared_ptr<ZUCore::Element>& element, bool isResume);
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList, int index,
                bool isResume);
    void detach(int elementType, int id);
    void remove(int elementType, int id);
    void attachAnimation(int elementId, int animationId, int elementType, bool isResume);
    void detachAnimation(int elementId, int animationId, int elementType);
    void clearAnimations(int elementId, int elementType);
    void attachStroke(int itemId, const std::shared_ptr<ZUCore::DoodleStroke>& stroke, bool isResume);
    void detachStroke(int itemId);
    void startDoodle(int itemId, const std::shared_ptr<ZUCore::DoodleStroke>& stroke);
    void drawDoodle(int itemId, const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList);
    void finishDoodle(int itemId);
    void saveDoodle(int itemId);
    void loadDoodle(int itemId);
    void loadSolution(int analyzeType);
    void unloadSolution(int analyzeType);
    void initialize(int64_t surfaceHandle, int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
                    int viewportHeight, int viewMode, int frameworkType);
    void finalize();
    void play();
    void pause();
    void animate();
    void updatePreviewInfo(const std::shared_ptr<ZUCore::PreviewInfo>& previewInfo);
    void updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo);
    int64_t pauseExport();
    void resumeExport(int64_t time);
    void updateViewport(int posX, int posY, int width, int height);
    uint8_t* captureAnimatedFrame(int itemId, int width, int height);
    uint8_t* captureLatestFrame(int width, int height);
    std::shared_ptr<ZUCore::GlimraFrame> captureGlimraFrame(int itemId, int width, int height, int centerX,
                                                            int centerY);
    uint8_t* captureStaticDoodle(int itemId, int width, int height);
    void cancelAnimation();
    void updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo);
    void startAnalyze();
    void stopAnalyze();
    int64_t pauseAnalyze();
    void resumeAnalyze(int64_t time);
    void changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo);
    void changePortraitVideoFocus(int itemId, int focusX, int focusY);
    void changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrames);
    void changePortraitVideoKeyFrameList(int itemId, std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList);
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId);

    // Caller's thread, no task.
    int64_t getCurrentMediaPosition();
    int64_t getExportPosition();
    int64_t getCurrentAnalyzedPosition();
    bool isResourceOptimizationNeeded();

    // Engine threads: events for the listener.
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyAnalyzerListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyPortraitVideoListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyMultimediaListener(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyStateChange(const std::shared_ptr<VUVurevoruvo::Task>& task);

    // Element factories: new default objects (id 0, empty name) of the kind a value names; null outside the
    // kind's table.
    std::shared_ptr<ZUCore::Element> createContentElement(ZUCore::ContentType type);
    std::shared_ptr<ZUCore::Element> createItemElement(ZUCore::ItemType type);
    std::shared_ptr<ZUCore::Element> createLayerElement(ZUCore::LayerType type);
    std::shared_ptr<ZUCore::Element> createAnimationElement(ZUCore::AnimationType type);
    std::shared_ptr<ZUCore::Element> createTransitionAnimationElement(ZUCore::TransitionType type);

protected:
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    using TaskPtr = std::shared_ptr<VUVurevoruvo::Task>;

    void initializeLooper();
    std::shared_ptr<ZuFrameworkController> self();
    TaskPtr newTask(uint32_t what);
    static std::shared_ptr<ZuFrameworkListener> currentListener();
    // The current listener, or null after the log "<function> listener is already nullptr state = <state>".
    std::shared_ptr<ZuFrameworkListener> listenerFor(const char* function) const;

    // Dispatch, replies and the show queue.
    static bool isQueuedCode(uint32_t what);
    static bool isWaitingCode(uint32_t what);
    void handleTask(const TaskPtr& task);
    void handleWaitingTask(const TaskPtr& task);
    bool onDetermineElementPending(const TaskPtr& task);
    void onShow();
    void onFlushPendingCalls();
    void onShowComplete(const TaskPtr& event);
    void handleShowComplete(const TaskPtr& event);
    void onShowTimeout(const TaskPtr& task);
    void abandonOutstandingShow();
    // Edits made while an export runs wait for its end (written, failed, paused or finalized): the running export
    // keeps the timeline it started with, and the edits then apply in the order they came.
    bool holdForRunningExport(const TaskPtr& task);
    void endExportRun();
    void onDetectedStateChange(const TaskPtr& event);
    void onNotifyWrongState();
    // Refusal of a task in the current state: the invalid-state log and the wrong-state event.
    void refuse(const char* handler);
    // An event for the listener that changes no state.
    void notifyListenerOnly(const TaskPtr& event);
    // True, with the element error sent, when the element carries a number that is not finite.
    bool refusedForValues(const std::shared_ptr<ZUCore::Element>& element);
    bool bothEngines() const;
    int state() const { return mState.load(std::memory_order_relaxed); }

    // Start-up and tear-down.
    void onInitialize(const TaskPtr& task);
    int32_t onFinalize(const TaskPtr& task);
    void startGraphics(int numGraphicBuffers);
    bool isLargeFrame() const;

    // Playback, viewport, settings and export control.
    void onSeekTo(const TaskPtr& task);
    void onPlay(const TaskPtr& task);
    void onPause(const TaskPtr& task);
    void onAnimate(const TaskPtr& task);
    void onUpdatePreviewInfo(const TaskPtr& task);
    void onUpdateExportInfo(const TaskPtr& task);
    int32_t onPauseExport(const TaskPtr& task, int64_t* pausedTime);
    void onResumeExport(const TaskPtr& task);
    void onUpdateViewport(const TaskPtr& task);
    void onCancelAnimation(const TaskPtr& task);

    // Captures.
    int32_t onCaptureAnimatedFrame(const TaskPtr& task, uint8_t** frame);
    int32_t onCaptureLatestFrame(const TaskPtr& task, uint8_t** frame);
    int32_t onCaptureGlimraFrame(const TaskPtr& task, std::shared_ptr<ZUCore::GlimraFrame>* frame);
    int32_t onCaptureStaticDoodle(const TaskPtr& task, uint8_t** frame);
    // onCaptureAnimatedFrame and onCaptureStaticDoodle: the task's item captured by the graphics engine.
    using ItemCapture = uint8_t* (GraphicsController::*)(const std::shared_ptr<ZUCore::Element>&, int, int);
    int32_t captureItemFrame(const TaskPtr& task, uint8_t** frame, const char* handler, ItemCapture capture);

    // Element editing.
    void onCreateElement(const TaskPtr& task);
    void onUpdateElement(const TaskPtr& task);
    void onAttachElement(const TaskPtr& task);
    void onDetachElement(const TaskPtr& task);
    void onRemoveElement(const TaskPtr& task);

    // Animations.
    void onAttachAnimation(const TaskPtr& task);
    void onDetachAnimation(const TaskPtr& task);
    // Both of the above: an attach when `attach`, else a detach.
    void changeAnimation(const TaskPtr& task, bool attach, const char* handler);
    void onClearAnimation(const TaskPtr& task);
    std::shared_ptr<ZUCore::Element> findAnimationTarget(int elementType, int elementId, const char* handler);

    // Doodles.
    void onAttachStroke(const TaskPtr& task);
    void onDetachStroke(const TaskPtr& task);
    void onStartDoodle(const TaskPtr& task);
    void onDrawDoodle(const TaskPtr& task);
    void onFinishDoodle(const TaskPtr& task);
    void onSaveDoodle(const TaskPtr& task);
    void onLoadDoodle(const TaskPtr& task);
    // onSaveDoodle and onLoadDoodle: null when refused in the current state or the task's item is no doodle item.
    std::shared_ptr<ZUCore::DoodleItem> doodleItemOfTask(const TaskPtr& task, const char* handler);

    // Analysis and solutions.
    void onLoadSolution(const TaskPtr& task);
    void onUnloadSolution(const TaskPtr& task);
    void onUpdateAnalyzeInfo(const TaskPtr& task);
    void onStartAnalyze(const TaskPtr& task);
    int32_t onStopAnalyze(const TaskPtr& task);
    int32_t onPauseAnalyze(const TaskPtr& task, int64_t* pausedTime);
    void onResumeAnalyze(const TaskPtr& task);
    void notifySolutionEvent(const TaskPtr& event);

    // Portrait video.
    void onChangePortraitVideoFocus(const TaskPtr& task);
    void onChangePortraitVideoKeyFrame(const TaskPtr& task);
    void onChangePortraitVideoKeyFrameList(const TaskPtr& task);
    void onDeletePortraitVideoKeyFrame(const TaskPtr& task);
    // The start of the key-frame handlers above: false when refused or no portrait-video item has the task's id.
    bool findPortraitVideoItem(const TaskPtr& task, const char* handler, int32_t* itemId);

    // Resume rebuild.
    void onUpdateContext();
    void onCreateUpdateCoreContextManager(const std::shared_ptr<ZUCore::Manager>& manager);
    void replayCreate(const std::shared_ptr<ZUCore::Element>& element);
    void replayUpdate(const std::shared_ptr<ZUCore::Element>& element);
    void replayAttach(int elementType, int parentId, const std::vector<int>& childList);
    void replayAttachAnimation(int elementId, int animationId, int elementType);

    // Never destroyed: destroying it at exit would tear the engines down on the exiting thread while their own
    // threads still run.
    static std::shared_ptr<ZuFrameworkController>& mInstance;
    static std::mutex mInstanceLock;  // guards mInstance and every controller's mListener
    static std::atomic<int64_t> mShowTimeoutUs;

    // Written on the controller thread; read in logs of the engine threads too.
    std::atomic<int> mState;
    int64_t mSurfaceHandle;
    std::shared_ptr<GraphicsController> mGraphicsController;
    std::shared_ptr<MultimediaController> mMultimediaController;
    std::shared_ptr<ZUFrameworkContext> mFrameworkContext;
    std::shared_ptr<ZuFrameworkListener> mListener;  // guarded by mInstanceLock
    // Replaced on the controller thread, read by captureGlimraFrame on the caller's thread: accessed only
    // through the atomic shared-pointer operations.
    std::shared_ptr<ZUCore::PreviewInfo> mPreviewInfo;
    std::shared_ptr<ZUCore::ExportInfo> mExportInfo;
    std::shared_ptr<ZUCore::AnalyzeInfo> mAnalyzeInfo;
    int mViewMode;
    int mFrameworkType;
    int mGraphicBufferWidth;
    int mGraphicBufferHeight;
    int mViewportWidth;
    int mViewportHeight;
    int mInputDisplayColorType;
    int mOutputDisplayColorType;
    int mOutputColorNits;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    int mCallingShowCount;
    bool mSkipOptimization;
    std::deque<TaskPtr> mFirstPendingElement;
    std::deque<TaskPtr> mSecondPendingElement;
    // Export paused by pauseExport and not yet resumed; only then may resumeExport rebuild the encoder surface.
    bool mExportPaused;
    // From the play of an export to its end; the edits that came meanwhile, in order.
    bool mExportRunning = false;
    std::deque<TaskPtr> mEditsHeldForExport;
    // Identifies the outstanding show for its timeout.
    int32_t mShowSerial;
    // Read on the caller's thread by isResourceOptimizationNeeded.
    std::atomic<bool> mLargeExportFrame;
};

}  // namespace ZUFramework
