// The processor of one layer's sound, on its own "ZUAudioProcessor" looper. Each production cycle takes a decoded
// chunk of the active track, runs it through the layer's pipe chain and fills the layer's audio pool with full
// 4096-byte buffers (48 kHz stereo 16-bit). Items play back to back: the next track is prepared ahead, a buffer
// that an item's end leaves part-filled is completed with the next item's first PCM, and consecutive cuts of one
// content pass the pipes as one stream. After the last item an end-of-stream buffer goes into the pool.
#pragma once

#include "ROVivazevazo/Media/Processor/MediaProcessor.h"

namespace VUVurevoruvo {
class TaskBuffer;
}

namespace ROVivazevazo {

class AudioBufferPool;
class AudioOutputChunk;
class AudioPipe;

class AudioProcessor : public MediaProcessor {
public:
    enum : uint32_t {
        kWhatProduceBuffer = 'appr',
        kWhatEos = 'aeos',
    };
    static constexpr int kWouldBlock = -11;
    static constexpr int kEndOfStream = -1011;
    static constexpr uint32_t kVideoLayerPipes = 0xFFF;
    static constexpr uint32_t kAudioLayerPipes = 0xFF;
    static constexpr int64_t kRetryDelayUs = 10000;
    static constexpr int64_t kFormatChangeDelayUs = 5000;
    static constexpr int64_t kEosRetryDelayUs = 50000;

    AudioProcessor(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<InputMediaLayer>& layer,
                   int itemIndex, const std::weak_ptr<AudioBufferPool>& pool);
    ~AudioProcessor() override;

    int initialize() override;
    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

protected:
    void onPrepare() override;
    void onStart() override;
    void onPause() override;
    int onSeekTo(int64_t timeUs, SeekMode mode) override;
    void onStop() override;
    void onUpdateMediaItem(const std::shared_ptr<InputMediaItem>& item) override;
    std::shared_ptr<InputMediaItem> onGetActiveMediaItem() override;
    void notifyToListener(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    void onFormatChanged(const std::shared_ptr<MediaTrack>& track,
                         const android::sp<android::AMessage>& format) override;
    int32_t getTrackType(const std::shared_ptr<InputMediaItem>& item) override;
    void transferPcmToNextItem(const std::shared_ptr<InputMediaItem>& next) override;

    int createAudioPipe();
    // The track's item is in a format no pipe takes: event 101 for it, and the silent substitute in the track's
    // place (active or next), whose own format sets the pipes up again.
    void playAsSilence(const std::shared_ptr<MediaTrack>& track);
    std::shared_ptr<VUVurevoruvo::Task> createPipeMeta();
    void postProduceBuffer(int64_t delayUs);
    void postEos();
    void onProduceBuffer();
    void onEos(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // 0 with input, -11 without a chunk, -1011 with the item's last chunk.
    int prepareInputBuffer(std::shared_ptr<VUVurevoruvo::TaskBuffer>* input);
    // 0 with an output buffer (the concatenation, the part-filled one or a free pool buffer), -11 without a
    // free one, INT_MIN without a pool.
    int prepareOutputBuffer(std::shared_ptr<VUVurevoruvo::TaskBuffer>* output);
    bool isBufferContinuable(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);
    int onPlayNextItem();
    // Keeps an incomplete pool buffer for the next cycle.
    void keepOutput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output);
    // Gives the part-filled buffer back to the pool, drops the concatenation and flushes the pool.
    void dropPendingOutput(const std::shared_ptr<AudioBufferPool>& pool);

    int32_t mTrackSampleRate = 0;
    int32_t mTrackChannelCount = 0;
    int32_t mTrackAudioFormat = 1;
    std::weak_ptr<AudioBufferPool> mAudioBufferPool;
    bool mIsProducePosted = false;
    bool mIsInputEos = false;
    int32_t mGeneration = 0;
    std::shared_ptr<AudioOutputChunk> mPendingTrackInputBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mRemainedOutputBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mConcatenateToPreviousItem;
    std::shared_ptr<AudioPipe> mAudioPipe;
    std::shared_ptr<InputMediaItem> mPipeMediaItem;
    bool mNeedEos = false;
    bool mHasNoNextItem = false;
    bool mIsPipeMetaUpdated = false;

private:
    // The copy of the chunk's PCM, reused while nobody else holds it.
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mInputBuffer;
};

}  // namespace ROVivazevazo
