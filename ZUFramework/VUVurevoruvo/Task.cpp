// Implements a message made of a code, a target handler and a list of uniquely named, typed items.
// Setters go through allocateItem(), which reuses or adds the item of that name, and typed finders
// through findItem(), which wants name and type to match. post() hands the task to the target's
// looper, whose thread calls deliver(). For a synchronous call the task carries a reply token as
// one of its items; the handler takes it out with senderAwaitsResponse() and answers with
// postReply(), which wakes the sender. Handler and looper are held weakly, so either may be gone
// at each step.
#define LOG_TAG "Task"
#include "VUVurevoruvo/Task.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "VUVurevoruvo/AData.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/TaskBuffer.h"
#include "VUVurevoruvo/TaskHandler.h"

namespace VUVurevoruvo {

namespace {

constexpr int kNameNotFound = -2;
constexpr int kNoMemory = -12;
constexpr int kAlreadyExists = -17;
constexpr int kBadValue = -22;
constexpr int kNotRunning = -32;
constexpr int kBadIndex = -75;
constexpr int kBadType = INT32_MIN + 1;
// Returned by postAndAwaitResult() when there is no integer \"err\" to report; a handler that puts
// this value in \"err\" cannot be told apart from that case.
constexpr int32_t kNoErrValue = INT32_MIN;
constexpr int32_t kRejectedValueMarker = static_cast<int32_t>(0xDEADDEAD);
constexpr size_t kMaxDebugBufferBytes = 64;
constexpr int32_t kNestedTaskIndentExtra = 14;
// Reserved item name: senderAwaitsResponse() casts whatever shared pointer it finds here to a
// ReplyToken, so callers must not store another type under it.
constexpr const char* kReplyIdKey = "replyID";

const char kWhitespace[] =
    "                                        "
    "                                        ";

void appendIndent(std::string* s, int32_t indent) {
    // sizeof counts the terminator, so the largest indent allowed is the number of blanks in the
    // table. A negative indent becomes a huge size_t and fails the same check, which is fatal.
    CHECK((size_t) indent < sizeof(kWhitespace));
    s->append(kWhitespace, indent);
}

// True when all four bytes are printable ASCII, 32 to 126: 0x61626364 passes and is shown as
// 'abcd', while 0x00000001 fails on its first byte.
bool isFourcc(uint32_t what) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned c = (what >> shift) & 0xff;
        if (c < 32 || c > 126) return false;
    }
    return true;
}

}  // namespace

// Formats twice: the first pass only measures, the second writes. The first pass uses up ap, hence
// the copy. For \"%d\" with 42 it measures 2, the buffer gets 3 bytes for the terminator, and the
// result is cut back to 2. A formatting error gives an empty string.
std::string StringPrintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string result;
    if (n >= 0) {
        result.resize(static_cast<size_t>(n) + 1);
        if (vsnprintf(&result[0], result.size(), format, ap2) == n) {
            result.resize(static_cast<size_t>(n));
        } else {
            result.clear();
        }
    }
    va_end(ap2);
    return result;
}

// ---- Item

Task::Item::Item() : mNameLength(0), mType(kTypeInt) {
    u.int64Value = 0;
    mShortName[0] = '\0';
}

// Copies exactly len bytes, so name need not be terminated. Names up to kShortName bytes live
// inside the item and need no allocation; mShortName must have room for one byte more.
void Task::Item::setName(const char* name, size_t len) {
    if (len <= kShortName) {
        memcpy(mShortName, name, len);
        mShortName[len] = '\0';
        mLongName.clear();
    } else {
        mLongName.assign(name, len);
    }
    mNameLength = len;
}

void Task::Item::copyName(const Item& other) {
    memcpy(mShortName, other.mShortName, sizeof(mShortName));
    mLongName = other.mLongName;
    mNameLength = other.mNameLength;
}

Task::Item::~Item() { freeValue(); }

// The union is copied bit by bit, so a string pointer or a strong reference changes owner without
// being copied or counted again.
Task::Item::Item(Item&& other) noexcept
    : u(other.u),
      mLongName(std::move(other.mLongName)),
      mNameLength(other.mNameLength),
      mType(other.mType),
      mSharedValue(std::move(other.mSharedValue)),
      mCallback(std::move(other.mCallback)) {
    memcpy(mShortName, other.mShortName, sizeof(mShortName));
    other.mType = kTypeInt;  // the value now belongs to this item
}

