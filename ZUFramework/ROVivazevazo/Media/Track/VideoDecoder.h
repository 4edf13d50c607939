// The video kind of the decoders: decodes one item's video with the platform codec into its own buffer queue (or the
// portrait handler's input surface), keeps the decoded frames in an FrcQueue and hands them out one at a time as
// VideoOutputChunks. Optionally routes frames through the post-processing client (deflicker, frame-rate conversion).
// Everything runs on the track's looper, except getOutputBuffer, which the track's puller calls from its own thread
// and which waits for the looper's answer; so the decoder needs no lock beyond the one of its reused request.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include <gui/Surface.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <zeb/ZebWrapper.h>

#include "ROVivazevazo/Common/QOR_ST2094_40.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/FrameDurationMap.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"

namespace android {
class BufferItem;
}  // namespace android

namespace ROVivazevazo {

class FrameDropper;
class FrcQueue;
class HdrConverter;
class ZebHandler;
class VideoOutputChunk;
class VideoTrackInfo;

// What the decoder gives the post-processing client: the frames' layout and colour.
struct ZebWrapperParams {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t elevation = 0;  // rows of the luma plane in the buffer
    int32_t orientation = 0;
    int32_t colorType = 0;  // 0 SDR, 1 HDR10, 2 HLG
    int32_t bitDepth = 8;
};

class VideoDecoder : public MediaDecoder {
public:
    // Post-processing client kinds.
    enum ProcessingType : int32_t { kDeflicker = 2, kFrc = 7, kPortrait = 8 };
    // No decoded frame ready: the caller asks again later.
    static constexpr android::status_t kNoData = -61;
    static constexpr android::status_t kNoComponent = -19;
    static constexpr android::status_t kNoClient = -38;
    // Output flag of the client's own end of stream.
    static constexpr int32_t kZebEosFlag = 2;

    // Carries a frame's HDR10+ record from the looper to the chunk built on the track's thread.
    struct DynamicMetaHolder : public android::RefBase {
        explicit DynamicMetaHolder(std::shared_ptr<ZUCommon::QOR_ST2094_40> m) : meta(std::move(m)) {}
        std::shared_ptr<ZUCommon::QOR_ST2094_40> meta;
    };

    VideoDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                 const std::shared_ptr<MediaTrackInfo>& trackInfo, const std::shared_ptr<InputMediaItem>& item);

