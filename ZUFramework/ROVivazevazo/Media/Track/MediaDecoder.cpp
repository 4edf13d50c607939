// Drives an Android MediaCodec through one message handler, so that decoding work runs on the
// handler's looper while callers wait for a reply. The expected order is init, configure, seek and
// finally stop; seek posts two messages, one that flushes the codec and positions the reader and
// one that starts the codec. Codec callbacks then arrive in handleCodecNotify: a free input is
// filled with a sample read from the source, and a decoded output goes to handleAnOutputBuffer.
// Flags for pause, flush, end of stream and error decide whether a callback is acted on or
// dropped.
#define LOG_TAG "MediaDecoder"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"

#include <strings.h>

#include <cstring>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AString.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/AudioDecoder.h"
#include "ROVivazevazo/Media/Track/BgmAudioDecoder.h"
#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

using android::AMessage;
using android::MediaBufferBase;
using android::MediaCodec;
using android::MediaCodecBuffer;
using android::sp;
using android::status_t;
using ReadOptions = android::MediaTrack::ReadOptions;


namespace ROVivazevazo {

namespace {
// The callback ids are kept as int32_t because they are compared with the value that findInt32
// reads from the message.
constexpr int32_t kCallbackInputAvailable = MediaCodec::CB_INPUT_AVAILABLE;
constexpr int32_t kCallbackOutputAvailable = MediaCodec::CB_OUTPUT_AVAILABLE;
constexpr int32_t kCallbackError = MediaCodec::CB_ERROR;
constexpr int32_t kCallbackOutputFormatChanged = MediaCodec::CB_OUTPUT_FORMAT_CHANGED;
// From this many queued entries on, an HDR video decoder parks free input indices instead of
// filling them.
constexpr size_t kHdrInputParkingQueueSize = 4;
constexpr int32_t kCodecLooperPriority = 0;
constexpr size_t kVorbisTrailerBytes = 4;
}  // namespace

// Source and item are checked here because the constructor dereferences both without a test. Only
// the video decoder is given the track info.
sp<MediaDecoder> MediaDecoder::Create(FactoryType type, const std::weak_ptr<MultimediaContext>& context,
                                      const std::shared_ptr<Source>& source,
                                      const std::shared_ptr<MediaTrackInfo>& trackInfo,
                                      const std::shared_ptr<InputMediaItem>& item) {
    if (!source || !item) {
        MM_LOGE_AS("Create", "[%s] %s no source or item");
        return nullptr;
    }
    switch (type) {
        case kAudioDecoder: return new AudioDecoder(context, source, item);
        case kVideoDecoder: return new VideoDecoder(context, source, trackInfo, item);
        case kBgmAudioDecoder: return new BgmAudioDecoder(context, source, item);
        default:
            ALOGE("[%s] undefined factory type %u", kLogModule, static_cast<unsigned>(type));
            return nullptr;
    }
}

ReadOptions::SeekMode MediaDecoder::convertToMediaSourceSeekMode(SeekMode mode) {
    switch (static_cast<int32_t>(mode)) {
        case 1: return ReadOptions::SEEK_NEXT_SYNC;
        case 2: return ReadOptions::SEEK_CLOSEST_SYNC;
        // Any other mode starts at the sync sample at or before the target, so the target can
        // still be reached by decoding forward; a later start would skip it.
        default: return ReadOptions::SEEK_PREVIOUS_SYNC;
    }
}

MediaDecoder::MediaDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                           const std::shared_ptr<MediaTrackInfo>& trackInfo, const std::shared_ptr<InputMediaItem>& item)
    : mSource(source), mTrackInfo(trackInfo), mMediaItem(item), mContext(context) {
    MM_LOGI_AS("MediaDecoder", "[%s] %s");
    // The generator must exist before the two steps below: the source is given it, and the start
    // position is converted with it.
    mSpeedTimeGenerator = std::make_shared<SpeedTimeGenerator>(item);
    mSource->setSpeedTimeGenerator(mSpeedTimeGenerator);
    // mSeekTimeUs is kept in speed-adjusted time, while the read options below take the item's
    // unadjusted content time, which is what the source is positioned by.
    mSeekTimeUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(item->getStartContentTimeUs());
    mSeekMode = kSeekExact;
    MM_LOGI_AS("MediaDecoder", "[%s] %s mSeekTimeUs %ld, mSeekMode %d", static_cast<long>(mSeekTimeUs),
               static_cast<int>(mSeekMode));
    mReadOptions.setSeekTo(item->getStartContentTimeUs(), convertToMediaSourceSeekMode(mSeekMode));
}

