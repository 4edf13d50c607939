// Turns the platform decoder's asynchronous callbacks into calls of an IAsyncCodecHandler (an asynchronous
// sampling strategy). The messenger is a platform handler on its own "ZU_VideoTrack_Looper"; every handler call
// runs there. initialize and finalize are called on the analyzer controller's threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"

namespace ROVivazevazo {

// A decoded buffer waiting for the controller: the buffer record and the decoder's buffer (may be empty). A
// record with err -1012 and no buffer stands for a change of the output format.
struct ZUMediaCodecBufferAsync : public ZUMediaCodecBufferInfo {
    android::sp<android::MediaCodecBuffer> buffer;
};

class AsyncCodecMessenger;

class IAsyncCodecHandler {
public:
    virtual ~IAsyncCodecHandler() = default;
    virtual bool handleInputBuffer(int index) = 0;
    virtual bool handleError(int err) = 0;
    virtual bool handleOutputBuffer(const std::shared_ptr<ZUMediaCodecBufferInfo>& info) = 0;
    virtual bool handleFormatChanged() = 0;
    // The messenger reached the fence of that number: every callback posted before it has been handled.
    virtual bool handleFence(uint32_t /*fence*/) { return true; }
    // Told by the messenger made around this handler, which delivers its callbacks and fences.
    virtual void setMessenger(const android::wp<AsyncCodecMessenger>& /*messenger*/) {}
};

class AsyncCodecMessenger : public android::AHandler {
public:
    static constexpr uint32_t kWhatCallbackNotify = 'aCdn';
    static constexpr uint32_t kWhatFence = 'aFnc';

    // Tells the handler about itself (setMessenger).
    explicit AsyncCodecMessenger(const std::shared_ptr<IAsyncCodecHandler>& handler);

    // Starts the callback looper; nothing when it runs already.
    void initialize();
    // Stops the looper: no callback reaches the handler afterwards.
    void finalize();
    // The message to hand to the decoder's setCallback.
    android::sp<android::AMessage> getCallbackNotifier();
    // Queues a fence behind the callbacks posted so far; the handler's handleFence(fence) runs when the looper
    // reaches it. False without a looper: nothing posted before can reach the handler then.
    bool postFence(uint32_t fence);

protected:
    ~AsyncCodecMessenger() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;

private:
    std::mutex mLock;  // guards mLooper
    android::sp<android::ALooper> mLooper;
    const std::shared_ptr<IAsyncCodecHandler> mHandler;
};

}  // namespace ROVivazevazo
