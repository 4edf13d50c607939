/*
 * Checks the HDR10+ metadata parsers and the frame converter that uses them. The static parser
 * fills a record from a stored range number, and the dynamic one reads it from a bit stream that
 * the tests build themselves. The converter takes the parsed record when the SEI is good and the
 * static one otherwise, then passes it on to a library loaded at run time. init() must succeed
 * before convert() writes any output. The library tests read back the last record the library
 * received and compare the pixels with a calculation on the CPU.
 */
#include "ROVivazevazo/Common/HdrConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <vector>

#include "ROVivazevazo/Common/LibraryHandler.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "platform/LogCapture.h"
#include "qemn/qemn_bsr.h"

namespace ROVivazevazo {
namespace hdr_converter_test {
namespace {

// Reads a field by byte offset instead of by name, so the checks pin the memory layout as well as
// the values. memcpy avoids alignment and aliasing trouble. T must have the width of the field at
// that offset.
template <typename T>
T at(const HDR10PLUS_DYNAMIC_INFO& info, size_t offset) {
    T v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&info) + offset, sizeof v);
    return v;
}

// The fields of the static record that depend on the range. The digit in a name is the array
// index, so percentile4 sits at byte 44 + 4 * 4 = 60.
struct RangeCase {
    uint16_t range;
    uint32_t percentile4;
    uint32_t percentile8;
    uint16_t kneeX;
    uint16_t kneeY;
    uint16_t anchor0;
    uint16_t anchor8;
};
class HdrStaticTable : public ::testing::TestWithParam<RangeCase> {};

// The bytes the converter reads, at the record's offsets.
TEST_P(HdrStaticTable, RecordBytesOfTheRange) {
    HDR10PLUS_DYNAMIC_INFO info;
    // A fill that is neither 0 nor an expected value, so a byte the parser leaves unwritten cannot
    // pass for a zero.
    memset(&info, 0xee, sizeof info);
    EXPECT_EQ(1, HdrConverter::staticMetadataParser(GetParam().range, &info));
    EXPECT_EQ(181, at<uint8_t>(info, 0));
    EXPECT_EQ(0, at<uint8_t>(info, 1));
    EXPECT_EQ(60, at<uint16_t>(info, 2));
    EXPECT_EQ(1, at<uint16_t>(info, 4));
    EXPECT_EQ(4, at<uint8_t>(info, 6));
    EXPECT_EQ(0, at<uint8_t>(info, 7));
    EXPECT_EQ(250u, at<uint32_t>(info, 8));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(100000u, at<uint32_t>(info, 12 + 4 * i));
    EXPECT_EQ(0u, at<uint32_t>(info, 24));
    EXPECT_EQ(9, at<uint8_t>(info, 28));
    const uint8_t percentages[9] = {1, 5, 10, 25, 50, 75, 90, 95, 99};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(percentages[i], at<uint8_t>(info, 29 + i));
    // Byte 38 follows the nine percentages that start at byte 29, so the first unused slot must be
    // cleared. The anchors have the same check at byte 112 + 18 = 130.
    EXPECT_EQ(0, at<uint8_t>(info, 38));
    EXPECT_EQ(13u, at<uint32_t>(info, 44));
    EXPECT_EQ(GetParam().percentile4, at<uint32_t>(info, 44 + 4 * 4));
    EXPECT_EQ(GetParam().percentile8, at<uint32_t>(info, 44 + 8 * 4));
    EXPECT_EQ(1, at<uint8_t>(info, 104));
    EXPECT_EQ(GetParam().kneeX, at<uint16_t>(info, 106));
    EXPECT_EQ(GetParam().kneeY, at<uint16_t>(info, 108));
    EXPECT_EQ(9, at<uint8_t>(info, 110));
    EXPECT_EQ(GetParam().anchor0, at<uint16_t>(info, 112));
    EXPECT_EQ(GetParam().anchor8, at<uint16_t>(info, 112 + 8 * 2));
    EXPECT_EQ(0, at<uint16_t>(info, 112 + 9 * 2));
}

// Two descriptions serve all four ranges: 0 gives the same record as 1000, and 4000 the same as
// 1001.
INSTANTIATE_TEST_SUITE_P(Ranges, HdrStaticTable,
                         ::testing::Values(RangeCase{1000, 782, 10000, 33, 132, 380, 990},
                                           RangeCase{1001, 982, 40000, 20, 320, 1023, 1012},
                                           RangeCase{0, 782, 10000, 33, 132, 380, 990},
                                           RangeCase{4000, 982, 40000, 20, 320, 1023, 1012}));

// Writes fields MSB first, as an ST 2094-40 payload is laid out.
class BitWriter {
public:
    // Appends the lowest bits of value, highest first, and opens a zeroed byte whenever the count
    // reaches a multiple of 8. For example put(1, 2) writes 0 and then 1. Fields may cross byte
    // borders, and unused bits at the end stay 0.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (mBit % 8 == 0) mBytes.push_back(0);
            if ((value >> i) & 1u) mBytes.back() |= static_cast<uint8_t>(0x80 >> (mBit % 8));
            ++mBit;
        }
    }
    std::vector<uint8_t> bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    // Counts all bits written so far, so its remainder by 8 is the next position in the last byte.
    size_t mBit = 0;
};

