// The media data buffer logs without a tag.
#include "VUVurevoruvo/TaskBuffer.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace VUVurevoruvo {

namespace {

// split() and splitSegmentInfoQueueBySize() return this when no descriptor could be handed over;
// split() also returns it when this buffer has nothing available.
constexpr int kNameNotFound = -2;
constexpr int kNoMemory = -12;
constexpr int kNoInit = -19;
constexpr int kBadValue = -22;
constexpr int64_t kNoTimeUs = -1;
// reset() keeps the queue's storage up to this many descriptors and releases anything larger.
constexpr size_t kRetainedSegmentSlots = 16;
// Descriptors kept per thread for reuse, so that moving audio does not allocate per block.
constexpr size_t kSegmentPoolCapacity = 64;

using SegmentPtr = std::shared_ptr<TaskBufferSegmentInfo>;

struct SegmentPool;
thread_local bool tSegmentPoolGone = false;  // trivially destructible: readable during thread exit

// The free list reserves its full capacity up front and recycleSegment() never lets it grow past
// that, so returning a descriptor never reallocates the vector.
struct SegmentPool {
    std::vector<SegmentPtr> free;
    SegmentPool() { free.reserve(kSegmentPoolCapacity); }
    // Buffers can still be destroyed on this thread after the pool is gone. The flag makes
    // segmentPool() return null from then on, and descriptors are then simply made and freed on
    // the heap.
    ~SegmentPool() { tSegmentPoolGone = true; }
};

SegmentPool* segmentPool() {
    // Tested before the thread_local below is touched, because using it after its destructor has
    // run would be undefined behaviour.
    if (tSegmentPoolGone) return nullptr;
    thread_local SegmentPool pool;
    return &pool;
}

// A descriptor object that nobody else holds, with the given fields.
SegmentPtr makeSegment(const TaskBufferSegmentInfo& fields) {
    SegmentPool* pool = segmentPool();
    if (pool != nullptr && !pool->free.empty()) {
        // A pooled descriptor still carries the fields of its last use, apart from the media item,
        // so the whole struct is overwritten before it is handed out.
        SegmentPtr segment = std::move(pool->free.back());
        pool->free.pop_back();
        *segment = fields;
        return segment;
    }
    return std::make_shared<TaskBufferSegmentInfo>(fields);
}

// Drops a descriptor; one that nobody else holds is kept for reuse.
void recycleSegment(SegmentPtr&& segment) {
    // A count of one means that the caller's reference is the last, so the object can be given new
    // contents later without any holder seeing it change.
    if (segment != nullptr && segment.use_count() == 1) {
        SegmentPool* pool = segmentPool();
        if (pool != nullptr && pool->free.size() < kSegmentPoolCapacity) {
            // Released now rather than at the next reuse, so that an idle pool does not keep media
            // items alive.
            segment->mediaItem.reset();
            pool->free.push_back(std::move(segment));
            return;
        }
    }
    // Here only this reference goes away; a descriptor with other holders lives on for them. On
    // both paths the caller's pointer ends up null.
    segment.reset();
}

// Blocks start on a cache line, so that the copies between them store whole lines.
constexpr size_t kBlockAlignmentBytes = 64;

// Null stands for both a zero capacity and a failed allocation, so the constructors compare the
// result with the requested capacity to tell them apart. The block must be released with free(),
// which the destructor does.
uint8_t* allocateBlock(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    void* block = nullptr;
    return posix_memalign(&block, kBlockAlignmentBytes, capacity) == 0 ? static_cast<uint8_t*>(block) : nullptr;
}

}  // namespace

// ---- descriptors