MediaDecoder::~MediaDecoder() {
    DEC_LOGI("[%s] [%s] ~MediaDecoder");
    // Only needed when the decoder goes away without a stop; onStop releases the codec and clears
    // the pointer.
    if (mCodec != nullptr) mCodec->release();
}

// Registers the handler on the caller's looper but does not start that looper. Until it runs, the
// synchronous calls such as configure get no answer.
status_t MediaDecoder::init(const sp<android::ALooper>& looper, const char* mime) {
    MM_LOGI_AS("init", "[%s] %s decoder mime = %s", mime ? mime : "");
    if (looper == nullptr || mime == nullptr) return kUnknownError;
    mLooper = looper;
    mLooper->registerHandler(this);
    // The codec gets a looper of its own, apart from the one that handles this decoder's messages,
    // so the two can wait for each other without sharing a thread.
    mCodecLooper = new android::ALooper;
    mCodecLooper->setName(mIsVideo ? "ZU_VideoDecoder_Looper" : "ZU_AudioDecoder_Looper");
    mCodecLooper->start(false, false, kCodecLooperPriority);
    mMime = mime;
    // The last argument asks for a decoder rather than an encoder.
    mCodec = MediaCodec::CreateByType(mCodecLooper, android::AString(mime), false);
    if (mCodec == nullptr) {
        MM_LOGE_AS("init", "[%s] %s MediaCodec is not created");
        return kUnknownError;
    }
    mState = kStateCodecCreated;
    mIsVorbis = strcasecmp(mime, "audio/vorbis") == 0;
    return android::OK;
}

// Reduces the reply to success or kUnknownError: a missing reply, a reply without "err" and any
// nonzero "err" all count as failure. It blocks until the handler replies, so calling it on the
// handler's own looper thread would deadlock.
status_t MediaDecoder::postAndAwaitResult(const sp<AMessage>& msg) {
    sp<AMessage> response;
    const status_t err = msg->postAndAwaitResponse(&response);
    if (err != android::OK) return err;
    if (response == nullptr) return kUnknownError;
    int32_t result = 0;
    if (!response->findInt32("err", &result) || result != 0) return kUnknownError;
    return android::OK;
}

// Unlike postAndAwaitResult, this passes the handler's own error code through, hands the reply to
// the caller, and takes a reply without "err" as success.
status_t MediaDecoder::postAndAwaitResponse(const sp<AMessage>& msg, sp<AMessage>* response) {
    const status_t err = msg->postAndAwaitResponse(response);
    if (err != android::OK) return err;
    int32_t result = 0;
    if (*response != nullptr && (*response)->findInt32("err", &result)) return result;
    return android::OK;
}

status_t MediaDecoder::configure(const sp<AMessage>& format) {
    sp<AMessage> msg = new AMessage(kWhatConfigure, this);
    msg->setMessage("format", format);
    const status_t err = postAndAwaitResult(msg);
    DEC_LOGI("[%s] [%s] %s result %d", "configure", err);
    return err;
}

// Works in two steps, each awaited: kWhatSeek leaves the codec flushed and paused, then
// kWhatStartDecoder sets it running. If the first fails, the second is not sent.
status_t MediaDecoder::seek(int64_t seekTimeUs, SeekMode mode) {
    DEC_LOGI("[%s] [%s] %s seekTime = %ld, seekMode = %d", "seek", static_cast<long>(seekTimeUs), static_cast<int>(mode));
    sp<AMessage> msg = new AMessage(kWhatSeek, this);
    msg->setInt32("seekMode", static_cast<int32_t>(mode));
    msg->setInt64("seekTimeUs", seekTimeUs);
    status_t err = postAndAwaitResult(msg);
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s fail to seek.", "seek");
        return err;
    }
    err = postAndAwaitResult(new AMessage(kWhatStartDecoder, this));
    DEC_LOGI("[%s] [%s] %s out. result %d", "seek", err);
    return err;
}

