// Decodes the video track of a file into tightly packed NV12 frames for a consumer on another
// thread. initDecoder picks the track, checks its size and length and configures the codec;
// startDecoder starts it, and run then starts the thread that executes doDecode. That loop has
// decodeOneFrame feed a sample and poll for a picture, copies the picture, gives the codec buffer
// back and pushes the copy to the shared queue. The layout in mVideoData links the steps: set-up
// fills it and an output format change rewrites it.
#define LOG_TAG "MCA_VideoDecoder"

#include "filemode/VideoDecoder.h"

#include <log/log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "pipe/SharedContext.h"

namespace MediaContextAnalyzer {
namespace {

constexpr int32_t kColorFormatYuv420SemiPlanar = 21;
constexpr int32_t kDefaultColorRange = 2;     // limited
constexpr int32_t kDefaultColorStandard = 1;  // BT.709
constexpr int32_t kDefaultColorTransfer = 3;  // SDR video
// Longest wait for a free input buffer. It also paces the decode loop while samples are fed, as
// output is polled without waiting.
constexpr int64_t kInputTimeoutUs = 2000;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kEstimateFramesPerSecond = 30;
constexpr char kVideoMimePrefix[] = "video/";
constexpr char kDolbyVisionMimePrefix[] = "video/dolby-vision";

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

int32_t findInt32(AMediaFormat* format, const char* key, int32_t fallback) {
    int32_t v = 0;
    return AMediaFormat_getInt32(format, key, &v) ? v : fallback;
}

}  // namespace

// The thread uses the codec and the extractor, so it has to end before they are closed.
VideoDecoder::~VideoDecoder() {
    endThread();
    closeDecoder();
}

// Configures a codec twice per video track: once with the file's own format, then with NV12 output
// requested. The last video track that passes wins, while one that fails a check ends the set-up
// with its result code.
int VideoDecoder::initDecoder() {
    if (!openFile(LOG_TAG)) return kInitFailed;
    const size_t trackCount = AMediaExtractor_getTrackCount(mExtractor);
    if (trackCount == 0) return kInitNoVideoTrack;

    bool haveVideo = false;
    size_t selectedTrack = 0;
    for (size_t i = 0; i < trackCount; ++i) {
        AMediaFormat* format = AMediaExtractor_getTrackFormat(mExtractor, i);
        const char* mime = nullptr;
        // A track without a readable MIME type fails the whole file, not just that track.
        if (format == nullptr || !AMediaFormat_getString(format, AMEDIAFORMAT_KEY_MIME, &mime) || mime == nullptr) {
            if (format != nullptr) AMediaFormat_delete(format);
            closeDecoder();
            return kInitFailed;
        }
        // Tested before the general video prefix, which this type also matches. Such a track
        // refuses the file even after another video track was accepted.
        if (startsWith(mime, kDolbyVisionMimePrefix)) {
            ALOGE("HDR not supported, mime: %s", mime);
            AMediaFormat_delete(format);
            closeDecoder();
            return kInitDolbyVision;
        }
        if (!startsWith(mime, kVideoMimePrefix)) {
            AMediaFormat_delete(format);
            continue;
        }
        // Fails the set-up: the track format and the decoder go with the rest.
        auto fail = [&](int result) {
            AMediaFormat_delete(format);
            closeDecoder();
            return result;
        };
        ALOGI("video decoder mime type: %s", mime);
        // A later video track replaces the earlier one: only one track feeds the decoder.
        if (haveVideo && selectedTrack != i) AMediaExtractor_unselectTrack(mExtractor, selectedTrack);
        AMediaExtractor_selectTrack(mExtractor, i);
        selectedTrack = i;
        if (mCodec != nullptr) {
            AMediaCodec_stop(mCodec);
            AMediaCodec_delete(mCodec);
        }
        mCodec = AMediaCodec_createDecoderByType(mime);
        if (mCodec == nullptr) {
            ALOGD("Cannot create decoder : %s", mime);
            return fail(kInitFailed);
        }
        // The string is copied because mime points into format, which is deleted at the end of the
        // pass.
        mVideoData.mime = mime;
        media_status_t status = AMediaCodec_configure(mCodec, format, nullptr, nullptr, 0);
        if (status != AMEDIA_OK) {
            ALOGE("AMediaCodec_configure failed(%d)", status);
            return fail(kInitFailed);
        }
        mVideoData.width = findInt32(format, AMEDIAFORMAT_KEY_WIDTH, 0);
        mVideoData.height = findInt32(format, AMEDIAFORMAT_KEY_HEIGHT, 0);
        mVideoData.stride = findInt32(format, AMEDIAFORMAT_KEY_STRIDE, 0);
        mVideoData.sliceHeight = findInt32(format, AMEDIAFORMAT_KEY_SLICE_HEIGHT, 0);
        const int32_t colorRange = findInt32(format, AMEDIAFORMAT_KEY_COLOR_RANGE, kDefaultColorRange);
        const int32_t colorStandard = findInt32(format, AMEDIAFORMAT_KEY_COLOR_STANDARD, kDefaultColorStandard);
        int64_t durationUs = 0;
        AMediaFormat_getInt64(format, AMEDIAFORMAT_KEY_DURATION, &durationUs);
        mVideoData.durationUs = durationUs;
        mVideoData.frameRate = findInt32(format, AMEDIAFORMAT_KEY_FRAME_RATE, 0);
        if (mVideoData.frameRate < 1) mVideoData.frameRate = mDefaultFrameRate;
        const int32_t colorTransfer = findInt32(format, AMEDIAFORMAT_KEY_COLOR_TRANSFER, kDefaultColorTransfer);
        mVideoData.rotation = findInt32(format, AMEDIAFORMAT_KEY_ROTATION, 0);
        mVideoData.frameCount = findInt32(format, AMEDIAFORMAT_KEY_FRAME_COUNT, 0);
        if (mVideoData.frameCount < 1) {
            // 29.5 frames per second of duration.
            const int64_t d = std::max<int64_t>(durationUs, 0);
            // For 10 s this is (300000000 - 5000000) / 1000000 = 295 frames. A missing duration
            // gives 0, which the minimum of 10 below refuses; 338984 us is the shortest duration
            // that reaches it.
            const int64_t estimate = (kEstimateFramesPerSecond * d - d / 2) / kMicrosPerSecond;
            mVideoData.frameCount = static_cast<int32_t>(std::min<int64_t>(estimate, INT32_MAX));
        }
        ALOGI("duration: %lld, frame-rate: %d ==> frame-count: %d", static_cast<long long>(durationUs),
              mVideoData.frameRate, mVideoData.frameCount);
        // Multiplied in 64 bits, since two large int32 sides would overflow. The limit is 3840 x
        // 2160 = 8294400 pixels in any shape, so 2160 x 3840 passes too.
        const int64_t pixels = static_cast<int64_t>(mVideoData.width) * mVideoData.height;
        if (mVideoData.width < 1 || mVideoData.height < 1 || pixels > mMaxPixels) {
            ALOGE("Not supported resolution: %d x %d", mVideoData.width, mVideoData.height);
            return fail(kInitTooLarge);
        }
        if (mVideoData.frameCount < mMinFrameCount) {
            ALOGE("Not enough frames!!");
            return fail(kInitTooFewFrames);
        }
        // The probing codec is replaced by one that decodes to NV12 with the track's colour aspects.
        AMediaCodec_stop(mCodec);
        AMediaCodec_delete(mCodec);
        mCodec = nullptr;
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_FORMAT, kColorFormatYuv420SemiPlanar);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_RANGE, colorRange);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_STANDARD, colorStandard);
        AMediaFormat_setInt32(format, AMEDIAFORMAT_KEY_COLOR_TRANSFER, colorTransfer);
        mCodec = AMediaCodec_createDecoderByType(mime);
        if (mCodec == nullptr) {
            ALOGD("Cannot create decoder : %s", mime);
            return fail(kInitFailed);
        }
        status = AMediaCodec_configure(mCodec, format, nullptr, nullptr, 0);
        if (status != AMEDIA_OK) {
            ALOGE("AMediaCodec_configure failed(%d) width (%d), height (%d)", status, mVideoData.width,
                  mVideoData.height);
            return fail(kInitFailed);
        }
        AMediaFormat_delete(format);
        haveVideo = true;
    }
    if (!haveVideo) return kInitNoVideoTrack;
    mInputEos = false;
    mOutputEos = false;
    return kInitOk;
}

