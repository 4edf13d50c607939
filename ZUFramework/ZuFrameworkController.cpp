// Turns control calls into tasks on one looper thread, where they drive a graphics and a
// multimedia engine. onTaskReceived runs a task at once, holds it behind an outstanding show or a
// running export, or merges a show into one that already waits. Calls that need an answer block
// until handleWaitingTask posts the reply. Engine events come back through the notify methods:
// they go to the listener, and those that end a show or change the state are posted to the same
// looper, so the show counter and queues change there. createInstance must run first; release ends
// the looper and the shared instance.
#define LOG_TAG "ZuFrameworkController"
#include "ZuFrameworkController.h"

#include <media/stagefright/foundation/ADebug.h>
#include <utils/ThreadDefs.h>

#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUFrameworkContext.h"
#include "ZuFrameworkListener.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/PreviewInfo.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {

constexpr const char* kLooperName = "ZuFrameworkController";
constexpr int kDefaultOutputColorNits = 200;
// Marks an error event that the controller raised itself to refuse a call. onDetectedStateChange
// compares against it to tell a refusal from an engine error, which also ends the outstanding show
// and the export.
constexpr int kWrongStateDetail = 3;
constexpr int kNoExtension = -1;

// Engine event types the controller acts on.
constexpr int kEventPlaybackCompleted = 1;
constexpr int kEventExportCompleted = 2;
// Handled apart from the other events: notifyMultimediaListener sends it through the looper first,
// and the listener hears of it only from handleShowComplete.
constexpr int kEventShowDone = 3;
constexpr int kEventError = 100;
constexpr int kEventElementError = 101;

// A task with one int argument, posted.
void postWithInt(const std::shared_ptr<Task>& task, const char* name, int32_t value) {
    task->setInt(name, value);
    task->post();
}

// Posts a capture and waits for the reply: false when refused, else the frame the reply holds under `name`.
bool awaitCapturedFrame(const std::shared_ptr<Task>& task, const char* name, uint8_t** frame) {
    std::shared_ptr<Task> response;
    // On a refusal *frame is left untouched, so the callers start it at nullptr and can return it
    // unchecked.
    if (VUVurevoruvo::postAndAwaitResult(task, &response) != 0) {
        return false;
    }
    // The name has to match the key handleWaitingTask writes for the same code, such as
    // "latestFrame" for kWhatCaptureLatestFrame. A mismatch aborts here instead of returning a
    // null frame.
    CHECK(response->findPointer(name, (void **) frame));
    return true;
}

// Posts a pause and waits for the reply: its error, and the paused time it holds (0 when refused).
int32_t awaitPausedTime(const std::shared_ptr<Task>& task, int64_t* pausedTime) {
    *pausedTime = 0;
    std::shared_ptr<Task> response;
    const int32_t err = VUVurevoruvo::postAndAwaitResult(task, &response);
    if (err == 0) {
        // handleWaitingTask writes this key whether or not the pause worked, so the check fails
        // only when the two sides disagree on the name.
        CHECK(response->findLong("pausedTime", pausedTime));
    }
    return err;
}

}  // namespace

// The shared_ptr object itself lives on the heap and is never deleted, so no static destructor
// tears the controller down at process exit while engine threads may still be calling in. Only
// release() lets go of the instance.
std::shared_ptr<ZuFrameworkController>& ZuFrameworkController::mInstance =
    *new std::shared_ptr<ZuFrameworkController>();
// Guards both mInstance and the listener of that instance. It must not be held while a listener is
// called.
std::mutex ZuFrameworkController::mInstanceLock;
// Set from any thread and read on the controller thread when a show starts, hence atomic.
std::atomic<int64_t> ZuFrameworkController::mShowTimeoutUs(ZuFrameworkController::kDefaultShowTimeoutUs);

// ---- singleton

void ZuFrameworkController::createInstance(const std::shared_ptr<ZuFrameworkListener>& listener) {
    ZUFW_LOGD("[%s] %s");
    std::lock_guard<std::mutex> l(mInstanceLock);
    // A second call keeps the running controller with its looper, state and queues, and only
    // replaces the listener.
    if (!mInstance) {
        mInstance = std::make_shared<ZuFrameworkController>();
        // Kept out of the constructor because registering the handler needs shared_from_this(),
        // which works only once make_shared has given the object an owner.
        mInstance->initializeLooper();
    }
    mInstance->mListener = listener;
}

// Null before createInstance and after release. The returned copy keeps the controller alive, so a
// caller that holds on to it can delay the destructor past release().
std::shared_ptr<ZuFrameworkController> ZuFrameworkController::getInstance() {
    std::lock_guard<std::mutex> l(mInstanceLock);
    return mInstance;
}

void ZuFrameworkController::release() {
    ZUFW_LOGD("[%s] %s enter");
    std::shared_ptr<ZuFrameworkController> instance;
    {
        std::lock_guard<std::mutex> l(mInstanceLock);
        if (!mInstance) {
            ZUFW_LOGI("[%s] %s instance already null");
            return;
        }
        mInstance->mListener.reset();
        // Moving leaves mInstance null, so from here getInstance() returns null, currentListener()
        // finds no listener, and a later createInstance builds a new controller instead of
        // reviving this one.
        instance = std::move(mInstance);
    }
    // Outside the lock: the controller thread may be waiting for it. Stopping the looper first lets the thread
    // finish its current task and drop the reference a delivery holds, so that the controller normally goes
    // here, on the releasing thread, before release returns.
    if (instance->mLooper) instance->mLooper->stop();
    instance.reset();
}

// Without an instance the listener is dropped, not remembered for a later createInstance.
void ZuFrameworkController::setListener(const std::shared_ptr<ZuFrameworkListener>& listener) {
    std::lock_guard<std::mutex> l(mInstanceLock);
    if (mInstance) mInstance->mListener = listener;
}

// The caller passes its own __func__, so the log names the forwarding method and not this helper.
// A null result means the event is lost to the listener, and callers have to test for it.
std::shared_ptr<ZuFrameworkListener> ZuFrameworkController::listenerFor(const char* function) const {
    auto listener = currentListener();
    if (!listener) {
        ZUFW_LOGE_AS(function, "[%s] %s listener is already nullptr state = %d", state());
    }
    return listener;
}

