// Turns an item's compressed audio into PCM records and hands them out as chunks, trimmed and
// padded with silence to fit the item's content range. Message handlers take the codec's buffers
// through the exact seek, the repair of gaps and overlaps and the cut at the end, then append
// records under mLock; getOutputBuffer pops them under the same lock. Times are either content
// time or speed-adjusted time, and mSpeedTimeGenerator converts between the two. Byte and time
// conversions need the sample rate and frame size, which arrive with the codec's output format.
// onSeek resets this state before the base class seeks.
#define LOG_TAG "AudioDecoder"
#include "ROVivazevazo/Media/Track/AudioDecoder.h"

#include <cstdint>
#include <cstring>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaDataBase.h>
#include <media/stagefright/foundation/ADebug.h>
#include <system/audio.h>

#include "ROVivazevazo/Common/AudioUtils.h"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/RecordArena.h"
#include "ROVivazevazo/Media/Track/Seeker/Seeker.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/TaskBuffer.h"

using android::ABuffer;
using android::AMessage;
using android::MediaBufferBase;
using android::MediaCodecBuffer;
using android::sp;
using android::status_t;

namespace ROVivazevazo {

namespace {

constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kPreRollUs = 70000;
// Silence is handed out in pieces no longer than this: at 48,000 Hz, stereo, 16 bit, 100 ms are
// 19,200 bytes.
constexpr int64_t kMaxSilentChunkUs = 100000;
constexpr int32_t kMaxOutputChannels = 2;
constexpr int32_t kItemTypeVideo = 0;
constexpr int32_t kRecordingModeSlowMotion = 1;
constexpr int32_t kRecordingModeSlowMotion2 = 2;
constexpr int32_t kRecordingModeQuarterSpeedA = 13;
constexpr int32_t kRecordingModeQuarterSpeedB = 15;

// Gives the bytes per sample for the format's "pcm-encoding" value. An unknown value counts as two
// bytes, the same size the caller uses when the key is absent.
int32_t getSampleByteFromEncoding(int32_t encoding) {
    switch (encoding) {
        case 2: return 2;
        case 3: return 1;
        case 4: return 4;
        case 22: return 4;
        default:
            MM_LOGE_AS("getSampleByteFromEncoding", "[%s] %s invalid encoding: %d", encoding);
            return 2;
    }
}

}  // namespace

AudioDecoder::AudioDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                           const std::shared_ptr<InputMediaItem>& item)
    : MediaDecoder(context, source, nullptr, item) {
    mIsVideo = false;
    // PCM kept on the item by an earlier decoder is tried first. When the seeker refuses it, the
    // seeker is dropped and the time-based one below takes its place, so mSeeker is set either
    // way.
    if (std::shared_ptr<VUVurevoruvo::TaskBuffer> pcm = item->getPcmBuffer()) {
        mSeeker = Seeker::Create(kPcmBasedSeeker);
        if (!mSeeker->setPcmBuffer(pcm)) mSeeker.reset();
    }
    if (!mSeeker) mSeeker = Seeker::Create(kTimeBasedSeeker);
    mSeeker->setSeekTime(mSeekTimeUs);
    const int64_t start = item->getStartContentTimeUs();
    // Reading starts 70 ms early so that the decoder has run over some audio before the wanted
    // start: a start of 1,000,000 us reads from 930,000 us. A start of 50,000 us is used as it is,
    // which avoids a negative time.
    mReadOptions.setSeekTo(start >= kPreRollUs ? start - kPreRollUs : start, convertToMediaSourceSeekMode(mSeekMode));
}

size_t AudioDecoder::getSkipByte(int64_t timeUs, size_t size) const {
    return TimeUtility::pcmBytesOfUs(mSampleRate, mFrameSize, timeUs, size);
}

// Counts whole frames and divides their duration by the speed. With 4-byte frames at 48,000 Hz,
// 19,200 bytes are 4800 frames or 100,000 us, and at speed 2 they fill 50,000 us. The result is 0
// while the format is unknown; the negated comparison also catches a speed that is not a number.
int64_t AudioDecoder::convertSizeToTimeUs(size_t size, SpeedDouble speed) const {
    if (mFrameSize == 0 || mSampleRate <= 0 || !(speed > 0)) return 0;
    const int64_t frames = static_cast<int64_t>(size / mFrameSize);
    const int64_t t = frames * kUsPerSecond / mSampleRate;
    return truncToUs(static_cast<SpeedDouble>(t) / speed);
}