bool VideoDecoder::startDecoder() {
    // Without a codec there is nothing to start and this counts as success; doDecode then returns
    // at once.
    if (mCodec == nullptr) return true;
    const media_status_t status = AMediaCodec_start(mCodec);
    if (status != AMEDIA_OK) {
        ALOGE("AMediaCodec_start failed(%d) width (%d), height (%d)", status, mVideoData.width, mVideoData.height);
        closeDecoder();
        return false;
    }
    return true;
}

int VideoDecoder::run() {
    ALOGI("Decoder::start");
    startThread(&VideoDecoder::doDecode);
    return 0;
}

void VideoDecoder::doDecode() {
    if (mCodec == nullptr || mSharedContext == nullptr) return;
    mDecodedWidth = mVideoData.width;
    mDecodedHeight = mVideoData.height;
    // Without a stride or slice height from the format, the planes are taken as unpadded.
    mDecodedStride = mVideoData.stride != 0 ? mVideoData.stride : mVideoData.width;
    mDecodedSliceHeight = mVideoData.sliceHeight != 0 ? mVideoData.sliceHeight : mVideoData.height;
    // NV12 takes one and a half bytes per pixel: 1920 x 1080 gives 3110400. The product is formed
    // in 64 bits before it is narrowed.
    mFrameBufferSize = static_cast<int32_t>(static_cast<int64_t>(mVideoData.width) * mVideoData.height * 3 / 2);
    int32_t framesQueued = 0;
    // A frame that received nothing is reused by the next step.
    FrameBufferType* frame = nullptr;
    while (!mStop) {
        if (frame == nullptr) {
            frame = new FrameBufferType(mFrameBufferSize);
            if (frame->getBuffer() == nullptr) break;
        }
        uint8_t* buffer = nullptr;
        size_t size = 0;
        int64_t timeUs = 0;
        // CODEC_NO_OUTPUT and CODEC_ERROR match neither branch below, so the loop goes round again
        // with the same frame.
        const int result = decodeOneFrame(&buffer, &size, &timeUs);
        if (result == CODEC_OK || result == CODEC_EOS) {
            const bool eos = result == CODEC_EOS;
            if (eos) ALOGI("decoding EOS");
            if (buffer == nullptr) {
                if (eos) {
                    ALOGD("onInputPrepare : CODEC_EOS but decoder didn't return valid buffers");
                } else {
                    ALOGD("onInputPrepare : CODEC_OK but decoder didn't return valid buffers");
                }
                break;
            }
            // Five tokens bound the queue; the first frame and the last one take none.
            if (!eos && framesQueued > 0) mSharedContext->videoFree->wait();
            // The copy must come before releaseDecodedBuffer, after which the codec may reuse the
            // memory behind buffer. An end-of-stream buffer without data yields a frame of zeros
            // that carries the end mark.
            frame->mDataSize = copyToAlignedBuffer(frame->getBuffer(), buffer);
            frame->mTimeUs = timeUs;
            frame->mIsEos = eos;
            releaseDecodedBuffer();
            // The queue takes the frame over here; clearing the pointer keeps the delete after the
            // loop from freeing it. The post follows the push so that a woken consumer finds the
            // frame.
            mSharedContext->videoQueue->push(frame);
            frame = nullptr;
            ++framesQueued;
            mSharedContext->videoFilled->post();
            if (eos) break;
        } else if (result == CODEC_CHANGED) {
            // Only the row layout follows the change. Width, height and buffer size stay as set
            // before the loop, matching the frame that may already be allocated.
            mDecodedSliceHeight = mVideoData.sliceHeight != 0 ? mVideoData.sliceHeight : mVideoData.height;
            mDecodedStride = mVideoData.stride != 0 ? mVideoData.stride : mVideoData.width;
            ALOGI("doDecode CODEC_CHANGED mDecodedSliceHeight : %d, mDecodedStride : %d", mDecodedSliceHeight,
                  mDecodedStride);
        }
    }
    delete frame;
    ALOGI("Decode done");
}