status_t MediaDecoder::stop() {
    const status_t err = postAndAwaitResult(new AMessage(kWhatStop, this));
    DEC_LOGI("[%s] [%s] %s result %d", "stop", err);
    return err;
}

// The handler flushes the codec and leaves the decoder paused, so a seek has to follow before
// frames come again. The same holds for setAnalyzerSeekMode.
status_t MediaDecoder::setAnalyzerGapDurationUs(int64_t gapUs) {
    sp<AMessage> msg = new AMessage(kWhatSetAnalyzerGapDuration, this);
    msg->setInt64("analyzerGapDurationUs", gapUs);
    const status_t err = postAndAwaitResult(msg);
    DEC_LOGI("[%s] [%s] %s out. result %d", "setAnalyzerGapDurationUs", err);
    return err;
}

status_t MediaDecoder::setAnalyzerSeekMode(SeekMode mode) {
    sp<AMessage> msg = new AMessage(kWhatSetAnalyzerSeekMode, this);
    msg->setInt32("analyzerSeekMode", static_cast<int32_t>(mode));
    const status_t err = postAndAwaitResult(msg);
    DEC_LOGI("[%s] [%s] %s out. result %d", "setAnalyzerSeekMode", err);
    return err;
}

sp<AMessage> MediaDecoder::getObserver() { return new AMessage(kWhatHandleEvent, this); }

// Reuses release messages from a small pool instead of allocating one per output. When 32 are kept
// and all are in use, the new message is handed out without being pooled.
sp<AMessage> MediaDecoder::takeReleaseMessage() {
    // Enough for the outputs of any codec plus the chunks consumers still hold.
    constexpr size_t kMaxKeptMessages = 32;
    std::lock_guard<std::mutex> l(mReleaseMessagesLock);
    for (const sp<AMessage>& kept : mReleaseMessages) {
        // A count of 1 means that only the pool refers to the message, so no consumer or looper
        // still needs it. The lock stops two callers from picking the same one.
        if (kept->getStrongCount() == 1) {
            // Drops the old items but keeps the message's what and target, so it is still a
            // kWhatReleaseBuffer for this handler.
            kept->clear();
            return kept;
        }
    }
    sp<AMessage> msg = new AMessage(kWhatReleaseBuffer, this);
    if (mReleaseMessages.size() < kMaxKeptMessages) mReleaseMessages.push_back(msg);
    return msg;
}

void MediaDecoder::replyTo(const sp<AMessage>& msg, status_t err) {
    sp<android::AReplyToken> token;
    // Aborts when nobody awaits an answer, so this may only be used on messages sent with
    // postAndAwaitResponse, and only once for each.
    CHECK(msg->senderAwaitsResponse(&token));
    sp<AMessage> reply = new AMessage;
    reply->setInt32("err", err);
    reply->postReply(token);
}

// Keeps a seek inside the item, in speed-adjusted time. With start 2,000,000 and end 5,000,000, a
// seek to 1,000,000 gives 2,000,000. A seek to 5,000,000 gives 4,999,999, because the end belongs
// to the next item, but stays 5,000,000 for the last item.
int64_t MediaDecoder::clampSeekTime(int64_t seekTimeUs) {
    const int64_t start = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs());
    const int64_t end = mMediaItem->getAdjustedEndContentTimeUs();
    // An end of 0 switches clamping off altogether, for the start as well.
    if (end == 0) return seekTimeUs;
    const bool last = mMediaItem->isLastItem();
    int64_t clamped = seekTimeUs;
    if (clamped < start) clamped = start;
    // The max keeps an item whose end is not after its start from yielding a time before the
    // start.
    if (last ? clamped > end : clamped >= end) clamped = last ? end : std::max(start, end - 1);
    if (clamped != seekTimeUs) {
        DEC_LOGE("[%s] [%s] %s seekTimeUs %ld is outside the item [%ld, %ld), use %ld", "onMessageReceived",
                 static_cast<long>(seekTimeUs), static_cast<long>(start), static_cast<long>(end), static_cast<long>(clamped));
    }
    return clamped;
}

