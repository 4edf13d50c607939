// The descriptor hash of the parser's vector readers, checked against known values.
#include <gtest/gtest.h>

#include <ostream>

#include "Jni/MorpaParser.h"

namespace hash_code_test {

namespace {

struct HashCase {
    const char* text;
    uint32_t hash;
};

void PrintTo(const HashCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class HashCodeValues : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashCodeValues, MatchTheKnownHashes) {
    EXPECT_EQ(ZUFramework::HashCode(GetParam().text), GetParam().hash) << GetParam().text;
}

// "ab" and "ba" differ (the order counts); "\xE9" is the byte 233, not a negative char.
INSTANTIATE_TEST_SUITE_P(Cases, HashCodeValues,
                         ::testing::Values(HashCase{"", 0x0000219Bu}, HashCase{"A", 0xB7A07CB6u},
                                           HashCase{"\xE9", 0xB7A07D5Eu}, HashCase{"ab", 0x9BE0F0DAu},
                                           HashCase{"ba", 0xAE286DACu}, HashCase{"Ljava/lang/Float", 0xD038ABBFu},
                                           HashCase{"Ljava/lang/Float;", 0xD98E6FD4u},
                                           HashCase{"Landroid/graphics/Rect;", 0xDCA6A0E4u}));

}  // namespace

}  // namespace hash_code_test