// Applies to shows that start afterwards; a timeout already posted keeps the delay it was posted
// with.
void ZuFrameworkController::setShowTimeoutUs(int64_t timeoutUs) { mShowTimeoutUs.store(timeoutUs); }

// Looks the listener up through mInstance and not through this object. An engine thread that still
// reports to a controller being released therefore gets null, and never the listener of the old
// instance.
std::shared_ptr<ZuFrameworkListener> ZuFrameworkController::currentListener() {
    std::lock_guard<std::mutex> l(mInstanceLock);
    return mInstance ? mInstance->mListener : nullptr;
}

void ZuFrameworkController::initializeLooper() {
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    // From here tasks made by newTask can be delivered, so the looper is named and started first.
    mLooper->registerHandler(shared_from_this());
}

// createInstance runs this with mInstanceLock held. Nothing in here may call getInstance() on the
// same thread, because locking a std::mutex twice from one thread is undefined and usually hangs.
ZuFrameworkController::ZuFrameworkController()
    : ZUCore::Element(ZUCore::ELEMENT_CONTROLLER),
      mState(STATE_CREATED),
      mSurfaceHandle(0),
      mViewMode(ZUCore::VIEW_MODE_PREVIEW),
      mFrameworkType(0),
      mGraphicBufferWidth(0),
      mGraphicBufferHeight(0),
      mViewportWidth(0),
      mViewportHeight(0),
      mInputDisplayColorType(0),
      mOutputDisplayColorType(0),
      mOutputColorNits(kDefaultOutputColorNits),
      mCallingShowCount(0),
      mSkipOptimization(false),
      mExportPaused(false),
      mShowSerial(0),
      mLargeExportFrame(false) {
    ZUFW_LOGD_AS("ZuFrameworkController", "[%s] %s");
    mGraphicsController = std::make_shared<GraphicsController>();
    mMultimediaController = std::make_shared<MultimediaController>();
    mFrameworkContext = std::make_shared<ZUFrameworkContext>();
    // Starts with a default object so that readers find one before the first updatePreviewInfo. It
    // is stored atomically because captureGlimraFrame loads it on its caller's thread, not on the
    // controller thread.
    std::atomic_store(&mPreviewInfo, std::make_shared<ZUCore::PreviewInfo>());
    mFrameworkContext->create();
}

ZuFrameworkController::~ZuFrameworkController() {
    ZUFW_LOGD_AS("~ZuFrameworkController", "[%s] %s");
    // The engine references go before the looper stops and before the context is destroyed, so the
    // context outlives this object's hold on both engines.
    mGraphicsController.reset();
    mMultimediaController.reset();
    // Null when initializeLooper never ran. After release() the looper has already been stopped
    // once, and this second stop covers a controller that goes away by another path.
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
    mFrameworkContext->destroy();
    // Tasks still held at this point are dropped without being run.
    mSecondPendingElement.clear();
    mFirstPendingElement.clear();
}

// shared_from_this() yields a pointer to the base type that declares it. The unchecked cast is
// valid because this object is known to be a ZuFrameworkController.
std::shared_ptr<ZuFrameworkController> ZuFrameworkController::self() {
    return std::static_pointer_cast<ZuFrameworkController>(shared_from_this());
}

// Addresses the task to this controller, so that posting it leads to onTaskReceived. Like
// initializeLooper, it cannot be used from the constructor or the destructor, where
// shared_from_this() has no owner to share.
ZuFrameworkController::TaskPtr ZuFrameworkController::newTask(uint32_t what) {
    return std::make_shared<Task>(what, shared_from_this());
}

// ---- public operations

void ZuFrameworkController::show() { newTask(kWhatShow)->post(); }

// Returns before the seek happens. The arguments travel by name inside the task, so a key renamed
// here must be renamed in the handler too; the compiler does not catch a difference. The same
// holds for the posting methods below.
void ZuFrameworkController::seekTo(int64_t seekTime, int seekType) {
    auto task = newTask(kWhatSeekTo);
    task->setLong("seekTime", seekTime);
    task->setInt("seekType", seekType);
    task->post();
}

// While an export runs, this and the other edits of elements and animations are kept back by
// holdForRunningExport and applied when the export ends, so the element may not exist for a long
// time after the call returns.
void ZuFrameworkController::create(const std::shared_ptr<ZUCore::Element>& element, bool isResume) {
    auto task = newTask(kWhatCreate);
    task->setSharedPtr("element", element);
    task->setBool("isResume", isResume);
    task->post();
}

void ZuFrameworkController::update(const std::shared_ptr<ZUCore::Element>& element, bool isResume) {
    ZUFW_LOGD("[%s] %s");
    auto task = newTask(kWhatUpdate);
    task->setSharedPtr("element", element);
    task->setBool("isResume", isResume);
    task->post();
}

void ZuFrameworkController::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                                   int index, bool isResume) {
    auto task = newTask(kWhatAttach);
    task->setInt("elementType", elementType);
    task->setInt("parentId", parentId);
    task->setSharedPtr("childList", childList);
    task->setInt("index", index);
    task->setBool("isResume", isResume);
    task->post();
}

void ZuFrameworkController::detach(int elementType, int id) {
    auto task = newTask(kWhatDetach);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    task->post();
}

void ZuFrameworkController::remove(int elementType, int id) {
    auto task = newTask(kWhatRemove);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    task->post();
}

void ZuFrameworkController::attachAnimation(int elementId, int animationId, int elementType, bool isResume) {
    auto task = newTask(kWhatAttachAnimation);
    task->setInt("elementId", elementId);
    task->setInt("animationId", animationId);
    task->setBool("isResume", isResume);
    task->setInt("elementType", elementType);
    task->post();
}

void ZuFrameworkController::detachAnimation(int elementId, int animationId, int elementType) {
    auto task = newTask(kWhatDetachAnimation);
    task->setInt("elementId", elementId);
    task->setInt("animationId", animationId);
    task->setInt("elementType", elementType);
    task->post();
}

