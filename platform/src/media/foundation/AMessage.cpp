// Stands in for the platform media framework's message: named typed entries in a small vector,
// delivered through the target handler's looper.
#include <media/stagefright/foundation/AMessage.h>

// Set before log/log.h is included, because that header falls back to a default tag when none is
// defined.
#define LOG_TAG "AMessage"
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <log/log.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AReplyToken.h>
#include <string>
#include <vector>

namespace android {

namespace {
// Entry name under which a reply token travels inside the message itself. postAndAwaitResponse,
// senderAwaitsResponse and deliver all use it, so an entry a caller stores under this name would
// be taken for a token.
const char* const kReplyIdKey = "replyID";
}

// One named value. The type tag decides where the value lives: plain numbers, pointers and
// rectangles in the union, strings in str, reference-counted things in ref. Readers must check the
// tag first, since the union doesn't record which member was written.
struct AMessage::Item {
    std::string name;
    Type type = kTypeInt32;
    union {
        int32_t int32Value;
        int64_t int64Value;
        size_t sizeValue;
        float floatValue;
        double doubleValue;
        void* ptrValue;
        struct {
            int32_t left, top, right, bottom;
        } rectValue;
    } u{};
    // Holds a strong reference, so the entry keeps its object alive until it is overwritten,
    // removed or cleared. The tag is what makes the later static_cast back to ABuffer or AMessage
    // valid.
    sp<RefBase> ref;  // object, message and buffer entries
    std::string str;  // string entries
};

// Entries stay in insertion order and names are unique, because the setters add entries through
// allocateItem. Lookups are linear scans.
struct AMessage::Items {
    std::vector<Item> items;
};

AMessage::AMessage() : mWhat(0), mTarget(0), mItems(new Items) {}

// Starts with no target and lets setTarget fill in the id, handler and looper together; a null
// handler leaves the message without a target.
AMessage::AMessage(uint32_t what, const sp<const AHandler>& handler) : mWhat(what), mTarget(0), mItems(new Items) {
    setTarget(handler);
}

AMessage::~AMessage() = default;

// Id 0 stands for "no target". The handler and looper are held weakly, so a queued message doesn't
// keep them alive and post and deliver must promote them first. The looper is the one the handler
// has now; if the handler moves to another looper, setTarget has to be called again.
void AMessage::setTarget(const sp<const AHandler>& handler) {
    if (handler == nullptr) {
        mTarget = 0;
        mHandler.clear();
        mLooper.clear();
        return;
    }
    AHandler* h = const_cast<AHandler*>(handler.get());
    mTarget = h->id();
    mHandler = h;
    mLooper = h->getLooper();
}

void AMessage::clear() { mItems->items.clear(); }

// Returns the slot for a name, reusing an existing one so that setting a name twice replaces the
// value and keeps its position. A reused slot is emptied first, which drops the old reference or
// string even when the new value has another type. The caller must set the type. The pointer is
// good only until the next entry is added or removed, as the vector may move its items.
AMessage::Item* AMessage::allocateItem(const char* name) {
    for (Item& item : mItems->items) {
        if (item.name == name) {
            item.ref.clear();
            item.str.clear();
            item.u = {};
            return &item;
        }
    }
    mItems->items.emplace_back();
    mItems->items.back().name = name;
    return &mItems->items.back();
}

// Matches name and type together: an Int64 looked up as Int32 gives null, not a converted value.
// The scan can stop at the first equal name because names are unique. Use findAsInt64 or
// findAsFloat for converting lookups.
const AMessage::Item* AMessage::findItem(const char* name, Type type) const {
    for (const Item& item : mItems->items) {
        if (item.name == name) return item.type == type ? &item : nullptr;
    }
    return nullptr;
}

// Generates a setter and finder pair for one union member. NAME is pasted into both the method
// names and the kType tag, so the two can't disagree; Int32 gives setInt32, findInt32 and
// kTypeInt32. A failed find leaves *value untouched.
#define BASIC_TYPE(NAME, FIELD, TYPENAME)                                   \
    void AMessage::set##NAME(const char* name, TYPENAME value) {           \
        Item* item = allocateItem(name);                                    \
        item->type = kType##NAME;                                           \
        item->u.FIELD = value;                                              \
    }                                                                       \
    bool AMessage::find##NAME(const char* name, TYPENAME* value) const {   \
        const Item* item = findItem(name, kType##NAME);                     \
        if (!item) return false;                                            \
        *value = item->u.FIELD;                                             \
        return true;                                                        \
    }

