/*
 * Builds HEIF files in memory for tests by coding pictures with the ffmpeg tool and wrapping them
 * in boxes. makeHeif asks encodeHevc for coded pictures, turns them into items and writes the
 * metadata twice, because the item locations depend on the length of the metadata that holds them.
 * encodeHevc cuts ffmpeg's byte stream into parameter sets, which hvcCOf stores, and
 * length-prefixed slices, which become item data. decodeWithFfmpeg goes the other way: it puts
 * start codes back and lets ffmpeg turn the pictures into raw planes. A failed encode shows as an
 * empty picture list, for which makeHeif returns no bytes.
 */
#include "support/HeifFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "support/TestSupport.h"

namespace heiftest {
namespace {

// HEVC NAL unit types. hvcCOf counts up from kNalVps to label its arrays, so the three values must
// stay consecutive and in this order.
constexpr int kNalVps = 32, kNalSps = 33, kNalPps = 34;
// Types below this one carry coded slices; parameter sets and other side data start here.
constexpr int kFirstNonVcl = 32;

// A file that cannot be opened reads as empty, since the stream iterators then end at once.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// NAL units of an Annex-B stream, without start codes.
std::vector<Bytes> splitAnnexB(const Bytes& s) {
    // Offsets of the first byte behind each start code.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            // Together with the loop's own step this resumes right behind the start code: one
            // found at 4 is stored as 7 and the search goes on at 7.
            i += 2;
        }
    std::vector<Bytes> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A four-byte start code leaves its first zero in front of the 00 00 01 that was found, so
        // zeros at the end are dropped. With the next unit at 30 the end is first 27, then 26 once
        // the zero at 26 is gone. No payload is lost, because a NAL unit cannot end in a zero
        // byte.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (k + 1 < starts.size() && end > starts[k] && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + long(starts[k]), s.begin() + long(end));
    }
    return units;
}

// The framing HEIF items use in place of start codes: a big-endian length, so 300 bytes are
// preceded by 00 00 01 2C.
void appendLengthPrefixed(Bytes* out, const Bytes& nal) {
    const uint32_t n = uint32_t(nal.size());
    out->insert(out->end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out->insert(out->end(), nal.begin(), nal.end());
}

Box infe(uint16_t id, const char* type, bool hidden) {
    // Version 2 is the form with a 16-bit id and a four-character item type. Flag bit 0 marks an
    // item that is not meant to be displayed on its own.
    Box b = fullBox("infe", 2, hidden ? 1 : 0);
    b.u16(id).u16(0).str(type, false).str("", true);
    // Only mime items have a content type behind the item name.
    if (std::string(type) == "mime") b.str("application/rdf+xml", true);
    return b;
}

Box ispe(int w, int h) { return fullBox("ispe", 0, 0).u32(uint32_t(w)).u32(uint32_t(h)); }

}  // namespace

