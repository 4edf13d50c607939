// The HEIF box parser: items, properties and references of a small file, and malformed files refused without
// overreads or leaks.
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include <cstring>
#include <functional>

#include "support/HeifBoxWriter.h"
#include "support/LargestAllocation.h"
#include "heif/quilld.h"

namespace quilld_parser_test {

namespace {

using heiftest::box;
using heiftest::Box;
using heiftest::Bytes;
using heiftest::fullBox;

// Packs four characters big-endian, as box types are stored: "grid" becomes 0x67726964. The array
// of 5 counts the terminating zero, so a literal of another length doesn't compile. The uint8_t
// casts keep a negative char from spreading its sign bits.
constexpr uint32_t fcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// Tiny parameter sets of 3, 2 and 2 bytes. The first byte holds the NAL type shifted left by one,
// so 0x40, 0x42 and 0x44 are types 32, 33 and 34, the same that hvcC() writes for its arrays.
const Bytes kVps = {0x40, 0x01, 0x0c};
const Bytes kSps = {0x42, 0x01};
const Bytes kPps = {0x44, 0x01};
// Size of item 2 in mdat: two units with 4-byte lengths, 4 + 10 + 4 + 20. Change it together with
// the units in write(), because the offsets of items 3 to 6 start from it.
constexpr uint32_t kTileBytes = 38;
const char kGainmapUrn[] = "urn:com:korvane:photo:2024:aux:hdrgainmap";

// What a test may change in the fixture before it is written.
struct Fixture {
    // These default versions store 16-bit item IDs. The refusal cases raise each of them by one to
    // reach the 32-bit layouts.
    uint8_t infeVersion = 2;
    uint8_t ilocVersion = 1;
    uint8_t pitmVersion = 0;
    // Type and hidden flag go by position in this list, not by ID, so repeating an ID changes
    // nothing but the ID.
    std::vector<uint16_t> infeIds = {1, 2, 3, 4, 5, 6};
    // Applies to item 2; the other items keep one extent.
    uint16_t extents = 1;
    // The count written into hvcC. Three arrays are written whatever it says, so a larger number
    // promises data that isn't there.
    uint8_t hvccArrays = 3;
    uint32_t ipmaEntries = 0;  // 0: the real count
    bool alphaAux = false;
    // The length field in front of the alpha subtype data, used with alphaAux. Two bytes follow it
    // in any case.
    uint32_t alphaLength = 2;
    std::function<void(Box& meta)> editMeta;
    std::string primaryType = "grid";
    bool primaryHidden = false;
    // Version 0, flags 0, then rows and columns each stored minus one (0 and 1, so 1 row of 2
    // tiles), then 16-bit sizes 0x0400 x 0x0200, which is 1024x512.
    Bytes gridData = {0, 0, 0, 1, 0x04, 0x00, 0x02, 0x00};
    size_t trailingUnknown = 0;
    uint16_t exifMethod = 0;  // construction method of the Exif item 5: 0 in mdat, 1 in idat from its start
    uint32_t exifLength = 16;
};

Box infe(uint8_t version, uint16_t id, const char* type, bool hidden) {
    // Bit 0 of the infe flags marks an item as hidden.
    Box b = fullBox("infe", version, hidden ? 1 : 0);
    b.u16(id).u16(0);
    if (version >= 2) b.str(type, false);
    return b.str("", true);
}

Box hvcC(uint8_t arrays) {
    Box b = box("hvcC");
    b.u8(1);
    for (int i = 0; i < 20; ++i) b.u8(0);
    // This byte sits at offset 21 of the record, whose lowest two bits hold the NAL length size
    // minus one; 0xFF therefore means 4-byte lengths.
    b.u8(0xFF).u8(arrays);
    const Bytes* units[] = {&kVps, &kSps, &kPps};
    for (int a = 0; a < 3; ++a) {
        // Each array is a NAL type, a count of one unit, the unit's 16-bit length and its bytes.
        b.u8(uint8_t(32 + a)).u16(1).u16(uint16_t(units[a]->size())).bytes(*units[a]);
    }
    return b;
}

// Grid 1 of tiles 2 and 3 (1024x512, irot 1, ICC, Exif 5), thumbnail 4, gain-map aux 6; coded data in mdat.
Bytes write(const Fixture& f) {
    const char* types[] = {f.primaryType.c_str(), "hvc1", "hvc1", "hvc1", "Exif", "hvc1"};
    const bool hidden[] = {f.primaryHidden, true, true, false, true, true};
    Bytes file;
    uint64_t mdatData = 0;
    // iloc needs file offsets into mdat, which comes after it. The first pass finds where mdat's
    // data starts and the second writes the real offsets. This works because offset fields are
    // always 4 bytes, so their values don't change the size of meta.
    for (int pass = 0; pass < 2; ++pass) {
        Box ftyp = box("ftyp");
        ftyp.str("heic", false).u32(0).str("mif1", false).str("heic", false);
        Box meta = fullBox("meta", 0, 0);
        meta.child(fullBox("hdlr", 0, 0).u32(0).str("pict", false).u32(0).u32(0).u32(0).str("pict", true));
        meta.child(fullBox("pitm", f.pitmVersion, 0).u16(1));
        Box iinf = fullBox("iinf", 0, 0);
        iinf.u16(uint16_t(f.infeIds.size()));
        for (size_t i = 0; i < f.infeIds.size(); ++i)
            iinf.child(infe(f.infeVersion, f.infeIds[i], types[i % 6], hidden[i % 6]));
        meta.child(iinf);
        Box iloc = fullBox("iloc", f.ilocVersion, 0);
        // 0x44 means 4-byte offsets and 4-byte lengths; 0x00 means no base offset and no extent
        // index. The fields written below have to match these sizes.
        iloc.u8(0x44).u8(0x00).u16(6);
        for (uint16_t id = 1; id <= 6; ++id) {
            iloc.u16(id);
            // The construction method exists from version 1 on. Item 1, the grid descriptor, lives
            // in idat (1); the others are in mdat (0) unless the Exif item is moved.
            if (f.ilocVersion == 1) iloc.u16(id == 1 || (id == 5 && f.exifMethod == 1) ? 1 : 0);
            const uint16_t n = id == 2 ? f.extents : 1;
            iloc.u16(0).u16(n);
            for (uint16_t e = 0; e < n; ++e) {
                // Items 3 to 6 follow item 2's data in steps of 16 bytes, so item 5 starts at 38 +
                // 16 * 2 = 70 in mdat. In idat mode the Exif item starts at offset 0 and so shares
                // the grid descriptor's bytes.
                if (id == 1) iloc.u32(0).u32(uint32_t(f.gridData.size()));
                else if (id == 5 && f.exifMethod == 1) iloc.u32(0).u32(f.exifLength);
                else if (id == 5) iloc.u32(uint32_t(mdatData + kTileBytes + 16 * (id - 3) + e)).u32(f.exifLength);
                else if (id == 2) iloc.u32(uint32_t(mdatData + e)).u32(kTileBytes);
                else iloc.u32(uint32_t(mdatData + kTileBytes + 16 * (id - 3) + e)).u32(16);
            }
        }
        meta.child(iloc);
        Box iref = fullBox("iref", 0, 0);
        // Each reference box holds the source item, the number of targets and the targets. The
        // order of dimg's targets is the order of the tiles.
        iref.child(box("dimg").u16(1).u16(2).u16(2).u16(3));
        iref.child(box("thmb").u16(4).u16(1).u16(1));
        iref.child(box("cdsc").u16(5).u16(1).u16(1));
        iref.child(box("auxl").u16(6).u16(1).u16(1));
        meta.child(iref);
        Box ipco = box("ipco");
        // The order of these boxes matters: ipma refers to them by position counted from 1, while
        // the parsed table counts from 0, so colr is 6 here and properties[5] in the tests.
        ipco.child(hvcC(f.hvccArrays));                                    // 1
        ipco.child(fullBox("ispe", 0, 0).u32(512).u32(512));              // 2
        ipco.child(fullBox("ispe", 0, 0).u32(1024).u32(512));             // 3
        ipco.child(box("irot").u8(1));                                    // 4
        ipco.child(box("zzzz").u32(7));                                   // 5: unknown, still a slot
        ipco.child(box("colr").str("prof", false).str("ICCDATA", false));  // 6
        Box auxC = fullBox("auxC", 0, 0);
        if (f.alphaAux) auxC.str("urn:mpeg:hevc:2015:auxid:1", true).u32(f.alphaLength).u16(0xABCD);
        else auxC.str(kGainmapUrn, true);
        ipco.child(auxC);                                                 // 7
        // item: associations (index | essential bit); index 0 is dropped.
        const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> assoc = {
            {1, {3, 0x84, 6, 0}}, {2, {0x81, 2}}, {3, {1, 2}}, {4, {1, 2}}, {6, {1, 2, 7}}};
        // Version 0 with flags 0 gives 16-bit item IDs and one byte per association. In 0x84 the
        // top bit means essential and the rest is property 4, the rotation. Item 5 has no
        // properties and so no entry.
        Box ipma = fullBox("ipma", 0, 0);
        ipma.u32(f.ipmaEntries != 0 ? f.ipmaEntries : uint32_t(assoc.size()));
        for (const auto& a : assoc) {
            ipma.u16(a.first).u8(uint8_t(a.second.size()));
            for (uint8_t i : a.second) ipma.u8(i);
        }
        meta.child(box("iprp").child(ipco).child(ipma));
        meta.child(box("idat").bytes(f.gridData));
        // Runs in both passes, so an edit has to give the same size each time or the mdat offsets
        // from the first pass no longer fit.
        if (f.editMeta) f.editMeta(meta);
        Bytes head = ftyp.serialize();
        const Bytes m = meta.serialize();
        head.insert(head.end(), m.begin(), m.end());
        // 8 is mdat's own header, size and type, which comes before its data.
        mdatData = head.size() + 8;
        Box mdat = box("mdat");
        // Item 2: NAL units of 10 and 20 bytes behind 4-byte lengths; then 16 bytes per item.
        mdat.u32(10).bytes(Bytes(10, 0xA1)).u32(20).bytes(Bytes(20, 0xB2));
        // Bytes count up from 0 across items 3 to 6, so the first byte of an item tells which one
        // was read: item 5 starts with 32.
        for (int i = 0; i < 16 * 4; ++i) mdat.u8(uint8_t(i));
        const Bytes md = mdat.serialize();
        head.insert(head.end(), md.begin(), md.end());
        // Added after mdat, so the offsets stay the same however many there are.
        for (size_t u = 0; u < f.trailingUnknown; ++u) {
            const Bytes ub = box("junk").serialize();
            head.insert(head.end(), ub.begin(), ub.end());
        }
        file = head;
    }
    return file;
}

// Keeps the file bytes, the reader over them and the parsed context together for one test. mem
// points into file, so file must not change while the context is in use.
struct Parsed {
    Bytes file;
    QEMN_MFAL_MEM mem{};
    QEMN_MFAL io{};
    QUILLD_CTX* ctx = nullptr;
    // err and brand start at values the tests don't expect, so a result that quilld_create failed
    // to set shows up.
    int err = 1;
    int64_t brand = -1;
    explicit Parsed(Bytes bytes) : file(std::move(bytes)) {
        mem = {file.data(), int64_t(file.size())};
        qemn_mfal_mem_fill(&io, &mem);
        ctx = quilld_create(&io, nullptr, &brand, &err);
    }
    // Runs before the members are destroyed, so the bytes and the reader are still there. ctx is
    // null after a refused parse, so quilld_delete has to accept null.
    ~Parsed() { quilld_delete(ctx); }
    const QUILLD_ITEM* item(uint16_t id) const {
        for (uint32_t i = 0; i < ctx->item_cnt; ++i)
            if (ctx->meta.items[i].item_id == id) return &ctx->meta.items[i];
        return nullptr;
    }
};

TEST(QuilldParser, ReadsItemsPropertiesAndReferences) {
    const Bytes file = write(Fixture{});
    Parsed p(file);
    ASSERT_NE(p.ctx, nullptr);
    EXPECT_EQ(p.err, 0);
    EXPECT_EQ(p.brand, 1);
    EXPECT_EQ(p.ctx->primary_id, 1);
    EXPECT_STREQ(p.ctx->handler_name, "pict");
    // Items 2, 3, 5 and 6 are marked hidden, which leaves the grid and the thumbnail.
    ASSERT_EQ(p.ctx->displayable_cnt, 2u);
    EXPECT_EQ(p.ctx->displayable[0], 1u);
    EXPECT_EQ(p.ctx->displayable[1], 4u);
    EXPECT_EQ(p.ctx->property_cnt, 7);

    const QUILLD_ITEM* grid = p.item(1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->item_type, fcc("grid"));
    // Item 1 carries no Exif or aux mark of its own; these flags reflect items 5 and 6, which
    // refer to it through cdsc and auxl.
    EXPECT_EQ(grid->flags, uint32_t(QUILLD_FLAG_GRID | QUILLD_FLAG_EXIF | QUILLD_FLAG_HAS_AUX));
    EXPECT_EQ(grid->u.image.width, 1024u);
    EXPECT_EQ(grid->u.image.height, 512u);
    EXPECT_EQ(grid->u.image.rotation, 1u);
    EXPECT_EQ(grid->u.image.colr_index, 5);  // the unknown box before colr kept its slot
    EXPECT_EQ(grid->construction_method, 1u);
    EXPECT_EQ(grid->data_length, 8u);
    ASSERT_EQ(grid->ref_cnt, 1);
    EXPECT_EQ(grid->ref_type[0], fcc("dimg"));
    ASSERT_EQ(grid->ref_to_cnt[0], 2);
    EXPECT_EQ(grid->ref_to[0][1], 3);

    const QUILLD_ITEM* tile = p.item(2);
    EXPECT_EQ(tile->u.image.hvcc_index, 0);
    EXPECT_EQ(tile->u.image.width, 512u);
    // mdat_start is where the box header begins, so item 2's data comes 8 bytes later.
    EXPECT_EQ(tile->data_offset, uint64_t(p.ctx->mdat_start + 8));
    EXPECT_EQ(tile->data_length, kTileBytes);
    EXPECT_EQ(p.item(6)->flags, uint32_t(QUILLD_FLAG_GAINMAP));

    const QUILLD_PROPERTY& hvcc = p.ctx->meta.properties[0];
    EXPECT_EQ(hvcc.nal_length_size, 4u);
    // Each parameter set comes out behind a 4-byte start code in place of its length: 7 + 6 + 6 =
    // 19 bytes.
    const Bytes expected = {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 0, 1, 0x44, 0x01};
    ASSERT_EQ(hvcc.value2, expected.size());
    EXPECT_EQ(Bytes(hvcc.data, hvcc.data + hvcc.value2), expected);
    const QUILLD_PROPERTY& colr = p.ctx->meta.properties[5];
    // The stored profile leaves out the "prof" type in front of it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(colr.data), colr.value2), "ICCDATA");
    EXPECT_EQ(p.ctx->idat_len, 8u);
    EXPECT_EQ(p.ctx->mdat_seen, 1);
}

TEST(QuilldQuery, FindsImagesAndDescribesThem) {
    Parsed p(write(Fixture{}));
    ASSERT_NE(p.ctx, nullptr);
    int32_t id = 0;
    EXPECT_EQ(quilld_get_image_id(p.ctx, QUILLD_IMAGE_PRIMARY, -1, &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(quilld_get_image_id(p.ctx, QUILLD_IMAGE_THUMBNAIL, -1, &id), 0);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(quilld_get_image_id(p.ctx, QUILLD_IMAGE_AUX, -1, &id), 0);
    EXPECT_EQ(id, 6);
    // A failed lookup has to overwrite id with -1 and not leave the 6 from the call above.
    EXPECT_EQ(quilld_get_image_id(p.ctx, QUILLD_IMAGE_THUMBNAIL, 4, &id), -1);
    EXPECT_EQ(id, -1);

    QUILLD_IMAGE_INFO grid{};
    ASSERT_EQ(quilld_get_info_image(p.ctx, 1, &grid), 0);
    EXPECT_EQ(grid.codec, 0u);
    EXPECT_EQ(grid.tile_cnt, 2u);
    EXPECT_EQ(grid.rotation, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grid.icc), grid.icc_len), "ICCDATA");
    QUILLD_IMAGE_INFO tile{};
    ASSERT_EQ(quilld_get_info_image(p.ctx, 2, &tile), 0);
    EXPECT_EQ(tile.codec, uint32_t(QUILLD_CODEC_HEVC));
    EXPECT_EQ(tile.width, 512u);
    EXPECT_EQ(tile.config_len, 19u);
    EXPECT_EQ(quilld_get_info_image(p.ctx, 77, &tile), -1);

    uint32_t tiles[2] = {};
    ASSERT_EQ(quilld_get_list_referenceto(p.ctx, 1, tiles, 2), 0);
    EXPECT_EQ(tiles[0], 2u);
    EXPECT_EQ(tiles[1], 3u);
    EXPECT_EQ(quilld_get_list_referenceto(p.ctx, 2, tiles, 2), -1);  // a tile references nothing

    QUILLD_DATA exif{};
    ASSERT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_EXIF, &exif), 0);
    // Item 5 is 16 bytes long, and the 4-byte offset word in front is not handed out.
    ASSERT_EQ(exif.size, 12u);
    EXPECT_EQ(exif.data[0], 16 * 2 + 4);  // item 5's bytes after the 4-byte header offset word
    QUILLD_DATA again{};
    ASSERT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_EXIF, &again), 0);
    // The same pointer, not just equal bytes: a second query gives back the data that was already
    // loaded.
    EXPECT_EQ(again.data, exif.data);
    QUILLD_DATA xmp{};
    // Missing XMP is no error: the call succeeds and leaves the data null.
    EXPECT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_XMP, &xmp), 0);
    EXPECT_EQ(xmp.data, nullptr);
}

