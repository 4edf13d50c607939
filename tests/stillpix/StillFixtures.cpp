/*
 * Builds small picture files in memory for the tests and offers helpers to decode and compare
 * them. The picture makers draw their pixels from one computed pattern and hand them to the real
 * encoders, while the segment builders produce byte blocks that makeJpeg inserts behind the start
 * marker. A gain-map file is assembled from two such JPEGs, the gain map first because the
 * primary's XMP may state its size. TIFF, DNG and djpeg work passes through files in the test
 * folder, where a later call with the same name replaces the earlier file.
 */
#include "StillFixtures.h"

#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

#include "TolvaDecoder.h"
#include "TolvaJpegMpf.h"
#include "TolvaXmpUtils.h"
#include "support/TestSupport.h"

namespace stilltest {
namespace {

constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
constexpr uint16_t kPhotometricLinearRaw = 34892;

// The start marker FF D8 is the first two bytes and must stay first, so the segments go in at
// offset 2, in list order. The input needs at least those two bytes.
void spliceAfterSoi(Bytes& jpeg, const std::vector<Bytes>& segments) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    jpeg.swap(out);
}

}  // namespace

// Channel 0 rises from left to right, channel 1 from top to bottom and channel 2 along the
// diagonal. The noise is a generator seeded by the caller, so equal arguments give equal bytes.
Bytes pattern(int width, int height, int channels, int seed) {
    Bytes p(size_t(width) * height * channels);
    uint32_t noise = 0x12345u + uint32_t(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Stepped once per pixel, so the colour channels of a pixel share the same noise of 0
            // to 15. Unsigned overflow wraps by definition.
            noise = noise * 1103515245u + 12345u;
            for (int c = 0; c < channels; ++c) {
                // The comparisons act as 0 or 1 and pick one ramp per channel; at x = 32 of 64 the
                // first gives 32 * 255 / 63 = 129. The max keeps a one-pixel side from dividing by
                // zero.
                const int v = (x * 255 / std::max(1, width - 1)) * (c == 0) + (y * 255 / std::max(1, height - 1)) * (c == 1) +
                              ((x + y) * 4) * (c == 2) + int((noise >> 16) & 15);
                // Sums above 255 wrap, so 250 + 10 becomes 4 and leaves a sharp edge. The fourth
                // channel stays between 248 and 255, nearly opaque but not constant.
                p[(size_t(y) * width + x) * channels + c] = uint8_t(c == 3 ? 255 - (x & 7) : v & 0xFF);
            }
        }
    }
    return p;
}