// The string given to ffmpeg's -i, with size, count and pixel format in it, is also the cache key.
// The lock is held during the encode, so a second caller waits and then finds the pictures ready.
// Failures are not stored, and the next call tries again.
HevcPictures encodeHevc(int width, int height, int count, const std::string& source, const std::string& pixfmt) {
    // The same pictures are asked for by many tests: each is encoded once in the process.
    static std::mutex lock;
    static std::map<std::string, HevcPictures> encoded;
    std::lock_guard<std::mutex> hold(lock);
    const std::string input = source + "=size=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":rate=25 -frames:v " + std::to_string(count) + " -pix_fmt " + pixfmt;
    const auto found = encoded.find(input);
    if (found != encoded.end()) return found->second;
    // The number grows only when an encode is stored. After a failure it is used again, and -y
    // lets ffmpeg overwrite what was left.
    const std::string path = testsupport::tempDir() + "/tiles" + std::to_string(encoded.size()) + ".hevc";
    // keyint=1 makes each picture intra coded, so it can be decoded as an item of its own, and
    // repeat-headers=0 keeps the parameter sets from being repeated at each picture. The colour
    // settings agree with the colr property makeHeif writes.
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + input +
                            " -color_range pc -c:v libx265 -x265-params keyint=1:bframes=0:no-open-gop=1:repeat-headers=0:range=full:colorprim=bt709:transfer=iec61966-2-1:colormatrix=smpte170m:"
                            "info=0:log-level=error:pools=none:frame-threads=1 -f hevc " +
                            path;
    HevcPictures out;
    if (std::system(cmd.c_str()) != 0) return out;
    for (const Bytes& nal : splitAnnexB(readFile(path))) {
        if (nal.size() < 2) continue;
        // The type is in bits 1 to 6 of the first header byte: 0x40 gives 32, a VPS.
        const int type = (nal[0] >> 1) & 0x3F;
        // The first parameter set of each kind is kept. A second one matches no branch, as its
        // type is not below kFirstNonVcl, and is dropped.
        if (type == kNalVps && out.vps.empty()) out.vps = nal;
        else if (type == kNalSps && out.sps.empty()) out.sps = nal;
        else if (type == kNalPps && out.pps.empty()) out.pps = nal;
        else if (type < kFirstNonVcl) {
            // One slice per picture: a slice with first_slice_segment_in_pic_flag starts a picture.
            if ((nal[2] & 0x80) != 0 || out.pictures.empty()) out.pictures.emplace_back();
            // A slice without the first-slice flag joins the picture before it, so one entry holds
            // all slices of its picture.
            appendLengthPrefixed(&out.pictures.back(), nal);
        }
    }
    std::remove(path.c_str());
    // A wrong number of pictures counts as failure, so a caller that finds the list not empty may
    // index it up to count.
    if (int(out.pictures.size()) != count) out.pictures.clear();
    if (!out.pictures.empty()) encoded.emplace(input, out);
    return out;
}

// Works on files numbered by a counter of its own and returns an empty list when ffmpeg fails or
// its output does not divide evenly.
std::vector<Bytes> decodeWithFfmpeg(const HevcPictures& coded) {
    static int serial = 0;
    const std::string base = testsupport::tempDir() + "/ffdec" + std::to_string(serial++);
    Bytes annexB;
    const Bytes startCode = {0, 0, 0, 1};
    // The pictures hold slices only, so the decoder needs the parameter sets ahead of them.
    for (const Bytes* ps : {&coded.vps, &coded.sps, &coded.pps}) {
        annexB.insert(annexB.end(), startCode.begin(), startCode.end());
        annexB.insert(annexB.end(), ps->begin(), ps->end());
    }
    for (const Bytes& picture : coded.pictures)
        for (size_t at = 0; at + 4 <= picture.size();) {
            // Reverses appendLengthPrefixed: 00 00 01 2C gives 300, and the next length is then
            // 304 bytes further on.
            const size_t n = size_t(picture[at]) << 24 | size_t(picture[at + 1]) << 16 | size_t(picture[at + 2]) << 8 |
                             picture[at + 3];
            annexB.insert(annexB.end(), startCode.begin(), startCode.end());
            annexB.insert(annexB.end(), picture.begin() + long(at + 4), picture.begin() + long(at + 4 + n));
            at += 4 + n;
        }
    {
        // The block closes the stream, which flushes it, before ffmpeg opens the file.
        std::ofstream out(base + ".hevc", std::ios::binary);
        out.write(reinterpret_cast<const char*>(annexB.data()), std::streamsize(annexB.size()));
    }
    const std::string cmd = "ffmpeg -nostdin -v error -y -i " + base + ".hevc -f rawvideo " + base + ".yuv";
    if (std::system(cmd.c_str()) != 0) return {};
    const Bytes all = readFile(base + ".yuv");
    std::remove((base + ".hevc").c_str());
    std::remove((base + ".yuv").c_str());
    std::vector<Bytes> frames;
    // The pictures share one SPS and so one size. Six 512 x 512 tiles in 4:2:0 give 6 * 393216 =
    // 2359296 bytes; a remainder means the output is not whole frames.
    if (coded.pictures.empty() || all.size() % coded.pictures.size() != 0) return frames;
    const size_t each = all.size() / coded.pictures.size();
    for (size_t k = 0; k < coded.pictures.size(); ++k)
        frames.emplace_back(all.begin() + long(k * each), all.begin() + long((k + 1) * each));
    return frames;
}

