// The sync-frame output generator: for every target time, seeks the frame source, takes the sync frame found
// there and has the media extractor service decode it (with the stream's configuration) into a VideoFrame
// record, which it queues for the output buffer handler. Two to four worker threads decode in parallel.
#pragma once

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ColorUtils.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "generator/VideoOutputGeneratorBase.h"

namespace android {

struct SyncFrameOutputGenerator : public VideoOutputGeneratorBase {
    SyncFrameOutputGenerator(const sp<AMessage>& notify, const sp<FrameSource>& source, const sp<MetaData>& meta,
                             const sp<OutputBufferQueue>& queue);

    void setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info) override;

    // What the worker count depends on.
    struct WorkerInputs {
        int processors;
        bool enoughMemory;
        int64_t width, height;
        int32_t codecType;
        bool tenBit;
        bool qorRecording;
        size_t targets;
    };
    static size_t numberOfWorkers(const WorkerInputs& in);
    // Seams for tests: the processor count and the memory test's answer; -1 restores the device's own.
    static void setDeviceForTest(int processors, int enoughMemory);

    // The codec code of a MIME type (case ignored), 0 for none.
    static int32_t codecTypeOf(const char* mime);

protected:
    ~SyncFrameOutputGenerator() override;

    void onConfigure(const sp<AMessage>& format) override;
    void onStart() override;
    void onStop() override;
    void onFlush() override;
    void onResume() override;

private:
    void updateNumberOfThreads();
    void extractInternal();
    // The next access unit of the source, waiting a while when it has none yet; called under mLock.
    status_t takeAccessUnit(sp<ABuffer>* accessUnit);
    // Queues the frame; false when it could not be queued before the run stopped.
    bool sendDecodedFrame(const sp<IMemory>& memory, int64_t requestedTimeUs, int64_t frameTimeUs);
    // A worker is done with a target (decoded or lost); the last one reports the completion.
    void finishTarget(bool decoded);
    void reportCompletionLocked();

    std::atomic<bool> mConfigured{false};
    std::atomic<bool> mStarted{false};
    size_t mNextFrameIndex = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mRotation = 0;
    std::vector<uint8_t> mCodecConfigData;
    int32_t mCodecType = 0;
    bool mIsQorRecording = false;
    bool mIsHEVC10bit = false;
    int32_t mRequestPixelFormat = 500;
    bool mIs10bitAV1 = false;
    sp<MetaData> mMetaData;
    ColorAspects mColorAspects{};
    std::mutex mLock;
    std::vector<std::thread> mThreads;
    size_t mNumThreads = 3;
    // Targets of the run (lowered to those taken at the end of stream), those finished and those lost; under mLock.
    size_t mTargetCount = 0;
    size_t mFinished = 0;
    size_t mLost = 0;
    bool mCompletionSent = false;
};

}  // namespace android
