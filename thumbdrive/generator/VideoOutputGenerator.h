// The codec output generator: decodes the frame source's access units with a platform codec in callback mode,
// picks the decoded frame that answers each target time, has the frame capture layer turn it into an RGBA
// picture of the requested size and queues it for the output buffer handler. Everything runs on the base's
// looper "VFDOutGenLooper"; the codec runs on a looper of its own and reaches the generator through posted
// 'cdNo' messages. No lock is taken.
#pragma once

#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AString.h>
#include <qor/QorFrameCaptureLayer.h>

#include <deque>
#include <vector>

#include "generator/VideoOutputGeneratorBase.h"

namespace android {

// Applies the property "qormm.avfd.vog.forced_codec_type" ("hw" → 0, "sw" → 1, ignoring case) to *codecType.
void getPreferredCodecByProperty(uint32_t* codecType);

struct VideoOutputGenerator : public VideoOutputGeneratorBase {
    VideoOutputGenerator(const sp<AMessage>& notify, const sp<FrameSource>& source,
                         const sp<OutputBufferQueue>& queue, bool useHwCodec);

    enum {
        kWhatCodecNotify = 'cdNo',
        kWhatRequestBuffers = 'reqB',
        kWhatFlushInternal = 'fLsh',
        kWhatSeekAndResume = 'skRs',
        kWhatResumeInternal = 'rSIl',
    };

    static bool isSoftwareCodec(const AString& name);
    static bool isQcomComponent(const AString& name);
    static bool isMarvikComponent(const AString& name);

protected:
    ~VideoOutputGenerator() override;

    void onMessageReceived(const sp<AMessage>& msg) override;
    void onConfigure(const sp<AMessage>& format) override;
    void onStart() override;
    void onStop() override;
    void onFlush() override;
    void onResume() override;
    void handleError(int32_t err) override;

private:
    bool is10bitHdr() const;
    sp<Surface> initSurface();
    void storeCodecSpecificData(const sp<AMessage>& format);
    void releaseAndResetMediaBuffers();

    void onCodecNotify(const sp<AMessage>& msg);
    bool handleAnInputBuffer(size_t index);
    void onRequestInputBuffers();
    bool doRequestBuffers();
    status_t fetchInputData(const sp<AMessage>& msg);
    bool onInputBufferFetched(const sp<AMessage>& msg);
    bool handleAnOutputBuffer(const sp<AMessage>& msg);
    status_t sendDecodedFrame(size_t index, int64_t requestedTimeUs, int64_t frameTimeUs, bool eos);
    status_t getGraphicBufferFromMediaCodecBuffer(size_t index, const sp<AMessage>& frame);
    void notifyFormatChanged();
    void updateTargetSyncFrameTimes();
    bool isSeekRequired(int64_t frameTimeUs) const;
    void seekToTargetFrame();
    void onSeekAndResume();
    // The seek mode the source is asked for: the closest frame is found by decoding forward from the sync
    // frame before it.
    MediaTrack::ReadOptions::SeekMode sourceSeekMode() const;
    void endRun();
    size_t targetCount() const { return mTargetFrameInfos == nullptr ? 0 : mTargetFrameInfos->size(); }

    sp<AMessage> mVideoInputFormat = new AMessage;
    sp<AMessage> mVideoOutputFormat = new AMessage;
    sp<ALooper> mCodecLooper;
    sp<MediaCodec> mCodec;
    sp<QorFrameCaptureLayer> mFrameCaptureLayer;
    std::vector<int64_t> mTargetSyncFrameTimes;
    std::vector<sp<MediaCodecBuffer>> mInputBuffers;
    std::vector<sp<MediaCodecBuffer>> mOutputBuffers;
    std::vector<bool> mInputBufferIsDequeued;
    std::deque<size_t> mDequeuedInputBuffers;
    std::vector<sp<ABuffer>> mCSDsForCurrentFormat;
    std::deque<sp<ABuffer>> mCSDsToSubmit;
    std::deque<sp<AMessage>> mPendingInputMessages;
    AString mComponentName{"decoder"};
    uint64_t mTargetIndex = 0;
    int32_t mFrameRate = 0;
    bool mStarted = false;
    bool mPaused = true;
    bool mAllFramesDecoded = false;
    bool mIsError = false;
    bool mInputRequestPending = false;
    bool mUseHwCodec;
    bool mFirstFrameAfterSeek = true;
    bool mNonRealTime = false;
    // The end of stream went to the codec: further input buffers are kept, not filled, until a flush.
    bool mInputEosQueued = false;
    // The name of the codec the search chose (empty on the MPEG-4 data-partitioning road).
    AString mChosenCodecName;
};

}  // namespace android
