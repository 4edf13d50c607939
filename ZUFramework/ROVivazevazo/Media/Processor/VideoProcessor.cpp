// Plays one media layer's items in sequence by steering two frame dispatchers. initialize() has to
// come first: it makes the first track, both dispatchers and the looper that delivers tasks to
// onTaskReceived(). An end-of-stream task from a dispatcher leads to onPlayNextItem(), which swaps
// the track, or to an end-of-stream record for the renderer. Prepare, seek, item change and item
// update share the active item, its track, the neighbour tracks and two pending flags. The active
// track is prepared, sought and stopped under lockTrackCalls(), because the player thread reads
// from it too.
#define LOG_TAG "VideoProcessor"
#include "ROVivazevazo/Media/Processor/VideoProcessor.h"

#include <media/stagefright/foundation/ADebug.h>

#include <climits>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Dispatch/Dispatcher.h"
#include "ROVivazevazo/Media/Dispatch/TransitionDispatcher.h"
#include "ROVivazevazo/Media/Dispatch/VideoBufferPool.h"
#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Media/Track/Group/TrackGroup.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

constexpr int kLooperPriority = -2;
// Content types that getTrackType() maps to a track of their own: 1 gives a video track, 4 an
// image track and 5 a track group.
constexpr int kContentVideo = 1;
constexpr int kContentImage = 4;
constexpr int kContentPortraitVideo = 5;
// Asks for the exact position. onSeekTo() treats every other mode as a seek to a sync frame.
constexpr SeekMode kSeekExact = static_cast<SeekMode>(3);

// A missing item gives -1, so log lines and animation lookups can take an id without testing for
// null first.
int32_t idOf(const std::shared_ptr<InputMediaItem>& item) {
    return item ? item->getID() : -1;
}

// Goes through the track's item, so a null track and a track without an item both give -1.
int32_t idOf(const std::shared_ptr<MediaTrack>& track) {
    return track ? idOf(track->getMediaItem()) : -1;
}

using TrackGroupCall = void (TrackGroup::*)(const std::shared_ptr<Task>&);

// Each portrait-video request and the track group's call that takes it.
struct PortraitRoute {
    uint32_t what;
    TrackGroupCall call;
};
// This one table decides both which codes postPortraitRequest() accepts and which group method
// runs in the end, so a new request needs a row here to get through at all.
constexpr PortraitRoute kPortraitRoutes[] = {
    {VideoProcessor::kWhatChangePortraitVideoFocus, &TrackGroup::changePortraitVideoFocus},
    {VideoProcessor::kWhatChangePortraitVideoFrame, &TrackGroup::changePortraitVideoFrame},
    {VideoProcessor::kWhatChangePortraitVideoFrameList, &TrackGroup::changePortraitVideoFrameList},
    {VideoProcessor::kWhatDeletePortraitVideoFrame, &TrackGroup::deletePortraitVideoFrame},
};

// Null for a task that is no portrait-video request.
TrackGroupCall portraitCallOf(uint32_t what) {
    for (const PortraitRoute& route : kPortraitRoutes) {
        if (route.what == what)
            return route.call;
    }
    return nullptr;
}

}  // namespace

// A null layer or an index outside the item list ends the process here. The dispatchers, the track
// and the looper wait for initialize().
VideoProcessor::VideoProcessor(const std::weak_ptr<MultimediaContext>& context,
                               const std::shared_ptr<InputMediaLayer>& layer, int itemIndex,
                               const std::weak_ptr<VideoBufferPool>& pool,
                               const std::weak_ptr<ZUGraphics::IGraphics>& graphics)
    : MediaProcessor(context, layer, itemIndex), mVideoBufferPool(pool), mGraphics(graphics) {
    MM_LOGD_AS("VideoProcessor", "[%s] %s enter");
    CHECK(layer != nullptr);
    {
        // The item list belongs to the layer and is read under the layer's lock. The chosen item
        // is kept as a shared pointer, so it stays valid after the lock is released.
        std::lock_guard<std::mutex> l(layer->getLock());
        const auto& items = layer->getMediaItemList();
        CHECK(itemIndex >= 0 && static_cast<size_t>(itemIndex) < items.size());
        mActiveMediaItem = items[itemIndex];
    }
    mIsVideo = true;
    // Seeks are refused with kNotPrepared until onPrepare() sets this.
    mIsPrepared = false;
}

