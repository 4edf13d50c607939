// Decodes background music fragment by fragment and holds back each codec flush until the audio
// already decoded has been given back. Output buffers become records that carry a release message;
// when the consumer posts it, the codec gets its buffer back and the release time advances. A
// waiting flush runs once the input, decoded and release times show that nothing is outstanding,
// and a start message follows it. Output is cut at the item's adjusted end, and later buffers go
// straight back to the codec.
#define LOG_TAG "BgmAudioDecoder"
#include "ROVivazevazo/Media/Track/BgmAudioDecoder.h"

#include <media/stagefright/foundation/ADebug.h>

#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

using android::AMessage;
using android::MediaCodec;
using android::MediaCodecBuffer;
using android::sp;

namespace ROVivazevazo {

BgmAudioDecoder::BgmAudioDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                                 const std::shared_ptr<InputMediaItem>& item)
    : AudioDecoder(context, source, item) {}

BgmAudioDecoder::~BgmAudioDecoder() = default;

// Without a codec nothing is touched, so a waiting flush stays waiting. An error from the codec is
// reported, but the records and times are still reset.
void BgmAudioDecoder::onFlush() {
    if (mCodec == nullptr) return;
    const android::status_t err = mCodec->flush();
    if (err != android::OK) handleError(err);
    releaseBuffers();
    mFlushNeeded = false;
    mIsPaused = true;
    // With all times at -1, a later flush can run at the third input callback even if nothing was
    // decoded since, because -1 <= -1 holds.
    mLastInputBufferTimeUs = mLastReleasedBufferTimeUs = mLastDecodedBufferTimeUs = -1;
    mFlushWaitCount = 0;
}

// An asynchronous MediaCodec sends no callbacks after a flush until it is started again. The start
// is posted, so it is handled after the flush and reset are complete.
void BgmAudioDecoder::flushAndRestart() {
    onFlush();
    sp<AMessage> start = new AMessage(kWhatStartDecoder, this);
    start->setInt32("async", 1);
    start->post();
}

void BgmAudioDecoder::onMessageReceived(const sp<AMessage>& msg) {
    if (msg->what() == kWhatReleaseBuffer) {
        // A stale release must not move the last release time, or a flush could run while current
        // buffers are still out.
        if (!releaseFromMessage(msg)) return;
        CHECK(msg->findInt64("timeUs", &mLastReleasedBufferTimeUs));
        // The flush may run when the release time has reached the last input, or when it has
        // reached the last decoded buffer and three input callbacks have come. With the last input
        // at 500000 and the last decoded buffer at 480000, a release at 480000 passes only the
        // second test.
        if (mFlushNeeded && (mLastInputBufferTimeUs <= mLastReleasedBufferTimeUs ||
                             (mLastDecodedBufferTimeUs <= mLastReleasedBufferTimeUs &&
                              mFlushWaitCount == kFlushWaitInputCount))) {
            DEC_LOGI("[%s] [%s] kWhatReleaseBuffer(FLUSH_NEEDED) mLastInputBufferTimeUs (%lld), "
                     "mLastDecodedBufferTimeUs(%lld), mLastReleasedBufferTimeUs(%lld)",
                     static_cast<long long>(mLastInputBufferTimeUs), static_cast<long long>(mLastDecodedBufferTimeUs),
                     static_cast<long long>(mLastReleasedBufferTimeUs));
            flushAndRestart();
        }
        return;
    }
    if (msg->what() == kWhatCodecNotify) {
        int32_t callbackId = 0;
        CHECK(msg->findInt32("callbackID", &callbackId));
        if (callbackId == MediaCodec::CB_INPUT_AVAILABLE && mFlushNeeded) {
            mFlushWaitCount += 1;
            // Covers the case where all decoded audio was given back before the third callback, so
            // no further release would come to trigger the flush.
            if (mFlushWaitCount == kFlushWaitInputCount && mLastDecodedBufferTimeUs <= mLastReleasedBufferTimeUs) {
                DEC_LOGI("[%s] [%s] CB_INPUT_AVAILABLE(FLUSH_NEEDED) mLastDecodedBufferTimeUs(%lld), "
                         "mLastReleasedBufferTimeUs(%lld)",
                         static_cast<long long>(mLastDecodedBufferTimeUs), static_cast<long long>(mLastReleasedBufferTimeUs));
                flushAndRestart();
            }
        }
    }
    AudioDecoder::onMessageReceived(msg);
}

bool BgmAudioDecoder::handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) {
    sp<MediaCodecBuffer> buffer;
    const android::status_t err = mCodec != nullptr ? mCodec->getOutputBuffer(index, &buffer) : kUnexpectedNull;
    if (err != android::OK || buffer == nullptr) {
        DEC_LOGE("[%s] [%s] %s getOutputBuffer is not ok index = %zu, err = %d", "handleAnOutputBuffer", index, err);
        handleError(kUnknownError);
        return false;
    }
    // After the end the buffer is returned at once without a record, so the consumer sees nothing
    // past the chunk marked as the end.
    if (mDecoderReachesEndTime) {
        DEC_LOGI("[%s] [%s] %s already reached eos", "handleAnOutputBuffer");
        mCodec->releaseOutputBuffer(index);
        return true;
    }
    if ((flags & MediaCodec::BUFFER_FLAG_EOS) != 0) {
        DEC_LOGI("[%s] [%s] %s saw BUFFER_FLAG_EOS flag", "handleAnOutputBuffer");
        mDecoderReachesEndTime = true;
    }
    buffer->setRange(offset, size);
    const int64_t d = convertSizeToTimeUs(buffer->size(), 1);
    const int64_t E = mMediaItem->getAdjustedEndContentTimeUs();
    // With timeUs 990000, a length of 23000 and an end at 1000000, the last 13000 us are cut. A
    // buffer that ends exactly at the end loses nothing but is still marked as the last, and one
    // that starts past it is emptied and still carries the end flag.
    if (timeUs + d >= E) {
        const size_t total = buffer->size();
        const size_t skip = getSkipByte(timeUs + d - E, total);
        buffer->setRange(buffer->offset(), total - skip);
        mDecoderReachesEndTime = true;
        flags = MediaCodec::BUFFER_FLAG_EOS;
        DEC_LOGI("[%s] [%s] %s : timeUs %ld + sizeToTimeUs %ld > endContentTimeUs %ld, skipByte %zu, size %zu",
                 "handleAnOutputBuffer", static_cast<long>(timeUs), static_cast<long>(d), static_cast<long>(E), skip, total);
    }
    auto record = makeRecordShared<MediaCodecBufferInfo>();
    record->buffer = buffer;
    record->timeUs = timeUs;
    record->flags = flags;
    sp<AMessage> release = takeReleaseMessage();
    // The release handler requires this time and compares it with the input and decoded times, so
    // it has to be the same timeUs that is stored as the last decoded time.
    release->setInt64("timeUs", timeUs);
    release->setSize("buffer-ix", index);
    release->setInt32("generation", mGeneration);
    release->setInt64("absoluteTimeUs", timeUs);
    record->releaseMessage = release;
    mLastDecodedBufferTimeUs = timeUs;
    appendRecord(record);
    DEC_LOGI("[%s] [%s] %s index %zu, size = %zu, time = %ld, absoluteTimeUs %ld, flag = %d", "handleAnOutputBuffer", index,
             buffer->size(), static_cast<long>(timeUs), static_cast<long>(timeUs), flags);
    return true;
}

}  // namespace ROVivazevazo
