// Moves the controller's requests onto one engine thread and passes the players' notifications
// back up. A posted operation packs its arguments into a task under string keys; onTaskReceived
// unpacks it and drives the model, the converter or a player. Operations that need an answer block
// until onWaitingTask replies. The players, the graphics interface and the controller are shared
// between threads, so they are copied out under mLock and called outside it, while the seek
// position and mode stay on the engine thread. initialize has to come first, as it makes the
// context that the handlers dereference.
#define LOG_TAG "RoVivazevazo"
#include "ROVivazevazo/Interface/RoVivazevazo.h"

#include "ROVivazevazo/Common/LibraryHandler.h"

#include <media/stagefright/foundation/ADebug.h>
#include <utils/ThreadDefs.h>

#include <vector>

#include "MultimediaController.h"
#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/LibraryHandler.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Interface/PlayerFactory.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Element.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/PortraitVideoInfo.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

// Type 100 with detail 2 is the pair that notifyControllerListener holds back and
// onHandleCodecReclaimed builds again; both must keep using these constants.
constexpr int kControllerErrorType = 100;
constexpr int kCodecReclaimedDetail = 2;
constexpr int kShowDoneType = 3;
// Any awaited reply that is not a success.
constexpr int32_t kReplyFailed = -1;

// The thread-local string keeps the returned pointer valid after the call, until the next call on
// the same thread; two calls within one log line would point at the same buffer.
const char* elementTypeName(int type) {
    static thread_local std::string name;
    name = ZUCore::Element::getElementTypeString(static_cast<ZUCore::ElementType>(type));
    return name.c_str();
}

int itemIdOf(const std::weak_ptr<InputMediaItem>& target) {
    auto item = target.lock();
    return item ? item->getID() : -1;
}

}  // namespace

RoVivazevazo::RoVivazevazo() {
    MM_LOGI_AS("RoVivazevazo", "[%s] %s");
}

// An engine dropped without finalize still ends its thread.
RoVivazevazo::~RoVivazevazo() {
    if (mLooper)
        mLooper->stop();
}

// shared_from_this needs the engine to be owned by a shared pointer, so this cannot be used in the
// constructor or destructor. The task names the engine as its handler, which brings it back to
// onTaskReceived.
std::shared_ptr<Task> RoVivazevazo::newTask(uint32_t what) {
    return std::make_shared<Task>(what, shared_from_this());
}

// The returned copy keeps the player alive for the caller's use outside the lock, even when
// finalize takes mPlayer away meanwhile. Null before initialize and after finalize.
std::shared_ptr<IMediaPlayer> RoVivazevazo::player() const {
    std::lock_guard<std::mutex> l(mLock);
    return mPlayer;
}

std::shared_ptr<IAnalyzer> RoVivazevazo::analyzer() const {
    std::lock_guard<std::mutex> l(mLock);
    return mAnalyzer;
}

// The controller is held weakly, so this is null once it is gone or when none was set; the copy
// keeps it alive during the call in forward.
std::shared_ptr<ZUFramework::MultimediaController> RoVivazevazo::controller() const {
    std::lock_guard<std::mutex> l(mLock);
    return mController.lock();
}

void RoVivazevazo::setController(const std::weak_ptr<ZUFramework::MultimediaController>& controller) {
    std::lock_guard<std::mutex> l(mLock);
    mController = controller;
}

// Builds from the bottom up: first the context with its settings, which both players receive, then
// the players, and after them the looper, so that the first task handled finds the context and the
// players in place.
void RoVivazevazo::initialize(FrameworkType frameworkType, PlayMode viewMode, int numGraphicBuffers,
                              const std::shared_ptr<PreviewInfo>& previewInfo) {
    MM_LOGI("[%s] %s viewMode %s", viewMode != PLAY_MODE_PREVIEW ? "Export" : "Preview");
    mViewMode = viewMode;

    mContext = std::make_shared<MultimediaContext>();
    mContext->initialize();
    mContext->setPreviewInfo(previewInfo);
    mContext->setFrameworkType(frameworkType);
    mContext->setViewMode(viewMode);
    mContext->setNumOfGraphicBuffers(numGraphicBuffers);

    // Handed on weakly: the engine owns the players, and a strong pointer back could keep both
    // sides alive forever.
    const std::weak_ptr<VUVurevoruvo::TaskHandler> self = weak_from_this();
    auto mediaPlayer = makeMediaPlayer(mContext, self);
    if (mediaPlayer) {
        mediaPlayer->initialize();
        MM_LOGI("[%s] %s IPlayer initialized");
    } else {
        MM_LOGE("[%s] %s no player: playback and export requests are skipped");
    }
    auto analysisPlayer = makeAnalyzer(mContext, self);
    if (analysisPlayer) {
        analysisPlayer->initialize();
    } else {
        MM_LOGE("[%s] %s no analysis player: analysis requests are skipped");
    }
    std::weak_ptr<ZUGraphics::IGraphics> graphics;
    {
        // Publishing the players and reading mGraphics under one lock closes the gap with
        // attachGraphicsInterface on another thread: if that ran first, its pointer is found here;
        // if it runs later, it finds mPlayer. With two separate locks an interface could miss the
        // player.
        std::lock_guard<std::mutex> l(mLock);
        mPlayer = mediaPlayer;
        mAnalyzer = analysisPlayer;
        graphics = mGraphics;
    }
    if (mediaPlayer && !graphics.expired())
        mediaPlayer->attachGraphicsInterface(graphics);

    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(shared_from_this());
    if (auto libraries = mContext->getLibraryHandler())
        libraries->create();
    MM_LOGI("[%s] %s end");
}

