// Takes finished frames from a portrait-video post-processing client and hands them out as output
// chunks. The client's callbacks arrive as messages on a looper of its own: an input callback
// pokes the registered track observers, an output callback queues a record. A pull is a message
// the caller waits on; it renders the front record, acquires the picture from the buffer queue and
// replies with it, and the chunk's release message later brings the buffer back to the same
// looper. Parameter changes are posted there too, so they run in order with the frame handling.
// initialize comes before all of this.
#define LOG_TAG "BokehSolutionHandler"
#include "ROVivazevazo/Media/Track/Group/BokehSolutionHandler.h"

#include <gui/BufferItem.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>
#include <zeb/ZebWrapper.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Common/TimeUtility.h"
#include "ROVivazevazo/Common/ZebHandler.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/Group/GroupTrackInfo.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Media/Track/ZmfInfoParser.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "VUVurevoruvo/Task.h"

// Lines that carry the module only.
#define BK_LOG(prio, fmt, ...) __android_log_print(prio, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

using android::ABuffer;
using android::AMessage;
using android::sp;
using android::ZebWrapper;

namespace ROVivazevazo {

namespace {
constexpr int32_t kForegroundPriority = -2;
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int32_t kDefaultFrameRate = 30;
constexpr int32_t kExportView = 1;
// The end flag as the client reports it; onAcquire rewrites it to OutputChunk::kFlagEos before the
// record is handed out.
constexpr int32_t kClientEos = 2;
// Reply error for "nothing to hand out now"; getFrameOutput turns it into a null chunk and the
// consumer may ask again.
constexpr int32_t kNoData = -61;
// Acquire time-outs of one rendered output after which it is given up.
constexpr int32_t kMaxAcquireTimeouts = 5;
// Parameter types of key 7 and 8.
constexpr uint32_t kTypeFullMetadata = 0;
constexpr uint32_t kTypePointFocus = 1;
constexpr uint32_t kTypeObjectFocus = 2;
constexpr uint32_t kTypeSaveMode = 3;
constexpr uint32_t kTypeKeyFrameTable = 6;
constexpr uint32_t kTypeDeleteKeyFrame = 7;
constexpr uint32_t kTypeBlurStrength = 8;
// Compared with the request type of a CB_INFO payload; the values equal kTypeFullMetadata and
// kTypeKeyFrameTable, the parameters that bring such an answer.
constexpr int32_t kRequestFullMetadata = 0;
constexpr int32_t kRequestKeyFrameTable = 6;
// CB_INFO payload: request type, return type, data.
constexpr size_t kInfoHeaderBytes = 8;
constexpr int32_t kStatusUpdated = 1;
constexpr int32_t kStatusError = 2;

// A frame's BufferItem with the queue it came from and its frame information; the reply and the chunk's release
// message hold it, so that the item is freed even when the message is never delivered.
struct FrameHolder : public android::RefBase {
    // The reply and the chunk carry raw pointers to this member, so they hold only as long as some
    // message keeps a reference to the holder.
    android::BufferItem item;
    sp<BufferQueueController> queue;
    std::shared_ptr<PVFrameInfo> frameInfo;
};

// A parameter operation posted to the looper.
struct Operation : public android::RefBase {
    explicit Operation(std::function<void()> f) : run(std::move(f)) {}
    std::function<void()> run;
};

#pragma pack(push, 1)
// Handed to the client as raw bytes, 4 + 4 + 8 = 16 with the time at offset 8. Another order or a
// new field changes what the client reads.
struct FocusData {
    int32_t first;   // focusX, or the object id
    int32_t second;  // focusY, or 0
    int64_t originalTimeUs;
};
#pragma pack(pop)
static_assert(sizeof(FocusData) == 16, "focus parameter layout");
}  // namespace

// Only stores its arguments; looper, client and queue come with initialize. Until then id() is 0,
// and the public calls that test it return at once.
BokehSolutionHandler::BokehSolutionHandler(const std::weak_ptr<MultimediaContext>& context,
                                           const std::shared_ptr<MediaTrackInfo>& groupTrackInfo,
                                           const std::shared_ptr<InputMediaItem>& item,
                                           const std::shared_ptr<VUVurevoruvo::Task>& observer)
    : mGroupTrackInfo(groupTrackInfo),
      mMediaItem(item),
      mContext(context),
      mObserver(observer),
      mSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item)),
      mItemId(item ? item->getID() : -1) {}

// finalize may have run before: it tests the client and the looper and lets go of them, so a
// second run finds nothing left to tear down.
BokehSolutionHandler::~BokehSolutionHandler() { finalize(); }

void BokehSolutionHandler::initialize() {
    mLooper = new android::ALooper;
    mLooper->setName("BokehSolutionHandlerLooper");
    mLooper->start(false, true, kForegroundPriority);
    mLooper->registerHandler(this);
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    std::shared_ptr<ZebHandlerManager> manager = ctx ? ctx->getZebHandlerManager() : nullptr;
    mZebHandler = manager ? manager->create(mItemId, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true) : nullptr;
    if (!mZebHandler) MM_LOGE("[%s] %s mediaItem[%d] no post-processor", mItemId);
    // A plain list: outputs are handed out in the order their callbacks came. It is made even
    // without a client; pulls then find it empty and return null.
    mSingleQueue = std::make_shared<FrcQueue>(false);
    if (mZebHandler) {
        mBufferQueue = mZebHandler->getZebBufferQueueController();
        // Must follow registerHandler, because an AMessage takes its handler's id and looper when
        // it is made; one made earlier would reach nobody.
        mZebHandler->setNotify(new AMessage(kWhatBokehSolutionNotify, this));
    }
}

