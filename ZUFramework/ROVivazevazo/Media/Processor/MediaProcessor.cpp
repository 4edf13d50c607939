// Base machinery of the per-layer processors. Public commands become tasks for the processor's
// looper, and the awaited ones block the caller until onWaitingTask has run the subclass hook and
// posted a reply. Track reports arrive as tasks on the same looper and end in onTrackNotify, which
// prepares neighbouring items, passes on format changes or builds notifications for the listener.
// The position is mActiveItemIndex within the layer's item list; the list is read under the
// layer's lock, while tracks are created and prepared after that lock is released. A track that
// fails to prepare is replaced by a substitute.
#define LOG_TAG "MediaProcessor"
#include "ROVivazevazo/Media/Processor/MediaProcessor.h"

#include <media/stagefright/foundation/ADebug.h>

#include <climits>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Processor/AudioProcessor.h"
#include "ROVivazevazo/Media/Processor/VideoProcessor.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {

// Both overloads give -1 for a null argument, and this one also for a track without an item, so
// log calls and comparisons need no null checks of their own.
int32_t itemIdOf(const std::shared_ptr<MediaTrack>& track) {
    auto item = track ? track->getMediaItem() : nullptr;
    return item ? item->getID() : -1;
}

int32_t itemIdOf(const std::shared_ptr<InputMediaItem>& item) {
    return item ? item->getID() : -1;
}

}  // namespace

std::shared_ptr<MediaProcessor> MediaProcessor::Create(ProcessorType type,
                                                       const std::weak_ptr<MultimediaContext>& context,
                                                       const std::shared_ptr<InputMediaLayer>& layer, int itemIndex,
                                                       const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                                       const std::shared_ptr<VideoBufferPool>& videoPool,
                                                       const std::shared_ptr<AudioBufferPool>& audioPool) {
    // Only the pool that matches the type is passed on. The constructors run before a shared_ptr
    // owns the object, so shared_from_this, which the commands and newObserver rely on, works only
    // after make_shared returns; setup that needs it belongs in initialize().
    switch (type) {
        case kProcessorVideo:
            return std::make_shared<VideoProcessor>(context, layer, itemIndex, videoPool, graphics);
        case kProcessorAudio:
            return std::make_shared<AudioProcessor>(context, layer, itemIndex, audioPool);
        default:
            __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] MediaProcessor::Create undefined type %d", kLogModule,
                                static_cast<int>(type));
            TRESPASS();
    }
    return nullptr;
}

// A null layer gives id -1 here, but the item lookups dereference mMediaLayer without a check. The
// index is stored as given and compared with the list size only when an item is looked up.
MediaProcessor::MediaProcessor(const std::weak_ptr<MultimediaContext>& context,
                               const std::shared_ptr<InputMediaLayer>& layer, int itemIndex)
    : mLayerId(layer ? layer->getID() : -1), mMediaLayer(layer), mContext(context), mActiveItemIndex(itemIndex) {
    __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "[%s] MediaProcessor", kLogModule);
}

MediaProcessor::~MediaProcessor() = default;

void MediaProcessor::setActiveTrack(const std::shared_ptr<MediaTrack>& track) {
    std::lock_guard<std::mutex> l(mTrackLock);
    mMediaTrack = track;
}

// Returns a copy of the pointer, so the track stays alive for the caller even if setActiveTrack
// replaces it right after the lock is released.
std::shared_ptr<MediaTrack> MediaProcessor::activeTrack() const {
    std::lock_guard<std::mutex> l(mTrackLock);
    return mMediaTrack;
}

int32_t MediaProcessor::getDecoderState() const {
    // The call lock is taken before the track is fetched, and activeTrack() takes mTrackLock
    // inside it. Keep that order elsewhere, since taking the two the other way round could
    // deadlock. The caller may wait here while the processor's thread holds the call lock.
    auto calls = lockTrackCalls();
    auto track = activeTrack();
    return track ? track->getDecoderState() : 0;
}

// Returns once onPrepare has finished. Called from the processor's own thread, it would wait for a
// reply that this same thread has to post; the same goes for the other awaited commands.
void MediaProcessor::prepare() {
    VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatPrepare, shared_from_this()));
}