status_t AudioDecoder::onConfigure() {
    DEC_LOGI("[%s] [%s] %s", "onConfigure");
    if (mCodec == nullptr) return kUnexpectedNull;
    if (!mSpeedTimeGenerator->isValid()) {
        DEC_LOGE("[%s] [%s] %s the item's speed regions are invalid", "onConfigure");
        mState = kStateError;
        return android::BAD_VALUE;
    }
    int32_t value = 0;
    // Delay and padding are set to 0 here and below so that the codec does not trim samples by
    // itself. Trimming stays with the seeker, keepContinuous and the cut at the item's end, which
    // work from the time stamps.
    if (mFormatConfigure->findInt32("encoder-delay", &value) && value >= 1) {
        DEC_LOGI("[%s] [%s] %s, encoderDelay %d -> 0", "onConfigure", value);
        mFormatConfigure->setInt32("encoder-delay", 0);
    }
    if (mFormatConfigure->findInt32("encoder-padding", &value) && value >= 1) {
        DEC_LOGI("[%s] [%s] %s, encoderPadding %d -> 0", "onConfigure", value);
        mFormatConfigure->setInt32("encoder-padding", 0);
    }
    mFormatConfigure->setInt32("max-output-channel-count", kMaxOutputChannels);
    if (mFormatConfigure->findInt32("channel-count", &value) && value >= 3) {
        DEC_LOGI("[%s] [%s] %s, force set to %d -> 2", "onConfigure", value);
        mFormatConfigure->setInt32("channel-count", kMaxOutputChannels);
    }
    // MediaCodec needs its callback before configure to run in asynchronous mode.
    mCodec->setCallback(makeCallbackMessage());
    status_t err = mCodec->configure(mFormatConfigure, nullptr, nullptr, 0);
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec.configure codec failed err %d", "onConfigure", err);
        return abandonCodec(err);
    }
    mState = kStateConfigured;
    rememberCodecSpecificData(mFormatConfigure);
    mIsPaused = false;
    err = mCodec->start();
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec.start failed err %d", "onConfigure", err);
        return abandonCodec(err);
    }
    markDecoding();
    DEC_LOGI("[%s] [%s] %s End", "onConfigure");
    return android::OK;
}

// kNoCodecIndex marks a record whose memory is not the codec's, such as silence or a seeker's
// buffer, so there is nothing to give back.
void AudioDecoder::releaseToCodec(size_t index) {
    if (index != kNoCodecIndex && mCodec != nullptr) mCodec->releaseOutputBuffer(index);
}

bool AudioDecoder::releaseFromMessage(const sp<AMessage>& msg) {
    int32_t generation = 0;
    CHECK(msg->findInt32("generation", &generation));
    // The message carries the generation in which its record was made. After a change the index
    // may stand for another buffer, and releasing it would take that buffer away from its user.
    if (generation != mGeneration) return false;
    if (mCodec == nullptr) {
        DEC_LOGE("[%s] [%s] kWhatReleaseBuffer codec is nullptr");
        handleError(kUnknownError);
        return false;
    }
    size_t index = 0;
    CHECK(msg->findSize("buffer-ix", &index));
    mCodec->releaseOutputBuffer(index);
    return true;
}

void AudioDecoder::onMessageReceived(const sp<AMessage>& msg) {
    if (msg->what() == kWhatReleaseBuffer) {
        releaseFromMessage(msg);
        return;
    }
    if (msg->what() == kWhatCodecNotify) {
        int32_t callbackId = 0;
        CHECK(msg->findInt32("callbackID", &callbackId));
        // The format is read before the base class handles the message, so output buffers that
        // follow are measured with the new frame size. mLock is needed because getOutputBuffer
        // reads these fields too.
        if (callbackId == android::MediaCodec::CB_OUTPUT_FORMAT_CHANGED) {
            sp<AMessage> format;
            CHECK(msg->findMessage("format", &format));
            int32_t encoding = 0;
            int32_t bytes = 2;
            if (format->findInt32("pcm-encoding", &encoding)) {
                bytes = getSampleByteFromEncoding(encoding);
            } else {
                DEC_LOGI("[%s] [%s] CB_OUTPUT_FORMAT_CHANGED couldn't get pcmEncoding, use AUDIO_FORMAT_PCM_16_BIT");
            }
            std::lock_guard<std::mutex> l(mLock);
            format->findInt32("sample-rate", &mSampleRate);
            format->findInt32("channel-count", &mChannelCount);
            // Stereo 16-bit PCM gives 2 * 2 = 4 bytes. A negative channel count gives 0, which the
            // rest of the class takes as an unknown format.
            mFrameSize = static_cast<size_t>(std::max(mChannelCount, 0)) * static_cast<size_t>(bytes);
            mSeeker->setFrameSize(mFrameSize);
            mSeeker->setSampleRate(mSampleRate);
            mContinuity.setFormat(mSampleRate, mFrameSize);
            // Leading silence may have been waiting for the frame size, so the consumer has to
            // look again even if no record is queued.
            mOutputMayBeReady.store(true, std::memory_order_release);
        }
    }
    MediaDecoder::onMessageReceived(msg);
}

