// Runs preview playback and export of one timeline by turning public calls into tasks that are
// handled one after another on the player's own looper. Control calls such as start, pause and
// stop post a task and block for its reply; show and the portrait-video edits post and return, so
// their outcome comes back through the listener. Events from processors, renderers and the encoder
// arrive over EventBus; they are forwarded to the listener, posted back to the player, or both, so
// that changes to the media setup are made in the task handlers. The handlers share mSession with
// the setup object, which does the actual media work, while mState records where the player
// stands. initialize must come first, because it creates the looper and subscribes to the events,
// and finalize takes the looper down again.
#define LOG_TAG "Player"
#include "ROVivazevazo/Player/Player.h"

#include <media/stagefright/foundation/ADebug.h>
#include <utils/ThreadDefs.h>

#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Dispatch/MediaClock.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "editmodel/ExportInfo.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

constexpr int kViewPreview = 0;
constexpr int kViewExport = 1;
constexpr int kElementLayerGroup = 3;
// Equals -EINVAL on Linux; replied when a pause task finds a view mode that is neither preview nor
// export.
constexpr int32_t kInvalidArgument = -22;

// Reads a shared object out of a task under the given key. The task holds it as a void pointer, so
// T has to be the very type the sender stored: the static cast checks nothing. A missing key
// aborts the process through CHECK, which makes the key part of the contract between sender and
// handler.
template <typename T>
std::shared_ptr<T> sharedOf(const std::shared_ptr<Task>& task, const char* key) {
    std::shared_ptr<void> value;
    CHECK(task->findSharedPtr(key, &value));
    return std::static_pointer_cast<T>(value);
}

}  // namespace

// Fills the session before the setup object is made from it. shared_from_this cannot be used
// inside a constructor, so everything that needs an owning pointer, namely handler registration
// and the first task, waits for initialize. A null context is tolerated: the timeline is then null
// and the view mode falls back to preview.
Player::Player(const std::shared_ptr<MultimediaContext>& context,
               const std::weak_ptr<VUVurevoruvo::TaskHandler>& listener)
    : mListener(listener) {
    MM_LOGI_AS("Player", "[%s] %s frameworkType = %d viewMode = %d", context ? context->getFrameworkType() : 0,
               context ? context->getViewMode() : 0);
    mSession.context = context;
    mSession.timeline = context ? context->getPlayerModel() : nullptr;
    mSession.viewMode = context ? context->getViewMode() : kViewPreview;
    mSession.videoPools = std::make_shared<VideoPoolMap>();
    mSession.audioPools = std::make_shared<AudioPoolMap>();
    mSession.clock = std::make_shared<MediaClock>();
    // The callbacks give the setup access to the player without knowing its type. This one locks
    // the weak graphics reference on each call, so a caller gets a null pointer once the graphics
    // object is gone, and a later attachGraphicsInterface takes effect without touching the
    // session.
    mSession.graphics = [this] {
        std::lock_guard<std::mutex> l(mGraphicsLock);
        return mGraphics.lock();
    };
    mSession.notify = [this](int type, int detail, int extension, int64_t extension2) {
        notifyToListener(type, detail, extension, extension2);
    };
    mSession.state = [this] { return mState.load(); };
    // Lets the setup run the full stop sequence itself. It calls onStop directly and not through a
    // task, so the setup has to call it from a place where running the player's handlers is
    // allowed.
    mSession.stop = [this] { onStop(); };
    // Made last because it receives a pointer to the session, whose fields and callbacks are
    // filled in above. The session is a member of the player, so the setup must not outlive it.
    mSetup = makePlayerSetup(&mSession);
}

// Takes things down in dependency order: event subscriptions first, then media, then the looper,
// and the setup last, because onStop still works through it. After finalize the looper is already
// null and the middle part is skipped.
Player::~Player() {
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] ~Player", kLogModule);
    // No publisher may reach this object any more.
    unregisterListeners();
    if (mLooper) {
        // With no reference left no task of this player can run: finish here, on the destroying thread.
        if (mState == kStatePlaying || mState == kStateShown || mState == kStatePaused)
            onStop();
        // The state is moved on before the looper stops, so anything that asks through the
        // session's state callback sees a finalized player.
        mState = kStateFinalized;
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] ~Player out", kLogModule);
    mSetup.reset();
}

// Posts the task and blocks the calling thread until onWaitingTask has posted its reply; the
// result is the error the handler stored. Calling it from one of this player's own handlers would
// wait for an answer that the same thread still has to produce. Callers that need more than the
// error pass a reply pointer, the others pass null.
int Player::awaitTask(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply) {
    return VUVurevoruvo::postAndAwaitResult(task, reply);
}

// Creates the looper, registers the player with it and waits until the init task has set the state
// and subscribed to the events. When it returns 0 the player is ready to receive both tasks and
// events. An existing looper means the work is done and the call is a no-op; finalize clears that
// pointer, so initialize can then build a new looper.
int Player::initialize() {
    if (mLooper) {
        MM_LOGI("[%s] %s already initialized");
        return 0;
    }
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    // Registration needs a shared pointer to the player, so the object must already be owned by a
    // shared_ptr. It comes before the first post, as the looper has to know the handler it is to
    // deliver to.
    mLooper->registerHandler(shared_from_this());
    std::shared_ptr<Task> reply;
    const int err = awaitTask(std::make_shared<Task>(kWhatInit, shared_from_this()), &reply);
    if (err != 0)
        MM_LOGE("[%s] %s failed err %d", err);
    return err;
}

