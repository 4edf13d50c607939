// Type-erased value holder of the task's entry-level interface. A plain value: used by one thread at
// a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utils/RefBase.h>

#include "VUVurevoruvo/Task.h"

namespace VUVurevoruvo {

class AData {
public:
    // The tag, kept in the low four bits of the flag word.
    enum Kind : uint32_t {
        kEmpty = 0,
        kBool,
        kInt,
        kLong,
        kUnsignedLong,
        kFloat,
        kDouble,
        kRect,
        kString,
        kPointer,
        kTaskPtr,
        kBufferPtr,
        kSharedPtr,
        kObject,
    };

    AData();
    ~AData();
    AData(const AData& other);
    AData& operator=(const AData& other);
    AData(AData&& other) noexcept;
    AData& operator=(AData&& other) noexcept;

    Kind kind() const { return static_cast<Kind>(mFlags & kKindMask); }
    bool used() const { return kind() != kEmpty; }
    // Destroys the held value.
    void clear();

    void set(bool value);
    void set(int32_t value);
    void set(int64_t value);
    void set(uint64_t value);
    void set(float value);
    void set(double value);
    void set(const Task::Rect& value);
    void set(const std::string& value);
    void set(const char* value);
    void set(void* value);
    void set(const std::shared_ptr<Task>& value);
    void set(const std::shared_ptr<TaskBuffer>& value);
    void set(const std::shared_ptr<void>& value);
    void set(const android::sp<android::RefBase>& value);

    // Each finder returns false, leaving the output untouched, unless the value is of that kind.
    bool find(bool* value) const;
    bool find(int32_t* value) const;
    bool find(int64_t* value) const;
    bool find(uint64_t* value) const;
    bool find(float* value) const;
    bool find(double* value) const;
    bool find(Task::Rect* value) const;
    bool find(std::string* value) const;
    bool find(void** value) const;
    bool find(std::shared_ptr<Task>* value) const;
    bool find(std::shared_ptr<TaskBuffer>* value) const;
    bool find(std::shared_ptr<void>* value) const;
    bool find(android::sp<android::RefBase>* value) const;

private:
    static constexpr uint32_t kKindMask = 0xf;
    void setKind(Kind kind) { mFlags = (mFlags & ~kKindMask) | kind; }
    void copyFrom(const AData& other);

    uint32_t mFlags;
    union {
        bool boolValue;
        int32_t int32Value;
        int64_t int64Value;
        uint64_t uint64Value;
        float floatValue;
        double doubleValue;
        Task::Rect rectValue;
        void* ptrValue;
    } mScalar;
    std::string mString;
    std::shared_ptr<void> mShared;  // Task, TaskBuffer or anything
    android::sp<android::RefBase> mObject;
};

}  // namespace VUVurevoruvo