std::shared_ptr<TaskBufferSegmentInfo> TaskBufferSegmentInfo::split(uint32_t splitSize) const {
    // Describes the first splitSize bytes in a separate descriptor and leaves this one as it is;
    // taking the bytes off the queue is the job of removeFrontBytes().
    if (!isLive()) {
        ALOGE("%s [CANCEL] segmentInfo invalid", "split");
        return nullptr;
    }
    uint32_t take;
    bool eos = isEOS;
    // The end-of-stream mark belongs to the last byte, so it goes along only when the whole
    // segment is taken. With size 100 and EOS set, a split of 40 gives 40 without EOS, while a
    // split of 100 or 150 gives 100 with EOS.
    if (splitSize <= size) {
        take = splitSize;
        if (splitSize < size) {
            eos = false;
            ALOGI("%s Split size = %u smaller than segment size %u", "split", splitSize, size);
        }
    } else {
        take = size;
        ALOGI("%s Split size = %u bigger than segment size %u", "split", splitSize, size);
    }
    // A zero-byte piece has a meaning only as a carrier of EOS. Callers take the null returned
    // here as the signal to stop copying.
    if (take == 0 && !eos) {
        ALOGE("%s [CANCEL] split buffer size 0 and EOS 0 is invalid", "split");
        return nullptr;
    }
    SegmentPtr result = makeSegment(*this);
    result->size = take;
    result->isEOS = eos;
    return result;
}

// Builds a descriptor with this one's fields and a size grown by what is taken from next. It does
// not check that the two belong together; concatenateFrom() tests continuable() first. With sizes
// 100 and 50 and concatSize 30 the result counts 130 bytes and ignores the EOS of next, whose last
// 20 bytes stay behind.
std::shared_ptr<TaskBufferSegmentInfo> TaskBufferSegmentInfo::concatenate(
        const std::shared_ptr<TaskBufferSegmentInfo>& next, uint32_t concatSize) const {
    if (next == nullptr || next->mediaItem == nullptr) {
        ALOGE("%s [CANCEL] invalid segmentInfo to concat", "concatenate");
        return nullptr;
    }
    if (mediaItem == nullptr) {
        ALOGE("%s current mediaItem is null => replace", "concatenate");
        return nullptr;
    }
    const uint32_t take = std::min(next->size, concatSize);
    const bool takenEOS = next->size <= concatSize ? next->isEOS : false;
    SegmentPtr result = makeSegment(*this);
    result->size = size + take;
    result->isEOS = isEOS || takenEOS;
    return result;
}

// Takes nothing from this descriptor: the result is a copy of other, cut to replaceSize, with EOS
// kept only when other fits whole.
std::shared_ptr<TaskBufferSegmentInfo> TaskBufferSegmentInfo::replace(
        const std::shared_ptr<TaskBufferSegmentInfo>& other, uint32_t replaceSize) const {
    if (other == nullptr) {
        ALOGE("%s [CANCEL] replace with nullptr segmentInfo input", "replace");
        return nullptr;
    }
    SegmentPtr result = makeSegment(*other);
    result->size = std::min(other->size, replaceSize);
    result->isEOS = other->size <= replaceSize ? other->isEOS : false;
    return result;
}

// The media items are compared by value, so two separate item objects that compare equal still
// continue each other.
bool TaskBufferSegmentInfo::continuable(const std::shared_ptr<TaskBufferSegmentInfo>& next) const {
    return isLive() && next != nullptr && next->isLive() && *mediaItem == *next->mediaItem;
}

// ---- construction

void TaskBuffer::initSegments(uint32_t firstSize) {
    // Even a buffer without bytes starts with one descriptor, because concatenateFrom() and
    // removeFrontBytes() CHECK that the queue is not empty and then use its front or back
    // directly.
    TaskBufferSegmentInfo fields;
    fields.size = firstSize;
    pushSegment(makeSegment(fields));
}

TaskBuffer::TaskBuffer(uint32_t capacity, TaskBufferType type) : TaskBuffer(capacity, 0u, type) {}

// The capacity and the range length fall to zero when the allocation fails. Members are
// initialised in the order of their declaration, so mData has to stay declared ahead of the fields
// that are worked out from it.
TaskBuffer::TaskBuffer(uint32_t capacity, uint32_t length, TaskBufferType type)
    : mData(allocateBlock(capacity)),
      mCapacity(mData != nullptr ? capacity : 0),
      mRangeOffset(0),
      mRangeLength(mData != nullptr ? length : 0),
      mTimeUs(kNoTimeUs),
      mType(type),
      mOwnsData(true),
      mCachedSize(0),
      mSegmentsExposed(false),
      mHasSharedOwner(false) {
    initSegments(mRangeLength);
}