// The client goes first, then the records, then the looper. Unregistering sets id() back to 0,
// which is what the public calls test, so a call after this returns instead of waiting for an
// answer. When the context is already gone, only this object's own reference to the client is
// dropped.
void BokehSolutionHandler::finalize() {
    if (mZebHandler) {
        if (std::shared_ptr<MultimediaContext> ctx = mContext.lock()) {
            if (auto manager = ctx->getZebHandlerManager()) manager->destory(mItemId);
        }
        mZebHandler.reset();
    }
    if (mSingleQueue) mSingleQueue->clear();
    if (mLooper != nullptr) {
        mLooper->unregisterHandler(id());
        mLooper->stop();
        mLooper.clear();
    }
}

// For messages sent with postAndAwaitResponse only: on any other the CHECK aborts. Every such
// message needs its one answer, since the sender stays blocked until it comes; "err" is set on
// each answer, also on an empty one.
void BokehSolutionHandler::replyTo(const sp<AMessage>& msg, int32_t err, const sp<AMessage>& reply) {
    sp<android::AReplyToken> replyID;
    CHECK(msg->senderAwaitsResponse(&replyID));
    sp<AMessage> response = reply != nullptr ? reply : new AMessage;
    response->setInt32("err", err);
    response->postReply(replyID);
}

void BokehSolutionHandler::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatAcquire: {
            sp<AMessage> reply = new AMessage;
            // onAcquire runs while the arguments are evaluated, so the reply is filled before it
            // is posted.
            replyTo(msg, onAcquire(reply), reply);
            break;
        }
        case kWhatPause:
            MM_LOGD("[%s] %s kWhatPause is called");
            MM_LOGD_AS("onPause", "[%s] %s onPause");
            // From here on input callbacks are ignored until a flush clears the flag. Outputs
            // already queued can still be pulled.
            mIsPaused = true;
            replyTo(msg, 0);
            break;
        case kWhatFlush:
            MM_LOGD("[%s] %s kWhatFlush flush is called");
            onFlush();
            replyTo(msg, 0);
            break;
        case kWhatReleaseBuffer:
            onRelease(msg);
            break;
        case kWhatBokehSolutionNotify:
            onNotify(msg);
            break;
        case kWhatRegisterObserver: {
            int32_t trackId = 0;
            sp<AMessage> observer;
            CHECK(msg->findInt32("trackId", &trackId));
            CHECK(msg->findMessage("observer", &observer));
            // emplace does not replace: a slot has to be unregistered before another observer can
            // take it.
            mObservers.emplace(trackId, observer);
            MM_LOGD("[%s] %s track[%d]'s observer is added", trackId);
            break;
        }
        case kWhatUnregisterObserver: {
            int32_t trackId = 0;
            CHECK(msg->findInt32("trackId", &trackId));
            mObservers.erase(trackId);
            MM_LOGD("[%s] %s track[%d]'s observer is deleted", trackId);
            break;
        }
        case kWhatParameter: {
            sp<android::RefBase> object;
            // The cast relies on runOnLooper being the sender of this message, as it stores an
            // Operation under this name.
            if (msg->findObject("operation", &object) && object != nullptr) static_cast<Operation*>(object.get())->run();
            break;
        }
        default:
            MM_LOGE("[%s] %s wrong type %d", static_cast<int>(msg->what()));
    }
}

// Blocks until the looper has answered, so it must not be called on that looper, which would wait
// for itself. Null stands for every case without a chunk: finalized, a failed post, no record, or
// a picture that could not be acquired yet.
std::shared_ptr<OutputChunk> BokehSolutionHandler::getFrameOutput() {
    MM_LOGD("[%s] %s enter");
    if (id() == 0) return nullptr;  // finalized: nobody would answer
    sp<AMessage> reply;
    const android::status_t result = (new AMessage(kWhatAcquire, this))->postAndAwaitResponse(&reply);
    if (result != android::OK || reply == nullptr) {
        MM_LOGI("[%s] %s return result %d", result);
        return nullptr;
    }
    int32_t err = 0;
    reply->findInt32("err", &err);
    if (err != 0) {
        MM_LOGI("[%s] %s return with error %d", err);
        return nullptr;
    }
    int32_t flag = 0;
    reply->findInt32("flag", &flag);
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->flags = static_cast<uint32_t>(flag);
    reply->findInt64("absoluteTimeMs", &chunk->absoluteTimeMs);
    reply->findInt64("timeUs", &chunk->timeUs);
    reply->findInt64("durationUs", &chunk->durationUs);
    std::shared_ptr<VideoTrackInfo> info = mainTrackInfo();
    if (info) {
        // Size, crop, orientation and colour are copied under one lock, so that they belong to the
        // same state of the track.
        std::lock_guard<std::mutex> l(info->pictureLock());
        chunk->width = info->mWidth;
        chunk->height = info->mHeight;
        chunk->cropWidth = info->cropInfo.cropWidth;
        chunk->cropHeight = info->cropInfo.cropHeight;
        chunk->orientation = info->mOrientation;
        chunk->colorAspect = info->mColorAspect;
    }
    chunk->mediaItem = mMediaItem;
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    const bool exporting = ctx && ctx->getViewMode() == kExportView;
    // mTargetFrameRate is set by the time a chunk exists: onOutputAvailable settles it before it
    // queues its first record.
    chunk->targetFrameRate = exporting ? static_cast<float>(mTargetFrameRate) : VideoOutputChunk::kDefaultFrameRate;
    MM_LOGD("[%s] %s frameOutputChunk mediaItem[%d] timeStampMs(absoluteTimeMS, codecTimeMs) = (%ld,%ld) flag = %d "
            "width = %d, height = %d, cropWidth = %d, cropHeight = %d, orientation = %d, colorAspect :%d, %d, %d, "
            "targetFrameRate : %f",
            mItemId, static_cast<long>(chunk->absoluteTimeMs), static_cast<long>(chunk->timeUs / kUsPerMs), flag,
            chunk->width, chunk->height, chunk->cropWidth, chunk->cropHeight, chunk->orientation,
            info ? info->mColorAspect->mPrimaries : 0,
            info ? info->mColorAspect->mTransfer : 0,
            info ? info->mColorAspect->mRange : 0, static_cast<double>(chunk->targetFrameRate));
    // These records were answered without acquiring a picture, so the chunk gets neither a buffer
    // nor a release message.
    if (flag == OutputChunk::kFlagEos || flag == OutputChunk::kFlagPadding || flag == OutputChunk::kFlagEndPadding) {
        return chunk;
    }
    void* pointer = nullptr;
    reply->findPointer("bufferItem", &pointer);
    chunk->bufferItem = static_cast<android::BufferItem*>(pointer);
    if (chunk->bufferItem != nullptr && chunk->bufferItem->mGraphicBuffer != nullptr) {
        // The size of the acquired buffer takes the place of the track's; crop and orientation
        // stay as the track gave them.
        chunk->width = static_cast<int>(chunk->bufferItem->mGraphicBuffer->getWidth());
        chunk->height = static_cast<int>(chunk->bufferItem->mGraphicBuffer->getHeight());
        MM_LOGD("[%s] %s videoOutputChunk width = %d and height = %d are set from the graphic buffer", chunk->width,
                chunk->height);
    }
    // Both pointers in this message are raw. The holder added below owns the item and a reference
    // to the queue, so they stay valid as long as the message does, however late the consumer
    // posts it.
    sp<AMessage> release = new AMessage(kWhatReleaseBuffer, this);
    release->setPointer("bufferItem", chunk->bufferItem);
    void* queue = nullptr;
    if (reply->findPointer("bufferQueue", &queue)) release->setPointer("bufferQueue", queue);
    sp<android::RefBase> holder;
    if (reply->findObject("frameInfo", &holder) && holder != nullptr) {
        release->setObject("frameHolder", holder);
        chunk->pvFrameInfo = static_cast<FrameHolder*>(holder.get())->frameInfo;
    }
    chunk->mReleaseMessage = release;
    return chunk;
}