// The null tests are needed because initialize() returns before making the dispatchers and the
// looper when the first track cannot be created.
VideoProcessor::~VideoProcessor() {
    MM_LOGD_AS("~VideoProcessor", "[%s] %s enter");
    if (mDispatcher)
        mDispatcher->stop();
    // The looper is stopped before the handler is taken off it, so the handler id has to remain
    // valid up to this point.
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
    if (mTransitionDispatcher)
        mTransitionDispatcher->stop();
}

// Returns 0 on success, INT_MIN without a track, or else the error of the dispatcher that failed.
// After a dispatcher error the objects stay in their members and the destructor stops them.
int VideoProcessor::initialize() {
    // The track comes first because the dispatcher is built around it.
    auto track = MediaTrack::Create(getTrackType(mActiveMediaItem), mContext, newObserver(), mActiveMediaItem);
    if (!track) {
        MM_LOGE("[%s] %s MediaTrack::Create failed");
        return INT_MIN;
    }
    setActiveTrack(track);
    auto context = mContext.lock();
    // shared_from_this() works only once a shared_ptr owns the object, which is why this set-up
    // cannot be done in the constructor.
    auto self = std::static_pointer_cast<VideoProcessor>(shared_from_this());
    // Both dispatchers report with the same task code, each through a task object of its own.
    // onDispatcherNotify() tells the reports apart by their "type" value, not by their sender.
    mDispatcher = std::make_shared<Dispatcher>(context, track, mVideoBufferPool,
                                               std::make_shared<Task>(kWhatDispatcherNotify, self), mGraphics);
    mTransitionDispatcher = std::make_shared<TransitionDispatcher>(
        context, mVideoBufferPool, std::make_shared<Task>(kWhatDispatcherNotify, self), mGraphics);
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName("ZUVideoProcessor");
    mLooper->start(false, true, kLooperPriority);
    // The handler is registered before the dispatchers are initialized, so a notification they
    // post has a looper to arrive on.
    mLooper->registerHandler(self);
    int err = mDispatcher->initialize();
    if (err != 0) {
        MM_LOGE("[%s] %s Dispatcher->initialize failed err %d", err);
        return err;
    }
    err = mTransitionDispatcher->initialize();
    if (err != 0)
        MM_LOGE("[%s] %s TransitionDispatcher->initialize failed err %d", err);
    return err;
}

// The call lock is held from fetching the track to reading its time, so the looper cannot stop
// that track in between. Without an active track the result is 0.
int64_t VideoProcessor::getStartSyncTime() const {
    auto calls = lockTrackCalls();
    auto track = activeTrack();
    return track ? track->getStartSyncTime() : 0;
}

void VideoProcessor::postPortraitRequest(uint32_t what, const std::shared_ptr<Task>& task) {
    if (!portraitCallOf(what)) {
        MM_LOGE("[%s] %s %d is no portrait-video request", static_cast<int>(what));
        return;
    }
    // The caller's task is not posted itself. It travels in the "data" entry of a new task that
    // carries the request code and is addressed to this processor.
    auto request = std::make_shared<Task>(what, shared_from_this());
    request->setTask("data", task);
    request->post();
}

void VideoProcessor::onTaskReceived(const std::shared_ptr<Task>& task) {
    // Portrait-video codes are looked up in the route table first, so they need no cases in the
    // switch. Codes known to neither go to the base class.
    if (portraitCallOf(task->what())) {
        onPortraitRequest(task);
        return;
    }
    switch (task->what()) {
        case kWhatDispatcherNotify:
            onDispatcherNotify(task);
            break;
        default:
            MediaProcessor::onTaskReceived(task);
    }
}