// The order matters: the engine thread first takes the players down and replies, then the
// libraries go, and the looper stops last. Stopping the looper earlier would leave no thread to
// answer the wait.
void RoVivazevazo::finalize() {
    MM_LOGI("[%s] %s");
    std::shared_ptr<Task> response;
    const int32_t err = VUVurevoruvo::postAndAwaitResult(newTask(kWhatFinalize), &response);
    if (err != 0)
        MM_LOGE("[%s] %s failed");
    if (auto libraries = mContext ? mContext->getLibraryHandler() : nullptr)
        libraries->destroy();
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
}

// Stores the pointer for initialize and for the redraw in onShow, and passes it on at once when a
// player exists already. The player is called outside the lock.
void RoVivazevazo::attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) {
    std::shared_ptr<IMediaPlayer> mediaPlayer;
    {
        std::lock_guard<std::mutex> l(mLock);
        mGraphics = graphics;
        mediaPlayer = mPlayer;
    }
    if (mediaPlayer)
        mediaPlayer->attachGraphicsInterface(graphics);
}

void RoVivazevazo::start() {
    MM_LOGI("[%s] %s");
    newTask(kWhatStart)->post();
}

void RoVivazevazo::pause() {
    MM_LOGI("[%s] %s");
    newTask(kWhatPause)->post();
}

// Moves nothing by itself: the handler records the time and mode, and the next show uses them. A
// seekTo with 1500 followed by show makes the player show 1500 ms.
void RoVivazevazo::seekTo(int64_t seekTimeMs, SeekMode seekMode) {
    MM_LOGI("[%s] %s seekTimeMs %ld, seekMode %d", static_cast<long>(seekTimeMs), static_cast<int>(seekMode));
    auto task = newTask(kWhatSeekTo);
    task->setLong("seekTimeMs", seekTimeMs);
    task->setInt("seekMode", seekMode);
    task->post();
}

// The caller's task travels as payload inside a new one, whose code and handler steer it; onShow
// reads skipOptimization from the inner task.
void RoVivazevazo::show(const std::shared_ptr<Task>& showTask) {
    MM_LOGI("[%s] %s");
    auto task = newTask(kWhatShow);
    task->setSharedPtr("showTask", showTask);
    task->post();
}

// Goes straight to the player on the caller's thread; as a posted task it would first have to wait
// for the engine thread.
void RoVivazevazo::supersedeShow() {
    if (auto mediaPlayer = player())
        mediaPlayer->supersedeShow();
}

// Just the pointer is sent, and the element is read later on the engine thread, so changes made
// after this call can still show up in the conversion.
void RoVivazevazo::create(const std::shared_ptr<ZUCore::Element>& element) {
    MM_LOGI("[%s] %s elementType %s", element ? elementTypeName(element->getElementType()) : "null");
    auto task = newTask(kWhatCreate);
    task->setSharedPtr("element", element);
    task->post();
}

void RoVivazevazo::update(const std::shared_ptr<ZUCore::Element>& element) {
    MM_LOGI("[%s] %s elementType %s", element ? elementTypeName(element->getElementType()) : "null");
    auto task = newTask(kWhatUpdate);
    task->setSharedPtr("element", element);
    task->post();
}

void RoVivazevazo::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                          int index) {
    MM_LOGI("[%s] %s elementType %s, parentId %d, index %d", elementTypeName(elementType), parentId, index);
    auto task = newTask(kWhatAttach);
    task->setInt("elementType", elementType);
    task->setInt("parentId", parentId);
    task->setSharedPtr("childList", childList);
    task->setInt("index", index);
    task->post();
}

// Other element types are turned away here, before a task is made; onDetachElement does not check
// the type again.
void RoVivazevazo::detach(int elementType, int id) {
    if (elementType != ZUCore::ELEMENT_LAYER && elementType != ZUCore::ELEMENT_LAYERGROUP) {
        MM_LOGE("[%s] %s ElementType[%s] is not supported on Multimedia Engine element id = %d",
                elementTypeName(elementType), id);
        return;
    }
    MM_LOGI("[%s] %s elementType %s, id %d", elementTypeName(elementType), id);
    auto task = newTask(kWhatDetach);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    task->post();
}

void RoVivazevazo::remove(int elementType, int id) {
    MM_LOGD("[%s] %s elementType : %s, id : %d", elementTypeName(elementType), id);
    auto task = newTask(kWhatRemove);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    task->post();
}

// Sends the id alone; the transition is looked up when the task is handled, so it must be
// registered by then or the request is dropped.
void RoVivazevazo::attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = newTask(kWhatAttachAnimation);
    task->setSharedPtr("element", element);
    task->setInt("animation", animationId);
    task->post();
}