Bytes makeJpeg(const JpegShape& shape) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // libjpeg's standard handler ends the process on a fatal error, so no failure returns to this
    // function.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // The library allocates the output and sets the pointer and size when compression finishes.
    // The buffer then belongs to this function, which copies and frees it.
    jpeg_mem_dest(&info, &out, &outSize);
    const bool grey = shape.subsampling == Subsampling::Grey;
    info.image_width = JDIMENSION(shape.width);
    info.image_height = JDIMENSION(shape.height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    // jpeg_set_defaults turns the JFIF header on, so this must come after it. Without the header,
    // the spliced segments directly follow the start marker and a caller can supply its own APP0.
    info.write_JFIF_header = FALSE;
    jpeg_set_quality(&info, shape.quality, TRUE);
    if (!grey) {
        // Only luma factors are set because the defaults leave both chroma components at 1x1. Luma
        // at 2x2 therefore means 4:2:0, 2x1 means 4:2:2 and 1x1 means 4:4:4.
        const int h = shape.subsampling == Subsampling::S444 ? 1 : 2;
        const int v = shape.subsampling == Subsampling::S420 ? 2 : 1;
        info.comp_info[0].h_samp_factor = h;
        info.comp_info[0].v_samp_factor = v;
    }
    if (shape.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const Bytes pixels = pattern(shape.width, shape.height, info.input_components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(info.next_scanline) * shape.width * info.input_components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes jpeg(out, out + outSize);
    free(out);
    spliceAfterSoi(jpeg, shape.segments);
    return jpeg;
}

// The 16-bit length counts its own two bytes but not the marker, so a payload may have at most
// 65533 bytes. Ten payload bytes give a length of 12 and a segment of 14.
Bytes segment(int marker, const Bytes& payload) {
    if (payload.size() + 2 > 0xFFFF) throw std::runtime_error("segment too long");
    const size_t length = payload.size() + 2;
    Bytes s{0xFF, uint8_t(marker), uint8_t(length >> 8), uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The count is rounded up: 3000 bytes in chunks of 1400 make 3 segments, the last with 200 bytes.
// Number and count take one byte each, so a profile may need at most 255 chunks. chunk must not be
// zero, and an empty profile gives no segments.
std::vector<Bytes> iccSegments(const Bytes& profile, size_t chunk, bool reversed) {
    const size_t count = (profile.size() + chunk - 1) / chunk;
    std::vector<Bytes> segments;
    for (size_t i = 0; i < count; ++i) {
        // The explicit length 12 takes in the zero byte behind the 11 letters, which is part of
        // the identifier.
        Bytes payload = bytesOf(std::string("ICC_PROFILE", 12));
        payload.push_back(uint8_t(i + 1));
        payload.push_back(uint8_t(count));
        const size_t end = std::min(profile.size(), (i + 1) * chunk);
        payload.insert(payload.end(), profile.begin() + i * chunk, profile.begin() + end);
        segments.push_back(segment(0xE2, payload));
    }
    // Only the order in the file changes. Each segment keeps its number, so a reader has to sort
    // by number to restore the profile.
    if (reversed) std::reverse(segments.begin(), segments.end());
    return segments;
}

Bytes exifWithThumbnail(const Bytes& thumbnail) {
    ExifData* exif = exif_data_new();
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry joins its directory before it is initialized, because libexif takes the byte order
    // from the parent. The directory holds its own reference, so ours can be dropped afterwards.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_X_RESOLUTION);
    exif_entry_unref(entry);
    // The thumbnail is copied into malloc memory because the ExifData owns this pointer and frees
    // it on the last unref.
    exif->data = static_cast<unsigned char*>(malloc(thumbnail.size()));
    memcpy(exif->data, thumbnail.data(), thumbnail.size());
    exif->size = unsigned(thumbnail.size());
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(exif, &saved, &savedSize);
    Bytes out(saved, saved + savedSize);
    free(saved);
    exif_data_unref(exif);
    return out;
}

Bytes exifOfSize(size_t size) {
    // "Exif\0\0", a little-endian TIFF header whose IFD0 has no entries and no next IFD, then padding.
    Bytes out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The fixed part is 20 bytes, so a size of 40 adds 20 zeros, while a size below 20 would cut
    // into the header.
    out.resize(size, 0);
    return out;
}

Bytes xmpPayload(const std::string& text, size_t padding) {
    // sizeof counts the literal's closing zero, so the copy brings the separator that must stand
    // between namespace and text.
    Bytes p(kXmpNamespace, kXmpNamespace + sizeof(kXmpNamespace));
    p.insert(p.end(), text.begin(), text.end());
    p.insert(p.end(), padding, ' ');
    return p;
}

// Each layout changes how the gain map is described: generated XMP, the same inside a packet
// wrapper, per-channel lists, or Apple's namespace. The pixels are made the same way in each case.
GainmapJpeg makeGainmapJpeg(int width, int height, int gainmapWidth, int gainmapHeight, GainmapLayout layout) {
    GainmapJpeg out;
    out.info.setQorDefault("image/jpeg");
    for (int c = 0; c < android::kGainmapChannels; ++c) out.info.maxContentBoost[c] = 2.5f;
    out.info.hdrCapacityMax = 2.5f;
    std::string gainmapXmp = android::TolvaLumeqXmpUtils::generateForGainmapImage(out.info);
    if (layout == GainmapLayout::Xpacket) {
        // The three escaped bytes are the UTF-8 byte order mark. The wrapper and its spaces put
        // text on both sides of the XMP element, which a parser has to skip.
        gainmapXmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + gainmapXmp +
                     std::string(64, ' ') + "<?xpacket end=\"w\"?>";
    } else if (layout == GainmapLayout::Seq) {
        // Gives the maximum as one list item per channel, with the same 2.5 that out.info holds.
        gainmapXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                     "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
                     "hdrgm:HDRCapacityMax=\"2.5\"><hdrgm:GainMapMax><rdf:Seq><rdf:li>2.5</rdf:li><rdf:li>2.5</rdf:li>"
                     "<rdf:li>2.5</rdf:li></rdf:Seq></hdrgm:GainMapMax></rdf:Description></rdf:RDF></x:xmpmeta>";
    } else if (layout == GainmapLayout::Ampf) {
        gainmapXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                     "xmlns:HDRGainMap=\"http://ns.apple.com/HDRGainMap/1.0/\" "
                     "HDRGainMap:HDRGainMapVersion=\"65536\"/></rdf:RDF></x:xmpmeta>";
    }
    JpegShape gainmapSpec;
    gainmapSpec.width = gainmapWidth;
    gainmapSpec.height = gainmapHeight;
    gainmapSpec.subsampling = Subsampling::Grey;
    gainmapSpec.segments.push_back(segment(0xE1, xmpPayload(gainmapXmp)));
    const Bytes gainmap = makeJpeg(gainmapSpec);

    JpegShape primarySpec;
    primarySpec.width = width;
    primarySpec.height = height;
    if (layout == GainmapLayout::Ampf) {
        // JFIF APP0 of length 20 with "AMPF" at bytes 18-21.
        primarySpec.segments.push_back(
                segment(0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 'A', 'M', 'P', 'F'}));
    } else {
        // This text includes the gain map's byte count, which is why that JPEG is encoded before
        // the primary.
        const std::string primaryXmp =
                android::TolvaLumeqXmpUtils::generateForPrimaryImage(int(gainmap.size()), out.info);
        primarySpec.segments.push_back(segment(0xE1, xmpPayload(primaryXmp, 1024)));
    }
    const std::string mpf = android::TolvaJpegMpf::makePrimaryMpfSegment();
    primarySpec.segments.push_back(Bytes(mpf.begin(), mpf.end()));
    const Bytes primary = makeJpeg(primarySpec);
    out.file = primary;
    // The gain map follows without a gap, so it starts at offset primarySize.
    out.file.insert(out.file.end(), gainmap.begin(), gainmap.end());
    out.primarySize = int(primary.size());
    out.gainmapSize = int(gainmap.size());
    android::sp<android::TolvaJpegMpf> writer = new android::TolvaJpegMpf();
    // Runs last because it needs the joined file and both sizes. It receives a plain pointer and a
    // length, so it can only change bytes in place and the sizes stay valid.
    writer->updateGainmapInfo(out.file.data(), int(out.file.size()), out.primarySize, out.gainmapSize);
    return out;
}

// The box size at the front is big-endian as MP4 requires, while the lengths inside are
// little-endian. Names and contents are both length-prefixed, so either may be empty or hold zero
// bytes.
Bytes zmfBlock(const std::vector<std::pair<std::string, Bytes>>& units) {
    auto le32 = [](Bytes& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    Bytes body;
    for (const auto& unit : units) {
        le32(body, uint32_t(unit.first.size()));
        body.insert(body.end(), unit.first.begin(), unit.first.end());
        le32(body, uint32_t(unit.second.size()));
        body.insert(body.end(), unit.second.begin(), unit.second.end());
    }
    // 8 bytes of box header and 12 of trailer surround the units. One unit with a 1-byte name and
    // 3 bytes of content takes 4 + 1 + 4 + 3 = 12, so the total is 32.
    const uint32_t total = uint32_t(8 + body.size() + 12);
    Bytes block = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total), 'f', 'r', 'e', 'e'};
    block.insert(block.end(), body.begin(), body.end());
    le32(block, uint32_t(units.size()));
    // With the total repeated just before the closing mark, a reader at the end of the file can
    // step back to the start of the block.
    le32(block, total);
    block.insert(block.end(), {'Z', 'M', 'F', '1'});
    return block;
}

// The header takes 128 bytes and the tag count the next 4, which is why 132 is the smallest size.
// The count stays zero from the initial fill.
Bytes iccProfile(size_t size) {
    Bytes p(size, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    be32(0, uint32_t(size));
    be32(8, 0x02100000);
    memcpy(&p[12], "mntrRGB XYZ ", 12);
    memcpy(&p[36], "acsp", 4);
    be32(68, 0x0000F6D6);  // D50
    be32(72, 0x00010000);
    be32(76, 0x0000D32D);
    // The filler follows the position, so lost or shifted bytes show up when a profile is compared
    // after a round trip.
    for (size_t i = 132; i < size; ++i) p[i] = uint8_t(i);
    return p;
}

namespace {
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    // The pointer is the vector that makePng registered with png_set_write_fn, so output collects
    // there in call order.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered here, but the function must exist: given null, libpng would use its own
// flush, which treats the pointer as a FILE.
void pngFlush(png_structp) {}
}  // namespace

Bytes makePng(int width, int height, bool alpha, const Bytes& icc) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must precede png_write_info, which writes the chunks that come before the pixels. libpng
    // checks the profile header, so a made-up profile has to be as well formed as the one from
    // iccProfile.
    if (!icc.empty()) png_set_iCCP(png, info, "test", 0, icc.data(), png_uint_32(icc.size()));
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    const Bytes pixels = pattern(width, height, channels, 7);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + size_t(y) * width * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
Bytes readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

Bytes makeTiff(int width, int height, const Bytes& icc) {
    const std::string path = testsupport::tempDir() + "/fixture.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Strips of 8 rows give taller pictures several strips; 20 rows become 8, 8 and 4.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    if (!icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.data());
    const Bytes pixels = pattern(width, height, 3, 3);
    for (int y = 0; y < height; ++y) {
        TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data()) + size_t(y) * width * 3, uint32_t(y), 0);
    }
    // Closing writes out the last strip and the directory, so the file can only be read back after
    // it.
    TIFFClose(tif);
    return readWhole(path);
}

Bytes makeDng(int width, int height) {
    const std::string path = testsupport::tempDir() + "/fixture.dng";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    static const uint8_t kDngVersion[4] = {1, 4, 0, 0};
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float kNeutral[3] = {1, 1, 1};
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kPhotometricLinearRaw);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_MAKE, "korvane");
    TIFFSetField(tif, TIFFTAG_MODEL, "test");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, kDngVersion);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "korvane test");
    // libtiff wants the element count before the array for tags of variable length. The DNG
    // version has a fixed length of four and goes without one.
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kIdentity);
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const Bytes p8 = pattern(width, height, 3, 5);
    std::vector<uint16_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 128 becomes 0x8080 and
        // 255 becomes 65535, the full 16-bit range.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint16_t(p8[size_t(y) * width * 3 + i] * 257);
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return readWhole(path);
}

