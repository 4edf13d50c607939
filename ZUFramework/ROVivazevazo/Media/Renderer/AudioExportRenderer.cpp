#define LOG_TAG "AudioExportRenderer"
#include "ROVivazevazo/Media/Renderer/AudioExportRenderer.h"

#include <media/NdkMediaCodec.h>

#include <cstring>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Encoder/AACEncoder.h"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

namespace {
constexpr int kChannels = 2;
constexpr int kSampleRate = 48000;
constexpr int kBlockSamples = 2048;
constexpr uint32_t kFlagKeyFrame = 1;
constexpr uint32_t kFlagCodecConfig = 2;
constexpr uint32_t kFlagEos = 4;
// Silent blocks fed at the end at most, to bring out what the encoder holds back.
constexpr int kMaxFlushBlocks = 4;
// An AAC-LC encoder's first frame carries its 1024 samples of delay.
constexpr int64_t kPrimingFrames = 1;
}  // namespace

AudioExportRenderer::AudioExportRenderer(const std::weak_ptr<AudioPoolMap>& poolMap,
                                         const std::shared_ptr<MediaClock>& /*clock*/,
                                         const std::shared_ptr<MediaMuxerWrapper>& muxer,
                                         const std::weak_ptr<MultimediaContext>& context)
    : AudioRenderer(poolMap),
      mPcmBuffer(new uint8_t[kBlockBytes]()),
      mMediaMuxer(muxer),
      mAacBuffer(new uint8_t[kBlockBytes]()),
      mContext(context) {}

AudioExportRenderer::~AudioExportRenderer() {
    MM_LOGI("[%s] %s");
    if (mIsEncoderInitialized)
        deinitAACEncoder();
    delete[] mPcmBuffer;
    delete[] mAacBuffer;
}

int AudioExportRenderer::start() {
    MM_LOGI("[%s] %s");
    post(kWhatStart);
    return 0;
}

int AudioExportRenderer::reset() {
    return VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatReset, shared_from_this()));
}

void AudioExportRenderer::onInit() {
    AudioRenderer::onInit();
    int bitrate = kDefaultBitrate;
    auto context = mContext.lock();
    auto exportInfo = context ? context->getExportInfo() : nullptr;
    if (auto input = exportInfo ? exportInfo->getAudioTrackInfo(ExportInfo::INPUT) : nullptr) {
        bitrate = input->mBitrate;
        MM_LOGE("[%s] %s set birate to %d", bitrate);
    }
    if (initAACEncoder(kChannels, kSampleRate, bitrate) == 1) {
        mIsEncoderInitialized = true;
        mFrameDurationUs = kFrameDurationUs;
        // The encoder's priming frame goes one step before 0, so the muxer's edit list skips it and the PCM's
        // first sample plays at 0 with the frames on k × 21,333 µs.
        mSampleTimeUs = -kPrimingFrames * mFrameDurationUs;
        MM_LOGI("[%s] %s audio frame duration in milli %ld", static_cast<long>(mFrameDurationUs));
    } else {
        MM_LOGE("[%s] %s ERROR in AAC encoder init");
    }
}

void AudioExportRenderer::onStart() {
    AudioRenderer::onStart();
    MM_LOGI("[%s] %s ");
    if (!mIsEncoderInitialized) {
        // Without its encoder the audio side cannot be written: the export must end with an error.
        MM_LOGE("[%s] %s no AAC encoder, the audio side fails");
        fail();
        return;
    }
    // After the end of stream sample the audio side is finished: a resume writes nothing more.
    if (mIsExportPaused && !mIsFailed && !mIsEosWritten) {
        mIsExportPaused = false;
        postDrainAudio(0);
    }
}

void AudioExportRenderer::onPause() {
    MM_LOGI("[%s] %s");
    mIsExportPaused = true;
}

void AudioExportRenderer::onReset() {
    MM_LOGI("[%s] %s");
    mIsExportPaused = true;
    if (mIsEncoderInitialized) {
        deinitAACEncoder();
        mIsEncoderInitialized = false;
    }
}

void AudioExportRenderer::fail() {
    mIsFailed = true;
    mIsExportPaused = true;
    notifyToListener(kTypeError, kDetailAudioOutput, 0, 0);
}