void ZuFrameworkController::clearAnimations(int elementId, int elementType) {
    auto task = newTask(kWhatClearAnimations);
    task->setInt("elementId", elementId);
    task->setInt("elementType", elementType);
    task->post();
}

void ZuFrameworkController::attachStroke(int itemId, const std::shared_ptr<ZUCore::DoodleStroke>& stroke,
                                         bool isResume) {
    auto task = newTask(kWhatAttachStroke);
    task->setInt("itemId", itemId);
    task->setSharedPtr("stroke", stroke);
    task->setBool("isResume", isResume);
    task->post();
}

void ZuFrameworkController::detachStroke(int itemId) { postWithInt(newTask(kWhatDetachStroke), "itemId", itemId); }

void ZuFrameworkController::startDoodle(int itemId, const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    auto task = newTask(kWhatStartDoodle);
    task->setInt("itemId", itemId);
    task->setSharedPtr("stroke", stroke);
    task->post();
}

void ZuFrameworkController::drawDoodle(
    int itemId, const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) {
    auto task = newTask(kWhatDrawDoodle);
    task->setInt("itemId", itemId);
    task->setSharedPtr("pointList", pointList);
    task->post();
}

void ZuFrameworkController::finishDoodle(int itemId) { postWithInt(newTask(kWhatFinishDoodle), "itemId", itemId); }

void ZuFrameworkController::saveDoodle(int itemId) { postWithInt(newTask(kWhatSaveDoodle), "itemId", itemId); }

void ZuFrameworkController::loadDoodle(int itemId) { postWithInt(newTask(kWhatLoadDoodle), "itemId", itemId); }

void ZuFrameworkController::loadSolution(int analyzeType) {
    postWithInt(newTask(kWhatLoadSolution), "analyzeType", analyzeType);
}

void ZuFrameworkController::unloadSolution(int analyzeType) {
    postWithInt(newTask(kWhatUnloadSolution), "analyzeType", analyzeType);
}

void ZuFrameworkController::initialize(int64_t surfaceHandle, int graphicBufferWidth, int graphicBufferHeight,
                                       int viewportWidth, int viewportHeight, int viewMode, int frameworkType) {
    auto task = newTask(kWhatInitialize);
    task->setLong("surfaceHandle", surfaceHandle);
    task->setInt("graphicBufferWidth", graphicBufferWidth);
    task->setInt("graphicBufferHeight", graphicBufferHeight);
    task->setInt("viewportWidth", viewportWidth);
    task->setInt("viewportHeight", viewportHeight);
    task->setInt("viewMode", viewMode);
    task->setInt("frameworkType", frameworkType);
    task->post();
}

// Blocks until onFinalize has run. The code is queued, so with a show outstanding the wait lasts
// until that show is answered, abandoned or timed out. Like every call that waits for a reply, it
// must not be made on the controller thread, since that is the thread that has to produce the
// reply. A failure is only logged.
void ZuFrameworkController::finalize() {
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatFinalize)) != 0) {
        ZUFW_LOGD("[%s] %s fail to finalize");
    }
}

void ZuFrameworkController::play() { newTask(kWhatPlay)->post(); }

void ZuFrameworkController::pause() { newTask(kWhatPause)->post(); }

void ZuFrameworkController::animate() { newTask(kWhatAnimate)->post(); }

void ZuFrameworkController::updatePreviewInfo(const std::shared_ptr<ZUCore::PreviewInfo>& previewInfo) {
    ZUFW_LOGD("[%s] %s ");
    auto task = newTask(kWhatUpdatePreviewInfo);
    task->setSharedPtr("previewInfo", previewInfo);
    task->post();
}

void ZuFrameworkController::updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo) {
    ZUFW_LOGD("[%s] %s ");
    auto task = newTask(kWhatUpdateExportInfo);
    task->setSharedPtr("exportInfo", exportInfo);
    task->post();
}

// Blocks for the reply. The error goes to the log alone, so a caller cannot tell a refused pause
// from one that reports time 0.
int64_t ZuFrameworkController::pauseExport() {
    ZUFW_LOGD("[%s] %s ");
    int64_t pausedTime = 0;
    const int32_t err = awaitPausedTime(newTask(kWhatPauseExport), &pausedTime);
    if (err != 0) {
        ZUFW_LOGD("[%s] %s fail to pause Export %d", err);
    }
    return pausedTime;
}

void ZuFrameworkController::resumeExport(int64_t time) {
    auto task = newTask(kWhatResumeExport);
    task->setLong("time", time);
    task->post();
}

void ZuFrameworkController::updateViewport(int posX, int posY, int width, int height) {
    auto task = newTask(kWhatUpdateViewport);
    task->setInt("posX", posX);
    task->setInt("posY", posY);
    task->setInt("width", width);
    task->setInt("height", height);
    task->post();
}

// Blocks until the controller thread has captured the frame, behind an outstanding show if there
// is one. Returns nullptr when the capture is refused.
uint8_t* ZuFrameworkController::captureAnimatedFrame(int itemId, int width, int height) {
    auto task = newTask(kWhatCaptureAnimatedFrame);
    task->setInt("itemId", itemId);
    task->setInt("width", width);
    task->setInt("height", height);
    uint8_t* animatedFrame = nullptr;
    if (!awaitCapturedFrame(task, "animatedFrame", &animatedFrame)) {
        ZUFW_LOGD("[%s] %s fail to capture animated frame item[%d]", itemId);
    }
    return animatedFrame;
}

uint8_t* ZuFrameworkController::captureLatestFrame(int width, int height) {
    auto task = newTask(kWhatCaptureLatestFrame);
    task->setInt("width", width);
    task->setInt("height", height);
    uint8_t* latestFrame = nullptr;
    if (!awaitCapturedFrame(task, "latestFrame", &latestFrame)) {
        ZUFW_LOGD("[%s] %s fail to capture last frame");
    }
    return latestFrame;
}