void RoVivazevazo::detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = newTask(kWhatDetachAnimation);
    task->setSharedPtr("element", element);
    task->setInt("animation", animationId);
    task->post();
}

void RoVivazevazo::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatClearAnimations);
    task->setSharedPtr("element", element);
    task->post();
}

// A reply without error has to carry surfaceHandle, since CHECK aborts the process otherwise;
// onWaitingTask keeps to this by setting both together.
int64_t RoVivazevazo::prepareVideoEncoder() {
    MM_LOGD("[%s] %s");
    std::shared_ptr<Task> response;
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatPrepareVideoEncoder), &response) != 0) {
        MM_LOGE("[%s] %s failed");
        return 0;
    }
    int64_t handle = 0;
    CHECK(response->findLong("surfaceHandle", &handle));
    return handle;
}

void RoVivazevazo::updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo, bool updateOriginalInfo) {
    MM_LOGI("[%s] %s  updateOriginalInfo = %d", updateOriginalInfo);
    auto task = newTask(kWhatUpdateExportInfo);
    task->setSharedPtr("exportInfo", exportInfo);
    task->setBool("updateOriginalInfo", updateOriginalInfo);
    task->post();
}

// Blocks until the engine thread has asked the player to pause. A pause at 2400 ms returns 2400; a
// missing player or a negative result comes back as an error and gives -1.
int64_t RoVivazevazo::pauseExport() {
    MM_LOGD("[%s] %s");
    std::shared_ptr<Task> response;
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatPauseExport), &response) != 0) {
        MM_LOGE("[%s] %s failed");
        return -1;
    }
    int64_t pausedTime = -1;
    CHECK(response->findLong("pausedTime", &pausedTime));
    return pausedTime;
}

// Waits although there is nothing to return, so that an existing player has been told to resume
// when this comes back. The time is also the position of the next show.
void RoVivazevazo::resumeExport(int64_t timeMs) {
    MM_LOGD("[%s] %s seekTimeMs = %ld", static_cast<long>(timeMs));
    auto task = newTask(kWhatResumeExport);
    task->setLong("pausedTime", timeMs);
    if (VUVurevoruvo::postAndAwaitResult(task) != 0)
        MM_LOGE("[%s] %s failed");
}

bool RoVivazevazo::isVideoRewritable() {
    std::shared_ptr<Task> response;
    bool rewritable = false;
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatIsVideoRewritable), &response) != 0) {
        MM_LOGE("[%s] %s failed");
    } else {
        CHECK(response->findBool("isRewritable", &rewritable));
    }
    MM_LOGI("[%s] %s check is rewritable. %d", rewritable);
    return rewritable;
}

// Answers on the caller's thread without a task; false before initialize has made the context.
bool RoVivazevazo::isDirty() {
    auto model = mContext ? mContext->getPlayerModel() : nullptr;
    return model && model->isDirty();
}

bool RoVivazevazo::needUpdate() {
    auto model = mContext ? mContext->getPlayerModel() : nullptr;
    return model && model->needUpdate();
}

// Asked directly so that a busy engine thread does not delay the caller; the copy from player()
// outlives a finalize running at the same time.
int64_t RoVivazevazo::getCurrentMediaPosition() {
    auto mediaPlayer = player();
    if (!mediaPlayer) {
        MM_LOGI("[%s] %s mPlayer is null, return 0 force. ");
        return 0;
    }
    return mediaPlayer->getCurrentMediaPosition();
}

int64_t RoVivazevazo::getCurrentAnalyzedPosition() {
    auto analysisPlayer = analyzer();
    if (!analysisPlayer) {
        MM_LOGI("[%s] %s mAnalyzer is null, return 0 force. ");
        return 0;
    }
    return analysisPlayer->getCurrentMediaPosition();
}

void RoVivazevazo::updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) {
    MM_LOGD("[%s] %s enter");
    auto task = newTask(kWhatUpdateAnalyzeInfo);
    task->setSharedPtr("analyzeInfo", analyzeInfo);
    task->post();
}

void RoVivazevazo::startAnalyze() {
    MM_LOGD("[%s] %s enter");
    newTask(kWhatStartAnalyze)->post();
}

void RoVivazevazo::stopAnalyze() {
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatStopAnalyze)) != 0)
        MM_LOGE("[%s] %s failed");
}

int64_t RoVivazevazo::pauseAnalyze() {
    MM_LOGD("[%s] %s");
    std::shared_ptr<Task> response;
    if (VUVurevoruvo::postAndAwaitResult(newTask(kWhatPauseAnalyze), &response) != 0) {
        MM_LOGE("[%s] %s failed");
        return -1;
    }
    int64_t pausedTime = -1;
    CHECK(response->findLong("pausedTime", &pausedTime));
    return pausedTime;
}

void RoVivazevazo::resumeAnalyze(int64_t timeMs) {
    auto task = newTask(kWhatResumeAnalyze);
    task->setLong("resumeAnalyzeTime", timeMs);
    task->post();
}

void RoVivazevazo::setSolutionManager(const std::shared_ptr<AnalyzeSolutionManager>& solutionManager) {
    auto task = newTask(kWhatSetSolutionManager);
    task->setSharedPtr("solutionManager", solutionManager);
    task->post();
}

