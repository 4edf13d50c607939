// The export kind of the audio renderer: cuts the mixes into blocks of exactly 4096 bytes (1024 stereo frames),
// encodes each to one AAC-LC frame and writes the frames to the muxer's audio track on their own time line (the
// first frame at 0, each next one 21,333 µs later). At the end of every layer the staged rest is padded with
// silence, what the encoder holds back is brought out, and the end-of-stream sample is written; the player hears
// (200, 0), or (100, 7) when the audio side could not be written whole.
#pragma once

#include "ROVivazevazo/Media/Renderer/AudioRenderer.h"

namespace ROVivazevazo {

class AudioExportRenderer : public AudioRenderer {
public:
    static constexpr uint32_t kBlockBytes = 4096;
    static constexpr int64_t kFrameDurationUs = 21333;
    static constexpr int kDefaultBitrate = 128000;
    static constexpr int64_t kDrainDelayUs = 1000;
    static constexpr int64_t kRetryDelayUs = 10000;

    AudioExportRenderer(const std::weak_ptr<AudioPoolMap>& poolMap, const std::shared_ptr<MediaClock>& clock,
                        const std::shared_ptr<MediaMuxerWrapper>& muxer,
                        const std::weak_ptr<MultimediaContext>& context);
    ~AudioExportRenderer() override;

    int start() override;
    void seek() override {}
    int reset() override;

protected:
    void onInit() override;
    void onStart() override;
    void onPause() override;
    void onReset() override;
    void onDrainAudio(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    // Encodes the full staged block and writes its frame, if one came out. False when the audio side cannot go
    // on (the configuration sample or the frame could not be written).
    bool encodeBlock();
    bool writeCodecSpecificData();
    bool writeFrame(int size);
    // Pads and encodes the staged rest, brings out the frames the encoder holds back, then the end sample.
    void writeEOS();
    // Ends the audio side with an error: the export is not finished.
    void fail();

    bool mIsEncoderInitialized = false;
    bool mIsExportPaused = true;
    bool mIsFailed = false;
    // The end of stream sample was written; the drain loop does not start again.
    bool mIsEosWritten = false;
    uint8_t* mPcmBuffer;
    uint32_t mPcmBufferSize = 0;
    std::shared_ptr<MediaMuxerWrapper> mMediaMuxer;
    uint8_t* mAacBuffer;
    bool mIsCsdSent = false;
    int64_t mSampleTimeUs = 0;
    int64_t mFrameDurationUs = 0;
    // Blocks handed to the encoder and frames it gave back.
    int64_t mBlocksEncoded = 0;
    int64_t mFramesWritten = 0;
    std::weak_ptr<MultimediaContext> mContext;
};

}  // namespace ROVivazevazo