// One step feeds at most one sample and takes at most one output. The returned pointer leads into
// the codec's own buffer and is good until releaseDecodedBuffer.
int VideoDecoder::decodeOneFrame(uint8_t** buffer, size_t* size, int64_t* timeUs) {
    *buffer = nullptr;
    if (!mInputEos) {
        const ssize_t index = AMediaCodec_dequeueInputBuffer(mCodec, kInputTimeoutUs);
        if (index >= 0) {
            size_t capacity = 0;
            uint8_t* input = AMediaCodec_getInputBuffer(mCodec, static_cast<size_t>(index), &capacity);
            // A missing input buffer counts as -1, the same as the extractor's end of samples, and
            // ends the input.
            ssize_t sampleSize = input != nullptr ? AMediaExtractor_readSampleData(mExtractor, input, capacity) : -1;
            // The time belongs to the current sample, so it is read before advance moves on.
            const int64_t sampleTimeUs = AMediaExtractor_getSampleTime(mExtractor);
            if (sampleSize < 0) {
                mInputEos = true;
                ALOGI("EOS");
                sampleSize = 0;
            }
            // At the end an empty buffer carries the end-of-stream flag to the codec. The
            // extractor reports a time of -1 there, which the clamp turns to 0 since the parameter
            // is unsigned.
            AMediaCodec_queueInputBuffer(mCodec, static_cast<size_t>(index), 0, static_cast<size_t>(sampleSize),
                                         static_cast<uint64_t>(std::max<int64_t>(sampleTimeUs, 0)),
                                         mInputEos ? AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM : 0);
            AMediaExtractor_advance(mExtractor);
        }
    }
    // Stays CODEC_ERROR when the output has ended but samples are still being fed, or for an
    // unknown negative index.
    int result = CODEC_ERROR;
    if (!mOutputEos) {
        AMediaCodecBufferInfo info{};
        const ssize_t index = AMediaCodec_dequeueOutputBuffer(mCodec, &info, 0);
        if (index == AMEDIACODEC_INFO_TRY_AGAIN_LATER || index == AMEDIACODEC_INFO_OUTPUT_BUFFERS_CHANGED) {
            result = CODEC_NO_OUTPUT;
        } else if (index == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
            if (mFormat != nullptr) AMediaFormat_delete(mFormat);
            mFormat = AMediaCodec_getOutputFormat(mCodec);
            if (mFormat != nullptr) {
                ALOGD("format changed to: %s", AMediaFormat_toString(mFormat));
                mVideoData.width = findInt32(mFormat, AMEDIAFORMAT_KEY_WIDTH, mVideoData.width);
                mVideoData.height = findInt32(mFormat, AMEDIAFORMAT_KEY_HEIGHT, mVideoData.height);
                // Falls back to 0 and not to the old value, so doDecode derives the layout from
                // the new width and height.
                mVideoData.stride = findInt32(mFormat, AMEDIAFORMAT_KEY_STRIDE, 0);
                mVideoData.sliceHeight = findInt32(mFormat, AMEDIAFORMAT_KEY_SLICE_HEIGHT, 0);
            }
            ALOGI("width %d, height %d, stride %d, slice height %d", mVideoData.width, mVideoData.height,
                  mVideoData.stride, mVideoData.sliceHeight);
            result = CODEC_CHANGED;
        } else if (index >= 0) {
            if (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) {
                ALOGI("output EOS");
                mOutputEos = true;
            }
            size_t capacity = 0;
            uint8_t* output = AMediaCodec_getOutputBuffer(mCodec, static_cast<size_t>(index), &capacity);
            mOutputIndex = index;
            // Offset and size are clamped to the buffer: with capacity 100, offset 20 and size 90
            // the size becomes 80. mOutputSize later bounds the copy.
            const size_t offset = std::min(static_cast<size_t>(std::max(info.offset, 0)), capacity);
            mOutputSize = std::min(static_cast<size_t>(std::max(info.size, 0)), capacity - offset);
            *buffer = output != nullptr ? output + offset : nullptr;
            *size = mOutputSize;
            *timeUs = info.presentationTimeUs;
            result = CODEC_OK;
        }
    }
    // Overrides the result of this step, so the last picture arrives with CODEC_EOS and its buffer
    // still set.
    if (mInputEos && mOutputEos) {
        ALOGI("input and output EOS!!");
        return CODEC_EOS;
    }
    return result;
}