// Runs on the handler's looper, one message at a time. A message without a case here reaches
// TRESPASS and aborts the process.
void MediaDecoder::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatConfigure: {
            DEC_LOGI("[%s] [%s] kWhatConfigure");
            CHECK(msg->findMessage("format", &mFormatConfigure));
            replyTo(msg, onConfigure());
            break;
        }
        case kWhatSeek: {
            // The generator is updated first because the clamp and the conversion in onSeek both
            // depend on its speed data.
            mSpeedTimeGenerator->update(mMediaItem, true);
            int32_t mode = 0;
            int64_t seekTimeUs = 0;
            CHECK(msg->findInt32("seekMode", &mode));
            CHECK(msg->findInt64("seekTimeUs", &seekTimeUs));
            mSeekMode = static_cast<SeekMode>(mode);
            const int64_t adjustedStartTimeUs =
                mSpeedTimeGenerator->getAdjustedSpeedTimeUs(mMediaItem->getStartContentTimeUs());
            DEC_LOGI("[%s] [%s] %s kWhatSeek item ID %d mSeekTimeUs %ld startTimeUS %ld, AdjustedendTimeUS %ld, "
                     "adjustedStartTimeUs %ld",
                     "onMessageReceived", mMediaItem->getID(), static_cast<long>(seekTimeUs),
                     static_cast<long>(mMediaItem->getStartContentTimeUs()),
                     static_cast<long>(mMediaItem->getAdjustedEndContentTimeUs()), static_cast<long>(adjustedStartTimeUs));
            mSeekTimeUs = clampSeekTime(seekTimeUs);
            replyTo(msg, onSeek());
            break;
        }
        case kWhatStartDecoder: {
            int32_t async = 0;
            // When the sender set no "async" item, the value stays 0 and a reply is sent.
            msg->findInt32("async", &async);
            if (async != 0) {
                // This variant is posted by handleAnInputBuffer without waiting, so replyTo would
                // abort on it.
                onStartDecoder();
            } else {
                replyTo(msg, onStartDecoder());
            }
            break;
        }
        case kWhatStop:
            DEC_LOGI("[%s] [%s] kWhatStop");
            onStop();
            replyTo(msg, android::OK);
            // The track's looper ends with its decoder, after the caller has its answer; stopping it from its own
            // thread returns at once.
            if (mLooper != nullptr) {
                mLooper->unregisterHandler(id());
                mLooper->stop();
            }
            break;
        case kWhatSetAnalyzerGapDuration:
        case kWhatSetAnalyzerSeekMode: {
            if (msg->what() == kWhatSetAnalyzerGapDuration) {
                DEC_LOGI("[%s] [%s] kWhatSetAnalyzerGapDuration");
                CHECK(msg->findInt64("analyzerGapDurationUs", &mAnalyzerGapDurationUs));
            } else {
                DEC_LOGI("[%s] [%s] kWhatSetAnalyzerSeekMode");
                int32_t mode = 0;
                CHECK(msg->findInt32("analyzerSeekMode", &mode));
                mAnalyzerSeekMode = static_cast<SeekMode>(mode);
            }
            // The flush takes all buffers back from this side, so the output records are worthless
            // and are dropped next. The pause then makes handleCodecNotify ignore input and output
            // callbacks still on their way.
            if (mCodec != nullptr) mCodec->flush();
            releaseBuffers();
            mIsPaused = true;
            replyTo(msg, android::OK);
            break;
        }
        case kWhatCodecNotify:
            handleCodecNotify(msg);
            break;
        case kWhatHandleInput:
            // Fills one parked input per message. Which index is taken does not matter, because
            // the sample is read only when the buffer is filled and so keeps the source's order.
            if (!mPendingInputIndices.empty()) {
                const size_t index = mPendingInputIndices.back();
                mPendingInputIndices.pop_back();
                handleAnInputBuffer(index);
            }
            break;
        case kWhatHandleEvent:
            onHandleEvent(msg);
            break;
        default:
            DEC_LOGE("[%s] [%s] undefined message %d", static_cast<int>(msg->what()));
            TRESPASS();
    }
}