// A vector may reserve more than it uses, which would hide a small overrun; this array ends at the
// last byte. Empty input still gets one byte, so data() is not null while size() is 0.
Exact::Exact(const Bytes& bytes) : mSize(bytes.size()), mData(new uint8_t[bytes.empty() ? 1 : bytes.size()]) {
    if (!bytes.empty()) memcpy(mData.get(), bytes.data(), bytes.size());
}

// An existing file of that name is replaced. The stream closes as the function returns, so the
// caller finds the data written. Paths are put into shell commands unquoted, so names must have no
// spaces or shell characters.
std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = testsupport::tempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Data is appended by count, so zero bytes in binary output survive. The exit status is dropped,
// and if the pipe cannot be opened the result is empty.
std::string commandOutput(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) out.append(buffer, n);
    return out;
}

Bytes djpegLuma(const Bytes& jpeg, const std::string& name, int* width, int* height) {
    const std::string pgm = commandOutput("djpeg -grayscale -pnm " + writeTemp(name, jpeg) + " 2>/dev/null");
    // "P5", the width, the height and the maximum, each followed by one whitespace byte, then the samples.
    std::istringstream header(pgm);
    std::string magic;
    int w = 0, h = 0, maxValue = 0;
    header >> magic >> w >> h >> maxValue;
    // A maximum of 255 means one byte per sample, which the size check below relies on. On
    // failure, width and height are left unwritten.
    if (magic != "P5" || w <= 0 || h <= 0 || maxValue != 255) return {};
    // Parsing stops right behind the maximum, so exactly one byte is skipped; skipping all
    // whitespace could swallow samples. For 64x48 a header of 13 bytes needs an output of 13 +
    // 3072 = 3085.
    const size_t start = size_t(header.tellg()) + 1;
    if (pgm.size() != start + size_t(w) * h) return {};
    *width = w;
    *height = h;
    return Bytes(pgm.begin() + long(start), pgm.end());
}

}  // namespace stilltest

