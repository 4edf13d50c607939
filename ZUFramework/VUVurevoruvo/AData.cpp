/*
 * Holds one value of a changing type, with the kind in mFlags telling which storage member is in
 * use. Setters empty the object, store the value and then record its kind; find() hands the value
 * out just when the requested type matches that kind. Nothing is converted between kinds, so a
 * reader must ask for the type that was set.
 */
#include "VUVurevoruvo/AData.h"

#include "VUVurevoruvo/TaskBuffer.h"

namespace VUVurevoruvo {

AData::AData() : mFlags(kEmpty) { mScalar.int64Value = 0; }

AData::~AData() = default;

AData::AData(const AData& other) : mFlags(kEmpty) { copyFrom(other); }

AData& AData::operator=(const AData& other) {
    // copyFrom begins by clearing this object, so copying from itself would wipe the value.
    if (this != &other) copyFrom(other);
    return *this;
}

AData::AData(AData&& other) noexcept
    : mFlags(other.mFlags),
      mScalar(other.mScalar),
      mString(std::move(other.mString)),
      mShared(std::move(other.mShared)),
      mObject(std::move(other.mObject)) {
    // Moved-from strings and scalars may keep old contents; clearing leaves the source as a proper
    // empty value.
    other.clear();
}

AData& AData::operator=(AData&& other) noexcept {
    if (this != &other) {
        clear();
        mFlags = other.mFlags;
        mScalar = other.mScalar;
        mString = std::move(other.mString);
        mShared = std::move(other.mShared);
        mObject = std::move(other.mObject);
        other.clear();
    }
    return *this;
}

void AData::copyFrom(const AData& other) {
    clear();
    mFlags = other.mFlags;
    mScalar = other.mScalar;
    mString = other.mString;
    mShared = other.mShared;
    mObject = other.mObject;
}

// Drops the references held in mShared and mObject. A raw pointer in mScalar is just forgotten, as
// it is not owned.
void AData::clear() {
    mString.clear();
    mShared.reset();
    mObject.clear();
    mScalar.int64Value = 0;
    setKind(kEmpty);
}

void AData::set(bool value) { clear(); mScalar.boolValue = value; setKind(kBool); }
void AData::set(int32_t value) { clear(); mScalar.int32Value = value; setKind(kInt); }
void AData::set(int64_t value) { clear(); mScalar.int64Value = value; setKind(kLong); }
void AData::set(uint64_t value) { clear(); mScalar.uint64Value = value; setKind(kUnsignedLong); }
void AData::set(float value) { clear(); mScalar.floatValue = value; setKind(kFloat); }
void AData::set(double value) { clear(); mScalar.doubleValue = value; setKind(kDouble); }
void AData::set(const Task::Rect& value) { clear(); mScalar.rectValue = value; setKind(kRect); }
void AData::set(const std::string& value) { clear(); mString = value; setKind(kString); }
// Null is stored as an empty string of kind kString, so find() still succeeds.
void AData::set(const char* value) { set(std::string(value ? value : "")); }
void AData::set(void* value) { clear(); mScalar.ptrValue = value; setKind(kPointer); }
// Tasks, buffers and untyped pointers share mShared, and the kind alone records the real type. A
// null pointer is stored as a value too: find() then returns true and yields null.
void AData::set(const std::shared_ptr<Task>& value) { clear(); mShared = value; setKind(kTaskPtr); }
void AData::set(const std::shared_ptr<TaskBuffer>& value) { clear(); mShared = value; setKind(kBufferPtr); }
void AData::set(const std::shared_ptr<void>& value) { clear(); mShared = value; setKind(kSharedPtr); }
void AData::set(const android::sp<android::RefBase>& value) { clear(); mObject = value; setKind(kObject); }

// On a kind mismatch the caller's variable stays untouched, so a default set beforehand survives.
// An int32_t value is not found through int64_t.
#define ADATA_FIND_SCALAR(TYPE, KIND, FIELD)  \
    bool AData::find(TYPE* value) const {     \
        if (kind() != KIND) return false;     \
        *value = mScalar.FIELD;               \
        return true;                          \
    }

ADATA_FIND_SCALAR(bool, kBool, boolValue)
ADATA_FIND_SCALAR(int32_t, kInt, int32Value)
ADATA_FIND_SCALAR(int64_t, kLong, int64Value)
ADATA_FIND_SCALAR(uint64_t, kUnsignedLong, uint64Value)
ADATA_FIND_SCALAR(float, kFloat, floatValue)
ADATA_FIND_SCALAR(double, kDouble, doubleValue)
ADATA_FIND_SCALAR(Task::Rect, kRect, rectValue)
ADATA_FIND_SCALAR(void*, kPointer, ptrValue)

#undef ADATA_FIND_SCALAR

bool AData::find(std::string* value) const {
    if (kind() != kString) return false;
    *value = mString;
    return true;
}

bool AData::find(std::shared_ptr<Task>* value) const {
    // This check is what makes the static cast below valid, since mShared has lost the static
    // type.
    if (kind() != kTaskPtr) return false;
    *value = std::static_pointer_cast<Task>(mShared);
    return true;
}

bool AData::find(std::shared_ptr<TaskBuffer>* value) const {
    if (kind() != kBufferPtr) return false;
    *value = std::static_pointer_cast<TaskBuffer>(mShared);
    return true;
}

bool AData::find(std::shared_ptr<void>* value) const {
    // Matches values set as shared_ptr<void>; a stored Task or TaskBuffer is not returned here,
    // although it sits in the same member.
    if (kind() != kSharedPtr) return false;
    *value = mShared;
    return true;
}

bool AData::find(android::sp<android::RefBase>* value) const {
    if (kind() != kObject) return false;
    *value = mObject;
    return true;
}

}  // namespace VUVurevoruvo