int copyNv12WithoutPadding(uint8_t* dst, int32_t frameSize, const uint8_t* src, size_t srcSize, int32_t width,
                           int32_t height, int32_t stride, int32_t sliceHeight) {
    const size_t frameBytes = static_cast<size_t>(std::max(frameSize, 0));
    // Without padding both layouts agree and one copy does. A short source leaves the tail zeroed,
    // and the full frame size is returned.
    if (stride == width && sliceHeight == height) {
        const size_t n = std::min(frameBytes, srcSize);
        std::memcpy(dst, src, n);
        std::memset(dst + n, 0, frameBytes - n);
        return frameSize;
    }
    const int64_t rows = std::min(sliceHeight, height);
    const int64_t w = width;
    // Rows the source does not hold are left black; nothing is read beyond it.
    auto copyRow = [&](int64_t from, int64_t to) {
        if (to < 0 || to + w > static_cast<int64_t>(frameBytes)) return;
        if (from >= 0 && from + w <= static_cast<int64_t>(srcSize)) {
            std::memcpy(dst + to, src + from, static_cast<size_t>(w));
        } else {
            std::memset(dst + to, 0, static_cast<size_t>(w));
        }
    };
    for (int64_t r = 0; r < rows; ++r) copyRow(int64_t{stride} * r, w * r);
    if (rows >= 2) {
        // Chroma starts after the padded luma plane in the source but right after height rows in
        // dst. For 1280 x 720 with stride 1344 and slice height 736 that is byte 989184 against
        // 921600, followed by 360 rows of interleaved U and V.
        const int64_t chromaBase = int64_t{stride} * sliceHeight;
        for (int64_t r = 0; r < rows / 2; ++r) copyRow(chromaBase + int64_t{stride} * r, int64_t{height} * w + w * r);
    }
    return static_cast<int>(rows * w * 3 / 2);
}