void VideoProcessor::onPortraitRequest(const std::shared_ptr<Task>& task) {
    // Only a portrait video's track group takes these; the group reads the request from "data".
    auto group = std::dynamic_pointer_cast<TrackGroup>(activeTrack());
    // The cast gives null both when there is no active track and when the track is of another
    // kind. The request is then dropped with a log line, and the sender is not told.
    if (!group) {
        MM_LOGD("[%s] %s portrait-video request %d without a track group", static_cast<int>(task->what()));
        return;
    }
    if (TrackGroupCall call = portraitCallOf(task->what()))
        (group.get()->*call)(task);
}

int32_t VideoProcessor::getTrackType(const std::shared_ptr<InputMediaItem>& item) {
    // A null item counts as content type 0, which falls to the default case and so gets an image
    // track.
    const int32_t contentType = item ? item->getContentType() : 0;
    MM_LOGI("[%s] %s enter id = %d content type = %d", idOf(item), contentType);
    switch (contentType) {
        case kContentVideo:
            return MediaTrack::kTypeVideo;
        case kContentImage:
            return MediaTrack::kTypeImage;
        case kContentPortraitVideo:
            return MediaTrack::kTypeTrackGroup;
        default:
            // Content without a picture (a sound put on a media layer): shown like an item without content.
            MM_LOGE("[%s] %s invalid content type = %d", contentType);
            return MediaTrack::kTypeImage;
    }
}

// Call this after setActiveTrack(), since the dispatcher is pointed at whatever activeTrack()
// returns at that moment. The flush comes last and drops frames queued from the earlier source.
void VideoProcessor::resetDispatchers() {
    mDispatcher->initialize();
    mDispatcher->updateFrameOutputGenerator(activeTrack());
    mDispatcher->flush();
}

void VideoProcessor::onPrepare() {
    MM_LOGD("[%s] %s enter. MediaItem[%d]", idOf(mActiveMediaItem));
    // Work postponed for an item change belongs to the earlier playback state and must not run
    // after a new prepare.
    mIsSecondDecoderPending = false;
    mIsTransitionPending = false;
    auto calls = lockTrackCalls();
    const int err = activeTrack()->prepare(mActiveMediaItem, -1);
    if (err != 0) {
        MM_LOGE("[%s] %s prepareMediaTrack failed err %d", err);
        // The dispatcher stops before the failed track does, so it is not left pulling frames from
        // a stopped track.
        mDispatcher->stop();
        activeTrack()->stop();
        // The call lock is given up while the substitute is made and taken again before the active
        // track is replaced, so callers on other threads see either the old track or the new one.
        calls.unlock();
        auto substitute = handleFailToPrepare(mActiveMediaItem);
        calls.lock();
        setActiveTrack(substitute);
        resetDispatchers();
    }
    // Set on both paths: after a failure the substitute is the active track, and seeks are
    // accepted on it.
    mIsPrepared = true;
}

void VideoProcessor::onStart() {
    MM_LOGI("[%s] %s enter");
    // A repeated start has no effect. Only the main dispatcher is started here, as the transition
    // dispatcher is driven by onPrepareTransition().
    if (!mIsPaused)
        return;
    mIsPaused = false;
    mDispatcher->start();
}

void VideoProcessor::onPause() {
    MM_LOGI("[%s] %s enter");
    if (mIsPaused)
        return;
    mIsPaused = true;
    mDispatcher->pause();
}