// Only the descriptors are copied in; the block itself is left uninitialised for the caller to
// fill, and the range length follows from the sum of the descriptor sizes.
TaskBuffer::TaskBuffer(uint32_t capacity, const SegmentInfoQueue& segments, int64_t timeUs, TaskBufferType type)
    : mData(allocateBlock(capacity)),
      mCapacity(mData != nullptr ? capacity : 0),
      mRangeOffset(0),
      mRangeLength(0),
      mTimeUs(timeUs),
      mType(type),
      mOwnsData(true),
      mCachedSize(0),
      mSegmentsExposed(false),
      mHasSharedOwner(false) {
    setSegmentInfoQueue(segments);
    // Without a block the copied descriptors would count bytes that do not exist, so they give way
    // to a single empty one.
    if (mData == nullptr && capacity != 0) {
        clearSegments();
        initSegments(0);
        ALOGE("[%s] %s fail to allocate memory", "ZU M/M", "TaskBuffer");
    }
    mRangeLength = size();
}

// With copy false the buffer merely wraps the caller's memory: the destructor does not free it,
// and the caller has to keep it valid for as long as the buffer is used.
TaskBuffer::TaskBuffer(void* bytes, uint32_t capacity, uint32_t length, bool copy, TaskBufferType type)
    : mData(nullptr),
      mCapacity(0),
      mRangeOffset(0),
      mRangeLength(0),
      mTimeUs(kNoTimeUs),
      mType(type),
      mOwnsData(copy),
      mCachedSize(0),
      mSegmentsExposed(false),
      mHasSharedOwner(false) {
    if (copy) {
        mData = allocateBlock(capacity);
        if (mData != nullptr) {
            mCapacity = capacity;
            if (length > capacity) {
                ALOGE("%s length %u > capacity %u, clamped", "TaskBuffer", length, capacity);
                length = capacity;
            }
            // Skipped for zero bytes, since memcpy must not be given a null pointer even when the
            // length is zero.
            if (length > 0) memcpy(mData, bytes, length);
            mRangeLength = length;
        }
    } else {
        mData = static_cast<uint8_t*>(bytes);
        mCapacity = capacity;
        mRangeLength = length;
    }
    initSegments(mRangeLength);
}

// Always an owned block: a copy of the source's valid bytes, or silence of the same length.
TaskBuffer::TaskBuffer(const std::shared_ptr<TaskBuffer>& src, bool copyData)
    : mData(allocateBlock(src->mCapacity)),
      mCapacity(src->mCapacity),
      mRangeOffset(src->mRangeOffset),
      mRangeLength(0),
      mTimeUs(src->mTimeUs),
      mType(src->mType),
      mOwnsData(true),
      mTimeRemainder(src->mTimeRemainder),
      mCachedSize(0),
      mSegmentsExposed(false),
      mHasSharedOwner(false) {
    // A source of capacity zero has a null block as well, which is no failure, hence the second
    // condition.
    if (mData == nullptr && mCapacity != 0) {
        ALOGE("[%s] %s fail to allocate memory", "ZU M/M", "TaskBuffer");
        mCapacity = 0;
        mRangeOffset = 0;
        initSegments(0);
        return;
    }
    // The descriptors are duplicated, not shared, so later changes to the sizes or fields of one
    // buffer do not reach the other.
    setSegmentInfoQueue(src->mSegmentInfoQueue);
    const uint32_t n = size();
    if (n > 0) {
        if (copyData) {
            // The copy keeps the source's range offset, so the bytes land at the same position in
            // a block of the same capacity.
            memcpy(mData + mRangeOffset, src->mData + src->mRangeOffset, n);
        } else {
            memset(mData + mRangeOffset, 0, n);
        }
    }
    mRangeLength = n;
}

TaskBuffer::~TaskBuffer() {
    // Descriptors go to the pool of the thread that destroys the buffer, which need not be the one
    // that made them.
    clearSegments();
    if (mOwnsData) free(mData);
}

// ---- queue bookkeeping

void TaskBuffer::clearSegments() {
    for (SegmentPtr& segment : mSegmentInfoQueue) recycleSegment(std::move(segment));
    mSegmentInfoQueue.clear();
    mCachedSize = 0;
    // With the queue empty, no outside holder can change a size that counts here any more.
    mSegmentsExposed = false;
}