int VideoDecoder::copyToAlignedBuffer(uint8_t* dst, const uint8_t* src) const {
    return copyNv12WithoutPadding(dst, mFrameBufferSize, src, mOutputSize, mDecodedWidth, mDecodedHeight,
                                  mDecodedStride, mDecodedSliceHeight);
}

void VideoDecoder::releaseDecodedBuffer() {
    // A negative index means that no output has been taken yet. The buffer is returned without
    // rendering, as no surface was configured.
    if (mCodec != nullptr && mOutputIndex >= 0) {
        AMediaCodec_releaseOutputBuffer(mCodec, static_cast<size_t>(mOutputIndex), false);
    }
}

void VideoDecoder::setVideoFormatInfo(int width, int height, int stride, int sliceHeight) {
    mVideoData.width = width;
    mVideoData.height = height;
    mVideoData.stride = stride;
    mVideoData.sliceHeight = sliceHeight;
}

void VideoDecoder::closeDecoder() {
    ALOGD("start closeDecoder");
    FileDecoder::closeDecoder();
}

void VideoDecoder::stopDecoder() {
    ALOGD("start stopDecoder");
    // The lock keeps two callers from ending the thread at once. The codec and extractor are not
    // closed here.
    std::lock_guard<std::mutex> lock(mThreadMutex);
    endThread();
}

void VideoDecoder::seekDecoder(int64_t timeUs) {
    // Goes to the key frame at or before timeUs, because decoding has to start from a key frame.
    // Without an extractor the call does nothing.
    if (mExtractor != nullptr) AMediaExtractor_seekTo(mExtractor, timeUs, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC);
}

}  // namespace MediaContextAnalyzer