// Returns 0, kNotPrepared before a prepare or after the layer has ended, or INT_MIN when the track
// cannot seek. The time is in microseconds on the layer's time line, not relative to the item.
int VideoProcessor::onSeekTo(int64_t seekTimeUs, SeekMode mode) {
    MM_LOGD("[%s] %s enter.");
    if (!mIsPrepared) {
        MM_LOGE("[%s] %s can't seek.");
        return kNotPrepared;
    }
    mSeekTimeUs = seekTimeUs;
    mSeekMode = mode;
    // The dispatcher is paused before the track moves, so it does not fetch frames while the
    // position changes.
    mDispatcher->pause();
    auto calls = lockTrackCalls();
    const bool sought = activeTrack()->seekTo(seekTimeUs, mode);
    // The lock covers the track call alone and is released before the error handling and the
    // dispatcher calls below.
    calls.unlock();
    if (!sought) {
        MM_LOGE("[%s] %s VideoTrack->seekTo failed");
        handleInternalError(kDetailTrackError);
        return INT_MIN;
    }
    // Frames already queued belong to the old position. Flushing after the track has moved keeps
    // them from being shown after the seek.
    mDispatcher->flush();
    mTransitionDispatcher->flush();

    const int64_t paddingMs = mActiveMediaItem->getPadding();
    const int64_t startUs = mActiveMediaItem->getAbsoluteTimeUs();
    // Padding is the stretch before the item's own content. With a start of 2000 ms and a padding
    // of 500 ms, seeks from 2,000,000 µs up to but not including 2,500,000 µs get a padding
    // buffer. The item times are in milliseconds, hence the factor 1000.
    if (paddingMs >= 1 && startUs <= seekTimeUs &&
        seekTimeUs < (mActiveMediaItem->getAbsoluteTime() + paddingMs) * 1000) {
        MM_LOGI(
            "[%s] %s user seeks to padding area. absoluteSeekTimeUs =%ld absoluteStartTimeUs = %ld, padding = %ld",
            static_cast<long>(seekTimeUs), static_cast<long>(startUs), static_cast<long>(paddingMs * 1000));
        mDispatcher->sendPaddingBuffer(seekTimeUs, true);
    }
    // The seek prepares its own transitions below, so anything postponed for the next item change
    // is dropped.
    mIsSecondDecoderPending = false;
    mIsTransitionPending = false;
    // A seek to a sync frame shows the first frame the decoder gives, the one it started from.
    mDispatcher->seekTo(seekTimeUs / 1000, mode != kSeekExact);
    mDispatcher->resume();
    seekIntoTransitions(seekTimeUs);
    return 0;
}

