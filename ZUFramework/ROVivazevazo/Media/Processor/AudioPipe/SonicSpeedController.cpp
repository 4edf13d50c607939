// Feeds 16-bit PCM through a Sonic stream and gathers the result in one output buffer, mBuffer.
// init makes the stream and the buffer, and setSpeed must follow it, because the resampler in
// front of Sonic is built there. process cuts its input into chunks; each goes through
// processResampler and processSonic, and readSonic appends what is ready to mBuffer. drain and
// flush both push out what Sonic still holds, but drain keeps it as output while flush throws it
// away.
#define LOG_TAG "SonicSpeedController"
#include "ROVivazevazo/Media/Processor/AudioPipe/SonicSpeedController.h"

#include <log/log.h>
#include <media/AudioResampler.h>
#include <sonic.h>

#include <algorithm>
#include <cstring>

#include "ROVivazevazo/Media/Processor/AudioPipe/MediaAudioBufferProvider.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr int kQ427Shift = 12;
constexpr int kErrNoMemory = -12;
constexpr int kErrInvalid = -22;

int16_t saturate16(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}
}  // namespace

SonicSpeedController::SonicSpeedController() {
    ALOGI("[%s] %s", kModule, "SonicSpeedController");
}

// Both raw pointers are owned here. Sonic's destroy call needs the null check because init may not
// have run or may have failed; delete accepts null.
SonicSpeedController::~SonicSpeedController() {
    ALOGI("[%s] %s", kModule, "~SonicSpeedController");
    if (mSonicStream != nullptr) sonicDestroyStream(mSonicStream);
    delete mResampler;
}

int SonicSpeedController::init(int32_t sampleRate, int32_t channelCount, int32_t bytesPerFrame, float speed) {
    ALOGI("[%s] %s", kModule, "init");
    mSampleRate = sampleRate;
    mChannelCount = channelCount;
    mBytesPerFrame = bytesPerFrame;
    const int err = createSonicStream(speed);
    if (err != 0) ALOGE("[%s] %s createSonicStream speed %f failed", kModule, "init", speed);
    return err;
}

// Replaces the stream, so samples held by an earlier one are lost. A rate or channel count of zero
// or less leaves the stream null and gives kErrNoMemory, with no new buffer made.
int SonicSpeedController::createSonicStream(float speed) {
    if (mSonicStream != nullptr) sonicDestroyStream(mSonicStream);
    mSonicStream = mSampleRate > 0 && mChannelCount > 0 ? sonicCreateStream(mSampleRate, mChannelCount) : nullptr;
    if (mSonicStream == nullptr) {
        ALOGE("[%s] %s sonicCreateStream failed", kModule, "createSonicStream");
        return kErrNoMemory;
    }
    sonicSetSpeed(mSonicStream, speed);
    mSpeed = speed;
    mBuffer = std::make_shared<VUVurevoruvo::TaskBuffer>(kOutputBufferBytes, VUVurevoruvo::SINGLE_SEGMENT);
    mBuffer->setUseRegionForTime(false, 0);
    return 0;
}

// Needs a stream from init. The stream stays, with the samples it holds, but the front end is
// rebuilt on each call, even when the speed stays below the threshold.
int SonicSpeedController::setSpeed(float speed) {
    ALOGI("[%s] %s", kModule, "setSpeed");
    if (mSonicStream == nullptr) {
        ALOGE("[%s] %s mSonicStream is nullptr", kModule, "setSpeed");
        return kErrInvalid;
    }
    mSpeed = speed;
    setAudioControlRate(kFrontEndPitch, kFrontEndVolume, mChannelCount);
    return 0;
}