// method and length go into the fixture's Exif item; result and size are what the query has to
// give back.
struct MetaLengthCase {
    const char* name;
    uint16_t method;
    uint32_t length;
    int result;
    uint32_t size;
};

class QuilldMetaData : public ::testing::TestWithParam<MetaLengthCase> {};

// An Exif item is read only when its bytes are in the file or its idat; nothing is allocated for a length past
// them.
TEST_P(QuilldMetaData, ReadsOnlyWhatTheSourceHolds) {
    const MetaLengthCase& c = GetParam();
    Fixture f;
    f.exifMethod = c.method;
    f.exifLength = c.length;
    Parsed p(write(f));
    ASSERT_NE(p.ctx, nullptr);
    QUILLD_DATA exif{};
    {
        // The inner block limits the measurement to the query, leaving out the fixture and the
        // parser. The 1 MiB bound is far above the few bytes a valid item needs and far below the
        // nearly 4 GiB that the bad lengths claim.
        testsupport::LargestAllocation largest;
        EXPECT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_EXIF, &exif), c.result);
        if (testsupport::LargestAllocation::available()) {
            EXPECT_LT(largest.bytes(), size_t{1} << 20);
        }
    }
    EXPECT_EQ(exif.size, c.size);
    // Size and pointer have to agree, so a refused item must leave null data with size 0.
    EXPECT_EQ(exif.data == nullptr, c.size == 0);
    // A refused item is tried again, with the same answer.
    EXPECT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_EXIF, &exif), c.result);
}