BASIC_TYPE(Int32, int32Value, int32_t)
BASIC_TYPE(Int64, int64Value, int64_t)
BASIC_TYPE(Size, sizeValue, size_t)
BASIC_TYPE(Float, floatValue, float)
BASIC_TYPE(Double, doubleValue, double)
BASIC_TYPE(Pointer, ptrValue, void*)

#undef BASIC_TYPE

void AMessage::setString(const char* name, const char* s, ssize_t len) {
    Item* item = allocateItem(name);
    item->type = kTypeString;
    // A negative len means s ends at its NUL; otherwise exactly len bytes are copied. A null s
    // still creates the entry, with an empty string, so findString succeeds on it.
    if (s) item->str = len < 0 ? std::string(s) : std::string(s, static_cast<size_t>(len));
}

// Passes the size explicitly, so the text isn't measured again and an embedded NUL doesn't cut it
// short.
void AMessage::setString(const char* name, const AString& s) { setString(name, s.c_str(), static_cast<ssize_t>(s.size())); }

// Stores a reference, not a copy: later changes to the object are seen by everyone who reads the
// entry. A null object is stored too, and findObject then returns true with a null result.
void AMessage::setObject(const char* name, const sp<RefBase>& obj) {
    Item* item = allocateItem(name);
    item->type = kTypeObject;
    item->ref = obj;
}

void AMessage::setBuffer(const char* name, const sp<ABuffer>& buffer) {
    Item* item = allocateItem(name);
    item->type = kTypeBuffer;
    item->ref = buffer;
}

// The nested message is shared with the caller until dup() gives the copy its own.
void AMessage::setMessage(const char* name, const sp<AMessage>& obj) {
    Item* item = allocateItem(name);
    item->type = kTypeMessage;
    item->ref = obj;
}

void AMessage::setRect(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Item* item = allocateItem(name);
    item->type = kTypeRect;
    item->u.rectValue = {left, top, right, bottom};
}

// Looks at the name only, so it can return true where a typed find for the same name returns
// false.
bool AMessage::contains(const char* name) const {
    for (const Item& item : mItems->items) {
        if (item.name == name) return true;
    }
    return false;
}

bool AMessage::findString(const char* name, AString* value) const {
    const Item* item = findItem(name, kTypeString);
    if (!item) return false;
    *value = AString(item->str);
    return true;
}

bool AMessage::findObject(const char* name, sp<RefBase>* obj) const {
    const Item* item = findItem(name, kTypeObject);
    if (!item) return false;
    *obj = item->ref;
    return true;
}

// The cast down from RefBase relies on findItem having matched kTypeBuffer, which setBuffer pairs
// with an ABuffer. A true result can still carry a null buffer if null was stored.
bool AMessage::findBuffer(const char* name, sp<ABuffer>* buffer) const {
    const Item* item = findItem(name, kTypeBuffer);
    if (!item) return false;
    *buffer = static_cast<ABuffer*>(item->ref.get());
    return true;
}

bool AMessage::findMessage(const char* name, sp<AMessage>* obj) const {
    const Item* item = findItem(name, kTypeMessage);
    if (!item) return false;
    *obj = static_cast<AMessage*>(item->ref.get());
    return true;
}

bool AMessage::findRect(const char* name, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    const Item* item = findItem(name, kTypeRect);
    if (!item) return false;
    *left = item->u.rectValue.left;
    *top = item->u.rectValue.top;
    *right = item->u.rectValue.right;
    *bottom = item->u.rectValue.bottom;
    return true;
}

// Widens any integer entry to 64 bits. Float and double entries are refused, not rounded, and
// *value is then left alone.
bool AMessage::findAsInt64(const char* name, int64_t* value) const {
    for (const Item& item : mItems->items) {
        if (item.name != name) continue;
        switch (item.type) {
            case kTypeInt64: *value = item.u.int64Value; return true;
            case kTypeInt32: *value = item.u.int32Value; return true;
            case kTypeSize: *value = static_cast<int64_t>(item.u.sizeValue); return true;
            default: return false;
        }
    }
    return false;
}

// Converts any numeric entry to float, which can lose precision: a float holds 24 significant
// bits, so the Int32 value 16777217 comes back as 16777216.
bool AMessage::findAsFloat(const char* name, float* value) const {
    for (const Item& item : mItems->items) {
        if (item.name != name) continue;
        switch (item.type) {
            case kTypeFloat: *value = item.u.floatValue; return true;
            case kTypeDouble: *value = static_cast<float>(item.u.doubleValue); return true;
            case kTypeInt64: *value = static_cast<float>(item.u.int64Value); return true;
            case kTypeInt32: *value = static_cast<float>(item.u.int32Value); return true;
            case kTypeSize: *value = static_cast<float>(item.u.sizeValue); return true;
            default: return false;
        }
    }
    return false;
}