std::shared_ptr<ZUCore::GlimraFrame> ZuFrameworkController::captureGlimraFrame(int itemId, int width, int height,
                                                                               int centerX, int centerY) {
    // Checked on the caller's thread, so content of another colour type is turned down at once
    // without waiting for the looper. The atomic load pairs with the atomic store of the pointer
    // and keeps this PreviewInfo alive if it is replaced meanwhile.
    std::shared_ptr<ZUCore::PreviewInfo> previewInfo = std::atomic_load(&mPreviewInfo);
    if (!previewInfo || previewInfo->getColorType() != ZUCore::CONTENT_COLOR_HLG) {
        ZUFW_LOGE("[%s] %s Failed. ContentColorType is not HLG");
        return nullptr;
    }
    auto task = newTask(kWhatCaptureGlimraFrame);
    task->setInt("itemId", itemId);
    task->setInt("width", width);
    task->setInt("height", height);
    task->setInt("centerX", centerX);
    task->setInt("centerY", centerY);
    std::shared_ptr<Task> response;
    int32_t err = VUVurevoruvo::postAndAwaitResult(task, &response);
    if (err != 0 || !response) {
        // Refused, or the controller stopped while waiting: no reply to read.
        ZUFW_LOGD("[%s] %s fail to capture glimra frame %d", err);
        return nullptr;
    }
    std::shared_ptr<ZUCore::GlimraFrame> glimraFrame;
    CHECK(response->findSharedPtr("glimraFrame", static_cast<std::shared_ptr<void> *>((void *) &glimraFrame)));
    return glimraFrame;
}

uint8_t* ZuFrameworkController::captureStaticDoodle(int itemId, int width, int height) {
    auto task = newTask(kWhatCaptureStaticDoodle);
    task->setInt("itemId", itemId);
    task->setInt("width", width);
    task->setInt("height", height);
    uint8_t* staticDoodleFrame = nullptr;
    if (!awaitCapturedFrame(task, "staticDoodle", &staticDoodleFrame)) {
        ZUFW_LOGD("[%s] %s fail to capture animated frame item[%d]", itemId);
    }
    return staticDoodleFrame;
}

void ZuFrameworkController::cancelAnimation() { newTask(kWhatCancelAnimation)->post(); }

void ZuFrameworkController::updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) {
    ZUFW_LOGD("[%s] %s ");
    auto task = newTask(kWhatUpdateAnalyzeInfo);
    task->setSharedPtr("analyzeInfo", analyzeInfo);
    task->post();
    ZUFW_LOGD("[%s] %s end");
}

void ZuFrameworkController::startAnalyze() {
    ZUFW_LOGD("[%s] %s enter");
    newTask(kWhatStartAnalyze)->post();
}

void ZuFrameworkController::stopAnalyze() {
    ZUFW_LOGD("[%s] %s enter");
    // Waits so that onStopAnalyze has finished when this returns. Its result is ignored, so a
    // refusal is not visible to the caller.
    VUVurevoruvo::postAndAwaitResult(newTask(kWhatStopAnalyze));
    ZUFW_LOGD("[%s] %s end");
}

int64_t ZuFrameworkController::pauseAnalyze() {
    ZUFW_LOGD("[%s] %s ");
    int64_t pausedTime = 0;
    const int32_t err = awaitPausedTime(newTask(kWhatPauseAnalyze), &pausedTime);
    if (err != 0) {
        ZUFW_LOGD("[%s] %s fail to pause Analyze %d", err);
    }
    return pausedTime;
}

void ZuFrameworkController::resumeAnalyze(int64_t time) {
    auto task = newTask(kWhatResumeAnalyze);
    task->setLong("time", time);
    task->post();
}

void ZuFrameworkController::changePortraitVideoFocus(int itemId,
                                                     std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) {
    ZUFW_LOGI("[%s] %s enter ");
    auto task = newTask(kWhatChangePortraitVideoFocus);
    task->setInt("itemId", itemId);
    task->setSharedPtr("detectionInfo", detectionInfo);
    task->post();
}

// Posts the same code as the overload above. The two differ only in the keys they set,
// "detectionInfo" there and "focusX" with "focusY" here, so the handler has to go by which of them
// is present.
void ZuFrameworkController::changePortraitVideoFocus(int itemId, int focusX, int focusY) {
    ZUFW_LOGI("[%s] %s enter  itemId = %d, focusX %d, focusY = %d", itemId, focusX, focusY);
    auto task = newTask(kWhatChangePortraitVideoFocus);
    task->setInt("itemId", itemId);
    task->setInt("focusX", focusX);
    task->setInt("focusY", focusY);
    task->post();
}

void ZuFrameworkController::changePortraitVideoKeyFrame(int itemId,
                                                        std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrames) {
    ZUFW_LOGI("[%s] %s enter ");
    auto task = newTask(kWhatChangePortraitVideoKeyFrame);
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrames", keyFrames);
    task->post();
}

void ZuFrameworkController::changePortraitVideoKeyFrameList(
    int itemId, std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) {
    ZUFW_LOGI("[%s] %s enter ");
    auto task = newTask(kWhatChangePortraitVideoKeyFrameList);
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrameList", keyFrameList);
    task->post();
}

void ZuFrameworkController::deletePortraitVideoKeyFrame(int itemId, int keyFrameId) {
    ZUFW_LOGI("[%s] %s enter ");
    auto task = newTask(kWhatDeletePortraitVideoKeyFrame);
    task->setInt("itemId", itemId);
    task->setInt("keyFrameId", keyFrameId);
    task->post();
}

// Asks the engine directly on the caller's thread, without the looper. The call never waits behind
// a show, but the value may predate a seek that has been posted and not yet run.
int64_t ZuFrameworkController::getCurrentMediaPosition() { return mMultimediaController->getCurrentMediaPosition(); }

// The same source as getCurrentMediaPosition: the engine has one position for playback and export.
int64_t ZuFrameworkController::getExportPosition() { return mMultimediaController->getCurrentMediaPosition(); }

int64_t ZuFrameworkController::getCurrentAnalyzedPosition() {
    return mMultimediaController->getCurrentAnalyzedPosition();
}

