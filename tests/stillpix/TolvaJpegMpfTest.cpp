// JPEG segment walking, MPF and XMP location on exactly sized buffers: the written layouts, the edge table and
// lengths, counts and offsets that point past the segment or the data.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cstring>
#include <string>

#include "StillFixtures.h"
#include "TolvaJpegMpf.h"
#include "TolvaJpegUtils.h"
#include "TolvaJpegXmp.h"

namespace android {
namespace tolva_jpeg_mpf_test {
namespace {

using stilltest::Bytes;
using stilltest::Exact;

constexpr const char* kMpfTag = "TolvaJpegMPF";

// Both writers push the low byte first when `little` is set: 0x1234 becomes 34 12, otherwise 12
// 34. The cast to uint8_t drops the higher bits, so no mask is needed.
void put16(Bytes& b, uint16_t v, bool little) {
    b.push_back(uint8_t(little ? v : v >> 8));
    b.push_back(uint8_t(little ? v >> 8 : v));
}
void put32(Bytes& b, uint32_t v, bool little) {
    // For 0x11223344 the shifts run 0, 8, 16, 24 in little-endian order and 24, 16, 8, 0 in
    // big-endian order, so the first byte written is 44 or 11.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (little ? 8 * i : 24 - 8 * i)));
}

// Takes 2 + 2 + 4 + 4 = 12 bytes once written. `value` goes out as one 32-bit number in the
// segment's byte order, so a field made of single bytes must be packed for that order.
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;
};
// Takes 16 bytes once written, because mpfSegment() adds four zero bytes after these three fields.
// `offset` counts from the byte-order mark inside the segment, not from the start of the file.
struct MpEntry {
    uint32_t attribute;
    uint32_t size;
    uint32_t offset;
};

// An MPF APP2 segment; `entryCount` overrides the number written (the entries written stay those given).
Bytes mpfSegment(const std::vector<IfdEntry>& ifd, const std::vector<MpEntry>& pictures, bool little = true,
                 int entryCount = -1, uint32_t firstIfd = 8, const char* order = nullptr) {
    // The TIFF header starts right after this four-byte tag, and offsets count from there. With
    // three IFD entries the picture array begins at 8 + 2 + 3 * 12 + 4 = 50.
    Bytes p = {'M', 'P', 'F', 0};
    // `order` replaces just the two mark bytes. The numbers after it still follow `little`, so a
    // bad mark can be tried on a segment that is otherwise well formed.
    p.push_back(order ? order[0] : little ? 'I' : 'M');
    p.push_back(order ? order[1] : little ? 'I' : 'M');
    put16(p, 42, little);
    put32(p, firstIfd, little);
    // A count of 0 or more replaces the real one, so a case can claim 0x7FFF entries while three
    // follow. The default of -1 writes the true number.
    put16(p, uint16_t(entryCount >= 0 ? entryCount : int(ifd.size())), little);
    for (const IfdEntry& e : ifd) {
        put16(p, e.tag, little);
        put16(p, e.type, little);
        put32(p, e.count, little);
        put32(p, e.value, little);
    }
    // A next-IFD offset of zero ends the chain. Its four bytes are part of the 50 that
    // kTwoPictures gives as the array position.
    put32(p, 0, little);
    for (const MpEntry& m : pictures) {
        put32(p, m.attribute, little);
        put32(p, m.size, little);
        put32(p, m.offset, little);
        put32(p, 0, little);
    }
    return stilltest::segment(0xE2, p);
}

// SOI, the segments, the start of a scan.
Bytes jpegWith(const std::vector<Bytes>& segments) {
    Bytes b = {0xFF, 0xD8};
    for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
    // Six bytes: a scan header holding nothing but its own length, then the end marker. Together
    // with the start marker they make a file 8 bytes longer than its segments.
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return b;
}

// The first value is the text 0100 when written little-endian. 32 is two pictures of 16 bytes, and
// 50 is where their array starts after exactly three entries; a list of another length moves the
// array.
const std::vector<IfdEntry> kTwoPictures = {{0xB000, 7, 4, 0x30303130}, {0xB001, 4, 1, 2}, {0xB002, 7, 32, 50}};

// Runs the search on an exactly sized copy of `file`. The parser is handed out through `out` even
// when nothing was found, so a test can still ask it about the AMPF mark after a refusal.
bool findGainmap(const Bytes& file, int* offset, int* size, sp<TolvaJpegMpf>* out = nullptr) {
    const Exact input(file);
    sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
    TolvaGainmapInfo info;
    const bool found = mpf->findOffsetForGainmap(input.data(), input.size(), offset, size, info);
    if (out) *out = mpf;
    return found;
}

TEST(TolvaJpegUtils, ReadsAndWritesLengths) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(0x1234, TolvaJpegUtils::getShortValue(bytes, JPEG_BYTE_ORDER_BIG_ENDIAN));
    EXPECT_EQ(0x3412, TolvaJpegUtils::getShortValue(bytes, JPEG_BYTE_ORDER_LITTLE_ENDIAN));
    // A byte order outside the enum and a null pointer both read as 0.
    EXPECT_EQ(0, TolvaJpegUtils::getShortValue(bytes, static_cast<JpegByteOrder>(2)));
    EXPECT_EQ(0, TolvaJpegUtils::getShortValue(nullptr, JPEG_BYTE_ORDER_BIG_ENDIAN));
    // 0x0102 grows by the two bytes of the length field to 0x0104, and the swap turns that into
    // 0x0401.
    EXPECT_EQ(0x0401, TolvaJpegUtils::convertAppDataSizeToWriteFile(0x0102, true));
    const uint8_t app2[] = {0xFF, 0xE2}, sof[] = {0xFF, 0xC0};
    EXPECT_TRUE(TolvaJpegUtils::isAppMarkerPresent(app2));
    EXPECT_FALSE(TolvaJpegUtils::isAppMarkerPresent(sof));
    EXPECT_TRUE(TolvaJpegUtils::isAppMarkerPresentWithType(app2, JPEG_APP2));
    EXPECT_FALSE(TolvaJpegUtils::isAppMarkerPresentWithType(app2, JPEG_APP1));
    EXPECT_FALSE(TolvaJpegUtils::isAppMarkerPresentWithType(app2, static_cast<JpegAppSegmentType>(15)));
}

TEST(TolvaJpegMpf, WrittenLayoutsAndPatches) {
    const std::string segment = TolvaJpegMpf::makePrimaryMpfSegment();
    ASSERT_EQ(90u, segment.size());
    EXPECT_EQ(30u, TolvaJpegMpf::makeGainmapData().size());
    Bytes file = jpegWith({Bytes{0xFF, 0xE0, 0x00, 0x04, 0, 0}, Bytes(segment.begin(), segment.end())});
    sp<TolvaJpegMpf> mpf = new TolvaJpegMpf();
    // The start marker takes 2 bytes and the APP0 segment 6, so the MPF marker sits at 8. The APP0
    // in front also proves that the walk steps over other segments.
    ASSERT_EQ(8, mpf->findOffset(file.data(), int(file.size())));
    ASSERT_TRUE(mpf->updateGainmapInfo(file.data(), int(file.size()), 5000, 700));
    // Positions count from the segment's marker. The TIFF header is at 8 and the array 50 further
    // on at 58, so the first size is at 62, the second size at 78 and the second offset at 82.
    auto le32 = [&](int at) { return TolvaJpegUtils::getIntValue(&file[size_t(8 + at)], JPEG_BYTE_ORDER_LITTLE_ENDIAN); };
    EXPECT_EQ(5000u, le32(62));
    EXPECT_EQ(700u, le32(78));
    // The stored offset counts from the TIFF header, at file position 8 + 8 = 16, so a gain map at
    // 5000 is written as 4984.
    EXPECT_EQ(5000u - (8 + 8), le32(82));
}

TEST(TolvaJpegMpf, FindsTheGainmapPictureOfEachLayout) {
    for (auto layout : {stilltest::GainmapLayout::Writers, stilltest::GainmapLayout::Xpacket,
                        stilltest::GainmapLayout::Seq, stilltest::GainmapLayout::Ampf}) {
        SCOPED_TRACE(int(layout));
        const stilltest::GainmapJpeg g = stilltest::makeGainmapJpeg(64, 48, 16, 12, layout);
        int offset = 0, size = 0;
        sp<TolvaJpegMpf> mpf;
        ASSERT_TRUE(findGainmap(g.file, &offset, &size, &mpf));
        // The gain map follows the primary picture directly, so its offset from the start of the
        // file equals the primary's size.
        EXPECT_EQ(g.primarySize, offset);
        EXPECT_EQ(g.gainmapSize, size);
        EXPECT_EQ(layout == stilltest::GainmapLayout::Ampf, mpf->hasAmpfGainmap());
    }
}

struct MpfEdge {
    const char* name;
    Bytes file;
    const char* message;  // logged by TolvaJpegMPF, or null
};

class MpfEdges : public ::testing::TestWithParam<MpfEdge> {};

TEST_P(MpfEdges, AreRefusedWithoutReadingPastTheData) {
    platform::ScopedLogCapture logs;
    int offset = -1, size = -1;
    EXPECT_FALSE(findGainmap(GetParam().file, &offset, &size));
    // A case without a message leaves the log unchecked; the refusal alone counts.
    if (GetParam().message) {
        EXPECT_TRUE(logs.contains(kMpfTag, GetParam().message));
    }
}

Bytes picture() {
    stilltest::JpegShape shape;
    shape.width = 8;
    shape.height = 8;
    return stilltest::makeJpeg(shape);
}

// With two pictures the segment takes 90 bytes and the file 98, with the TIFF header at 10. Offset
// 100 therefore becomes 110 in the log line. In offsetNear4GiB, 0xFFFFFFF0 + 10 + 16 wraps in 32
// bits to 10, which would look like an end inside the data; sizeNear4GiB wraps to 14 in the same
// way. In imageCount7FFF the byte count 16 * 0x7FFF agrees with the picture count, so that
// comparison cannot catch it. entryBeforeImageCount logs 32:0 because the picture count is still
// zero when the array entry is met.
INSTANTIATE_TEST_SUITE_P(
        Cases, MpfEdges,
        ::testing::Values(
                MpfEdge{"entryBeforeImageCount",
                        jpegWith({mpfSegment({{0xB000, 7, 4, 0}, {0xB002, 7, 32, 50}, {0xB001, 4, 1, 2}},
                                             {{0x30000, 100, 0}, {0, 100, 100}})}),
                        "can not match entry count value (32:0)"},
                MpfEdge{"secondPastTheEnd",
                        jpegWith({mpfSegment(kTwoPictures, {{0x30000, 100, 0}, {0, 5000, 100}})}),
                        "gainmapOffset(110), gainmapSize(5000), bufferSize(98)"},
                MpfEdge{"offsetNear4GiB",
                        jpegWith({mpfSegment(kTwoPictures, {{0x30000, 100, 0}, {0, 16, 0xFFFFFFF0u}})}), nullptr},
                MpfEdge{"sizeNear4GiB",
                        jpegWith({mpfSegment(kTwoPictures, {{0x30000, 100, 0}, {0, 0xFFFFFFF0u, 20}})}), nullptr},
                MpfEdge{"entryCount7FFF", jpegWith({mpfSegment(kTwoPictures, {}, true, 0x7FFF)}), nullptr},
                MpfEdge{"imageCount7FFF",
                        jpegWith({mpfSegment({{0xB001, 4, 1, 0x7FFF}, {0xB002, 7, 16 * 0x7FFF, 50}},
                                             {{0x30000, 100, 0}})}),
                        nullptr},
                MpfEdge{"noEntries", jpegWith({mpfSegment({}, {}, true, 0)}), nullptr},
                MpfEdge{"byteOrder", jpegWith({mpfSegment(kTwoPictures, {}, true, -1, 8, "XX")}),
                        "can not find byte order in multi-picture format"},
                MpfEdge{"firstIfd", jpegWith({mpfSegment(kTwoPictures, {}, false, -1, 12)}),
                        "Offset to First IFD shall be 8"},
                MpfEdge{"truncatedSegment", Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0x10, 0x00, 'M', 'P', 'F', 0, 'I', 'I'},
                        nullptr},
                MpfEdge{"shortSegment", jpegWith({stilltest::segment(0xE2, Bytes{'M', 'P', 'F', 0, 'I', 'I'})}),
                        nullptr},
                MpfEdge{"brokenMarker", Bytes{0xFF, 0xD8, 0x12, 0x34, 0x00, 0x10, 0, 0}, nullptr},
                MpfEdge{"twoBytes", Bytes{0xFF, 0xD8}, nullptr},
                MpfEdge{"gainmapWithoutXmp",
                        [] {
                            Bytes p = picture();
                            // This first build only measures the file. The fields have fixed
                            // widths, so the second build with real numbers has the same 98 bytes.
                            Bytes f = jpegWith({mpfSegment(kTwoPictures, {{0x30000, 0, 0}, {0, 0, 0}})});
                            const uint32_t at = uint32_t(f.size());
                            // Turns the file position into one relative to the TIFF header: 2
                            // bytes of start marker, then 8 of marker, length and tag, so 98
                            // becomes 88. The location is valid, and what the picture lacks is
                            // XMP.
                            f = jpegWith({mpfSegment(kTwoPictures, {{0x30000, at, 0}, {0, uint32_t(p.size()), at - 8 - 2}})});
                            f.insert(f.end(), p.begin(), p.end());
                            return f;
                        }(),
                        nullptr}),
        [](const auto& info) { return std::string(info.param.name); });

