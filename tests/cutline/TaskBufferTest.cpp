/*
 * Tests TaskBuffer, a block of bytes with a valid range, a start time and a queue of segment
 * descriptors that say which media item each stretch belongs to. Helpers build timed buffers with
 * known byte patterns; split then takes bytes off the front and concatenate adds them at the end.
 * The tests check that bytes, descriptors, end-of-stream marks and time still agree afterwards.
 * Most operations need a buffer with a set time, and those that move data need one owned by a
 * shared_ptr.
 */
#include "VUVurevoruvo/TaskBuffer.h"

#include <gtest/gtest.h>
#include <media/stagefright/foundation/ADebug.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <vector>

#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace task_buffer_test {

using ROVivazevazo::InputMediaItem;
using VUVurevoruvo::MULTI_SEGMENT;
using VUVurevoruvo::SINGLE_SEGMENT;
using VUVurevoruvo::TaskBuffer;
using VUVurevoruvo::TaskBufferSegmentInfo;
using VUVurevoruvo::TaskBufferType;

namespace {

constexpr uint32_t kCapacity = 4096;
constexpr int64_t kStartUs = 1000000;

std::shared_ptr<InputMediaItem> item(int32_t id) {
    auto i = std::make_shared<InputMediaItem>();
    i->setID(id);
    return i;
}

// Bytes first, first + 1, ... so that moved ranges can be checked.
std::vector<uint8_t> pattern(uint32_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    // The cast wraps at 256, so a long pattern repeats: byte 300 of a pattern starting at 0 has
    // the value 44. An error of exactly 256 bytes would not show in the bytes alone.
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// A buffer holding n pattern bytes of one item (no item when id is 0), with time and end-of-stream.
std::shared_ptr<TaskBuffer> filled(uint32_t n, int32_t itemId, bool eos = false, TaskBufferType type = SINGLE_SEGMENT,
                                   uint8_t first = 0, uint32_t capacity = kCapacity) {
    std::vector<uint8_t> bytes = pattern(n, first);
    // The true flag asks for an owned copy, which is needed because the local vector is gone when
    // this function returns.
    auto b = std::make_shared<TaskBuffer>(bytes.data(), capacity, n, true, type);
    if (itemId != 0) b->setMediaItem(item(itemId), 0);
    b->setEOS(eos, 0);
    b->setTimeUs(kStartUs);
    return b;
}

// The length comes from size(), the total of the descriptors, and not from rangeLength(), so a
// comparison also fails when the descriptors and the bytes have drifted apart.
std::vector<uint8_t> validBytes(const TaskBuffer& b) {
    return std::vector<uint8_t>(b.data() + b.offset(), b.data() + b.offset() + b.size());
}

// ---- construction and plain state

TEST(TaskBuffer, ANewBufferIsEmptyWithOneDefaultSegment) {
    auto b = std::make_shared<TaskBuffer>(kCapacity);
    EXPECT_EQ(b->size(), 0u);
    EXPECT_EQ(b->availableConcatSize(), kCapacity);
    ASSERT_EQ(b->segmentCount(), 1u);
    EXPECT_EQ(b->getSampleRate(0), 48000);
    EXPECT_EQ(b->getByteDepth(0), 2);
    EXPECT_EQ(b->getChannelCount(0), 2);
    EXPECT_TRUE(b->useRegionForTime(0));
    EXPECT_FALSE(b->isEOS(0));
    EXPECT_FALSE(b->isCompressed(0));
    EXPECT_EQ(b->getMediaItem(0), nullptr);
    // A time of -1 means unset, while 0 is a valid time, as the steps below rely on.
    EXPECT_EQ(b->timeUs(), -1);
    EXPECT_FALSE(b->available());
    b->setTimeUs(0);
    EXPECT_FALSE(b->available());  // nothing to give
    b->setEOS(true, 0);
    EXPECT_TRUE(b->available());   // an end-of-stream mark with a time is
}

TEST(TaskBuffer, SetRangeClampsToTheSegmentTotal) {
    auto b = std::make_shared<TaskBuffer>(kCapacity, 300u);
    // A range of length zero also puts the offset back to 0, whatever offset was asked for.
    b->setRange(100, 0);
    EXPECT_EQ(b->offset(), 0u);
    EXPECT_EQ(b->rangeLength(), 0u);
    // The length is limited to the segment total of 300 and not to what is left behind the offset,
    // so offset 10 with length 500 gives 10 and 300, not 290.
    b->setRange(10, 500);
    EXPECT_EQ(b->offset(), 10u);
    EXPECT_EQ(b->rangeLength(), 300u);
}

TEST(TaskBuffer, SetDataNeverWritesPastTheCapacity) {
    std::vector<uint8_t> big = pattern(200, 1);
    auto b = std::make_shared<TaskBuffer>(64, 64u);
    platform::ScopedLogCapture log;
    // The 200 bytes are cut to the capacity of 64 and the cut is logged, so the call succeeds with
    // less data than was passed.
    b->setData(big.data(), 200);
    EXPECT_EQ(b->rangeLength(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(b->data(), b->data() + 64), pattern(64, 1));
    EXPECT_TRUE(log.containsSubstring(nullptr, "setData length 200 > capacity 64"));
    // The copying constructor cuts a length above the capacity the same way.
    auto copied = std::make_shared<TaskBuffer>(big.data(), 64, 200, true, SINGLE_SEGMENT);
    EXPECT_EQ(copied->size(), 64u);
    EXPECT_EQ(copied->rangeLength(), 64u);
    EXPECT_EQ(validBytes(*copied), pattern(64, 1));
    EXPECT_TRUE(log.containsSubstring(nullptr, "TaskBuffer length 200 > capacity 64, clamped"));
}

TEST(TaskBuffer, WrappingConstructorDoesNotCopy) {
    std::vector<uint8_t> bytes = pattern(32, 0);
    auto b = std::make_shared<TaskBuffer>(bytes.data(), 32, 32, false, SINGLE_SEGMENT);
    // With the copy flag off the buffer points at the caller's memory, so the caller has to keep
    // it alive as long as the buffer is used.
    EXPECT_EQ(b->data(), bytes.data());
    EXPECT_EQ(b->size(), 32u);
}

TEST(TaskBuffer, QueueConstructorCopiesDescriptorsAndTakesTheTime) {
    TaskBuffer::SegmentInfoQueue q;
    for (uint32_t n : {100u, 50u}) {
        auto s = std::make_shared<TaskBufferSegmentInfo>();
        s->size = n;
        s->mediaItem = item(static_cast<int32_t>(n));
        q.push_back(s);
    }
    auto b = std::make_shared<TaskBuffer>(kCapacity, q, 77, MULTI_SEGMENT);
    EXPECT_EQ(b->size(), 150u);
    EXPECT_EQ(b->rangeLength(), 150u);
    EXPECT_EQ(b->timeUs(), 77);
    // The descriptors are cloned from the queue, so setting q[0]->size to 1 below leaves the
    // buffer's total at 100 + 50 = 150.
    EXPECT_NE(b->getSegmentInfo(0), q[0]);  // new descriptor objects
    q[0]->size = 1;
    EXPECT_EQ(b->size(), 150u);
}

// Copies are always owned blocks: the bytes (copyData) or silence of the same length.
struct CopyCase {
    bool sourceOwns;
    bool copyData;
};
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << (c.sourceOwns ? "owning" : "wrapping") << (c.copyData ? "_copy" : "_silence");
}
class TaskBufferCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(TaskBufferCopy, MakesAnOwnedBlock) {
    std::vector<uint8_t> bytes = pattern(256, 9);
    // The owning source has spare capacity (512 for 256 bytes) and the wrapping one has none; the
    // copy must take over the capacity in both cases.
    auto src = GetParam().sourceOwns ? std::make_shared<TaskBuffer>(bytes.data(), 512, 256, true, MULTI_SEGMENT)
                                     : std::make_shared<TaskBuffer>(bytes.data(), 256, 256, false, MULTI_SEGMENT);
    src->setMediaItem(item(3), 0);
    src->setTimeUs(kStartUs);
    // Dropping 56 of 256 bytes leaves 200, the first with value 9 + 56 = 65. The copy keeps this
    // offset and does not move the bytes to the start.
    ASSERT_EQ(src->split(nullptr, 56), 0);  // moves the offset
    auto copy = std::make_shared<TaskBuffer>(src, GetParam().copyData);
    EXPECT_NE(copy->data(), src->data());
    EXPECT_EQ(copy->capacity(), src->capacity());
    EXPECT_EQ(copy->offset(), src->offset());
    EXPECT_EQ(copy->timeUs(), src->timeUs());
    EXPECT_EQ(copy->type(), MULTI_SEGMENT);
    EXPECT_EQ(copy->size(), 200u);
    EXPECT_NE(copy->getSegmentInfo(0), src->getSegmentInfo(0));
    // The descriptor is a new object, but the media item it points to is shared with the source.
    EXPECT_EQ(copy->getMediaItem(0), src->getMediaItem(0));
    std::vector<uint8_t> expected = GetParam().copyData ? pattern(200, 9 + 56) : std::vector<uint8_t>(200, 0);
    // Read before the source memory is overwritten, so that the second comparison shows whether
    // the copy still depends on that memory.
    std::vector<uint8_t> before = validBytes(*copy);
    bytes.assign(bytes.size(), 0xEE);  // the source's caller reuses its memory
    EXPECT_EQ(before, expected);
    EXPECT_EQ(validBytes(*copy), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskBufferCopy,
                         ::testing::Values(CopyCase{true, true}, CopyCase{true, false}, CopyCase{false, true},
                                           CopyCase{false, false}));

// ---- split

struct SplitCase {
    // The source's size and end mark come first, then the requested length and expected result,
    // then the size and end mark of both sides after the split.
    uint32_t total;
    bool eos;
    uint32_t at;
    int result;
    uint32_t dstSize;
    bool dstEOS;
    uint32_t srcSize;
    bool srcEOS;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.total << (c.eos ? "eos" : "") << "_at" << c.at;
}
class TaskBufferSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TaskBufferSplit, MovesTheFrontAndItsEndOfStream) {
    const SplitCase& c = GetParam();
    auto src = filled(c.total, 5, c.eos, SINGLE_SEGMENT, 1);
    auto dst = std::make_shared<TaskBuffer>(kCapacity);
    ASSERT_EQ(src->split(dst, c.at), c.result);
    // A refused split moves nothing to the destination, so the checks below apply to successful
    // cases only.
    if (c.result != 0) return;
    EXPECT_EQ(dst->size(), c.dstSize);
    EXPECT_EQ(dst->isEOS(0), c.dstEOS);
    EXPECT_EQ(dst->timeUs(), kStartUs);
    EXPECT_EQ(dst->getMediaItem(0)->getID(), 5);
    EXPECT_EQ(validBytes(*dst), pattern(c.dstSize, 1));
    EXPECT_EQ(src->size(), c.srcSize);
    EXPECT_EQ(src->isEOS(0), c.srcEOS);
    EXPECT_EQ(validBytes(*src), pattern(c.srcSize, static_cast<uint8_t>(1 + c.dstSize)));
    // A source that has been emptied goes back to offset 0, which makes its whole capacity usable
    // again; otherwise the offset moves past the bytes taken.
    EXPECT_EQ(src->offset(), c.srcSize == 0 ? 0u : c.dstSize);
    // 48 kHz stereo 16-bit: 192 bytes per millisecond.
    EXPECT_EQ(src->timeUs(), kStartUs + static_cast<int64_t>(c.dstSize) * 1000000 / 192000);
}

// A request beyond the end is cut to what is there: 1000 of 300 gives 300. The end mark moves only
// with the last byte, so taking 100 leaves it on the source and taking 300 moves it over. Asking
// for 0 bytes from a buffer that holds data is refused with -2.
INSTANTIATE_TEST_SUITE_P(Cases, TaskBufferSplit,
                         ::testing::Values(SplitCase{300, true, 100, 0, 100, false, 200, true},
                                           SplitCase{300, true, 300, 0, 300, true, 0, false},
                                           SplitCase{300, true, 1000, 0, 300, true, 0, false},
                                           SplitCase{300, false, 299, 0, 299, false, 1, false},
                                           SplitCase{300, false, 0, -2, 0, false, 300, false},
                                           SplitCase{4096, false, 1000, 0, 1000, false, 3096, false}));

TEST(TaskBuffer, SplitIsRefusedWithoutTimeOrIntoABufferThatHoldsData) {
    auto src = filled(100, 1);
    src->setTimeUs(-1);
    EXPECT_EQ(src->split(std::make_shared<TaskBuffer>(kCapacity), 10), -2);
    // Time 0 counts as set, so the next refusal, -22, is due to the destination that already holds
    // data.
    src->setTimeUs(0);
    EXPECT_EQ(src->split(filled(10, 1), 10), -22);
    EXPECT_EQ(src->size(), 100u);
}

TEST(TaskBuffer, SplitIsBoundedByTheDestinationsRoomAndASingleSegmentDestinationsOneItem) {
    auto src = filled(100, 1, false, MULTI_SEGMENT, 0);
    // The source now holds 100 bytes each of items 1 and 2, with values running on from 0 to 199,
    // so a byte's value tells which item it came from.
    ASSERT_EQ(src->concatenate(filled(100, 2, false, SINGLE_SEGMENT, 100), 100), 0);
    ASSERT_EQ(src->segmentCount(), 2u);

    auto small = std::make_shared<TaskBuffer>(64, MULTI_SEGMENT);
    // The destination has room for 64 bytes only, so 64 of the 150 asked for move and 36 bytes of
    // item 1 stay in front of item 2.
    ASSERT_EQ(src->split(small, 150), 0);
    EXPECT_EQ(small->size(), 64u);
    EXPECT_EQ(src->size(), 136u);

    auto single = std::make_shared<TaskBuffer>(kCapacity, SINGLE_SEGMENT);
    ASSERT_EQ(src->split(single, 136), 0);  // only what is left of the first item
    EXPECT_EQ(single->size(), 36u);
    EXPECT_EQ(validBytes(*single), pattern(36, 64));
    auto multi = std::make_shared<TaskBuffer>(kCapacity, MULTI_SEGMENT);
    ASSERT_EQ(src->split(multi, 1000), 0);
    EXPECT_EQ(multi->size(), 100u);
    EXPECT_EQ(multi->getMediaItem(0)->getID(), 2);
    EXPECT_EQ(validBytes(*multi), pattern(100, 100));
}

TEST(TaskBuffer, AnEndOfStreamMarkTravelsAlone) {
    auto mark = filled(0, 4, true);
    ASSERT_TRUE(mark->available());
    auto dst = std::make_shared<TaskBuffer>(kCapacity);
    // Asking for 0 bytes succeeds here because the front segment is empty and carries an end mark.
    // The mark moves over with its item, and the source loses it.
    ASSERT_EQ(mark->split(dst, 0), 0);
    ASSERT_EQ(dst->segmentCount(), 1u);
    EXPECT_EQ(dst->size(), 0u);
    EXPECT_TRUE(dst->isEOS(0));
    EXPECT_TRUE(dst->available());
    EXPECT_FALSE(mark->isEOS(0));

    // Without a media item the mark cannot be split: the destination is left without descriptors.
    auto orphan = filled(0, 0, true);
    auto stuck = std::make_shared<TaskBuffer>(kCapacity);
    EXPECT_EQ(orphan->split(stuck, 0), -2);
    EXPECT_EQ(stuck->segmentCount(), 0u);
    EXPECT_TRUE(orphan->isEOS(0));
    // Resetting is how such a buffer becomes usable again: it puts back the single default
    // descriptor.
    stuck->reset();
    EXPECT_EQ(stuck->segmentCount(), 1u);
}

TEST(TaskBuffer, ManySmallSplitsAddUpToTheExactDuration) {
    // 4096 bytes of 48 kHz stereo 16-bit last 21333.33 us: truncating each step would lose a third of
    // a microsecond per split.
    constexpr uint32_t kChunk = 4096;
    constexpr int kSplits = 3000;
    constexpr uint32_t kBufferBytes = kChunk * 30;
    auto src = std::make_shared<TaskBuffer>(kBufferBytes, kBufferBytes);
    src->setMediaItem(item(1), 0);
    src->setTimeUs(0);
    auto dst = std::make_shared<TaskBuffer>(kChunk);
    int64_t movedBytes = 0;
    for (int i = 0; i < kSplits; i++) {
        if (src->size() == 0) {
            // The descriptor has to be refilled before the range is set, because setRange limits
            // the length to the segment total, which is 0 at this point.
            src->getSegmentInfo(0)->size = kBufferBytes;  // refill in place, time runs on
            src->setRange(0, kBufferBytes);
        }
        // Split refuses a destination that holds data, so the previous chunk is cleared first.
        dst->reset();
        ASSERT_EQ(src->split(dst, kChunk), 0);
        // The destination gets the time of its first byte, worked out from all bytes moved so far
        // and truncated once.
        EXPECT_EQ(dst->timeUs(), movedBytes * 1000000 / 192000);
        movedBytes += kChunk;
    }
    // 3000 chunks are 12288000 bytes, exactly 64000000 us. Adding a truncated 21333 us per split
    // would end 1000 us short.
    EXPECT_EQ(src->timeUs(), movedBytes * 1000000 / 192000);
}

TEST(TaskBuffer, SplitFrontToDropsExactlyWhatTheDestinationTook) {
    auto src = filled(1000, 2, true, SINGLE_SEGMENT, 0);
    // With a capacity of 400 and 100 bytes in use there is room for 300, so 300 of the 1000 bytes
    // move and the source keeps 700 along with its end mark.
    auto dst = filled(100, 1, false, MULTI_SEGMENT, 0, 400);
    ASSERT_EQ(src->splitFrontTo(dst, 1000), 0);
    EXPECT_EQ(dst->size(), 400u);
    ASSERT_EQ(dst->segmentCount(), 2u);
    EXPECT_EQ(dst->getMediaItem(1)->getID(), 2);
    EXPECT_FALSE(dst->isEOS(1));
    EXPECT_EQ(src->size(), 700u);
    EXPECT_TRUE(src->isEOS(0));
    EXPECT_EQ(validBytes(*src), pattern(700, 44));  // 300 & 0xff = 44
    EXPECT_EQ(src->timeUs(), kStartUs + 300 * 1000000 / 192000);

    EXPECT_EQ(src->splitFrontTo(nullptr, 200), 0);  // no destination: dropped
    EXPECT_EQ(src->size(), 500u);
    auto single = filled(10, 7);
    // The single-segment destination already belongs to item 7 and cannot take item 2. The source
    // must keep its 500 bytes, because data that was not taken must not be dropped.
    EXPECT_EQ(src->splitFrontTo(single, 100), -22);
    EXPECT_EQ(src->size(), 500u);
}

TEST(TaskBuffer, MovingOperationsNeedASharedOwner) {
    TaskBuffer plain(kCapacity, 100u);
    plain.setMediaItem(item(1), 0);
    plain.setTimeUs(0);
    // A buffer on the stack has no shared_ptr owner, so asking it for a shared pointer to itself
    // throws. Create buffers with make_shared before moving data between them.
    EXPECT_THROW(plain.split(nullptr, 10), std::bad_weak_ptr);
}

// ---- concatenate

// Growing or replacing the last descriptor never changes one that a caller still holds.
struct HeldCase {
    // The destination is either blank, so its descriptor gets replaced, or has 100 bytes of the
    // same item, so its descriptor grows. Each case runs with and without a caller holding the old
    // descriptor.
    const char* name;
    bool blankDestination;
    bool hold;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
class TaskBufferConcatenateHeld : public ::testing::TestWithParam<HeldCase> {};

TEST_P(TaskBufferConcatenateHeld, LeavesAHeldDescriptorAlone) {
    const HeldCase& c = GetParam();
    auto dst = c.blankDestination ? std::make_shared<TaskBuffer>(kCapacity) : filled(100, 1);
    std::shared_ptr<TaskBufferSegmentInfo> held;
    if (c.hold) held = dst->getSegmentInfo(0);
    const uint32_t before = dst->size();
    auto src = filled(50, 1, true, SINGLE_SEGMENT, 7);
    // The odd time shows whose time wins: a blank destination takes the source's, while one with
    // data keeps its own because its first byte has not changed.
    src->setTimeUs(kStartUs + 5);
    ASSERT_EQ(dst->concatenate(src, 50), 0);

    EXPECT_EQ(dst->size(), before + 50);
    ASSERT_EQ(dst->segmentCount(), 1u);
    EXPECT_TRUE(dst->isEOS(0));
    EXPECT_EQ(dst->getMediaItem(0)->getID(), 1);
    EXPECT_EQ(dst->timeUs(), c.blankDestination ? kStartUs + 5 : kStartUs);
    std::vector<uint8_t> expected = c.blankDestination ? std::vector<uint8_t>() : pattern(100, 0);
    const std::vector<uint8_t> tail = pattern(50, 7);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(validBytes(*dst), expected);
    if (c.hold) {
        // The buffer must have put a new descriptor in the queue, leaving the held one with its
        // old size, end mark and item.
        EXPECT_NE(dst->getSegmentInfo(0), held);
        EXPECT_EQ(held->size, before);
        EXPECT_FALSE(held->isEOS);
        EXPECT_EQ(held->mediaItem == nullptr, c.blankDestination);
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, TaskBufferConcatenateHeld,
                         ::testing::Values(HeldCase{"merge", false, false}, HeldCase{"mergeHeld", false, true},
                                           HeldCase{"replace", true, false}, HeldCase{"replaceHeld", true, true}));


// The state of the destination before the append. An itemless buffer that holds bytes differs from
// a blank one: those bytes would have no owner to continue, so appending is refused.
enum class Dest { kBlank, kSameItem, kOtherItem, kNoItemWithBytes };
// The destination's type and state, followed by the result, size, segment count and time expected
// afterwards.
struct ConcatCase {
    const char* name;
    TaskBufferType type;
    Dest dest;
    int result;
    uint32_t size;
    size_t segments;
    int64_t timeUs;
};
void PrintTo(const ConcatCase& c, std::ostream* os) { *os << c.name; }
class TaskBufferConcatenate : public ::testing::TestWithParam<ConcatCase> {};

TEST_P(TaskBufferConcatenate, AppendsWithinTheRules) {
    const ConcatCase& c = GetParam();
    std::shared_ptr<TaskBuffer> dst;
    switch (c.dest) {
        case Dest::kBlank: dst = std::make_shared<TaskBuffer>(kCapacity, c.type); break;
        case Dest::kSameItem: dst = filled(100, 1, false, c.type, 0); break;
        case Dest::kOtherItem: dst = filled(100, 2, false, c.type, 0); break;
        case Dest::kNoItemWithBytes: dst = filled(100, 0, false, c.type, 0); break;
    }
    // Set even on the blank destination, where it must be overwritten by the source's time;
    // elsewhere the 5 must survive.
    dst->setTimeUs(5);
    auto src = filled(200, 1, true, SINGLE_SEGMENT, 100);
    src->setTimeUs(kStartUs);
    const std::vector<uint8_t> before = validBytes(*dst);
    // More is asked for than the 200 bytes the source has; the surplus is ignored and the whole
    // source is appended with its end mark.
    ASSERT_EQ(dst->concatenate(src, 1000), c.result);
    EXPECT_EQ(dst->size(), c.size);
    EXPECT_EQ(dst->segmentCount(), c.segments);
    EXPECT_EQ(dst->timeUs(), c.timeUs);
    EXPECT_EQ(src->size(), 200u);  // the source is not changed
    if (c.result == 0) {
        std::vector<uint8_t> expected = before;
        std::vector<uint8_t> appended = pattern(200, 100);
        expected.insert(expected.end(), appended.begin(), appended.end());
        EXPECT_EQ(validBytes(*dst), expected);
        // The mark belongs to the source's last byte, so it has to be on the last segment, whether
        // that one was merged or newly added.
        EXPECT_TRUE(dst->isEOS(static_cast<int>(c.segments) - 1));
    } else {
        EXPECT_EQ(validBytes(*dst), before);
    }
}

// The two types differ only when the items differ: a single-segment buffer refuses with -22, while
// a multi-segment one adds a second descriptor.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskBufferConcatenate,
    ::testing::Values(ConcatCase{"single_blank", SINGLE_SEGMENT, Dest::kBlank, 0, 200, 1, kStartUs},
                      ConcatCase{"single_same", SINGLE_SEGMENT, Dest::kSameItem, 0, 300, 1, 5},
                      ConcatCase{"single_other", SINGLE_SEGMENT, Dest::kOtherItem, -22, 100, 1, 5},
                      ConcatCase{"single_itemless_bytes", SINGLE_SEGMENT, Dest::kNoItemWithBytes, -22, 100, 1, 5},
                      ConcatCase{"multi_blank", MULTI_SEGMENT, Dest::kBlank, 0, 200, 1, kStartUs},
                      ConcatCase{"multi_same", MULTI_SEGMENT, Dest::kSameItem, 0, 300, 1, 5},
                      ConcatCase{"multi_other", MULTI_SEGMENT, Dest::kOtherItem, 0, 300, 2, 5},
                      ConcatCase{"multi_itemless_bytes", MULTI_SEGMENT, Dest::kNoItemWithBytes, -22, 100, 1, 5}));

TEST(TaskBuffer, ConcatenateRefusesUnavailableSources) {
    auto dst = std::make_shared<TaskBuffer>(kCapacity);
    // A null source and one without a time are treated alike: both give -19 and leave the
    // destination empty.
    EXPECT_EQ(dst->concatenate(nullptr, 10), -19);
    auto untimed = filled(100, 1);
    untimed->setTimeUs(-1);
    EXPECT_EQ(dst->concatenate(untimed, 100), -19);
    EXPECT_EQ(dst->size(), 0u);
}

TEST(TaskBuffer, ConcatenateIntoAFullBuffer) {
    auto full = filled(kCapacity, 1, false, SINGLE_SEGMENT, 0);
    // With no free byte the append fails with -12. The mark below takes no room, so it can still
    // be merged into the last descriptor.
    EXPECT_EQ(full->concatenate(filled(10, 1), 10), -12);
    // An end-of-stream mark of the same item still goes in.
    EXPECT_EQ(full->concatenate(filled(0, 1, true), 0), 0);
    EXPECT_EQ(full->size(), kCapacity);
    EXPECT_TRUE(full->isEOS(0));
}

TEST(TaskBuffer, ConcatenateOntoMultiSegmentStopsAtTheFreeRoom) {
    // The buffer has 250 - 100 = 150 bytes free, so the append takes all 100 bytes of item 2 and
    // only 50 of item 3.
    auto dst = filled(100, 1, false, MULTI_SEGMENT, 0, 250);
    auto src = filled(100, 2, false, MULTI_SEGMENT, 100);
    ASSERT_EQ(src->concatenate(filled(100, 3, true, SINGLE_SEGMENT, 200), 100), 0);
    ASSERT_EQ(dst->concatenate(src, 200), 0);
    EXPECT_EQ(dst->size(), 250u);
    ASSERT_EQ(dst->segmentCount(), 3u);
    EXPECT_EQ(dst->getMediaItem(2)->getID(), 3);
    EXPECT_EQ(dst->getSegmentInfo(2)->size, 50u);
    EXPECT_FALSE(dst->isEOS(2));  // the end of item 3 did not fit
    EXPECT_EQ(dst->availableConcatSize(), 0u);
}

TEST(TaskBuffer, TakingPartOfASourceSegmentLogsNoRefusal) {
    auto dst = std::make_shared<TaskBuffer>(kCapacity, MULTI_SEGMENT);
    platform::ScopedLogCapture log;
    // Taking 100 of 1000 bytes is an ordinary partial append, and it must not leave a cancel
    // message in the log.
    ASSERT_EQ(dst->concatenate(filled(1000, 1), 100), 0);
    EXPECT_EQ(dst->size(), 100u);
    EXPECT_FALSE(log.containsSubstring(nullptr, "[CANCEL]"));
}

TEST(TaskBufferDeathTest, ConcatenateIntoABufferWithoutDescriptorsAborts) {
    auto orphan = filled(0, 0, true);
    auto stuck = std::make_shared<TaskBuffer>(kCapacity);
    // The refused split leaves this destination with an empty queue. Appending needs a last
    // descriptor to grow or replace, so it aborts until the buffer is reset.
    ASSERT_EQ(orphan->split(stuck, 0), -2);
    EXPECT_DEATH(stuck->concatenate(filled(10, 1), 10),
                 "TaskBuffer.cpp:[0-9]+ CHECK\\(!mSegmentInfoQueue.empty\\(\\) && "
                 "!srcTaskBuffer->getSegmentInfoQueue\\(\\).empty\\(\\)\\) failed\\.");
}

TEST(TaskBufferDeathTest, AnEmptyDescriptorQueueIsRefused) {
    auto b = std::make_shared<TaskBuffer>(kCapacity);
    // The same rule is enforced at the setter: a caller may swap the queue but may not leave the
    // buffer without a descriptor.
    EXPECT_DEATH(b->setSegmentInfoQueue(TaskBuffer::SegmentInfoQueue()),
                 "TaskBuffer.cpp:[0-9]+ CHECK\\(!segmentInfoQueue.empty\\(\\)\\) failed\\.");
}

// ---- descriptor queue operations

TEST(TaskBuffer, UpdateSegmentInfoQueueBySizeDropsWholeFrontSegments) {
    auto b = filled(100, 1, false, MULTI_SEGMENT);
    ASSERT_EQ(b->concatenate(filled(0, 2, true), 0), 0);  // a zero-size end-of-stream mark of item 2
    ASSERT_EQ(b->concatenate(filled(50, 3), 50), 0);
    ASSERT_EQ(b->segmentCount(), 3u);
    EXPECT_EQ(b->updateSegmentInfoQueueBySize(100), 100u);  // item 1 and the empty mark behind it go
    ASSERT_EQ(b->segmentCount(), 1u);
    EXPECT_EQ(b->getMediaItem(0)->getID(), 3);
    // The return value is the number of bytes really dropped, 50 of the 80 asked for. Keeping the
    // last descriptor means the queue does not run empty.
    EXPECT_EQ(b->updateSegmentInfoQueueBySize(80), 50u);  // the last descriptor stays, emptied
    EXPECT_EQ(b->size(), 0u);
    EXPECT_EQ(b->getMediaItem(0)->getID(), 3);
}

TEST(TaskBuffer, SplitSegmentInfoQueueBySizeCopiesTheCoveredFront) {
    auto b = filled(100, 1, false, MULTI_SEGMENT);
    ASSERT_EQ(b->concatenate(filled(100, 2, true), 100), 0);
    TaskBuffer::SegmentInfoQueue out;
    // 150 bytes cover all 100 of item 1 and 50 of item 2, so the second copy is shortened and
    // loses the end mark, whose byte was not reached.
    EXPECT_EQ(TaskBuffer::splitSegmentInfoQueueBySize(out, b->getSegmentInfoQueue(), 150), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->size, 50u);
    EXPECT_FALSE(out[1]->isEOS);
    TaskBuffer::SegmentInfoQueue none;
    // A segment without a media item cannot be split, so the call fails with -2.
    EXPECT_EQ(TaskBuffer::splitSegmentInfoQueueBySize(none, filled(10, 0)->getSegmentInfoQueue(), 10), -2);
}

TEST(TaskBuffer, DescriptorsChangedInPlaceAreCounted) {
    auto b = std::make_shared<TaskBuffer>(kCapacity);
    std::shared_ptr<TaskBufferSegmentInfo> info = b->getSegmentInfo(0);
    // Callers may change a descriptor through the pointer they were given, so the buffer's size
    // has to follow such a change without being told.
    info->size = 500;
    EXPECT_EQ(b->size(), 500u);
    info->size = 600;  // still held: still counted afresh
    EXPECT_EQ(b->size(), 600u);
    info.reset();
    auto replacement = std::make_shared<TaskBufferSegmentInfo>();
    replacement->size = 42;
    b->setSegmentInfo(replacement, 0);
    EXPECT_EQ(b->size(), 42u);
    std::shared_ptr<TaskBufferSegmentInfo> nothing;
    platform::ScopedLogCapture log;
    // A null descriptor is logged and ignored, and the one with 42 bytes stays in place.
    b->setSegmentInfo(nothing, 0);
    EXPECT_TRUE(log.contains(nullptr, "setSegmentInfo segmentInfo is null"));
    EXPECT_EQ(b->size(), 42u);
}

TEST(TaskBuffer, ReArrangeMovesTheValidBytesToTheStart) {
    std::vector<uint8_t> bytes = pattern(kCapacity, 3);
    auto b = std::make_shared<TaskBuffer>(bytes.data(), kCapacity, kCapacity, true, SINGLE_SEGMENT);
    b->setMediaItem(item(1), 0);
    b->setTimeUs(0);
    ASSERT_EQ(b->split(nullptr, 1000), 0);
    // Free room is counted behind the valid bytes only, so the 1000 bytes freed at the front do
    // not count until the data has been moved down.
    const uint32_t roomBefore = b->availableConcatSize();
    b->reArrangeBuffer();
    EXPECT_EQ(b->offset(), 0u);
    EXPECT_EQ(b->rangeLength(), 3096u);
    EXPECT_EQ(validBytes(*b), std::vector<uint8_t>(bytes.begin() + 1000, bytes.end()));
    EXPECT_EQ(b->availableConcatSize(), roomBefore + 1000);
}

TEST(TaskBuffer, ResetReturnsToTheEmptyState) {
    auto b = filled(100, 1, true, MULTI_SEGMENT);
    ASSERT_EQ(b->concatenate(filled(100, 2), 100), 0);
    // Contents, offset, time and items are cleared, but capacity and type belong to the buffer
    // itself and stay as they were.
    b->reset();
    EXPECT_EQ(b->segmentCount(), 1u);
    EXPECT_EQ(b->size(), 0u);
    EXPECT_EQ(b->offset(), 0u);
    EXPECT_EQ(b->timeUs(), -1);
    EXPECT_EQ(b->getMediaItem(0), nullptr);
    EXPECT_EQ(b->capacity(), kCapacity);
    EXPECT_EQ(b->type(), MULTI_SEGMENT);
    EXPECT_FALSE(b->available());
}

TEST(TaskBuffer, BadSegmentIndexesLogAndGiveNeutralValues) {
    auto b = filled(10, 1, true);
    // With one segment only index 0 is valid, so these are the nearest wrong values on either
    // side.
    for (int index : {-1, 1}) {
        platform::ScopedLogCapture log;
        EXPECT_EQ(b->getSampleRate(index), 0);
        EXPECT_EQ(b->getByteDepth(index), 0);
        EXPECT_FALSE(b->isEOS(index));
        EXPECT_EQ(b->getMediaItem(index), nullptr);
        EXPECT_EQ(b->getSegmentInfo(index), nullptr);
        // A setter with a bad index must change nothing; the channel count of segment 0 is checked
        // after the loop and is still 2.
        b->setChannelCount(9, index);
        EXPECT_TRUE(log.contains(nullptr, "checkIndexValidation fail: wrong index, no SegmentInfo found"));
        EXPECT_TRUE(log.contains(nullptr, "getSampleRate fail: wrong index, no SegmentInfo found"));
        EXPECT_TRUE(log.contains(nullptr, "setChannelCount fail: wrong index, no SegmentInfo found"));
        EXPECT_TRUE(log.contains(nullptr, "getSegmentInfo fail: wrong index, no SegmentInfo found"));
    }
    EXPECT_EQ(b->getChannelCount(0), 2);
    auto stuck = std::make_shared<TaskBuffer>(kCapacity);
    ASSERT_EQ(filled(0, 0, true)->split(stuck, 0), -2);
    platform::ScopedLogCapture log;
    // An empty queue makes even index 0 invalid, and it is logged with a message of its own.
    EXPECT_FALSE(stuck->isEOS(0));
    EXPECT_TRUE(log.contains(nullptr, "checkIndexValidation fail: SegmentInfoQueue empty"));
}

// ---- descriptor operations

TEST(TaskBufferSegmentInfo, SplitConcatenateAndReplaceMakeNewDescriptors) {
    TaskBufferSegmentInfo seg;
    seg.size = 300;
    seg.isEOS = true;
    seg.mediaItem = item(1);
    // Split returns a new descriptor for the front and leaves the original alone, which is why seg
    // can be split three times and still has size 300. Only a cut that reaches the end carries the
    // mark, and 301 is cut to 300.
    auto front = seg.split(100);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->size, 100u);
    EXPECT_FALSE(front->isEOS);
    EXPECT_TRUE(seg.split(300)->isEOS);
    EXPECT_EQ(seg.split(301)->size, 300u);
    EXPECT_EQ(seg.size, 300u);

    auto next = std::make_shared<TaskBufferSegmentInfo>(seg);
    next->size = 50;
    next->sampleRate = 44100;
    TaskBufferSegmentInfo head;
    head.size = 10;
    head.mediaItem = item(1);
    // Taking 20 of the 50 bytes gives 10 + 20 = 30 without an end mark; taking all 50 brings the
    // mark along.
    auto grown = head.concatenate(next, 20);
    EXPECT_EQ(grown->size, 30u);
    EXPECT_FALSE(grown->isEOS);
    EXPECT_EQ(grown->sampleRate, 48000);  // the format of the growing segment
    EXPECT_TRUE(head.concatenate(next, 50)->isEOS);
    // Replacing starts from the incoming segment, so its 44100 rate is used, unlike when growing.
    auto replaced = head.replace(next, 20);
    EXPECT_EQ(replaced->size, 20u);
    EXPECT_EQ(replaced->sampleRate, 44100);
    EXPECT_FALSE(replaced->isEOS);

    platform::ScopedLogCapture log;
    TaskBufferSegmentInfo blank;
    EXPECT_EQ(blank.split(10), nullptr);
    // Without an item there is nothing to continue, so the result is null and the log points to
    // replace. Callers must check for null.
    EXPECT_EQ(blank.concatenate(next, 10), nullptr);
    EXPECT_EQ(head.replace(nullptr, 10), nullptr);
    EXPECT_TRUE(log.contains(nullptr, "split [CANCEL] segmentInfo invalid"));
    EXPECT_TRUE(log.contains(nullptr, "concatenate current mediaItem is null => replace"));
    EXPECT_TRUE(log.contains(nullptr, "replace [CANCEL] replace with nullptr segmentInfo input"));
}

TEST(TaskBufferSegmentInfo, ContinuableNeedsLiveSegmentsOfEqualItems) {
    auto a = std::make_shared<TaskBufferSegmentInfo>();
    a->size = 1;
    a->mediaItem = item(1);
    auto b = std::make_shared<TaskBufferSegmentInfo>(*a);
    // A segment is live when it has bytes or an end mark. Two live segments continue each other
    // when their items have equal ids, here trivially, as the copy shares the item object.
    EXPECT_TRUE(a->continuable(b));
    b->mediaItem = item(1);  // another object with the same id
    EXPECT_TRUE(a->continuable(b));
    b->mediaItem = item(2);
    EXPECT_FALSE(a->continuable(b));
    b->mediaItem = item(-1);
    a->mediaItem = item(-1);
    EXPECT_FALSE(a->continuable(b));  // unset ids are never equal
    a->mediaItem = item(1);
    b->mediaItem = item(1);
    b->size = 0;
    EXPECT_FALSE(a->continuable(b));  // not live
    b->isEOS = true;
    EXPECT_TRUE(a->continuable(b));
    // A null buffer on the left is answered with false, so callers can pass a buffer they do not
    // have yet.
    EXPECT_FALSE(TaskBuffer::isBufferContinuable(nullptr, filled(1, 1)));
    EXPECT_TRUE(TaskBuffer::isBufferContinuable(filled(1, 1), filled(1, 1)));
}

}  // namespace

}  // namespace task_buffer_test
