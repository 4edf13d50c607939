// The video decoder's glue to the post-processing client: its initialisation from the first decoded frame, feeding
// decoded frames into its input buffers, its callbacks ('zebW'), flush and reset, and the portrait input surface.
#define LOG_TAG "VideoDecoder"
#include <zeb/ZebWrapper.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/ZebHandler.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Media/Track/ZebUtility.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

using android::ABuffer;
using android::AMessage;
using android::sp;
using android::status_t;
using android::ZebWrapper;

namespace ROVivazevazo {

namespace {
constexpr int32_t kCallbackInputAvailable = 0;
constexpr int32_t kCallbackOutputAvailable = 1;
constexpr int32_t kCallbackError = 2;
constexpr int32_t kMultiplierShift = 24;
constexpr int32_t kBitDepth10 = 10;
constexpr int32_t kClientFps = 30;
// Narrower portrait videos are the depth stream.
constexpr int32_t kPortraitMainMinWidth = 641;
constexpr int32_t kColorFormatDefault = 2;
constexpr int32_t kColorFormat10Bit = 3;
}  // namespace

// Accepts a null record, so the result of a queue search can be passed in directly. A record
// without a buffer, such as the end padding, owns no codec index and is skipped.
void VideoDecoder::releaseCodecBuffer(const std::shared_ptr<MediaCodecBufferInfo>& record) {
    if (record && record->buffer != nullptr && mCodec != nullptr) {
        ALOGI("[%s] release decoder output buffer(%zu)", kLogModule, record->index);
        mCodec->releaseOutputBuffer(record->index);
    }
}

// Derives the client's layout from the real buffer of the first queued frame, then creates the
// client. The frame must already be in the queue. On false the caller leaves its initialised flag
// unset and tries again with a later frame.
bool VideoDecoder::updateZebWrapper() {
    MM_LOGI_AS("updateZebWrapper", "[%s] %s ");
    std::shared_ptr<MediaCodecBufferInfo> first = mFrcQueue->front();
    if (!first) return false;
    std::shared_ptr<C2Buffer> c2 = first->buffer != nullptr ? first->buffer->asC2Buffer() : nullptr;
    if (!c2) {
        MM_LOGE_AS("updateZebWrapper", "[%s] %s Fail to get C2Buffer from decodedBuffer");
        return false;
    }
    sp<android::GraphicBuffer> graphic;
    uint32_t stride = 0;
    if (ZebUtility::extractGraphicBufferFrom(c2, &graphic, &stride) != android::OK) {
        MM_LOGE_AS("updateZebWrapper", "[%s] %s Fail to extract graphic buffer from decodedBuffer.");
        return false;
    }
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    mZebWrapperParams.stride = static_cast<int32_t>(stride);
    mZebWrapperParams.elevation = static_cast<int32_t>(graphic->getHeight());
    mZebWrapperParams.colorType = info ? info->mDisplayColorType : 0;
    mZebWrapperParams.bitDepth = info ? info->mBitDepth : 8;
    // The ten-bit layout needs both a depth of 10 and a nonzero colour type. Any other combination
    // falls back to colour type 0 with 8 bits, so the two values can't contradict each other.
    if (mZebWrapperParams.bitDepth != kBitDepth10 || mZebWrapperParams.colorType == 0) {
        mZebWrapperParams.colorType = 0;
        mZebWrapperParams.bitDepth = 8;
    } else {
        // A stride of 1920 becomes 3840 for ten-bit content.
        mZebWrapperParams.stride *= 2;
    }
    if (initZebWrapper(mProcessingType) != android::OK) {
        MM_LOGE_AS("updateZebWrapper", "[%s] %s fail to reinit zeb wrapper");
        return false;
    }
    sp<AMessage> inputFormat = mZebWrapper->getInputFormat();
    int32_t elevation = 0;
    // The client may ask for a different elevation than the decoder's buffer has. Its value
    // replaces the stored one because the parameters are used again when frames are copied into
    // its input buffers.
    if (inputFormat != nullptr && inputFormat->findInt32(ZebWrapper::kKeyElevation, &elevation)) {
        mZebWrapperParams.elevation = elevation;
    }
    MM_LOGD_AS("updateZebWrapper", "[%s] %s mZebWrapper input elevation:%d", mZebWrapperParams.elevation);
    return true;
}

// Replaces any existing client with a new one of the given type. The parameters must be filled in
// beforehand, as they are handed over here.
status_t VideoDecoder::initZebWrapper(int32_t type) {
    if (mZebWrapper != nullptr) {
        MM_LOGI_AS("initZebWrapper", "[%s] %s %s reset before init zeb wrapper.", name());
        mZebWrapper->flush();
        // These ids belong to the old client and would mean nothing to the new one.
        mAvailableZebBuffers.clear();
        mZebWrapper->reset();
        mZebWrapper.clear();
    }
    mZebWrapper = ZebWrapper::CreateByType(static_cast<ZebWrapper::ProcessingType>(type));
    if (mZebWrapper == nullptr) {
        DEC_LOGE("[%s] [%s] CreateByType failed to create ZebWrapper");
        return kUnknownError;
    }
    const status_t err = prepareZebBufferQueue();
    if (err != android::OK) return err;
    // The client reports back through this message, which onZebWrapperNotify handles.
    sp<AMessage> notify = new AMessage(kWhatZebWrapperNotify, this);
    return ZebUtility::initZebWrapper(mZebWrapper, new AMessage, mZebWrapperParams, type, mViewMode,
                                      mZebBufferQueueController, notify);
}

// Creates the client's output queue on first use and keeps it when the client is created again.
status_t VideoDecoder::prepareZebBufferQueue() {
    if (mZebBufferQueueController != nullptr) return android::OK;
    mZebBufferQueueController = new BufferQueueController(mContext);
    if (mZebBufferQueueController->init() != android::OK) {
        DEC_LOGE("[%s] [%s] %s failed to init capture layer", "prepareZebBufferQueue");
        mZebBufferQueueController.clear();
        // Without an output queue the client can't be used, so it is switched off and
        // handleAnOutputBuffer stops marking frames for it.
        mIsZebUsed = false;
        return kNoComponent;
    }
    return android::OK;
}

// Pairs waiting frames with free input buffers until one side runs out. It is called when a frame
// has been queued and when the client offers a buffer, because either may come first. kNoData just
// means that one side is still missing.
status_t VideoDecoder::feedInputBufferToZeb() {
    if (mFrcQueue->empty() || mAvailableZebBuffers.empty()) {
        DEC_LOGI("[%s] [%s] Queue size=%zu, availableZebBuffer size=%zu", mFrcQueue->size(), mAvailableZebBuffers.size());
        return kNoData;
    }
    if (mZebWrapper == nullptr) return kNoData;
    while (!mAvailableZebBuffers.empty()) {
        std::shared_ptr<ZebMediaCodecInfo> entry = mFrcQueue->firstToFeed();
        if (!entry) {
            DEC_LOGD("[%s] [%s] no feedToZeb buffer available");
            return kNoData;
        }
        // Marked before the client is called. The failure paths below change it to processed, so
        // the frame isn't left waiting for a result that won't come.
        entry->mState = ZebMediaCodecInfo::kFed;
        const int32_t id = mAvailableZebBuffers.back();
        mAvailableZebBuffers.pop_back();
        sp<ABuffer> input;
        const status_t got = mZebWrapper->getInputBuffer(id, input);
        std::shared_ptr<MediaCodecBufferInfo> record = entry->mMediaCodecBufferInfo;
        if (got != android::OK || input == nullptr) {
            DEC_LOGI("[%s] [%s] error(%d) bufferId(%d) in zeb dequeueInputBuffer", got, id);
            // The frame goes out unprocessed, and the id is tried again with the next frame.
            entry->mState = ZebMediaCodecInfo::kProcessed;
            // Ids are taken from the back, so putting this one at the front gives the other ids
            // their turn first.
            mAvailableZebBuffers.insert(mAvailableZebBuffers.begin(), id);
            return got != android::OK ? got : kUnexpectedNull;
        }
        // An empty record has nothing to copy, but its buffer is still queued, which is how an end
        // flag without a picture gets through.
        if (record->buffer != nullptr && record->size != 0) {
            DEC_LOGD("[%s] [%s] mediaCodecBufferInfo: size:%zu, timeMs:%ld frcMul:%d", record->size,
                     static_cast<long>(record->timeUs / 1000), entry->mFrcMultiplier);
            if (ZebUtility::copyDecoderOutputToZebInputBuffer(record->buffer, input, mZebWrapperParams) != android::OK) {
                MM_LOGE_AS("feedInputBufferToZeb", "[%s] %s fail to getDecoderOutputBuffer");
                entry->mState = ZebMediaCodecInfo::kProcessed;
                // The buffer was not queued with the client, so its id stays available.
                mAvailableZebBuffers.push_back(id);
                return kUnexpectedNull;
            }
        }
        // The multiplier travels in the bits from 24 upwards, leaving the lower ones free for
        // flags: a multiplier of 2 becomes 2 << 24 = 33554432.
        int32_t flags = entry->mFrcMultiplier << kMultiplierShift;
        if ((record->flags & OutputChunk::kFlagEos) != 0) {
            MM_LOGI_AS("feedInputBufferToZeb", "[%s] %s Zeb EOS");
            flags |= kZebEosFlag;
        }
        // The frame's time goes along because it is the key by which onZebWrapperNotify finds the
        // source frame when the result comes back.
        const status_t err = mZebWrapper->queueInputBuffer(id, record->timeUs, flags);
        if (err != android::OK) {
            MM_LOGE_AS("feedInputBufferToZeb", "[%s] %s ERROR in queueInputBuffer");
            entry->mState = ZebMediaCodecInfo::kProcessed;
            return err;
        }
    }
    return android::OK;
}

// Handles the client's three kinds of callback: an error ends the item, an output replaces or
// joins frames in the queue, and a free input buffer starts another round of feeding.
void VideoDecoder::onZebWrapperNotify(const sp<AMessage>& msg) {
    // A callback can still be waiting in the message queue when the decoder stops, so it is
    // ignored here.
    if (mState == kStateStopped || mCodec == nullptr) {
        ALOGE("[%s] kWhatZebWrapperNotify Decoder already stopped, ignore ZEB callback", kLogModule);
        return;
    }
    int32_t callbackId = -1, id = -1;
    msg->findInt32(ZebWrapper::kKeyCallbackID, &callbackId);
    msg->findInt32(ZebWrapper::kKeyBufferId, &id);
    switch (callbackId) {
        case kCallbackError:
            ALOGD("[%s] kWhatZebWrapperNotify - CB_ERROR", kLogModule);
            flushZebBuffers();
            handleError(kUnknownError);
            break;
        case kCallbackOutputAvailable: {
            int64_t timeUs = 0;
            int32_t flag = 0;
            msg->findInt64(ZebWrapper::kKeyTimeUs, &timeUs);
            msg->findInt32(ZebWrapper::kKeyFlag, &flag);
            ALOGD("[%s] kWhatZebWrapperNotify - CB_OUTPUT_AVAILABLE (%d) time(%ld) flag(%d)", kLogModule, id,
                  static_cast<long>(timeUs), flag);
            if (mZebWrapper == nullptr) return;
            sp<ABuffer> output;
            if (mZebWrapper->getOutputBuffer(id, output) != android::OK || output == nullptr) return;
            auto record = makeRecordShared<MediaCodecBufferInfo>();
            record->index = static_cast<size_t>(id);
            record->offset = 0;
            record->size = output->size();
            record->timeUs = timeUs;
            record->flags = flag;
            // The result came after rendering had moved past its time, for example a frame for
            // 100000 when 133000 has been rendered. Both the client's buffer and the source
            // frame's codec buffer are given back. An end flag is exempt, or the end of the stream
            // would be lost.
            if (timeUs < mLastRenderTimeUs && flag != kZebEosFlag) {
                ALOGI("[%s] received zeb buffer(%ld) after render time(%ld) pass", kLogModule, static_cast<long>(timeUs),
                      static_cast<long>(mLastRenderTimeUs));
                mZebWrapper->releaseOutputBuffer(id);
                releaseCodecBuffer(mFrcQueue->findAndEraseBuffer(timeUs));
                return;
            }
            // Outside kFrc the source frame is taken out before the push, so the processed frame
            // with the same time can take its place. With kFrc the source frame stays in the
            // queue.
            if (mProcessingType != kFrc) releaseCodecBuffer(mFrcQueue->findAndEraseBuffer(timeUs));
            if (mFrcQueue->push(record, mZebBufferQueueController, true, false, 1) == -1) {
                ALOGD("[%s] singleQ already have this buffer(%ld)", kLogModule, static_cast<long>(timeUs));
                // The queue refused the record, so nothing else will give this output buffer back
                // to the client.
                mZebWrapper->releaseOutputBuffer(id);
            }
            break;
        }
        case kCallbackInputAvailable: {
            // The id is stored before feeding, so a frame that was waiting for a buffer can use it
            // at once.
            mAvailableZebBuffers.push_back(id);
            const status_t ret = feedInputBufferToZeb();
            ALOGI("[%s] kWhatZebWrapperNotify - CB_INPUT_AVAILABLE (%d) and ret(%d) to feedInputBufferToZeb", kLogModule,
                  id, ret);
            break;
        }
        default:
            ALOGE("undefined callback id %d", callbackId);
    }
}

// Empties the portrait surface queue and gives back the codec buffers it holds. An empty record is
// merely dropped.
void VideoDecoder::flushCodecInfoQueue() {
    if (!mIsZebUsed) return;
    while (!mSurfaceFeedQueue.empty()) {
        std::shared_ptr<MediaCodecBufferInfo> record = mSurfaceFeedQueue.front();
        MM_LOGD_AS("flushCodecInfoQueue", "[%s] %s flushCodecInfoQueue  [%zu] time = %ld  ", record->index,
                   static_cast<long>(record->timeUs));
        if (record->size != 0) releaseCodecBuffer(record);
        mSurfaceFeedQueue.pop_front();
    }
}

// Drops the client's pending work but keeps the client itself. onSeek, the error callback and
// resetZeb use it.
void VideoDecoder::flushZebBuffers() {
    if (!mIsZebUsed) return;
    // A surface-type client is not flushed here.
    if (!mIsSurfaceType && mZebWrapper != nullptr) mZebWrapper->flush();
    // Ids announced before the flush are forgotten. New ones arrive through the input-available
    // callback.
    mAvailableZebBuffers.clear();
    flushCodecInfoQueue();
    MM_LOGI_AS("flushZebBuffers", "[%s] %s");
    mIsFrcRunning = false;
    EventBus::clearFrcEvent();
}

// Flushes first and then lets go of the client. For the surface type it stops after the flush and
// keeps the client reference.
void VideoDecoder::resetZeb() {
    if (!mIsZebUsed || mZebWrapper == nullptr) return;
    MM_LOGI_AS("resetZeb", "[%s] %s");
    flushZebBuffers();
    if (!mIsSurfaceType) {
        mZebWrapper->reset();
        mZebWrapper.clear();
    }
}

// Finds the handler for this media item through the shared context, and returns null if the
// context, the manager or the handler is missing.
std::shared_ptr<ZebHandler> VideoDecoder::portraitHandler() const {
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    std::shared_ptr<ZebHandlerManager> manager = ctx ? ctx->getZebHandlerManager() : nullptr;
    return manager ? manager->getZebHandler(mMediaItem->getID()) : nullptr;
}

// Takes the client from the item's handler instead of creating one, then picks the input surface
// by the video's width. A non-null client implies a non-null handler, which is why the handler is
// used below without another check.
status_t VideoDecoder::initPortraitSurface() {
    std::shared_ptr<ZebHandler> handler = portraitHandler();
    mZebWrapper = handler ? handler->getZebWrapper() : nullptr;
    if (mZebWrapper == nullptr) {
        DEC_LOGE("[%s] [%s] CreateByType failed to create ZebWrapper");
        return kNoClient;
    }
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    // A width of 640 counts as the depth stream, 641 as the main one.
    if (info->mWidth < kPortraitMainMinWidth) {
        DEC_LOGE("[%s] [%s] set depth surface");
        // With this flag set, the depth decoder neither starts the client nor signals the end of
        // input.
        mUseDepthSurface = true;
        mZebInputSurface = handler->getInputSurface(ZebWrapper::VIDEO_TYPE_DEPTH);
    } else {
        DEC_LOGI("[%s] [%s] set original surface");
        mZebInputSurface = handler->getInputSurface(ZebWrapper::VIDEO_TYPE_MAIN);
    }
    return android::OK;
}

// Starts the handler's client with the layout that onFormatChanged has just stored, so it must run
// after that. The depth stream is turned away at once.
status_t VideoDecoder::initZebWithSurface() {
    if (mUseDepthSurface) return kNoComponent;
    // The colour formats for input and output both follow this value, so the client gets and
    // returns the same depth.
    const bool tenBit = mZebWrapperParams.colorType != 0 && mZebWrapperParams.bitDepth == kBitDepth10;
    sp<AMessage> format = new AMessage;
    format->setInt32(ZebWrapper::kKeyWidth, mZebWrapperParams.width);
    format->setInt32(ZebWrapper::kKeyHeight, mZebWrapperParams.height);
    format->setInt32(ZebWrapper::kKeyStride, mZebWrapperParams.stride);
    format->setInt32(ZebWrapper::kKeyElevation, mZebWrapperParams.elevation);
    format->setInt32(ZebWrapper::kKeyRotation, mZebWrapperParams.orientation);
    format->setInt32(ZebWrapper::kKeyFps, kClientFps);
    format->setInt32(ZebWrapper::kKeyInputColorFormat, tenBit ? kColorFormat10Bit : kColorFormatDefault);
    format->setInt32(ZebWrapper::kKeyOutputColorFormat, tenBit ? kColorFormat10Bit : kColorFormatDefault);
    std::shared_ptr<ZebHandler> handler = portraitHandler();
    if (!handler) return 1;
    // A true result from the handler means failure here and becomes 1. The caller merely compares
    // the status with OK.
    return handler->init(format) ? 1 : android::OK;
}

// Renders queued portrait frames to the client's input surface, using up one free slot per frame,
// until frames or slots run out or an end marker is reached.
status_t VideoDecoder::feedInputBufferToZebforSurface() {
    MM_LOGI_AS("feedInputBufferToZebforSurface", "[%s] %s Queue size=%zu, availableZebBuffer size=%zu",
               mSurfaceFeedQueue.size(), mAvailableZebBuffers.size());
    if (mSurfaceFeedQueue.empty() || mAvailableZebBuffers.empty()) {
        MM_LOGI_AS("feedInputBufferToZebforSurface", "[%s] %s NOT_ENOUGH_DATA ");
        return kNoData;
    }
    while (!mSurfaceFeedQueue.empty() && !mAvailableZebBuffers.empty()) {
        std::shared_ptr<MediaCodecBufferInfo> record = mSurfaceFeedQueue.front();
        mSurfaceFeedQueue.pop_front();
        // The slot's value is just logged. What counts is how many are left, since the picture
        // travels through the surface and not through a numbered buffer.
        const int32_t slot = mAvailableZebBuffers.back();
        mAvailableZebBuffers.pop_back();
        MM_LOGI_AS("feedInputBufferToZebforSurface",
                   "[%s] %s decoder output [%zu] render to Zeb Input buffer[%d] time = %ld codecBufferInfo->size = %zu  ",
                   record->index, slot, static_cast<long>(record->timeUs), record->size);
        const bool eos = record->flags == OutputChunk::kFlagEndPadding || record->flags == OutputChunk::kFlagEos;
        if (record->size != 0 && !eos) {
            // Rendering also gives the buffer back to the codec, so it must not be released again
            // afterwards.
            if (mCodec == nullptr || mCodec->renderOutputBufferAndRelease(record->index) != android::OK) {
                MM_LOGE_AS("feedInputBufferToZebforSurface", "[%s] %s fail to getDecoderOutputBuffer");
                return kUnexpectedNull;
            }
            // A size of zero marks the codec buffer as handed back, which keeps the release below
            // from touching it.
            record->size = 0;
        } else if (record->size == 0) {
            MM_LOGE_AS("feedInputBufferToZebforSurface", "[%s] %s It maybe EOS case  codecBufferInfo->flags = %d",
                       record->flags);
        }
        if (eos) {
            MM_LOGE_AS("feedInputBufferToZebforSurface", "[%s] %s It must EOS case  codecBufferInfo->flags = %d",
                       record->flags);
            // The end is signalled on the main stream, and the depth decoder leaves that to it.
            if (!mUseDepthSurface && mZebWrapper != nullptr) {
                MM_LOGI_AS("feedInputBufferToZebforSurface", "[%s] %s Zeb EOS");
                mZebWrapper->signalEndOfInputStream(ZebWrapper::VIDEO_TYPE_MAIN, -1);
            }
            // An end marker made from a real frame still holds its codec buffer, because markers
            // are not rendered above. It is released here instead.
            if (record->size != 0) releaseCodecBuffer(record);
            // Nothing after the end marker is rendered, even if frames and slots remain.
            return android::OK;
        }
    }
    return android::OK;
}

// Handles the portrait client's callbacks. An error is logged and nothing else, and a free input
// buffer adds one slot and starts feeding.
void VideoDecoder::onHandleEvent(const sp<AMessage>& msg) {
    MM_LOGD_AS("onHandleEvent", "[%s] %s enter");
    int32_t callbackId = -1, id = -1;
    msg->findInt32(ZebWrapper::kKeyCallbackID, &callbackId);
    msg->findInt32(ZebWrapper::kKeyBufferId, &id);
    ALOGD("[%s] onHandleEvent -callbackId (%d) kKeyBufferId (%d)", kLogModule, callbackId, id);
    switch (callbackId) {
        case kCallbackError:
            ALOGE("[%s] kWhatBokehSolutionNotify - CB_ERROR", kLogModule);
            break;
        case kCallbackInputAvailable:
            ALOGI("[%s] kWhatBokehSolutionNotify - CB_INPUT_AVAILABLE (%d) ", kLogModule, id);
            // A plain 0 is stored instead of the id, because the entries serve as a count of free
            // slots for feedInputBufferToZebforSurface.
            mAvailableZebBuffers.push_back(0);
            feedInputBufferToZebforSurface();
            break;
        default:
            ALOGE("[%s] undefined callback id %d", kLogModule, callbackId);
    }
}

}  // namespace ROVivazevazo