// Writes 199 bits plus 24 for each percentile and 10 for each anchor. Both counts are stored in 4
// bits, so 15 is the largest that fits.
std::vector<uint8_t> payload(uint8_t percentiles, uint8_t anchors, bool saturationFlag) {
    BitWriter w;
    w.put(181, 8);
    w.put(60, 16);
    w.put(1, 16);
    w.put(4, 8);
    w.put(1, 8);
    w.put(1, 2);
    w.put(400, 27);
    w.put(0, 1);
    w.put(1001, 17);
    w.put(1002, 17);
    w.put(1003, 17);
    w.put(77, 17);
    w.put(percentiles, 4);
    for (uint8_t i = 0; i < percentiles; ++i) {
        w.put(10 + i, 7);
        w.put(5000 + i, 17);
    }
    w.put(3, 10);
    w.put(0, 1);
    w.put(1, 1);
    w.put(2048, 12);
    w.put(4095, 12);
    w.put(anchors, 4);
    for (uint8_t i = 0; i < anchors; ++i) w.put(100 + i, 10);
    // Nothing but padding follows this flag, even when it is set, and the parser still returns 1
    // for such a payload.
    w.put(saturationFlag ? 1 : 0, 1);
    return w.bytes();
}

TEST(HdrDynamicMetadata, ParsesAHandMadePayload) {
    const std::vector<uint8_t> bytes = payload(3, 15, true);
    HDR10PLUS_DYNAMIC_INFO info;
    memset(&info, 0, sizeof info);
    ASSERT_EQ(1, HdrConverter::dynamicMetadataParser(bytes.data(), static_cast<uint32_t>(bytes.size()), &info));
    EXPECT_EQ(181, info.itu_t_t35_country_code);
    EXPECT_EQ(60, info.itu_t_t35_terminal_provider_code);
    EXPECT_EQ(1, info.itu_t_t35_terminal_provider_oriented_code);
    EXPECT_EQ(4, info.application_identifier);
    EXPECT_EQ(1, info.application_version);
    EXPECT_EQ(400u, info.targeted_system_display_maximum_luminance);
    EXPECT_EQ(1001u, info.maxscl[0]);
    EXPECT_EQ(1003u, info.maxscl[2]);
    EXPECT_EQ(77u, info.average_maxrgb);
    ASSERT_EQ(3, info.num_distribution_maxrgb_percentiles);
    // The third pair is written as 10 + 2 and 5000 + 2. The slot after it must stay 0.
    EXPECT_EQ(12, info.distribution_maxrgb_percentages[2]);
    EXPECT_EQ(5002u, info.distribution_maxrgb_percentiles[2]);
    EXPECT_EQ(0u, info.distribution_maxrgb_percentiles[3]);
    EXPECT_EQ(1, info.tone_mapping_flag);
    EXPECT_EQ(2048, info.knee_point_x);
    EXPECT_EQ(4095, info.knee_point_y);
    ASSERT_EQ(15, info.num_bezier_curve_anchors);
    EXPECT_EQ(100, info.bezier_curve_anchors[0]);
    EXPECT_EQ(114, info.bezier_curve_anchors[14]);
    // The same bytes go through the entry point that takes a ready bit reader, which must accept
    // them too.
    qemn_bsr_state bsr;
    qemn_bsr_init(&bsr, bytes.data(), bytes.size(), 0);
    EXPECT_EQ(1, HdrConverter::parseUserData(&bsr, &info));
}