// Each transition is split at the border between two items, half on either side. The active item
// therefore has one window at its end, shared with the next item, and one at its start, shared
// with the previous item.
void VideoProcessor::seekIntoTransitions(int64_t seekTimeUs) {
    const int64_t seekTimeMs = seekTimeUs / 1000;
    auto context = mContext.lock();
    auto model = context ? context->getPlayerModel() : nullptr;
    if (!model || !model->checkAnimationExisting(mLayerId, seekTimeMs))
        return;
    MM_LOGD("[%s] %s has transition on seekTimeUs %ld current mediaItem id %d", static_cast<long>(seekTimeUs),
            idOf(mActiveMediaItem));
    // For an item at 1000 ms with 500 ms of padding and a duration of 4000 ms, the content runs
    // from 1500 to 5500 ms.
    const int64_t contentStartMs = mActiveMediaItem->getAbsoluteTime() + mActiveMediaItem->getPadding();
    if (auto next = mMediaLayer->findFirstTransitionAnimation(mActiveMediaItem)) {
        const int64_t itemEndMs = contentStartMs + mActiveMediaItem->getDuration();
        // With that item and a transition of 1000 ms, half is 500 and the window is 5000 up to but
        // not including 5500 ms. An odd duration is rounded down, so 1001 ms also gives 500.
        const int64_t half = next->getDurationMS() / 2;
        const int64_t startMs = itemEndMs - half;
        MM_LOGD("[%s] %s startTransition exist transitionStartTimeMs = %ld seekTimeMs = %ld",
                static_cast<long>(startMs), static_cast<long>(seekTimeMs));
        if (startMs <= seekTimeMs && seekTimeMs < startMs + half) {
            // The result is not tested here, because onPrepareTransition() makes the same call
            // again and returns its error.
            onPrepareSecondDecoder();
            MM_LOGI(
                "[%s] %s prepare second target of transition[%d] transitionStartTimeMs = %ld seekTimeMs = %ld "
                "current mediaItem id %d next mediaItem id %d transitionDuration = %ld",
                next->getId(), static_cast<long>(startMs), static_cast<long>(seekTimeMs), idOf(mActiveMediaItem),
                idOf(mNextMediaTrack), static_cast<long>(next->getDurationMS()));
            onPrepareTransition(kTransitionWithNext, DISPATCH_MODE_SEEKING);
        }
    }
    if (auto previous = mMediaLayer->findSecondTransitionAnimation(mActiveMediaItem)) {
        const int64_t half = previous->getDurationMS() / 2;
        MM_LOGD(
            "[%s] %s endTransition exist transitionStartTimeMs = %ld seekTimeMs = %ld current mediaItem id %d "
            "transitionDuration = %ld",
            static_cast<long>(contentStartMs), static_cast<long>(seekTimeMs), idOf(mActiveMediaItem),
            static_cast<long>(previous->getDurationMS()));
        // In the same example the window is 1500 up to but not including 2000 ms, the half of the
        // transition that lies in this item.
        if (contentStartMs <= seekTimeMs && seekTimeMs < contentStartMs + half) {
            onPreparePreviousDecoder();
            MM_LOGI(
                "[%s] %s prepare first target of transition[%d] transitionStartTimeMs = %ld seekTimeMs = %ld "
                "previous mediaItem id %d current mediaItem id %d transitionDuration = %ld",
                previous->getId(), static_cast<long>(contentStartMs), static_cast<long>(seekTimeMs),
                idOf(mPreviousMediaTrack), idOf(mActiveMediaItem), static_cast<long>(previous->getDurationMS()));
            // The previous item is moved to the last millisecond before this item's content,
            // 1,499,000 µs in the example, and this has to happen before the transition dispatcher
            // takes its frame. If there is no previous track, onPrepareTransition() returns
            // without dispatching.
            if (mPreviousMediaTrack)
                mPreviousMediaTrack->seekTo((contentStartMs - 1) * 1000, kSeekExact);
            onPrepareTransition(kTransitionWithPrevious, DISPATCH_MODE_SEEKING);
        }
    }
}