void MediaDecoder::handleCodecNotify(const sp<AMessage>& msg) {
    // Late callbacks can still be in the looper's queue after onStop has cleared mCodec.
    if (mState == kStateStopped) return;
    int32_t callbackId = 0;
    CHECK(msg->findInt32("callbackID", &callbackId));
    switch (callbackId) {
        case kCallbackInputAvailable: {
            if (mState == kStateError) return;
            // Dropping the index loses nothing: the pause goes with a codec flush, which makes old
            // indices invalid, and the start after it brings new callbacks.
            if (mIsPaused) {
                DEC_LOGI("[%s] [%s] decoder is paused.");
                return;
            }
            // The source has asked for a flush that waits for older output to be consumed; no more
            // input may go in before it.
            if (mFlushNeeded) {
                DEC_LOGI("[%s] [%s] mFlushNeeded");
                return;
            }
            int32_t index = 0;
            CHECK(msg->findInt32("index", &index));
            // Holds back HDR input while enough entries are queued, to be filled later by
            // kWhatHandleInput. An exact seek is exempt, so it keeps getting input on the way to
            // its target.
            if (mIsVideo && isHdrVideo() && getSingleQSize() >= kHdrInputParkingQueueSize &&
                !mIsExactSeek) {
                DEC_LOGD("[%s] [%s] push index to Q(size:%zu, index: %d)", getSingleQSize(), index);
                mPendingInputIndices.push_back(static_cast<size_t>(index));
                return;
            }
            handleAnInputBuffer(static_cast<size_t>(index));
            break;
        }
        case kCallbackOutputAvailable: {
            if (mState == kStateError) return;
            if (mIsPaused) {
                DEC_LOGI("[%s] [%s] decoder is paused.");
                return;
            }
            int32_t index = 0, flags = 0;
            size_t offset = 0, size = 0;
            int64_t timeUs = 0;
            CHECK(msg->findInt32("index", &index));
            CHECK(msg->findSize("offset", &offset));
            CHECK(msg->findSize("size", &size));
            CHECK(msg->findInt64("timeUs", &timeUs));
            CHECK(msg->findInt32("flags", &flags));
            // Counts outputs as the codec delivers them, before anything is decided about their
            // use. Relaxed order is enough, because the counter guards no other data.
            mDecodedFrames.fetch_add(1, std::memory_order_relaxed);
            handleAnOutputBuffer(static_cast<size_t>(index), offset, size, timeUs, flags);
            break;
        }
        case kCallbackError: {
            int32_t err = 0;
            CHECK(msg->findInt32("err", &err));
            DEC_LOGE("[%s] [%s] CB_ERROR err %d", err);
            handleError(err);
            break;
        }
        case kCallbackOutputFormatChanged: {
            DEC_LOGI("[%s] [%s] CB_OUTPUT_FORMAT_CHANGED");
            sp<AMessage> format;
            CHECK(msg->findMessage("format", &format));
            onFormatChanged(format);
            break;
        }
        default:
            DEC_LOGE("[%s] [%s] undefined message %d", static_cast<int>(msg->what()));
            TRESPASS();
    }
}

bool MediaDecoder::isHdrVideo() const {
    // The cast gives null for missing track info or info of another kind, and the answer is then
    // false.
    auto video = std::dynamic_pointer_cast<VideoTrackInfo>(mTrackInfo);
    return video && video->mIsHDRVideo;
}

