// Stands in for the platform media framework's metadata store and media buffers.
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MetaDataBase.h>

// Keeps typed values under 32-bit keys and provides the media buffers that carry frame data. The
// setters reduce their value to raw bytes plus a type tag and pass it to setData, while the typed
// finders check that tag before they hand the value back. Media buffers either own their memory or
// wrap memory held elsewhere, and a range marks the part in use. Pointers returned by findData and
// findCString point into the store, so they last only until that entry is changed or removed.
#define LOG_TAG "MetaData"
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <log/log.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>

namespace android {

MetaDataBase::MetaDataBase() = default;
// Copies the entries only. mSpare is a move-only map node kept for reuse and is no part of the
// contents.
MetaDataBase::MetaDataBase(const MetaDataBase& from) : mItems(from.mItems) {}
MetaDataBase& MetaDataBase::operator=(const MetaDataBase& from) {
    mItems = from.mItems;
    return *this;
}
MetaDataBase::~MetaDataBase() = default;

void MetaDataBase::clear() { mItems.clear(); }

bool MetaDataBase::remove(uint32_t key) {
    // Takes the node out of the map and keeps it for the next new key in setData, which saves an
    // allocation. Only one node is kept, so a second removal frees the first.
    auto node = mItems.extract(key);
    if (node.empty()) return false;
    mSpare = std::move(node);
    return true;
}

// The result says whether the key already existed, not whether the call succeeded: true for a
// replaced value, false for a new one.
bool MetaDataBase::setData(uint32_t key, uint32_t type, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    auto it = mItems.find(key);
    if (it != mItems.end()) {
        it->second.type = type;
        it->second.bytes.assign(bytes, size);
        return true;
    }
    if (mSpare.empty()) {
        mItems.emplace(key, Entry{type, std::string(bytes, size)});
        return false;
    }
    // A key can be changed only while its node is outside the map. The insert below cannot meet a
    // duplicate, as find has ruled that out, and it leaves mSpare empty again.
    mSpare.key() = key;
    mSpare.mapped().type = type;
    mSpare.mapped().bytes.assign(bytes, size);
    mItems.insert(std::move(mSpare));
    return false;
}

bool MetaDataBase::setCString(uint32_t key, const char* value) {
    const char* v = value ? value : "";
    // Stores the terminator too, so "abc" takes 4 bytes and findCString can return the bytes
    // directly. A null value is stored as an empty string.
    return setData(key, TYPE_C_STRING, v, strlen(v) + 1);
}
bool MetaDataBase::setInt32(uint32_t key, int32_t value) { return setData(key, TYPE_INT32, &value, sizeof(value)); }
bool MetaDataBase::setInt64(uint32_t key, int64_t value) { return setData(key, TYPE_INT64, &value, sizeof(value)); }
bool MetaDataBase::setFloat(uint32_t key, float value) { return setData(key, TYPE_FLOAT, &value, sizeof(value)); }
// Stores the address itself, so the object it points to must be kept alive elsewhere.
bool MetaDataBase::setPointer(uint32_t key, void* value) { return setData(key, TYPE_POINTER, &value, sizeof(value)); }
bool MetaDataBase::setRect(uint32_t key, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    int32_t r[4] = {left, top, right, bottom};
    return setData(key, TYPE_RECT, r, sizeof(r));
}

bool MetaDataBase::findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const {
    auto it = mItems.find(key);
    if (it == mItems.end()) return false;
    *type = it->second.type;
    *data = it->second.bytes.data();
    *size = it->second.bytes.size();
    return true;
}

namespace {
template <typename T>
bool findTyped(const MetaDataBase& m, uint32_t key, uint32_t wanted, T* out) {
    uint32_t type;
    const void* data;
    size_t size;
    // A different type or size counts as not found and leaves the output untouched. memcpy is used
    // because the stored bytes need not be aligned for T.
    if (!m.findData(key, &type, &data, &size) || type != wanted || size != sizeof(T)) return false;
    memcpy(out, data, sizeof(T));
    return true;
}
}  // namespace

bool MetaDataBase::findCString(uint32_t key, const char** value) const {
    uint32_t type;
    const void* data;
    size_t size;
    // Depends on the bytes ending in a terminator. setCString adds it, and a direct setData call
    // with TYPE_C_STRING must include it.
    if (!findData(key, &type, &data, &size) || type != TYPE_C_STRING) return false;
    *value = static_cast<const char*>(data);
    return true;
}
bool MetaDataBase::findInt32(uint32_t key, int32_t* value) const { return findTyped(*this, key, TYPE_INT32, value); }
bool MetaDataBase::findInt64(uint32_t key, int64_t* value) const { return findTyped(*this, key, TYPE_INT64, value); }
bool MetaDataBase::findFloat(uint32_t key, float* value) const { return findTyped(*this, key, TYPE_FLOAT, value); }
bool MetaDataBase::findPointer(uint32_t key, void** value) const {
    return findTyped(*this, key, TYPE_POINTER, value);
}
bool MetaDataBase::findRect(uint32_t key, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    // The struct gives findTyped a type of 16 bytes that matches what setRect stores.
    struct {
        int32_t v[4];
    } r;
    if (!findTyped(*this, key, TYPE_RECT, &r)) return false;
    *left = r.v[0];
    *top = r.v[1];
    *right = r.v[2];
    *bottom = r.v[3];
    return true;
}

bool MetaDataBase::hasData(uint32_t key) const { return mItems.count(key) > 0; }

size_t MetaDataBase::countEntries() const { return mItems.size(); }

AString MetaDataBase::debugString() const {
    AString s;
    for (const auto& [key, e] : mItems) {
        // Shows the key as four characters, highest byte first: 0x6d696d65 prints as "mime".
        char fourcc[5] = {static_cast<char>(key >> 24), static_cast<char>(key >> 16), static_cast<char>(key >> 8),
                          static_cast<char>(key), 0};
        s.append(AStringPrintf("%s: ", fourcc));
        int32_t i32;
        int64_t i64;
        const char* str;
        if (findInt32(key, &i32)) {
            s.append(AStringPrintf("int32_t(%d)", i32));
        } else if (findInt64(key, &i64)) {
            s.append(AStringPrintf("int64_t(%" PRId64 ")", i64));
        } else if (findCString(key, &str)) {
            s.append(AStringPrintf("string(%s)", str));
        } else {
            // Floats, pointers and rectangles end up here too; a rectangle prints as data(16
            // bytes).
            s.append(AStringPrintf("data(%zu bytes)", e.bytes.size()));
        }
        s.append(", ");
    }
    return s;
}

void MetaDataBase::dumpToLog() const { ALOGI("%s", debugString().c_str()); }

// ---- media buffers ----

MediaBufferBase* MediaBufferBase::Create(size_t size) { return new MediaBuffer(size); }

MediaBuffer::MediaBuffer(size_t size)
    : mData(malloc(size ? size : 1)), mSize(size), mRangeOffset(0), mRangeLength(size), mOwnsData(true) {
    CHECK(mData != nullptr);
}

// Holding mBuffer keeps the wrapped memory alive, so the destructor must not free mData.
MediaBuffer::MediaBuffer(const sp<ABuffer>& buffer)
    : mData(buffer->data()), mSize(buffer->size()), mRangeOffset(0), mRangeLength(buffer->size()), mOwnsData(false),
      mBuffer(buffer) {}

// The caller keeps ownership, and the memory must outlive this buffer or its next rewrap.
MediaBuffer::MediaBuffer(void* data, size_t size)
    : mData(data), mSize(size), mRangeOffset(0), mRangeLength(size), mOwnsData(false) {}

MediaBuffer::~MediaBuffer() {
    if (mOwnsData) free(mData);
}

void MediaBuffer::set_range(size_t offset, size_t length) {
    CHECK(offset <= mSize);
    // Written as a subtraction so that it cannot overflow. With mSize 100 and offset 80, a length
    // of 30 exceeds 20 and aborts.
    CHECK(length <= mSize - offset);
    mRangeOffset = offset;
    mRangeLength = length;
}

void MediaBuffer::rewrap(void* data, size_t size) {
    // Replacing an owned pointer would leak it and make the destructor free memory that belongs to
    // others.
    CHECK(!mOwnsData);
    mData = data;
    mSize = size;
    mRangeOffset = 0;
    mRangeLength = size;
}

void MediaBuffer::release() {
    // A count of 0 means one holder is left. From 1, the first release lowers it to 0 and returns,
    // and the next one goes on to lastReleased. fetch_sub returns the earlier value, so if two
    // threads both load 1, only the one that gets 0 back continues.
    if (mRefCount.load() > 0 && mRefCount.fetch_sub(1) > 0) return;
    lastReleased();
}

}  // namespace android