// A missing or unsuitable animation is not an error: the result is 0 and nothing is dispatched.
// Other values are the second decoder's error or kBadType for an unknown transition type.
int VideoProcessor::onPrepareTransition(int transitionItemType, int dispatchMode) {
    MM_LOGD("[%s] %s enter - transition item type %d", transitionItemType);
    auto context = mContext.lock();
    auto model = context ? context->getPlayerModel() : nullptr;
    if (transitionItemType == kTransitionWithNext) {
        // The code below uses mNextMediaTrack without a null test, so it relies on 0 meaning that
        // this track is set.
        const int err = onPrepareSecondDecoder();
        if (err != 0)
            return err;
        auto second = mNextMediaTrack->getMediaItem();
        // The animation is looked up by the ids in playing order, the active item first and the
        // next one second. Without a player model it counts as not found.
        auto animation = model ? model->getTargetAnimationByItemId(mLayerId, idOf(mActiveMediaItem), idOf(second))
                               : nullptr;
        if (!animation) {
            MM_LOGE("[%s] %s WITH NEXT no target transition animation using firstItem[%d] secondItem[%d]",
                    idOf(mActiveMediaItem), idOf(second));
            return 0;
        }
        if (!animation->checkValidTargets(mActiveMediaItem, second)) {
            MM_LOGE(
                "[%s] %s WITH NEXT, Invalid targets for the transitionAnimation[startTimeMs: %ld, durationMs : %ld] "
                "animation id = %d. Used target items id first: %d second: %d",
                static_cast<long>(animation->getStartTimeMS()), static_cast<long>(animation->getDurationMS()),
                animation->getId(), idOf(mActiveMediaItem), idOf(second));
            return 0;
        }
        MM_LOGD(
            "[%s] %s Success to find a transition with a nextItem, transitionAnimation[startTimeMs: %ld, durationMs "
            ": %ld] animation id = %d. Used target items id first: %d second: %d",
            static_cast<long>(animation->getStartTimeMS()), static_cast<long>(animation->getDurationMS()),
            animation->getId(), idOf(mActiveMediaItem), idOf(second));
        // The source is set before the dispatch, so the frame comes from the next item. It is
        // dispatched for the time at which the transition starts.
        mTransitionDispatcher->updateFrameOutputGenerator(mNextMediaTrack);
        mTransitionDispatcher->dispatchStartTransition(static_cast<DispatchMode>(dispatchMode),
                                                       animation->getStartTimeMS());
        return 0;
    }
    if (transitionItemType == kTransitionWithPrevious) {
        if (!mPreviousMediaTrack)
            return 0;
        auto first = mPreviousMediaTrack->getMediaItem();
        // Here the active item is the second target, so the ids are passed the other way round
        // from the branch above.
        auto animation = model ? model->getTargetAnimationByItemId(mLayerId, idOf(first), idOf(mActiveMediaItem))
                               : nullptr;
        if (!animation) {
            MM_LOGE("[%s] %s WITH PREVIOUS no target transition animation using first[%d], second[%d]", idOf(first),
                    idOf(mActiveMediaItem));
            return 0;
        }
        if (!animation->checkValidTargets(first, mActiveMediaItem)) {
            MM_LOGE(
                "[%s] %s WITH PREVIOUS, Invalid targets for the transitionAnimation[startTimeMs: %ld, durationMs : "
                "%ld]. Used target items id first: %d second: %d",
                static_cast<long>(animation->getStartTimeMS()), static_cast<long>(animation->getDurationMS()),
                idOf(first), idOf(mActiveMediaItem));
            return 0;
        }
        MM_LOGD(
            "[%s] %s Success to find a transition with a previous item, transitionAnimation[startTimeMs: %ld, "
            "durationMs : %ld] animation id = %d. Used target items id first: %d second: %d",
            static_cast<long>(animation->getStartTimeMS()), static_cast<long>(animation->getDurationMS()),
            animation->getId(), idOf(first), idOf(mActiveMediaItem));
        mTransitionDispatcher->updateFrameOutputGenerator(mPreviousMediaTrack);
        // The previous item's frame is dispatched for the middle of the transition, where the
        // active item takes over: a start of 5000 ms and a duration of 1000 ms give 5500 ms.
        mTransitionDispatcher->dispatchEndTransition(static_cast<DispatchMode>(dispatchMode),
                                                     animation->getStartTimeMS() + animation->getDurationMS() / 2);
        return 0;
    }
    MM_LOGD("[%s] %s wrong type = %d", transitionItemType);
    return kBadType;
}

// A task without "type", an end-of-stream task without "frameChunk" or an unknown type ends the
// process.
void VideoProcessor::onDispatcherNotify(const std::shared_ptr<Task>& task) {
    int32_t type = 0;
    CHECK(task->findInt("type", &type));
    switch (type) {
        case kDispatcherEos: {
            MM_LOGD("[%s] %s [EOS] ");
            std::shared_ptr<void> chunk;
            // The chunk is handed on to the renderer only when the layer ends. On a change to the
            // next item it is let go, so the renderer does not take the item's end for the layer's
            // end.
            CHECK(task->findSharedPtr("frameChunk", &chunk));
            auto context = mContext.lock();
            // In this preview state the layer ends with the current item, even if more items
            // follow.
            if (context && context->getFrameworkType() == 0 && context->getViewMode() == 0) {
                MM_LOGI("[%s] %s [EOS] preview of item id %d ends the layer", idOf(mActiveMediaItem));
                mDispatcher->sendEosToRenderer(chunk);
                break;
            }
            if (onPlayNextItem() != 0) {
                MM_LOGD("[%s] %s [EOS] no more item exists. send EOS to Renderer for terminating player.");
                mDispatcher->sendEosToRenderer(chunk);
                break;
            }
            // Both postponed steps work on the neighbour of the active item, so they have to wait
            // until onPlayNextItem() has made the new item active. Each flag is cleared after its
            // step, which keeps it from running again at the following change.
            if (mIsSecondDecoderPending) {
                onPrepareSecondDecoder();
                mIsSecondDecoderPending = false;
            }
            if (mIsTransitionPending) {
                onPrepareTransition(kTransitionWithNext, DISPATCH_MODE_PLAYING);
                mIsTransitionPending = false;
            }
            MM_LOGD("[%s] %s [EOS] will play next item. ");
            break;
        }
        case kDispatcherNoFrame:
            MM_LOGI("[%s] %s [Error to getOutputFrame] Dispatcher will be paused");
            handleInternalError(kDetailVideoProcessors);
            break;
        case kDispatcherPostProcess:
            MM_LOGD("[%s] %s POST_PROCESS");
            break;
        default:
            MM_LOGE("[%s] %s wrong notification type %d", type);
            TRESPASS();
    }
}

