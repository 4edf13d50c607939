// Brings the current item's PCM to 48000 Hz 16-bit stereo through the audio-effect library's sample-rate converter;
// 48000 Hz 16-bit input passes untouched. The converter's delay is trimmed: each input's worth goes on with the
// input's time once the converter has made it, and the end of stream (or a converter replaced inside an item) drains
// the rest. Base of the slow-motion resamplers, which only choose other rates. Runs on the chain owner's looper.
#pragma once

#include <system/audio.h>

#include <array>
#include <string>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "VUVurevoruvo/TaskBuffer.h"

class Brimtone_SRC384_Interface;

namespace ROVivazevazo {

class ResamplerAudioPipe : public AudioPipe {
public:
    static constexpr uint32_t kOutputBufferBytes = 768000;
    static constexpr uint64_t kBaseInputCapacity = 192000;
    // A converter cannot be made or set up.
    static constexpr int kResultNoConverter = -19;

    ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);
    ~ResamplerAudioPipe() override;

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;
    int release() override;
    bool getInternalBufferAvailable() override;
    virtual int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta);

    // A speed at which sampleRate × speed is a rate the converter takes: beyond 384000 Hz 384000, else 8000 Hz.
    float updateNewSpeed(int32_t sampleRate, float speed) const;
    bool hasConverter() const { return mResampler != nullptr; }

protected:
    ResamplerAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next,
                       const char* className, const char* name);

    int createResampler(int32_t inSampleRate, audio_format_t format, int32_t outSampleRate);
    void destroyResampler();
    // Before the converter is replaced inside an item: drains it, and fills mBuffer with the next output it owed.
    // False when nothing is left.
    bool finishConverter();
    // Moves the oldest input's output to mBuffer once the converter has made all of it.
    bool emitReady();
    bool hasReady() const;
    // Input the format's PCM is declared at (for silence of the right length when no converter can be made).
    void useSilenceFor(int32_t declaredInRate, audio_format_t format);
    // 48000 Hz 16-bit in and out: nothing to convert, unless a converter is missing for another format.
    bool convertsNothing() const { return mResampler == nullptr && !mSilenceInstead; }
    void rewriteMetaTo48k(const std::shared_ptr<VUVurevoruvo::Task>& meta) const;

    std::string mName;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    // No converter for the item's format: its PCM becomes silence of the same length.
    bool mSilenceInstead = false;
    bool mUseRegionForTime = true;
    Brimtone_SRC384_Interface* mResampler = nullptr;
    int32_t mPcmSize = 2;

private:
    // One input's worth of output: ⌊its frames × out ÷ in⌋ frames, stamped with its time. The converter lags its
    // input by up to a block, so an input's output goes out once the converter has made all of it.
    struct Owed {
        int64_t timeUs = 0;
        uint32_t frames = 0;
        VUVurevoruvo::TaskBufferSegmentInfo segment;
    };
    static constexpr size_t kMaxOwed = 64;

    // Converts what fits the output buffer (the rest stays in the input) and, at the end of the item's stream,
    // drains the converter behind it.
    void convertInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);
    void dropOwed();
    int64_t outputTimeFor(int64_t inputTimeUs, uint32_t inFrames, uint32_t outFrames);
    void resetCounts();

    // The rates the converter was made for (output frames are ⌊input × out ÷ in⌋ of them).
    int32_t mConverterInRate = 0;
    int32_t mConverterOutRate = 0;
    // Frame counts since the time base, so consecutive outputs are stamped back to back.
    int64_t mBaseTimeUs = -1;
    uint64_t mInFrames = 0;
    uint64_t mOutFrames = 0;
    // Input frames into the converter since its stream began.
    uint64_t mStreamInFrames = 0;
    // Converted frames not handed on yet, from mMadeStart to mMadeEnd, and the inputs they are owed to (a ring).
    std::vector<uint8_t> mMade;
    uint32_t mMadeStart = 0;
    uint32_t mMadeEnd = 0;
    std::array<Owed, kMaxOwed> mOwed;
    size_t mOwedHead = 0;
    size_t mOwedCount = 0;
};

}  // namespace ROVivazevazo
