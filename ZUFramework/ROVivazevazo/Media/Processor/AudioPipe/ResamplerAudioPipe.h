// Brings the current item's PCM to 48000 Hz 16-bit stereo through the audio-effect library's sample-rate converter;
// 48000 Hz 16-bit input passes untouched. One converter call per input, its output handed on at once with the
// input's item; the converter lags its input, so an output is timed by its first frame: a stream's first output at
// its input's time, each later one where the one before it ends. The end of stream (or a converter replaced inside
// an item) drains the rest. Base of the slow-motion resamplers, which only choose other rates. Runs on the chain
// owner's looper.
#pragma once

#include <system/audio.h>

#include <string>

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
    // Before the converter is replaced inside an item: drains it into mBuffer, timed after the last output.
    // False when nothing was left.
    bool finishConverter();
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
    // Converts what fits the output buffer (the rest stays in the input) into mBuffer and, at the end of the
    // item's stream, drains the converter behind it.
    void convertInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);
    // Fills mBuffer's descriptor for `frames` output frames of the segment, at the stream's next output time.
    void fillOutput(const VUVurevoruvo::TaskBufferSegmentInfo& segment, uint32_t frames, bool eos);
    // Times the output in mBuffer and moves the time of the next one past it.
    void timeOutput();
    void resetCounts();

    // The rates the converter was made for (output frames are ⌊input × out ÷ in⌋ of them).
    int32_t mConverterInRate = 0;
    int32_t mConverterOutRate = 0;
    // Input frames into the converter since its stream began, and output frames it has handed out since then.
    uint64_t mStreamInFrames = 0;
    uint64_t mStreamOutFrames = 0;
    // Where the stream's next output begins (-1 before its first input), how far it trailed the last input, and
    // the rest of a microsecond that output durations leave.
    int64_t mNextOutputTimeUs = -1;
    int64_t mLagUs = 0;
    VUVurevoruvo::TaskBufferTimeRemainder mOutputRemainder;
    // The last input's descriptor: what the drained rest of a replaced converter goes out with.
    VUVurevoruvo::TaskBufferSegmentInfo mLastSegment;
};

}  // namespace ROVivazevazo