void MediaProcessor::start() {
    std::make_shared<Task>(kWhatStart, shared_from_this())->post();
}

void MediaProcessor::pause() {
    VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatPause, shared_from_this()));
}

int MediaProcessor::seekTo(int64_t timeMs, SeekMode mode) {
    MM_LOGI("[%s] %s timeMs %ld, seekMode %d", static_cast<long>(timeMs), static_cast<int>(mode));
    auto task = std::make_shared<Task>(kWhatSeek, shared_from_this());
    // The player speaks milliseconds and the handlers microseconds: 1500 ms is sent as 1500000.
    // The value must stay 64-bit, as 32 bits would overflow after about 36 minutes.
    task->setLong("seekTimeUs", timeMs * 1000);
    task->setInt("seekMode", mode);
    const int err = VUVurevoruvo::postAndAwaitResult(task);
    if (err != 0)
        MM_LOGE("[%s] %s seek failed err = %d", err);
    return err;
}

void MediaProcessor::stop() {
    MM_LOGD("[%s] %s enter");
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatStop, shared_from_this()));
    if (err != 0)
        MM_LOGE("[%s] %s stopped fail err = %d", err);
}

// Returns before the index has changed. The item is looked up when the task is handled, so it
// comes from the list as it is then, not as it was at the call.
void MediaProcessor::updateMediaItem(int index, bool isActiveItemChangeNeeded) {
    auto task = std::make_shared<Task>(kWhatUpdateMediaItem, shared_from_this());
    task->setInt("mediaItemIndex", index);
    task->setBool("isActiveItemChangeNeeded", isActiveItemChangeNeeded);
    task->post();
}

// Asks the processor's thread instead of reading mActiveMediaItem directly, because that member
// has no lock of its own. A failed wait gives null.
std::shared_ptr<InputMediaItem> MediaProcessor::getActiveMediaItem() {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<Task> reply;
    if (VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatGetCurrentMediaItem, shared_from_this()),
                                         &reply) != 0) {
        return nullptr;
    }
    std::shared_ptr<void> value;
    CHECK(reply->findSharedPtr("activeMediaItem", &value));
    // The reply carries the item as shared_ptr<void>, so nothing checks the type. This cast is
    // valid only because onWaitingTask stores a shared_ptr<InputMediaItem> under the same key.
    return std::static_pointer_cast<InputMediaItem>(value);
}

// Runs on the processor's thread. An unknown code aborts, so a subclass with codes of its own must
// handle them before handing the rest to this function.
void MediaProcessor::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatPrepare:
        case kWhatPause:
        case kWhatSeek:
        case kWhatStop:
        case kWhatGetCurrentMediaItem:
            onWaitingTask(task);
            break;
        case kWhatStart:
            onStart();
            break;
        case kWhatUpdateMediaItem: {
            int32_t index = 0;
            bool change = false;
            CHECK(task->findInt("mediaItemIndex", &index));
            CHECK(task->findBool("isActiveItemChangeNeeded", &change));
            CHECK(index >= 0);
            // The index moves even when no item change is asked for, because the next and previous
            // lookups count from it. After an update to 3 without a change, the next item is
            // looked up at 4.
            mActiveItemIndex = index;
            if (change) {
                std::shared_ptr<InputMediaItem> item;
                {
                    // The lock covers only the lookup. It is a plain mutex, so holding it during
                    // onUpdateMediaItem would deadlock as soon as that handler called
                    // getNextMediaItem. An index past the end of the list leaves the item null,
                    // and the handler is still called with it.
                    std::lock_guard<std::mutex> l(mMediaLayer->getLock());
                    const auto& items = mMediaLayer->getMediaItemList();
                    if (static_cast<size_t>(index) < items.size())
                        item = items[index];
                }
                onUpdateMediaItem(item);
            }
            break;
        }
        case kWhatTrackNotify:
            onTrackNotify(task);
            break;
        default:
            MM_LOGE("[%s] %s unhandled message %d", static_cast<int>(task->what()));
            TRESPASS();
    }
}