// An atomic flag read without the looper, so it can be polled from any thread.
bool ZuFrameworkController::isResourceOptimizationNeeded() { return mLargeExportFrame.load(); }

// ---- listener forwarding (engine threads)
// The listener is copied under mInstanceLock and called outside it: a Java callback may call back into the
// engine, and every such call takes the lock in getInstance().

void ZuFrameworkController::notifyAnimationListener(const std::shared_ptr<Task>& task) {
    if (auto listener = listenerFor(__func__)) listener->notifyAnimation(task);
}

void ZuFrameworkController::notifyAnalyzerListener(const std::shared_ptr<Task>& task) {
    if (auto listener = listenerFor(__func__)) listener->notifyAnalyzer(task);
}

void ZuFrameworkController::notifyPortraitVideoListener(const std::shared_ptr<Task>& task) {
    if (auto listener = listenerFor(__func__)) listener->notifyPortraitVideoUpdate(task);
}

void ZuFrameworkController::notifyMultimediaListener(const std::shared_ptr<Task>& data) {
    int32_t type = 0;
    // An event without a type aborts here, whereas notifyStateChange takes a missing type as 0 and
    // simply forwards the event.
    CHECK(data->findInt("type", (int *) &type));
    if (type == kEventShowDone) {
        // The event is wrapped and posted because handling it changes the show counter and both
        // queues, which are used without a lock on the controller thread. The early return keeps
        // the listener from hearing it twice.
        auto task = newTask(kWhatShowComplete);
        task->setSharedPtr("data", data);
        task->post();
        return;
    }
    notifyStateChange(data);
}

void ZuFrameworkController::notifyStateChange(const std::shared_ptr<Task>& task) {
    int32_t type = 0;
    task->findInt("type", &type);
    // Only these four types change the state or the queues. A show-done event that arrives here
    // from handleShowComplete matches none of them and just goes on to the listener.
    if (type == kEventPlaybackCompleted || type == kEventExportCompleted || type == kEventError ||
        type == kEventElementError) {
        // Posted even when there is no listener, so the controller's state does not depend on one
        // being set. The change is applied later, when the task is delivered, so a listener called
        // below can still read the old value from state().
        auto change = newTask(kWhatStateChange);
        change->setSharedPtr("data", task);
        change->post();
    }
    auto listener = listenerFor(__func__);
    if (!listener) return;
    ZUFW_LOGD("[%s] %s notifyTo JNI controller type[%d]", type);
    listener->notifyController(task);
}

// Bypasses the state machine: no kWhatStateChange is posted, so even an error event sent this way
// leaves the state, the outstanding show and a running export as they are.
void ZuFrameworkController::notifyListenerOnly(const std::shared_ptr<Task>& event) {
    if (auto listener = listenerFor(__func__)) listener->notifyController(event);
}

// ---- dispatch

bool ZuFrameworkController::isQueuedCode(uint32_t what) {
    // The two range tests rely on the order in which the codes are declared: a code inserted
    // between the ends of a range becomes queued without being named here. Codes for which this is
    // false overtake the tasks held behind a show. onFlushPendingCalls aborts on any held task
    // that fails this test.
    return (what >= kWhatSeekTo && what <= kWhatUnloadSolution) || what == kWhatFinalize || what == kWhatPlay ||
           what == kWhatPause || what == kWhatUpdateExportInfo || what == kWhatUpdateViewport ||
           what == kWhatCaptureAnimatedFrame || what == kWhatCaptureLatestFrame ||
           what == kWhatCaptureGlimraFrame ||
           (what >= kWhatChangePortraitVideoFocus && what <= kWhatDeletePortraitVideoKeyFrame);
}

bool ZuFrameworkController::isWaitingCode(uint32_t what) {
    // Codes whose sender blocks for a reply. Each one needs its case in handleWaitingTask, and its
    // sender has to use postAndAwaitResult and not post().
    switch (what) {
        case kWhatFinalize:
        case kWhatPauseExport:
        case kWhatCaptureAnimatedFrame:
        case kWhatCaptureLatestFrame:
        case kWhatCaptureGlimraFrame:
        case kWhatCaptureStaticDoodle:
        case kWhatStopAnalyze:
        case kWhatPauseAnalyze:
            return true;
        default:
            return false;
    }
}

void ZuFrameworkController::onTaskReceived(const std::shared_ptr<Task>& task) {
    const uint32_t what = task->what();
    // Tested before the range check, so the timeout is accepted even if its code is not below
    // kWhatCount. It is never queued, since its job is to release the queues.
    if (what == kWhatShowTimeout) {
        onShowTimeout(task);
        return;
    }
    if (what >= kWhatCount) return;
    if (what == kWhatShow) {
        // A show behind the one under way in preview: that one is answered without waiting longer for its frame
        // than a short grace, and the merged show after it draws the latest position (a drag's superseded seeks
        // cost no more than they decoded). Each show behind it asks again: the engine hears it only while the
        // show waits.
        if (mCallingShowCount > 0 && mViewMode == ZUCore::VIEW_MODE_PREVIEW && mMultimediaController)
            mMultimediaController->supersedeShow();
        // The count is 0 when idle, 1 with a show under way, and 2 with one more waiting behind
        // it. Take show A, seek s1, show B, seek s2, show C: A starts, s1 goes to the first queue,
        // B makes the count 2, s2 goes to the second queue, and C moves s2 behind s1. When A is
        // done, s1 and s2 are applied and a single show serves both B and C.
        if (mCallingShowCount == 0) {
            // Set before onShow because onShow may abandon the show and put the count back to 0;
            // setting it afterwards would leave a show outstanding that nobody answers.
            mCallingShowCount = 1;
            onShow();
        } else if (mCallingShowCount == 1) {
            mCallingShowCount = 2;
        } else {
            // These tasks now precede a show request: they go before the merged show.
            while (!mSecondPendingElement.empty()) {
                mFirstPendingElement.push_back(mSecondPendingElement.front());
                mSecondPendingElement.pop_front();
            }
        }
        return;
    }
    if (what == kWhatFinalize) ZUFW_LOGI("[%s] %s FINALIZE is called ");
    // The export hold comes before the show queue. A held edit joins neither show queue now, and
    // endExportRun passes it through the show check later. A seek sent after such an edit can
    // therefore run before it.
    if (holdForRunningExport(task)) return;
    if (isQueuedCode(what) && onDetermineElementPending(task)) return;
    handleTask(task);
}