void AudioDecoder::onFormatChanged(const sp<AMessage>& format) {
    int32_t sampleRate = 0, channelCount = 0, encoding = 0;
    if (!format->findInt32("sample-rate", &sampleRate) || !format->findInt32("channel-count", &channelCount)) {
        DEC_LOGE("[%s] [%s] %s output format without sample-rate or channel-count", "onFormatChanged");
        handleError(kUnknownError);
        return;
    }
    const int32_t audioFormat =
        format->findInt32("pcm-encoding", &encoding) ? AudioUtils::audioFormatFromEncoding(encoding)
                                                      : static_cast<int32_t>(AUDIO_FORMAT_PCM_16_BIT);
    DEC_LOGI("[%s] [%s] %s item[%d] SampleRate %d, ChannelCount %d, AudioFormat %d", "onFormatChanged",
             mMediaItem->getID(), sampleRate, channelCount, audioFormat);
    // The item's lock is taken before mLock. Code that needs both must keep this order, or two
    // threads can block each other.
    std::lock_guard<std::mutex> itemLock(mMediaItem->getLock());
    if (std::shared_ptr<Content> content = mMediaItem->getContent()) {
        content->setSampleRate(sampleRate);
        content->setChannelCount(channelCount);
        content->setPcmSize(AudioUtils::getPcmSize(static_cast<audio_format_t>(audioFormat)));
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        // getOutputBuffer turns this offset into one chunk of leading silence and then clears it.
        mOffsetTimeUs = mSource->getStartOffsetTimeUs();
        mOutputMayBeReady.store(true, std::memory_order_release);
    }
    // The track is told while the item's lock is held, so readers of the content see the format with it.
    MediaDecoder::onFormatChanged(format);
}

// Returns true when the codec refused the buffer, not when it took it. The sample must fit the
// codec buffer, since the copy does not check the capacity.
bool AudioDecoder::queueInputBuffer(int32_t index, const sp<MediaCodecBuffer>& codecBuffer, MediaBufferBase* sample) {
    DEC_LOGD("[%s] [%s] %s enter index = %d", "queueInputBuffer", index);
    const size_t length = sample->range_length();
    codecBuffer->setRange(0, length);
    memcpy(codecBuffer->data(), static_cast<const uint8_t*>(sample->data()) + sample->range_offset(), length);
    if (mIsVorbis) {
        // The caller checked that the trailer fits.
        int32_t validSamples = -1;
        // The Vorbis decoder expects the page's valid sample count in the four bytes after the
        // packet. -1 stays in place when the extractor gave no count.
        sample->meta_data().findInt32(android::kKeyValidSamples, &validSamples);
        memcpy(codecBuffer->data() + length, &validSamples, sizeof(validSamples));
        codecBuffer->setRange(0, length + sizeof(validSamples));
    }
    int64_t timeUs = 0;
    sample->meta_data().findInt64(android::kKeyTime, &timeUs);
    mLastInputBufferTimeUs = timeUs;
    DEC_LOGD("[%s] [%s] %s item[%d] queue inputBuffer with index = %d timeUs = %ld us", "queueInputBuffer",
             mMediaItem->getID(), index, static_cast<long>(timeUs));
    return mCodec->queueInputBuffer(static_cast<size_t>(index), codecBuffer->offset(), codecBuffer->size(), timeUs, 0) !=
           android::OK;
}

// Copies the PCM, because the codec's memory is reused once the buffer is released. A decoder made
// later for the same item finds the copy in its constructor. If the allocation fails, the item
// keeps what it had.
void AudioDecoder::keepPcmOnItem(const sp<MediaCodecBuffer>& buffer, size_t size, int64_t timeUs) {
    auto pcm = std::make_shared<VUVurevoruvo::TaskBuffer>(static_cast<uint32_t>(std::max<size_t>(buffer->size(), 1)),
                                                          static_cast<uint32_t>(size), VUVurevoruvo::SINGLE_SEGMENT);
    if (pcm->data() == nullptr) return;
    if (size > 0) memcpy(pcm->data(), buffer->data(), size);
    pcm->setTimeUs(timeUs);
    mMediaItem->setPcmBuffer(pcm);
}

// The flag is raised under the lock that getOutputBuffer holds when it clears it. Without that,
// the consumer could clear the flag just after a push and leave the record unseen.
void AudioDecoder::appendRecord(const std::shared_ptr<MediaCodecBufferInfo>& record) {
    std::lock_guard<std::mutex> l(mLock);
    mOutputBufferInfos.push_back(record);
    mOutputMayBeReady.store(true, std::memory_order_release);
}

