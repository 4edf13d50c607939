// One platform video encoder in asynchronous mode for an export. Its input is the codec's own surface, which the
// graphics engine renders into (its address is the surface handle); its output is a queue of encoded access
// units that the encoder processor drains with read. The codec's format is built from the export's output
// description: codec, profile, level, colour keys, HDR static information, hierarchical B-frames and the bitrate.
// The handler runs on the controller's "ZU_Encode_Looper"; read runs on the processor's thread.
#pragma once

#include <atomic>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/StrongPointer.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace android {
class MediaBufferBase;
class MediaCodec;
class Surface;
}  // namespace android

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class VideoTrackInfo;

// The hand-over of encoded buffers from the codec callbacks to the reader.
struct Output {
    std::list<android::MediaBufferBase*> mBufferQueue;
    bool mEncoderReachedEOS = false;
    int mErrorCode = 0;
    std::mutex mLock;
    std::condition_variable mCondition;

    ~Output() { clearMediaBufferBaseQueue(); }
    // Releases every queued buffer; call with mLock held (or when no other thread is left).
    void clearMediaBufferBaseQueue();
};

class VideoEncoder : public android::AHandler {
public:
    enum CodecMessage : uint32_t {
        kWhatCodecNotify = 'cdNo',
        kWhatConfigure = 'conf',
        kWhatStart = 'star',
        kWhatStop = 'stop',
    };
    // Notification "what" values to the processor.
    static constexpr uint32_t kWhatOutputBuffer = 'otbu';
    static constexpr uint32_t kWhatFrameRateUpdate = 'frup';
    static constexpr uint32_t kWhatError = 'mErr';
    static constexpr int kTimedOut = -110;
    static constexpr int kEndOfStream = -1011;
    static constexpr int64_t kReadTimeoutMs = 1000;
    // How long a read waits for encoded output, kReadTimeoutMs unless a test on a slow machine has set another
    // bound; 0 restores kReadTimeoutMs.
    static void setReadTimeoutMsForTest(int64_t timeoutMs);

    VideoEncoder(const std::shared_ptr<VideoTrackInfo>& output, const std::shared_ptr<VideoTrackInfo>& input,
                 int frameworkType, const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int init(const android::sp<android::ALooper>& looper);
    int configure();
    int start();
    int stop();
    uint64_t getSurfaceHandle() const { return mSurfaceHandle; }
    // The next encoded buffer (the caller releases it), or the end of stream (*eos 1); -110 after 1 s without
    // either, the codec's error once one happened.
    int read(android::MediaBufferBase*& buffer, int* eos);
    int signalEndOfInputStream();
    bool isBframeEnabled() const { return mEnableBframe; }
    // Copies one 10-bit frame (16-bit samples: luma rows, then interleaved chroma rows, `stride` samples apart)
    // into the input surface, stamped with timestampNs. Only after a start that prepared the surface for CPU
    // writes (HDR output without RGB encoding).
    int write(const void* luma, const void* chroma, int width, int height, int stride, int64_t timestampNs);

    // Fills the codec's format from the output description (keys in the codec's expected order); the frame rate
    // and a bitrate of 0 are decided here and written back into the output description.
    void setMediaFormat(const android::sp<android::AMessage>& format);

protected:
    ~VideoEncoder() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;
    virtual int onConfigure();
    virtual int onStart();
    virtual int onStop();

private:
    int postAndAwait(uint32_t what);
    void handleAnOutputBuffer(size_t index, int64_t timeUs, int32_t flags);
    void connectNativeWindow(const android::sp<android::Surface>& surface);
    void handleError(int err);
    void signalEOS(int code);
    void notify(uint32_t what, const char* key, int value);
    int32_t defaultFrameRate() const;

    int mState = 0;
    android::sp<android::ALooper> mLooper;
    android::sp<android::ALooper> mCodecLooper;
    android::sp<android::MediaCodec> mEncoder;
    android::sp<android::Surface> mSurface;
    std::shared_ptr<VideoTrackInfo> mInputVideoInfo;
    std::shared_ptr<VideoTrackInfo> mOutputVideoInfo;
    int mFrameworkType;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    android::sp<android::AMessage> mOutputFormat;
    Output output;
    bool mStarted = false;
    uint64_t mSurfaceHandle = 0;
    const char* mMime = "";
    bool mEnableBframe = false;
    // Inputs the codec keeps before it gives a frame back (its output format's "latency"); 0: one out per input.
    std::atomic<int32_t> mHeldFrames{0};
};

}  // namespace ROVivazevazo