// Valid sizes are the item length less 4: 16 gives 12 and 8 gives 4. idat holds the 8-byte grid
// descriptor, so length 8 just fits and length 9 is refused with -6.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuilldMetaData,
    ::testing::Values(MetaLengthCase{"InMdat", 0, 16, 0, 12}, MetaLengthCase{"InIdat", 1, 8, 0, 4},
                      MetaLengthCase{"PastTheFile", 0, 0xFFFF000Cu, -6, 0},
                      MetaLengthCase{"PastTheIdat", 1, 0xFFFF000Cu, -6, 0},
                      MetaLengthCase{"OneBytePastTheIdat", 1, 9, -6, 0}),
    [](const ::testing::TestParamInfo<MetaLengthCase>& i) { return std::string(i.param.name); });

TEST(QuilldQuery, TurnsLengthPrefixedUnitsIntoAnnexB) {
    Parsed p(write(Fixture{}));
    ASSERT_NE(p.ctx, nullptr);
    uint32_t size = 0;
    ASSERT_EQ(quilld_get_image_frm(p.ctx, 2, nullptr, 0, &size), 0);
    // Start codes and length fields both take 4 bytes, so the converted size equals the stored
    // one.
    ASSERT_EQ(size, 38u);
    Bytes out(size);
    ASSERT_EQ(quilld_get_image_frm(p.ctx, 2, out.data(), int64_t(out.size()), &size), 0);
    Bytes expected = {0, 0, 0, 1};
    expected.insert(expected.end(), 10, 0xA1);
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), 20, 0xB2);
    EXPECT_EQ(out, expected);
    // 20 bytes have room for the first unit with its start code (14) but not for the second (24),
    // so the whole call must fail with size 0.
    Bytes small(20);
    EXPECT_EQ(quilld_get_image_frm(p.ctx, 2, small.data(), int64_t(small.size()), &size), -4);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(quilld_get_image_frm(p.ctx, 1, out.data(), int64_t(out.size()), &size), -1);  // a grid has no data
}

