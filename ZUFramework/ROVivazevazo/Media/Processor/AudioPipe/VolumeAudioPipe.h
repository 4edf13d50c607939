// Applies the item's loudness to 48000 Hz stereo 16-bit PCM before assembly: the item and layer volumes and linear
// fade-in and fade-out ramps on the timeline, refreshed from the live timeline item before every buffer it takes.
// Runs on the audio processor's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

class VolumeAudioPipe : public AudioPipe {
public:
    static constexpr uint32_t kBufferBytes = 4096;

    VolumeAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    // Also the PCM still held in the pipe's buffer, so that its rest and end of stream are drained.
    bool getInternalBufferAvailable() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;

    float volume() const { return mVolume; }
    bool fadeIn() const { return mFadeIn; }
    bool fadeOut() const { return mFadeOut; }
    int64_t fadeInStartUs() const { return mFadeInStartUs; }
    int64_t fadeInEndUs() const { return mFadeInEndUs; }
    int64_t fadeOutStartUs() const { return mFadeOutStartUs; }
    int64_t fadeOutEndUs() const { return mFadeOutEndUs; }

private:
    void internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta);
    void updateFadeInOut(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void updateVolumeParameters(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);
    // Both ramps from their lengths inside [startUs, startUs + durationUs); overlapping lengths share the duration
    // in proportion, a single ramp longer than the duration is cut to it.
    void setRamps(int64_t startUs, int64_t durationUs, int64_t fadeInUs, int64_t fadeOutUs);
    void adjustGain(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer, float gain);
    void handleFadeIn(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    void handleFadeOut(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);

    bool mFadeIn = false;
    bool mFadeOut = false;
    int64_t mFadeInStartUs = -1;
    int64_t mFadeInEndUs = -1;
    int64_t mFadeOutStartUs = -1;
    int64_t mFadeOutEndUs = -1;
    float mVolume = kInitialVolume;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    // The item's values the ramps were last set from: a refresh sets them again only when these change.
    int64_t mItemFadeInUs = -1;
    int64_t mItemFadeOutUs = -1;
    int64_t mItemStartUs = -1;
    int64_t mItemDurationUs = -1;
};

}  // namespace ROVivazevazo