Box hvcCOf(const HevcPictures& coded) {
    Box b = box("hvcC");
    const uint8_t head[22] = {1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 90, 0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8,
                              0, 0, 0x0F};
    for (uint8_t v : head) b.u8(v);
    b.u8(3);
    const Bytes* units[] = {&coded.vps, &coded.sps, &coded.pps};
    // Bit 7 declares the array complete, meaning that no such unit is found in the item data, and
    // the low bits hold the type: 0xA0, 0xA1 and 0xA2. Each array has one unit behind a 16-bit
    // size.
    for (int a = 0; a < 3; ++a) b.u8(uint8_t(0x80 | (kNalVps + a))).u16(1).u16(uint16_t(units[a]->size())).bytes(*units[a]);
    return b;
}

// Has the version but no gain values; those are in the text of gainmapXmp.
std::string primaryGainmapXmp() {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/>"
           "</rdf:RDF></x:xmpmeta>";
}

// The same number becomes GainMapMax and HDRCapacityMax. Both are base-2 logarithms in this
// format, so 2 means a gain of 4, reached on a display with a headroom of 4.
std::string gainmapXmp(double gainMapMax) {
    char max[32];
    snprintf(max, sizeof(max), "%.6f", gainMapMax);
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                       "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
                       "hdrgm:GainMapMin=\"0.000000\" hdrgm:GainMapMax=\"") +
           max +
           "\" hdrgm:Gamma=\"1.000000\" hdrgm:OffsetSDR=\"0.015625\" hdrgm:OffsetHDR=\"0.015625\" "
           "hdrgm:HDRCapacityMin=\"0.000000\" hdrgm:HDRCapacityMax=\"" +
           max + "\" hdrgm:BaseRenditionIsHDR=\"False\"/></rdf:RDF></x:xmpmeta>  ";
}

