// One pending synchronous request. Made by the target's looper; read and written only under that
// looper's reply lock (the replier's thread stores the reply, the waiting sender takes it).
#pragma once

#include <memory>

namespace VUVurevoruvo {

class Looper;
class Task;

class ReplyToken : public std::enable_shared_from_this<ReplyToken> {
public:
    explicit ReplyToken(const std::shared_ptr<Looper>& looper);

    std::shared_ptr<Looper> getLooper() const { return mLooper.lock(); }
    // 0, or -16 when the token has been replied to already. Called under the looper's reply lock.
    int setReply(const std::shared_ptr<Task>& reply);
    // Moves the reply out once it is there; false while none has been posted.
    bool retrieveReply(std::shared_ptr<Task>* reply);

private:
    std::weak_ptr<Looper> mLooper;
    std::shared_ptr<Task> mReply;
    bool mReplied;
};

}  // namespace VUVurevoruvo