TEST(QuilldQuery, JpegPrimaryFallsBackToFirstDisplayable) {
    Fixture f;
    f.primaryType = "jpeg";
    // With item 1 hidden too, item 4 is the one displayable image left to fall back to.
    f.primaryHidden = true;
    platform::ScopedLogCapture logs;
    Parsed p(write(f));
    ASSERT_NE(p.ctx, nullptr);
    int32_t id = 0;
    EXPECT_EQ(quilld_get_image_id(p.ctx, QUILLD_IMAGE_PRIMARY, -1, &id), 0);
    EXPECT_EQ(id, 4);
    EXPECT_TRUE(logs.contains(
        "quilld", "cover image(jpeg) is not supported. set cover image to the first displayable image"));
}

// A raw grid descriptor for item 1 and the values it should give. The sizes are compared when
// result is 0.
struct GridCase {
    Bytes data;
    int result;
    uint32_t rows, columns, width, height;
};
class QuilldGridDescriptor : public ::testing::TestWithParam<GridCase> {};

TEST_P(QuilldGridDescriptor, ReadsSizesByFlags) {
    Fixture f;
    f.gridData = GetParam().data;
    Parsed p(write(f));
    ASSERT_NE(p.ctx, nullptr);
    QUILLD_GRID_INFO g{};
    ASSERT_EQ(quilld_get_info_item(p.ctx, 1, QUILLD_INFO_GRID, &g), GetParam().result);
    if (GetParam().result == 0) {
        EXPECT_EQ(g.rows, GetParam().rows);
        EXPECT_EQ(g.columns, GetParam().columns);
        EXPECT_EQ(g.output_width, GetParam().width);
        EXPECT_EQ(g.output_height, GetParam().height);
        // The rotation comes from item 1's irot property, not from the descriptor, so it is the
        // same for each valid case.
        EXPECT_EQ(g.rotation, 1u);
    }
}