Task::Item& Task::Item::operator=(Item&& other) noexcept {
    if (this != &other) {
        freeValue();
        u = other.u;
        memcpy(mShortName, other.mShortName, sizeof(mShortName));
        mLongName = std::move(other.mLongName);
        mNameLength = other.mNameLength;
        mType = other.mType;
        mSharedValue = std::move(other.mSharedValue);
        mCallback = std::move(other.mCallback);
        // Without this the source's destructor would free the string or drop the reference a
        // second time.
        other.mType = kTypeInt;
    }
    return *this;
}

// Releases what the type says the item owns and returns it to the neutral int 0, so a repeated
// call does no harm. The name stays, which lets allocateItem() and setEntryAt() refill the item in
// place.
void Task::Item::freeValue() {
    switch (mType) {
        case kTypeString:
            delete u.stringValue;
            break;
        case kTypeObject:
            if (u.refValue != nullptr) u.refValue->decStrong(this);
            break;
        case kTypeTask:
        case kTypeBuffer:
        case kTypeSharedPtr:
            mSharedValue.reset();
            break;
        case kTypeFunctionPtr:
            mCallback = nullptr;
            break;
        default:
            break;
    }
    u.int64Value = 0;
    mType = kTypeInt;
}

// ---- construction and target

Task::Task() : mWhat(0), mTarget(0) {}

Task::Task(uint32_t what, const std::shared_ptr<TaskHandler>& handler) : mWhat(what), mTarget(0) {
    setTarget(handler);
}

Task::~Task() { clear(); }

// Takes the handler's id and looper as they are now. A handler registered afterwards does not
// update the task, so register it first or set the target again.
void Task::setTarget(const std::shared_ptr<TaskHandler>& handler) {
    if (handler == nullptr) {
        mTarget = 0;
        mHandler.reset();
        mLooper.reset();
    } else {
        mTarget = handler->id();
        mHandler = handler->weak_from_this();
        mLooper = handler->getLooper();
    }
}

// Drops the items but keeps the code and the target, so the task can be filled again.
void Task::clear() { mItems.clear(); }

// ---- items

size_t Task::findItemIndex(const char* name, size_t len) const {
    // Linear search that returns mItems.size() when the name is absent; callers test for that.
    // Comparing lengths first keeps memcmp() within both names: \"ab\" against \"abc\" stops at 2
    // versus 3.
    size_t i = 0;
    for (; i < mItems.size(); i++) {
        if (len == mItems[i].mNameLength && memcmp(mItems[i].name(), name, len) == 0) break;
    }
    return i;
}

const Task::Item* Task::findItemByName(const char* name) const {
    size_t i = findItemIndex(name, strlen(name));
    return i < mItems.size() ? &mItems[i] : nullptr;
}

// Returns an item in the neutral state, ready for the caller to set value and type. A name already
// present keeps its slot and loses its old value, which is what keeps names unique. The pointer
// holds until the next item is added or removed, since the vector may then move its items.
Task::Item* Task::allocateItem(const char* name) {
    size_t len = strlen(name);
    size_t i = findItemIndex(name, len);
    if (i < mItems.size()) {
        Item* item = &mItems[i];
        item->freeValue();
        return item;
    }
    // Exceeding the item limit is fatal, not an error return; overwriting an existing name is not
    // counted against it.
    CHECK(mItems.size() < kMaxNumItems);
    if (mItems.capacity() == 0) mItems.reserve(kFirstItems);
    mItems.emplace_back();
    Item* item = &mItems.back();
    item->setName(name, len);
    return item;
}

// A name present with another type counts as not found: an item set with setInt() is invisible to
// findLong(). findAsLong() and findAsFloat() are the converting lookups.
const Task::Item* Task::findItem(const char* name, Type type) const {
    const Item* item = findItemByName(name);
    return (item != nullptr && item->mType == type) ? item : nullptr;
}

bool Task::contains(const char* name) const { return findItemByName(name) != nullptr; }