void BokehSolutionHandler::Pause() {
    if (id() == 0) return;
    sp<AMessage> reply;
    (new AMessage(kWhatPause, this))->postAndAwaitResponse(&reply);
}

// Waits for the looper as Pause does. On return the client has been flushed, the records queued
// before are gone and input callbacks count again.
void BokehSolutionHandler::flush() {
    if (id() == 0) return;
    sp<AMessage> reply;
    (new AMessage(kWhatFlush, this))->postAndAwaitResponse(&reply);
}

// Posted without waiting: an input callback handled before this message finds no observer for the
// slot and pokes nobody.
void BokehSolutionHandler::registerObserver(int32_t slot, const sp<AMessage>& observer) {
    if (id() == 0) return;
    sp<AMessage> msg = new AMessage(kWhatRegisterObserver, this);
    msg->setInt32("trackId", slot);
    msg->setMessage("observer", observer);
    msg->post();
}

void BokehSolutionHandler::unRegisterObserver(int32_t slot) {
    if (id() == 0) return;
    sp<AMessage> msg = new AMessage(kWhatUnregisterObserver, this);
    msg->setInt32("trackId", slot);
    msg->post();
}

void BokehSolutionHandler::setMediaTrack(const std::weak_ptr<MediaTrack>& track) { mMediaTrack = track; }

// Null when the track information is not a group or has no main video; callers then go without
// picture data or use the default rate.
std::shared_ptr<VideoTrackInfo> BokehSolutionHandler::mainTrackInfo() const {
    auto group = std::dynamic_pointer_cast<GroupTrackInfo>(mGroupTrackInfo);
    return group ? group->mainVideo() : nullptr;
}

// Callbacks --------------------------------------------------------------------------------------------------

void BokehSolutionHandler::onNotify(const sp<AMessage>& msg) {
    MM_LOGD_AS("onMessageReceived", "[%s] %s kWhatBokehSolutionNotify is called");
    // The first callback, of whatever kind, triggers the set-up before it is handled itself: the
    // file's metadata, save mode in an export, then the key frames stored on the item.
    if (!mInitialized) {
        // With mSkipfullmeta false, the key-frame table the client answers to the metadata is
        // reported to the observer. When the item already has a list, onUpdateItem below sets the
        // flag and that answer is passed over. Answers arrive as messages on this looper, so none
        // is handled before the flags are final.
        mSkipfullmeta = false;
        mSkipKeyframes = true;
        onSetFullMetadata();
        std::shared_ptr<MultimediaContext> ctx = mContext.lock();
        if (ctx && ctx->getViewMode() == kExportView) {
            MM_LOGD_AS("setSaveMode", "[%s] %s enter ");
            sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeSaveMode, nullptr, 0);
        }
        onUpdateItem(false);
        mInitialized = true;
    }
    int32_t callbackId = -1;
    int32_t bufferId = 0;
    msg->findInt32(ZebWrapper::kKeyCallbackID, &callbackId);
    msg->findInt32(ZebWrapper::kKeyBufferId, &bufferId);
    switch (callbackId) {
        case ZebWrapper::CB_INPUT_AVAILABLE:
            onInputAvailable(bufferId);
            break;
        case ZebWrapper::CB_OUTPUT_AVAILABLE:
            onOutputAvailable(msg, bufferId);
            break;
        case ZebWrapper::CB_ERROR:
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify - CB_ERROR");
            break;
        case ZebWrapper::CB_INFO:
            onInfo(msg);
            break;
        default:
            BK_LOG(ANDROID_LOG_ERROR, "[%s] undefined callback id %d", callbackId);
    }
}

