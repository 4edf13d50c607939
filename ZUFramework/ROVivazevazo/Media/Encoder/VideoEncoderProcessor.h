// The export's video sink on its own "ZU_VideoEncoder_Processor" looper: owns the encoder controller, writes the
// encoder's output to the muxer's video track (codec configuration first, at most one frame per output
// notification), closes the encoder's input once the last rendered frame has come out, and reports the end and
// errors as EncoderProcessorEvent. In a blocking export it tells the renderer after each written frame
// (EncoderOutputDoneEvent); with B-frames it refuses to block and switches frame-rate conversion off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace android {
class GraphicBuffer;
class MediaBufferBase;
}

namespace VUVurevoruvo {
class Looper;
class Task;
}  // namespace VUVurevoruvo

namespace ZUGraphics {
class IGraphics;
}

namespace ROVivazevazo {

class MultimediaContext;
class VideoEncoderController;

class VideoEncoderProcessor : public VUVurevoruvo::TaskHandler {
public:
    enum : uint32_t {
        kWhatStart = 'vPst',
        kWhatStop = 'vPsp',
        kWhatPrepareExporting = 'vPep',
        kWhatWriteStream = 'vPwr',
        kWhatVideoEncoderNotify = 'pVen',
        kWhatRendererBlock = 'rBlk',
        kWhatRendererBlockSync = 'rBls',
    };
    static constexpr int kTypeError = 100;
    static constexpr int kTypeEndOfStream = 200;
    static constexpr int kDetailCodecReclaimed = 2;
    static constexpr int kDetailVideoEncoder = 6;
    static constexpr int kMaxTimeouts = 5;
    // Read time-outs after the last frame was drawn before an input that gave no output yet is closed.
    static constexpr int kTimeoutsBeforeClosingUnwritten = 3;

    VideoEncoderProcessor(const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                          const std::weak_ptr<MultimediaContext>& context);
    ~VideoEncoderProcessor() override;

    // 0, or -19 when the encoder cannot be made.
    int initialize();
    uint64_t getSurfaceHandle() const;
    int prepareExporting(const std::shared_ptr<MediaMuxerWrapper>& muxer,
                         const std::shared_ptr<MediaMuxerWrapper::writerInfo>& writerInfo, bool blocking);
    int start();
    void stop(bool isPause);
    void release();
    // The last rendered frame's time (ms); negative closes the encoder's input at once.
    void sendEOS(int64_t lastRenderTimeMs);
    void rendererBlock(const RendererBlockEvent& event);
    // Renderer's thread, HDR-buffer exports: copies the rendered 10-bit buffer into the encoder's surface; the
    // buffer stays locked until the encoder's output for it has been written.
    void onHdrBufferAvailable(const HdrBufferAvailableEvent& event);

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

private:
    void onStart();
    void onWriteStream();
    void onEncoderNotify(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void onResetBlock();
    void updateHeldFrames(const VUVurevoruvo::Task& task);
    void parseEncodedStream(android::MediaBufferBase* buffer, bool isCodecConfig);
    void checkEOS();
    void handleError(int status, bool isEos);
    void notifyToListener(int type, int detail, int extension, int64_t extension2);
    void replyOk(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void switchFrcOff();
    void unlockGraphicBuffer();
    // On a read time-out: closes the input of an encoder that holds frames (B-frames, frame threads) after the
    // last rendered one; true when it did.
    bool closeInputHeldByEncoder();
    bool encoderHoldsFrames() const { return mEnableBframe.load() || mHeldFrames.load() > 0; }

    std::shared_ptr<VideoEncoderController> mVideoEncoderController;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::weak_ptr<MultimediaContext> mContext;
    std::shared_ptr<MediaMuxerWrapper> mMuxer;
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    int mOutputFrameCount = 0;
    std::shared_ptr<MediaMuxerWrapper::writerInfo> mWriterInfo;
    bool mIsEosSent = false;
    std::atomic<bool> mIsPaused{false};  // set by pause and stop, read by the writer thread
    int8_t mTimedoutCount = 0;
    int64_t mFrameIntervalMs = 0;
    bool mIsBlockCall = false;
    size_t mEventListenerId = EventBus::kNoListener;
    size_t mRendererBlockListenerId = EventBus::kNoListener;
    // The renderer's export buffer and whether it is locked now (set on the renderer's thread, unlocked on the
    // looper after the frame's output).
    std::mutex mBufferLock;
    android::sp<android::GraphicBuffer> mGraphicBuffer;
    bool mIsBufferLocked = false;
    std::atomic<bool> mEnableBframe{false};
    // Inputs the encoder keeps before it gives a frame back (0: one output per input).
    std::atomic<int32_t> mHeldFrames{0};
    // The end-of-input check runs on the player's thread (sendEOS) and on the looper (after each write).
    std::mutex mEosLock;
    int64_t mEosTimeMs = -1;
    bool mNeedCheckEOS = false;
    bool mInputClosed = false;
    int64_t mLastWrittenTimeUs = 0;
    int mWriteFailures = 0;
};

}  // namespace ROVivazevazo