// Keeps mCachedSize equal to the sum of the queued sizes. Code that adds to the queue without this
// method must call addAppendedToCachedSize() afterwards.
void TaskBuffer::pushSegment(SegmentPtr segment) {
    mCachedSize += segment->size;
    mSegmentInfoQueue.push_back(std::move(segment));
}

void TaskBuffer::replaceLastSegment(SegmentPtr segment) {
    SegmentPtr& last = mSegmentInfoQueue.back();
    // Reads the old descriptor's size, so it has to come before that descriptor is recycled.
    // Replacing a last segment of 100 by one of 130 in a buffer of 400 gives 430.
    mCachedSize = mCachedSize - last->size + segment->size;
    recycleSegment(std::move(last));
    last = std::move(segment);
}

// Catches up after copySegmentInfoQueueBySize() has pushed straight into the queue; fromIndex is
// the queue length before that call, so that older descriptors are not counted twice.
void TaskBuffer::addAppendedToCachedSize(size_t fromIndex) {
    for (size_t i = fromIndex; i < mSegmentInfoQueue.size(); i++) mCachedSize += mSegmentInfoQueue[i]->size;
}

uint32_t TaskBuffer::recountSize() const {
    // A descriptor was handed out: its size may have changed in place. Count again, and trust the
    // count from now on once nobody else holds any descriptor.
    uint32_t total = 0;
    bool shared = false;
    for (const SegmentPtr& segment : mSegmentInfoQueue) {
        total += segment->size;
        shared = shared || segment.use_count() > 1;
    }
    mCachedSize = total;
    // Stays set while a descriptor has an outside holder, because that holder can still change its
    // size after this count.
    mSegmentsExposed = shared;
    return total;
}

void TaskBuffer::markSharedOwner() const {
    (void)shared_from_this();
    // Reached only when shared_from_this() has succeeded; it throws std::bad_weak_ptr when no
    // shared pointer owns the buffer.
    mHasSharedOwner = true;
}

// Writes to the start of the block whatever the current range offset is, which is why the new
// range begins at zero. Input longer than the capacity is cut, not refused.
void TaskBuffer::setData(void* bytes, uint32_t length) {
    if (length > mCapacity) {
        ALOGE("%s length %u > capacity %u, clamped", "setData", length, mCapacity);
        length = mCapacity;
    }
    if (length > 0) memcpy(mData, bytes, length);
    setRange(0, length);
}

void TaskBuffer::setSegmentInfoQueue(const SegmentInfoQueue& segmentInfoQueue) {
    CHECK(!segmentInfoQueue.empty());
    // Copy first: the argument may be this buffer's own queue.
    std::vector<SegmentPtr> copies;
    copies.reserve(segmentInfoQueue.size());
    // Each entry becomes a fresh descriptor, so the buffer never shares one with the queue it was
    // given. Null entries are not allowed, as they are dereferenced here.
    for (const SegmentPtr& segment : segmentInfoQueue) copies.push_back(makeSegment(*segment));
    clearSegments();
    for (SegmentPtr& segment : copies) pushSegment(std::move(segment));
}

// Logs why the index is refused; the accessors then add a second line with their own name.
bool TaskBuffer::checkIndexValidation(int index) const {
    if (index >= 0 && static_cast<size_t>(index) < mSegmentInfoQueue.size()) return true;
    if (mSegmentInfoQueue.empty()) {
        ALOGE("%s fail: SegmentInfoQueue empty", "checkIndexValidation");
    } else {
        ALOGE("%s fail: wrong index, no SegmentInfo found", "checkIndexValidation");
    }
    return false;
}

void TaskBuffer::reArrangeBuffer() {
    const uint32_t n = size();
    // The old and new places may overlap, so this has to be memmove. Moving the bytes to the front
    // makes the space before them usable again: with capacity 1000, offset 300 and 500 bytes, the
    // room that concatenateFrom() sees grows from 200 to 500.
    if (n > 0 && mRangeOffset != 0) memmove(mData, mData + mRangeOffset, n);
    mRangeOffset = 0;
    mRangeLength = n;
}

