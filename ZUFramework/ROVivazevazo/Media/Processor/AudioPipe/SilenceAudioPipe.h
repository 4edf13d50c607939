// Emits silence in 100 ms slices over an item's padding before the item's PCM passes. Runs on the chain owner's
// looper.
#pragma once

#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"

namespace ROVivazevazo {

class SilenceAudioPipe : public AudioPipe {
public:
    // Length of a full slice; the buffer's capacity is worked out for the same tenth of a second.
    static constexpr int64_t kSliceUs = 100000;

    SilenceAudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next);

    int init(const std::shared_ptr<VUVurevoruvo::Task>& meta) override;
    int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
             const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) override;
    int flush() override;
    int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value) override;
    bool getInternalBufferAvailable() override;
    void updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input) override;

private:
    int internalInit(const std::shared_ptr<VUVurevoruvo::Task>& meta);
    void updateItemParameters();
    void initInternalBuffer();

    // One zeroed slice, reused for the whole window; null while there is nothing to pad.
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mBuffer;
    int64_t mPaddingUs = 0;
    // Start of the window, kept apart from mCurrentTimeUs so that flush() can return to it; -1
    // without a window.
    int64_t mSilenceStartTimeUs = -1;
    int64_t mSilenceEndTimeUs = -1;
    // Where the next slice begins; the silence is over once it reaches mSilenceEndTimeUs.
    int64_t mCurrentTimeUs = -1;
    // Taken from the meta; it moves the window's start only when it lies after the item's own
    // start.
    int64_t mInSeekTimeUs = -1;
};

}  // namespace ROVivazevazo