// Waits for onStart and passes its result on. kAlreadyPlaying is not treated as a failure, but it
// also sends no export-started notice, so the listener hears of one start once. Other failures are
// just logged here, because onStart has already told the listener about those it finds.
int Player::start() {
    std::shared_ptr<Task> reply;
    const int err = awaitTask(std::make_shared<Task>(kWhatStart, shared_from_this()), &reply);
    if (err == kAlreadyPlaying) {
        MM_LOGI("[%s] %s Player already playing");
    } else if (err != 0) {
        MM_LOGE("[%s] %s failed err %d", err);
    } else if (mSession.viewMode == kViewExport) {
        notifyToListener(kTypeExportStarted, 0, 0, 0);
    }
    return err;
}

// Returns the position in milliseconds at which playback or export stopped, or -1 on failure. The
// listener gets a different error code for a failed export pause than for a failed preview pause,
// and in export mode a success is announced as well.
int64_t Player::pause() {
    std::shared_ptr<Task> reply;
    const int err = awaitTask(std::make_shared<Task>(kWhatPause, shared_from_this()), &reply);
    if (err != 0) {
        MM_LOGE("[%s] %s failed err %d", err);
        notifyToListener(kTypeError, mSession.viewMode != kViewPreview ? kErrorExportPause : kErrorPause, 0, 0);
        return -1;
    }
    // Stays -1 if the reply carries no position, so a caller cannot mistake a missing value for
    // position 0.
    int64_t pausedTime = -1;
    reply->findLong("pausedTime", &pausedTime);
    if (mSession.viewMode == kViewExport)
        notifyToListener(kTypeExportPaused, 0, 0, 0);
    return pausedTime;
}

int Player::stop() {
    const int err = awaitTask(std::make_shared<Task>(kWhatStop, shared_from_this()), nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s failed err %d", err);
        notifyToListener(kTypeError, kErrorStop, 0, 0);
    }
    return err;
}

// Ends the player in two stages: the task stops running media on the looper and marks the state
// finalized, then the calling thread stops the looper and drops it. The task has to be answered
// first, since a stopped looper would no longer deliver it. The looper goes even when the task
// reported an error.
int Player::finalize() {
    const int err = awaitTask(std::make_shared<Task>(kWhatFinalize, shared_from_this()), nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s failed err %d", err);
        notifyToListener(kTypeError, kErrorStop, 0, 0);
    }
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
        MM_LOGI("[%s] %s Player Message Looper died");
    }
    return err;
}

// Posts a seek-and-display request and returns at once. The target travels inside the task and
// reaches the session when the handler runs, so a show waiting in the queue does not disturb the
// position used by tasks ahead of it. The outcome arrives as a show-done or an error notification.
void Player::show(int64_t seekTimeMs, SeekMode seekMode) {
    MM_LOGI("[%s] %s enter seekTimeMs %ld, seekMode %d", static_cast<long>(seekTimeMs), static_cast<int>(seekMode));
    auto task = std::make_shared<Task>(kWhatShow, shared_from_this());
    task->setLong("seekTimeMs", seekTimeMs);
    task->setInt("seekMode", seekMode);
    task->post();
}

// Acts on the setup straight from the calling thread without queueing, so it can reach a video
// seek while the looper is still busy with an earlier show.
void Player::supersedeShow() {
    if (mSetup)
        mSetup->supersedeVideoSeek();
}

// Answers on the calling thread without a task. In export the position is that of the last media
// sample the setup reports, in preview the last video frame the clock has seen rendered. An
// unknown view mode is logged and gives 0.
int64_t Player::getCurrentMediaPosition() const {
    switch (mSession.viewMode) {
        case kViewExport:
            return mSetup ? mSetup->getLastMediaSampleTimeMs() : 0;
        case kViewPreview:
            return mSession.clock->getLastRenderedVideoTimeMs();
        default:
            MM_LOGE("[%s] %s wrong viewMode %d", mSession.viewMode);
            return 0;
    }
}

// Continues a paused export from the given position. The handler passes the value to the setup's
// onResumeExport and does not check the view mode, so this call belongs to export mode.
int Player::resume(int64_t pausedTimeMs) {
    auto task = std::make_shared<Task>(kWhatResumeExport, shared_from_this());
    task->setLong("pausedTime", pausedTimeMs);
    const int err = awaitTask(task, nullptr);
    if (err != 0) {
        MM_LOGE("[%s] %s failed err %d", err);
        notifyToListener(kTypeError, kErrorResume, 0, 0);
    }
    return err;
}

// Keeps a weak reference, so the player does not extend the life of the graphics object. The lock
// pairs with the one in the session's graphics callback, which may run on another thread.
void Player::attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) {
    std::lock_guard<std::mutex> l(mGraphicsLock);
    mGraphics = graphics;
}

// Returns the encoder's surface as an integer handle, with 0 standing for failure. A reply with
// error 0 but a zero handle counts as a failure too, so a caller has one value to test.
int64_t Player::prepareVideoEncoder() {
    std::shared_ptr<Task> reply;
    const int err = awaitTask(std::make_shared<Task>(kWhatPrepareVideoEncoder, shared_from_this()), &reply);
    int64_t handle = 0;
    if (err == 0)
        reply->findLong("surfaceHandle", &handle);
    if (err != 0 || handle == 0) {
        MM_LOGE("[%s] %s failed err %d", err);
        notifyToListener(kTypeError, kErrorPrepareEncoder, 0, 0);
        return 0;
    }
    return handle;
}