// Returns false when the codec gave no buffer, after reporting the error. Otherwise the codec
// index either goes into a record, to be released through its message, or is released on the way;
// it must not be both.
bool AudioDecoder::handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) {
    sp<MediaCodecBuffer> buffer;
    const status_t err = mCodec != nullptr ? mCodec->getOutputBuffer(index, &buffer) : kUnexpectedNull;
    if (mMime == android::MEDIA_MIMETYPE_AUDIO_MPEG && mSpeedTimeGenerator->isFrameWithinRegion(timeUs)) {
        DEC_LOGI("[%s] [%s] %s is %s codec. The output buffer Timestamp(%ld us) will be updated with region info.",
                 "handleAnOutputBuffer", mMime.c_str(), static_cast<long>(timeUs));
        timeUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(timeUs);
    }
    if (err != android::OK || buffer == nullptr) {
        DEC_LOGE("[%s] [%s] %s getOutputBuffer is not ok index = %zu, err = %d", "handleAnOutputBuffer", index, err);
        handleError(err);
        return false;
    }
    buffer->setRange(offset, size);
    if ((flags & android::MediaCodec::BUFFER_FLAG_EOS) != 0 && !mDecoderReachesEndTime) {
        handleEos(index, timeUs, buffer, flags);
        return true;
    }
    // The end has been queued already, so later output, the codec's own end of stream included,
    // just goes back to the codec. This keeps a second end-of-stream record out of the queue.
    if (mDecoderReachesEndTime) {
        DEC_LOGI("[%s] [%s] %s already reaches EOS, index[%zu], timeUs %ld will be released", "handleAnOutputBuffer",
                 index, static_cast<long>(timeUs));
        mCodec->releaseOutputBuffer(index);
        return true;
    }
    bool skip = false;
    const bool checkSkip = mMediaItem->getType() == kItemTypeVideo && mMediaItem->isFRCOn();
    SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(timeUs, &skip, checkSkip);
    // getOutputBuffer makes the same query and plays silence for a skipped region, so its PCM is
    // measured at normal speed.
    if (skip) speed = 1;
    if (mIsExactSeek) {
        bool ownedBySeeker = false;
        buffer = handleExactSeek(index, timeUs, buffer, speed, ownedBySeeker, false);
        // Null means that the whole buffer lies before the seek point; handleExactSeek has
        // released it.
        if (buffer == nullptr) return true;
        // The cut PCM lives in the seeker's memory, so the codec buffer can go back at once.
        // Clearing the index stops the record from releasing it a second time.
        if (ownedBySeeker) {
            mCodec->releaseOutputBuffer(index);
            index = kNoCodecIndex;
        }
        buffer->meta()->findInt64("timeUs", &timeUs);
    }
    if (!keepContinuous(timeUs, buffer)) {
        releaseToCodec(index);
        return true;
    }
    const int64_t d = convertSizeToTimeUs(buffer->size(), speed);
    const int64_t E = mMediaItem->getAdjustedEndContentTimeUs();
    // The overrun is turned back into PCM time before it is cut. At 48,000 Hz with 4-byte frames,
    // 19,200 bytes at speed 2 last 50,000 us; from 980,000 us with an end at 1,000,000 us they
    // overrun by 30,000 us, or 60,000 us of PCM. That is 11,520 bytes, so 7680 are kept. A buffer
    // that ends exactly at the end is kept whole and still closes the stream.
    if (timeUs + d >= E) {
        const int64_t overrun = truncToUs(static_cast<SpeedDouble>(timeUs + d - E) * speed);
        const size_t total = buffer->size();
        const size_t skipBytes = getSkipByte(overrun, total);
        const size_t keep = total - skipBytes;
        if (keep == 0) {
            releaseToCodec(index);
            index = kNoCodecIndex;
        }
        keepPcmOnItem(buffer, keep, timeUs);
        buffer->setRange(buffer->offset(), keep);
        mDecoderReachesEndTime = true;
        DEC_LOGI("[%s] [%s] %s : timeUs %ld + sizeToTimeUs %ld > endContentTimeUs %ld, skipByte %zu, size %zu",
                 "handleAnOutputBuffer", static_cast<long>(timeUs), static_cast<long>(d), static_cast<long>(E), skipBytes,
                 total);
        // This record becomes the end of stream for the consumer, although the codec may still be
        // producing output.
        flags = android::MediaCodec::BUFFER_FLAG_EOS;
    }
    timeUs += mShiftTimeUs;
    appendRecord(createCodecBufferInfo(index, timeUs, buffer, flags, speed));
    return true;
}