// Runs the hook and then posts one reply, while the sender is blocked. A new command must
// therefore reach the end of the function: an early return would leave the caller waiting. The
// token check means these codes may only be sent by a caller that awaits them.
void MediaProcessor::onWaitingTask(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyToken;
    CHECK(task->senderAwaitsResponse(&replyToken));
    auto reply = std::make_shared<Task>();
    int32_t err = 0;
    switch (task->what()) {
        case kWhatPrepare:
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatPrepare");
            // A repeated prepare is answered with 0 without running onPrepare again. The base only
            // reads this flag and does not set it.
            if (mIsPrepared) {
                MM_LOGI_AS("onTaskReceived", "[%s] %s already prepared.");
            } else {
                onPrepare();
            }
            break;
        case kWhatPause:
            onPause();
            break;
        case kWhatSeek: {
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatSeek");
            int64_t seekTimeUs = 0;
            int32_t seekMode = 0;
            CHECK(task->findLong("seekTimeUs", &seekTimeUs));
            CHECK(task->findInt("seekMode", &seekMode));
            err = onSeekTo(seekTimeUs, static_cast<SeekMode>(seekMode));
            break;
        }
        case kWhatStop:
            onStop();
            break;
        case kWhatGetCurrentMediaItem:
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatGetCurrentMediaItem");
            reply->setSharedPtr("activeMediaItem", onGetActiveMediaItem());
            break;
        default:
            TRESPASS();
    }
    // Only a seek can put a nonzero value here; the other commands reply 0.
    reply->setInt("err", err);
    reply->postReply(replyToken);
}

std::shared_ptr<Task> MediaProcessor::newObserver() {
    return std::make_shared<Task>(kWhatTrackNotify, shared_from_this());
}

std::shared_ptr<MediaTrack> MediaProcessor::handleFailToPrepare(const std::shared_ptr<InputMediaItem>& item) {
    auto observer = newObserver();
    const int32_t type = mIsVideo ? MediaTrack::kTypeImage : MediaTrack::kTypeSilent;
    // The listener hears of the failure before the substitute is created, so the report goes out
    // even if that creation fails too, in which case the result is null.
    notifyItemError(kItemErrorFailToPrepare, kElementTypeItem, itemIdOf(item));
    MM_LOGE("[%s] %s will prepare plan-B track type = %d", type);
    auto track = MediaTrack::Create(type, mContext, observer, item);
    if (track)
        track->prepare(item, -1);
    return track;
}

// There are two failure paths. If Create gives no track, mustPlay decides between a substitute and
// null. If prepare fails, the substitute is used whatever mustPlay says, so an item prepared ahead
// can also end up as an image or silence.
std::shared_ptr<MediaTrack> MediaProcessor::createPreparedTrack(const std::shared_ptr<InputMediaItem>& item,
                                                                bool mustPlay) {
    auto track = MediaTrack::Create(getTrackType(item), mContext, newObserver(), item);
    if (!track) {
        MM_LOGE("[%s] %s MediaTrack::Create failed");
        // An item the player switches to must play something: the substitute takes its place.
        return mustPlay ? handleFailToPrepare(item) : nullptr;
    }
    const int err = track->prepare(item, -1);
    if (err != 0) {
        MM_LOGE("[%s] %s MediaTrack->prepare failed err %d", err);
        track->stop();
        track = handleFailToPrepare(item);
    }
    return track;
}

int MediaProcessor::getNextMediaItem(std::shared_ptr<InputMediaItem>* item) {
    MM_LOGI("[%s] %s enter");
    std::lock_guard<std::mutex> l(mMediaLayer->getLock());
    const auto& items = mMediaLayer->getMediaItemList();
    // The cast keeps the subtraction signed. With 3 items, index 1 passes and yields item 2, while
    // index 2 gives 2 >= 2 and ends the search. An index left beyond a shortened list also counts
    // as the last item.
    if (items.empty() || mActiveItemIndex >= static_cast<int32_t>(items.size()) - 1) {
        MM_LOGI("[%s] %s current Item is the last item of the mediaLayer. currentItemIndex = %d size = %zu",
                mActiveItemIndex, items.size());
        return kNoMoreItem;
    }
    // mActiveItemIndex itself is not advanced, so looking ahead does not change the playing
    // position.
    const int32_t nextIndex = mActiveItemIndex + 1;
    *item = items[nextIndex];
    if (!*item) {
        MM_LOGE("[%s] %s nextMediaItem is nullptr, nextItemIndex = %d", nextIndex);
        return INT_MIN;
    }
    MM_LOGI("[%s] %s updateMediaItem currentIndex = %d newItem id = %d isVideo = %d", nextIndex, (*item)->getID(),
            mIsVideo);
    return 0;
}

