// The consumer of the layers' audio pools, on its own "ZUAudioRenderer" looper: mixes one buffer of every
// layer's pool (ascending layer id, saturating add) into one 4096-byte block of 48 kHz stereo 16-bit PCM and
// drains the blocks at the pace of its kind (the preview plays them, the export encodes them). The player's calls
// only post tasks; reports go out as AudioRendererEvent.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Player/PlayerSetup.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {
class Looper;
class Task;
class TaskBuffer;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class MediaClock;
class MediaMuxerWrapper;
class MultimediaContext;

class AudioRenderer : public VUVurevoruvo::TaskHandler {
public:
    enum AudioRendererType : uint32_t { kPreview = 0, kExport = 1 };
    enum : uint32_t {
        kWhatInit = 'aIni',
        kWhatStart = 'aSta',
        kWhatPause = 'aPau',
        kWhatSeek = 'aSee',
        kWhatReset = 'aRes',
        kWhatDrainAudio = 'aDao',
        kWhatAudioEos = 'aEos',
    };
    static constexpr uint32_t kMixBytes = 4096;
    static constexpr int kWouldBlock = -11;
    static constexpr int kEndOfStream = -1011;
    static constexpr int kTypeError = 100;
    static constexpr int kTypeEndOfStream = 200;
    static constexpr int kDetailAudioOutput = 7;

    // A preview renderer (type 0) or an export renderer (type 1); fatal for any other type.
    static std::shared_ptr<AudioRenderer> Create(AudioRendererType type, const std::weak_ptr<MultimediaContext>& context,
                                                 const std::weak_ptr<AudioPoolMap>& poolMap,
                                                 const std::shared_ptr<MediaClock>& clock,
                                                 const std::shared_ptr<MediaMuxerWrapper>& muxer);

    explicit AudioRenderer(const std::weak_ptr<AudioPoolMap>& poolMap);
    ~AudioRenderer() override;

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;
    int init();
    virtual int start() = 0;
    void pause();
    virtual void seek() = 0;
    virtual int reset() = 0;

    // The next mix, or -11 while a layer has nothing yet, -1011 when every layer has ended.
    int getMixedBuffer(std::shared_ptr<VUVurevoruvo::TaskBuffer>* mix);
    // Copies (isFirst) or adds with saturation the source's 16-bit samples into the target.
    static void mix(const VUVurevoruvo::TaskBuffer& source, VUVurevoruvo::TaskBuffer& target, bool isFirst);

protected:
    virtual void onInit();
    virtual void onStart();
    virtual void onPause() {}
    virtual void onSeek() {}
    virtual void onReset() {}
    virtual void onDrainAudio(const std::shared_ptr<VUVurevoruvo::Task>& /*task*/) {}

    void post(uint32_t what);
    void postDrainAudio(int64_t delayUs);
    void notifyToListener(int type, int detail, int extension, int64_t extension2);

    bool mIsPaused = true;
    bool mIsDrainPosted = false;
    int32_t mGeneration = 0;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::weak_ptr<AudioPoolMap> mAudioBufferPoolMap;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mMixBuffer;
    uint32_t mMixedFrameCount = 0;
    int64_t mMixStartTimeUs = 0;
};

}  // namespace ROVivazevazo