int VideoProcessor::onPlayNextItem() {
    MM_LOGD("[%s] %s enter - video");
    mDispatcher->pause();
    // The finished track is stopped once the dispatcher runs on the next one: the release of its decoder does not
    // hold up the change. The call lock keeps the stop apart from a read that took the track while it was active.
    const std::shared_ptr<MediaTrack> finished = activeTrack();
    // The captured pointer keeps the old track alive after setActiveTrack() has replaced it, so it
    // can still be stopped at the end.
    auto stopFinished = [this, &finished]() {
        auto calls = lockTrackCalls();
        finished->stop();
    };
    // Normally the next track has been prepared by now. If not, it is made here, so the change
    // takes longer but the layer does not end early.
    if (!mNextMediaTrack) {
        if (!mActiveMediaItem->isLastItem()) {
            MM_LOGI("[%s] %s forcely set the next Item.");
            auto context = mContext.lock();
            auto model = context ? context->getPlayerModel() : nullptr;
            const int64_t endMs = mActiveMediaItem->getAbsoluteTime() + mActiveMediaItem->getDuration();
            // An animation at the item's end calls for the full transition, which prepares the
            // second decoder as well. Otherwise the decoder alone is enough.
            if (model && model->checkAnimationExisting(mLayerId, endMs)) {
                onPrepareTransition(kTransitionWithNext, DISPATCH_MODE_PLAYING);
            } else {
                onPrepareSecondDecoder();
            }
        }
        // Tested again because the active item may be the last one, or the preparation above may
        // have produced no track.
        if (!mNextMediaTrack) {
            MM_LOGI("[%s] %s no more item on the layer. real eos.");
            stopFinished();
            // From here on onSeekTo() returns kNotPrepared until the processor is prepared again.
            mIsPrepared = false;
            return kEndOfStream;
        }
    }
    // The index moves together with the active item, so that it keeps naming that item's place in
    // the layer.
    mActiveItemIndex += 1;
    mDispatcher->updateFrameOutputGenerator(mNextMediaTrack);
    setActiveTrack(mNextMediaTrack);
    mActiveMediaItem = mNextMediaTrack->getMediaItem();
    MM_LOGD("[%s] %s new videoItem id = %d", idOf(mActiveMediaItem));
    // Both neighbours were relative to the item that has just ended. The next track lives on as
    // the active one, and the new item's neighbours have yet to be prepared.
    mNextMediaTrack.reset();
    mPreviousMediaTrack.reset();
    const int64_t paddingMs = mActiveMediaItem->getPadding();
    if (paddingMs >= 1) {
        MM_LOGI(
            "[%s] %s padding area exits. SendPaddingBuffer to front of the Dispatcher's outputFrames. "
            "absoluteStartTimeUs = %ld, paddingUs = %ld",
            static_cast<long>(mActiveMediaItem->getAbsoluteTimeUs()), static_cast<long>(paddingMs * 1000));
        // Sent before the dispatcher starts, so the padding comes ahead of the new item's first
        // frame.
        mDispatcher->sendPaddingBuffer(mActiveMediaItem->getAbsoluteTimeUs(), false);
    }
    mDispatcher->start();
    stopFinished();
    return 0;
}

