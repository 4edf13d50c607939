// Holds the single reply of one request, from setReply() by the replier to retrieveReply() by the
// waiting sender.
#define LOG_TAG "Task"
#include "VUVurevoruvo/ReplyToken.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

namespace VUVurevoruvo {

namespace {
constexpr int kDuplicateReply = -16;
}

ReplyToken::ReplyToken(const std::shared_ptr<Looper>& looper) : mLooper(looper), mReplied(false) {}

int ReplyToken::setReply(const std::shared_ptr<Task>& reply) {
    // mReplied stays set after the reply has been taken, so a late second reply is refused too.
    if (mReplied) {
        ALOGE("trying to post a duplicate reply");
        return kDuplicateReply;
    }
    CHECK(mReply == nullptr);
    mReply = reply;
    mReplied = true;
    return 0;
}

bool ReplyToken::retrieveReply(std::shared_ptr<Task>* reply) {
    if (!mReplied) return false;
    *reply = std::move(mReply);
    mReply.reset();
    return true;
}

}  // namespace VUVurevoruvo