// Queues this message on the target's looper after delayUs microseconds. Only the looper is
// checked here; whether the handler still exists is checked in deliver, since it may go away while
// the message waits.
status_t AMessage::post(int64_t delayUs) {
    sp<ALooper> looper = mLooper.promote();
    if (looper == nullptr) {
        // A message without a target (or whose looper is gone) is dropped: posting it does nothing.
        if (mTarget != 0) ALOGW("failed to post message as target looper for handler %d is gone.", mTarget);
        return NAME_NOT_FOUND;
    }
    looper->post(this, delayUs);
    return OK;
}

status_t AMessage::postAndAwaitResponse(sp<AMessage>* response) {
    sp<ALooper> looper = mLooper.promote();
    if (looper == nullptr) {
        ALOGW("failed to post message as target looper for handler %d is gone.", mTarget);
        return NAME_NOT_FOUND;
    }
    // The token must be in the message before it is posted, as the handler may run on the looper's
    // thread at once and look for it. The wait then ends when postReply answers the same token, or
    // when deliver abandons it because the handler is gone.
    sp<AReplyToken> token = looper->createReplyToken();
    setObject(kReplyIdKey, token);
    looper->post(this, 0);
    return looper->awaitResponse(token, response);
}

// Takes the token out of the message, so a second call on the same message returns false. The
// handler must keep the returned token and pass it to postReply, or the sender goes on waiting.
bool AMessage::senderAwaitsResponse(sp<AReplyToken>* replyID) {
    sp<RefBase> obj;
    if (!findObject(kReplyIdKey, &obj) || obj == nullptr) return false;
    // The local obj still holds a strong reference, so the token survives the removal of its
    // entry.
    removeEntryByName(kReplyIdKey);
    if (replyID) *replyID = static_cast<AReplyToken*>(obj.get());
    return true;
}

// Called on the reply message, not the request. The route comes from the token's looper, so a
// reply needs no target of its own.
status_t AMessage::postReply(const sp<AReplyToken>& replyID) {
    if (replyID == nullptr) {
        ALOGW("failed to post reply to a NULL token");
        return BAD_VALUE;
    }
    sp<ALooper> looper = replyID->getLooper();
    if (looper == nullptr) {
        ALOGW("failed to post reply as target looper is gone.");
        return NAME_NOT_FOUND;
    }
    return looper->postReply(replyID, this);
}

void AMessage::deliver() {
    sp<AHandler> handler = mHandler.promote();
    // The id is compared as well as the pointer, so the message reaches only a handler that still
    // carries the id recorded by setTarget.
    if (handler == nullptr || mTarget == 0 || handler->id() != mTarget) {
        ALOGW("failed to deliver message as target handler %d is gone.", mTarget);
        // A sender waiting for this message's reply would otherwise wait forever.
        sp<RefBase> obj;
        sp<ALooper> looper = mLooper.promote();
        if (looper != nullptr && findObject(kReplyIdKey, &obj) && obj != nullptr) {
            looper->abandonReply(static_cast<AReplyToken*>(obj.get()));
        }
        return;
    }
    handler->deliverMessage(this);
}

// Copies every entry over this message's own, replacing entries of the same name. Objects and
// buffers are shared by reference; nested messages are shared too unless deepMessages is set. The
// two messages must be different, because allocateItem empties an equally named slot before it is
// filled and would wipe the very entry being read.
void AMessage::copyItemsFrom(const AMessage& other, bool deepMessages) {
    for (const Item& from : other.mItems->items) {
        Item* to = allocateItem(from.name.c_str());
        to->type = from.type;
        to->u = from.u;
        to->str = from.str;
        if (deepMessages && from.type == kTypeMessage && from.ref != nullptr) {
            to->ref = static_cast<AMessage*>(from.ref.get())->dup();
        } else {
            to->ref = from.ref;
        }
    }
}

// Copies the weak target fields directly instead of calling setTarget, which would need a live
// handler. Nested messages are duplicated recursively, so changing entries in the copy leaves the
// original's alone, while buffers and objects remain shared.
sp<AMessage> AMessage::dup() const {
    sp<AMessage> msg = new AMessage(mWhat, nullptr);
    msg->mTarget = mTarget;
    msg->mHandler = mHandler;
    msg->mLooper = mLooper;
    msg->copyItemsFrom(*this, true);
    return msg;
}

// Merges other's entries into this one, with other winning on equal names: {a=1, b=2} extended by
// {b=3, c=4} becomes {a=1, b=3, c=4}. The target and what code don't change.
void AMessage::extend(const sp<AMessage>& other) {
    if (other != nullptr && other.get() != this) copyItemsFrom(*other, false);
}