TEST(TolvaJpegMpf, Jfif16IsNoAmpf) {
    stilltest::GainmapJpeg g = stilltest::makeGainmapJpeg(64, 48, 16, 12, stilltest::GainmapLayout::Ampf);
    // Shorten the JFIF segment to length 16 (its last four bytes become a COM-like filler segment).
    g.file[4] = 0;
    g.file[5] = 16;
    // The first segment starts at 2, and with its 2-byte marker and length 16 it ends at 20. The
    // filler of marker plus length 2 fills bytes 20 to 23, so nothing behind it moves and the MPF
    // offsets still hold.
    g.file[2 + 18] = 0xFF;
    g.file[2 + 19] = 0xFE;
    g.file[2 + 20] = 0;
    g.file[2 + 21] = 2;
    int offset = 0, size = 0;
    sp<TolvaJpegMpf> mpf;
    EXPECT_FALSE(findGainmap(g.file, &offset, &size, &mpf));
    EXPECT_FALSE(mpf->hasAmpfGainmap());
}

TEST(TolvaJpegXmp, XpacketTextEndsAtTheLastBracket) {
    const std::string text = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>";
    const std::string packet = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + text +
                               "\n   \n<?xpacket end=\"w\"?>";
    const Exact file(jpegWith({stilltest::segment(0xE1, stilltest::xmpPayload(packet))}));
    sp<TolvaJpegXmp> xmp = new TolvaJpegXmp();
    const char* got = nullptr;
    int length = 0;
    ASSERT_TRUE(xmp->getXmpData(file.data(), file.size(), &got, &length));
    // The white space between the closing tag and the end instruction must not be counted. The
    // text is rebuilt from pointer and length, without relying on a terminator.
    EXPECT_EQ(text, std::string(got, size_t(length)));
    // Without its end instruction the packet is refused.
    const Exact open(jpegWith({stilltest::segment(0xE1, stilltest::xmpPayload(packet.substr(0, packet.size() - 19)))}));
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(xmp->getXmpData(open.data(), open.size(), &got, &length));
    EXPECT_TRUE(logs.contains("TolvaJpegXmp", "can not find xmp packet format - end"));
}

TEST(TolvaJpegXmp, SegmentsRunningPastTheDataAreNotRead) {
    Bytes file = jpegWith({stilltest::segment(0xE1, stilltest::xmpPayload(std::string(40, '<')))});
    // The 40 text bytes alone exceed the 30 bytes kept, so the declared segment length must be
    // checked against the data before the packet is searched.
    file.resize(30);  // the XMP segment now claims more than the data holds
    const Exact input(file);
    sp<TolvaJpegXmp> xmp = new TolvaJpegXmp();
    EXPECT_EQ(-1, xmp->findOffsetForPrimaryXmp(input.data(), input.size()));
    const char* text = nullptr;
    int length = 0;
    EXPECT_FALSE(xmp->getXmpData(input.data(), input.size(), &text, &length));
    // Too short a packet.
    const Exact tiny(jpegWith({stilltest::segment(0xE1, stilltest::xmpPayload("<a/>"))}));
    EXPECT_FALSE(xmp->getXmpData(tiny.data(), tiny.size(), &text, &length));
}

}  // namespace
}  // namespace tolva_jpeg_mpf_test
}  // namespace android