void SonicSpeedController::setAudioControlRate(float pitch, float volume, int32_t channels) {
    ALOGI("[%s] %s  pitch:%f, vol:%f, channels:%d", kModule, "setAudioControlRate", pitch, volume, channels);
    delete mResampler;
    mResampler = nullptr;
    mFrontEndRate = 0;
    // At 0.5 and above Sonic does the whole change alone; the null mResampler makes
    // processResampler hand its bytes straight on.
    if (mSpeed >= kSpeedThreshold) {
        sonicSetSpeed(mSonicStream, mSpeed);
        return;
    }
    const bool shifts = pitch != 0.0f && pitch != 1.0f;
    // A pitch of 0.7 at 48000 Hz gives 48000 / 0.7 - 0.5 = 68570.9, cut to 68570. The PCM gets
    // about 1.43 times as many frames, and played at 48000 Hz these sound lower.
    const int32_t rate = shifts ? static_cast<int32_t>(static_cast<float>(mSampleRate) / pitch - 0.5f) : mSampleRate;
    mResampler = android::AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, channels, rate);
    if (mResampler == nullptr) {
        ALOGE("[%s] %s failed to create AudioResampler", kModule, "setAudioControlRate");
        return;
    }
    mFrontEndRate = rate;
    mResampler->setSampleRate(mSampleRate);
    mResampler->setVolume(volume, volume);
    // The front end already makes the audio 1 / pitch times as long, so Sonic gets the rest: speed
    // 0.35 with pitch 0.7 sets Sonic to 0.5, and 1.43 × 2 is the wanted 2.86 times the length.
    sonicSetSpeed(mSonicStream, mSpeed / (shifts ? pitch : 1.0f));
    ALOGD("[%s] %s audio resampler and sonic are prepared. pitch(%f), dstSampleRate(%d)", kModule,
          "setAudioControlRate", pitch, rate);
}

int SonicSpeedController::process(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) {
    // The output takes the input's time and descriptor, with no bytes yet.
    mBuffer->reset();
    mBuffer->setTimeUs(input->timeUs());
    {
        std::shared_ptr<VUVurevoruvo::TaskBufferSegmentInfo> segment = mBuffer->getSegmentInfo(0);
        *segment = *input->getSegmentInfo(0);
        // The copied descriptor carries the input's size, which must go back to zero before
        // readSonic starts to append.
        segment->size = 0;
        segment->useRegionForTime = false;
    }
    mBuffer->setRange(0, 0);
    ALOGI("[%s] %s mBuffer TimeUs: %ld", kModule, "process", static_cast<long>(mBuffer->timeUs()));

    const uint8_t* data = input->data() + input->offset();
    const uint32_t size = input->size();
    // Sonic is read after each chunk, and the chunk size bounds the front end's blocks. An input
    // of 5000 bytes runs as 2048, 2048 and 904.
    for (uint32_t done = 0; done < size;) {
        const uint32_t chunk = std::min(kChunkBytes, size - done);
        if (processResampler(data + done, chunk) != 0) {
            ALOGI("[%s] %s:%d", kModule, "process", 121);
            // A failed chunk still uses up the whole input, and the result is 0 whatever earlier
            // chunks gave.
            input->split(nullptr, size);
            return 0;
        }
        done += chunk;
    }
    input->split(nullptr, size);
    return static_cast<int>(mBuffer->size());
}

