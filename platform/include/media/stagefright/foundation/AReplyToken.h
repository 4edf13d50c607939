// The platform media framework's reply token: carries one reply from a handler to the sender that
// waits for it in AMessage::postAndAwaitResponse.
#pragma once

#include <utils/RefBase.h>

namespace android {

struct ALooper;
struct AMessage;

struct AReplyToken : public RefBase {
    explicit AReplyToken(const sp<ALooper>& looper);

protected:
    ~AReplyToken() override;

private:
    friend struct AMessage;
    friend struct ALooper;
    enum State { kPending, kReplied, kAbandoned };

    // Called under the looper's reply lock.
    sp<ALooper> getLooper() const;
    // Stores the reply; -EBUSY when the token was already answered or abandoned.
    int32_t setReply(const sp<AMessage>& reply);
    // Marks the request as dropped undelivered, so the sender stops waiting.
    void abandon();
    State state() const { return mState; }
    sp<AMessage> takeReply();

    wp<ALooper> mLooper;
    sp<AMessage> mReply;
    State mState;
};

}  // namespace android