// Bit 0 of the second byte selects 32-bit sizes. 0x05DC x 0x03E8 is 1500x1000, and stored counts 1
// and 2 mean 2 rows and 3 columns. The third case sets the bit but has 8 of the 12 bytes needed;
// the fourth ends before the sizes.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuilldGridDescriptor,
    ::testing::Values(GridCase{{0, 0, 1, 2, 0x05, 0xDC, 0x03, 0xE8}, 0, 2, 3, 1500, 1000},
                      GridCase{{0, 1, 0, 1, 0, 0, 0x05, 0xDC, 0, 0, 0x03, 0xE8}, 0, 1, 2, 1500, 1000},
                      GridCase{{0, 1, 0, 1, 0x05, 0xDC, 0x03, 0xE8}, -2, 0, 0, 0, 0},
                      GridCase{{0, 0, 1}, -2, 0, 0, 0, 0}));

// Looks up every entry by its own code and expects that very entry back, which fails if the table
// is out of order for the binary search. A handler added to the table must go in its sorted place,
// and the count here must change with it.
TEST(QuilldParser, HandlerTableIsSortedForItsSearch) {
    const QUILLD_HANDLER* table = quilld_handlers();
    ASSERT_EQ(quilld_handlers_cnt(), 31u);
    for (size_t i = 0; i < quilld_handlers_cnt(); ++i) {
        const void* found = quill_bsearch(table, quilld_handlers_cnt(), sizeof(QUILLD_HANDLER), &table[i].fcc,
                                          quilld_grammar_compare, nullptr);
        EXPECT_EQ(found, &table[i]) << i;
    }
}