// Compares in content time, where the speed of a region does not stretch the PCM. A gap is filled
// with silent records ahead of this buffer; an overlap is cut off its front, which moves timeUs
// on. Returns false when nothing is left, and the caller then releases the codec buffer.
bool AudioDecoder::keepContinuous(int64_t& timeUs, sp<MediaCodecBuffer>& buffer) {
    const int64_t contentUs = mSpeedTimeGenerator->getOriginalTimeUs(timeUs);
    const int64_t untilUs = mSpeedTimeGenerator->getOriginalTimeUs(mMediaItem->getAdjustedEndContentTimeUs());
    // Taken before place(), so that the filling starts where the PCM so far has ended.
    int64_t silenceUs = mContinuity.endUs();
    const PcmContinuity::Placement placement = mContinuity.place(contentUs, buffer->size(), untilUs);
    if (placement.silenceBytes > 0) {
        DEC_LOGW("[%s] [%s] %s output at %ld us after PCM ending at %ld us: %zu bytes of silence fill the gap",
                 "keepContinuous", static_cast<long>(contentUs), static_cast<long>(silenceUs), placement.silenceBytes);
        // In chunks of at most the tail silence's size.
        const size_t chunkBytes = std::max(getSkipByte(kMaxSilentChunkUs, SIZE_MAX), std::max<size_t>(mFrameSize, 1));
        // 50,000 bytes with a chunk size of 19,200 become chunks of 19,200, 19,200 and 11,600
        // bytes. A chunk takes the time and speed at its own start, so the filling follows a
        // change of speed region. The chunk size is at least one byte, without which the loop
        // would not end.
        for (size_t left = placement.silenceBytes; left > 0;) {
            const size_t bytes = std::min(left, chunkBytes);
            sp<ABuffer> zeros = new ABuffer(bytes);
            memset(zeros->base(), 0, bytes);
            const int64_t at = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(silenceUs);
            appendRecord(createCodecBufferInfo(kNoCodecIndex, at + mShiftTimeUs, new MediaCodecBuffer(nullptr, zeros), 0,
                                               mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(at)));
            silenceUs += mContinuity.durationUs(bytes);
            left -= bytes;
        }
    }
    if (placement.skipBytes == 0) return true;
    DEC_LOGW("[%s] [%s] %s output at %ld us overlaps PCM ending at %ld us: its first %zu of %zu bytes are dropped",
             "keepContinuous", static_cast<long>(contentUs), static_cast<long>(mContinuity.endUs()),
             placement.skipBytes, buffer->size());
    buffer->setRange(buffer->offset() + placement.skipBytes, buffer->size() - placement.skipBytes);
    // The start moves by the duration of the dropped bytes in content time and is converted
    // afterwards, because the new start may lie in a region with another speed.
    timeUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(contentUs + mContinuity.durationUs(placement.skipBytes));
    return buffer->size() > 0;
}

sp<MediaCodecBuffer> AudioDecoder::handleExactSeek(size_t index, int64_t timeUs, sp<MediaCodecBuffer>& buffer,
                                                   SpeedDouble speed, bool& ownedBySeeker, bool isEos) {
    sp<MediaCodecBuffer> cut = mSeeker->cut(buffer, timeUs, speed, ownedBySeeker, isEos);
    buffer = cut;
    // Nothing usable means the seek point is still ahead: mIsExactSeek stays set and the next
    // buffer is tried. At the end of stream an empty cut is accepted, since no further buffer will
    // come.
    if (cut == nullptr || (!isEos && cut->size() == 0)) {
        DEC_LOGI("[%s] [%s] %s discard buffer. seekTimeUs %ld, timeUs %ld, speed %Lf", "handleExactSeek",
                 static_cast<long>(mSeekTimeUs), static_cast<long>(timeUs), static_cast<long double>(speed));
        releaseToCodec(index);
        return nullptr;
    }
    int64_t t = timeUs;
    cut->meta()->findInt64("timeUs", &t);
    // A cut that starts before the seek time would play from an earlier position. With a seek to
    // 1,000,000 us and a cut at 990,000 us, 10,000 us are added to this record and to the later
    // ones.
    if (t < mSeekTimeUs) mShiftTimeUs = mSeekTimeUs - t;
    mIsExactSeek = false;
    DEC_LOGI("[%s] [%s] %s : mIsExactSeek is completed. mSeekTimeUs %ld, timeUs %ld, offset %zu, size %zu, mShiftTimeUs "
             "%ld, ownedBySeeker %d",
             "handleExactSeek", static_cast<long>(mSeekTimeUs), static_cast<long>(t), cut->offset(), cut->size(),
             static_cast<long>(mShiftTimeUs), ownedBySeeker);
    return cut;
}