bool ZuFrameworkController::holdForRunningExport(const TaskPtr& task) {
    // The flag is tested first, so outside an export no edit is held.
    if (!mExportRunning) return false;
    switch (task->what()) {
        case kWhatCreate:
        case kWhatUpdate:
        case kWhatAttach:
        case kWhatDetach:
        case kWhatRemove:
        case kWhatAttachAnimation:
        case kWhatDetachAnimation:
        case kWhatClearAnimations:
            // The player, its decoders and the transitions read the timeline while they export it: an item or
            // layer taken away under them would leave the export waiting for it.
            ZUFW_LOGD("[%s] %s task %d waits for the end of the export", static_cast<int>(task->what()));
            // Appended in arrival order. None of the codes above has a sender waiting for a reply,
            // so holding them for a whole export blocks no caller.
            mEditsHeldForExport.push_back(task);
            return true;
        default:
            return false;
    }
}

void ZuFrameworkController::endExportRun() {
    // Makes the call harmless when no export runs, as for an engine error during preview.
    if (!mExportRunning) return;
    // Cleared before the edits are applied, so that they and anything delivered afterwards are no
    // longer held.
    mExportRunning = false;
    std::deque<TaskPtr> held;
    // The edits are taken out first, so a handler that reaches mEditsHeldForExport again cannot
    // disturb the loop below.
    held.swap(mEditsHeldForExport);
    ZUFW_LOGD("[%s] %s the export ended: %zu held edits apply", held.size());
    for (const TaskPtr& task : held) {
        // The export is over but a show may still be outstanding. With a count of 1 and three held
        // edits, all three go to the end of the first queue and run at its next flush. They enter
        // it without the isQueuedCode test, so every code that holdForRunningExport keeps back
        // must also be a queued one.
        if (onDetermineElementPending(task)) continue;
        handleTask(task);
    }
}

void ZuFrameworkController::handleWaitingTask(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    // Aborts when a waiting code was sent with plain post(). A task that was held in a queue is
    // answered here too, only later.
    CHECK(task->senderAwaitsResponse(&replyID));
    auto reply = std::make_shared<Task>();
    int32_t err = 0;
    switch (task->what()) {
        case kWhatFinalize:
            err = onFinalize(task);
            break;
        case kWhatPauseExport: {
            int64_t pausedTime = 0;
            err = onPauseExport(task, &pausedTime);
            // Written even when err is set, as are the frames below, so the sender can rely on the
            // key being in the reply.
            reply->setLong("pausedTime", pausedTime);
            break;
        }
        case kWhatCaptureAnimatedFrame: {
            uint8_t* frame = nullptr;
            err = onCaptureAnimatedFrame(task, &frame);
            reply->setPointer("animatedFrame", frame);
            break;
        }
        case kWhatCaptureLatestFrame: {
            uint8_t* frame = nullptr;
            err = onCaptureLatestFrame(task, &frame);
            reply->setPointer("latestFrame", frame);
            break;
        }
        case kWhatCaptureGlimraFrame: {
            std::shared_ptr<ZUCore::GlimraFrame> frame;
            err = onCaptureGlimraFrame(task, &frame);
            reply->setSharedPtr("glimraFrame", frame);
            break;
        }
        case kWhatCaptureStaticDoodle: {
            uint8_t* frame = nullptr;
            err = onCaptureStaticDoodle(task, &frame);
            reply->setPointer("staticDoodle", frame);
            break;
        }
        case kWhatStopAnalyze:
            err = onStopAnalyze(task);
            break;
        case kWhatPauseAnalyze: {
            int64_t pausedTime = 0;
            err = onPauseAnalyze(task, &pausedTime);
            reply->setLong("pausedTime", pausedTime);
            break;
        }
        default:
            // Reached only when isWaitingCode names a code that has no case above.
            TRESPASS();
    }
    reply->setInt("err", err);
    // Sent for failures as well, because the sender stays blocked until a reply arrives.
    reply->postReply(replyID);
}