// Item ids count up from 1 without gaps and each optional item takes the next one, so the order of
// the blocks below decides the ids. An id of 0 means the item is left out.
Bytes makeHeif(const HeifShape& s, HevcPictures* primaryOut) {
    const int tiles = s.grid ? s.rows * s.columns : 1;
    // The tiles are successive frames of one encode, which is why a single hvcC property can serve
    // them all.
    const HevcPictures main = s.grid ? encodeHevc(s.tileWidth, s.tileHeight, tiles, "testsrc2", s.pixfmt)
                                     : encodeHevc(s.width, s.height, 1, "testsrc2", s.pixfmt);
    if (primaryOut != nullptr) *primaryOut = main;
    HevcPictures thumb, gain;
    if (s.thumbnail == 1) thumb = encodeHevc(s.thumbWidth, s.thumbHeight, 1, "mandelbrot");
    if (s.gainmap) gain = encodeHevc(s.gainWidth, s.gainHeight, 1, "mandelbrot");
    if (main.pictures.empty() || (s.thumbnail == 1 && thumb.pictures.empty()) || (s.gainmap && gain.pictures.empty()))
        return {};

    // Items: 1 primary, 2.. tiles (grid), then thumbnail, aux, Exif, cover XMP, aux XMP.
    struct Item {
        uint16_t id;
        const char* type;
        bool hidden;
        Bytes data;
        // True for data in the idat box inside meta, false for data in mdat.
        bool inIdat;
    };
    std::vector<Item> items;
    uint16_t next = 1;
    const uint16_t primary = next++;
    Bytes gridData;
    if (s.grid) {
        // Version and flags 0 (16-bit sizes), rows and columns less one, then the output size
        // big-endian. The default shape gives 0, 0, 1, 2, 05 DC, 03 E8.
        gridData = {0, 0, uint8_t(s.rows - 1), uint8_t(s.columns - 1), uint8_t(s.width >> 8), uint8_t(s.width),
                    uint8_t(s.height >> 8), uint8_t(s.height)};
        // Only the descriptor is replaced. The tile items and their references still follow rows
        // and columns, so a test can make the two disagree.
        if (!s.gridData.empty()) gridData = s.gridData;
        items.push_back({primary, "grid", false, gridData, true});
        for (int t = 0; t < tiles; ++t) items.push_back({next++, "hvc1", true, main.pictures[size_t(t)], false});
    } else {
        items.push_back({primary, "hvc1", false, main.pictures[0], false});
    }
    // Six tiles have ids 2 to 7. Without a grid the range runs from 2 to 1 and is empty.
    const uint16_t firstTile = 2, lastTile = uint16_t(1 + (s.grid ? tiles : 0));
    uint16_t thumbId = 0, auxId = 0, exifId = 0, coverXmpId = 0, auxXmpId = 0;
    if (s.thumbnail != 0) {
        thumbId = next++;
        items.push_back({thumbId, s.thumbnail == 1 ? "hvc1" : "jpeg", false,
                         s.thumbnail == 1 ? thumb.pictures[0] : s.jpegThumbnail, false});
    }
    if (s.gainmap) {
        auxId = next++;
        items.push_back({auxId, "hvc1", true, gain.pictures[0], false});
    }
    if (s.exifBytes > 0) {
        exifId = next++;
        // The header offset, then "Exif\0\0" and a little-endian TIFF header whose IFD0 is empty, padded.
        Bytes exif = {0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The four bytes of the offset field are not part of exifBytes: 1000 gives an item of 1004
        // bytes, and small values give the 24 bytes listed above.
        exif.resize(4 + std::max<size_t>(s.exifBytes, exif.size() - 4), 0);
        items.push_back({exifId, "Exif", true, exif, false});
    }
    if (!s.coverXmp.empty()) {
        coverXmpId = next++;
        items.push_back({coverXmpId, "mime", true, Bytes(s.coverXmp.begin(), s.coverXmp.end()), false});
    }
    if (s.gainmap && !s.gainXmp.empty()) {
        auxXmpId = next++;
        items.push_back({auxXmpId, "mime", true, Bytes(s.gainXmp.begin(), s.gainXmp.end()), false});
    }

    Bytes file;
    uint64_t mdatData = 0;
    // The first pass only finds out how long ftyp and meta are, with offsets counted from 0.
    // Offsets are fixed 32-bit fields, so meta has the same length in the second pass, which
    // writes the real ones.
    for (int pass = 0; pass < 2; ++pass) {
        Box ftyp = box("ftyp");
        ftyp.str("heic", false).u32(0).str("mif1", false).str("heic", false);
        Box meta = fullBox("meta", 0, 0);
        meta.child(fullBox("hdlr", 0, 0).u32(0).str("pict", false).u32(0).u32(0).u32(0).str("", true));
        meta.child(fullBox("pitm", 0, 0).u16(primary));
        Box iinf = fullBox("iinf", 0, 0);
        iinf.u16(uint16_t(items.size()));
        for (const Item& it : items) iinf.child(infe(it.id, it.type, it.hidden));
        meta.child(iinf);
        Box iref = fullBox("iref", 0, 0);
        if (s.grid) {
            Box dimg = box("dimg");
            dimg.u16(primary).u16(uint16_t(tiles));
            // The order of the references places the tiles, row by row from the top left.
            for (uint16_t t = firstTile; t <= lastTile; ++t) dimg.u16(t);
            iref.child(dimg);
        }
        if (thumbId) iref.child(box("thmb").u16(thumbId).u16(1).u16(primary));
        if (auxId) iref.child(box("auxl").u16(auxId).u16(1).u16(primary));
        if (exifId) iref.child(box("cdsc").u16(exifId).u16(1).u16(primary));
        if (coverXmpId) iref.child(box("cdsc").u16(coverXmpId).u16(1).u16(primary));
        // This text describes the gain map, so it refers to auxId and not to the primary item.
        if (auxXmpId) iref.child(box("cdsc").u16(auxXmpId).u16(1).u16(auxId));
        meta.child(iref);
        // Properties: 1 hvcC main, 2 ispe tile/picture, 3 ispe output, 4 irot, 5 hvcC thumb, 6 ispe thumb,
        // 7 hvcC aux, 8 ispe aux, 9 auxC.
        Box ipco = box("ipco");
        ipco.child(hvcCOf(main));
        ipco.child(s.grid ? ispe(s.tileWidth, s.tileHeight) : ispe(s.width, s.height));
        ipco.child(ispe(s.width, s.height));
        ipco.child(box("irot").u8(uint8_t(s.irot)));
        // ipma names properties by position, so an empty free box holds the place of a missing
        // one; leaving it out would shift the later numbers.
        ipco.child(s.thumbnail == 1 ? hvcCOf(thumb) : box("free"));
        ipco.child(ispe(s.thumbWidth, s.thumbHeight));
        ipco.child(s.gainmap ? hvcCOf(gain) : box("free"));
        ipco.child(ispe(s.gainWidth, s.gainHeight));
        ipco.child(fullBox("auxC", 0, 0).str("urn:com:korvane:photo:2024:aux:hdrgainmap", true));
        ipco.child(box("colr").str("nclx", false).u16(1).u16(13).u16(6).u8(0x80));  // 10
        Box ipma = fullBox("ipma", 0, 0);
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> assoc;
        if (s.grid) {
            // The grid has output size, rotation and colour but no hvcC, as the decoder
            // configuration belongs to its tiles. Bit 7 in these lists marks a property as
            // essential: 0x81 is property 1, which a reader must understand.
            assoc.push_back({primary, {3, 4, 10}});
            for (uint16_t t = firstTile; t <= lastTile; ++t) assoc.push_back({t, {0x81, 2, 10}});
        } else {
            assoc.push_back({primary, {0x81, 2, 4, 10}});
        }
        if (thumbId) assoc.push_back({thumbId, s.thumbnail == 1 ? std::vector<uint8_t>{0x85, 6} : std::vector<uint8_t>{6}});
        if (auxId) assoc.push_back({auxId, {0x87, 8, 0x89}});
        ipma.u32(uint32_t(assoc.size()));
        for (const auto& a : assoc) {
            // In version 0 with flags 0 an entry has a 16-bit id, a count and one byte per
            // property, which leaves seven bits for the number.
            ipma.u16(a.first).u8(uint8_t(a.second.size()));
            for (uint8_t i : a.second) ipma.u8(i);
        }
        meta.child(box("iprp").child(ipco).child(ipma));
        Box iloc = fullBox("iloc", 1, 0);
        // Four bytes each for offset and length, none for a base offset or an index.
        iloc.u8(0x44).u8(0x00).u16(uint16_t(items.size()));
        uint64_t at = mdatData;
        for (const Item& it : items) {
            // Construction method 1 counts the offset from the start of idat, method 0 from the
            // start of the file. Then come data reference 0, this file, and one extent.
            iloc.u16(it.id).u16(it.inIdat ? 1 : 0).u16(0).u16(1);
            if (it.inIdat) {
                // The grid descriptor is all that idat holds, so it starts at 0.
                iloc.u32(0).u32(uint32_t(it.data.size()));
            } else {
                iloc.u32(uint32_t(at)).u32(uint32_t(it.data.size()));
                // Offsets add up in item order, so the loop that fills mdat must go through the
                // items in the same order.
                at += it.data.size();
            }
        }
        meta.child(iloc);
        if (s.grid) meta.child(box("idat").bytes(gridData));
        Bytes head = ftyp.serialize();
        const Bytes m = meta.serialize();
        head.insert(head.end(), m.begin(), m.end());
        // Skips the size and type fields of mdat: with 2000 bytes ahead of it, the first item
        // starts at 2008.
        mdatData = head.size() + 8;
        Box mdat = box("mdat");
        for (const Item& it : items)
            if (!it.inIdat) mdat.bytes(it.data);
        const Bytes md = mdat.serialize();
        head.insert(head.end(), md.begin(), md.end());
        file = head;
    }
    return file;
}

}  // namespace heiftest