bool AudioExportRenderer::writeCodecSpecificData() {
    // AudioSpecificConfig of AAC-LC, 48 kHz, stereo: 0x1180 | channels × 8, high byte first.
    const uint16_t config = static_cast<uint16_t>(0x1180 | (kChannels * 8));
    const uint8_t csd[2] = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config & 0xff)};
    MM_LOGD_AS("makeCodecSpecificInfo", "[%s] %s makeCodecSpecificInfo data =%d, data = %x, data=%x", config, csd[0],
               csd[1]);
    const auto swapped = static_cast<int16_t>((csd[1] << 8) | csd[0]);
    MM_LOGD_AS("makeCodecSpecificInfo", "[%s] %s: makeCodecSpecificInfo swap data =%d, swap data = %x, swap data=%x",
               swapped, csd[1], csd[0]);
    AMediaCodecBufferInfo info{0, 2, 0, kFlagCodecConfig};
    return mMediaMuxer && mMediaMuxer->writeAudioSampleData(csd, &info) == 0;
}

bool AudioExportRenderer::writeFrame(int size) {
    AMediaCodecBufferInfo info{0, size, mSampleTimeUs, kFlagKeyFrame};
    if (!mMediaMuxer || mMediaMuxer->writeAudioSampleData(mAacBuffer, &info) != 0) {
        MM_LOGE("[%s] %s ERROR in writing audio sample data to muxer");
        return false;
    }
    MM_LOGD("[%s] %s elapsed time: %lu", static_cast<unsigned long>(mSampleTimeUs));
    mSampleTimeUs += mFrameDurationUs;
    ++mFramesWritten;
    return true;
}

bool AudioExportRenderer::encodeBlock() {
    int size = 0;
    if (encodeAAC(reinterpret_cast<const short*>(mPcmBuffer), mAacBuffer, kChannels, kBlockSamples, &size,
                  static_cast<int>(kBlockBytes)) != 1) {
        MM_LOGE("[%s] %s encodeAAC failed");
        return true;
    }
    ++mBlocksEncoded;
    if (!mIsCsdSent) {
        if (!writeCodecSpecificData()) {
            MM_LOGE("[%s] %s ERROR in send codec specific data to muxer(audio)");
            return false;
        }
        mIsCsdSent = true;
    }
    // The encoder's delay gives no frame for its first blocks: nothing is written and the time line waits.
    // A sample the muxer refused (a full disk, a closed output) leaves a broken file: the export ends now.
    return size <= 0 || writeFrame(size);
}

void AudioExportRenderer::onDrainAudio(const std::shared_ptr<Task>& /*task*/) {
    if (mIsExportPaused) {
        MM_LOGI("[%s] %s. In paused state.");
        return;
    }
    std::shared_ptr<TaskBuffer> mix;
    const int err = getMixedBuffer(&mix);
    if (err == kWouldBlock) {
        postDrainAudio(kRetryDelayUs);
        return;
    }
    if (err == kEndOfStream) {
        MM_LOGE("[%s] %s, EOS");
        writeEOS();
        return;
    }
    if (err != 0) {
        notifyToListener(kTypeError, kDetailAudioOutput, 0, 0);
        return;
    }
    const uint8_t* data = mix->data() + mix->offset();
    uint32_t left = mix->size();
    while (left > 0) {
        const uint32_t room = kBlockBytes - mPcmBufferSize;
        const uint32_t n = left < room ? left : room;
        std::memcpy(mPcmBuffer + mPcmBufferSize, data, n);
        mPcmBufferSize += n;
        data += n;
        left -= n;
        if (mPcmBufferSize < kBlockBytes)
            break;
        if (!encodeBlock()) {
            fail();
            return;
        }
        mPcmBufferSize = 0;
    }
    mix->reset();
    postDrainAudio(kDrainDelayUs);
}

void AudioExportRenderer::writeEOS() {
    if (mIsEncoderInitialized) {
        // The staged rest, padded with silence, and then silence until the encoder has given back a frame for
        // every block of the layers' PCM and its own priming frame.
        const int64_t framesWanted = mBlocksEncoded + (mPcmBufferSize > 0 ? 1 : 0) + kPrimingFrames;
        for (int i = 0; i < kMaxFlushBlocks + 1 && mFramesWritten < framesWanted; ++i) {
            std::memset(mPcmBuffer + mPcmBufferSize, 0, kBlockBytes - mPcmBufferSize);
            mPcmBufferSize = 0;
            if (!encodeBlock()) {
                fail();
                return;
            }
        }
    }
    AMediaCodecBufferInfo info{0, 0, mSampleTimeUs, kFlagEos};
    if (!mMediaMuxer || mMediaMuxer->writeAudioSampleData(mAacBuffer, &info) != 0) {
        MM_LOGE("[%s] %s ERROR in writing audio sample data to muxer");
        fail();
        return;
    }
    mIsEosWritten = true;
    MM_LOGI_AS("handleEOS", "[%s] %s notify to Player.");
    notifyToListener(kTypeEndOfStream, 0, 0, 0);
}

}  // namespace ROVivazevazo