void ZuFrameworkController::handleTask(const std::shared_ptr<Task>& task) {
    const uint32_t what = task->what();
    // Runs the task without looking at the show counter or the queues, which is what lets the
    // flush use it on tasks that were held. Waiting codes leave here and so have no case in the
    // switch below.
    if (isWaitingCode(what)) {
        handleWaitingTask(task);
        return;
    }
    switch (what) {
        case kWhatSeekTo: onSeekTo(task); break;
        case kWhatCreate: onCreateElement(task); break;
        case kWhatUpdate: onUpdateElement(task); break;
        case kWhatAttach: onAttachElement(task); break;
        case kWhatDetach: onDetachElement(task); break;
        case kWhatRemove: onRemoveElement(task); break;
        case kWhatAttachAnimation: onAttachAnimation(task); break;
        case kWhatDetachAnimation: onDetachAnimation(task); break;
        case kWhatClearAnimations: onClearAnimation(task); break;
        case kWhatAttachStroke: onAttachStroke(task); break;
        case kWhatDetachStroke: onDetachStroke(task); break;
        case kWhatStartDoodle: onStartDoodle(task); break;
        case kWhatDrawDoodle: onDrawDoodle(task); break;
        case kWhatFinishDoodle: onFinishDoodle(task); break;
        case kWhatSaveDoodle: onSaveDoodle(task); break;
        case kWhatLoadDoodle: onLoadDoodle(task); break;
        case kWhatLoadSolution: onLoadSolution(task); break;
        case kWhatUnloadSolution: onUnloadSolution(task); break;
        case kWhatInitialize: onInitialize(task); break;
        case kWhatPlay: onPlay(task); break;
        case kWhatPause: onPause(task); break;
        case kWhatAnimate: onAnimate(task); break;
        case kWhatUpdatePreviewInfo: onUpdatePreviewInfo(task); break;
        case kWhatUpdateExportInfo: onUpdateExportInfo(task); break;
        case kWhatResumeExport: onResumeExport(task); break;
        case kWhatUpdateViewport: onUpdateViewport(task); break;
        case kWhatCancelAnimation: onCancelAnimation(task); break;
        case kWhatUpdateAnalyzeInfo: onUpdateAnalyzeInfo(task); break;
        case kWhatStartAnalyze: onStartAnalyze(task); break;
        case kWhatResumeAnalyze: onResumeAnalyze(task); break;
        case kWhatShowComplete: {
            std::shared_ptr<void> data;
            CHECK(task->findSharedPtr("data", &data));
            // The event was stored as an untyped pointer by notifyMultimediaListener, which puts
            // in a Task. The static cast relies on that, as the one for kWhatStateChange relies on
            // notifyStateChange.
            onShowComplete(std::static_pointer_cast<Task>(data));
            break;
        }
        case kWhatStateChange: {
            std::shared_ptr<void> data;
            CHECK(task->findSharedPtr("data", &data));
            onDetectedStateChange(std::static_pointer_cast<Task>(data));
            break;
        }
        case kWhatChangePortraitVideoFocus: onChangePortraitVideoFocus(task); break;
        case kWhatChangePortraitVideoKeyFrame: onChangePortraitVideoKeyFrame(task); break;
        case kWhatChangePortraitVideoKeyFrameList: onChangePortraitVideoKeyFrameList(task); break;
        case kWhatDeletePortraitVideoKeyFrame: onDeletePortraitVideoKeyFrame(task); break;
        // A code without a case is dropped silently, so a new one needs an entry here or in
        // handleWaitingTask.
        default:
            break;
    }
}

// ---- show queue and state machine

bool ZuFrameworkController::onDetermineElementPending(const std::shared_ptr<Task>& task) {
    // Returns true once the task is stored, and the caller must then not run it. The first queue
    // holds what came before the next show request and is applied ahead of that show.
    if (mCallingShowCount == 1) {
        mFirstPendingElement.push_back(task);
        return true;
    }
    // These tasks came after the waiting show was requested. Applied before it, they would appear
    // in a frame that was asked for earlier, so they stay in a queue of their own.
    if (mCallingShowCount == 2) {
        mSecondPendingElement.push_back(task);
        return true;
    }
    // With no show outstanding, a task still lines up behind leftovers so that it cannot overtake
    // them. The second queue is tested first because its tasks are the later ones: the new task
    // belongs after them.
    if (!mSecondPendingElement.empty()) {
        ZUFW_LOGD("[%s] %s calling show count is %d but mSecondPendingElement size %zu exists ", mCallingShowCount,
                  mSecondPendingElement.size());
        mSecondPendingElement.push_back(task);
        return true;
    }
    if (!mFirstPendingElement.empty()) {
        ZUFW_LOGD("[%s] %s calling show count is %d but mFirstPendingElement size %zu exists ", mCallingShowCount,
                  mFirstPendingElement.size());
        mFirstPendingElement.push_back(task);
        return true;
    }
    ZUFW_LOGD("[%s] %s enter task = %d is executed right now mCallingShowCount = %d", static_cast<int>(task->what()),
              mCallingShowCount);
    return false;
}

bool ZuFrameworkController::bothEngines() const { return mMultimediaController && mGraphicsController; }

void ZuFrameworkController::onShow() {
    ZUFW_LOGD("[%s] %s enter");
    // After finalization no show goes to the engine. The held tasks are still run, so that callers
    // waiting on them get their replies, and the count returns to 0.
    if (state() == STATE_FINALIZED) {
        ZUFW_LOGI("[%s] %s wrong state to handle onShow, state is %d", state());
        abandonOutstandingShow();
        return;
    }
    // The held tasks run first because the frame about to be drawn has to include them.
    onFlushPendingCalls();
    if (!bothEngines()) {
        ZUFW_LOGD("[%s] %s Skip executing show on multimedia and graphic controller");
        return;
    }
    auto showTask = std::make_shared<Task>();
    showTask->setBool("skipOptimization", mSkipOptimization);
    mMultimediaController->show(showTask);
    // One-shot: a completed playback or export, or an error, sets it, and the first show sent
    // afterwards carries it and clears it.
    mSkipOptimization = false;
    // An engine that never answers must not hold the queued tasks (and their waiting callers) forever.
    auto timeout = newTask(kWhatShowTimeout);
    // Each show gets its own serial, so an answered show needs no cancelling of its timeout. If
    // show 4 is done and show 5 is under way, the timeout of 4 arrives with a serial other than 5
    // and is ignored.
    timeout->setInt("serial", ++mShowSerial);
    timeout->post(mShowTimeoutUs.load());
}

void ZuFrameworkController::onFlushPendingCalls() {
    while (!mFirstPendingElement.empty()) {
        // Copied, not referenced, because the task has to survive the pop below.
        TaskPtr task = mFirstPendingElement.front();
        const uint32_t what = task->what();
        if (!isQueuedCode(what)) {
            ZUFW_LOGE("[%s] %s undefined element event %d", static_cast<int>(what));
            TRESPASS();
        }
        // Removed before it is handled, so a handler that leads to another flush does not run the
        // same task twice.
        mFirstPendingElement.pop_front();
        handleTask(task);
    }
}

void ZuFrameworkController::abandonOutstandingShow() {
    // The second queue goes behind the first, which restores the order in which the tasks arrived.
    while (!mSecondPendingElement.empty()) {
        mFirstPendingElement.push_back(mSecondPendingElement.front());
        mSecondPendingElement.pop_front();
    }
    onFlushPendingCalls();
    // A merged show that was still waiting is given up as well: the count drops from 2 to 0, not
    // to 1.
    mCallingShowCount = 0;
}