    std::shared_ptr<OutputChunk> getOutputBuffer() override;
    // Ready: a frame (or the end) queued to be taken.
    bool wakeOnOutput(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    // HDR10+ helpers (no decoder state). Fill `record` from an ITU-T T.35 ST 2094-40 payload; false for a payload
    // that is short, not HDR10+ application 4, or outside the single-window profile.
    static bool getDynamicMetadata(const android::sp<android::ABuffer>& sei, const std::shared_ptr<ZUCommon::QOR_ST2094_40>& record);
    static bool getDynamicMetadata(const uint8_t* data, size_t size, ZUCommon::QOR_ST2094_40* record);
    // The first T.35 user-data payload of a prefix SEI in an HEVC start-code access unit, copied into `out`
    // (capacity bytes). Returns the payload size, 0 when there is none or it does not fit or runs past the input;
    // `offset` is the position just past the payload.
    static int32_t getSeiMetaInfo(const uint8_t* input, size_t inputSize, uint8_t* out, size_t capacity,
                                  size_t* offset);
    // The value when it is a multiple of `step`, else the next larger multiple.
    static int64_t ceil(int64_t value, int64_t step);
    // The export renderer's grid slack: a frame starting this little after an output time is the one shown at it.
    static constexpr int64_t kSeekSlackUs = 2000;
    // Whether an exact seek to seekTimeUs passes over the frame of [timeUs, timeUs + durationUs): true when a later
    // frame is the one shown at the seek time, that is when this one ends at or before it (within the slack).
    // The frame whose span holds the seek time is kept.
    static bool isDiscardedTime(int64_t timeUs, int64_t durationUs, int64_t seekTimeUs);
    // Copies an HEVC access unit into the codec buffer. With a T.35 payload in a leading prefix SEI, the payload is
    // kept for the frame of timeUs and only the bytes after it are copied. False (nothing copied) when those bytes
    // do not fit the codec buffer.
    bool updateSeiDataInfo(const android::sp<android::MediaCodecBuffer>& codecBuffer,
                           android::MediaBufferBase* accessUnit, int64_t timeUs);
    // Takes out the payload kept for the codec time; false when there is none or it is empty.
    bool isDynamicMetaValid(int64_t timeUs, android::sp<android::ABuffer>* sei);

    // For tests and the track: the configured state.
    float getFrameRate() const { return mFrameRate; }
    float getRendererFramerate() const { return mRendererFramerate; }
    int32_t getProcessingType() const { return mProcessingType; }
    bool isZebUsed() const { return mIsZebUsed; }
    const ZebWrapperParams& getZebWrapperParams() const { return mZebWrapperParams; }
    bool isHdr() const;
    bool isHdrConverterUsed() const { return false; }
    // The codec input format with the keys configure added; read after configure returned.
    android::sp<android::AMessage> getCodecInputFormat() const { return mFormatConfigure; }

protected:
    ~VideoDecoder() override;

    void onMessageReceived(const android::sp<android::AMessage>& msg) override;
    android::status_t onConfigure() override;
    android::status_t onSeek() override;
    bool handleAnOutputBuffer(size_t index, size_t offset, size_t size, int64_t timeUs, int32_t flags) override;
    void onHandleEvent(const android::sp<android::AMessage>& msg) override;
    void setMaxCodecPerformance(bool enable) override;
    size_t getSingleQSize() override;
    void onFormatChanged(const android::sp<android::AMessage>& format) override;
    bool queueInputBuffer(int32_t index, const android::sp<android::MediaCodecBuffer>& codecBuffer,
                          android::MediaBufferBase* sample) override;
    void releaseBuffers() override;

private:
    // Configuration and input.
    void setInputFormat();
    std::string getCodecNameFromMime(const char* mime);
    bool isCcodec();
    int32_t updateDropCount();
    bool needToUpdateRendererFramerate();
    void initFrameDurationMap();
    void insertBufferToDurationMap(android::MediaBufferBase* sample);
    void insertDurationInfoToDurationMap(int64_t timeUs, int64_t durationUs);
    void removeFromDurationMap(int64_t timeUs);
    void forgetTime(int64_t timeUs);
    int64_t frameDurationUs(int64_t timeUs) const;

    // Decoded output.
    void pushEndPaddingBuffer();
    // Whether the exact seek under way passes over the frame of [timeUs, timeUs + durationUs). At the item's start
    // and in preview the frame on screen at the seek time stays (isDiscardedTime); a resumed export seeks just past
    // its last written frame and goes on with the next one, so there every frame before the seek time is passed.
    bool passesOver(int64_t timeUs, int64_t durationUs) const;
    // The frame's length on the item's timeline: its duration at the item's speed (or frame-rate conversion).
    int64_t timelineDurationUs(int64_t timeUs, int64_t durationUs, int32_t frcMultiplier) const;
    // A frame kept at the seek time takes that time; what the decoder keeps by its codec time moves with it.
    void restampToSeekTime(int64_t codecTimeUs);

    // Hand-out and release.
    // After each message on the looper: the frames now queued to be taken; a kept wake-up goes out once there is one.
    void updateQueuedFrames();
    android::status_t onAcquireBuffer(const android::sp<android::AMessage>& reply);
    android::status_t renderAndAcquire(const std::shared_ptr<MediaCodecBufferInfo>& record, bool fromZeb,
                                       int32_t frcMultiplier, const android::sp<android::AMessage>& reply);
    void setDynamicMeta(const std::shared_ptr<MediaCodecBufferInfo>& record, const android::sp<android::AMessage>& reply);
    int64_t setBufferDuration(int64_t timeUs);
    bool isTransitionRegion(int64_t timeUs);
    void prepareNextItemForTransition();
    void resumeInputIfLow();
    void dropFront();
    std::shared_ptr<VideoOutputChunk> createOutputChunk(const android::sp<android::AMessage>& reply, int32_t flag);
    std::shared_ptr<VideoOutputChunk> createBaseVideoOutputChunk(const android::sp<android::AMessage>& reply, int32_t flag);
    void appendBufferItem(const android::sp<android::AMessage>& reply, const std::shared_ptr<VideoOutputChunk>& chunk);
    void appendReleaseNotify(const std::shared_ptr<VideoOutputChunk>& chunk);
    void releaseBufferItem(const android::sp<android::AMessage>& msg);

    // Seek.
    bool trySkipSeek();

    // Post-processing glue.
    void onZebWrapperNotify(const android::sp<android::AMessage>& msg);
    android::status_t initZebWrapper(int32_t type);
    android::status_t prepareZebBufferQueue();
    bool updateZebWrapper();
    // Portrait: the item's handler, its client and the input surface the codec renders into.
    android::status_t initPortraitSurface();
    std::shared_ptr<ZebHandler> portraitHandler() const;
    android::status_t initZebWithSurface();
    android::status_t feedInputBufferToZeb();
    android::status_t feedInputBufferToZebforSurface();
    void flushCodecInfoQueue();
    void flushZebBuffers();
    void resetZeb();
    void releaseCodecBuffer(const std::shared_ptr<MediaCodecBufferInfo>& record);
    void setFrcRunning(bool running);

    std::shared_ptr<VideoTrackInfo> videoTrackInfo() const;
    bool isHdrExporting() const;

    // The view mode is the base's mViewMode.
    FrameDurationMap mFrameDurationMap;
    android::sp<BufferQueueController> mBufferQueueController;
    android::sp<BufferQueueController> mZebBufferQueueController;
    std::shared_ptr<FrameDropper> mFrameDropper;
    int64_t mAbsoluteTimeMs = 0;
    int64_t mLastRenderTimeUs = -1;
    bool mIsCodecBoosted = false;
    float mFrameRate = 30.0f;
    int64_t mLastEndContentTimeUs = 0;
    android::sp<android::ZebWrapper> mZebWrapper;
    int32_t mProcessingType = kFrc;
    std::shared_ptr<FrcQueue> mFrcQueue;
    std::vector<int32_t> mAvailableZebBuffers;
    std::deque<std::shared_ptr<MediaCodecBufferInfo>> mSurfaceFeedQueue;
    bool mIsZebUsed = false;
    bool mIsZebInitialized = false;
    bool mIsFrcRunning = false;
    bool mIsSurfaceType = false;
    android::sp<android::Surface> mZebInputSurface;
    ZebWrapperParams mZebWrapperParams;
    std::shared_ptr<HdrConverter> mHdrConverter;
    std::unordered_map<int64_t, android::sp<android::ABuffer>> mSeiDataInfo;
    float mRendererFramerate = 30.0f;
    std::unordered_map<int64_t, android::sp<android::AMessage>> mBufferMetaMap;
    bool mUseDepthSurface = false;
    bool mIsPortraitVideo = false;
    std::shared_ptr<ZUCommon::QOR_ST2094_40> mDynamicMeta;
    android::sp<DynamicMetaHolder> mDynamicMetaHolder;  // holds mDynamicMeta for the replies
    // The front record has been rendered into its queue but not yet acquired; a retry only acquires again.
    bool mFrontRendered = false;
    // Duration of the frame at mLastDecodedBufferTimeUs when it was decoded; 0 after a flushing seek.
    int64_t mLastDecodedDurationUs = 0;
    // While an exact seek decodes towards its target, nothing kept since it flushed: the sync frame it started
    // from and the span of the last frame it passed over (-1 for none). A newer seek in the same group of
    // pictures that has not been passed over goes on decoding from there.
    int64_t mPassingOverSyncUs = -1;
    int64_t mPassedOverStartUs = -1;
    int64_t mPassedOverEndUs = -1;
    int32_t mFrontAcquireTimeouts = 0;
    // The acquire requests (pullers' side, under mAcquireRequestLock) and the reply (looper side), each reused
    // once nothing else holds it. The looper may still hold the last request for a moment after replying, so the
    // pullers keep a few.
    std::mutex mAcquireRequestLock;
    std::vector<android::sp<android::AMessage>> mAcquireRequests;
    android::sp<android::AMessage> mAcquireReply;
    // The holders of acquired frames' BufferItems, reused once nothing else holds them (looper only).
    std::vector<android::sp<android::RefBase>> mBufferItemHolders;
    // The consumer's wake-up and the queued frames as the looper last told them, for the consumer's thread.
    std::mutex mFrameWakeLock;
    std::shared_ptr<VUVurevoruvo::Task> mFrameWake;  // guarded by mFrameWakeLock
    size_t mQueuedFrames = 0;                        // guarded by mFrameWakeLock
};

}  // namespace ROVivazevazo