// Sends one codec configuration buffer per input buffer. The list must not be empty;
// handleAnInputBuffer checks that before calling.
void MediaDecoder::queueCsdInputBuffer(size_t index, const sp<MediaCodecBuffer>& codecBuffer, bool* ok) {
    sp<android::ABuffer> csd = mCsdBuffersToSubmit.front();
    // Removed before it is sent, so a buffer that fails is not tried again; onSeek fills the list
    // anew.
    mCsdBuffersToSubmit.erase(mCsdBuffersToSubmit.begin());
    DEC_LOGI("[%s] [%s] %s resubmitting CSD", "queueCSDInputBuffer");
    if (csd->size() > codecBuffer->capacity()) {
        DEC_LOGE("[%s] [%s] %s CSD of %zu bytes does not fit %zu", "queueCSDInputBuffer", csd->size(),
                 codecBuffer->capacity());
        handleError(kErrorBufferTooSmall);
        *ok = false;
        return;
    }
    codecBuffer->setRange(0, csd->size());
    memcpy(codecBuffer->data(), csd->data(), csd->size());
    const status_t err =
        mCodec->queueInputBuffer(index, codecBuffer->offset(), codecBuffer->size(), 0, MediaCodec::BUFFER_FLAG_CODECCONFIG);
    if (err != android::OK) handleError(err);
    *ok = err == android::OK;
}

// The end of stream is an empty buffer that carries only the flag.
void MediaDecoder::sendEos(size_t index) {
    const status_t err = mCodec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
    if (err != android::OK) handleError(err);
}

// Gives one free codec input its content: end of stream, codec configuration or the next sample,
// tried in that order. It returns true when something was queued or a flush and restart were
// arranged, and false when the index stays unused.
bool MediaDecoder::handleAnInputBuffer(size_t index) {
    if (mCodec == nullptr) return false;
    // The codec takes one end of stream per generation; it refuses a second one.
    if (mInputEosPassed) return false;
    if (mDecoderReachesEndTime) {
        DEC_LOGD("[%s] [%s] %s decoder reaches content endTime. Stop the Decoder by passing the EOS inputBuffer.",
                 "handleAnInputBuffer");
        sendEos(index);
        mInputEosPassed = true;
        return true;
    }
    sp<MediaCodecBuffer> codecBuffer;
    if (mCodec->getInputBuffer(index, &codecBuffer) != android::OK || codecBuffer == nullptr) {
        DEC_LOGE("[%s] [%s] %s failed to get input buffer index = %zu", "handleAnInputBuffer", index);
        handleError(kUnknownError);
        return false;
    }
    // Configuration goes before any sample after a seek. It uses up this input, so reading starts
    // with a later index; two configuration buffers take two inputs.
    if (!mCsdBuffersToSubmit.empty()) {
        bool ok = false;
        queueCsdInputBuffer(index, codecBuffer, &ok);
        return ok;
    }
    MediaBufferBase* sample = nullptr;
    const status_t err = mSource->read(&sample, &mReadOptions);
    // The seek applies to one read only; left set, it would send the following reads back to the
    // same position.
    mReadOptions.clearSeekTo();
    if (err == Source::kInfoFlushNeeded) {
        if (sample != nullptr) sample->release();
        // Everything queued has already come out and been released, so the flush can happen now.
        // With a last input at 3,000,000 us and a last release at 2,966,000 us, output is still
        // pending and only mFlushNeeded is set.
        if (mLastInputBufferTimeUs <= mLastReleasedBufferTimeUs) {
            DEC_LOGI("[%s] [%s] %s INFO_FLUSH_NEEDED, already consumed last output buffer %ld", "handleAnInputBuffer",
                     static_cast<long>(mLastReleasedBufferTimeUs));
            onFlush();
            // Posted rather than called, so the restart runs as a message of its own once this one
            // is done.
            sp<AMessage> start = new AMessage(kWhatStartDecoder, this);
            start->setInt32("async", 1);
            start->post();
            return true;
        }
        DEC_LOGI("[%s] [%s] %s INFO_FLUSH_NEEDED", "handleAnInputBuffer");
        // From here handleCodecNotify drops input callbacks; the index in hand stays unfilled and
        // comes back with the flush.
        mFlushNeeded = true;
        return false;
    }
    if (err == android::ERROR_END_OF_STREAM) {
        sendEos(index);
        mInputEosPassed = true;
        DEC_LOGI("[%s] [%s] %s reached input eos", "handleAnInputBuffer");
        return true;
    }
    if (err == android::ERROR_IO || err == android::ERROR_MALFORMED) {
        // The file gives no more samples (it ends early, cannot be read or holds invalid data): the item is
        // reported, and what was read plays up to the item's end.
        DEC_LOGE("[%s] [%s] %s read error %d, input ends here", "handleAnInputBuffer", err);
        // Reported as a read error and not through handleError, which would drop the decoded
        // outputs and put the decoder in the error state.
        if (std::shared_ptr<MediaTrack> track = mMediaTrack.lock()) track->notifyReadError(err);
        sendEos(index);
        mInputEosPassed = true;
        return true;
    }
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s error during read stream", "handleAnInputBuffer");
        handleError(err);
        return false;
    }
    if (sample == nullptr) {
        DEC_LOGE("[%s] [%s] %s mediaBuffer is nullptr", "handleAnInputBuffer");
        handleError(android::OK);
        return false;
    }
    // Vorbis samples carry a 4-byte trailer; it must fit as well.
    const size_t needed = sample->range_length() + (mIsVorbis ? kVorbisTrailerBytes : 0);
    if (needed > codecBuffer->capacity()) {
        MM_LOGE_AS("handleAnInputBuffer", "[%s] %s ERROR_BUFFER_TOO_SMALL codecBuffer->capacity %zu, mediaBuffer->range_length %zu",
                   codecBuffer->capacity(), sample->range_length());
        sample->release();
        handleError(kErrorBufferTooSmall);
        return false;
    }
    // The result is true on refusal, the reverse of this method's own return value. The sample is
    // released either way, so queueInputBuffer must be done with it when it returns.
    const bool refused = queueInputBuffer(static_cast<int32_t>(index), codecBuffer, sample);
    sample->release();
    if (refused) {
        handleError(kErrorQueueRefused);
        return false;
    }
    return true;
}