void ZuFrameworkController::onShowComplete(const std::shared_ptr<Task>& event) {
    ZUFW_LOGI("[%s] %s enter");
    // The listener is not told of a show that completes after finalization. The held tasks still
    // run, which answers blocked callers.
    if (state() == STATE_FINALIZED) {
        ZUFW_LOGE("[%s] %s invalid state. Current state is %d. Flush all the pending calls.", state());
        abandonOutstandingShow();
        return;
    }
    handleShowComplete(event);
}

void ZuFrameworkController::handleShowComplete(const std::shared_ptr<Task>& event) {
    int64_t timeMs = 0;
    // Used for the log alone, and stays 0 when the event has no such field.
    event->findLong("extension2", &timeMs);
    // A show-done after its show timed out finds no show outstanding; the counter must not go below 0.
    const bool outstanding = mCallingShowCount > 0;
    // 2 becomes 1 when a merged show is waiting, 1 becomes 0 when none is, and 0 stays 0.
    const int newCount = outstanding ? mCallingShowCount - 1 : 0;
    ZUFW_LOGD("[%s] %s show completed. timeMs %ld, mCallingShowCount (%d -> %d) mFirstPendingElementSize = %zu "
              "mSecondPendingElementSize = %zu",
              static_cast<long>(timeMs), mCallingShowCount, newCount, mFirstPendingElement.size(),
              mSecondPendingElement.size());
    mCallingShowCount = newCount;
    if (mCallingShowCount >= 1) {
        // Must come before the second queue is moved. onShow flushes the first queue, so tasks
        // moved there earlier would be applied ahead of a show that was requested before them.
        // Moved afterwards, they wait for the show just started.
        onShow();
        while (!mSecondPendingElement.empty()) {
            mFirstPendingElement.push_back(mSecondPendingElement.front());
            mSecondPendingElement.pop_front();
        }
    }
    // Calls the listener on the controller thread, after a merged show has already been sent to
    // the engine and before the state becomes STATE_SHOWN.
    notifyStateChange(event);
    // A late show-done comes after the calls held behind its show were applied: a play among them stays.
    if (outstanding || (state() != STATE_PLAYING && state() != STATE_EXPORT_RESUMED))
        mState = STATE_SHOWN;
    // The state is set before this flush, so a held play starts from the shown state and the state
    // it sets is not overwritten.
    if (mCallingShowCount == 0) {
        while (!mSecondPendingElement.empty()) {
            mFirstPendingElement.push_back(mSecondPendingElement.front());
            mSecondPendingElement.pop_front();
        }
        onFlushPendingCalls();
    }
}

void ZuFrameworkController::onShowTimeout(const std::shared_ptr<Task>& task) {
    int32_t serial = 0;
    task->findInt("serial", &serial);
    // Ignored when a later show has started since, or when no show is outstanding because this one
    // was answered or abandoned. Both tests are needed: after the last show its serial still
    // matches while the count is 0.
    if (serial != mShowSerial || mCallingShowCount == 0) return;
    ZUFW_LOGE("[%s] %s show not completed within %lld us; applying %zu held-back tasks without it",
              static_cast<long long>(mShowTimeoutUs.load()), mFirstPendingElement.size() + mSecondPendingElement.size());
    abandonOutstandingShow();
}

void ZuFrameworkController::onDetectedStateChange(const std::shared_ptr<Task>& event) {
    int32_t type = 0;
    event->findInt("type", &type);
    // Finalized is a final state here: none of the events below moves the controller out of it.
    const bool finalized = state() == STATE_FINALIZED;
    switch (type) {
        case kEventPlaybackCompleted:
        case kEventExportCompleted:
            ZUFW_LOGD("[%s] %s EventType::PLAYBACK or EXPORT COMPLETED eventType : %d", type);
            if (!finalized) {
                mState = STATE_PAUSED;
                // The next show tells the engine to skip its optimization, since the playback,
                // export or failure has changed what the engine did last.
                mSkipOptimization = true;
            }
            // Also done when finalized, so that edits held for the export do not stay behind.
            if (type == kEventExportCompleted) endExportRun();
            break;
        case kEventError: {
            ZUFW_LOGD("[%s] %s EventType::ERROR");
            mSkipOptimization = true;
            if (!finalized) mState = STATE_ERROR;
            // Stays 0 when the event has no detail, which then counts as an engine error. For
            // those the show is abandoned before the export ends, so the held edits find no show
            // outstanding and run at once.
            int32_t detail = 0;
            event->findInt("detail", &detail);
            // An engine error means the outstanding show will not be answered (a refusal of ours says nothing
            // about the engine).
            if (detail != kWrongStateDetail && mCallingShowCount > 0) abandonOutstandingShow();
            // An engine error ends the export.
            if (detail != kWrongStateDetail) endExportRun();
            break;
        }
        case kEventElementError:
            if (!finalized) {
                mState = STATE_ERROR;
                mSkipOptimization = true;
            }
            // Releases the show whatever the detail says. Unlike kEventError, this event does not
            // end an export run, so edits held for one stay held.
            if (mCallingShowCount > 0) abandonOutstandingShow();
            break;
        default:
            break;
    }
}

// Builds an event in the form of an engine error and sends it the same way, so the listener is
// told and the state becomes STATE_ERROR unless finalized. Because of the detail, an outstanding
// show stays outstanding and a running export keeps its held edits.
void ZuFrameworkController::onNotifyWrongState() {
    auto event = std::make_shared<Task>();
    event->setInt("type", kEventError);
    event->setInt("detail", kWrongStateDetail);
    event->setInt("extension", kNoExtension);
    // Carries the state in which the call was refused, read now because the posted change will
    // replace it. In a show-done event the same key holds a time.
    event->setLong("extension2", state());
    notifyStateChange(event);
}

// Only logs and reports. It neither replies to a blocked sender nor stops the handler, which has
// to return by itself, with an error if its code is a waiting one.
void ZuFrameworkController::refuse(const char* handler) {
    ZUFW_LOGE_AS(handler, "[%s] %s invalid state. Current state is %d", state());
    onNotifyWrongState();
}

}  // namespace ZUFramework
