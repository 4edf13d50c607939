// The audio of an item that has none: blocks of silent 48 kHz stereo 16-bit PCM, timed like the item's content
// (speed regions included), then one end-of-stream block. The processor's looper prepares and seeks it, the
// pulling thread takes blocks; one mutex serialises both. The position is kept in sample frames, so the blocks
// add up to the item's adjusted duration exactly; blocks the consumers have dropped are handed out again.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ROVivazevazo/Media/Track/MediaTrack.h"

namespace ROVivazevazo {

class SilentTrack : public MediaTrack {
public:
    static constexpr int32_t kSampleRateHz = 48000;
    static constexpr int32_t kChannelCount = 2;
    static constexpr int32_t kBytesPerSample = 2;
    static constexpr int32_t kBytesPerFrame = kChannelCount * kBytesPerSample;
    static constexpr int32_t kFramesPerBlock = 1024;
    // 16-bit PCM in the "pcm-encoding" key.
    static constexpr int32_t kPcmEncoding16Bit = 2;

    SilentTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) override;

    // The next block of silence, or empty at the item's end.
    std::shared_ptr<AudioOutputChunk> getSilentBuffers();
    std::shared_ptr<AudioOutputChunk> getSilentEosBuffer();

private:
    // A dropped block of the set, or a new one while the set is small.
    std::shared_ptr<AudioOutputChunk> takeBlock();
    // Adjusted content time (µs) of the position.
    int64_t positionUs() const;

    std::mutex mLock;
    // Start of the current run in adjusted content time (µs) and frames handed out since.
    int64_t mRunStartUs = 0;
    int64_t mFramesOut = 0;
    bool mIsEosSent = false;
    bool mIsFormatNotified = false;
    std::shared_ptr<SpeedTimeGenerator> mSilentSpeedTimeGenerator;
    std::vector<std::shared_ptr<AudioOutputChunk>> mBlocks;
};

}  // namespace ROVivazevazo