void BokehSolutionHandler::onInputAvailable(int32_t bufferId) {
    BK_LOG(ANDROID_LOG_INFO, "[%s] kWhatBokehSolutionNotify - CB_INPUT_AVAILABLE (%d) ", bufferId);
    if (mIsPaused) {
        BK_LOG(ANDROID_LOG_INFO, "[%s] mIsPaused Ignore buffer control ");
        return;
    }
    // Buffer id 0 is the input for the main picture; any other id is taken as the depth input.
    const int32_t slot = bufferId == 0 ? kSlotMain : kSlotDepth;
    auto it = mObservers.find(slot);
    if (it == mObservers.end()) return;
    // The registered message serves as a template: each poke is a copy, and its buffer id carries
    // the slot, not the client's id.
    sp<AMessage> poke = it->second->dup();
    poke->setInt32(ZebWrapper::kKeyCallbackID, ZebWrapper::CB_INPUT_AVAILABLE);
    poke->setInt32(ZebWrapper::kKeyBufferId, slot);
    poke->post();
    // The metadata track has no input callback of its own and is poked along with either picture
    // track; when that track has no observer, the return above skips this one too.
    auto meta = mObservers.find(kSlotMetadata);
    if (meta != mObservers.end()) meta->second->dup()->post();
}

void BokehSolutionHandler::onOutputAvailable(const sp<AMessage>& msg, int32_t outputId) {
    int64_t timeUs = 0;
    int32_t flag = 0;
    msg->findInt64(ZebWrapper::kKeyTimeUs, &timeUs);
    msg->findInt32(ZebWrapper::kKeyFlag, &flag);
    // A copy, so that this output keeps the regions known now; the next GET_DETECTED_ROI
    // overwrites mFrameInfo while the record may still be waiting in the queue.
    auto frameInfo = std::make_shared<PVFrameInfo>(mFrameInfo);
    BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify - CB_OUTPUT_AVAILABLE (%d) time(%ld) flag(%d) time %llu",
           outputId, static_cast<long>(timeUs), flag, static_cast<unsigned long long>(frameInfo->mData.timestamp));
    sp<ZebWrapper> client = mZebHandler ? mZebHandler->getZebWrapper() : nullptr;
    if (client == nullptr) return;
    sp<ABuffer> output;
    const android::status_t got = client->getOutputBuffer(outputId, output);
    if (got != android::OK || output == nullptr) {
        // The output is given back so that the client does not run out of them.
        MM_LOGE("[%s] %s getOutputBuffer(%d) failed %d, output dropped", outputId, got);
        client->releaseOutputBuffer(outputId);
        return;
    }
    const int64_t endUs = mMediaItem->getAdjustedEndContentTimeUs();
    // Two times go into the record. timeUs stays the client's and is used for rendering;
    // codecTimeUs may be moved below and gives the time on the output. An end output short of the
    // item's end is moved up to it: with an end of 5000000, a last output at 4960000 gets 5000000.
    int64_t codecTimeUs = timeUs;
    if (flag == kClientEos && codecTimeUs < endUs) {
        MM_LOGI("[%s] %s The last output buffer Timestamp(%ld us) is smaller than end time  %ld.",
                static_cast<long>(codecTimeUs), static_cast<long>(endUs));
        codecTimeUs = endUs;
    }
    if (mSpeedTimeGenerator->isFrameWithinRegion(codecTimeUs)) {
        MM_LOGI("[%s] %s The output buffer Timestamp(%ld us) will be updated with region info.",
                static_cast<long>(codecTimeUs));
        codecTimeUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(codecTimeUs);
    }
    MM_LOGI("[%s] %s mSingleQueue->size() = %zu, mSingleQueue->empty() = %d, mFrameRendered = %d",
            mSingleQueue->size(), mSingleQueue->empty() ? 1 : 0, mFrameRendered ? 1 : 0);
    // Settled at the first output and kept across flushes. The value is cut to a whole number, so
    // 29.97 gives 29; a missing track or a rate below 1 gives 30, which also keeps the division
    // below from dividing by zero.
    if (mTargetFrameRate == 0) {
        std::shared_ptr<VideoTrackInfo> info = mainTrackInfo();
        mTargetFrameRate = info ? static_cast<int32_t>(static_cast<float>(info->mFramerate)) : 0;
        if (mTargetFrameRate <= 0) mTargetFrameRate = kDefaultFrameRate;
    }
    if (!mFrameRendered) {
        // First output since the start or a flush. As an end record it would be handed out without
        // a picture, and a seek to the very end would show nothing; with the flag cleared it goes
        // out as an ordinary frame.
        if (flag == kClientEos) {
            flag = 0;
        } else {
            // A first frame within one output interval of the end is moved onto the end. At 30
            // frames per second and speed 1 the interval is 1000000 / 30 = 33333 µs, so with an
            // end of 5000000 a frame at 4970000, 30000 µs before it, becomes 5000000. At speed 0.5
            // the interval is 66666 µs. Without a positive speed it is 0, and only a frame at or
            // past the end is set to it.
            const int64_t remainingUs = endUs - codecTimeUs;
            const SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(codecTimeUs);
            const int64_t intervalUs =
                speed > 0 ? truncToUs(static_cast<SpeedDouble>(kUsPerSecond / mTargetFrameRate) / speed) : 0;
            if (remainingUs <= intervalUs) {
                MM_LOGD("[%s] [%s] current adjusted timeUs %ld is %ld smaller than endAdjustedContentTime %ld, frame "
                        "interval = %ld(ms) speed = %Lf",
                        static_cast<long>(codecTimeUs), static_cast<long>(remainingUs), static_cast<long>(endUs),
                        static_cast<long>(intervalUs / kUsPerMs), static_cast<long double>(speed));
                codecTimeUs = endUs;
            }
        }
    }
    auto record = std::make_shared<PortraitVideoBufferInfo>();
    record->buffer = new android::MediaCodecBuffer(nullptr, output);
    // The output is not given back here: the client holds it under this id until onAcquire renders
    // or releases it.
    record->index = static_cast<size_t>(outputId);
    record->offset = 0;
    record->size = output->size();
    record->timeUs = timeUs;
    record->flags = flag;
    record->frameInfo = frameInfo;
    record->codecTimeUs = codecTimeUs;
    // onAcquire casts the front record to PortraitVideoBufferInfo without a check, so nothing else
    // may be pushed. In list mode the queue ignores the other arguments.
    mSingleQueue->push(record, nullptr, false, false, 1);
    mFrameRendered = true;
}

