// The platform's Parcel, keyed vector, URI log form and shared memory.
#include <binder/MemoryBase.h>
#include <binder/MemoryHeapBase.h>
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/AUriDebug.h>
#include <sys/mman.h>
#include <utils/KeyedVector.h>
#include <utils/String8.h>

#include <cstring>

namespace parcel_test {

using namespace android;

namespace {

// Each writeInt32 adds four bytes and moves the position on, so the two values give a size of 8.
TEST(Parcel, ReadsBackWhatWasWrittenAndNeverPastTheEnd) {
    Parcel parcel;
    parcel.writeInt32(3);
    parcel.writeInt32(-7);
    EXPECT_EQ(parcel.dataSize(), 8u);
    // Writing leaves the position at the end; without this rewind there would be nothing to read.
    parcel.setDataPosition(0);
    EXPECT_EQ(parcel.dataAvail(), 8u);
    EXPECT_EQ(parcel.readInt32(), 3);
    EXPECT_EQ(parcel.dataPosition(), 4u);
    int32_t value = 0;
    EXPECT_EQ(parcel.readInt32(&value), OK);
    EXPECT_EQ(value, -7);
    // This form returns the value itself and cannot report an error, so at the end it gives 0. The
    // pointer form below returns NOT_ENOUGH_DATA, leaves 42 untouched and keeps the position at 8.
    EXPECT_EQ(parcel.readInt32(), 0);
    value = 42;
    EXPECT_EQ(parcel.readInt32(&value), NOT_ENOUGH_DATA);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(parcel.dataPosition(), 8u);
    // With the position past the 8 bytes held, 8 - 100 in unsigned arithmetic would wrap to a huge
    // count, so the answer has to stop at 0.
    parcel.setDataPosition(100);
    EXPECT_EQ(parcel.dataAvail(), 0u);
}

TEST(Parcel, ShortTailIsNotRead) {
    // The first four bytes are 1 in little-endian order. The two after them are too few for
    // another int32, and the failed read must not consume them: the position stays at 4.
    const uint8_t bytes[] = {1, 0, 0, 0, 9, 9};
    Parcel parcel;
    ASSERT_EQ(parcel.setData(bytes, sizeof(bytes)), OK);
    EXPECT_EQ(parcel.readInt32(), 1);
    EXPECT_EQ(parcel.dataAvail(), 2u);
    int32_t value = 0;
    EXPECT_EQ(parcel.readInt32(&value), NOT_ENOUGH_DATA);
    EXPECT_EQ(parcel.dataPosition(), 4u);
}

TEST(KeyedVector, KeepsKeysSortedAndReplaces) {
    KeyedVector<String8, String8> headers;
    headers.add(String8("b"), String8("2"));
    headers.add(String8("a"), String8("1"));
    // Adding a key that is already there replaces its value, so the size stays 2 and "b" now gives
    // "3".
    headers.add(String8("b"), String8("3"));
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_STREQ(headers.keyAt(0).c_str(), "a");
    EXPECT_STREQ(headers.valueFor(String8("b")).c_str(), "3");
    // A missing key is reported as a negative number, so callers test the sign before using the
    // result as an index.
    EXPECT_LT(headers.indexOfKey(String8("c")), 0);
    // The result is the index the item had: "a" sorts first, hence 0.
    EXPECT_EQ(headers.removeItem(String8("a")), 0);
    EXPECT_EQ(headers.size(), 1u);
}

struct UriCase {
    const char* uri;
    bool incognito;
    const char* shown;
};

class UriDebugString : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriDebugString, ShowsOnlyTheScheme) {
    // The temporary strings live until the end of the full expression, so c_str() stays valid
    // during the comparison.
    EXPECT_STREQ(uriDebugString(AString(GetParam().uri), GetParam().incognito).c_str(), GetParam().shown);
}

// A scheme may hold a plus sign but cannot start with a digit, so "1http" counts as none. The
// incognito case hides the scheme as well.
INSTANTIATE_TEST_SUITE_P(Cases, UriDebugString,
                         ::testing::Values(UriCase{"https://user:pw@host/a.mp4?k=1", false, "https://<suppressed>"},
                                           UriCase{"file:///sdcard/a.mp4", false, "file://<suppressed>"},
                                           UriCase{"rtsp+tcp://h/x", false, "rtsp+tcp://<suppressed>"},
                                           UriCase{"/sdcard/a.mp4", false, "<no-scheme URI suppressed>"},
                                           UriCase{"1http://x", false, "<no-scheme URI suppressed>"},
                                           UriCase{"", false, "<no-scheme URI suppressed>"},
                                           UriCase{"https://host/a", true, "<URI suppressed>"}));

TEST(SharedMemory, PiecesAddressTheMappedBlock) {
    sp<MemoryHeapBase> heap = new MemoryHeapBase(100, 0, "ParcelTest");
    ASSERT_GE(heap->getHeapID(), 0);
    ASSERT_NE(heap->getBase(), nullptr);
    EXPECT_GE(heap->getSize(), 100u);
    // The piece ends at 64 + 36 = 100, the last byte asked for; the heap itself may be larger.
    sp<IMemory> piece = new MemoryBase(heap, 64, 36);
    EXPECT_EQ(piece->size(), 36u);
    EXPECT_EQ(piece->offset(), 64);
    EXPECT_EQ(static_cast<uint8_t*>(piece->unsecurePointer()), static_cast<uint8_t*>(heap->getBase()) + 64);
    // The descriptor maps the same bytes, as another process would.
    memset(piece->unsecurePointer(), 0x5a, 36);
    // MAP_SHARED makes this second view show the bytes written through the piece; the write at its
    // start is found at index 64.
    void* again = mmap(nullptr, heap->getSize(), PROT_READ, MAP_SHARED, heap->getHeapID(), 0);
    ASSERT_NE(again, MAP_FAILED);
    EXPECT_EQ(static_cast<uint8_t*>(again)[64], 0x5a);
    munmap(again, heap->getSize());
}

TEST(SharedMemory, FailedHeapHasNoAddress) {
    sp<MemoryHeapBase> heap = new MemoryHeapBase(0);
    EXPECT_EQ(heap->getBase(), nullptr);
    EXPECT_EQ(heap->getHeapID(), -1);
    // A piece of a heap without memory must give null, not an address computed from a null base.
    sp<IMemory> piece = new MemoryBase(heap, 0, 0);
    EXPECT_EQ(piece->unsecurePointer(), nullptr);
}

}  // namespace

}  // namespace parcel_test