// Blocks until the layer's processors and buffer pools have been dropped, so the caller can go on
// changing the timeline afterwards without the player still holding that layer. The work is done
// in onDetachElement.
int Player::detachElement(int elementType, int id) {
    auto task = std::make_shared<Task>(kWhatDetach, shared_from_this());
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    const int err = awaitTask(task, nullptr);
    if (err != 0)
        MM_LOGE("[%s] %s failed err %d", err);
    return err;
}

void Player::updateInputTrackInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo) {
    MM_LOGI("[%s] %s enter");
    auto task = std::make_shared<Task>(kWhatUpdateInputTrackInfo, shared_from_this());
    task->setSharedPtr("exportInfo", exportInfo);
    task->post();
}

// Portrait-video edits apply to preview alone; in other modes they are dropped with a log line and
// no error reaches the caller. The operation name is passed in so that the log shows the request
// and not this helper.
bool Player::isPortraitRequestDropped(const char* operation) const {
    if (mSession.viewMode == kViewPreview)
        return false;
    MM_LOGI_AS(operation, "[%s] %s not in preview, viewMode %d", mSession.viewMode);
    return true;
}

// Both overloads post the same task kind and differ in the keys they set: this one carries
// detectionInfo, the other focusX and focusY. The receiver has to tell them apart by which keys
// are present, so the two sets must not be mixed.
void Player::changePortraitVideoFocus(int64_t seekTimeMs, int itemId,
                                      const std::shared_ptr<_detectionInfo>& detection) {
    MM_LOGI("[%s] %s  itemId %d", itemId);
    if (isPortraitRequestDropped(__func__))
        return;
    auto task = std::make_shared<Task>(kWhatChangePortraitFocus, shared_from_this());
    task->setInt("itemId", itemId);
    task->setLong("seekTimeMs", seekTimeMs);
    task->setSharedPtr("detectionInfo", detection);
    task->post();
}

void Player::changePortraitVideoFocus(int64_t seekTimeMs, int itemId, int focusX, int focusY) {
    MM_LOGI("[%s] %s  itemId %d, focusX %d, focusY = %d", itemId, focusX, focusY);
    if (isPortraitRequestDropped(__func__))
        return;
    auto task = std::make_shared<Task>(kWhatChangePortraitFocus, shared_from_this());
    task->setInt("itemId", itemId);
    task->setInt("focusX", focusX);
    task->setInt("focusY", focusY);
    task->setLong("seekTimeMs", seekTimeMs);
    task->post();
}

void Player::changePortraitVideoKeyFrame(int itemId, const std::shared_ptr<_tag_KeyFrame>& keyFrame) {
    if (isPortraitRequestDropped(__func__))
        return;
    auto task = std::make_shared<Task>(kWhatChangePortraitKeyFrame, shared_from_this());
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrames", keyFrame);
    task->post();
}

void Player::changePortraitVideoKeyFrameList(int itemId, const std::shared_ptr<_tag_metaKeyFrame>& keyFrameList) {
    if (isPortraitRequestDropped(__func__))
        return;
    auto task = std::make_shared<Task>(kWhatChangePortraitKeyFrameList, shared_from_this());
    task->setInt("itemId", itemId);
    task->setSharedPtr("keyFrameList", keyFrameList);
    task->post();
}

void Player::deletePortraitVideoKeyFrame(int itemId, int keyFrameId) {
    if (isPortraitRequestDropped(__func__))
        return;
    auto task = std::make_shared<Task>(kWhatDeletePortraitKeyFrame, shared_from_this());
    task->setInt("itemId", itemId);
    task->setInt("keyFrameId", keyFrameId);
    task->post();
}

// Runs on the calling thread directly on the timeline model. Without a context at construction
// there is no timeline and the call does nothing.
void Player::updateAbsoluteTime() {
    if (mSession.timeline)
        mSession.timeline->updateAbsoluteTime();
}

// Packs the four values into a task that serves as a plain container: it has no target and is not
// posted, but handed to the listener on the current thread. It is reached both from looper
// handlers and from callers of the public methods.
void Player::notifyToListener(int type, int detail, int extension, int64_t extension2) {
    MM_LOGI("[%s] %s type[%d] detail = %d extension = %d extension2 = %ld", type, detail, extension,
            static_cast<long>(extension2));
    auto task = std::make_shared<Task>();
    task->setInt("type", type);
    task->setInt("detail", detail);
    task->setInt("extension", extension);
    task->setLong("extension2", extension2);
    notifyToListener(task, kControllerListener);
}

// Names the affected element in place of the generic extension values, so the listener can point
// at the one item that failed.
void Player::notifyItemError(int type, int detail, int elementType, int elementId) {
    MM_LOGI_AS("notifyToListener", "[%s] %s type[%d] errorType = %d elementType = %d elementId = %d", type, detail,
               elementType, elementId);
    auto task = std::make_shared<Task>();
    task->setInt("type", type);
    task->setInt("detail", detail);
    task->setInt("elementType", elementType);
    task->setInt("elementId", elementId);
    notifyToListener(task, kControllerListener);
}

// Last step of each notification. The listener is held weakly and must also implement
// IMultimediaListener; if it has gone or has another type, the notification is dropped silently.
// The call is synchronous, so a slow listener holds up the thread that reports.
void Player::notifyToListener(const std::shared_ptr<Task>& task, MultimediaListenerType kind) {
    auto listener = std::dynamic_pointer_cast<IMultimediaListener>(mListener.lock());
    if (!listener)
        return;
    if (kind == kControllerListener) {
        listener->notifyControllerListener(task);
    } else if (kind == kPortraitVideoListener) {
        listener->notifyPortraitVideoListener(task);
    }
}