namespace stilltest {

// A stride of 0 means packed rows of 4 bytes per pixel, so 10x5 takes 200 bytes plus 64 canary
// bytes. The handle is given a pointer into mMemory, which must therefore not be resized.
NativeBitmap::NativeBitmap(uint32_t width, uint32_t height, uint32_t stride)
    : mMemory(size_t(stride ? stride : width * 4) * height + kCanaryBytes, 0) {
    std::fill(mMemory.end() - kCanaryBytes, mMemory.end(), kCanary);
    mBitmap.handle = ABitmap_wrapNativePixels(width, height, stride ? stride : width * 4, mMemory.data());
}

// The reference is released while the pixels still exist, since members are destroyed after this
// body.
NativeBitmap::~NativeBitmap() { ABitmap_releaseRef(mBitmap.handle); }

// Finds writes behind the last row, but not writes into the padding between rows when the stride
// is wider than the picture.
bool NativeBitmap::canaryIntact() const {
    return std::all_of(mMemory.end() - kCanaryBytes, mMemory.end(), [](uint8_t b) { return b == kCanary; });
}

}  // namespace stilltest

namespace stilltest {

// Luma stays within 128 plus or minus 90, so it does not wrap. The planes are written packed, with
// U and then V behind the luma, for even sizes; chroma fits a byte up to a width of 1248 and a
// height of 1208.
android::sp<android::TolvaFrame> smoothYuvFrame(int w, int h, int seed) {
    android::sp<android::TolvaFrame> f = new android::TolvaFrame();
    if (!f->allocate(android::TOLVA_COLOR_FORMAT_YUV420, w, h)) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(f->getPixels());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = uint8_t(128 + 90 * std::sin((x + seed) * 0.05) * std::cos(y * 0.04));
    uint8_t* u = p + size_t(w) * h;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            u[size_t(y) * (w / 2) + x] = uint8_t(100 + x / 4);
            u[size_t(w / 2) * (h / 2) + size_t(y) * (w / 2) + x] = uint8_t(150 - y / 4);
        }
    f->setQuality(95);
    return f;
}

// Equal buffers would divide by zero, so they score 99. If each sample is off by one, the result
// is 10 * log10(65025), about 48.1 dB.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Leaves out the bytes between width and stride, so the result can be compared with a packed
// picture such as the one from djpegLuma.
Bytes lumaOf(const android::sp<android::TolvaFrame>& f) {
    Bytes out;
    const uint8_t* p = static_cast<const uint8_t*>(f->getPixels());
    for (int r = 0; r < f->getHeight(); ++r)
        out.insert(out.end(), p + size_t(r) * f->getStride(), p + size_t(r) * f->getStride() + f->getWidth());
    return out;
}

// The output format is set after init and before process, so that the decode uses it. A failed
// step returns null at once, and info is filled only when the caller passes one.
android::sp<android::TolvaFrame> decodePrimary(const Bytes& file, android::TolvaInfo* info) {
    android::sp<android::TolvaDecoder> d = android::TolvaDecoder::Create(file.data(), int(file.size()));
    if (d == nullptr || !d->init(file.data(), int(file.size())) ||
        !d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420))
        return nullptr;
    if (info != nullptr && !d->getInfo(info)) return nullptr;
    return d->process(android::TOLVA_DECODE_MODE_PRIMARY);
}

}  // namespace stilltest