// Defines the setter and finder for one plain type; NAME also picks the tag, so Bool pairs with
// kTypeBool. These values own nothing and can be copied straight through the union. On a miss the
// finder leaves the output untouched.
#define TASK_BASIC_TYPE(NAME, FIELD, TYPENAME)                  \
    void Task::set##NAME(const char* name, TYPENAME value) {    \
        Item* item = allocateItem(name);                        \
        item->mType = kType##NAME;                              \
        item->u.FIELD = value;                                  \
    }                                                           \
    bool Task::find##NAME(const char* name, TYPENAME* value) const { \
        const Item* item = findItem(name, kType##NAME);         \
        if (item == nullptr) return false;                      \
        *value = item->u.FIELD;                                 \
        return true;                                            \
    }

TASK_BASIC_TYPE(Bool, boolValue, bool)
TASK_BASIC_TYPE(Int, int32Value, int32_t)
TASK_BASIC_TYPE(Long, int64Value, int64_t)
TASK_BASIC_TYPE(Size, sizeValue, size_t)
TASK_BASIC_TYPE(Float, floatValue, float)
TASK_BASIC_TYPE(Double, doubleValue, double)
TASK_BASIC_TYPE(Pointer, ptrValue, void*)

#undef TASK_BASIC_TYPE

void Task::setString(const char* name, const char* s, ssize_t len) {
    Item* item = allocateItem(name);
    // A negative len means s ends at its terminator; otherwise exactly len bytes are copied,
    // embedded zeros included. The type changes only once the string exists, so the item never
    // claims a string it does not have.
    item->u.stringValue = len < 0 ? new std::string(s) : new std::string(s, static_cast<size_t>(len));
    item->mType = kTypeString;
}

void Task::setString(const char* name, const std::string& s) { setString(name, s.data(), s.size()); }

bool Task::findString(const char* name, std::string* value) const {
    const Item* item = findItem(name, kTypeString);
    if (item == nullptr) return false;
    *value = *item->u.stringValue;
    return true;
}

void Task::setObject(const char* name, const android::sp<android::RefBase>& obj) {
    Item* item = allocateItem(name);
    item->u.refValue = obj.get();
    // The item's own strong reference, paired with decStrong() in freeValue(). A null object is
    // stored as well and is found again as null.
    if (obj != nullptr) obj->incStrong(item);
    item->mType = kTypeObject;
}

bool Task::findObject(const char* name, android::sp<android::RefBase>* obj) const {
    const Item* item = findItem(name, kTypeObject);
    if (item == nullptr) return false;
    *obj = item->u.refValue;
    return true;
}

// Stores a reference, not a copy: later changes to the nested task show through this one. Task,
// buffer and plain shared pointers use the same untyped mSharedValue, and the type tag is what
// makes the cast in the finders valid.
void Task::setTask(const char* name, const std::shared_ptr<Task>& task) {
    Item* item = allocateItem(name);
    item->mSharedValue = task;
    item->mType = kTypeTask;
}

bool Task::findTask(const char* name, std::shared_ptr<Task>* task) const {
    const Item* item = findItem(name, kTypeTask);
    if (item == nullptr) return false;
    *task = std::static_pointer_cast<Task>(item->mSharedValue);
    return true;
}

void Task::setRect(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Item* item = allocateItem(name);
    item->u.rectValue = Rect{left, top, right, bottom};
    item->mType = kTypeRect;
}

bool Task::findRect(const char* name, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    const Item* item = findItem(name, kTypeRect);
    if (item == nullptr) return false;
    *left = item->u.rectValue.mLeft;
    *top = item->u.rectValue.mTop;
    *right = item->u.rectValue.mRight;
    *bottom = item->u.rectValue.mBottom;
    return true;
}

void Task::setBuffer(const char* name, const std::shared_ptr<TaskBuffer>& buffer) {
    Item* item = allocateItem(name);
    item->mSharedValue = buffer;
    item->mType = kTypeBuffer;
}

bool Task::findBuffer(const char* name, std::shared_ptr<TaskBuffer>* buffer) const {
    const Item* item = findItem(name, kTypeBuffer);
    if (item == nullptr) return false;
    *buffer = std::static_pointer_cast<TaskBuffer>(item->mSharedValue);
    return true;
}