void TaskBuffer::reset() {
    if (mSegmentInfoQueue.size() == 1 && mSegmentInfoQueue.front().use_count() == 1) {
        // The common case of one descriptor held by nobody else: emptied in place.
        *mSegmentInfoQueue.front() = TaskBufferSegmentInfo();
        mCachedSize = 0;
        mSegmentsExposed = false;
    } else {
        // Noted before clearSegments() empties the queue and the size is lost.
        const bool large = mSegmentInfoQueue.size() > kRetainedSegmentSlots;
        clearSegments();
        // Swapping with a temporary releases the storage, which clear() alone need not do.
        if (large) SegmentInfoQueue().swap(mSegmentInfoQueue);
        initSegments(0);
    }
    mRangeOffset = 0;
    mRangeLength = 0;
    mTimeUs = kNoTimeUs;
    clearTimeRest();
}

// ---- moving bytes

bool TaskBuffer::endsContinue(const TaskBuffer& a, const TaskBuffer& b) {
    // Looks at the seam only: the last descriptor of a against the first of b.
    if (a.mSegmentInfoQueue.empty() || b.mSegmentInfoQueue.empty()) return false;
    return a.mSegmentInfoQueue.back()->continuable(b.mSegmentInfoQueue.front());
}

bool TaskBuffer::isBufferContinuable(const std::shared_ptr<TaskBuffer>& a, const std::shared_ptr<TaskBuffer>& b) {
    return a != nullptr && b != nullptr && endsContinue(*a, *b);
}

// Appends to dst descriptors for the first size bytes of src. Sizes 100, 50 and 80 with size 120
// give pieces of 100 and 20. With skipFirst the front is passed over because the caller has
// already merged it, and size then counts only the bytes behind it. The cached size of the buffer
// owning dst is not updated here.
void TaskBuffer::copySegmentInfoQueueBySize(SegmentInfoQueue& dst, const SegmentInfoQueue& src, uint32_t size,
                                            bool skipFirst) {
    uint32_t remaining = size;
    bool first = true;
    for (const SegmentPtr& segment : src) {
        if (first) {
            first = false;
            if (skipFirst) continue;
        }
        SegmentPtr piece;
        // An exact fit takes this branch too, so the piece is the full segment and keeps its EOS.
        if (remaining >= segment->size) {
            piece = segment->split(segment->size);
            remaining -= segment->size;
        } else {
            piece = segment->split(remaining);
            remaining = 0;
        }
        if (piece == nullptr) break;
        // A piece that continues the last descriptor is not queued next to it; the copy ends
        // there. Less than size may therefore be covered, and concatenateFrom() measures what was
        // really added.
        if (!dst.empty() && dst.back()->continuable(piece)) {
            recycleSegment(std::move(piece));
            break;
        }
        dst.push_back(std::move(piece));
        if (remaining == 0) break;
    }
}

// The status looks at dst as a whole, so descriptors that were already there before the call also
// give 0.
int TaskBuffer::splitSegmentInfoQueueBySize(SegmentInfoQueue& dst, const SegmentInfoQueue& src, uint32_t size) {
    copySegmentInfoQueueBySize(dst, src, size, false);
    return dst.empty() ? kNameNotFound : 0;
}

// Changes the descriptors only; the range and the time stamp stay as they are, unlike in
// dropFront().
uint32_t TaskBuffer::updateSegmentInfoQueueBySize(uint32_t size) { return removeFrontBytes(size); }

// Takes size bytes off the front of the queue and returns how many were removed, which is less
// than size when the queue holds less. With sizes 100, 50 and 80, removing 120 drops the first
// descriptor and cuts the second to 30.
inline uint32_t TaskBuffer::removeFrontBytes(uint32_t size) {
    CHECK(!mSegmentInfoQueue.empty());
    uint32_t removed = 0;
    for (;;) {
        // Taken anew in each round, because pop_front() ends the life of the element it refers to.
        SegmentPtr& front = mSegmentInfoQueue.front();
        // Strictly less, so a front that is used up exactly is dropped as well, along with empty
        // descriptors right behind it.
        if (size < front->size) {
            front->size -= size;
            mCachedSize -= size;
            removed += size;
            break;
        }
        removed += front->size;
        size -= front->size;
        mCachedSize -= front->size;
        // The last descriptor is never popped, so the queue keeps a front and a back. Only its
        // size and EOS are cleared; its media item stays.
        if (mSegmentInfoQueue.size() == 1) {
            front->size = 0;
            front->isEOS = false;
            break;
        }
        recycleSegment(std::move(front));
        mSegmentInfoQueue.pop_front();
    }
    return removed;
}

