// The one message type of the engine: a what code, a target handler and up to 256 named, typed
// values. Built by one thread, posted, then read by the handler on the target looper's thread; a task
// has no lock of its own. Always created and held through a shared pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utils/RefBase.h>
#include <vector>

namespace VUVurevoruvo {

class AData;
class Looper;
class ReplyToken;
class TaskBuffer;
class TaskHandler;

class Task : public std::enable_shared_from_this<Task> {
public:
    struct Rect {
        int32_t mLeft, mTop, mRight, mBottom;
    };

    enum Type : uint32_t {
        kTypeBool = 0,
        kTypeInt,
        kTypeLong,
        kTypeSize,
        kTypeFloat,
        kTypeDouble,
        kTypePointer,
        kTypeString,
        kTypeObject,
        kTypeTask,
        kTypeRect,
        kTypeBuffer,
        kTypeSharedPtr,
        kTypeFunctionPtr,
    };

    using Callback = std::function<void(const std::shared_ptr<Task>&)>;

    struct Item {
        union {
            bool boolValue;
            int32_t int32Value;
            int64_t int64Value;
            size_t sizeValue;
            float floatValue;
            double doubleValue;
            void* ptrValue;
            std::string* stringValue;
            android::RefBase* refValue;
            Rect rectValue;
        } u;
        // The name: in place up to kShortName characters, which is what the engine's keys are, else in mLongName.
        static constexpr size_t kShortName = 31;
        char mShortName[kShortName + 1];
        std::string mLongName;
        size_t mNameLength;
        Type mType;
        std::shared_ptr<void> mSharedValue;
        Callback mCallback;

        Item();
        ~Item();
        Item(Item&& other) noexcept;
        Item& operator=(Item&& other) noexcept;
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;
        // Frees the value; the item becomes an Int.
        void freeValue();
        const char* name() const { return mNameLength <= kShortName ? mShortName : mLongName.c_str(); }
        void setName(const char* name, size_t len);
        void copyName(const Item& other);
    };

    static constexpr size_t kMaxNumItems = 256;
    // Room for this many items is made at the first one, so that a task is built with a single allocation.
    static constexpr size_t kFirstItems = 8;

    Task();
    Task(uint32_t what, const std::shared_ptr<TaskHandler>& handler);
    ~Task();

    void setWhat(uint32_t what) { mWhat = what; }
    uint32_t what() const { return mWhat; }
    void setTarget(const std::shared_ptr<TaskHandler>& handler);
    int32_t target() const { return mTarget; }

    // Frees every value and empties the item list.
    void clear();

    void setBool(const char* name, bool value);
    void setInt(const char* name, int32_t value);
    void setLong(const char* name, int64_t value);
    void setSize(const char* name, size_t value);
    void setFloat(const char* name, float value);
    void setDouble(const char* name, double value);
    void setPointer(const char* name, void* value);
    // A negative length stores the C string up to its terminating zero.
    void setString(const char* name, const char* s, ssize_t len = -1);
    void setString(const char* name, const std::string& s);
    void setObject(const char* name, const android::sp<android::RefBase>& obj);
    void setTask(const char* name, const std::shared_ptr<Task>& task);
    void setRect(const char* name, int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setBuffer(const char* name, const std::shared_ptr<TaskBuffer>& buffer);
    void setSharedPtr(const char* name, const std::shared_ptr<void>& value);
    void setFunctionPtr(const char* name, const Callback& callback);

    // Each finder returns false, leaving the output untouched, when the name is absent or of another kind.
    bool findBool(const char* name, bool* value) const;
    bool findInt(const char* name, int32_t* value) const;
    bool findLong(const char* name, int64_t* value) const;
    bool findSize(const char* name, size_t* value) const;
    bool findFloat(const char* name, float* value) const;
    bool findDouble(const char* name, double* value) const;
    bool findPointer(const char* name, void** value) const;
    bool findString(const char* name, std::string* value) const;
    bool findObject(const char* name, android::sp<android::RefBase>* obj) const;
    bool findTask(const char* name, std::shared_ptr<Task>* task) const;
    bool findRect(const char* name, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    bool findBuffer(const char* name, std::shared_ptr<TaskBuffer>* buffer) const;
    bool findSharedPtr(const char* name, std::shared_ptr<void>* value) const;
    bool findFunctionPtr(const char* name, Callback* callback) const;

    // Int, Long, Size, Float or Double converted to float.
    bool findAsFloat(const char* name, float* value) const;
    // Int widened, or Long.
    bool findAsLong(const char* name, int64_t* value) const;

    const Item* findItem(const char* name, Type type) const;
    bool contains(const char* name) const;

    // Entry-level access with type-erased values.
    size_t countEntries() const { return mItems.size(); }
    const char* getEntryNameAt(size_t index, Type* type) const;
    AData getEntryAt(size_t index) const;
    int setEntryNameAt(size_t index, const char* name);
    int setEntryAt(size_t index, const AData& item);
    int removeEntryAt(size_t index);
    int removeEntryByName(const char* name);
    size_t findEntryByName(const char* name) const;
    void setItem(const char* name, const AData& item);
    AData findItem(const char* name) const;

    // 0, or -2 when the target's looper is gone.
    int post(int64_t delayUs = 0);
    // Called by the looper thread when the task is due.
    void deliver();
    // Posts and blocks until the reply: 0, -2 (looper gone or stopped) or -12 (no reply token).
    int postAndAwaitResponse(std::shared_ptr<Task>* response);
    // Takes the reply token of a synchronous request; false when the sender does not wait.
    bool senderAwaitsResponse(std::shared_ptr<ReplyToken>* replyToken);
    // Sends this task as the reply: 0, -2 or -16.
    int postReply(const std::shared_ptr<ReplyToken>& replyToken);

    std::shared_ptr<Task> dup() const;
    std::string debugString(int32_t indent = 0) const;

private:
    Item* allocateItem(const char* name);
    size_t findItemIndex(const char* name, size_t len) const;
    const Item* findItemByName(const char* name) const;

    uint32_t mWhat;
    int32_t mTarget;
    std::weak_ptr<TaskHandler> mHandler;
    std::weak_ptr<Looper> mLooper;
    std::vector<Item> mItems;

    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
};

// Posts the task, waits for the reply and returns its Int "err" (the minimum int32 when the reply
// has none), or the posting status.
int32_t postAndAwaitResult(const std::shared_ptr<Task>& task);
int32_t postAndAwaitResult(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply);

// printf-style formatting into a new string; empty when formatting fails.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VUVurevoruvo
