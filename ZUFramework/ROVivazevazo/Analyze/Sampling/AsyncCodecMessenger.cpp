// Receives the decoder's callback messages on a looper thread of its own, unpacks them and calls
// the handler there, one message at a time. Fences travel through the same looper, so their place
// among the callbacks tells a strategy which callbacks are older than its flush. The calls go in
// this order: initialize, then getCallbackNotifier and postFence, then finalize, which the
// destructor runs as well.
#define LOG_TAG "AsyncCodecMessenger"
#include "ROVivazevazo/Analyze/Sampling/AsyncCodecMessenger.h"

#include <media/stagefright/MediaCodec.h>
#include <utils/ThreadDefs.h>

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kLooperName = "ZU_VideoTrack_Looper";
}

// The messenger holds the handler strongly and gives it only a weak pointer back, so the two do
// not keep each other alive. A strong pointer taken and dropped during construction would delete
// the object.
AsyncCodecMessenger::AsyncCodecMessenger(const std::shared_ptr<IAsyncCodecHandler>& handler) : mHandler(handler) {
    if (mHandler)
        mHandler->setMessenger(this);
}

AsyncCodecMessenger::~AsyncCodecMessenger() { finalize(); }

void AsyncCodecMessenger::initialize() {
    MM_LOGD("[%s] %s enter");
    std::lock_guard<std::mutex> l(mLock);
    if (mLooper != nullptr)
        return;
    mLooper = new android::ALooper;
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(this);
}

// The looper is taken out under mLock, so of two calls only one stops it, and a postFence from
// then on returns false.
void AsyncCodecMessenger::finalize() {
    android::sp<android::ALooper> looper;
    {
        std::lock_guard<std::mutex> l(mLock);
        looper = mLooper;
        mLooper = nullptr;
    }
    if (looper == nullptr)
        return;
    // Stopping waits for the looper's thread, so it happens outside mLock. Otherwise a seek could
    // hold the strategy's locks while waiting for mLock in postFence, and a callback waiting for
    // those locks would never let the thread end.
    looper->stop();
    // This clears the handler's id, so that a later initialize can register it with a new looper.
    looper->unregisterHandler(id());
}

// The message takes its looper from the handler when it is built, so initialize has to come first.
android::sp<android::AMessage> AsyncCodecMessenger::getCallbackNotifier() {
    return new android::AMessage(kWhatCallbackNotify, this);
}

bool AsyncCodecMessenger::postFence(uint32_t fence) {
    std::lock_guard<std::mutex> l(mLock);
    if (mLooper == nullptr)
        return false;
    android::sp<android::AMessage> msg = new android::AMessage(kWhatFence, this);
    // The number travels as a signed value and is cast back on arrival: 4294967295 is sent as -1
    // and read as 4294967295 again.
    msg->setInt32("fence", static_cast<int32_t>(fence));
    msg->post();
    return true;
}

void AsyncCodecMessenger::onMessageReceived(const android::sp<android::AMessage>& msg) {
    if (msg->what() == kWhatFence && mHandler) {
        int32_t fence = 0;
        msg->findInt32("fence", &fence);
        mHandler->handleFence(static_cast<uint32_t>(fence));
        return;
    }
    if (msg->what() != kWhatCallbackNotify || !mHandler)
        return;
    int32_t callbackId = 0;
    if (!msg->findInt32("callbackID", &callbackId)) {
        MM_LOGE("[%s] %s callback without callbackID dropped");
        return;
    }
    switch (callbackId) {
        case android::MediaCodec::CB_INPUT_AVAILABLE: {
            MM_LOGD("[%s] %s CB_INPUT_AVAILABLE");
            int32_t index = 0;
            if (msg->findInt32("index", &index))
                mHandler->handleInputBuffer(index);
            break;
        }
        case android::MediaCodec::CB_OUTPUT_AVAILABLE: {
            MM_LOGD("[%s] %s CB_OUTPUT_AVAILABLE");
            int32_t index = 0, flags = 0;
            size_t offset = 0, size = 0;
            int64_t timeUs = 0;
            // All five fields are required; a record built from defaults could name buffer 0 by
            // mistake.
            if (!msg->findInt32("index", &index) || !msg->findSize("offset", &offset) ||
                !msg->findSize("size", &size) || !msg->findInt64("timeUs", &timeUs) ||
                !msg->findInt32("flags", &flags)) {
                MM_LOGE("[%s] %s incomplete output callback dropped");
                break;
            }
            auto info = std::make_shared<ZUMediaCodecBufferInfo>();
            info->index = static_cast<size_t>(index);
            info->offset = static_cast<int32_t>(offset);
            info->size = static_cast<int32_t>(size);
            info->presentationTimeUs = timeUs;
            info->flags = static_cast<uint32_t>(flags);
            // Zero marks a decoded buffer, as opposed to a format-change record, which carries
            // kFormatChanged here.
            info->err = 0;
            mHandler->handleOutputBuffer(info);
            break;
        }
        case android::MediaCodec::CB_ERROR: {
            MM_LOGD("[%s] %s CB_ERROR");
            int32_t err = 0;
            msg->findInt32("err", &err);
            mHandler->handleError(err);
            break;
        }
        case android::MediaCodec::CB_OUTPUT_FORMAT_CHANGED:
            MM_LOGD("[%s] %s CB_OUTPUT_FORMAT_CHANGED");
            mHandler->handleFormatChanged();
            break;
        default:
            __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, "[%s] undefined callback id %d", kLogModule, callbackId);
            break;
    }
}

}  // namespace ROVivazevazo