// Builds the closing record. An end before the content's end keeps its time and data, or takes the
// last decoded time when it is empty without a usable time. At or past the content's end it
// becomes empty at that end; if nothing was decoded, which -1 marks, it becomes empty at the seek
// time.
void AudioDecoder::handleEos(size_t index, int64_t timeUs, sp<MediaCodecBuffer>& buffer, int32_t flags) {
    DEC_LOGI("[%s] [%s] %s enter buffer[%zu] timeUs %ld, mLastDecodedBufferTimeUs %ld", "handleEos", index,
             static_cast<long>(timeUs), static_cast<long>(mLastDecodedBufferTimeUs));
    const int64_t E = mMediaItem->getAdjustedEndContentTimeUs();
    if (E > timeUs && mLastDecodedBufferTimeUs != -1) {
        if (timeUs <= 0 && buffer->size() == 0) timeUs = mLastDecodedBufferTimeUs;
    } else {
        buffer->setRange(0, 0);
        timeUs = E > timeUs ? mSeekTimeUs : E;
    }
    const SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(timeUs);
    timeUs += mShiftTimeUs;
    // The end must not lie before the last record. If that one started at 500,000 us and lasts
    // 100,000 us, the end of stream goes to 600,000 us and carries no data.
    if (timeUs < mLastDecodedBufferTimeUs) {
        timeUs = mLastDecodedBufferTimeUs + convertSizeToTimeUs(mLastDecodedBufferSize, speed);
        buffer->setRange(0, 0);
    }
    if (buffer->size() > 0) keepPcmOnItem(buffer, buffer->size(), timeUs);
    if (mIsExactSeek) {
        bool ownedBySeeker = false;
        sp<MediaCodecBuffer> cut = handleExactSeek(index, timeUs, buffer, speed, ownedBySeeker, true);
        // Both seekers give a buffer for the end of stream; without one the stream ends empty.
        if (cut == nullptr) {
            // handleExactSeek has already released the codec buffer. The one-byte allocation only
            // gives the record a buffer whose range can be empty.
            index = kNoCodecIndex;
            cut = new MediaCodecBuffer(nullptr, new ABuffer(1));
            cut->setRange(0, 0);
        } else if (ownedBySeeker) {
            releaseToCodec(index);
            index = kNoCodecIndex;
        }
        buffer = cut;
    }
    std::shared_ptr<MediaCodecBufferInfo> record = createCodecBufferInfo(index, timeUs, buffer, flags, speed);
    // The tail silence is settled before the consumer can see the end-of-stream record.
    if (!mDecoderReachesEndTime) {
        mDecoderReachesEndTime = true;
        checkSilentNeeded(speed);
    }
    appendRecord(record);
    DEC_LOGI("[%s] [%s] %s saw BUFFER_FLAG_EOS", "handleEos");
}

std::shared_ptr<MediaCodecBufferInfo> AudioDecoder::createCodecBufferInfo(size_t index, int64_t timeUs,
                                                                          const sp<MediaCodecBuffer>& buffer,
                                                                          int32_t flags, SpeedDouble speed) {
    // Empty and end-of-stream records leave the last time and size alone, because handleEos and
    // checkSilentNeeded measure from the end of the last real PCM.
    if ((flags & android::MediaCodec::BUFFER_FLAG_EOS) != 0 || buffer->size() == 0) {
        ALOGW("[%s] %s Do not update lastBufferTimeUs and lastBufferSize because it is empty but eos buffer. LastTimeUs "
              "%ld, lastBufferSize %zu",
              kLogModule, "createCodecBufferInfo", static_cast<long>(mLastDecodedBufferTimeUs), mLastDecodedBufferSize);
    } else {
        mLastDecodedBufferTimeUs = timeUs;
        mLastDecodedBufferSize = buffer->size();
    }
    auto record = makeRecordShared<MediaCodecBufferInfo>();
    record->buffer = buffer;
    record->timeUs = timeUs;
    record->flags = flags;
    // Without a codec buffer the message has no target, so posting it releases nothing.
    sp<AMessage> msg = index == kNoCodecIndex ? new AMessage : takeReleaseMessage();
    const int64_t absoluteTimeUs = TimeUtility::adjustAbsoluteTimeUs(mMediaItem, timeUs);
    msg->setInt64("timeUs", timeUs);
    msg->setSize("buffer-ix", index);
    // The key is set just for other speeds than 1, so a reader has to take a missing key as normal
    // speed.
    if (speed != 1) msg->setFloat("speed", static_cast<float>(speed));
    msg->setInt32("generation", mGeneration);
    msg->setInt64("absoluteTimeUs", absoluteTimeUs);
    record->releaseMessage = msg;
    if (index != kNoCodecIndex) {
        DEC_LOGI("[%s] [%s] %s index %zu, size = %zu, time = %ld, absoluteTimeUs %ld, speed %Lf, flag %d",
                 "createCodecBufferInfo", index, buffer->size(), static_cast<long>(timeUs),
                 static_cast<long>(absoluteTimeUs), static_cast<long double>(speed), flags);
    }
    return record;
}

void AudioDecoder::checkSilentNeeded(SpeedDouble speed) {
    const int64_t E = mMediaItem->getAdjustedEndContentTimeUs();
    const int64_t d = convertSizeToTimeUs(mLastDecodedBufferSize, speed);
    DEC_LOGI("[%s] [%s] %s mLastDecodedBufferTimeUs %ld, mLastDecodedBufferSize %zu, sizeToTimeUs %ld, content endUs %ld, "
             "speed %Lf",
             "checkSilentNeeded", static_cast<long>(mLastDecodedBufferTimeUs), mLastDecodedBufferSize,
             static_cast<long>(d), static_cast<long>(E), static_cast<long double>(speed));
    // A last buffer at 800,000 us that lasts 100,000 us leaves 100,000 us to fill before an end at
    // 1,000,000 us. A time of -1 means that nothing was decoded, and no tail is added then.
    if (mLastDecodedBufferTimeUs >= 0 && mLastDecodedBufferTimeUs + d < E) {
        std::lock_guard<std::mutex> l(mLock);
        mRemainedSilentTimeUs = E - mLastDecodedBufferTimeUs - d;
        DEC_LOGI("[%s] [%s] %s mRemainedSilentTimeUs %ld", "checkSilentNeeded", static_cast<long>(mRemainedSilentTimeUs));
    }
}