void BokehSolutionHandler::onInfo(const sp<AMessage>& msg) {
    sp<ABuffer> payload;
    if (!msg->findBuffer(ZebWrapper::kKeyBuffer, &payload) || payload == nullptr) {
        BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify - CB_INFO  buffer is nullptr");
        return;
    }
    // Peer data: every record is read only when the payload holds all of it.
    const size_t size = payload->size();
    // The two 4-byte type fields must be there before they are read. An error answer, for example,
    // takes 8 + 4 = 12 bytes.
    if (size < kInfoHeaderBytes) {
        MM_LOGE("[%s] %s CB_INFO payload of %zu bytes ignored", size);
        return;
    }
    const uint8_t* data = payload->data();
    int32_t requestType = 0, returnType = 0;
    memcpy(&requestType, data, sizeof requestType);
    memcpy(&returnType, data + sizeof requestType, sizeof returnType);
    BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify CB_INFO  requestType = %d, returnType = %d", requestType,
           returnType);
    const uint8_t* body = data + kInfoHeaderBytes;
    const size_t bodyBytes = size - kInfoHeaderBytes;
    auto tooShort = [&](size_t need) {
        if (bodyBytes >= need) return false;
        MM_LOGE("[%s] %s CB_INFO return type %d with %zu of %zu bytes ignored", returnType, bodyBytes, need);
        return true;
    };
    switch (returnType) {
        case ZebWrapper::GET_DETECTED_ROI: {
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify GET_DETECTED_ROI");
            if (tooShort(sizeof(PVFrameData))) return;
            PVFrameData& d = mFrameInfo.mData;
            memcpy(&d, body, sizeof d);
            // The count comes from the payload and bounds the loop over detectionInfo, so it is
            // replaced by validObjectCount before it is used.
            d.objectCount = static_cast<int16_t>(d.validObjectCount());
            BK_LOG(ANDROID_LOG_DEBUG,
                   "[%s] kWhatBokehSolutionNotify frameId = %d, timestamps = %llu, modeType = %d, objectCount = "
                   "%d,blurLevel = %d, focusType = %d, focusX = %d, focusY = %d",
                   d.frameId, static_cast<unsigned long long>(d.timestamp), d.modeType, d.objectCount, d.blurLevel,
                   d.focusType, d.focusX, d.focusY);
            for (int i = 0; i < d.objectCount; ++i) {
                const ZUCore::_detectionInfo& o = d.detectionInfo[i];
                BK_LOG(ANDROID_LOG_DEBUG,
                       "[%s] kWhatBokehSolutionNotify obj [%d] left=%d, top=%d, right=%d, bottom=%d, angles=%d, id=%d, "
                       "status=%d, objectType=%d",
                       i, o.left, o.top, o.right, o.bottom, o.angles, o.id, o.status, o.objectType);
            }
            break;
        }
        case ZebWrapper::GET_KEY_FRAME_ID: {
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify GET_KEY_FRAME_ID  request from %d", requestType);
            if (tooShort(sizeof(_tag_metaKeyFrame))) return;
            // The bytes fill the ZUCore base part and no more, so whatever the derived type adds
            // is left alone.
            memcpy(static_cast<ZUCore::_tag_metaKeyFrame*>(&mKeyFrames), body, sizeof(ZUCore::_tag_metaKeyFrame));
            mKeyFrames.count = mKeyFrames.validCount();
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify mKeyFrames.length = %d", mKeyFrames.count);
            for (int i = 0; i < mKeyFrames.count; ++i) {
                const ZUCore::_tag_KeyFrame& k = mKeyFrames.keyFrames[i];
                BK_LOG(ANDROID_LOG_DEBUG,
                       "[%s] kWhatBokehSolutionNotify mKeyFrames[%d] mainObjectId=%d, type= %d, keyFrameId = %d, "
                       "frameIdStart= %d, frameIdEnd= %d, timeStampStart = %llu, timeStampEnd = %llu, "
                       "timeStampDuration = %llu",
                       i, k.mainObjectId, k.type, k.id, k.startFrameNum, k.endFrameNum,
                       static_cast<unsigned long long>(k.startTime), static_cast<unsigned long long>(k.endTime),
                       static_cast<unsigned long long>(k.duration));
            }
            BK_LOG(ANDROID_LOG_DEBUG,
                   "[%s] kWhatBokehSolutionNotify GET_KEY_FRAME_ID  mSkipfullmeta = %d,mSkipKeyframes = %d, request "
                   "from %d",
                   mSkipfullmeta ? 1 : 0, mSkipKeyframes ? 1 : 0, requestType);
            // mKeyFrames already holds the new table at this point; only the notice is held back.
            // With mSkipKeyframes set, the answer to a table sent by onUpdateItem ends here, while
            // after setKeyFrameList the same request type 6 goes on to the observer.
            if ((mSkipfullmeta && requestType == kRequestFullMetadata) ||
                (mSkipKeyframes && requestType == kRequestKeyFrameTable)) {
                BK_LOG(ANDROID_LOG_DEBUG,
                       "[%s] kWhatBokehSolutionNotify GET_KEY_FRAME_ID  mSkipfullmeta = %d,mSkipKeyframes = %d, "
                       "request from %d - skip update",
                       mSkipfullmeta ? 1 : 0, mSkipKeyframes ? 1 : 0, requestType);
                return;
            }
            notifyPortraitVideoUpdate();
            break;
        }
        case ZebWrapper::GET_ERROR_CODE: {
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify GET_ERROR_CODE  request from %d", requestType);
            if (tooShort(sizeof(int32_t))) return;
            int32_t errorCode = 0;
            memcpy(&errorCode, body, sizeof errorCode);
            BK_LOG(ANDROID_LOG_DEBUG, "[%s] kWhatBokehSolutionNotify GET_ERROR_CODE  errorCode = %d", errorCode);
            // Code 0 is logged but not passed on.
            if (errorCode != 0) notifyPortraitVideoError(requestType, errorCode);
            break;
        }
        default:
            break;
    }
}

