// A chain of PCM stages built from a flag word. Every operation enters at the head and travels to the tail; a
// chain runs on the one looper of its owner ("ZUAudioProcessor" or "ZUAudioScanner") and has no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Common/TimeUtility.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace VUVurevoruvo {
class Task;
class TaskBuffer;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class InputMediaItem;
class MultimediaContext;

class AudioPipe {
public:
    enum KeyParameter : int32_t {
        NEXT_ITEM = 0,
        UPDATE_SILENCE = 1,
        UPDATE_VOLUME = 2,
        UPDATE_FADE_IN_OUT = 3,
    };

    // Flags of Create, one per pipe.
    static constexpr uint32_t kResampler = 0x001;
    static constexpr uint32_t kSpeed = 0x002;
    static constexpr uint32_t kAssemble = 0x004;
    static constexpr uint32_t kVolume = 0x008;
    static constexpr uint32_t kSilence = 0x010;
    static constexpr uint32_t kChannel = 0x020;
    static constexpr uint32_t kSlowMotionResampler = 0x040;
    static constexpr uint32_t kSplitPcm = 0x080;
    static constexpr uint32_t kEraser = 0x100;
    static constexpr uint32_t kAdjustMeta = 0x200;
    static constexpr uint32_t kRevertMeta = 0x400;
    static constexpr uint32_t kEraserSlowMotionResampler = 0x800;

    static constexpr int32_t kFixedSampleRate = 48000;
    static constexpr int32_t kFixedAudioFormat = 1;
    static constexpr int32_t kExpectedChannelCount = 2;
    static constexpr float kInitialVolume = 1.0f;
    static constexpr uint64_t kDefaultMaxCapacity = 0xFA300;  // 1,024,768 bytes
    // Most channels a decoded format may carry.
    static constexpr int32_t kMaxChannelCount = 8;

    // work: the output is not complete yet; the caller passes the same output again.
    static constexpr int kResultIncomplete = -11;
    // init / NEXT_ITEM: the meta describes a format no pipe can process.
    static constexpr int kResultUnsupportedFormat = -22;

    // The chain of the set flags in data order, or empty when no flag is set.
    static std::shared_ptr<AudioPipe> Create(const std::weak_ptr<MultimediaContext>& context, uint32_t flags);

    AudioPipe(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<AudioPipe>& next,
              const char* className);
    virtual ~AudioPipe();
    AudioPipe(const AudioPipe&) = delete;
    AudioPipe& operator=(const AudioPipe&) = delete;

    virtual int init(const std::shared_ptr<VUVurevoruvo::Task>& meta);
    // Inline, as the pipes call them on every block: the base passes the call on to the next pipe.
    virtual int work(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input,
                     const std::shared_ptr<VUVurevoruvo::TaskBuffer>& output) {
        return mNext != nullptr ? mNext->work(input, output) : 0;
    }
    virtual int flush();
    virtual int setParameter(KeyParameter key, const std::shared_ptr<VUVurevoruvo::Task>& value);
    virtual int release();
    virtual uint64_t getMaxCapacity();
    virtual bool getInternalBufferAvailable() { return mNext != nullptr && mNext->getInternalBufferAvailable(); }
    virtual void updateMediaItemFromInput(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& input);

    const std::shared_ptr<AudioPipe>& next() const { return mNext; }
    const char* className() const { return mClassName; }
    const std::shared_ptr<InputMediaItem>& mediaItem() const { return mMediaItem; }

protected:
    static int32_t getBufferMediaItemId(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    // The first segment's item, without taking a reference: valid while the buffer keeps its segments.
    static InputMediaItem* firstItemOf(const VUVurevoruvo::TaskBuffer& buffer) {
        const auto& segments = buffer.getSegmentInfoQueue();
        return segments.empty() || segments.front() == nullptr ? nullptr : segments.front()->mediaItem.get();
    }
    static void resetBuffer(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    static bool isSlowmotionV1(const std::shared_ptr<InputMediaItem>& item);
    static bool isSuperSlowmotion(const std::shared_ptr<InputMediaItem>& item);
    // Bytes of one frame of a format read from a decoded file, or 0 (logged under the pipe's tag) when no pipe
    // can process it: no channels or more than kMaxChannelCount, a rate of 0 or less, a format without a size.
    int32_t validFrameSize(int32_t sampleRate, int32_t channelCount, int32_t audioFormat) const;
    // Speed of the item's speed region at the timeline time timeUs (1 without item).
    static SpeedDouble regionSpeedAt(const std::shared_ptr<InputMediaItem>& item, int64_t timeUs);
    // The owner works the chain every turn until input comes or the layer ends, so a pipe logs a stretch of turns
    // without input once: true on the first turn of a stretch. A turn with input ends it, as does flush.
    bool startsTurnsWithoutInput(bool withoutInput) {
        const bool starts = withoutInput && !mWithoutInput;
        mWithoutInput = withoutInput;
        return starts;
    }

    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<AudioPipe> mNext;
    std::shared_ptr<InputMediaItem> mMediaItem;
    int32_t mInSampleRate = 0;
    int32_t mOutSampleRate = 0;
    int32_t mInChannelCount = 0;
    int32_t mOutChannelCount = 0;
    int32_t mFrameSize = 4;
    int32_t mInAudioFormat = 1;
    int32_t mOutAudioFormat = 1;
    uint64_t mMaxCapacity = kDefaultMaxCapacity;
    const char* mClassName;

private:
    bool mWithoutInput = false;
};

}  // namespace ROVivazevazo