int TaskBuffer::concatenate(const std::shared_ptr<TaskBuffer>& srcTaskBuffer, uint32_t size) {
    if (srcTaskBuffer == nullptr) return kNoInit;
    return concatenateFrom(*srcTaskBuffer, size);
}

// Appends up to size bytes of src behind the current range, first joining the descriptors at the
// seam and then copying the bytes. A return of 0 does not mean that all of size was taken: the
// amount is cut to what src holds and to the free room, so callers compare size() before and
// after.
inline int TaskBuffer::concatenateFrom(const TaskBuffer& src, uint32_t size) {
    if (!src.available()) return kNoInit;
    const TaskBuffer* srcTaskBuffer = &src;
    CHECK(!mSegmentInfoQueue.empty() && !srcTaskBuffer->getSegmentInfoQueue().empty());
    const uint32_t srcSize = src.size();
    const uint32_t before = this->size();
    // Only the space behind the range counts. With capacity 1000, offset 200 and 500 bytes, the
    // room is 300.
    const uint32_t room = mCapacity - (mRangeOffset + before);
    // A source that has only EOS and no bytes may still be appended to a full buffer.
    if (room == 0 && srcSize != 0) return kNoMemory;
    size = std::min(size, srcSize);
    size = std::min(size, room);
    requireSharedOwner();

    SegmentPtr& last = mSegmentInfoQueue.back();
    const SegmentPtr& srcFirst = src.mSegmentInfoQueue.front();
    // A last descriptor that nobody else holds is changed in place: no one can tell it from a new one.
    const bool inPlace = last.use_count() == 1 && &src != this;
    bool whole;
    if (last->isLive() && last->continuable(srcFirst)) {
        if (inPlace) {
            // Same arithmetic as TaskBufferSegmentInfo::concatenate(), without taking a second
            // descriptor.
            const uint32_t take = std::min(srcFirst->size, size);
            const bool takenEOS = srcFirst->size <= size ? srcFirst->isEOS : false;
            whole = take == srcFirst->size;
            last->size += take;
            last->isEOS = last->isEOS || takenEOS;
            mCachedSize += take;
        } else {
            SegmentPtr merged = last->concatenate(srcFirst, size);
            // Has to be worked out before the replacement, since last refers to the slot in the
            // queue. With 100 here, 50 at the source front and size 30, the merged 130 is not 150,
            // so the front was not taken whole.
            whole = srcFirst->size + last->size == merged->size;
            replaceLastSegment(std::move(merged));
        }
    } else if (!last->isLive()) {
        // Only an empty descriptor is blank: one that still counts bytes of no item cannot be replaced
        // without losing track of those bytes.
        if (last->mediaItem == nullptr && last->size != 0) return kBadValue;
        // When the blank descriptor is the only one, the incoming bytes are the first of this
        // buffer, so it takes over their time. Otherwise the time already belongs to earlier
        // segments.
        if (mSegmentInfoQueue.size() == 1) {
            mTimeUs = src.mTimeUs;
            mTimeRemainder = src.mTimeRemainder;
        }
        if (inPlace) {
            const uint32_t take = std::min(srcFirst->size, size);
            const bool eos = srcFirst->size <= size ? srcFirst->isEOS : false;
            whole = take == srcFirst->size;
            mCachedSize = mCachedSize - last->size + take;
            *last = *srcFirst;
            // The assignment above brought the source's full size and its EOS; both are now set to
            // what was really taken.
            last->size = take;
            last->isEOS = eos;
        } else {
            SegmentPtr replaced = last->replace(srcFirst, size);
            whole = srcFirst->size == replaced->size;
            replaceLastSegment(std::move(replaced));
        }
    } else {
        // Live audio of another item needs a second descriptor, which this type cannot have. No
        // byte or descriptor has changed yet at this point.
        if (mType == SINGLE_SEGMENT) return kBadValue;
        whole = false;
    }

    // What is left after the front. With size 120 and a front of 100 merged whole, 20 remain; when
    // nothing was merged, it is all of size.
    const uint32_t rest = size - (this->size() - before);
    // With nothing left to cover and a source front that counts bytes but was not taken whole, the
    // copy could only refuse that front (and log the refusal on every block).
    const bool nothingToCopy = rest == 0 && !whole && srcFirst->size != 0;
    // If the front was taken whole, the copy runs even with rest at zero, so that a zero-byte EOS
    // descriptor right behind it is carried over.
    if (mType == MULTI_SEGMENT && !nothingToCopy) {
        const size_t count = mSegmentInfoQueue.size();
        copySegmentInfoQueueBySize(mSegmentInfoQueue, src.mSegmentInfoQueue, rest, whole);
        addAppendedToCachedSize(count);
    }
    const uint32_t total = this->size();
    setRange(mRangeOffset, total);
    // Taken from the descriptors and not from size, because the copy above may stop early; the
    // bytes copied then match exactly what the queue describes.
    const uint32_t added = total - before;
    if (added > 0) memcpy(mData + mRangeOffset + before, src.mData + src.mRangeOffset, added);
    return 0;
}

