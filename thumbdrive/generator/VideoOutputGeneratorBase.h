// The producer of one run's decoded frames: reads access units from the frame source, decodes the frames that
// answer the target times into the output buffer queue and reports to the frame decoder through its notify
// message (what 9). Control calls become messages handled one at a time on the generator's own looper.
#pragma once

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include <vector>

#include "AsyncVideoFrameDecoder.h"
#include "output/OutputBufferQueue.h"
#include "source/FrameSource.h"

namespace android {

struct VideoOutputGeneratorBase : public AHandler {
    enum {
        kWhatConfigure = 'conf',
        kWhatStart = 'cdSt',
        kWhatResume = 'resm',
        kWhatStop = 'cdSp',
        kWhatFlush = 'flus',
    };
    // The "what" entries of the notifications.
    enum {
        kWhatError = 'err ',
        kWhatFormatChanged = 'chFm',
        kWhatDecodingCompleted = 'deCp',
    };

    // Creates the looper "VFDOutGenLooper" on a thread of its own and registers the generator on it.
    virtual void init();
    // The list stays the frame decoder's and outlives the generator's use of it (until it has stopped).
    void setTargetFrameInfo(const std::vector<int64_t>* list) { mTargetFrameInfos = list; }
    virtual void setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info);
    // Posts the configuration and returns at once.
    virtual void configure(const sp<AMessage>& format);
    // Each waits until the generator's looper has run the operation.
    virtual status_t start();
    virtual status_t stop();
    status_t resume();
    status_t flush();

    int32_t mSeekOption = 0;

protected:
    VideoOutputGeneratorBase(const sp<AMessage>& notify, const sp<FrameSource>& source,
                             const sp<OutputBufferQueue>& queue);
    ~VideoOutputGeneratorBase() override;

    void onMessageReceived(const sp<AMessage>& msg) override;
    virtual void onConfigure(const sp<AMessage>& format) = 0;
    virtual void onStart() = 0;
    virtual void onStop() = 0;
    virtual void onFlush() = 0;
    virtual void onResume() = 0;
    virtual void handleError(int32_t err);

    void notifyFormatChanged(const sp<AMessage>& format);
    void notifyDecodingCompleted(size_t count);

    sp<AMessage> mNotify;
    sp<OutputBufferQueue> mOutputBufferQueue;
    sp<FrameSource> mFrameSource;
    const std::vector<int64_t>* mTargetFrameInfos = nullptr;
    int32_t mDstWidth = 0;
    int32_t mDstHeight = 0;
    bool mKeepAspectRatio = true;
    sp<ALooper> mLooper;
};

}  // namespace android