TEST(QuilldParser, AlphaAuxKeepsItsSubtypeData) {
    Fixture f;
    f.alphaAux = true;
    Parsed p(write(f));
    ASSERT_NE(p.ctx, nullptr);
    const QUILLD_PROPERTY& aux = p.ctx->meta.properties[6];
    EXPECT_EQ(aux.value, uint32_t(QUILLD_FLAG_ALPHA));
    // The two bytes 0xABCD behind the length field are kept as the property's data, with value2 as
    // their length.
    ASSERT_EQ(aux.value2, 2u);
    EXPECT_EQ(aux.data[0], 0xAB);
    EXPECT_EQ(p.item(6)->flags, uint32_t(QUILLD_FLAG_ALPHA));
}

// edit spoils one thing in a valid fixture. log is text that has to appear in the log, or null
// when no message is checked.
struct RefusedCase {
    const char* name;
    std::function<void(Fixture&)> edit;
    const char* log;
};

class QuilldParserRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(QuilldParserRefuses, WithErrorAndLog) {
    Fixture f;
    GetParam().edit(f);
    platform::ScopedLogCapture logs;
    Parsed p(write(f));
    EXPECT_EQ(p.ctx, nullptr);
    // -2 stands for refused content, unlike the -6 for a source that can't be opened.
    EXPECT_EQ(p.err, -2);
    if (GetParam().log != nullptr) {
        EXPECT_TRUE(logs.containsSubstring(nullptr, GetParam().log));
    }
}

