// The descriptor hash of the parser's vector readers.
#include <gtest/gtest.h>

#include <ostream>

#include "Jni/MorpaParser.h"

namespace {

struct HashCase {
    const char* text;
    uint32_t hash;
};

void PrintTo(const HashCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class HashCodeValues : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashCodeValues, MatchTheFixedDescriptorHashes) {
    EXPECT_EQ(ZUFramework::HashCode(GetParam().text), GetParam().hash) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HashCodeValues,
                         ::testing::Values(HashCase{"", 8603u}, HashCase{"Ljava/lang/Float", 0xD038ABBFu},
                                           HashCase{"Ljava/lang/Float;", 0xD98E6FD4u},
                                           // One byte: c + 8603 * factor, modulo 2^32.
                                           HashCase{"A", static_cast<uint32_t>(65u + 8603u * 0xEDB8832Fu)}));

TEST(HashCode, TakesBytesAsUnsigned) {
    const char high[] = {static_cast<char>(0xE9), '\0'};
    EXPECT_EQ(ZUFramework::HashCode(high), static_cast<uint32_t>(0xE9u + 8603u * 0xEDB8832Fu));
}

}  // namespace