std::shared_ptr<OutputChunk> AudioDecoder::createSilentBuffer(int32_t size, int64_t timeUs, bool isEos) {
    const size_t frame = std::max<size_t>(mFrameSize, 1);
    // Rounded up to whole frames, so that channels stay aligned: 10 bytes with 4-byte frames
    // become 12. A negative size gives an empty chunk.
    const size_t length = (static_cast<size_t>(std::max(size, 0)) + frame - 1) / frame * frame;
    sp<ABuffer> zeros = new ABuffer(std::max<size_t>(length, 1));
    memset(zeros->base(), 0, zeros->capacity());
    zeros->setRange(0, length);
    auto chunk = makeRecordShared<AudioOutputChunk>();
    chunk->mBuffer = new MediaCodecBuffer(nullptr, zeros);
    chunk->mMeta = new AMessage;
    chunk->mMeta->setInt64("timeUs", timeUs);
    chunk->mMeta->setInt64("absoluteTimeUs", TimeUtility::adjustAbsoluteTimeUs(mMediaItem, timeUs));
    chunk->flags = isEos ? OutputChunk::kFlagEos : OutputChunk::kFlagNone;
    DEC_LOGI("[%s] [%s] %s silentTimeUs %ld, silentBufferSize %d isEOs %d", "createSilentBuffer",
             static_cast<long>(timeUs), static_cast<int>(length), isEos);
    return chunk;
}

// Hands out the next piece of the tail; the caller must hold mLock. With 250,000 us left,
// successive calls give 100,000, 100,000 and 50,000 us. The call after that finds 0, gives an
// empty chunk with the end-of-stream flag at the content's end and switches the tail off.
std::shared_ptr<OutputChunk> AudioDecoder::createSilentBuffer() {
    const int64_t E = mMediaItem->getAdjustedEndContentTimeUs();
    const int64_t R = mRemainedSilentTimeUs;
    const int64_t start = E - R;
    if (R <= 0) mIsSilentNeeded = false;
    const int64_t L = std::min(R, kMaxSilentChunkUs);
    mRemainedSilentTimeUs = R > kMaxSilentChunkUs ? R - kMaxSilentChunkUs : 0;
    SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(start);
    if (mMediaItem->isSlowMotion()) {
        std::shared_ptr<ZMFData> zmf = mMediaItem->getZmfData();
        const int32_t mode = zmf ? zmf->getRecordingMode() : mMediaItem->getRecordingMode();
        // For slow motion the speed is divided by 4 in the two quarter-speed modes and by 8 in
        // others. It stays as it is when the item has ZMF data with one of the two slow-motion
        // modes.
        if (!zmf || (mode != kRecordingModeSlowMotion && mode != kRecordingModeSlowMotion2)) {
            speed /= (mode == kRecordingModeQuarterSpeedA || mode == kRecordingModeQuarterSpeedB) ? 4 : 8;
        }
    }
    // The reverse of convertSizeToTimeUs: 100,000 us at speed 2 need 200,000 us of PCM, which is
    // 38,400 bytes at 48,000 Hz with 4-byte frames.
    const int64_t bytes = truncToUs(static_cast<SpeedDouble>(std::max<int64_t>(L, 0)) * speed) * mSampleRate *
                          static_cast<int64_t>(mFrameSize) / kUsPerSecond;
    return createSilentBuffer(static_cast<int32_t>(bytes), start, R < 1);
}