void Task::setSharedPtr(const char* name, const std::shared_ptr<void>& value) {
    Item* item = allocateItem(name);
    item->mSharedValue = value;
    item->mType = kTypeSharedPtr;
}

bool Task::findSharedPtr(const char* name, std::shared_ptr<void>* value) const {
    const Item* item = findItem(name, kTypeSharedPtr);
    if (item == nullptr) return false;
    *value = item->mSharedValue;
    return true;
}

void Task::setFunctionPtr(const char* name, const Callback& callback) {
    Item* item = allocateItem(name);
    item->mCallback = callback;
    item->mType = kTypeFunctionPtr;
}

bool Task::findFunctionPtr(const char* name, Callback* callback) const {
    const Item* item = findItem(name, kTypeFunctionPtr);
    if (item == nullptr) return false;
    *callback = item->mCallback;
    return true;
}

// Converts any numeric item to float, though not a bool. Large integers are rounded: 16777217
// comes back as 16777216.
bool Task::findAsFloat(const char* name, float* value) const {
    const Item* item = findItemByName(name);
    if (item == nullptr) return false;
    switch (item->mType) {
        case kTypeInt: *value = static_cast<float>(item->u.int32Value); return true;
        case kTypeLong: *value = static_cast<float>(item->u.int64Value); return true;
        case kTypeSize: *value = static_cast<float>(item->u.sizeValue); return true;
        case kTypeFloat: *value = item->u.floatValue; return true;
        case kTypeDouble: *value = static_cast<float>(item->u.doubleValue); return true;
        default: return false;
    }
}

// Widens an int or returns a long; a size_t, float or double item is refused.
bool Task::findAsLong(const char* name, int64_t* value) const {
    const Item* item = findItemByName(name);
    if (item == nullptr) return false;
    switch (item->mType) {
        case kTypeInt: *value = item->u.int32Value; return true;
        case kTypeLong: *value = item->u.int64Value; return true;
        default: return false;
    }
}

// ---- entry-level interface

const char* Task::getEntryNameAt(size_t index, Type* type) const {
    if (index >= mItems.size()) {
        *type = kTypeInt;
        return nullptr;
    }
    *type = mItems[index].mType;
    // Points into the item, so it holds only until the item is renamed, moved or removed.
    return mItems[index].name();
}

AData Task::getEntryAt(size_t index) const {
    AData data;
    if (index >= mItems.size()) return data;
    const Item& item = mItems[index];
    switch (item.mType) {
        case kTypeBool: data.set(item.u.boolValue); break;
        case kTypeInt: data.set(item.u.int32Value); break;
        case kTypeLong: data.set(item.u.int64Value); break;
        case kTypeSize: data.set(static_cast<uint64_t>(item.u.sizeValue)); break;
        case kTypeFloat: data.set(item.u.floatValue); break;
        case kTypeDouble: data.set(item.u.doubleValue); break;
        case kTypePointer: data.set(item.u.ptrValue); break;
        case kTypeString: data.set(*item.u.stringValue); break;
        case kTypeObject: data.set(android::sp<android::RefBase>(item.u.refValue)); break;
        case kTypeRect: data.set(item.u.rectValue); break;
        case kTypeSharedPtr: data.set(item.mSharedValue); break;
        // These three have no counterpart here and come back empty, just like an index out of
        // range; getEntryNameAt() tells the cases apart.
        case kTypeTask:
        case kTypeBuffer:
        case kTypeFunctionPtr:
            break;
    }
    return data;
}

int Task::setEntryNameAt(size_t index, const char* name) {
    if (index >= mItems.size()) return kBadIndex;
    if (name == nullptr) return kBadValue;
    Item& item = mItems[index];
    size_t len = strlen(name);
    // Renaming to the current name must succeed before the search below, which would find this
    // very item and report a duplicate.
    if (len == item.mNameLength && memcmp(item.name(), name, len) == 0) return 0;
    if (findItemIndex(name, len) < mItems.size()) return kAlreadyExists;
    item.setName(name, len);
    return 0;
}

