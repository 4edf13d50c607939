// The platform media framework's looper: a named thread (or the calling thread) that delivers posted
// AMessages to their handlers one at a time, in due-time order, FIFO among equal times.
#pragma once

#include <cstdint>
#include <memory>
#include <media/stagefright/foundation/AString.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/ThreadDefs.h>

namespace android {

struct AHandler;
struct AMessage;
struct AReplyToken;

struct ALooper : public RefBase {
    typedef int32_t event_id;
    typedef int32_t handler_id;

    ALooper();

    void setName(const char* name);
    const char* getName() const;

    // Registers `handler` on this looper; its id (> 0), or INVALID_OPERATION when it is registered already.
    handler_id registerHandler(const sp<AHandler>& handler);
    void unregisterHandler(handler_id handlerID);

    // Starts delivering: on a new thread, or (runOnCallingThread) on the caller until stop(). A Java-capable
    // thread is made through the platform's thread-creation hook. INVALID_OPERATION when already started.
    status_t start(bool runOnCallingThread = false, bool canCallJava = false, int32_t priority = PRIORITY_DEFAULT);
    // Stops delivering and drops queued messages. From another thread it waits for the looper thread to
    // end; from a handler running on this looper it returns at once and the thread ends after that handler.
    status_t stop();

    // Monotonic time in microseconds.
    static int64_t GetNowUs();

protected:
    ~ALooper() override;

private:
    friend struct AMessage;
    class LooperThread;
    struct State;

    void post(const sp<AMessage>& msg, int64_t delayUs);
    // One turn of the loop of the run `generation`; false once that run has stopped.
    bool loop(uint64_t generation);
    sp<AReplyToken> createReplyToken();
    status_t awaitResponse(const sp<AReplyToken>& replyToken, sp<AMessage>* response);
    status_t postReply(const sp<AReplyToken>& replyToken, const sp<AMessage>& msg);
    void abandonReply(const sp<AReplyToken>& replyToken);

    std::unique_ptr<State> mState;
};

}  // namespace android