// Replaces the active item and leaves the processor paused and unprepared, so a prepare and a
// start have to follow before the new item plays.
void VideoProcessor::onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) {
    MM_LOGD("[%s] %s enter old videoItemID = %d new videoItem = %d", idOf(mActiveMediaItem), idOf(item));
    mIsPrepared = false;
    // Without this, onStart() would take the processor for running and return without starting the
    // dispatcher.
    mIsPaused = true;
    if (mDispatcher)
        mDispatcher->stop();
    if (mTransitionDispatcher)
        mTransitionDispatcher->stop();
    {
        // The dispatchers are stopped by now, so the old track can be stopped with nothing pulling
        // frames from it. The block releases the lock before the new track is made.
        auto calls = lockTrackCalls();
        if (auto track = activeTrack())
            track->stop();
    }
    // The player only sends indices of its own item list; an item that cannot get a track still plays its
    // substitute.
    auto track = item ? MediaTrack::Create(getTrackType(item), mContext, newObserver(), item) : nullptr;
    if (!track) {
        MM_LOGE("[%s] %s MediaTrack::Create failed");
        track = MediaTrack::Create(MediaTrack::kTypeImage, mContext, newObserver(), item);
        // The player hears of the failure although the substitute takes the item's place. For a
        // null item the reported id is -1.
        notifyItemError(kItemErrorFailToPrepare, kElementTypeItem, idOf(item));
    }
    mActiveMediaItem = item;
    setActiveTrack(track);
    // The neighbour tracks were prepared for the old item. They are stopped before they are
    // dropped, and a null entry is skipped.
    for (auto* other : {&mNextMediaTrack, &mPreviousMediaTrack}) {
        if (*other) {
            (*other)->stop();
            other->reset();
        }
    }
    mIsSecondDecoderPending = false;
    mIsTransitionPending = false;
    // Has to follow setActiveTrack(), or the dispatcher would be tied to the old track again.
    resetDispatchers();
    mTransitionDispatcher->initialize();
    mTransitionDispatcher->flush();
}

// The dispatchers stop ahead of the track they read from. The null tests let this run even when
// initialize() failed early.
void VideoProcessor::onStop() {
    MM_LOGD("[%s] %s enter.");
    if (mDispatcher)
        mDispatcher->stop();
    if (mTransitionDispatcher)
        mTransitionDispatcher->stop();
    auto calls = lockTrackCalls();
    if (auto track = activeTrack())
        track->stop();
}

std::shared_ptr<InputMediaItem> VideoProcessor::onGetActiveMediaItem() {
    MM_LOGD("[%s] %s active video id = %d ", idOf(mActiveMediaItem));
    return mActiveMediaItem;
}

void VideoProcessor::notifyToListener(const std::shared_ptr<Task>& task) {
    // The layer id goes along, so that subscribers can tell which layer's processor sent the
    // event.
    EventBus::publish(VideoProcessorEvent{mLayerId, task});
}

void VideoProcessor::onFormatChanged(const std::shared_ptr<MediaTrack>& track,
                                     const android::sp<android::AMessage>& format) {
    MM_LOGD("[%s] %s enter targetMediaTrack id = %d", idOf(track));
    // The change goes to the track that reported it, which may be a neighbour being prepared and
    // not the active one.
    if (track)
        track->handleFormatChanged(format);
}

void VideoProcessor::handleInternalError(int detail) {
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->flags = OutputChunk::kFlagEos;
    auto record = GraphicBufferInfo::BuildFromOutputChunk(chunk, -1, true);
    // The end of the layer is not a normal one: the renderer must not take it for a finished export.
    record->mIsError = true;
    // If the pool is already gone, the record is dropped, but the dispatchers are still paused and
    // the player is still told.
    if (auto pool = mVideoBufferPool.lock())
        pool->enqueue(record);
    mDispatcher->pause();
    mTransitionDispatcher->pause();
    notifyError(kTypeError, detail, 0, 0);
}

}  // namespace ROVivazevazo
