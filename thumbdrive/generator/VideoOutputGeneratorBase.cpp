#define LOG_TAG "VideoOutputGeneratorBase"
#include "generator/VideoOutputGeneratorBase.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AReplyToken.h>

#include "output/OutputUtils.h"

namespace android {

VideoOutputGeneratorBase::VideoOutputGeneratorBase(const sp<AMessage>& notify, const sp<FrameSource>& source,
                                                   const sp<OutputBufferQueue>& queue)
    : mNotify(notify), mOutputBufferQueue(queue), mFrameSource(source) {}

VideoOutputGeneratorBase::~VideoOutputGeneratorBase() {
    if (mLooper != nullptr) {
        mLooper->unregisterHandler(id());
        mLooper->stop();
    }
}

void VideoOutputGeneratorBase::init() {
    mLooper = new ALooper;
    mLooper->setName("VFDOutGenLooper");
    mLooper->start(false, false, PRIORITY_DEFAULT);
    mLooper->registerHandler(this);
}

void VideoOutputGeneratorBase::setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info) {
    mDstWidth = info.width;
    mDstHeight = info.height;
    mKeepAspectRatio = info.keepAspectRatio;
}

void VideoOutputGeneratorBase::configure(const sp<AMessage>& format) {
    sp<AMessage> msg = new AMessage(kWhatConfigure, this);
    msg->setMessage("format", format);
    msg->post();
}

status_t VideoOutputGeneratorBase::start() { return postAndAwaitResult(new AMessage(kWhatStart, this)); }
status_t VideoOutputGeneratorBase::stop() { return postAndAwaitResult(new AMessage(kWhatStop, this)); }
status_t VideoOutputGeneratorBase::resume() { return postAndAwaitResult(new AMessage(kWhatResume, this)); }
status_t VideoOutputGeneratorBase::flush() { return postAndAwaitResult(new AMessage(kWhatFlush, this)); }

void VideoOutputGeneratorBase::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatConfigure: {
            sp<AMessage> format;
            CHECK(msg->findMessage("format", &format));
            onConfigure(format);
            return;
        }
        case kWhatStart:
        case kWhatResume:
        case kWhatStop:
        case kWhatFlush: {
            sp<AReplyToken> replyID;
            CHECK(msg->senderAwaitsResponse(&replyID));
            if (msg->what() == kWhatStart) {
                onStart();
            } else if (msg->what() == kWhatResume) {
                onResume();
            } else if (msg->what() == kWhatStop) {
                onStop();
            } else {
                onFlush();
            }
            (new AMessage)->postReply(replyID);
            return;
        }
        default:
            TRESPASS();
    }
}

void VideoOutputGeneratorBase::handleError(int32_t err) {
    ALOGE("handleError");
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatError);
    notify->setInt32("err", err);
    notify->post();
}

void VideoOutputGeneratorBase::notifyFormatChanged(const sp<AMessage>& format) {
    ALOGI("notifyFormatChanged");
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatFormatChanged);
    notify->setMessage("format", format);
    notify->post();
}

void VideoOutputGeneratorBase::notifyDecodingCompleted(size_t count) {
    ALOGI("notifyDecodingCompleted, frameCount(%zu)", count);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatDecodingCompleted);
    notify->setSize("frame-count", count);
    notify->post();
}

}  // namespace android