int Task::setEntryAt(size_t index, const AData& data) {
    if (index >= mItems.size()) return kBadIndex;
    if (!data.used()) return kBadValue;
    Item* item = &mItems[index];
    // The old value is gone from here on, even when the new one is rejected below.
    item->freeValue();
    switch (data.kind()) {
        case AData::kBool: data.find(&item->u.boolValue); item->mType = kTypeBool; break;
        case AData::kInt: data.find(&item->u.int32Value); item->mType = kTypeInt; break;
        case AData::kLong: data.find(&item->u.int64Value); item->mType = kTypeLong; break;
        case AData::kUnsignedLong: {
            // Read through a 64-bit local because size_t may be narrower; on a 32-bit build the
            // upper half is dropped.
            uint64_t v = 0;
            data.find(&v);
            item->u.sizeValue = static_cast<size_t>(v);
            item->mType = kTypeSize;
            break;
        }
        case AData::kFloat: data.find(&item->u.floatValue); item->mType = kTypeFloat; break;
        case AData::kDouble: data.find(&item->u.doubleValue); item->mType = kTypeDouble; break;
        case AData::kRect: data.find(&item->u.rectValue); item->mType = kTypeRect; break;
        case AData::kString: {
            auto* s = new std::string();
            data.find(s);
            item->u.stringValue = s;
            item->mType = kTypeString;
            break;
        }
        case AData::kPointer: data.find(&item->u.ptrValue); item->mType = kTypePointer; break;
        case AData::kSharedPtr: data.find(&item->mSharedValue); item->mType = kTypeSharedPtr; break;
        case AData::kObject: {
            android::sp<android::RefBase> obj;
            data.find(&obj);
            item->u.refValue = obj.get();
            // obj gives up its reference at the end of this block, so the item needs one of its
            // own.
            if (obj != nullptr) obj->incStrong(item);
            item->mType = kTypeObject;
            break;
        }
        case AData::kTaskPtr:
        case AData::kBufferPtr:
        case AData::kEmpty:
            // A rejected kind leaves a recognizable int behind in place of the old value;
            // findInt() then reads -559030611.
            item->u.int32Value = kRejectedValueMarker;
            item->mType = kTypeInt;
            return kBadType;
    }
    return 0;
}

int Task::removeEntryAt(size_t index) {
    if (index >= mItems.size()) return kBadIndex;
    mItems[index].freeValue();
    // Fills the gap with the last item instead of shifting the rest, so order is not kept:
    // removing index 1 from A, B, C, D leaves A, D, C. A caller walking by index must look at the
    // same index again after a removal.
    if (index + 1 < mItems.size()) mItems[index] = std::move(mItems.back());
    mItems.pop_back();
    return 0;
}

int Task::removeEntryByName(const char* name) {
    if (name == nullptr) return kBadValue;
    size_t index = findEntryByName(name);
    if (index >= mItems.size()) return kBadIndex;
    return removeEntryAt(index);
}

size_t Task::findEntryByName(const char* name) const {
    // The size doubles as \"not found\", and getEntryAt() turns it into an empty value.
    if (name == nullptr) return mItems.size();
    return findItemIndex(name, strlen(name));
}

void Task::setItem(const char* name, const AData& data) {
    if (!data.used()) return;
    Item* item = allocateItem(name);
    // Nothing is added between the two calls, so the pointer still gives the item's index.
    setEntryAt(static_cast<size_t>(item - mItems.data()), data);
}

AData Task::findItem(const char* name) const { return getEntryAt(findEntryByName(name)); }

// ---- posting, delivery, replies

int Task::post(int64_t delayUs) {
    std::shared_ptr<Looper> looper = mLooper.lock();
    if (looper == nullptr) {
        ALOGW("failed to post message as target looper for handler %d is gone.", mTarget);
        return kNameNotFound;
    }
    // The queue shares this very task, so it must be owned by a shared pointer and left unchanged
    // until delivered. A return of 0 means queued, not handled.
    looper->post(shared_from_this(), delayUs);
    return 0;
}