// A payload that ends early is read within its bytes and refused.
TEST(HdrDynamicMetadata, TruncatedPayloadIsRefused) {
    const std::vector<uint8_t> full = payload(15, 15, false);
    // The full payload has 709 bits in 89 bytes. Twelve bytes end inside the first maxscl value,
    // and one byte less than full cuts off the last 4 bits of the last anchor and the flag.
    for (size_t n : {size_t{0}, size_t{1}, size_t{12}, full.size() - 1}) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        HDR10PLUS_DYNAMIC_INFO info;
        memset(&info, 0x55, sizeof info);
        // An empty input is passed as a null pointer with length 0, which must be refused without
        // being read.
        EXPECT_EQ(-1, HdrConverter::dynamicMetadataParser(cut.empty() ? nullptr : cut.data(),
                                                          static_cast<uint32_t>(n), &info))
            << n;
        // The record is cleared on failure: with 12 bytes the code 181 was readable, yet neither
        // it nor the 0x55 fill remains.
        EXPECT_EQ(0, info.itu_t_t35_country_code) << n;
    }
}

TEST(HdrConverter, ConvertBeforeInitWritesNothing) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    HdrConverter converter(context);
    // The output starts filled with 7, so a single written byte would show in the comparison
    // below.
    std::vector<char> in(4 * 4 * 3, 1), out(4 * 4 * 4, 7);
    platform::ScopedLogCapture logs;
    converter.convert(in.data(), out.data(), nullptr, 0);
    EXPECT_TRUE(logs.contains("HdrConverter", "[ZU M/M] convert invalid handle"));
    EXPECT_EQ(std::vector<char>(out.size(), 7), out);
}

TEST(HdrConverter, InitWithoutTheLibraryFails) {
    auto context = std::make_shared<MultimediaContext>();
    context->initialize();
    // The handler cannot load its library here, so init() has no functions to call and fails for a
    // small size and a huge one alike.
    EXPECT_FALSE(context->getLibraryHandler()->create());
    HdrConverter converter(context);
    EXPECT_FALSE(converter.init(16, 16));
    EXPECT_FALSE(converter.init(1 << 15, 1 << 14));  // 2^29 pixels
}

// With the test build's converter library (loaded by path first, then by name by the engine).
class HdrConverterWithLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the library loaded for the whole test and gives access to its hook for reading
        // metadata.
        mPreloaded = dlopen(CUTLINE_TEST_HDR_CONVERTER, RTLD_NOW);
        ASSERT_NE(nullptr, mPreloaded) << dlerror();
        mLastMetadata = reinterpret_cast<void (*)(HDR10PLUS_DYNAMIC_INFO*)>(
            dlsym(mPreloaded, "cutline_test_hdr_last_metadata"));
        ASSERT_NE(nullptr, mLastMetadata);
        mContext->initialize();
        ASSERT_TRUE(mContext->getLibraryHandler()->create());
    }
    // The engine lets go of its handle before the test closes its own. TearDown also runs after a
    // failed SetUp, hence the null check.
    void TearDown() override {
        mContext->getLibraryHandler()->destroy();
        if (mPreloaded) dlclose(mPreloaded);
    }
    HDR10PLUS_DYNAMIC_INFO lastMetadata() const {
        HDR10PLUS_DYNAMIC_INFO info;
        mLastMetadata(&info);
        return info;
    }

    std::shared_ptr<MultimediaContext> mContext = std::make_shared<MultimediaContext>();
    void* mPreloaded = nullptr;
    void (*mLastMetadata)(HDR10PLUS_DYNAMIC_INFO*) = nullptr;
};

// Rounds and clamps before the cast, because converting a double outside 0 to 255 to uint8_t is
// undefined.
uint8_t referenceChannel(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::round(v)))); }