// Both overloads post the same code; the handler tells them apart by what the task carries. A null
// detectionInfo leaves neither a detection nor coordinates, and the handler does nothing.
void RoVivazevazo::changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) {
    MM_LOGI("[%s] %s enter");
    auto task = newTask(kWhatChangePortraitVideoFocus);
    task->setInt("itemId", itemId);
    task->setSharedPtr("detectionInfo", detectionInfo);
    task->post();
}

void RoVivazevazo::changePortraitVideoFocus(int itemId, int focusX, int focusY) {
    MM_LOGI("[%s] %s enter");
    auto task = newTask(kWhatChangePortraitVideoFocus);
    task->setInt("itemId", itemId);
    task->setInt("focusX", focusX);
    task->setInt("focusY", focusY);
    task->post();
}

// The key is keyFrames although one key frame is sent; onChangePortraitVideoKeyFrame looks it up
// by that exact name and aborts when it is missing.
void RoVivazevazo::changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame) {
    MM_LOGI("[%s] %s enter");
    auto task = newTask(kWhatChangePortraitVideoKeyFrame);
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrames", keyFrame);
    task->post();
}

void RoVivazevazo::changePortraitVideoKeyFrameList(int itemId,
                                                   std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) {
    MM_LOGI("[%s] %s enter");
    auto task = newTask(kWhatChangePortraitVideoKeyFrameList);
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrameList", keyFrameList);
    task->post();
}

void RoVivazevazo::deletePortraitVideoKeyFrame(int itemId, int keyFrameId) {
    MM_LOGI("[%s] %s enter");
    auto task = newTask(kWhatDeletePortraitVideoKeyFrame);
    task->setInt("itemId", itemId);
    task->setInt("keyFrameId", keyFrameId);
    task->post();
}

// Called by the players and by onShow. Type 100 with detail 2 is not passed up from here but
// posted to the engine thread, whose handler sends the notice itself; a show-done event of type 3,
// or a task lacking either field, goes straight to the controller.
void RoVivazevazo::notifyControllerListener(const std::shared_ptr<Task>& task) {
    if (!task)
        return;
    int32_t type = 0;
    int32_t detail = 0;
    if (task->findInt("type", &type) && type == kControllerErrorType && task->findInt("detail", &detail) &&
        detail == kCodecReclaimedDetail) {
        MM_LOGI("[%s] %s codec reclaimed happens. notify internally.");
        newTask(kWhatCodecReclaimed)->post();
        return;
    }
    forward(Upward::kController, task);
}

void RoVivazevazo::notifyAnalyzerListener(const std::shared_ptr<Task>& task) {
    forward(Upward::kAnalyzer, task);
}

void RoVivazevazo::notifyPortraitVideoListener(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s event : EventType::PORTRAIT_VIDEO_UPDATED");
    forward(Upward::kPortraitVideo, task);
}

// Works on the calling thread with a strong copy of the controller and without mLock, so the
// controller may call back into the engine. Once the controller is gone the notification is
// dropped.
void RoVivazevazo::forward(Upward kind, const std::shared_ptr<Task>& task) {
    auto multimedia = controller();
    if (!multimedia)
        return;
    switch (kind) {
        case Upward::kController:
            multimedia->notifyControllerListener(task);
            break;
        case Upward::kAnalyzer:
            multimedia->notifyAnalyzerListener(task);
            break;
        case Upward::kPortraitVideo:
            multimedia->notifyPortraitVideoListener(task);
            break;
    }
}