// Hand-out ---------------------------------------------------------------------------------------------------

int32_t BokehSolutionHandler::onAcquire(const sp<AMessage>& reply) {
    MM_LOGD("[%s] %s enter");
    // A record leaves the queue when it is handed out or when its acquires have failed too often.
    // Any other kNoData leaves it at the front, so the next pull tries the same output again and
    // the order holds.
    if (!mSingleQueue || mSingleQueue->empty()) return kNoData;
    auto record = std::static_pointer_cast<PortraitVideoBufferInfo>(mSingleQueue->front());
    sp<ZebWrapper> client = mZebHandler ? mZebHandler->getZebWrapper() : nullptr;
    if (record->flags == kClientEos || record->flags == static_cast<int32_t>(OutputChunk::kFlagEos)) {
        MM_LOGI("[%s] %s  EOS case codecBufferInfo->size = %zu", record->size);
        record->flags = OutputChunk::kFlagEos;
        // An end record is not rendered, but its output still occupies the client and is returned
        // here. Size 0 then marks it as given back.
        if (record->size != 0 && client != nullptr) client->releaseOutputBuffer(static_cast<int32_t>(record->index));
        record->size = 0;
    } else if (record->flags != static_cast<int32_t>(OutputChunk::kFlagPadding) &&
               record->flags != static_cast<int32_t>(OutputChunk::kFlagEndPadding)) {
        if (mBufferQueue == nullptr) {
            MM_LOGE("[%s] %s ERROR no Queue pointer");
            return kNoData;
        }
        // An output is rendered once; a later request after a time-out only acquires again.
        if (!record->rendered) {
            // The output's time goes along twice, in µs and multiplied by 1000: 40000 µs becomes
            // 40000000 ns.
            if (client != nullptr) {
                client->renderAndReleaseOutputBuffer(static_cast<int32_t>(record->index), record->timeUs,
                                                     record->timeUs * kUsPerMs, new AMessage);
            }
            record->rendered = true;
        }
        sp<FrameHolder> holder = new FrameHolder;
        const android::status_t err = mBufferQueue->acquireBuffer(&holder->item);
        if (err != android::OK) {
            MM_LOGI("[%s] %s acquireBuffer error %d", err);
            // Any acquire error counts, and the count belongs to the record. The fifth failure
            // drops the output; otherwise one that never arrives would block all those queued
            // behind it.
            if (++record->acquireTimeouts >= kMaxAcquireTimeouts) {
                MM_LOGE("[%s] %s output at %ld never reached the queue, dropped", static_cast<long>(record->timeUs));
                mSingleQueue->pop();
            }
            return kNoData;
        }
        holder->queue = mBufferQueue;
        holder->frameInfo = record->frameInfo;
        // The queue's own time stamp is replaced by the moved time in µs, so that the consumer
        // sees the frame at its place on the output.
        holder->item.mTimestamp = record->codecTimeUs;
        reply->setPointer("bufferQueue", mBufferQueue.get());
        reply->setPointer("bufferItem", &holder->item);
        // Despite its key this is the whole holder, not just the frame information. getFrameOutput
        // moves it into the release message, which keeps the item alive until the buffer is
        // returned.
        reply->setObject("frameInfo", holder);
        MM_LOGD("[%s] %s acquireBuffer info [bufferItem] is buffer->mGraphicBuffer NOT null ? = %d  "
                "buffer->mFrameNumber = %ld, buffer->mSlot = %d, codecTimeUs = %ld",
                holder->item.mGraphicBuffer != nullptr ? 1 : 0, static_cast<long>(holder->item.mFrameNumber),
                holder->item.mSlot, static_cast<long>(record->codecTimeUs));
    }
    // Reached only once the record is sure to be handed out, so a failed acquire does not send the
    // notice early. End records pass here as well.
    notifyTransitionIfNear(record->codecTimeUs);
    reply->setInt64("absoluteTimeMs", TimeUtility::adjustAbsoluteTimeUs(mMediaItem, record->codecTimeUs) / kUsPerMs);
    reply->setInt64("timeUs", record->timeUs);
    reply->setInt32("flag", record->flags);
    if (!reply->contains("frameInfo")) {
        sp<FrameHolder> holder = new FrameHolder;
        holder->frameInfo = record->frameInfo;
        reply->setObject("frameInfo", holder);
    }
    mSingleQueue->pop();
    MM_LOGD("[%s] %s exit");
    return 0;
}

void BokehSolutionHandler::onRelease(const sp<AMessage>& msg) {
    void* itemPointer = nullptr;
    // The entry has to exist, but its value may be null: getFrameOutput sets it even when the
    // reply brought no buffer.
    CHECK(msg->findPointer("bufferItem", &itemPointer));
    void* queuePointer = nullptr;
    if (itemPointer != nullptr && msg->findPointer("bufferQueue", &queuePointer) && queuePointer != nullptr) {
        const android::status_t err =
            static_cast<BufferQueueController*>(queuePointer)->releaseBuffer(static_cast<android::BufferItem*>(itemPointer));
        if (err == android::OK) {
            MM_LOGD_AS("onRelease", "[%s] %s release is successfully");
        } else {
            MM_LOGE_AS("onRelease", "[%s] %s fail to release buffer error = %d", err);
        }
    }
    // The BufferItem goes with the message's holder.
}

void BokehSolutionHandler::onFlush() {
    // Runs as one message, so no pull, release or callback is handled between the steps.
    // mInitialized and the target rate are left as they are: the client is not sent its metadata
    // again after a seek.
    MM_LOGD("[%s] %s onFlush");
    sp<ZebWrapper> client = mZebHandler ? mZebHandler->getZebWrapper() : nullptr;
    if (client != nullptr) client->flush();
    mSpeedTimeGenerator->update(mMediaItem, false);
    if (mSingleQueue) mSingleQueue->clear();
    mIsPaused = false;
    // The next output counts as the first again and gets the special treatment at the item's end
    // in onOutputAvailable.
    mFrameRendered = false;
    // A seek may go back before the end transition: its notice is due again.
    mTransitionPrepared = false;
}