TEST_F(HdrConverterWithLibrary, RgbaEqualsTheCpuReference) {
    constexpr int kW = 8, kH = 6;
    // A 16-bit 4:2:0 frame with 10-bit values in the top bits: a luma ramp and varied chroma.
    std::vector<uint16_t> frame(kW * kH * 3 / 2);
    // The remainder is taken before 64 is added, so values stay within 64 to 939 and fit 10 bits
    // before the shift by 6.
    for (int i = 0; i < kW * kH; ++i) frame[i] = static_cast<uint16_t>((64 + i * 19 % 876) << 6);
    for (int i = 0; i < kW * kH / 2; ++i) frame[kW * kH + i] = static_cast<uint16_t>((64 + i * 37 % 896) << 6);
    std::vector<uint8_t> out(kW * kH * 4, 0);
    HdrConverter converter(mContext);
    ASSERT_TRUE(converter.init(kW, kH));
    platform::ScopedLogCapture logs;
    converter.convert(reinterpret_cast<char*>(frame.data()), reinterpret_cast<char*>(out.data()), nullptr, 0);
    // The sync request is refused on this platform's buffers and only logged.
    EXPECT_TRUE(logs.containsSubstring("HdrConverter", "failed to DMA_BUF_IOCTL_SYNC with error"));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Chroma follows the luma plane as Cb and Cr pairs, one pair for each 2x2 block. Pixel
            // x 5, y 3 gives 48 + 1 * 8 + 2 * 2 = 60, so Cb is at 60 and Cr at 61.
            const size_t c = static_cast<size_t>(kW * kH + (y / 2) * kW + (x / 2) * 2);
            // The shift keeps the top 8 bits, and limited range is then stretched to full range.
            // The darkest sample, 64 << 6 = 4096, becomes 16 and so 0.
            const double yv = ((frame[y * kW + x] >> 8) - 16.0) * 255.0 / 219.0;
            const double cb = ((frame[c] >> 8) - 128.0) * 255.0 / 224.0;
            const double cr = ((frame[c + 1] >> 8) - 128.0) * 255.0 / 224.0;
            const uint8_t expected[4] = {referenceChannel(yv + 1.4746 * cr),
                                         referenceChannel(yv - 0.164553 * cb - 0.571353 * cr),
                                         referenceChannel(yv + 1.8814 * cb), 255};
            for (int k = 0; k < 4; ++k) {
                // One step of difference is allowed for rounding between the library and this
                // calculation.
                EXPECT_NEAR(expected[k], out[(y * kW + x) * 4 + k], 1) << x << "," << y << " channel " << k;
            }
        }
    }
    converter.deinit();
}

// Without SEI the converter gets the static description of the stored range; with SEI, the parsed one.
TEST_F(HdrConverterWithLibrary, MetadataFromTheRangeOrTheSei) {
    constexpr int kW = 4, kH = 4;
    // 48 bytes of input: 16 luma and 8 chroma samples of two bytes each.
    std::vector<char> frame(kW * kH * 3, 0), out(kW * kH * 4, 0);
    HdrConverter converter(mContext);
    ASSERT_TRUE(converter.init(kW, kH));
    for (uint16_t range : {uint16_t{1000}, uint16_t{1001}}) {
        converter.setStaticMetaRange(range);
        converter.convert(frame.data(), out.data(), nullptr, 0);
        HDR10PLUS_DYNAMIC_INFO expected;
        HdrConverter::staticMetadataParser(range, &expected);
        const HDR10PLUS_DYNAMIC_INFO got = lastMetadata();
        // Compares whole records, gaps between the fields included, so the static parser has to
        // write every byte for this to hold.
        EXPECT_EQ(0, memcmp(&expected, &got, sizeof got)) << range;
    }
    // The payload's 400 and 2048 appear in neither static description, so they show that the SEI
    // was used.
    std::vector<uint8_t> sei = payload(2, 3, false);
    converter.convert(frame.data(), out.data(), reinterpret_cast<char*>(sei.data()), static_cast<int>(sei.size()));
    EXPECT_EQ(400u, lastMetadata().targeted_system_display_maximum_luminance);
    EXPECT_EQ(2048, lastMetadata().knee_point_x);
    // A truncated SEI falls back to the range's description.
    converter.convert(frame.data(), out.data(), reinterpret_cast<char*>(sei.data()), 3);
    EXPECT_EQ(250u, lastMetadata().targeted_system_display_maximum_luminance);
    // The range set last in the loop is still stored and decides which description the fallback
    // takes.
    EXPECT_EQ(20, lastMetadata().knee_point_x);  // range 1001
}

}  // namespace
}  // namespace hdr_converter_test
}  // namespace ROVivazevazo