// Gives up the codec and passes the error through, so a caller can return the result directly.
// Unlike handleError it does not tell the track. mCodec must not be null.
status_t MediaDecoder::abandonCodec(status_t err) {
    mCodec->release();
    mCodec.clear();
    mState = kStateError;
    return err;
}

// Requires a live codec, because its name is read here and kept as a plain string that outlives
// it.
void MediaDecoder::markDecoding() {
    mState = kStateDecoding;
    android::AString codecName;
    mCodec->getName(&codecName);
    mCodecName = codecName.c_str();
}

// Collects csd-0, csd-1 and so on up to the first missing number: with csd-0 and csd-2 present,
// only csd-0 is kept. A null format leaves the earlier list untouched.
void MediaDecoder::rememberCodecSpecificData(const sp<AMessage>& format) {
    if (format == nullptr) return;
    mCsdBuffers.clear();
    for (int i = 0;; ++i) {
        const std::string key = "csd-" + std::to_string(i);
        sp<android::ABuffer> csd;
        if (!format->findBuffer(key.c_str(), &csd) || csd == nullptr) break;
        mCsdBuffers.push_back(csd);
    }
}

// Flushes the codec and resets per-seek state, but does not start decoding; that is left to
// onStartDecoder. mSeekTimeUs and mSeekMode must be set before the call.
status_t MediaDecoder::onSeek() {
    DEC_LOGI("[%s] [%s] %s enter seekTimeUs = %ld, seekMode:%d", "onSeek", static_cast<long>(mSeekTimeUs),
             static_cast<int>(mSeekMode));
    if (mCodec == nullptr) {
        DEC_LOGE("[%s] [%s] %s Decoder is nullptr.", "onSeek");
        return kUnexpectedNull;
    }
    const status_t err = mCodec->flush();
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec flush failed", "onSeek");
        return err;
    }
    // Parked indices belong to the time before the flush and must not be filled any more.
    mPendingInputIndices.clear();
    releaseBuffers();
    // Copied, not moved, so the configuration is still there for the next seek.
    mCsdBuffersToSubmit = mCsdBuffers;
    // Counted up in unsigned arithmetic because signed overflow is undefined; after 2147483647 the
    // value wraps to -2147483648.
    mGeneration = static_cast<int32_t>(static_cast<uint32_t>(mGeneration) + 1);
    mLastDecodedBufferTimeUs = -1;
    mFlushNeeded = mIsNextItemRequested = mIsTransitionPrepared = false;
    mReadOptions.clearSeekTo();
    // The source is positioned in the content's own time, so the speed-adjusted target is
    // converted back first.
    const int64_t originalSeekTimeUs = mSpeedTimeGenerator->getOriginalTimeUs(mSeekTimeUs);
    MM_LOGD_AS("onSeek", "[%s] %s mSeekTimeUs %ld, originalSeekTimeUs %ld", static_cast<long>(mSeekTimeUs),
               static_cast<long>(originalSeekTimeUs));
    mReadOptions.setSeekTo(originalSeekTimeUs, convertToMediaSourceSeekMode(mSeekMode));
    mInputEosPassed = false;
    if (mSeekMode == kSeekExact) mIsExactSeek = true;
    // Without this onStartDecoder would return at once and the flushed codec would never be
    // started again.
    mIsPaused = true;
    mDecoderReachesEndTime = false;
    mState = kStateFlushed;
    DEC_LOGI("[%s] [%s] %s end", "onSeek");
    return android::OK;
}