void BokehSolutionHandler::notifyTransitionIfNear(int64_t codecTimeUs) {
    MM_LOGD_AS("isTransitionRegion", "[%s] %s enter codecTimeUs = %ld", static_cast<long>(codecTimeUs));
    if (mTransitionPrepared) {
        MM_LOGD_AS("isTransitionRegion", "[%s] %s transition already prepared. codecTime = %ld",
                   static_cast<long>(codecTimeUs));
        return;
    }
    std::shared_ptr<InputMediaLayer> layer = mMediaItem->getParent().lock();
    if (!layer) {
        MM_LOGD_AS("isTransitionRegion", "[%s] %s parentLayer is nullptr");
        return;
    }
    std::shared_ptr<TransitionAnimation> transition = layer->findFirstTransitionAnimation(mMediaItem);
    if (!transition) {
        MM_LOGD_AS("isTransitionRegion", "[%s] %s endTransition is nullptr");
        return;
    }
    // The transition is centred on the item's end, so it starts half its length before: with an
    // end at 10000 ms and a length of 1000 ms, the first frame handed out at 9500 ms or later
    // sends the notice.
    const int64_t startMs = mMediaItem->getAdjustedEndContentTimeMs() - transition->getDurationMS() / 2;
    MM_LOGD_AS("isTransitionRegion", "[%s] %s currentCodecTime = %ld(ms), end transition start time = %ld (ms) ",
               static_cast<long>(codecTimeUs / kUsPerMs), static_cast<long>(startMs));
    if (codecTimeUs < startMs * kUsPerMs) return;
    MM_LOGD_AS("isTransitionRegion",
               "[%s] %s mediaItem[%d] notify processor to prepare next item's start transition. currentCodecTime = "
               "%ld(ms), end transition start time = %ld (ms) ",
               mItemId, static_cast<long>(codecTimeUs / kUsPerMs), static_cast<long>(startMs));
    MM_LOGD_AS("prepareNextItemForTransition", "[%s] %s enter mediaItem[%d]", mItemId);
    if (mObserver) {
        std::shared_ptr<VUVurevoruvo::Task> task = mObserver->dup();
        task->setInt("type", kWhatPrepareTransition);
        task->setInt("itemId", mItemId);
        task->post();
    }
    // Set once the start is reached, so the notice goes out once until the next flush. The returns
    // above leave it false, and the following frame looks for a transition again.
    mTransitionPrepared = true;
}

// Parameters -------------------------------------------------------------------------------------------------

void BokehSolutionHandler::runOnLooper(std::function<void()> operation) {
    // Returns without waiting; operations run in the order they were posted. The looper delivers a
    // message only while its handler is alive, so the `this` captured by an operation is valid
    // when it runs.
    if (id() == 0) return;
    sp<AMessage> msg = new AMessage(kWhatParameter, this);
    msg->setObject("operation", new Operation(std::move(operation)));
    msg->post();
}

// The callers here ignore the result, so a parameter sent without a client is simply lost.
int BokehSolutionHandler::sendParameter(int32_t key, uint32_t type, const void* data, size_t size) {
    if (!mZebHandler) return android::NO_INIT;
    return mZebHandler->setParameter(static_cast<ZebWrapper::ZebParameterKey>(key), type, data, size);
}

int64_t BokehSolutionHandler::getOriginalTime(int64_t absoluteTimeUs) {
    mSpeedTimeGenerator->update(mMediaItem, false);
    const int64_t absoluteStartUs = mMediaItem->getAbsoluteTimeUs();
    const int64_t paddingUs = mMediaItem->getPadding() * kUsPerMs;
    const int64_t contentStartUs = mMediaItem->getStartContentTimeUs();
    // Leads from the timeline into the item's content. For an item at 10 s with 500 ms of padding
    // and content from 2 s, the absolute time 11 s gives 11 - 10.5 + 2 = 2.5 s, which the
    // generator then turns into the time in the original file.
    int64_t t = absoluteTimeUs - (absoluteStartUs + paddingUs) + contentStartUs;
    if (paddingUs > 0 && absoluteTimeUs >= absoluteStartUs && absoluteTimeUs < absoluteStartUs + paddingUs) {
        MM_LOGD("[%s] %s trying to seek on padding area. Decoder seekTo will start from contentStartTime. "
                "absoluteSeekTimeUs = %ld",
                static_cast<long>(absoluteTimeUs));
        // Inside the padding the formula would land before the content: 10.2 s in the example
        // gives 1.7 s. The first content time, 2 s, is used instead.
        t = contentStartUs;
    }
    return mSpeedTimeGenerator->getOriginalTimeUs(t);
}

void BokehSolutionHandler::setFocusChange(int64_t seekTimeMs, int32_t focusX, int32_t focusY) {
    MM_LOGI("[%s] %s enter seekTimeMs : %ld, x = %d,  y = %d", static_cast<long>(seekTimeMs), focusX, focusY);
    runOnLooper([this, seekTimeMs, focusX, focusY] {
        // The time is converted inside the operation because getOriginalTime updates the speed
        // generator, which the frame handling uses on the looper.
        const FocusData data{focusX, focusY, getOriginalTime(seekTimeMs * kUsPerMs)};
        sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypePointFocus, &data, sizeof data);
    });
}

void BokehSolutionHandler::setFocusChange(int64_t seekTimeMs, int32_t id) {
    MM_LOGI("[%s] %s enter seekTimeMs : %ld, id = %d", static_cast<long>(seekTimeMs), id);
    runOnLooper([this, seekTimeMs, id] {
        // Same layout as for a point; the parameter type tells the client to read the first field
        // as an object id.
        const FocusData data{id, 0, getOriginalTime(seekTimeMs * kUsPerMs)};
        sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeObjectFocus, &data, sizeof data);
    });
}