// Counts and lengths here claim more than is present: 0xFFFFFFFF alpha bytes against 2, 1000 ipma
// entries against 5, 9 hvcC arrays against 3. IDs must strictly increase, so 2 after 2 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuilldParserRefuses,
    ::testing::Values(
        RefusedCase{"AuxLength4GiB", [](Fixture& f) { f.alphaAux = true, f.alphaLength = 0xFFFFFFFFu; },
                    "aux data is abnormal"},
        RefusedCase{"MultiExtentItem", [](Fixture& f) { f.extents = 2; }, "has 2 extents"},
        RefusedCase{"WideInfe", [](Fixture& f) { f.infeVersion = 3; }, "32-bit item IDs"},
        RefusedCase{"WideIloc", [](Fixture& f) { f.ilocVersion = 2; }, "32-bit item IDs"},
        RefusedCase{"WidePitm", [](Fixture& f) { f.pitmVersion = 1; }, "32-bit item IDs"},
        RefusedCase{"RepeatedItemId", [](Fixture& f) { f.infeIds = {1, 2, 2, 4, 5, 6}; },
                    "item_ID does not increase. previous(2), current(2)"},
        RefusedCase{"IpmaCountPastPayload", [](Fixture& f) { f.ipmaEntries = 1000; },
                    "atom data size is abnormal"},
        RefusedCase{"HvccArraysPastPayload", [](Fixture& f) { f.hvccArrays = 9; }, nullptr}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(QuilldParser, StopsAfterTooManyUnknownBoxes) {
    // Both sides of the limit: 8193 unknown boxes pass without the message and 8194 bring it up.
    // The parse succeeds either way.
    for (size_t n : {size_t(8193), size_t(8194)}) {
        Fixture f;
        f.trailingUnknown = n;
        platform::ScopedLogCapture logs;
        Parsed p(write(f));
        EXPECT_NE(p.ctx, nullptr);  // the tables were read before the unknown boxes
        EXPECT_EQ(logs.contains("quilld_parse", "Too much unknown atom (8194)"), n == 8194) << n;
    }
}

// Every prefix ending at a box boundary and every box size field set to 0, 1, 2^32-1 (and 2^64-1 as a large size)
// parses or is refused with -2; ASan and LSan catch overreads and leaks.
TEST(QuilldParser, SurvivesTruncationAndBadSizes) {
    const Bytes file = write(Fixture{});
    const std::vector<size_t> bounds = heiftest::boxBoundaries(file);
    // Guards the loops below, which would pass without testing anything if no boundaries were
    // found.
    ASSERT_GT(bounds.size(), 20u);
    for (size_t b : bounds) {
        const Bytes cut(file.begin(), file.begin() + long(b));
        Parsed p(cut);
        // Some cuts and sizes still parse, so a context is allowed; what is checked is that a
        // refusal reports -2.
        if (p.ctx == nullptr) {
            EXPECT_EQ(p.err, -2) << b;
        }
    }
    for (size_t b : bounds) {
        // The widest change covers 16 bytes: the 4-byte size, the type, which is kept, and the
        // 8-byte large size.
        if (b + 16 > file.size()) continue;
        for (int variant = 0; variant < 4; ++variant) {
            Bytes bad = file;
            // In this format 0 means the box runs to the end of the file and 1 means a 64-bit size
            // follows the type. The last variant uses 1 again and fills that 64-bit size with
            // ones.
            const uint32_t sizes[] = {0, 1, 0xFFFFFFFFu, 1};
            for (int i = 0; i < 4; ++i) bad[b + size_t(i)] = uint8_t(sizes[variant] >> (24 - 8 * i));
            if (variant == 3) std::memset(&bad[b + 8], 0xFF, 8);
            Parsed p(bad);
            if (p.ctx == nullptr) {
                EXPECT_EQ(p.err, -2) << b << " " << variant;
            }
        }
    }
}

TEST(QuilldParser, OpenFailureAndForeignContext) {
    QEMN_MFAL io{};
    // No memory behind the reader makes the open fail before any parsing. The null brand pointer
    // also shows that this output is optional.
    qemn_mfal_mem_fill(&io, nullptr);
    int err = 0;
    platform::ScopedLogCapture logs;
    EXPECT_EQ(quilld_create(&io, nullptr, nullptr, &err), nullptr);
    EXPECT_EQ(err, -6);
    EXPECT_TRUE(logs.contains("quilld", " file open failed"));
    // A zeroed context on the stack; freeing it would be an error, so quilld_delete has to
    // recognise that quilld_create didn't make it.
    QUILLD_CTX foreign{};
    quilld_delete(&foreign);  // no magic: left alone
}

}  // namespace

}  // namespace quilld_parser_test