// Subscribes to the five event types. Each handle is tested against kNoListener first, so a
// repeated init does not subscribe twice and deliver events in duplicate. The lock guards the
// handles against a concurrent unregisterListeners.
void Player::registerListeners() {
    std::lock_guard<std::mutex> l(mListenerLock);
    if (mVideoProcessorListener == EventBus::kNoListener)
        mVideoProcessorListener =
            EventBus::listen<VideoProcessorEvent, Player>(this, &Player::handleVideoProcessorEvent);
    if (mAudioProcessorListener == EventBus::kNoListener)
        mAudioProcessorListener =
            EventBus::listen<AudioProcessorEvent, Player>(this, &Player::handleAudioProcessorEvent);
    if (mVideoRendererListener == EventBus::kNoListener)
        mVideoRendererListener = EventBus::listen<VideoRendererEvent, Player>(this, &Player::handleVideoRendererEvent);
    if (mAudioRendererListener == EventBus::kNoListener)
        mAudioRendererListener = EventBus::listen<AudioRendererEvent, Player>(this, &Player::handleAudioRendererEvent);
    if (mEncoderProcessorListener == EventBus::kNoListener)
        mEncoderProcessorListener =
            EventBus::listen<EncoderProcessorEvent, Player>(this, &Player::handleEncoderProcessorEvent);
    MM_LOGI(
        "[%s] %s exit. videoProcessorListener[%zu] audioProcessorListener[%zu] videoRendererListener[%zu] "
        "audioRendererListener[%zu] encoderProcessorListener[%zu]",
        mVideoProcessorListener, mAudioProcessorListener, mVideoRendererListener, mAudioRendererListener,
        mEncoderProcessorListener);
}

void Player::unregisterListeners() {
    std::lock_guard<std::mutex> l(mListenerLock);
    MM_LOGI(
        "[%s] %s enter. videoProcessorListener[%zu] audioProcessorListener[%zu] videoRendererListener[%zu] "
        "audioRendererListener[%zu] encoderProcessorListener[%zu]",
        mVideoProcessorListener, mAudioProcessorListener, mVideoRendererListener, mAudioRendererListener,
        mEncoderProcessorListener);
    // EventBus::remove needs the event type as a template argument, but a generic lambda cannot be
    // given one by name in a plain call. The empty common_type value carries the type, and
    // decltype reads it back. Handles that were never registered are skipped.
    auto removeOne = [](auto tag, size_t* handle) {
        using E = typename decltype(tag)::type;
        if (*handle == EventBus::kNoListener)
            return;
        MM_LOGI_AS("unregisterListeners", "[%s] %s mEventListenerId:%zu", *handle);
        EventBus::remove<E>(handle);
    };
    removeOne(std::common_type<VideoProcessorEvent>{}, &mVideoProcessorListener);
    removeOne(std::common_type<AudioProcessorEvent>{}, &mAudioProcessorListener);
    removeOne(std::common_type<VideoRendererEvent>{}, &mVideoRendererListener);
    removeOne(std::common_type<AudioRendererEvent>{}, &mAudioRendererListener);
    removeOne(std::common_type<EncoderProcessorEvent>{}, &mEncoderProcessorListener);
    MM_LOGI_AS("registerListeners",
               "[%s] %s exit. videoProcessorListener[%zu] audioProcessorListener[%zu] videoRendererListener[%zu] "
               "audioRendererListener[%zu] encoderProcessorListener[%zu]",
               mVideoProcessorListener, mAudioProcessorListener, mVideoRendererListener, mAudioRendererListener,
               mEncoderProcessorListener);
}

// Moves work from an event callback to the looper. A callback can arrive while the last owner is
// letting go of the player; the weak pointer then locks to null and the task is dropped, where
// shared_from_this would throw. A null key posts the bare task, as the export-error callers do.
void Player::postToSelf(uint32_t what, const char* key, const std::shared_ptr<Task>& value) {
    auto self = weak_from_this().lock();
    if (!self)
        return;
    auto task = std::make_shared<Task>(what, self);
    if (key)
        task->setSharedPtr(key, value);
    task->post();
}

// Variant for a plain integer; unlike the other overload it has no case for a null key.
void Player::postToSelf(uint32_t what, const char* key, int value) {
    auto self = weak_from_this().lock();
    if (!self)
        return;
    auto task = std::make_shared<Task>(what, self);
    task->setInt(key, value);
    task->post();
}

// Forwards problems of the video sources and ends an export on a fatal one. An item error is
// reported and nothing more, so the export goes on, whereas kTypeError also posts
// kWhatExportError. The setup is not touched here, because that belongs to the task handlers.
void Player::handleVideoProcessorEvent(const VideoProcessorEvent& event) {
    int32_t type = 0;
    if (!event.task || !event.task->findInt("type", &type)) {
        MM_LOGE("[%s] %s cannot find the type");
        return;
    }
    switch (type) {
        case kTypeError: {
            int32_t detail = 0;
            CHECK(event.task->findInt("detail", &detail));
            MM_LOGE_AS("handleVideoProcessorError", "[%s] %s enter. notified error = %d", detail);
            notifyToListener(event.task, kControllerListener);
            // A source that failed mid-export would leave a truncated file reported as written.
            if (mSession.viewMode == kViewExport)
                postToSelf(kWhatExportError, nullptr, nullptr);
            break;
        }
        case kTypeItemError:
            notifyToListener(event.task, kControllerListener);
            break;
        case kTypePortraitVideo:
            notifyToListener(event.task, kPortraitVideoListener);
            break;
        default:
            MM_LOGE("[%s] %s Invalid type.");
    }
}

