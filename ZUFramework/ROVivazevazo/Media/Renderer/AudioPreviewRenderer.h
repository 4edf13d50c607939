// The preview kind of the audio renderer: plays the mixes through the audio output and re-anchors the media
// clock from the audio actually played out, at most every 20 ms (audio is the master of preview sync). After
// the last mix it reports the end (200) once the output has played what it held.
#pragma once

#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"

namespace ROVivazevazo {

class AudioOutput;

class AudioPreviewRenderer : public AudioRenderer {
public:
    static constexpr int kDesiredFrames = 14400;  // 300 ms at 48 kHz
    static constexpr int64_t kClockUpdateIntervalUs = 20000;
    static constexpr int64_t kRetryDelayUs = 10000;

    AudioPreviewRenderer(const std::weak_ptr<AudioPoolMap>& poolMap, const std::shared_ptr<MediaClock>& clock);
    ~AudioPreviewRenderer() override;

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    int start() override;
    void seek() override;
    int reset() override;

protected:
    void onInit() override;
    void onStart() override;
    void onPause() override;
    void onSeek() override;
    void onReset() override;
    void onDrainAudio(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // 0 after writing what the output took; -11, -1011 or INT_MIN (write error).
    int writeAudio();
    void newAudioMediaTime(const VUVurevoruvo::TaskBuffer& mix);
    int64_t getDrainAudioPostTime();
    void handleAudioEOS();
    int64_t writtenDurationUs() const;

    int32_t mAudioSessionId;
    std::shared_ptr<AudioOutput> mAudioOutput;
    uint32_t mNumFramesWritten = 0;
    std::shared_ptr<MediaClock> mMediaClock;
    int64_t mFirstAnchorTimeMediaUs = -1;
    int64_t mNextAudioClockUpdateTimeUs = 0;
    // The end was posted or reported since the last seek.
    bool mIsEosPosted = false;
};

}  // namespace ROVivazevazo