int MediaProcessor::onPrepareSecondDecoder() {
    MM_LOGI("[%s] %s enter");
    // Repeated requests are harmless: a next track that already exists is kept and reported as
    // success.
    if (mNextMediaTrack) {
        MM_LOGD("[%s] %s nextMediaTrack is already prepared. current MediaItem id = %d nextMediaItem id = %d",
                itemIdOf(mActiveMediaItem), itemIdOf(mNextMediaTrack));
        return 0;
    }
    std::shared_ptr<InputMediaItem> next;
    const int err = getNextMediaItem(&next);
    if (err != 0)
        return err;
    // Must come before the track is created, so that whatever the hook hands to the item is there
    // when its track is prepared. The base hook does nothing.
    transferPcmToNextItem(next);
    auto track = createPreparedTrack(next, false);
    // mNextMediaTrack stays empty on failure, so a later request tries again.
    if (!track)
        return INT_MIN;
    mNextMediaTrack = track;
    return 0;
}

int MediaProcessor::onPreparePreviousDecoder() {
    MM_LOGI("[%s] %s enter");
    if (mPreviousMediaTrack) {
        MM_LOGD("[%s] %s previous MediaTrack is already prepared. current MediaItem id = %d previous item id = %d",
                itemIdOf(mActiveMediaItem), itemIdOf(mPreviousMediaTrack));
        return 0;
    }
    std::shared_ptr<InputMediaItem> previous;
    {
        // The inner scope releases the list lock before the track is created and prepared, so
        // other users of the list do not wait for that work.
        std::lock_guard<std::mutex> l(mMediaLayer->getLock());
        const auto& items = mMediaLayer->getMediaItemList();
        if (mActiveItemIndex <= 0) {
            MM_LOGI("[%s] %s current Item is the first item of the mediaLayer. currentItemIndex = %d size = %zu",
                    mActiveItemIndex, items.size());
            return kNoMoreItem;
        }
        // The active index may lie past the end of the list. With 3 items, index 3 still finds
        // item 2, but index 5 looks for 4, leaves the pointer null and returns INT_MIN.
        const int32_t previousIndex = mActiveItemIndex - 1;
        if (previousIndex < static_cast<int32_t>(items.size()))
            previous = items[previousIndex];
        if (!previous) {
            MM_LOGE("[%s] %s prevMediaItem is nullptr prevItemIndex = %d", previousIndex);
            return INT_MIN;
        }
        MM_LOGI("[%s] %s updateMediaItem currentIndex = %d newItem id = %d isVideo = %d", previousIndex,
                previous->getID(), mIsVideo);
    }
    auto track = createPreparedTrack(previous, false);
    if (!track)
        return INT_MIN;
    mPreviousMediaTrack = track;
    return 0;
}