void Task::deliver() {
    std::shared_ptr<TaskHandler> handler = mHandler.lock();
    if (handler == nullptr) {
        ALOGW("failed to deliver message as target handler %d is gone.", mTarget);
        // A waiting sender would otherwise block until its looper stops.
        std::shared_ptr<ReplyToken> replyToken;
        if (senderAwaitsResponse(&replyToken)) {
            auto reply = std::make_shared<Task>();
            // The sender's postAndAwaitResult() returns this -32 as if the handler had answered.
            reply->setInt("err", kNotRunning);
            reply->postReply(replyToken);
        }
        return;
    }
    handler->deliverTask(shared_from_this());
}

int Task::postAndAwaitResponse(std::shared_ptr<Task>* response) {
    std::shared_ptr<Looper> looper = mLooper.lock();
    if (looper == nullptr) {
        ALOGW("failed to post message as target looper for handler %d is gone.", mTarget);
        return kNameNotFound;
    }
    std::shared_ptr<ReplyToken> token = looper->createReplyToken();
    if (token == nullptr) {
        ALOGE("failed to create reply token");
        return kNoMemory;
    }
    // Must come before the post: the looper thread may deliver the task at once, and a handler
    // that finds no token would not know that someone is waiting. The token comes from the
    // target's looper because the wait and the reply must use the same lock and condition.
    setSharedPtr(kReplyIdKey, token);
    looper->post(shared_from_this(), 0);
    return looper->awaitResponse(token, response);
}

bool Task::senderAwaitsResponse(std::shared_ptr<ReplyToken>* replyToken) {
    std::shared_ptr<void> tmp;
    if (!findSharedPtr(kReplyIdKey, &tmp)) return false;
    *replyToken = std::static_pointer_cast<ReplyToken>(tmp);
    // The token is taken out, so it can be claimed once: the item stays under its name with a null
    // pointer, and a second call returns false.
    setSharedPtr(kReplyIdKey, nullptr);
    return *replyToken != nullptr;
}

// Called on the reply, with the token of the request. The token leads back to the looper on which
// the sender waits, so the reply needs no target of its own.
int Task::postReply(const std::shared_ptr<ReplyToken>& replyToken) {
    if (replyToken == nullptr) {
        ALOGW("failed to post reply to a nullptr token");
        return kNameNotFound;
    }
    std::shared_ptr<Looper> looper = replyToken->getLooper();
    if (looper == nullptr) {
        ALOGW("failed to post reply as target looper is gone.");
        return kNameNotFound;
    }
    return looper->postReply(replyToken, shared_from_this());
}

// Folds two kinds of result into one number: a failure to send or wait comes first, then the
// \"err\" item of the reply. With err = 0 in the reply it returns 0; a reply without that item
// gives INT32_MIN. *reply is written on failure too, and is then null.
int32_t postAndAwaitResult(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply) {
    std::shared_ptr<Task> response;
    int err = task->postAndAwaitResponse(&response);
    if (reply != nullptr) *reply = response;
    if (err != 0) return err;
    if (response == nullptr) return kNoErrValue;
    int32_t result;
    if (!response->findInt("err", &result)) return kNoErrValue;
    return result;
}

int32_t postAndAwaitResult(const std::shared_ptr<Task>& task) { return postAndAwaitResult(task, nullptr); }

// ---- copying and debug text

std::shared_ptr<Task> Task::dup() const {
    // The target is read afresh from the handler. If the handler is gone, the copy has no target
    // and its post() returns -2.
    auto copy = std::make_shared<Task>(mWhat, mHandler.lock());
    // With room for everything up front, the copies are not moved while the list grows.
    copy->mItems.reserve(mItems.size());
    for (const Item& from : mItems) {
        copy->mItems.emplace_back();
        Item& to = copy->mItems.back();
        to.copyName(from);
        switch (from.mType) {
            case kTypeString:
                to.u.stringValue = new std::string(*from.u.stringValue);
                break;
            case kTypeObject:
                to.u.refValue = from.u.refValue;
                if (to.u.refValue != nullptr) to.u.refValue->incStrong(&to);
                break;
            case kTypeTask: {
                auto task = std::static_pointer_cast<Task>(from.mSharedValue);
                // Nested tasks are copied at every level, so changing the copy leaves the
                // original's nested tasks alone.
                to.mSharedValue = task ? std::shared_ptr<void>(task->dup()) : nullptr;
                break;
            }
            case kTypeBuffer:
            case kTypeSharedPtr:
                // Buffers and shared pointers stay shared with the original. That includes a
                // pending reply token: both tasks can claim it, but the second reply gets -16.
                to.mSharedValue = from.mSharedValue;
                break;
            case kTypeFunctionPtr:
                to.mCallback = from.mCallback;
                break;
            default:
                to.u = from.u;
                break;
        }
        to.mType = from.mType;
    }
    return copy;
}