int SonicSpeedController::processResampler(const uint8_t* data, uint32_t bytes) {
    if (mResampler == nullptr) return processSonic(reinterpret_cast<const int16_t*>(data), bytes);
    const size_t frames = bytes / static_cast<uint32_t>(mBytesPerFrame);
    ALOGD("[%s]  %s postProcessResampler. bufferSize(%u), inputFrames(%zu)", kModule, "processResampler", bytes,
          frames);
    MediaAudioBufferProvider provider(data, frames, static_cast<size_t>(mBytesPerFrame));
    // Must stay the same formula as in setAudioControlRate, or the frame count asked for would not
    // fit the resampler's output rate.
    const int32_t frontRate = static_cast<int32_t>(static_cast<float>(mSampleRate) / kFrontEndPitch - 0.5f);
    // A full stereo chunk of 512 frames gives 512 × 68570 / 48000 = 731 frames, rounded down.
    const size_t outFrames = static_cast<size_t>(frontRate) * frames / static_cast<size_t>(mSampleRate);
    const size_t samples = outFrames * static_cast<size_t>(mChannelCount);
    if (mFrontEndBlock.size() < samples) {
        mFrontEndBlock.resize(samples);
        mFrontEndPcm.resize(samples);
    }
    // The platform resampler adds to what the block holds, so the last chunk's samples must be
    // cleared first.
    std::fill(mFrontEndBlock.begin(), mFrontEndBlock.begin() + static_cast<std::ptrdiff_t>(samples), 0);
    const size_t produced = mResampler->resample(mFrontEndBlock.data(), outFrames, &provider);
    ALOGD("[%s]  %s outputFrames(%zu), framesResampled(%zu)", kModule, "processResampler", outFrames, produced);
    const size_t producedSamples = produced * static_cast<size_t>(mChannelCount);
    // The resampler's Q4.27 values have 12 more fraction bits than 16-bit samples. Clamping after
    // the shift turns 40000 into 32767 instead of letting it wrap to a negative sample.
    for (size_t i = 0; i < producedSamples; ++i) mFrontEndPcm[i] = saturate16(mFrontEndBlock[i] >> kQ427Shift);
    return processSonic(mFrontEndPcm.data(), static_cast<uint32_t>(producedSamples * sizeof(int16_t)));
}

int SonicSpeedController::processSonic(const int16_t* samples, uint32_t bytes) {
    const int frames = static_cast<int>(bytes / static_cast<uint32_t>(mBytesPerFrame));
    if (sonicWriteShortToStream(mSonicStream, const_cast<short*>(samples), frames) != 1) {
        ALOGE("[%s] %s sonicWriteShortToStream failed", kModule, "processSonic");
        return kErrInvalid;
    }
    readSonic();
    return 0;
}

void SonicSpeedController::readSonic() {
    const uint32_t size = mBuffer->size();
    // Room is counted in whole frames behind the bytes already there. Once the buffer is full,
    // further output stays inside Sonic for a later read.
    const int room = static_cast<int>((mBuffer->capacity() - size) / static_cast<uint32_t>(mBytesPerFrame));
    if (room <= 0) return;
    const int read =
        sonicReadShortFromStream(mSonicStream, reinterpret_cast<short*>(mBuffer->data() + size), room);
    if (read <= 0) return;
    const uint32_t grown = size + static_cast<uint32_t>(read * mBytesPerFrame);
    mBuffer->getSegmentInfo(0)->size = grown;
    mBuffer->setRange(0, grown);
}

// Flushing makes Sonic process its leftover input without waiting for more. The output is added to
// what process left in the buffer, so the returned size covers both.
int SonicSpeedController::drain() {
    if (mSonicStream == nullptr || mBuffer == nullptr) return 0;
    sonicFlushStream(mSonicStream);
    readSonic();
    return static_cast<int>(mBuffer->size());
}

void SonicSpeedController::flush() {
    ALOGI("[%s] %s", kModule, "flush");
    flushStream();
}

void SonicSpeedController::flushStream() {
    if (mBuffer == nullptr || mSonicStream == nullptr) {
        ALOGI("[%s] %s mSonicStream or mBuffer is nullptr", kModule, "flushStream");
        return;
    }
    mBuffer->reset();
    sonicFlushStream(mSonicStream);
    const int room = static_cast<int>(mBuffer->capacity() / static_cast<uint32_t>(mBytesPerFrame));
    // Each read overwrites the start of the buffer and the range is not grown, so these samples do
    // not become output.
    while (sonicReadShortFromStream(mSonicStream, reinterpret_cast<short*>(mBuffer->data()), room) > 0) {
    }
}

}  // namespace ROVivazevazo
