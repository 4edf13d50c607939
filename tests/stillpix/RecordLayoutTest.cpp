// Byte layouts of the records shared with the codec kits and the Lumeq library.
#include <gtest/gtest.h>

#include <cstddef>

#include "TolvaHdrImage.h"
#include "TolvaImgb.h"
#include "lumeq/Lumeq.h"

namespace android {
namespace record_layout_test {
namespace {

// Pairs a compiled offset with the one the other side expects; name only labels a failure.
struct FieldOffset {
    const char* name;
    size_t actual;
    size_t expected;
};

// EXPECT rather than ASSERT lets the loop go on, so one run lists every field that moved.
void expectOffsets(const std::vector<FieldOffset>& fields) {
    for (const auto& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
}

TEST(RecordLayout, PlovImgbFieldsSitAtTheKitOffsets) {
    // The last offset checked is 156, so only the total size notices a change in the bytes behind
    // that field.
    EXPECT_EQ(sizeof(PLOV_IMGB), 232u);
    expectOffsets({{"w", offsetof(PLOV_IMGB, w), 0},
                   {"h", offsetof(PLOV_IMGB, h), 16},
                   {"s", offsetof(PLOV_IMGB, s), 32},
                   {"e", offsetof(PLOV_IMGB, e), 48},
                   {"a", offsetof(PLOV_IMGB, a), 64},
                   {"cs", offsetof(PLOV_IMGB, cs), 144},
                   {"range", offsetof(PLOV_IMGB, range), 156}});
}

TEST(RecordLayout, QemnImgbFieldsSitAtTheKitOffsets) {
    // A member inserted or widened early in the record moves each later offset, so the first
    // failing name points near the change.
    EXPECT_EQ(sizeof(QEMN_IMGB), 336u);
    expectOffsets({{"w", offsetof(QEMN_IMGB, w), 32},
                   {"h", offsetof(QEMN_IMGB, h), 36},
                   {"x", offsetof(QEMN_IMGB, x), 40},
                   {"y", offsetof(QEMN_IMGB, y), 44},
                   {"cs", offsetof(QEMN_IMGB, cs), 48},
                   {"s", offsetof(QEMN_IMGB, s), 52},
                   {"e", offsetof(QEMN_IMGB, e), 68},
                   {"a", offsetof(QEMN_IMGB, a), 88},
                   {"release", offsetof(QEMN_IMGB, release), 112}});
}

TEST(RecordLayout, LumeqSizeInfoIs112Bytes) {
    // Only the first member of the main and sub groups is checked, each group taking 16 bytes.
    // What follows offset 44 is covered by the total of 112 alone.
    EXPECT_EQ(sizeof(Lumeq::SizeInfo), 112u);
    expectOffsets({{"main", offsetof(Lumeq::SizeInfo, mainWidth), 0},
                   {"sub", offsetof(Lumeq::SizeInfo, subWidth), 16},
                   {"ratio", offsetof(Lumeq::SizeInfo, ratio), 32},
                   {"method", offsetof(Lumeq::SizeInfo, method), 36},
                   {"shaky", offsetof(Lumeq::SizeInfo, shaky), 40},
                   {"dc", offsetof(Lumeq::SizeInfo, dc), 44}});
}

}  // namespace
}  // namespace record_layout_test
}  // namespace android