std::shared_ptr<OutputChunk> AudioDecoder::getOutputBuffer() {
    // Lets a polling consumer leave without taking the lock while there is nothing to give.
    if (!mOutputMayBeReady.load(std::memory_order_acquire)) return nullptr;
    std::lock_guard<std::mutex> l(mLock);
    // Silence needs the PCM format, known from the codec's first output format on.
    if (mFrameSize > 0 && mOffsetTimeUs >= 1) {
        MM_LOGD_AS(name(), "[%s] [%s] %s Create first silentBuffer with mOffsetTimeUs %ld and mSeekTimeUs %ld",
                   "getOutputBuffer", static_cast<long>(mOffsetTimeUs), static_cast<long>(mSeekTimeUs));
        const int64_t bytes = mOffsetTimeUs * mSampleRate * static_cast<int64_t>(mFrameSize) / kUsPerSecond;
        // Cleared before the chunk is made, so the leading silence is given once for a start or
        // seek.
        mOffsetTimeUs = 0;
        return createSilentBuffer(static_cast<int32_t>(bytes), mSeekTimeUs, false);
    }
    if (mIsSilentNeeded && mFrameSize > 0) return createSilentBuffer();
    if (mOutputBufferInfos.empty()) {
        mOutputMayBeReady.store(false, std::memory_order_relaxed);
        return nullptr;
    }
    std::shared_ptr<MediaCodecBufferInfo> record = mOutputBufferInfos.front();
    const bool eos = (record->flags & android::MediaCodec::BUFFER_FLAG_EOS) != 0;
    // The tail has to play before the stream ends. The record's data goes out as an ordinary
    // chunk, and the last silent chunk carries the end-of-stream flag instead. An empty record
    // gives null, but the ready flag stays set, so the next call starts the silence.
    if (eos && mRemainedSilentTimeUs >= 1) {
        mIsSilentNeeded = true;
        mOutputBufferInfos.pop_front();
        if (record->buffer->size() == 0) return nullptr;
        auto chunk = makeRecordShared<AudioOutputChunk>();
        chunk->flags = OutputChunk::kFlagNone;
        chunk->mMeta = record->releaseMessage;
        chunk->mBuffer = record->buffer;
        return chunk;
    }
    bool skip = false;
    const bool checkSkip = mMediaItem->getType() == kItemTypeVideo && mMediaItem->isFRCOn();
    const SpeedDouble speed = mSpeedTimeGenerator->getSpeedFromAdjustedTimeUs(record->timeUs, &skip, checkSkip);
    mOutputBufferInfos.pop_front();
    if (skip) {
        std::shared_ptr<OutputChunk> chunk =
            createSilentBuffer(static_cast<int32_t>(record->buffer->size()), record->timeUs, eos);
        MM_LOGE_AS("getOutputBuffer", "[%s] %s just play silent Audio until slow region(timeUs:%ld, speed:%Lf, silentSize:%ld, flag:%d) is passed!!",
                   static_cast<long>(record->timeUs), static_cast<long double>(speed),
                   static_cast<long>(record->buffer->size()), record->flags);
        // The PCM is replaced by silence of the same size and does not reach the consumer, so its
        // codec buffer is given back here.
        record->releaseMessage->post();
        return chunk;
    }
    auto chunk = makeRecordShared<AudioOutputChunk>();
    chunk->flags = eos ? OutputChunk::kFlagEos : OutputChunk::kFlagNone;
    // The release message travels with the chunk, so whoever holds the chunk can give the codec
    // buffer back.
    chunk->mMeta = record->releaseMessage;
    chunk->mBuffer = record->buffer;
    MM_LOGD_AS("getOutputBuffer", "[%s] %s chunk timeUs %ld flag %d", static_cast<long>(record->timeUs), record->flags);
    return chunk;
}

status_t AudioDecoder::onSeek() {
    DEC_LOGI("[%s] [%s] %s mSeekTimeUs %ld, seekMode:%d", "onSeek", static_cast<long>(mSeekTimeUs),
             static_cast<int>(mSeekMode));
    {
        std::lock_guard<std::mutex> l(mLock);
        mIsSilentNeeded = false;
        mLastDecodedBufferSize = 0;
        mShiftTimeUs = 0;
        mRemainedSilentTimeUs = 0;
    }
    mContinuity.reset();
    mMediaItem->setPcmBuffer(nullptr);
    // A PCM-based seeker serves the first start; later seeks use the time-based one. The new
    // seeker gets the known format here, as the codec may not report it again.
    if (mSeeker->getSeekerType() != kTimeBasedSeeker) {
        mSeeker = Seeker::Create(kTimeBasedSeeker);
        mSeeker->setFrameSize(mFrameSize);
        mSeeker->setSampleRate(mSampleRate);
    }
    mSeeker->setSeekTime(mSeekTimeUs);
    const int64_t o = mSource->getStartOffsetTimeUs();
    const int64_t c = mSpeedTimeGenerator->getOriginalTimeUs(mSeekTimeUs);
    {
        std::lock_guard<std::mutex> l(mLock);
        // Seeking to content time 20,000 us in a stream that starts at 50,000 us gives 30,000 us
        // of leading silence. A seek past the stream's start needs none.
        mOffsetTimeUs = c <= o ? o - c : 0;
        mOutputMayBeReady.store(true, std::memory_order_release);
    }
    return MediaDecoder::onSeek();
}

void AudioDecoder::releaseBuffers() {
    // Keeps getOutputBuffer away from the records while the base class releases them. The mutex is
    // not recursive, so the base method must not take mLock itself.
    std::lock_guard<std::mutex> l(mLock);
    MediaDecoder::releaseBuffers();
}

}  // namespace ROVivazevazo