namespace {

// Splits the code into bytes from the highest down and shows them as text only if all four are
// printable: 0x61626364 gives 'abcd', while 5 has zero bytes and gives 0x00000005.
AString fourccOrHex(uint32_t what) {
    char c[4] = {static_cast<char>(what >> 24), static_cast<char>(what >> 16), static_cast<char>(what >> 8),
                 static_cast<char>(what)};
    bool printable = true;
    for (char ch : c) printable = printable && isprint(static_cast<unsigned char>(ch));
    if (printable) return AStringPrintf("'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    return AStringPrintf("0x%08x", what);
}

}  // namespace

AString AMessage::debugString(int32_t indent) const {
    AString s = "AMessage(what = ";
    s.append(fourccOrHex(mWhat));
    if (mTarget != 0) s.append(AStringPrintf(", target = %d", mTarget));
    s.append(") = {\n");
    const std::string pad(static_cast<size_t>(indent + 2), ' ');
    for (const Item& item : mItems->items) {
        s.append(pad.c_str());
        switch (item.type) {
            case kTypeInt32: s.append(AStringPrintf("int32_t %s = %d", item.name.c_str(), item.u.int32Value)); break;
            case kTypeInt64:
                s.append(AStringPrintf("int64_t %s = %" PRId64, item.name.c_str(), item.u.int64Value));
                break;
            case kTypeSize: s.append(AStringPrintf("size_t %s = %zu", item.name.c_str(), item.u.sizeValue)); break;
            case kTypeFloat:
                s.append(AStringPrintf("float %s = %f", item.name.c_str(), static_cast<double>(item.u.floatValue)));
                break;
            case kTypeDouble: s.append(AStringPrintf("double %s = %f", item.name.c_str(), item.u.doubleValue)); break;
            case kTypePointer: s.append(AStringPrintf("void *%s = %p", item.name.c_str(), item.u.ptrValue)); break;
            case kTypeString:
                s.append(AStringPrintf("string %s = \"%s\"", item.name.c_str(), item.str.c_str()));
                break;
            case kTypeObject:
                s.append(AStringPrintf("RefBase *%s = %p", item.name.c_str(), static_cast<void*>(item.ref.get())));
                break;
            case kTypeBuffer: {
                const ABuffer* b = static_cast<const ABuffer*>(item.ref.get());
                s.append(AStringPrintf("ABuffer *%s = %zu bytes", item.name.c_str(), b ? b->size() : 0));
                break;
            }
            case kTypeMessage: {
                s.append(AStringPrintf("AMessage %s = ", item.name.c_str()));
                const AMessage* m = static_cast<const AMessage*>(item.ref.get());
                // The nested text starts after the pad (indent + 2), "AMessage " (9), the name and
                // " = " (3), hence name length + 14. With indent 0 and the name "fmt" that is
                // column 17, where the nested closing brace lines up.
                s.append(m ? m->debugString(indent + static_cast<int32_t>(item.name.size()) + 14) : AString("NULL"));
                break;
            }
            case kTypeRect:
                s.append(AStringPrintf("Rect %s(%d, %d, %d, %d)", item.name.c_str(), item.u.rectValue.left,
                                       item.u.rectValue.top, item.u.rectValue.right, item.u.rectValue.bottom));
                break;
        }
        s.append("\n");
    }
    s.append(std::string(static_cast<size_t>(indent), ' ').c_str());
    s.append("}");
    return s;
}

size_t AMessage::countEntries() const { return mItems->items.size(); }

// The returned name belongs to the entry, so it must be copied if it is needed after the message
// is changed. An index past the end gives null and sets the type to kTypeInt32, so the name is
// what tells failure.
const char* AMessage::getEntryNameAt(size_t index, Type* type) const {
    if (index >= mItems->items.size()) {
        if (type) *type = kTypeInt32;
        return nullptr;
    }
    if (type) *type = mItems->items[index].type;
    return mItems->items[index].name.c_str();
}

// Later entries move down by one: after removing index 1 of a, b, c, the entry c is at index 1. A
// loop that removes while counting up must not advance after a removal.
status_t AMessage::removeEntryAt(size_t index) {
    if (index >= mItems->items.size()) return BAD_INDEX;
    mItems->items.erase(mItems->items.begin() + static_cast<std::ptrdiff_t>(index));
    return OK;
}

status_t AMessage::removeEntryByName(const char* name) {
    for (size_t i = 0; i < mItems->items.size(); ++i) {
        if (mItems->items[i].name == name) return removeEntryAt(i);
    }
    return BAD_INDEX;
}

}  // namespace android
