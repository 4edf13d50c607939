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

class IAsyncCodecHandler {
public:
    virtual ~IAsyncCodecHandler() = default;
    virtual bool handleInputBuffer(int index) = 0;
    virtual bool handleError(int err) = 0;
    virtual bool handleOutputBuffer(const std::shared_ptr<ZUMediaCodecBufferInfo>& info) = 0;
    virtual bool handleFormatChanged() = 0;
};

class AsyncCodecMessenger : public android::AHandler {
public:
    static constexpr uint32_t kWhatCallbackNotify = 'aCdn';

    explicit AsyncCodecMessenger(const std::shared_ptr<IAsyncCodecHandler>& handler);

    // Starts the callback looper; nothing when it runs already.
    void initialize();
    // Stops the looper: no callback reaches the handler afterwards.
    void finalize();
    // The message to hand to the decoder's setCallback.
    android::sp<android::AMessage> getCallbackNotifier();

protected:
    ~AsyncCodecMessenger() override;
    void onMessageReceived(const android::sp<android::AMessage>& msg) override;

private:
    std::mutex mLock;  // guards mLooper
    android::sp<android::ALooper> mLooper;
    const std::shared_ptr<IAsyncCodecHandler> mHandler;
};

}  // namespace ROVivazevazo