// A fatal error takes out just the failing layer. In preview the rest keeps playing and the
// listener is not told. In export three things follow in order: the removal task is posted, the
// listener gets the error, and the export-error task is posted. An unknown type aborts through
// TRESPASS, while the video handlers merely log one.
void Player::handleAudioProcessorEvent(const AudioProcessorEvent& event) {
    int32_t type = 0;
    if (!event.task || !event.task->findInt("type", &type)) {
        MM_LOGE("[%s] %s cannot find the type");
        return;
    }
    switch (type) {
        case kTypeItemError:
        case kTypePcmInfo:
            notifyToListener(event.task, kControllerListener);
            break;
        case kTypeError:
            MM_LOGE_AS("handleAudioProcessorError", "[%s] %s enter layer[%d]", event.layerId);
            postToSelf(kWhatRemoveAudioProcessor, "layerID", event.layerId);
            // An export without the layer's sound would be reported as written: it ends with the error, as a
            // source of pictures that fails does.
            if (mSession.viewMode == kViewExport) {
                notifyToListener(event.task, kControllerListener);
                postToSelf(kWhatExportError, nullptr, nullptr);
            }
            break;
        default:
            MM_LOGE("[%s] %s Invalid type %d", type);
            TRESPASS();
    }
}

// Sorts renderer events into errors, end of stream and portrait-video updates. The end of stream
// is queued for the setup instead of being handled here, and an unexpected detail is logged and
// ignored. Portrait updates matter in preview alone and are dropped otherwise.
void Player::handleVideoRendererEvent(const VideoRendererEvent& event) {
    int32_t type = 0;
    if (!event.task || !event.task->findInt("type", &type)) {
        MM_LOGE("[%s] %s cannot find the type");
        return;
    }
    switch (type) {
        case kTypeError:
            MM_LOGE_AS("handleVideoRendererError", "[%s] %s enter");
            if (mSession.viewMode == kViewPreview) {
                notifyToListener(event.task, kControllerListener);
            } else if (mSession.viewMode == kViewExport) {
                // The renderer cannot go on: the export ends with the error instead of never ending.
                notifyToListener(event.task, kControllerListener);
                postToSelf(kWhatExportError, nullptr, nullptr);
            }
            break;
        case kTypeEndOfStream: {
            int32_t detail = 0;
            CHECK(event.task->findInt("detail", &detail));
            if (detail == 0) {
                postToSelf(kWhatVideoRendererEos, "data", event.task);
            } else {
                MM_LOGE("[%s] %s Invalid detail %d", detail);
            }
            break;
        }
        case kTypePortraitVideo:
            if (mSession.viewMode == kViewPreview) {
                // The portrait-video listener reads the renderer's task nested under "task".
                if (auto self = weak_from_this().lock()) {
                    // The event's task is wrapped, not re-posted: the outer task is addressed to
                    // this player, and its handler passes that outer task on to the portrait-video
                    // listener.
                    auto update = std::make_shared<Task>(kWhatPortraitVideoUpdate, self);
                    update->setTask("task", event.task);
                    update->post();
                }
            }
            break;
        default:
            MM_LOGE("[%s] %s Invalid type.");
    }
}

// Shared by the audio renderer and the encoder. Stricter than the video renderer's path: a missing
// detail or one other than 0 aborts the process. The handler name is passed in so the log names
// the real source.
void Player::postEndOfStream(const char* handler, const std::shared_ptr<Task>& task, uint32_t what) {
    int32_t detail = 0;
    CHECK(task->findInt("detail", &detail));
    if (detail != 0) {
        MM_LOGE_AS(handler, "[%s] %s undefined detail %d", detail);
        TRESPASS();
    }
    postToSelf(what, "data", task);
}

void Player::handleAudioRendererEvent(const AudioRendererEvent& event) {
    int32_t type = 0;
    if (!event.task || !event.task->findInt("type", &type)) {
        MM_LOGE("[%s] %s cannot find the type");
        return;
    }
    switch (type) {
        case kTypeError:
            MM_LOGE("[%s] %s kWhatError");
            notifyToListener(event.task, kControllerListener);
            // The audio side of an export reports no end after an error: the export ends here.
            if (mSession.viewMode == kViewExport)
                postToSelf(kWhatExportError, nullptr, nullptr);
            break;
        case kTypeEndOfStream:
            postEndOfStream(__func__, event.task, kWhatAudioRendererEos);
            break;
        default:
            MM_LOGE("[%s] %s undefined message %d", type);
            TRESPASS();
    }
}

void Player::handleEncoderProcessorEvent(const EncoderProcessorEvent& event) {
    MM_LOGI("[%s] %s enter");
    int32_t type = 0;
    // An event without a task or type is not rejected at once as in the other handlers, but goes
    // through the switch as type 0.
    if (!event.task || !event.task->findInt("type", &type))
        type = 0;
    switch (type) {
        case kTypeError:
            MM_LOGE("[%s] %s ERROR");
            notifyToListener(event.task, kControllerListener);
            // The encoder reports no end after an error: the export ends here.
            if (mSession.viewMode == kViewExport)
                postToSelf(kWhatExportError, nullptr, nullptr);
            break;
        case kTypeEndOfStream:
            postEndOfStream(__func__, event.task, kWhatEncoderEos);
            break;
        default:
            MM_LOGE("[%s] %s Invalid type.");
    }
}