std::string Task::debugString(int32_t indent) const {
    std::string s = "Task(what = ";
    if (isFourcc(mWhat)) {
        s += StringPrintf("'%c%c%c%c'", (char)(mWhat >> 24), (char)((mWhat >> 16) & 0xff),
                          (char)((mWhat >> 8) & 0xff), (char)(mWhat & 0xff));
    } else {
        s += StringPrintf("0x%08x", mWhat);
    }
    if (mTarget != 0) s += StringPrintf(", target = %d", mTarget);
    s += ") = {\n";

    for (const Item& item : mItems) {
        const char* name = item.name();
        std::string line;
        switch (item.mType) {
            case kTypeBool: line = StringPrintf("bool %s = %s", name, item.u.boolValue ? "true" : "false"); break;
            case kTypeInt: line = StringPrintf("int %s = %d", name, item.u.int32Value); break;
            case kTypeLong: line = StringPrintf("long %s = %lld", name, (long long)item.u.int64Value); break;
            case kTypeSize: line = StringPrintf("size_t %s = %zu", name, item.u.sizeValue); break;
            case kTypeFloat: line = StringPrintf("float %s = %f", name, item.u.floatValue); break;
            case kTypeDouble: line = StringPrintf("double %s = %f", name, item.u.doubleValue); break;
            case kTypePointer: line = StringPrintf("void *%s = %p", name, item.u.ptrValue); break;
            case kTypeString: line = StringPrintf("string %s = \"%s\"", name, item.u.stringValue->c_str()); break;
            case kTypeObject: line = StringPrintf("RefBase *%s = %p", name, (void*)item.u.refValue); break;
            case kTypeTask: {
                auto task = std::static_pointer_cast<Task>(item.mSharedValue);
                // Moves the nested lines to the right of the text before them: at indent 0, a task
                // named \"abc\" is printed at 0 + 3 + 14 = 17. Indents add up with each level and
                // must stay within the limit of appendIndent().
                std::string nested = task ? task->debugString(indent + static_cast<int32_t>(item.mNameLength) +
                                                              kNestedTaskIndentExtra)
                                          : std::string("(null)");
                line = StringPrintf("Task %s = %s", name, nested.c_str());
                break;
            }
            case kTypeRect:
                line = StringPrintf("Rect %s(%d, %d, %d, %d)", name, item.u.rectValue.mLeft, item.u.rectValue.mTop,
                                    item.u.rectValue.mRight, item.u.rectValue.mBottom);
                break;
            case kTypeBuffer: {
                auto buffer = std::static_pointer_cast<TaskBuffer>(item.mSharedValue);
                if (buffer != nullptr && buffer->data() != nullptr && buffer->size() <= kMaxDebugBufferBytes) {
                    line = StringPrintf("Buffer %s = {\n", name);
                    appendIndent(&line, indent + 2);
                    line += "}";
                } else {
                    line = StringPrintf("Buffer *%s = %p", name, item.mSharedValue.get());
                }
                break;
            }
            case kTypeSharedPtr: line = StringPrintf("SharedPtr *%s = %p", name, item.mSharedValue.get()); break;
            case kTypeFunctionPtr:
                line = StringPrintf("FunctionPtr %s = %s", name, item.mCallback ? "set" : "empty");
                break;
        }
        // The caller places the first line; this function indents the item lines and the closing
        // brace, which is why a nested text can follow its name directly.
        appendIndent(&s, indent);
        s += "  ";
        s += line;
        s += "\n";
    }
    appendIndent(&s, indent);
    s += "}";
    return s;
}

}  // namespace VUVurevoruvo