// The engine-thread side of the posted operations. Handlers read arguments with the keys the
// posting method used; CHECK aborts on a missing required one, so the two ends must be changed
// together. An unknown code aborts as well.
void RoVivazevazo::onTaskReceived(const std::shared_ptr<Task>& task) {
    const uint32_t what = task->what();
    switch (what) {
        case kWhatStart:
            // player() is asked anew for each task because kWhatFinalize empties mPlayer; a start
            // or pause arriving later is logged and skipped.
            if (auto p = player()) {
                p->start();
            } else {
                MM_LOGE("[%s] %s no player, start skipped");
            }
            break;
        case kWhatPause:
            if (auto p = player()) {
                // The paused position becomes the position of the next show: after a pause at 3200
                // ms, show without a seek uses 3200, with the mode of the last seekTo.
                const int64_t pausedMs = p->pause();
                // A failed pause keeps the position of the next show.
                if (pausedMs >= 0)
                    mSeekTimeMs = pausedMs;
            } else {
                MM_LOGE("[%s] %s no player, pause skipped");
            }
            break;
        case kWhatSeekTo: {
            int64_t seekTimeMs = 0;
            int32_t seekMode = 0;
            CHECK(task->findLong("seekTimeMs", &seekTimeMs));
            CHECK(task->findInt("seekMode", &seekMode));
            // Written and read on the engine thread, so these two fields need no lock.
            mSeekTimeMs = seekTimeMs;
            mSeekMode = static_cast<SeekMode>(seekMode);
            break;
        }
        case kWhatShow:
            onShow(task);
            break;
        // Creation and update take the same conversion; no difference between them survives past
        // this point.
        case kWhatCreate:
        case kWhatUpdate:
            onCreateElement(task);
            break;
        case kWhatAttach:
            onAttachElement(task);
            break;
        case kWhatDetach:
            onDetachElement(task);
            break;
        case kWhatRemove:
            onRemoveElement(task);
            break;
        case kWhatAttachAnimation:
            onAttachAnimation(task);
            break;
        case kWhatDetachAnimation:
            onDetachAnimation(task);
            break;
        case kWhatClearAnimations:
            onClearAnimation(task);
            break;
        case kWhatUpdateExportInfo:
            onUpdateExportInfo(task);
            break;
        case kWhatSetSolutionManager:
            onSetSolutionManager(task);
            break;
        case kWhatUpdateAnalyzeInfo:
            onUpdateAnalyzeInfo(task);
            break;
        case kWhatStartAnalyze:
            onStartAnalyze(task);
            break;
        case kWhatResumeAnalyze:
            onResumeAnalyze(task);
            break;
        case kWhatCodecReclaimed:
            onHandleCodecReclaimed(task);
            break;
        case kWhatChangePortraitVideoFocus:
            onChangePortraitVideoFocus(task);
            break;
        case kWhatChangePortraitVideoKeyFrame:
            onChangePortraitVideoKeyFrame(task);
            break;
        case kWhatChangePortraitVideoKeyFrameList:
            onChangePortraitVideoKeyFrameList(task);
            break;
        case kWhatDeletePortraitVideoKeyFrame:
            onDeletePortraitVideoKeyFrame(task);
            break;
        // These callers block for a reply. A new waiting code needs a case here and one in
        // onWaitingTask, whose default aborts.
        case kWhatFinalize:
        case kWhatPrepareVideoEncoder:
        case kWhatPauseExport:
        case kWhatResumeExport:
        case kWhatIsVideoRewritable:
        case kWhatStopAnalyze:
        case kWhatPauseAnalyze:
            onWaitingTask(task);
            break;
        default:
            MM_LOGE("[%s] %s undefined task %d", static_cast<int>(what));
            TRESPASS();
    }
}

// Fills one reply per task and posts it at the end, so a case leaves by break; returning early
// would leave the caller blocked.
void RoVivazevazo::onWaitingTask(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyToken;
    CHECK(task->senderAwaitsResponse(&replyToken));
    auto reply = std::make_shared<Task>();
    switch (task->what()) {
        case kWhatFinalize: {
            std::shared_ptr<IMediaPlayer> mediaPlayer;
            std::shared_ptr<IAnalyzer> analysisPlayer;
            {
                // Taken out under the lock, finalized outside it: a player's thread may still be
                // notifying, and forward needs mLock to read the controller, so waiting for that
                // thread with the lock held could hang. From here on player() and analyzer()
                // return null.
                std::lock_guard<std::mutex> l(mLock);
                mediaPlayer = std::move(mPlayer);
                analysisPlayer = std::move(mAnalyzer);
                mPlayer.reset();
                mAnalyzer.reset();
            }
            if (mediaPlayer)
                mediaPlayer->finalize();
            mediaPlayer.reset();
            if (analysisPlayer)
                analysisPlayer->finalize();
            reply->setInt("err", 0);
            break;
        }
        case kWhatPrepareVideoEncoder: {
            auto mediaPlayer = player();
            // The handle decides the outcome: with 0, from a missing player or a failed encoder,
            // neither err nor surfaceHandle is put into the reply.
            const int64_t handle = mediaPlayer ? mediaPlayer->prepareVideoEncoder() : 0;
            if (!mediaPlayer)
                MM_LOGE("[%s] %s no player, encoder not prepared");
            if (handle != 0) {
                reply->setInt("err", 0);
                reply->setLong("surfaceHandle", handle);
            }
            break;
        }
        case kWhatPauseExport: {
            auto mediaPlayer = player();
            // Unlike kWhatPause, this reports the time to the caller and leaves mSeekTimeMs alone;
            // resumeExport brings a time back.
            const int64_t time = mediaPlayer ? mediaPlayer->pause() : -1;
            // A failed pause is a failure of the request, not a paused time of -1.
            reply->setInt("err", time < 0 ? kReplyFailed : 0);
            reply->setLong("pausedTime", time);
            break;
        }
        case kWhatResumeExport: {
            int64_t pausedTime = 0;
            CHECK(task->findLong("pausedTime", &pausedTime));
            // Kept so that a later show without a seek starts from the resumed time.
            mSeekTimeMs = pausedTime;
            auto mediaPlayer = player();
            if (mediaPlayer) {
                mediaPlayer->resume(mSeekTimeMs);
            } else {
                MM_LOGE("[%s] %s no player, resume skipped");
            }
            reply->setInt("err", mediaPlayer ? 0 : kReplyFailed);
            break;
        }
        case kWhatIsVideoRewritable: {
            // Missing export info counts as a plain no with err 0, not as a failed request.
            auto exportInfo = mContext ? mContext->getExportInfo() : nullptr;
            const bool rewritable = exportInfo && exportInfo->isRewritable();
            MM_LOGI_AS("onTaskReceived", "[%s] %s IS_REWRITABLE %d", rewritable);
            reply->setInt("err", 0);
            reply->setBool("isRewritable", rewritable);
            break;
        }
        case kWhatStopAnalyze: {
            MM_LOGI_AS("onStopAnalyze", "[%s] %s enter");
            auto analysisPlayer = analyzer();
            if (analysisPlayer) {
                analysisPlayer->stop();
            } else {
                MM_LOGE_AS("onStopAnalyze", "[%s] %s no analysis player, stop skipped");
            }
            MM_LOGI_AS("onStopAnalyze", "[%s] %s end");
            reply->setInt("err", analysisPlayer ? 0 : kReplyFailed);
            break;
        }
        case kWhatPauseAnalyze: {
            MM_LOGI_AS("onPauseAnalyze", "[%s] %s enter");
            auto analysisPlayer = analyzer();
            if (!analysisPlayer)
                MM_LOGE_AS("onPauseAnalyze", "[%s] %s no analysis player, pause skipped");
            // A negative time, also the -1 for a missing player, is turned into an error below; 0
            // is a valid paused time.
            const int64_t time = analysisPlayer ? analysisPlayer->pause() : -1;
            reply->setInt("err", time < 0 ? kReplyFailed : 0);
            reply->setLong("pausedTime", time);
            break;
        }
        default:
            TRESPASS();
    }
    reply->postReply(replyToken);
}