// Entry point for tasks delivered by the looper. Kinds whose sender is blocked go to
// onWaitingTask, which owes them a reply; the rest are handled here and answer, if at all, by
// notification. A new blocking kind has to be added in both switches: missing here, it would fall
// into the default and its sender would get no reply from this code.
void Player::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatInit:
        case kWhatStart:
        case kWhatPause:
        case kWhatStop:
        case kWhatFinalize:
        case kWhatResumeExport:
        case kWhatDetach:
        case kWhatPrepareVideoEncoder:
            onWaitingTask(task);
            break;
        case kWhatShow: {
            int64_t seekTimeMs = 0;
            int32_t seekMode = 0;
            CHECK(task->findLong("seekTimeMs", &seekTimeMs));
            CHECK(task->findInt("seekMode", &seekMode));
            if (isExportUnderWay()) {
                // A show the controller merged behind its play: pausing and seeking here would stop the export
                // for good (nothing starts it again) or write its start twice. It is answered and changes nothing.
                MM_LOGI_AS("onShow", "[%s] %s the export is under way, show at %ld changes nothing",
                           static_cast<long>(seekTimeMs));
                // Reports the position the session really has, not the one asked for. With
                // currentTimeMs at 0 and a show for 5000, the listener gets show-done with 0 and
                // the export carries on undisturbed.
                notifyToListener(kTypeShowDone, 0, 0, mSession.currentTimeMs);
                break;
            }
            // The session is updated before onShow, which takes its target from there. If
            // preparing then fails, the new position stays stored.
            mSession.currentTimeMs = seekTimeMs;
            mSession.currentSeekMode = seekMode;
            onShow();
            break;
        }
        case kWhatUpdateInputTrackInfo: {
            auto exportInfo = sharedOf<ZUCore::ExportInfo>(task, "exportInfo");
            auto context = mSession.context.lock();
            mSetup->onUpdateExportInputTrackInfo(exportInfo, context ? context->getFrameworkType() : 0);
            break;
        }
        case kWhatRemoveAudioProcessor: {
            int32_t layerId = 0;
            CHECK(task->findInt("layerID", &layerId));
            onRemoveAudioProcessor(layerId);
            break;
        }
        case kWhatVideoRendererEos:
            mSetup->onVideoRendererEos(sharedOf<Task>(task, "data"));
            break;
        case kWhatAudioRendererEos:
            mSetup->onAudioRendererEos(sharedOf<Task>(task, "data"));
            break;
        case kWhatEncoderEos:
            mSetup->onEncoderEos();
            break;
        case kWhatExportError:
            mSetup->onExportError();
            break;
        case kWhatPortraitVideoUpdate:
            notifyToListener(task, kPortraitVideoListener);
            break;
        case kWhatChangePortraitFocus:
        case kWhatChangePortraitKeyFrame:
        case kWhatChangePortraitKeyFrameList:
        case kWhatDeletePortraitKeyFrame: {
            int32_t itemId = 0;
            // Checks that the request names an item before the whole task goes to the setup, which
            // picks out the remaining keys itself.
            CHECK(task->findInt("itemId", &itemId));
            mSetup->onPortraitVideoRequest(task);
            break;
        }
        default:
            break;
    }
}

// Handles one blocking request and posts exactly one reply at the end, so a case must set its
// results and break, not return: an early return would leave the sender waiting. The task must
// have been posted with a waiting sender, otherwise the CHECK on the reply token aborts.
void Player::onWaitingTask(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyToken;
    CHECK(task->senderAwaitsResponse(&replyToken));
    auto reply = std::make_shared<Task>();
    switch (task->what()) {
        case kWhatInit:
            MM_LOGI_AS("onTaskReceived", "[%s] %s INIT TASK");
            mState = kStateInitialized;
            registerListeners();
            reply->setInt("err", 0);
            break;
        case kWhatStart:
            MM_LOGI_AS("onTaskReceived", "[%s] %s START PLAYER TASK");
            reply->setInt("err", onStart());
            break;
        case kWhatPause:
            MM_LOGI_AS("onTaskReceived", "[%s] %s PAUSE TASK");
            if (mSession.viewMode == kViewExport) {
                // The setup writes the error and position into the reply itself. The state becomes
                // paused afterwards, which keeps isExportUnderWay true, so a show arriving during
                // the pause still changes nothing.
                mSetup->onPauseExport(reply);
                mState = kStatePaused;
            } else if (mSession.viewMode == kViewPreview) {
                onPause(reply);
            } else {
                MM_LOGE_AS("onTaskReceived", "[%s] %s wrong viewMode %d in pause task", mSession.viewMode);
                reply->setInt("err", kInvalidArgument);
                reply->setLong("pausedTime", -1);
            }
            break;
        case kWhatStop:
            MM_LOGI_AS("onTaskReceived", "[%s] %s STOP TASK");
            onStop();
            reply->setInt("err", 0);
            break;
        case kWhatFinalize:
            // Media is stopped just for states in which it may be active. After a plain stop the
            // state is kStateStopped, so finalizing does not run the stop sequence a second time.
            if (mState == kStatePlaying || mState == kStateShown || mState == kStatePaused)
                onStop();
            mState = kStateFinalized;
            reply->setInt("err", 0);
            break;
        case kWhatResumeExport: {
            int64_t pausedTime = 0;
            CHECK(task->findLong("pausedTime", &pausedTime));
            // The handler's result reaches the caller, which reports a failed resume.
            reply->setInt("err", mSetup->onResumeExport(pausedTime));
            break;
        }
        case kWhatDetach: {
            int32_t elementType = 0, id = 0;
            CHECK(task->findInt("elementType", &elementType));
            CHECK(task->findInt("id", &id));
            onDetachElement(elementType, id);
            reply->setInt("err", 0);
            break;
        }
        case kWhatPrepareVideoEncoder: {
            MM_LOGI_AS("onTaskReceived", "[%s] %s PREPARE VIDEO ENCODER");
            int64_t handle = 0;
            // A failed preparation replies its error instead of a null surface reported as success.
            reply->setInt("err", mSetup->onPrepareVideoEncoder(&handle));
            reply->setLong("surfaceHandle", handle);
            break;
        }
        default:
            TRESPASS();
    }
    reply->postReply(replyToken);
}

