// The platform media framework's message handler: registered on one ALooper, it receives the messages
// addressed to it on that looper's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utils/RefBase.h>

namespace android {

struct ALooper;
struct AMessage;

struct AHandler : public RefBase {
    AHandler() : mID(0) {}

    // 0 while the handler is not registered.
    int32_t id() const { return mID.load(std::memory_order_acquire); }
    sp<ALooper> looper() const;
    wp<ALooper> getLooper() const;

protected:
    ~AHandler() override;
    virtual void onMessageReceived(const sp<AMessage>& msg) = 0;

private:
    friend struct AMessage;
    friend struct ALooper;

    void setID(int32_t id, const wp<ALooper>& looper);
    void deliverMessage(const sp<AMessage>& msg) { onMessageReceived(msg); }

    std::atomic<int32_t> mID;
    wp<ALooper> mLooper;  // guarded by the registry lock of ALooper.cpp
};

}  // namespace android
