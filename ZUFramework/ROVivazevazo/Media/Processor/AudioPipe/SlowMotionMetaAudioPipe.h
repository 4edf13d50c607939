// The pair that brackets the source-separation remix of separable slow-motion V2 items: AdjustMetaAudioPipe marks
// their PCM compressed (so the slow-motion resampler shortens it by the flatten weight), RevertMetaAudioPipe cuts the
// remixed PCM at speed-region borders and clears the mark. Other items after the pair switched on pass with the mark
// cleared. Both run on the audio processor's looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

// What the two pipes share: the on/off and slow/normal decision at each change of media item.
class SlowMotionMetaAudioPipe : public AudioPipe {
public:
    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int flush() override;
    void updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;
    // Also the PCM still held in the pipe's buffer, so that its rest and end of stream are drained.
    bool getInternalBufferAvailable() override;

    bool isEnabled() const { return mIsEnabled; }
    bool isSlow() const { return mIsSlow; }

protected:
    SlowMotionMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next,
                            const char* className);

    bool mIsSlow = false;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    bool mIsEnabled = false;
};

class AdjustMetaAudioPipe : public SlowMotionMetaAudioPipe {
public:
    AdjustMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;

private:
    void moveInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input, bool compressed, const char* kind);
};

class RevertMetaAudioPipe : public SlowMotionMetaAudioPipe {
public:
    RevertMetaAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
};

}  // namespace ROVivazevazo