// Shows the current position in one of two ways: a redraw by the graphics interface alone when
// nothing has changed, or a full show by the player, which sends its own notification.
void RoVivazevazo::onShow(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> value;
    task->findSharedPtr("showTask", &value);
    auto showTask = std::static_pointer_cast<Task>(value);
    // Starts as true, so the redraw needs an explicit false; a show without an inner task or
    // without that field goes to the player.
    bool skipOptimization = true;
    if (showTask)
        showTask->findBool("skipOptimization", &skipOptimization);

    std::shared_ptr<ZUGraphics::IGraphics> graphics;
    {
        std::lock_guard<std::mutex> l(mLock);
        graphics = mGraphics.lock();
    }
    // Nothing changed and no seek since the last show: draw the current scene again. Without a graphics
    // interface the player shows instead.
    if (!skipOptimization && !isDirty() && !needUpdate() && graphics) {
        MM_LOGD("[%s] %s graphic show called seekTimeMs = %ld", static_cast<long>(mSeekTimeMs));
        auto targets = std::make_shared<std::vector<ZUGraphics::RenderTargetInfo>>();
        targets->push_back(
            {static_cast<ZUGraphics::RenderTargetPoolType>(0), ZUGraphics::RenderTargetInfo::kKeepPreviousFrame});
        graphics->render(ZUGraphics::IGraphics::kSameFrameTimeMs, targets, false);
        // The player is not involved on this path, so the show-done event is made here. With
        // mSeekTimeMs at 1500 it carries type 3, detail -1, extension -1 and extension2 1500; type
        // 3 passes through notifyControllerListener without being held back.
        auto done = std::make_shared<Task>();
        done->setInt("type", kShowDoneType);
        done->setInt("detail", -1);
        done->setInt("extension", -1);
        done->setLong("extension2", mSeekTimeMs);
        notifyControllerListener(done);
        return;
    }
    MM_LOGD("[%s] %s multimedia show called seekTimeMs = %ld", static_cast<long>(mSeekTimeMs));
    if (auto mediaPlayer = player()) {
        mediaPlayer->show(mSeekTimeMs, mSeekMode);
    } else {
        MM_LOGE("[%s] %s no player, show skipped");
    }
}

void RoVivazevazo::onCreateElement(const std::shared_ptr<Task>& task) {
    MM_LOGD("[%s] %s enter");
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr("element", &value));
    // The cast is unchecked, because the task stores an untyped pointer; create and update must
    // have stored a ZUCore::Element.
    mContext->getCoreConverter()->convert(std::static_pointer_cast<ZUCore::Element>(value));
}

void RoVivazevazo::onAttachElement(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, parentId = 0, index = 0;
    std::shared_ptr<void> childList;
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("parentId", &parentId));
    CHECK(task->findSharedPtr("childList", &childList));
    CHECK(task->findInt("index", &index));
    mContext->getPlayerModel()->attachElement(elementType, parentId,
                                              std::static_pointer_cast<std::vector<int>>(childList), index);
}

void RoVivazevazo::onDetachElement(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, id = 0;
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("id", &id));
    mContext->getPlayerModel()->detachElement(elementType, id);
    // A plain layer is done once the model has dropped it. For a layer group the player is told as
    // well, after the model; that call waits, so the engine thread takes no further task until it
    // returns.
    if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
        if (auto mediaPlayer = player())
            mediaPlayer->detachElement(ZUCore::ELEMENT_LAYERGROUP, id);
    }
}

void RoVivazevazo::onRemoveElement(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, id = 0;
    CHECK(task->findInt("elementType", &elementType));
    CHECK(task->findInt("id", &id));
    // Contents and animations are removed from their managers, items and layers through the player
    // model. Layer groups and other types fall to the default and are ignored.
    switch (elementType) {
        case ZUCore::ELEMENT_CONTENT:
            mContext->getContentManager()->remove(id);
            break;
        case ZUCore::ELEMENT_ITEM:
            mContext->getPlayerModel()->removeItem(id);
            break;
        case ZUCore::ELEMENT_LAYER:
            mContext->getPlayerModel()->removeLayer(id);
            break;
        case ZUCore::ELEMENT_ANIMATION:
            mContext->getAnimationManager()->remove(id);
            break;
        default:
            break;
    }
}

