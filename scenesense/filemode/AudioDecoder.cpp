// Decodes a file's first audio track and hands each PCM buffer over as a heap-allocated frame.
// startDecoder opens the file and starts the codec, run launches doDecode on the decoding thread,
// and stopDecoder ends that thread before it stops the codec. doDecode feeds compressed samples
// and drains output in turn; audioFree holds it back until the consumer has room, and audioFilled
// announces each frame. The consumer pops and deletes the frame, then posts audioFree.
#define LOG_TAG "MCA_AudioDecoder"

#include "filemode/AudioDecoder.h"

#include <log/log.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "pipe/SharedContext.h"

namespace MediaContextAnalyzer {
namespace {

constexpr int64_t kInputTimeoutUs = 2000;
constexpr char kAudioMimePrefix[] = "audio/";

}  // namespace

AudioDecoder::~AudioDecoder() {
    // Joined first, because doDecode uses the codec and extractor that closeDecoder deletes.
    endThread();
    closeDecoder();
}

bool AudioDecoder::startDecoder() {
    if (!openFile(LOG_TAG)) return false;
    const size_t trackCount = AMediaExtractor_getTrackCount(mExtractor);
    ALOGI("input has %d tracks", static_cast<int>(trackCount));
    for (size_t i = 0; i < trackCount; ++i) {
        AMediaFormat* format = AMediaExtractor_getTrackFormat(mExtractor, i);
        if (format == nullptr) continue;
        ALOGD("track %d format: %s", static_cast<int>(i), AMediaFormat_toString(format));
        const char* mime = nullptr;
        // A track without a readable MIME type ends the whole search as a failure instead of being
        // skipped.
        if (!AMediaFormat_getString(format, AMEDIAFORMAT_KEY_MIME, &mime) || mime == nullptr) {
            ALOGE("no mime type");
            AMediaFormat_delete(format);
            closeDecoder();
            return false;
        }
        // Only the prefix is compared: "audio/mp4a-latm" is taken, while "video/avc" is passed
        // over and its format deleted here.
        if (std::strncmp(mime, kAudioMimePrefix, std::strlen(kAudioMimePrefix)) != 0) {
            AMediaFormat_delete(format);
            continue;
        }
        // The track format stays with the decoder until the codec reports its output format.
        if (mFormat != nullptr) AMediaFormat_delete(mFormat);
        // From here on closeDecoder deletes the format through mFormat, so the failure paths below
        // must not delete it as well.
        mFormat = format;
        ALOGI("audio decoder mime type: %s", mime);
        AMediaExtractor_selectTrack(mExtractor, i);
        mCodec = AMediaCodec_createDecoderByType(mime);
        if (mCodec == nullptr) {
            ALOGE("Cannot create decoder : %s", mime);
            closeDecoder();
            return false;
        }
        int64_t durationUs = 0;
        // A missing duration fails the start, whereas a missing sample rate below merely leaves
        // the field as it was, 0 in a new decoder.
        if (!AMediaFormat_getInt64(format, AMEDIAFORMAT_KEY_DURATION, &durationUs)) {
            ALOGE("durationUs is 0");
            closeDecoder();
            return false;
        }
        mAudioData.durationUs = durationUs;
        int32_t sampleRate = 0;
        if (AMediaFormat_getInt32(format, AMEDIAFORMAT_KEY_SAMPLE_RATE, &sampleRate)) {
            mAudioData.sampleRate = sampleRate;
            ALOGI("Sample Rate : %d", sampleRate);
        }
        media_status_t status = AMediaCodec_configure(mCodec, format, nullptr, nullptr, 0);
        if (status != AMEDIA_OK) {
            ALOGE("AMediaCodec_configure failed(%d)", status);
            closeDecoder();
            return false;
        }
        // Copied into a string because the characters belong to the format, which doDecode deletes
        // when the codec reports its output format.
        mAudioData.mime = mime;
        status = AMediaCodec_start(mCodec);
        if (status != AMEDIA_OK) {
            ALOGE("AMediaCodec_start failed(%d)", status);
            closeDecoder();
            return false;
        }
        AMediaExtractor_selectTrack(mExtractor, i);
        return true;
    }
    closeDecoder();
    return false;
}

int AudioDecoder::run() {
    ALOGI("AudioDecoder::run");
    // The duration is still 0 if startDecoder found no audio track. The -1 tells the analysis
    // thread that no frames will come, so it does not wait for them.
    if (mAudioData.durationUs == 0) {
        ALOGE("AudioDecoder::run is failed : video only file");
        return -1;
    }
    startThread(&AudioDecoder::doDecode);
    return 0;
}

void AudioDecoder::doDecode() {
    if (mCodec == nullptr || mSharedContext == nullptr) {
        // Cleared before the post, so that the woken consumer sees a decoder that has ended.
        mRunning = false;
        if (mSharedContext != nullptr) mSharedContext->audioFilled->post();
        return;
    }
    while (!mOutputEos && !mStop) {
        // Once the input has ended, the loop goes on only to drain what the codec still holds,
        // until its end-of-stream buffer appears.
        if (!mInputEos) {
            // Waits at most 2 ms. With no free input buffer the pass moves on to the output, since
            // draining it can free one.
            const ssize_t index = AMediaCodec_dequeueInputBuffer(mCodec, kInputTimeoutUs);
            ALOGV("audio AMediaCodec_dequeueInputBuffer index = %zd", index);
            if (index >= 0) {
                size_t capacity = 0;
                uint8_t* input = AMediaCodec_getInputBuffer(mCodec, static_cast<size_t>(index), &capacity);
                // A missing input buffer counts as -1, the same as the end of the file.
                ssize_t sampleSize =
                    input != nullptr ? AMediaExtractor_readSampleData(mExtractor, input, capacity) : -1;
                ALOGV("audio AMediaExtractor_readSampleData : sampleSize = %d, bufSize = %d",
                      static_cast<int>(sampleSize), static_cast<int>(capacity));
                // Read before the advance below, while the extractor still stands on this sample.
                // At the end of the file the time is -1, which is raised to 0 for the codec's
                // unsigned parameter.
                const int64_t sampleTimeUs = AMediaExtractor_getSampleTime(mExtractor);
                if (sampleSize < 0) {
                    mInputEos = true;
                    ALOGI("input audio EOS");
                    // The end is queued as an empty buffer that carries only the end-of-stream
                    // flag.
                    sampleSize = 0;
                }
                const media_status_t status = AMediaCodec_queueInputBuffer(
                    mCodec, static_cast<size_t>(index), 0, static_cast<size_t>(sampleSize),
                    static_cast<uint64_t>(std::max<int64_t>(sampleTimeUs, 0)),
                    mInputEos ? AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM : 0);
                ALOGV("audio AMediaCodec_queueInputBuffer returned status %d index = %zd", status, index);
                if (status != AMEDIA_OK) {
                    ALOGE("audio AMediaCodec_queueInputBuffer returned status %d", status);
                    break;
                }
                AMediaExtractor_advance(mExtractor);
            }
        }
        AMediaCodecBufferInfo info{};
        const ssize_t index = AMediaCodec_dequeueOutputBuffer(mCodec, &info, 0);
        if (index == AMEDIACODEC_INFO_TRY_AGAIN_LATER) {
            ALOGV("audio no output buffer right now");
        } else if (index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
            // Each call of AMediaCodec_getOutputFormat returns a format the caller owns, so the
            // one held before is deleted first.
            if (mFormat != nullptr) AMediaFormat_delete(mFormat);
            mFormat = AMediaCodec_getOutputFormat(mCodec);
            ALOGD("audio format changed to: %s", mFormat != nullptr ? AMediaFormat_toString(mFormat) : "");
        } else if (index == AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED) {
            ALOGI("audio output buffers changed");
        } else if (index < 0) {
            ALOGI("audio unexpected info code: %zd", index);
            break;
        } else {
            // The last buffer may still carry PCM, so it takes the same path as the others. Even
            // when empty it becomes a frame, because the consumer learns of the end from mIsEos.
            if (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) {
                mOutputEos = true;
                ALOGI("output audio EOS");
            }
            // Blocks until the consumer has released a slot, which bounds the decoded PCM held in
            // memory.
            mSharedContext->audioFree->wait();
            size_t capacity = 0;
            const uint8_t* output = AMediaCodec_getOutputBuffer(mCodec, static_cast<size_t>(index), &capacity);
            // The offset is limited to the capacity first, so the subtraction below cannot wrap.
            // With capacity 4096, offset 1024 and reported size 4096, 3072 bytes are copied.
            const size_t offset = std::min(static_cast<size_t>(std::max(info.offset, 0)), capacity);
            const size_t size = output != nullptr ? std::min(static_cast<size_t>(std::max(info.size, 0)),
                                                             capacity - offset)
                                                  : 0;
            auto* frame = new FrameBufferType(static_cast<int32_t>(size));
            // A null buffer is a failure only if there are bytes to store. The codec's buffer is
            // returned before leaving, and the post after the loop wakes the consumer.
            if (size > 0 && frame->getBuffer() == nullptr) {
                ALOGE("audio buffer of %zu bytes cannot be allocated", size);
                delete frame;
                AMediaCodec_releaseOutputBuffer(mCodec, static_cast<size_t>(index), false);
                break;
            }
            if (size > 0) std::memcpy(frame->getBuffer(), output + offset, size);
            frame->mDataSize = static_cast<int32_t>(size);
            frame->mTimeUs = info.presentationTimeUs;
            frame->mIsEos = mOutputEos;
            ALOGV("audio got decoded buffer size %d, currentTimeUs %lld", static_cast<int>(size),
                  static_cast<long long>(info.presentationTimeUs));
            // The frame must be complete by now and is not touched afterwards: the consumer may
            // take and delete it at once. The PCM was copied, so the codec can have its buffer
            // back.
            mSharedContext->audioQueue->push(frame);
            AMediaCodec_releaseOutputBuffer(mCodec, static_cast<size_t>(index), false);
            mSharedContext->audioFilled->post();
        }
    }
    ALOGI("audio Decode done");
    // Must come before the post: a consumer that woke and still read true would wait again, with
    // no further post to come.
    mRunning = false;
    // A loop that ended without its end-of-stream buffer wakes the analysis thread, which then finds it not running.
    mSharedContext->audioFilled->post();
}

void AudioDecoder::stopDecoder() {
    // Held across the stop, so a run that comes later finds mStop set and starts no thread.
    std::lock_guard<std::mutex> lock(mThreadMutex);
    // The decoding thread reads the codec's buffers until it sees the flag: it ends before the codec stops.
    endThread();
    if (mCodec != nullptr) AMediaCodec_stop(mCodec);
}

void AudioDecoder::seekDecoder(int64_t timeUs) {
    if (mExtractor == nullptr) {
        ALOGE("seekDecoder failed : mExtractor is null");
        return;
    }
    // Lands on the sync sample at or before timeUs, where decoding can begin. Only the extractor
    // moves; the codec is not flushed here.
    AMediaExtractor_seekTo(mExtractor, timeUs, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC);
}

void AudioDecoder::releaseDecodedBuffer() {
    if (mCodec == nullptr) {
        ALOGE("releaseDecodedBuffer failed : mCodec is null");
        return;
    }
    AMediaCodec_releaseOutputBuffer(mCodec, static_cast<size_t>(mOutputIndex), false);
}

}  // namespace MediaContextAnalyzer