// Moves the first size bytes into dst, or just discards them when dst is null. Unlike
// splitFrontTo(), it refuses a dst that already has something available.
int TaskBuffer::split(const std::shared_ptr<TaskBuffer>& dst, uint32_t size) {
    if (!available()) return kNameNotFound;
    size = std::min(size, this->size());
    if (dst != nullptr) {
        if (dst->available()) return kBadValue;
        size = std::min(size, dst->availableConcatSize());
        dst->clearSegments();
        // A single-segment target can describe only one piece, so the amount ends at the front
        // segment's boundary.
        if (dst->mType == SINGLE_SEGMENT) size = std::min(size, mSegmentInfoQueue.front()->size);
        copySegmentInfoQueueBySize(dst->mSegmentInfoQueue, mSegmentInfoQueue, size, false);
        dst->addAppendedToCachedSize(0);
        if (dst->mSegmentInfoQueue.empty()) return kNameNotFound;
        // The target starts where this buffer starts now, so the time is handed over before
        // dropFront() moves it on.
        dst->mTimeUs = mTimeUs;
        dst->mTimeRemainder = mTimeRemainder;
        const uint32_t n = dst->size();
        dst->setRange(0, n);
        if (n > 0) memcpy(dst->mData, mData + mRangeOffset, n);
    }
    // Comes last, because it changes the range offset from which the bytes above were copied.
    dropFront(size);
    return 0;
}

// Discards bytes by moving the start of the range; nothing is moved in memory. Dropping 200 of 500
// bytes at offset 0 leaves 300 bytes at offset 200, and reArrangeBuffer() wins the gap back.
inline void TaskBuffer::dropFront(uint32_t size) {
    requireSharedOwner();
    // The converter is given this buffer itself, so it has to run while the descriptors of the
    // dropped bytes are still queued.
    mTimeUs += ROVivazevazo::TimeConverter::convertPcmDurationToRegionDurationUs(*this, size, &mTimeRemainder);
    removeFrontBytes(size);
    setRange(mRangeOffset + size, this->size());
}

int TaskBuffer::splitFrontTo(const std::shared_ptr<TaskBuffer>& dst, uint32_t size) {
    if (dst == nullptr) {
        // Discarding counts as success even when there was nothing to discard, so the status of
        // split() is ignored.
        split(nullptr, size);
        return 0;
    }
    requireSharedOwner();
    const uint32_t before = dst->size();
    int err = dst->concatenateFrom(*this, size);
    if (err != 0) return err;
    // Only what the target really gained is dropped: if 500 bytes were asked for and 300 fitted,
    // the other 200 stay here. When only EOS was passed on, dropping zero bytes still removes the
    // empty front descriptor or clears its mark.
    if (available()) dropFront(std::min(dst->size() - before, this->size()));
    return 0;
}

// ---- per-segment access

