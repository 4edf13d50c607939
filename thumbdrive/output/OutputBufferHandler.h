// Turns the decoded frames of the output queue into Java bitmaps and reports them, the end of the stream and
// failures through its notify message (what 8). Runs on its own Java-attached looper, "OutputBufferHandler";
// setInputFormat, start and stop come from the frame decoder's looper.
#pragma once

#include <media/stagefright/foundation/AHandler.h>
#include <qor/QorImageConverter.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <ui/GraphicBuffer.h>

#include <condition_variable>
#include <jni.h>
#include <mutex>

#include "AsyncVideoFrameDecoder.h"
#include "output/OutputBufferQueue.h"

namespace android {

struct OutputBufferHandler : public AHandler {
    OutputBufferHandler(const sp<AMessage>& notify, const sp<OutputBufferQueue>& queue);

    virtual void init();
    virtual void setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info);
    virtual void setInputFormat(const sp<AMessage>& format);
    // Both wait for the handler's looper.
    virtual status_t start();
    virtual status_t stop();

    int32_t getDstColorFormat(int32_t bitmapFormat) const;
    int32_t dstBpp() const;

protected:
    // For doubles of the frame decoder's tests: no looper.
    OutputBufferHandler() = default;
    ~OutputBufferHandler() override;
    void onMessageReceived(const sp<AMessage>& msg) override;

private:
    void handleBuffer(int64_t delayUs);
    void onHandleBuffer();
    void onSetInputFormat(const sp<AMessage>& format);
    status_t getVideoFrame(const sp<AMessage>& msg, const sp<IMemory>& mem, jobject* bitmap);
    status_t getVideoFrameFromGraphicBuffer(const sp<GraphicBuffer>& buffer, uint8_t* dst, size_t dstCapacity,
                                            bool swap);
    void sendVideoFrame(jobject bitmap, int64_t requestedTimeUs, int64_t frameTimeUs, bool eos);
    void notifyEndOfStream();
    void handleError(status_t err);

    std::mutex mLock;
    std::condition_variable mFormatCondition;
    sp<ALooper> mLooper;
    sp<QorImageConverter> mConverter;
    sp<AMessage> mNotify;
    sp<OutputBufferQueue> mBufferQueue;
    bool mRunning = false;
    sp<AMessage> mInputFormat;  // guarded by mLock
    int32_t mDstWidth = 0;
    int32_t mDstHeight = 0;
    int32_t mDstColorFormat = 0x7F00A000;
    int32_t mBitmapFormat = 1;
    bool mKeepAspectRatio = true;
};

}  // namespace android