status_t MediaDecoder::onStartDecoder() {
    DEC_LOGD("[%s] [%s] %s enter mIsPaused %d", "onStartDecoder", mIsPaused);
    // A decoder that is already running is left alone, so a repeated start is harmless and reports
    // success.
    if (!mIsPaused) return android::OK;
    if (mCodec == nullptr) {
        DEC_LOGE("[%s] [%s] %s Decoder is nullptr.", "onStartDecoder");
        return kUnexpectedNull;
    }
    mIsPaused = false;
    mState = kStateDecoding;
    const status_t err = mCodec->start();
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec start failed", "onStartDecoder");
        mCodec->release();
        // The codec is cleared before the error is reported, so later seeks and starts answer
        // kUnexpectedNull instead of using a released codec.
        mCodec.clear();
        handleError(err);
        return err;
    }
    DEC_LOGD("[%s] [%s] %s out without error", "onStartDecoder");
    return android::OK;
}

// Can run again after a stop, since both pointers are tested and cleared. Errors on the way are
// logged but do not end the shutdown.
void MediaDecoder::onStop() {
    DEC_LOGI("[%s] [%s] %s", "onStop");
    if (mCodec != nullptr) {
        status_t err = mCodec->flush();
        if (err != android::OK) DEC_LOGE("[%s] [%s] %s error during flushing decoder errorType = %d", "onStop", err);
        err = mCodec->release();
        if (err != android::OK) {
            DEC_LOGE("[%s] [%s] %s error during releasing decoder errorType = %d", "onStop", err);
            handleError(err);
        }
        mCodec.clear();
    }
    if (mCodecLooper != nullptr) {
        // Stopped only after the codec's release, because the codec needs its looper running to
        // carry that out.
        mCodecLooper->stop();
        mCodecLooper.clear();
    }
    // Set last, so it also replaces an error state from a failed release and makes
    // handleCodecNotify ignore what still arrives.
    mState = kStateStopped;
    DEC_LOGI("[%s] [%s] %s out", "onStop");
}

// Drops the output records every time but tells the track only on entering the error state, so a
// run of failures gives one notification. A successful onSeek leaves that state, after which a new
// error is reported again.
void MediaDecoder::handleError(status_t err) {
    DEC_LOGE("[%s] [%s] %s err %d  mState = %d", "handleError", err, mState.load());
    releaseBuffers();
    if (mState != kStateError) {
        mState = kStateError;
        if (std::shared_ptr<MediaTrack> track = mMediaTrack.lock()) track->notifyError(err);
    }
}

void MediaDecoder::onFormatChanged(const sp<AMessage>& format) {
    // A copy is kept, so later changes to the message that came with the callback do not reach the
    // stored format.
    mOutputFormat = format->dup();
    if (std::shared_ptr<MediaTrack> track = mMediaTrack.lock()) track->notifyFormatChanged(mOutputFormat);
}

// In onSeek and in the analyzer cases this follows the codec flush, which has already made the
// recorded output indices invalid.
void MediaDecoder::releaseBuffers() { mOutputBufferInfos.clear(); }

}  // namespace ROVivazevazo