void TaskBuffer::logBadIndex(int index, const char* operation) const {
    checkIndexValidation(index);
    ALOGE("%s fail: wrong index, no SegmentInfo found", operation);
}

// Generates a setter and getter pair for one descriptor field. A bad index is logged, then the
// setter does nothing and the getter returns NEUTRAL. The setter writes into the queued
// descriptor, so a holder from getSegmentInfo() sees the change. It leaves the cached size alone
// and so must not be used for the size field.
#define TASKBUFFER_SEGMENT_FIELD(SETTER, GETTER, FIELD, TYPE, NEUTRAL, GETTER_CONST)     \
    void TaskBuffer::SETTER(TYPE value, int index) {                                    \
        if (!checkIndexValidation(index)) {                                             \
            ALOGE("%s fail: wrong index, no SegmentInfo found", #SETTER);               \
            return;                                                                     \
        }                                                                               \
        mSegmentInfoQueue[index]->FIELD = value;                                        \
    }                                                                                   \
    TYPE TaskBuffer::GETTER(int index) GETTER_CONST {                                   \
        if (!checkIndexValidation(index)) {                                             \
            ALOGE("%s fail: wrong index, no SegmentInfo found", #GETTER);               \
            return NEUTRAL;                                                             \
        }                                                                               \
        return mSegmentInfoQueue[index]->FIELD;                                         \
    }

// The last argument is the getter's const qualifier; it is left empty where the getter is not a
// const method.
TASKBUFFER_SEGMENT_FIELD(setCompressed, isCompressed, isCompressed, bool, false, const)
TASKBUFFER_SEGMENT_FIELD(setSampleRate, getSampleRate, sampleRate, int, 0, )
TASKBUFFER_SEGMENT_FIELD(setByteDepth, getByteDepth, byteDepth, int, 0, )
TASKBUFFER_SEGMENT_FIELD(setChannelCount, getChannelCount, channelCount, int, 0, )
TASKBUFFER_SEGMENT_FIELD(setUseRegionForTime, useRegionForTime, useRegionForTime, bool, false, )

#undef TASKBUFFER_SEGMENT_FIELD

void TaskBuffer::setMediaItem(const std::shared_ptr<ROVivazevazo::InputMediaItem>& item, int index) {
    if (!checkIndexValidation(index)) {
        ALOGE("%s fail: wrong index, no SegmentInfo found", "setMediaItem");
        return;
    }
    mSegmentInfoQueue[index]->mediaItem = item;
}

std::shared_ptr<ROVivazevazo::InputMediaItem> TaskBuffer::getMediaItem(int index) const {
    if (!checkIndexValidation(index)) {
        ALOGE("%s fail: wrong index, no SegmentInfo found", "getMediaItem");
        return nullptr;
    }
    return mSegmentInfoQueue[index]->mediaItem;
}

void TaskBuffer::setSegmentInfo(std::shared_ptr<TaskBufferSegmentInfo>& info, int index) {
    if (!checkIndexValidation(index)) {
        ALOGE("%s fail: wrong index, no SegmentInfo found", "setSegmentInfo");
        return;
    }
    if (info == nullptr) {
        ALOGE("%s segmentInfo is null", "setSegmentInfo");
        return;
    }
    TaskBufferSegmentInfo& stored = *mSegmentInfoQueue[index];
    // Computed from the old size, so it has to come before the assignment that overwrites it.
    mCachedSize = mCachedSize - stored.size + info->size;
    // The contents are copied and the caller's object is not kept, so changing info afterwards has
    // no effect on this buffer.
    stored = *info;
}

std::shared_ptr<TaskBufferSegmentInfo> TaskBuffer::getSegmentInfo(int index) const {
    if (!checkIndexValidation(index)) {
        ALOGE("%s fail: wrong index, no SegmentInfo found", "getSegmentInfo");
        return nullptr;
    }
    // The caller gets the queued descriptor itself and may resize it, so the cached sum can no
    // longer be relied on until recountSize() finds no outside holder. While the caller keeps it,
    // reset() and concatenateFrom() also replace that descriptor instead of changing it in place.
    mSegmentsExposed = true;
    return mSegmentInfoQueue[index];
}

}  // namespace VUVurevoruvo