// Brings the media up in a fixed order: prepare, muxer for an export, seek if the layers changed,
// then audio and video. A start while playing, or after both export streams have ended, returns
// kAlreadyPlaying and touches nothing. The state is set at the very end, so an early failure
// leaves it as it was.
int Player::onStart() {
    MM_LOGI("[%s] %s enter state %d  mAudioExportEos %d mVideoExportEos %d", mState.load(), mSession.audioExportEos,
            mSession.videoExportEos);
    if (mState == kStatePlaying) {
        MM_LOGI("[%s] %s player is already playing.");
        return kAlreadyPlaying;
    }
    if (mSession.audioExportEos && mSession.videoExportEos) {
        MM_LOGI("[%s] %s export already finished");
        return kAlreadyPlaying;
    }
    bool changed = false;
    if (mSetup->onPrepare(&changed) != 0) {
        MM_LOGE("[%s] %s err during preparing.");
        notifyToListener(kTypeError, kErrorStart, 0, 0);
        return kPrepareFailed;
    }
    if (mSession.viewMode == kViewExport) {
        // Without a muxer nothing may start: the export would run into nowhere and never end.
        const int err = mSetup->executeMuxer();
        if (err != 0) {
            MM_LOGE("[%s] %s muxer could not be set up err %d", err);
            notifyToListener(kTypeError, kErrorStart, 0, 0);
            return err;
        }
    }
    // Newly prepared layers have not been positioned yet, so they are sought to the session's
    // current time first. If a pause left that at 3000 and a layer was added since, the video
    // renderer is sought to 3000 before it starts.
    if (changed) {
        MM_LOGI(
            "[%s] %s Seek will be executed before play because there is an change in media layer. "
            "seekTimeMs = %ld",
            static_cast<long>(mSession.currentTimeMs));
        if (mSetup->hasAudioRenderer()) {
            mSetup->executeAudioProcessors(IPlayerSetup::kExecuteSeek);
            mSetup->seekAudioRenderer();
        }
        if (mSetup->hasVideoRenderer()) {
            mSetup->executeVideoProcessors(IPlayerSetup::kExecuteSeek);
            mSetup->seekVideoRenderer(mSession.currentTimeMs);
        }
    }
    // Each side starts only if its export stream has not ended. With audioExportEos true and
    // videoExportEos false, audio stays finished and just the video side runs. Processors start
    // before their renderer, as they produce what it consumes.
    if (!mSession.audioExportEos) {
        mSetup->executeAudioProcessors(IPlayerSetup::kExecuteStart);
        if (mSetup->hasAudioRenderer())
            mSetup->startAudioRenderer();
    }
    if (!mSession.videoExportEos) {
        mSetup->executeVideoProcessors(IPlayerSetup::kExecuteStart);
        if (mSetup->hasVideoRenderer())
            mSetup->startVideoRenderer();
    }
    mState = kStatePlaying;
    // Replaces the mode left by the last show, so that seek mode does not carry over into
    // playback.
    mSession.currentSeekMode = 3;
    MM_LOGI("[%s] %s exits ");
    return 0;
}

// Pauses preview: the producing processors first, then the renderers that consume their output.
// The position kept in the session comes from the video renderer, while the reply carries the
// clock's last rendered time, the same source getCurrentMediaPosition uses in preview.
void Player::onPause(const std::shared_ptr<Task>& reply) {
    mSetup->executeVideoProcessors(IPlayerSetup::kExecutePause);
    mSetup->executeAudioProcessors(IPlayerSetup::kExecutePause);
    const int64_t t = mSetup->hasVideoRenderer() ? mSetup->pauseVideoRenderer() : 0;
    if (mSetup->hasAudioRenderer())
        mSetup->pauseAudioRenderer();
    mSession.currentTimeMs = t;
    mState = kStatePaused;
    reply->setInt("err", 0);
    reply->setLong("pausedTime", mSession.clock->getLastRenderedVideoTimeMs());
}

bool Player::isExportUnderWay() const {
    // Started, or paused by the caller: either way the export's own show and start have positioned it.
    return mSession.viewMode == kViewExport && (mState == kStatePlaying || mState == kStatePaused);
}