// Reads the pair that attachAnimation and detachAnimation send. The result is null both when
// nothing is found under the id and when the animation is not a transition; the two outputs are
// filled in either way, and the element may itself be null.
std::shared_ptr<TransitionAnimation> RoVivazevazo::taskTransition(const std::shared_ptr<Task>& task,
                                                                   std::shared_ptr<ZUCore::Element>* element,
                                                                   int32_t* animationId) {
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr("element", &value));
    CHECK(task->findInt("animation", animationId));
    *element = std::static_pointer_cast<ZUCore::Element>(value);
    auto transition =
        std::dynamic_pointer_cast<TransitionAnimation>(mContext->getAnimationManager()->get(*animationId));
    if (!transition)
        MM_LOGI("[%s] %s animation is nullptr");
    return transition;
}

void RoVivazevazo::onAttachAnimation(const std::shared_ptr<Task>& task) {
    std::shared_ptr<ZUCore::Element> element;
    int32_t animationId = 0;
    auto transition = taskTransition(task, &element, &animationId);
    if (!transition)
        return;
    MM_LOGI("[%s] %s transition animation[%d] first target[%d], second target[%d]", animationId,
            itemIdOf(transition->getFirstTarget()), itemIdOf(transition->getSecondTarget()));
    // A null element gives no layer. The lookup key is built from type and id by requestKey, not
    // taken as the bare id; onDetachAnimation builds the same key but asks the player model
    // instead of the layer manager.
    auto layer =
        element ? mContext->getLayerManager()->get(CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, element->getId()))
                : nullptr;
    if (!layer) {
        MM_LOGD("[%s] %s layer is nullptr %d", static_cast<int>(task->what()));
        return;
    }
    layer->attachTransitionAnimation(transition);
}

void RoVivazevazo::onDetachAnimation(const std::shared_ptr<Task>& task) {
    std::shared_ptr<ZUCore::Element> element;
    int32_t animationId = 0;
    auto transition = taskTransition(task, &element, &animationId);
    if (!transition)
        return;
    auto layer = element ? mContext->getPlayerModel()->getMediaLayer(
                               CoreConverter::requestKey(ZUCore::ELEMENT_LAYER, element->getId()))
                         : nullptr;
    if (!layer) {
        MM_LOGD("[%s] %s layer is nullptr %d", static_cast<int>(task->what()));
        return;
    }
    layer->detachTransitionAnimation(transition);
}

// Animations other than transitions are not mirrored into the multimedia timeline.
void RoVivazevazo::onClearAnimation(const std::shared_ptr<Task>&) {}

void RoVivazevazo::onUpdateExportInfo(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> value;
    bool updateOriginalInfo = false;
    CHECK(task->findSharedPtr("exportInfo", &value));
    CHECK(task->findBool("updateOriginalInfo", &updateOriginalInfo));
    auto exportInfo = std::static_pointer_cast<ZUCore::ExportInfo>(value);
    // The flag chooses the receiver: without it the record is converted into the engine's form,
    // with it the edit-model record goes to the player unconverted.
    if (!updateOriginalInfo) {
        mContext->getCoreConverter()->convert(exportInfo);
    } else if (auto mediaPlayer = player()) {
        mediaPlayer->updateInputTrackInfo(exportInfo);
    } else {
        MM_LOGE("[%s] %s no player, input track description not updated");
    }
}

void RoVivazevazo::onSetSolutionManager(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<void> value;
    // Not wrapped in CHECK: a missing or null manager reaches the context as null.
    task->findSharedPtr("solutionManager", &value);
    mContext->setSolutionManager(std::static_pointer_cast<AnalyzeSolutionManager>(value));
}

void RoVivazevazo::onUpdateAnalyzeInfo(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr("analyzeInfo", &value));
    // The converter leaves its result in the context, from where it is copied below, so that
    // record is read after a successful conversion and not otherwise.
    if (!mContext->getCoreConverter()->convert(std::static_pointer_cast<ZUCore::AnalyzeInfo>(value))) {
        MM_LOGE("[%s] %s analyze request refused, nothing queued");
        return;
    }
    // Each queued request is a record of its own: a later conversion must not rewrite one still waiting.
    auto converted = mContext->getAnalyzeInfo();
    // Copied field by field: a field added to AnalyzeInfo has to be added here too, or queued
    // requests carry its default.
    auto request = std::make_shared<AnalyzeInfo>();
    request->setItem(converted->getItem());
    request->setType(converted->getType());
    request->setAnalyzedDataPath(converted->getAnalyzedDataPath());
    request->setExtension(converted->getExtension());
    request->setAnalyzeIntervalMs(converted->getIntervalMs());
    if (auto analysisPlayer = analyzer()) {
        analysisPlayer->addAnalyzeRequest(request);
    } else {
        MM_LOGE("[%s] %s no analysis player, request skipped");
    }
}

