/*
 * Checks the lookup of named data units in an extension block at the end of a media file. The
 * tests assemble such files byte by byte, write them to a temporary directory, open them by path
 * to get a handle, and then ask that handle for units by name. Damaged files are made by patching
 * a good one at offsets counted from the layout, so a change to the block builder shifts those
 * offsets too.
 */
#include <zmf/ZmfExtension.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace zmf_extension_test {

namespace {

void le32(std::string& out, uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A media-like payload followed by an extension block of the given units.
std::string withBlock(const std::vector<std::pair<std::string, std::string>>& units) {
    std::string body;
    for (const auto& u : units) {
        le32(body, static_cast<uint32_t>(u.first.size()));
        body += u.first;
        le32(body, static_cast<uint32_t>(u.second.size()));
        body += u.second;
    }
    // Covers the whole block: 8 bytes of head, the units and 12 bytes of tail. One unit "A" with
    // "1234" has a body of 4 + 1 + 4 + 4 = 13 bytes, so the size is 33 and the file 133 bytes.
    const uint32_t size = static_cast<uint32_t>(8 + body.size() + 12);
    std::string block;
    // The head's size is big-endian, as in an MP4 box, and the "free" type makes the block one
    // that players skip. The tail repeats the size in little-endian order.
    for (int i = 3; i >= 0; --i) block.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    block += "free" + body;
    le32(block, static_cast<uint32_t>(units.size()));
    le32(block, size);
    block += "ZMF1";
    return std::string(100, 'm') + block;
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = testsupport::tempDir() + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

TEST(ZmfExtension, FindsNamedBlocks) {
    const std::string path = writeFile("two.bin", withBlock({{"PortraitVideo_Meta_Info", "abc"}, {"Other", ""}}));
    void* handle = checkZMFInFile(path.c_str());
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, checkZMFInFile(path.c_str()));  // cached per path
    const zmfdata_unit* meta = extractZMFDataFromFilebyName(handle, "PortraitVideo_Meta_Info", 23);
    ASSERT_NE(nullptr, meta);
    ASSERT_EQ(3, meta->data_len);
    // Built with an explicit length, so the check doesn't lean on a terminator after the data.
    EXPECT_EQ("abc", std::string(meta->data, 3));
    // The record as callers read it: pointer at byte 16, length at byte 24.
    const auto* raw = reinterpret_cast<const uint8_t*>(meta);
    char* data = nullptr;
    int32_t len = 0;
    // Reads through raw offsets to pin the record's layout. An 8-byte pointer at 16 ends where the
    // length begins at 24, so this holds for 64-bit builds.
    memcpy(&data, raw + 16, sizeof data);
    memcpy(&len, raw + 24, sizeof len);
    EXPECT_EQ(meta->data, data);
    EXPECT_EQ(3, len);
    const zmfdata_unit* other = extractZMFDataFromFilebyName(handle, "Other", 5);
    // A unit with no data is still found: the record is there with length 0, unlike an unknown
    // name, which gives null.
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(0, other->data_len);
    // A prefix of a stored name must not match; the whole name has to.
    EXPECT_EQ(nullptr, extractZMFDataFromFilebyName(handle, "Oth", 3));
    EXPECT_EQ(nullptr, extractZMFDataFromFilebyName(nullptr, "Other", 5));
}

TEST(ZmfExtension, ChangedFileIsReadAgain) {
    const std::string path = writeFile("changing.bin", withBlock({{"A", "1"}}));
    void* first = checkZMFInFile(path.c_str());
    ASSERT_NE(nullptr, first);
    // Same path, new content: the file grows from 130 to 131 bytes, so a cached handle for the old
    // content must not be returned.
    writeFile("changing.bin", withBlock({{"A", "22"}}));
    void* second = checkZMFInFile(path.c_str());
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, extractZMFDataFromFilebyName(second, "A", 1)->data_len);
    EXPECT_EQ(1, extractZMFDataFromFilebyName(first, "A", 1)->data_len);  // old handles stay valid
}

struct BadCase {
    const char* name;
    // A plain function pointer, so the makers below must be lambdas without captures. The name
    // serves as both file name and test name and has to stay alphanumeric.
    std::string (*make)();
};
class ZmfExtensionRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(ZmfExtensionRefuses, MalformedOrMissingBlocks) {
    const std::string path = writeFile(std::string(GetParam().name) + ".bin", GetParam().make());
    EXPECT_EQ(nullptr, checkZMFInFile(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZmfExtensionRefuses,
    ::testing::Values(
        BadCase{"absent", [] { return std::string(200, 'x'); }},
        BadCase{"empty", [] { return std::string(); }},
        BadCase{"truncatedHead",
                [] {
                    // Of the 133 bytes the last 20 remain: the 12-byte tail and 8 bytes of the
                    // unit. The tail still claims 33.
                    std::string f = withBlock({{"A", "1234"}});
                    return f.substr(f.size() - 20);  // the block's start is cut off
                }},
        BadCase{"sizePastTheFile",
                [] {
                    std::string f = withBlock({{"A", "1234"}});
                    const uint32_t huge = 1u << 30;
                    // The size field starts 8 bytes before the end, between the count and the
                    // magic. It now claims 1 GiB in a 133-byte file.
                    memcpy(&f[f.size() - 8], &huge, 4);
                    return f;
                }},
        BadCase{"unitPastTheBlock",
                [] {
                    std::string f = withBlock({{"A", "1234"}});
                    // 100 filler bytes, the 8-byte head, the 4-byte name length and the one-byte
                    // name put the data length at offset 113. The value written there is the
                    // largest int32, which would also overflow a signed end computation.
                    const size_t dataLenAt = 100 + 8 + 4 + 1;
                    const uint32_t huge = 0x7fffffff;
                    memcpy(&f[dataLenAt], &huge, 4);
                    return f;
                }},
        BadCase{"countTooHigh",
                [] {
                    std::string f = withBlock({{"A", "1234"}});
                    const uint32_t two = 2;
                    // The count opens the 12-byte tail. It promises a second unit, but the 13 body
                    // bytes are used up by the first.
                    memcpy(&f[f.size() - 12], &two, 4);
                    return f;
                }},
        BadCase{"wrongMagic",
                [] {
                    std::string f = withBlock({{"A", "1234"}});
                    // Changes the last magic byte and leaves the sizes and units intact, so the
                    // magic alone decides.
                    f.back() = '2';
                    return f;
                }}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST(ZmfExtension, MissingFileHasNoHandle) {
    EXPECT_EQ(nullptr, checkZMFInFile((testsupport::tempDir() + "/nothing.mp4").c_str()));
    EXPECT_EQ(nullptr, checkZMFInFile(nullptr));
}

}  // namespace

}  // namespace zmf_extension_test