void MediaProcessor::onTrackNotify(const std::shared_ptr<Task>& task) {
    int32_t type = 0;
    CHECK(task->findInt("type", &type));
    switch (type) {
        case MediaTrack::kWhatPrepareNextItem:
        case MediaTrack::kWhatPrepareTransition: {
            const bool secondDecoder = type == MediaTrack::kWhatPrepareNextItem;
            int32_t itemId = 0;
            CHECK(task->findInt("itemId", &itemId));
            if (!secondDecoder)
                MM_LOGI("[%s] %s prepare Transition !!!");
            // A track behind the active one has nothing left to prepare, so its late report is
            // dropped. This and the next test identify the reporting track by item id alone.
            if (mPreviousMediaTrack && itemIdOf(mPreviousMediaTrack) == itemId) {
                MM_LOGI(
                    "[%s] %s ignore preparing second decoder notification from previous mediaTrack. notify "
                    "track item id = %d, previous item id = %d",
                    itemId, itemIdOf(mPreviousMediaTrack));
                return;
            }
            // With items 10 active and 11 next, a report from 11 asks for a third item while only
            // one next slot exists. The request is kept as a pending flag, which this base sets
            // but does not clear. A report from 10 matches neither test and goes on to prepare.
            if (mNextMediaTrack && itemIdOf(mNextMediaTrack) == itemId) {
                MM_LOGI(
                    "[%s] %s %s current mediaItem[%d] and nextItem[%d] is already running. 3rd item will be "
                    "pended ",
                    secondDecoder ? "kWhatPrepareSecondDecoder" : "kWhatPrepareTransition", itemIdOf(mActiveMediaItem),
                    itemIdOf(mNextMediaTrack));
                (secondDecoder ? mIsSecondDecoderPending : mIsTransitionPending) = true;
                return;
            }
            if (secondDecoder) {
                if (onPrepareSecondDecoder() == kNoMoreItem) {
                    MM_LOGI("[%s] %s whatPrepareSecondDecoder - no more item on the processor.");
                }
            } else {
                onPrepareTransition(0, 0);
            }
            break;
        }
        case MediaTrack::kWhatFormatChanged: {
            android::sp<android::RefBase> format;
            std::shared_ptr<void> target;
            CHECK(task->findObject("format", &format));
            CHECK(format != nullptr);
            // The report names its track because the change need not come from the active one; a
            // track prepared ahead can report it as well.
            CHECK(task->findSharedPtr("targetTrack", &target));
            auto track = std::static_pointer_cast<MediaTrack>(target);
            onFormatChanged(track, static_cast<android::AMessage*>(format.get()));
            // Called only after onFormatChanged returns, so the track is told the change is
            // handled once the processor has dealt with the new format.
            track->formatChangeHandled();
            break;
        }
        case MediaTrack::kWhatError: {
            // Stays INT_MIN if the report carries no code, which is then sent as detail 3, like
            // other codes except -32, which gives detail 2.
            int32_t err = INT_MIN;
            task->findInt("err", &err);
            MM_LOGE("[%s] %s kWhatError");
            MM_LOGE("[%s] %s error happens. Error code : %d", err);
            notifyError(kTypeError, err == kCodecReclaimedErr ? kDetailCodecReclaimed : kDetailTrackError, 0, 0);
            break;
        }
        case MediaTrack::kWhatReadError: {
            // A file that ends before its item does is reported as a file that cannot be opened.
            int32_t itemId = -1;
            CHECK(task->findInt("itemId", &itemId));
            notifyItemError(kItemErrorFailToPrepare, kElementTypeItem, itemId);
            break;
        }
        case kWhatPortraitVideoUpdate:
        case kWhatPortraitVideoError:
            onPortraitVideoNotify(task);
            break;
        default:
            MM_LOGE("[%s] %s undefined type %d", type);
            TRESPASS();
    }
}

// The report is nested as a task of its own because it already uses the key "type"; the outer
// "type" 202 would otherwise overwrite the value that tells an update from an error.
void MediaProcessor::onPortraitVideoNotify(const std::shared_ptr<Task>& task) {
    auto notification = std::make_shared<Task>();
    notification->setInt("type", kTypePortraitVideo);
    notification->setTask("task", task);
    notifyToListener(notification);
}

void MediaProcessor::notifyError(int type, int detail, int extension, int64_t extension2) {
    auto notification = std::make_shared<Task>();
    notification->setInt("type", type);
    notification->setInt("detail", detail);
    notification->setInt("extension", extension);
    notification->setLong("extension2", extension2);
    notifyToListener(notification);
}

// For example, item 7 failing to prepare sends type 101, detail 1, elementType 1 and elementId 7.
// The id is -1 when the item was null.
void MediaProcessor::notifyItemError(int detail, int elementType, int elementId) {
    auto notification = std::make_shared<Task>();
    notification->setInt("type", kTypeItemError);
    notification->setInt("detail", detail);
    notification->setInt("elementType", elementType);
    notification->setInt("elementId", elementId);
    notifyToListener(notification);
}

}  // namespace ROVivazevazo