// Prepares the layers, pauses running media, seeks and reports show-done with the position. If
// preparing fails, the listener gets an error instead of show-done and the state stays as it was.
void Player::onShow() {
    MM_LOGI("[%s] %s enter. currentTime = %ld", static_cast<long>(mSession.currentTimeMs));
    bool changed = false;
    const int err = mSetup->onPrepare(&changed);
    if (err != 0) {
        MM_LOGE("[%s] %s err during preparing. error = %d", err);
        notifyToListener(kTypeError, kErrorVideoProcessors, 0, 0);
        return;
    }
    if (mState == kStatePlaying) {
        mSetup->executeVideoProcessors(IPlayerSetup::kExecutePause);
        mSetup->executeAudioProcessors(IPlayerSetup::kExecutePause);
        if (mSetup->hasAudioRenderer())
            mSetup->pauseAudioRenderer();
    }
    // The video seek can be left out when the layers are unchanged and the setup says it is
    // possible. A changed layer set forces the seek without asking, since new processors hold
    // nothing for this position. Audio is sought in both cases, and the skip covers processors and
    // renderer alike, so the two stay in step.
    const bool skip = !changed && mSetup->isPossibleVideoSkipSeek();
    if (!skip)
        mSetup->executeVideoProcessors(IPlayerSetup::kExecuteSeek);
    mSetup->executeAudioProcessors(IPlayerSetup::kExecuteSeek);
    if (mSetup->hasAudioRenderer())
        mSetup->seekAudioRenderer();
    if (!skip && mSetup->hasVideoRenderer())
        mSetup->seekVideoRenderer(mSession.currentTimeMs);
    mState = kStateShown;
    MM_LOGI("[%s] %s success. currentTime = %ld", static_cast<long>(mSession.currentTimeMs));
    notifyToListener(kTypeShowDone, 0, 0, mSession.currentTimeMs);
}

// Reached from the stop and finalize tasks, from the destructor and from the session's stop
// callback. Each side is stopped before its pools are cleared, so that buffers are not dropped
// from under a running stage. Always returns 0.
int Player::onStop() {
    MM_LOGI("[%s] %s enter");
    mSetup->stopVideoSide();
    {
        // The lock covers the clearing alone and is released before the audio side is stopped, so
        // no stage is stopped while this thread holds a pool lock.
        std::lock_guard<std::mutex> l(mSession.videoPools->mLock);
        mSession.videoPools->mPools.clear();
    }
    mSetup->stopAudioSide();
    {
        std::lock_guard<std::mutex> l(mSession.audioPools->mLock);
        mSession.audioPools->mPools.clear();
    }
    if (mSession.viewMode == kViewExport)
        mSetup->stopExport();
    finalizeSolution(kAudioScannerSolutionKey);
    mState = kStateStopped;
    return 0;
}

// Finalizes a shared analysis solution if it can still be reached. The context is held weakly, so
// an expired context, a missing manager or an unknown key each end the call quietly, which matters
// when the destructor gets here late.
void Player::finalizeSolution(const char* key) {
    auto context = mSession.context.lock();
    auto manager = context ? context->getSolutionManager() : nullptr;
    auto solution = manager ? manager->get(key) : nullptr;
    if (!solution)
        return;
    MM_LOGI("[%s] %s finalize Solution : %s", key);
    solution->finalize();
}

// Removes one layer from the running setup. Processors and renderers are paused first if playing,
// so that nothing is producing or consuming while the maps change. Layer groups, type 3, are the
// one element kind with processors here; other types are logged and nothing is removed.
void Player::onDetachElement(int elementType, int id) {
    MM_LOGI("[%s] %s enter elementType %d with id %d, player state = %d", elementType, id, mState.load());
    if (mState == kStatePlaying) {
        mSetup->executeVideoProcessors(IPlayerSetup::kExecutePause);
        mSetup->executeAudioProcessors(IPlayerSetup::kExecutePause);
        if (mSetup->hasVideoRenderer())
            mSetup->pauseVideoRenderer();
        if (mSetup->hasAudioRenderer())
            mSetup->pauseAudioRenderer();
    }
    if (elementType != kElementLayerGroup) {
        MM_LOGE("[%s] %s invalid elementType[%d]", elementType);
        return;
    }
    // The processor goes before its pool, so the producer is gone when its buffers are dropped.
    // Video and audio are tested separately because a layer may have either, both or neither; a
    // pool is erased only where a processor was found.
    if (mSetup->removeVideoProcessor(id)) {
        MM_LOGI("[%s] %s videoProcessor exists with layer id %d", id);
        std::lock_guard<std::mutex> l(mSession.videoPools->mLock);
        mSession.videoPools->mPools.erase(id);
    }
    if (mSetup->removeAudioProcessor(id)) {
        MM_LOGI("[%s] %s audioProcessor exists with layer id %d", id);
        std::lock_guard<std::mutex> l(mSession.audioPools->mLock);
        mSession.audioPools->mPools.erase(id);
    }
}

// Runs on the looper after an audio processor has reported a fatal error. If the same layer
// reports twice, the second task finds no processor and returns without touching the pools.
void Player::onRemoveAudioProcessor(int layerId) {
    MM_LOGI("[%s] %s enter layer[%d]", layerId);
    if (!mSetup->removeAudioProcessor(layerId))
        return;
    // The pool goes with its producer, so that the mix does not wait for it.
    {
        std::lock_guard<std::mutex> l(mSession.audioPools->mLock);
        mSession.audioPools->mPools.erase(layerId);
    }
    MM_LOGI("[%s] %s audioProcessor[%d] is removed from the map.", layerId);
}

}  // namespace ROVivazevazo