void BokehSolutionHandler::setKeyFrames(int32_t /*keyFrameId*/) { MM_LOGD("[%s] %s enter - need to update "); }

void BokehSolutionHandler::setKeyFrameList(const std::shared_ptr<_tag_metaKeyFrame>& keyFrameList) {
    if (!keyFrameList) return;
    // A copy with its length limited to the table: the caller may change or drop its own.
    auto table = std::make_shared<_tag_metaKeyFrame>(*keyFrameList);
    table->count = table->validCount();
    MM_LOGD("[%s] %s enter keyFrameList->length = %d", table->count);
    runOnLooper([this, table] {
        // Lets the client's answer to this table through to the observer, unlike one sent by
        // onUpdateItem.
        mSkipKeyframes = false;
        sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeKeyFrameTable, table.get(), sizeof(ZUCore::_tag_metaKeyFrame));
    });
}

void BokehSolutionHandler::deleteKeyFrames(int32_t keyFrameId) {
    MM_LOGD("[%s] %s enter : id = %d ", keyFrameId);
    runOnLooper([this, keyFrameId] {
        sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeDeleteKeyFrame, &keyFrameId, sizeof keyFrameId);
    });
}

int BokehSolutionHandler::getBlurStrength() {
    MM_LOGD("[%s] %s enter -- need to update ");
    return 0;
}

void BokehSolutionHandler::setSaveMode() {
    MM_LOGD("[%s] %s enter ");
    // The parameter has no data. In an export view onNotify sends it by itself during the set-up.
    runOnLooper([this] { sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeSaveMode, nullptr, 0); });
}

void BokehSolutionHandler::setFullMetadata() {
    runOnLooper([this] { onSetFullMetadata(); });
}

void BokehSolutionHandler::onSetFullMetadata() {
    MM_LOGD_AS("setFullMetadata", "[%s] %s enter");
    char* data = nullptr;
    const int32_t length = ZmfInfoParser::extractNativeZMFData(mMediaItem->getFilePath().c_str(), data);
    // For a file without such data nothing is sent, and the client works without metadata.
    if (length > 0 && data != nullptr) {
        sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT_META, kTypeFullMetadata, data, static_cast<size_t>(length));
    }
}

void BokehSolutionHandler::updateItem(bool isInitialized) {
    runOnLooper([this, isInitialized] { onUpdateItem(isInitialized); });
}

void BokehSolutionHandler::onUpdateItem(bool isInitialized) {
    std::shared_ptr<InputPortraitVideoItem> item;
    {
        std::lock_guard<std::mutex> l(mMediaItem->getLock());
        item = std::dynamic_pointer_cast<InputPortraitVideoItem>(mMediaItem);
    }
    if (!item) return;
    // The first set-up passes false: the stored list then counts as changed whatever the item's
    // marks say, because the client has not received it yet. Later calls go by the marks alone.
    const int32_t kind = isInitialized ? item->getDirtyonPortraitVideo() : InputPortraitVideoItem::kKeyFrameListChanged;
    MM_LOGD_AS("updateItem", "[%s] %s enter type = %d, isInitialized = %d", kind, isInitialized ? 1 : 0);
    if ((kind & InputPortraitVideoItem::kBlurStrengthChanged) != 0) {
        const int32_t blur = item->getBlurStrength();
        // 0 is a real strength and is sent; only a negative value counts as not set.
        if (blur < 0) {
            MM_LOGD_AS("updateItem", "[%s] %s blurStrength is not initailized = %d", blur);
        } else {
            sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeBlurStrength, &blur, sizeof blur);
        }
    }
    // A key-frame change marked on the item is sent whenever it is marked, also from a seek.
    if ((kind & InputPortraitVideoItem::kKeyFrameListChanged) != 0) {
        std::shared_ptr<_tag_metaKeyFrame> list = item->getPVKeyFrameList();
        const int32_t length = list ? list->count : 0;
        if (!list || list->validCount() < 1) {
            MM_LOGD_AS("updateItem", "[%s] %s keyFrameList is not initailized = %d", length);
        } else {
            // The count is limited in a local copy, so the list on the item stays untouched.
            _tag_metaKeyFrame table = *list;
            table.count = table.validCount();
            // Set before sending, so that the client's answer to this table, or to the metadata
            // sent earlier, does not come back to the observer as a change. mSkipKeyframes holds
            // until the next setKeyFrameList.
            mSkipfullmeta = true;
            mSkipKeyframes = true;
            sendParameter(ZebWrapper::PARAM_KEY_PORTRAIT, kTypeKeyFrameTable, &table, sizeof(ZUCore::_tag_metaKeyFrame));
        }
    }
    item->setDirtyonPortraitVideo(0);
}

void BokehSolutionHandler::notifyPortraitVideoUpdate() {
    if (!mObserver) return;
    std::shared_ptr<VUVurevoruvo::Task> task = mObserver->dup();
    task->setInt("type", kWhatPortraitVideoUpdate);
    task->setInt("status", kStatusUpdated);
    // A copy, since the next GET_KEY_FRAME_ID overwrites mKeyFrames while the receiver may still
    // be reading.
    task->setSharedPtr("keyFrames", std::make_shared<_tag_metaKeyFrame>(mKeyFrames));
    task->setInt("id", mItemId);
    task->post();
}

void BokehSolutionHandler::notifyPortraitVideoError(int32_t requestType, int32_t errorCode) {
    if (!mObserver) return;
    std::shared_ptr<VUVurevoruvo::Task> task = mObserver->dup();
    task->setInt("type", kWhatPortraitVideoError);
    task->setInt("status", kStatusError);
    // The request type from the same payload goes along, so the receiver can tell which request
    // the error code belongs to.
    task->setInt("requestType", requestType);
    task->setInt("errorCode", errorCode);
    task->setInt("id", mItemId);
    task->post();
}

}  // namespace ROVivazevazo
