// The frame decoder: runs one wrapper's decoding work. Its handler runs on the wrapper's looper
// "AsyncVideoFrameDecoder Looper"; init, start and the setters are called on the caller's thread under the
// wrapper's lock (the setters only while no run is active).
#pragma once

#include <binder/Parcel.h>
#include <media/IMediaHTTPService.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/KeyedVector.h>
#include <utils/String8.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VfdDeathNotifier.h"

namespace android {

class AsyncVideoFrameDecoderWrapper;
struct FrameDecoderComponents;
struct FrameSource;
struct OutputBufferHandler;
struct OutputBufferQueue;
struct VideoOutputGeneratorBase;

struct AsyncVideoFrameDecoder : public AHandler {
    // The requested output picture, handed by value to the generator and the output buffer handler.
    struct ImageInfo {
        int32_t width = 0;   // even
        int32_t height = 0;  // even
        int32_t bitmapFormat = 1;
        bool keepAspectRatio = false;
    };

    enum {
        kWhatPrepareSource = 1,
        kWhatStart = 2,
        kWhatStop = 3,
        kWhatReset = 4,
        kWhatRetry = 5,
        kWhatFrameSourceNotify = 7,
        kWhatOutputBufferHandlerNotify = 8,
        kWhatOutputGeneratorNotify = 9,
    };

    AsyncVideoFrameDecoder();

    status_t init(int fd, int64_t offset, int64_t length);
    status_t init(const sp<IMediaHTTPService>& httpService, const char* url,
                  const KeyedVector<String8, String8>* headers);
    status_t start(int maxVideoCapacity, int currentVideoUsage);
    status_t stop();
    status_t reset();
    status_t retry();
    bool isHwCodecAvailable(int maxVideoCapacity, int currentVideoUsage) const;
    status_t setSeekOption(int option);
    void setOutputImageSize(int width, int height, bool keepAspectRatio);
    void setOutputColorFormat(int bitmapFormat);
    status_t setTargetFrameTime(const Parcel& parcel);
    status_t setPreferredCodec(int codec);
    void setWrapper(const wp<AsyncVideoFrameDecoderWrapper>& wrapper);
    void notifyListener(int msg, int ext1, int ext2, const Parcel* obj);

    // Sets up the service death watches once; INT32_MIN without the media extractor service.
    status_t setDeathNotifiers();

    // Read access for tests and the wrapper's log lines: the settings as last set.
    ImageInfo imageInfo() const {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        return mImageInfo;
    }
    const std::vector<int64_t>* targetFrameInfos() const {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        return mTargetFrameInfos.get();
    }
    uint64_t targetFrameCount() const { return mTargetFrameCount; }
    int32_t preferredCodec() const {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        return mPreferredCodec;
    }
    int32_t seekOption() const {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        return mSeekOption;
    }
    size_t deathNotifierCount() const { return mDeathNotifiers.size(); }

protected:
    ~AsyncVideoFrameDecoder() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    // The notify message of a new source, tagged with the reset count.
    sp<AMessage> sourceNotify();
    status_t postPrepare(const sp<FrameSource>& source);
    void onPrepareSource(const sp<FrameSource>& source);
    void onFrameSourceNotify(const sp<AMessage>& msg);
    void postInit(bool retry, bool hwCodecAvailable);
    void onStart(bool hwCodecAvailable);
    void onRetry();
    void onStop();
    void onReset();
    void onOutputGeneratorNotify(const sp<AMessage>& msg);
    void onOutputBufferHandlerNotify(const sp<AMessage>& msg);
    void onFormatChanged(const sp<AMessage>& format);
    void onSendVideoFrame(const sp<AMessage>& msg);
    void completeRun();
    void startComponents();

    sp<FrameSource> mSource;
    sp<OutputBufferQueue> mOutputBufferQueue;
    sp<OutputBufferHandler> mOutputBufferHandler;
    sp<VideoOutputGeneratorBase> mOutputGenerator;
    wp<AsyncVideoFrameDecoderWrapper> mWrapper;
    // The settings come from the caller's threads; a run takes a copy of them on the looper.
    mutable std::mutex mSettingsLock;
    std::shared_ptr<const std::vector<int64_t>> mTargetFrameInfos;
    // The list the running generator reads; replaced on the looper only, with the generator, and never before the
    // settings have let go of it.
    std::shared_ptr<const std::vector<int64_t>> mRunTargets;
    std::atomic<uint64_t> mTargetFrameCount{0};
    uint64_t mSentFrameCount = 0;
    // The generator reported the run's frame count.
    bool mGeneratorCompleted = false;
    ImageInfo mImageInfo;
    mutable std::mutex mSourceLock;
    // Counts resets; a source's notifications carry the count of its init, so that a source dropped by a reset
    // cannot answer for the next one.
    std::atomic<int32_t> mSourceGeneration{0};
    int32_t mPreferredCodec = 0;
    int32_t mSeekOption = 0;
    std::vector<VfdDeathNotifier> mDeathNotifiers;
    bool mDeathNotifiersSet = false;
    sp<FrameDecoderComponents> mComponents;
};

}  // namespace android
