// The platform media framework's message: a 32-bit "what" code (often a four-character code stored
// big-endian, 'abcd'), a target handler, and named typed entries. Messages are posted to the target's
// looper, optionally delayed or awaiting a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AReplyToken.h>
#include <media/stagefright/foundation/AString.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

struct ABuffer;
struct ALooper;

struct AMessage : public RefBase {
    enum Type {
        kTypeInt32,
        kTypeInt64,
        kTypeSize,
        kTypeFloat,
        kTypeDouble,
        kTypePointer,
        kTypeString,
        kTypeObject,
        kTypeMessage,
        kTypeRect,
        kTypeBuffer,
    };

    AMessage();
    AMessage(uint32_t what, const sp<const AHandler>& handler);

    void setWhat(uint32_t what) { mWhat = what; }
    uint32_t what() const { return mWhat; }

    // Addresses the message to `handler` on the looper it is registered with (null: no target).
    void setTarget(const sp<const AHandler>& handler);
    // Removes every entry.
    void clear();

    // Setters replace an entry of the same name, whatever its type.
    void setInt32(const char* name, int32_t value);
    void setInt64(const char* name, int64_t value);
    void setSize(const char* name, size_t value);
    void setFloat(const char* name, float value);
    void setDouble(const char* name, double value);
    void setPointer(const char* name, void* value);
    void setString(const char* name, const char* s, ssize_t len = -1);
    void setString(const char* name, const AString& s);
    void setObject(const char* name, const sp<RefBase>& obj);
    void setBuffer(const char* name, const sp<ABuffer>& buffer);
    void setMessage(const char* name, const sp<AMessage>& obj);
    void setRect(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom);

    bool contains(const char* name) const;

    // Finders return false when the entry is missing or has another type.
    bool findInt32(const char* name, int32_t* value) const;
    bool findInt64(const char* name, int64_t* value) const;
    bool findSize(const char* name, size_t* value) const;
    bool findFloat(const char* name, float* value) const;
    bool findDouble(const char* name, double* value) const;
    bool findPointer(const char* name, void** value) const;
    bool findString(const char* name, AString* value) const;
    bool findObject(const char* name, sp<RefBase>* obj) const;
    bool findBuffer(const char* name, sp<ABuffer>* buffer) const;
    bool findMessage(const char* name, sp<AMessage>* obj) const;
    bool findRect(const char* name, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // Integer or floating entries converted.
    bool findAsInt64(const char* name, int64_t* value) const;
    bool findAsFloat(const char* name, float* value) const;

    // Queues the message on its target's looper; NAME_NOT_FOUND (and nothing posted) without a live target.
    status_t post(int64_t delayUs = 0);
    // Posts and blocks until the handler replies; the post status (NAME_NOT_FOUND when there is no live
    // target, or when the looper stops or the handler is gone before the reply), else OK with `response`.
    status_t postAndAwaitResponse(sp<AMessage>* response);
    // On the handler's side: true with the token when the sender waits; false (token untouched) otherwise.
    // The token is handed out once.
    bool senderAwaitsResponse(sp<AReplyToken>* replyID);
    // Sends this message as the reply; BAD_VALUE for a null token, NAME_NOT_FOUND when the sender's looper is
    // gone, -EBUSY when the token was answered already.
    status_t postReply(const sp<AReplyToken>& replyID);

    // A copy: same what and target; nested messages are copied, buffers and objects shared.
    sp<AMessage> dup() const;
    // Copies every entry of `other` into this message, replacing entries of the same name.
    void extend(const sp<AMessage>& other);

    AString debugString(int32_t indent = 0) const;

    size_t countEntries() const;
    const char* getEntryNameAt(size_t index, Type* type) const;
    status_t removeEntryAt(size_t index);
    status_t removeEntryByName(const char* name);

protected:
    ~AMessage() override;

private:
    friend struct ALooper;
    struct Item;

    // Runs on the target looper's thread.
    void deliver();
    Item* allocateItem(const char* name);
    const Item* findItem(const char* name, Type type) const;
    void copyItemsFrom(const AMessage& other, bool deepMessages);

    uint32_t mWhat;
    int32_t mTarget;
    wp<AHandler> mHandler;
    wp<ALooper> mLooper;
    struct Items;
    std::unique_ptr<Items> mItems;
};

}  // namespace android