void RoVivazevazo::onStartAnalyze(const std::shared_ptr<Task>&) {
    MM_LOGI("[%s] %s enter");
    // The context's latest record serves as the check that something was requested, and for the
    // log; the analysis player works from its own queue, filled by onUpdateAnalyzeInfo.
    auto request = mContext->getAnalyzeInfo();
    auto item = request ? request->getItem() : nullptr;
    if (!item) {
        MM_LOGE("[%s] %s no analyze request, nothing to start");
        return;
    }
    MM_LOGI("[%s] %s Info -> id : %d, ContentType : %d, AnalyzeType : %d, Path : %s", item->getID(),
            item->getContentType(), request->getType(), request->getAnalyzedDataPath().c_str());
    if (auto analysisPlayer = analyzer()) {
        analysisPlayer->start();
    } else {
        MM_LOGE("[%s] %s no analysis player, start skipped");
    }
    MM_LOGI("[%s] %s end");
}

void RoVivazevazo::onResumeAnalyze(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter");
    int64_t time = 0;
    CHECK(task->findLong("resumeAnalyzeTime", &time));
    if (auto analysisPlayer = analyzer()) {
        analysisPlayer->resume(time);
    } else {
        MM_LOGE("[%s] %s no analysis player, resume skipped");
    }
    MM_LOGI("[%s] %s end");
}

void RoVivazevazo::onHandleCodecReclaimed(const std::shared_ptr<Task>&) {
    MM_LOGI("[%s] %s Codec Reclaimed Event Happened viewMode %d", static_cast<int>(mViewMode));
    // Built anew, since the posted task carries no fields. It must go out through forward:
    // notifyControllerListener would recognise the pair 100 and 2 and post it again, round and
    // round.
    auto notification = std::make_shared<Task>();
    notification->setInt("type", kControllerErrorType);
    notification->setInt("detail", kCodecReclaimedDetail);
    forward(Upward::kController, notification);
}

void RoVivazevazo::onChangePortraitVideoFocus(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter ");
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    std::shared_ptr<void> value;
    task->findSharedPtr("detectionInfo", &value);
    // -1 marks coordinates that were not sent. A detection takes precedence; otherwise both must
    // be 0 or more, so (320, 180) and (0, 0) are passed on and (320, -1) is dropped.
    int32_t focusX = -1, focusY = -1;
    task->findInt("focusX", &focusX);
    task->findInt("focusY", &focusY);
    auto mediaPlayer = player();
    if (auto in = std::static_pointer_cast<ZUCore::_detectionInfo>(value)) {
        auto detection = std::make_shared<_detectionInfo>();
        mContext->getCoreConverter()->convertPVDetectionInfo(*detection, *in);
        if (mediaPlayer)
            mediaPlayer->changePortraitVideoFocus(mSeekTimeMs, itemId, detection);
    } else if (focusX >= 0 && focusY >= 0) {
        MM_LOGI("[%s] %s focusX = %d, focusY = %d", focusX, focusY);
        if (mediaPlayer)
            mediaPlayer->changePortraitVideoFocus(mSeekTimeMs, itemId, focusX, focusY);
    }
}

namespace {

// The edit-model record under `key` converted into a fresh engine record; null when the task carries none.
template <typename Out, typename In>
std::shared_ptr<Out> convertedRecord(const std::shared_ptr<Task>& task, const char* key, CoreConverter& converter,
                                     bool (CoreConverter::*convert)(Out&, In&)) {
    // In and Out are deduced from the converter method passed in, so that choice also fixes the
    // type the stored pointer is cast to. A missing key aborts, while a null pointer under the key
    // yields null.
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr(key, &value));
    auto in = std::static_pointer_cast<In>(value);
    if (!in)
        return nullptr;
    auto out = std::make_shared<Out>();
    (converter.*convert)(*out, *in);
    return out;
}

}  // namespace

void RoVivazevazo::onChangePortraitVideoKeyFrame(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter ");
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    auto keyFrame =
        convertedRecord(task, "keyFrames", *mContext->getCoreConverter(), &CoreConverter::convertPVKeyFrame);
    if (!keyFrame)
        return;
    if (auto mediaPlayer = player())
        mediaPlayer->changePortraitVideoKeyFrame(itemId, keyFrame);
}

void RoVivazevazo::onChangePortraitVideoKeyFrameList(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter ");
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    auto list =
        convertedRecord(task, "keyFrameList", *mContext->getCoreConverter(), &CoreConverter::convertPVKeyFrameList);
    if (!list)
        return;
    if (auto mediaPlayer = player())
        mediaPlayer->changePortraitVideoKeyFrameList(itemId, list);
}

void RoVivazevazo::onDeletePortraitVideoKeyFrame(const std::shared_ptr<Task>& task) {
    MM_LOGI("[%s] %s enter ");
    int32_t itemId = 0, keyFrameId = 0;
    CHECK(task->findInt("itemId", &itemId));
    CHECK(task->findInt("keyFrameId", &keyFrameId));
    // Ids from 0 up are accepted; a negative one ends the request here, before the player is
    // asked.
    if (keyFrameId < 0)
        return;
    if (auto mediaPlayer = player())
        mediaPlayer->deletePortraitVideoKeyFrame(itemId, keyFrameId);
}

}  // namespace ROVivazevazo
