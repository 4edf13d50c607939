// Stands in for the vendor library's JPEG buffer calls. For real over libjpeg-turbo: header information, ICC profile
// chunks, the EXIF segment and its IFD1 thumbnail, decoding into I420, NV21, NV12 and RGBA at a sample size (raw
// 4:2:0 data where the picture has it), and a region decoder over jpeg_crop_scanline and jpeg_skip_scanlines.
#include <nuvra/NuvraBufferCodec.h>

#include <libyuv.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

#include "BufferCodecs.h"
#include "ImageDecoders.h"
#include "JpegDecompress.h"

namespace imagecodec {
namespace {

constexpr int kMarkerSoi = 0xD8;
constexpr int kMarkerEoi = 0xD9;
constexpr int kMarkerSos = 0xDA;
constexpr int kMarkerApp1 = 0xE1;
constexpr int kMarkerApp2 = 0xE2;
constexpr char kIccTag[] = "ICC_PROFILE";  // with its zero byte: 12 bytes, then sequence number and count
// 12 tag bytes plus sequence number and count: the profile data starts at byte 14 of the payload.
constexpr size_t kIccHeaderBytes = sizeof(kIccTag) + 2;
constexpr char kExifTag[] = "Exif\0";      // "Exif" and two zero bytes
constexpr size_t kExifHeaderBytes = 6;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
// Two bytes of tag, two of type, four of count and four holding the value or its offset.
constexpr size_t kIfdEntryBytes = 12;
constexpr uint8_t kNeutralChroma = 128;

// A decompressor whose errors jump back to the caller's setjmp.
struct Decompressor {
    jpeg_decompress_struct info;
    JpegError error;
    Decompressor() {
        // The error manager must be in place first, because jpeg_create_decompress may already
        // report through it. Copying is disabled since two destructors would otherwise destroy the
        // same library memory.
        attachJpegError(info, error);
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// Tells whether the stored samples already have 4:2:0 layout, with luma at twice the chroma
// resolution both ways. Then the library's upsampling and colour conversion can be skipped. The
// header must have been read.
bool isRaw420(const jpeg_decompress_struct& info) {
    return info.num_components == 3 && info.jpeg_color_space == JCS_YCbCr && info.comp_info[0].h_samp_factor == 2 &&
           info.comp_info[0].v_samp_factor == 2 && info.comp_info[1].h_samp_factor == 1 &&
           info.comp_info[1].v_samp_factor == 1 && info.comp_info[2].h_samp_factor == 1 &&
           info.comp_info[2].v_samp_factor == 1;
}

// Buffers of the decodes on one thread. Row-sized buffers are kept for the next decode; picture-sized ones are
// freed when the decode ends (by the trimmer, made before the error jump point so a jump out frees them too).
struct JpegScratch {
    std::vector<uint8_t> rows;
    std::vector<JSAMPROW> rowPointers;
    std::vector<uint8_t> planes;
    std::vector<uint8_t> chroma;
    std::vector<uint8_t> full;
};
// 1 MiB. Swapping with an empty vector really returns the memory, whereas clear() would keep the
// capacity.
constexpr size_t kKeptScratchBytes = size_t(1) << 20;

struct ScratchTrimmer {
    JpegScratch& js;
    ~ScratchTrimmer() {
        for (std::vector<uint8_t>* v : {&js.rows, &js.planes, &js.chroma, &js.full}) {
            if (v->capacity() > kKeptScratchBytes) std::vector<uint8_t>().swap(*v);
        }
    }
};

// Raw 4:2:0 data at DCT scale 1/s straight into the layout.
bool readRaw420(jpeg_decompress_struct& info, OutSize size, const YuvPlanes& p, JpegScratch& js) {
    // Must be set before jpeg_start_decompress, which sets up the output path according to it.
    info.raw_data_out = TRUE;
    jpeg_start_decompress(&info);
    // Rows each call delivers per component. At reduced scales libjpeg-turbo may decode the chroma at the luma's
    // resolution (a larger IDCT instead of upsampling); such chroma is averaged 2 x 2 back to 4:2:0.
    int rows[3];
    size_t widths[3];
    for (int c = 0; c < 3; ++c) {
        rows[c] = info.comp_info[c].v_samp_factor * info.comp_info[c].DCT_scaled_size;
        // Raw output comes in whole blocks, so rows are wider than the picture. At full scale a
        // 100-pixel-wide 4:2:0 picture has 13 luma blocks, 104 bytes, and 7 chroma blocks, 56
        // bytes.
        widths[c] = size_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].DCT_scaled_size;
    }
    const int yRows = rows[0];
    // At full scale a call gives 2 * 8 = 16 luma and 8 chroma rows. At half scale luma gives 2 * 4
    // = 8, and chroma decoded with an 8-point IDCT also gives 8, which is the case that needs
    // averaging.
    const bool fullChroma = rows[1] == yRows;
    if (rows[1] != rows[2] || (!fullChroma && rows[1] * 2 != yRows)) return false;
    js.rows.resize(widths[0] * rows[0] + widths[1] * rows[1] + widths[2] * rows[2]);
    js.rowPointers.resize(size_t(rows[0] + rows[1] + rows[2]));
    JSAMPARRAY planes[3];
    // One buffer is cut into rows for all three components. The pointers are taken only after both
    // resizes, since a resize may move the storage.
    uint8_t* at = js.rows.data();
    JSAMPROW* pointer = js.rowPointers.data();
    for (int c = 0; c < 3; ++c) {
        planes[c] = pointer;
        for (int i = 0; i < rows[c]; ++i, at += widths[c]) *pointer++ = at;
    }
    js.chroma.resize(2 * size_t(p.chromaWidth));
    uint8_t* const u = js.chroma.data();
    uint8_t* const v = u + p.chromaWidth;
    int yRow = 0;
    while (info.output_scanline < info.output_height) {
        // The library requires room for a whole iMCU row in each call, which is exactly yRows luma
        // rows.
        if (jpeg_read_raw_data(&info, planes, JDIMENSION(yRows)) == 0) return false;
        // The last call can deliver padding rows. With 100 rows and 16 per call, the seventh call
        // covers 96 to 111 and only four of them are copied.
        for (int i = 0; i < yRows && yRow + i < size.height; ++i) {
            memcpy(p.y + size_t(yRow + i) * size.width, planes[0][i], size.width);
        }
        for (int i = 0; i < yRows / 2; ++i) {
            const int c = yRow / 2 + i;
            if (c >= p.chromaHeight) break;
            if (!fullChroma) {
                storeChromaRow(p, size.width, c, planes[1][i], planes[2][i]);
                continue;
            }
            for (int x = 0; x < p.chromaWidth; ++x) {
                const JSAMPROW* cu = planes[1] + 2 * i;
                const JSAMPROW* cv = planes[2] + 2 * i;
                // Adding 2 before the shift rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45
                // >> 2 is 11. With an odd picture width the last column pair reaches into the
                // block padding, which the row buffer includes.
                u[x] = uint8_t((cu[0][2 * x] + cu[0][2 * x + 1] + cu[1][2 * x] + cu[1][2 * x + 1] + 2) >> 2);
                v[x] = uint8_t((cv[0][2 * x] + cv[0][2 * x + 1] + cv[1][2 * x] + cv[1][2 * x + 1] + 2) >> 2);
            }
            storeChromaRow(p, size.width, c, u, v);
        }
        yRow += yRows;
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Any other picture: YCbCr (or grey) at DCT scale 1/dct, split into planes, box-scaled to W x H and the chroma to
// ceil(W/2) x ceil(H/2).
bool readYuvScaled(jpeg_decompress_struct& info, OutSize size, const YuvPlanes& p, JpegScratch& js) {
    const bool grey = info.num_components == 1;
    const bool ink = isInkJpeg(info);
    const bool inverted = inkIsInverted(info);
    // libjpeg can turn YCCK into CMYK but offers no conversion from ink to YCbCr, so ink rows take
    // a detour through RGBA below.
    info.out_color_space = grey ? JCS_GRAYSCALE : ink ? JCS_CMYK : JCS_YCbCr;
    jpeg_start_decompress(&info);
    const int dw = int(info.output_width), dh = int(info.output_height);
    std::vector<uint8_t>& planes = js.planes;
    planes.resize(size_t(dw) * dh * 3);
    uint8_t* const y = planes.data();
    uint8_t* const u = y + size_t(dw) * dh;
    uint8_t* const v = u + size_t(dw) * dh;
    std::vector<uint8_t>& row = js.rows;
    // The number of output components is known only after the start call: 1 for grey, 3 for YCbCr
    // and 4 for ink.
    row.resize(size_t(dw) * info.output_components);
    while (info.output_scanline < info.output_height) {
        const size_t r = info.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        if (grey) {
            memcpy(y + r * dw, row.data(), dw);
            continue;
        }
        if (ink) {
            // Source and target may be the same row because both use four bytes per pixel.
            inkToRgba(row.data(), row.data(), size_t(dw), inverted);
            rgbaToJfifPlanes(row.data(), y + r * dw, u + r * dw, v + r * dw, size_t(dw));
            continue;
        }
        // Used purely to separate three interleaved bytes; here they are Y, Cb and Cr, not colours
        // of an RGB pixel.
        libyuv::SplitRGBPlane(row.data(), dw * 3, y + r * dw, dw, u + r * dw, dw, v + r * dw, dw, dw, 1);
    }
    jpeg_finish_decompress(&info);
    libyuv::ScalePlane(y, dw, dw, dh, p.y, size.width, size.width, size.height, libyuv::kFilterBox);
    const size_t chromaBytes = size_t(p.chromaWidth) * p.chromaHeight;
    // A grey picture has no chroma to scale, so its planes keep 128, the value for no colour.
    js.chroma.assign(chromaBytes * 2, kNeutralChroma);
    uint8_t* const cu = js.chroma.data();
    uint8_t* const cv = cu + chromaBytes;
    if (!grey) {
        libyuv::ScalePlane(u, dw, dw, dh, cu, p.chromaWidth, p.chromaWidth, p.chromaHeight, libyuv::kFilterBox);
        libyuv::ScalePlane(v, dw, dw, dh, cv, p.chromaWidth, p.chromaWidth, p.chromaHeight, libyuv::kFilterBox);
    }
    for (int c = 0; c < p.chromaHeight; ++c) {
        storeChromaRow(p, size.width, c, cu + size_t(c) * p.chromaWidth, cv + size_t(c) * p.chromaWidth);
    }
    return true;
}

// RGBA rows at DCT scale 1/dct, the first W x H of them into `out` (W x 4 a row).
bool readRgba(jpeg_decompress_struct& info, OutSize size, uint8_t* out, std::vector<uint8_t>& scratch) {
    // CMYK has as many bytes a pixel as RGBA: its rows are read in place and converted there.
    const bool ink = isInkJpeg(info);
    const bool inverted = inkIsInverted(info);
    info.out_color_space = ink ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // libjpeg rounds scaled sizes up, so its picture may be larger than the one wanted, and the
    // surplus is dropped. A smaller one would leave part of the output unwritten and is refused.
    if (int(info.output_width) < size.width || int(info.output_height) < size.height) return false;
    const bool straight = int(info.output_width) == size.width;
    scratch.resize(size_t(info.output_width) * kBytesPerPixel);
    const size_t rowBytes = size_t(size.width) * kBytesPerPixel;
    while (info.output_scanline < info.output_height) {
        const int r = int(info.output_scanline);
        // Rows go straight into the output when the widths match. Otherwise, and for rows below
        // the wanted height, they land in the scratch row: with 51 columns decoded and 50 wanted,
        // 50 * 4 = 200 bytes are copied. Surplus rows are still read because
        // jpeg_finish_decompress raises an error if any are left.
        uint8_t* target = straight && r < size.height ? out + size_t(r) * rowBytes : scratch.data();
        JSAMPROW rows[1] = {target};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        if (ink) inkToRgba(target, target, info.output_width, inverted);
        if (target == scratch.data() && r < size.height) memcpy(out + size_t(r) * rowBytes, scratch.data(), rowBytes);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The library reads from the caller's bytes without copying them, so they must stay valid until
// decoding ends. Errors jump, so the caller must have called setjmp first.
bool readJpegHeader(Decompressor& d, const uint8_t* data, size_t size) {
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK && sizeAllowed(d.info.image_width, d.info.image_height);
}

// Decodes at sample size s into `out` in the colour code's layout.
bool decodeJpeg(const uint8_t* data, size_t size, int colorCode, int s, uint8_t* out) {
    if (data == nullptr || out == nullptr || size < 3 || s < 1 || layoutBytes(colorCode, OutSize{1, 1}) == 0) {
        return false;
    }
    thread_local JpegScratch js;
    const ScratchTrimmer trimmer{js};
    Decompressor d;
    // Objects with destructors are made before this point, so returning after a jump still cleans
    // them up. The functions called below keep their buffers in the scratch for the same reason: a
    // jump would skip the destructor of a local vector.
    if (setjmp(d.error.jump)) return false;
    if (!readJpegHeader(d, data, size)) return false;
    OutSize outSize;
    if (!sampledSize(d.info.image_width, d.info.image_height, s, &outSize)) return false;
    const int dct = dctScaleFor(s);
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(dct);
    d.info.dct_method = JDCT_ISLOW;
    bool ok;
    if (colorCode == WZ_COLOR_RGBA8888) {
        // When the DCT scale equals the sample size the library's output needs no more than
        // trimming. Otherwise the picture is decoded at the DCT scale and then scaled to the
        // target.
        if (dct == s) {
            ok = readRgba(d.info, outSize, out, js.rows);
        } else {
            // Gives the output size without starting the decode, so the buffer can be allocated
            // first. It depends on the scale set above.
            jpeg_calc_output_dimensions(&d.info);
            const OutSize finer{int(d.info.output_width), int(d.info.output_height)};
            js.full.resize(size_t(finer.width) * finer.height * kBytesPerPixel);
            ok = readRgba(d.info, finer, js.full.data(), js.rows) &&
                 scaleRgba(js.full.data(), finer.width, finer.height, out, outSize.width, outSize.height);
        }
    } else {
        const YuvPlanes planes = planesOf(out, outSize, colorCode);
        ok = dct == s && isRaw420(d.info) ? readRaw420(d.info, outSize, planes, js)
                                          : readYuvScaled(d.info, outSize, planes, js);
    }
    // libjpeg carries on after damaged or truncated data with only a warning, so a decode that ran
    // to the end still counts as failed if there was one.
    return ok && d.error.warnings == 0;
}

uint16_t read16(const uint8_t* p, bool little) { return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t read32(const uint8_t* p, bool little) {
    return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                  : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The copy comes from malloc and has to be released with free.
uint8_t* mallocCopy(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(malloc(size));
    if (copy != nullptr) memcpy(copy, data, size);
    return copy;
}

}  // namespace

// Calls the visitor for each segment before the scan data, until it returns false. The payload
// excludes the marker and the length field. The result only says whether the data began like a
// JPEG; a walk that stops early at malformed data also returns true.
bool walkJpegSegments(const uint8_t* data, size_t size,
                      const std::function<bool(int marker, const uint8_t* payload, size_t length)>& visit) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != kMarkerSoi) return false;
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return true;
        const int marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == kMarkerSos || marker == kMarkerEoi) return true;
        const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
        // The length includes its own two bytes. FF E1 00 10 means 16: 14 bytes of payload, with
        // the next marker 18 bytes on. A segment that runs past the buffer ends the walk before
        // the visitor can see it.
        if (length < 2 || uint64_t(at) + 2 + length > size) return true;
        if (!visit(marker, data + at + 4, length - 2)) return true;
        at += 2 + length;
    }
    return true;
}

// The profile is replaced only once the set of chunks is complete; on failure it stays unchanged.
// The map holds pointers into the source, so nothing is copied before that.
bool jpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>* profile) {
    // Chunks by sequence number (1-based); all of 1..count must be there, once each.
    std::map<int, std::pair<const uint8_t*, size_t>> chunks;
    int count = 0;
    bool consistent = true;
    walkJpegSegments(data, size, [&](int marker, const uint8_t* payload, size_t n) {
        if (marker != kMarkerApp2 || n <= kIccHeaderBytes || memcmp(payload, kIccTag, sizeof(kIccTag)) != 0) {
            return true;
        }
        const int sequence = payload[sizeof(kIccTag)], total = payload[sizeof(kIccTag) + 1];
        // A number outside 1 to the total, a total that differs from earlier chunks or a repeated
        // number makes the whole profile unusable, so the walk stops.
        if (sequence < 1 || total < 1 || sequence > total || (count != 0 && total != count) ||
            chunks.count(sequence) != 0) {
            consistent = false;
            return false;
        }
        count = total;
        chunks[sequence] = {payload + kIccHeaderBytes, n - kIccHeaderBytes};
        return true;
    });
    // The numbers are distinct and lie within 1 to count, so equal sizes prove that none is
    // missing. Chunks 1 and 3 of 3 give size 2 and are refused.
    if (!consistent || count == 0 || int(chunks.size()) != count) return false;
    profile->clear();
    // The map iterates by sequence number, so chunks stored out of order in the file are still
    // joined correctly.
    for (const auto& chunk : chunks) profile->insert(profile->end(), chunk.second.first, chunk.second.first + chunk.second.second);
    return true;
}

// The header is read once here to size the vector and again in decodeJpeg. Both derive the output
// size through sampledSize with the same inputs, so the buffer fits.
bool decodeJpegRgba(const uint8_t* data, size_t size, int sampleSize, std::vector<uint8_t>* rgba, OutSize* outSize) {
    int w = 0, h = 0;
    if (WzjpgGetImageInfoFromBuffer(data, 0, int(std::min<size_t>(size, INT32_MAX)), &w, &h) == 0 ||
        !sampledSize(w, h, sampleSize, outSize)) {
        return false;
    }
    rgba->resize(size_t(outSize->width) * outSize->height * kBytesPerPixel);
    return decodeJpeg(data, size, WZ_COLOR_RGBA8888, sampleSize, rgba->data());
}

}  // namespace imagecodec

using imagecodec::OutSize;

namespace {

// The region decoder: the source, its size, a decompressor kept for every JPEG region, and for other formats the
// full-size RGBA decode (made on first use) with its last box-scaled copy.
struct RegionDecoder {
    // Borrowed, not copied: the source bytes must outlive the decoder.
    const uint8_t* data;
    size_t size;
    bool jpeg;
    int width;
    int height;
    // Null for formats other than JPEG.
    std::unique_ptr<imagecodec::Decompressor> decompressor;
    std::vector<uint8_t> full;
    // The sample size that `scaled` was made for; 0 means it holds nothing usable, which is
    // unambiguous because sample sizes start at 1.
    int scaledFor = 0;
    std::vector<uint8_t> scaled;
    std::vector<uint8_t> row;
};

// Copies the part of a scaled picture (pw x ph RGBA) that the region covers into the zeroed output.
void copyRegion(const uint8_t* picture, int pw, int ph, int64_t left, int64_t top, uint8_t* out, int width,
                int height) {
    for (int y = 0; y < height; ++y) {
        const int64_t sy = top + y;
        if (sy < 0 || sy >= ph) continue;
        // Limits the columns to those inside both output and picture. With left -10, width 100 and
        // a picture 50 wide, x0 is 10 and x1 is 60, so 50 pixels go from picture column 0 to
        // output column 10.
        const int64_t x0 = std::max<int64_t>(0, -left), x1 = std::min<int64_t>(width, pw - left);
        if (x1 <= x0) continue;
        memcpy(out + (size_t(y) * width + x0) * imagecodec::kBytesPerPixel,
               picture + (size_t(sy) * pw + size_t(left + x0)) * imagecodec::kBytesPerPixel,
               size_t(x1 - x0) * imagecodec::kBytesPerPixel);
    }
}

// Output pixels read beyond a region on each side (one iMCU at full scale).
constexpr int64_t kRegionMargin = 16;

// Rounds down where plain division would round toward zero: -5 by 2 gives -((5 + 1) / 2) = -3, not
// -2. That keeps regions starting at negative positions on the same grid as the others. The
// divisor must be positive.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A JPEG region at DCT scale s (1, 2, 4 or 8): the rows it covers are skipped to and read cropped.
bool decodeJpegRegion(RegionDecoder& r, int s, int64_t left, int64_t top, uint8_t* out, int width, int height) {
    imagecodec::Decompressor& d = *r.decompressor;
    // The decompressor outlives this call, so after an error it is aborted rather than destroyed,
    // which makes it ready for the next region.
    if (setjmp(d.error.jump)) {
        jpeg_abort_decompress(&d.info);
        return false;
    }
    // The count would otherwise carry over from an earlier region and fail this one.
    d.error.warnings = 0;
    if (!imagecodec::readJpegHeader(d, r.data, r.size)) return false;
    OutSize scaled;
    imagecodec::sampledSize(r.width, r.height, s, &scaled);
    const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(scaled.width, left + width);
    const int64_t y0 = std::max<int64_t>(0, top), y1 = std::min<int64_t>(scaled.height, top + height);
    // A region wholly outside the picture is a success: the caller has already zeroed the output.
    if (x1 <= x0 || y1 <= y0) {
        jpeg_abort_decompress(&d.info);
        return true;
    }
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(s);
    d.info.dct_method = JDCT_ISLOW;
    const bool ink = imagecodec::isInkJpeg(d.info);
    const bool inverted = imagecodec::inkIsInverted(d.info);
    d.info.out_color_space = ink ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    // The crop and the rows read reach an iMCU beyond the region where the picture goes on, so that chroma
    // upsampling at the region's edges sees the same neighbours as in a whole decode.
    const int64_t cropLeft = std::max<int64_t>(0, x0 - kRegionMargin);
    const int64_t cropRight = std::min<int64_t>(d.info.output_width, x1 + kRegionMargin);
    const int64_t firstRow = std::max<int64_t>(0, y0 - kRegionMargin);
    JDIMENSION xoffset = JDIMENSION(cropLeft), cropWidth = JDIMENSION(cropRight - cropLeft);
    // The library may move the offset left to an iMCU boundary and widen the crop to match, and it
    // writes both values back. The row buffer and the copy below must use the returned values.
    // With x0 = 100 the crop is asked for at 84; if it starts at 80, the region begins at column
    // 20 of the row.
    jpeg_crop_scanline(&d.info, &xoffset, &cropWidth);
    r.row.resize(size_t(cropWidth) * imagecodec::kBytesPerPixel);
    if (firstRow > 0 && jpeg_skip_scanlines(&d.info, JDIMENSION(firstRow)) != JDIMENSION(firstRow)) {
        jpeg_abort_decompress(&d.info);
        return false;
    }
    for (int64_t y = firstRow; y < y1; ++y) {
        JSAMPROW rows[1] = {r.row.data()};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) {
            jpeg_abort_decompress(&d.info);
            return false;
        }
        // Rows above the region are decoded only as context for upsampling. With y0 = 40 reading
        // starts at row 24, and rows 24 to 39 are dropped.
        if (y < y0) continue;
        if (ink) imagecodec::inkToRgba(r.row.data(), r.row.data(), cropWidth, inverted);
        // Positions in the output count from the requested corner, not the clipped one: with left
        // -10 and x0 = 0, the first pixel goes to column 10.
        memcpy(out + (size_t(y - top) * width + size_t(x0 - left)) * imagecodec::kBytesPerPixel,
               r.row.data() + size_t(x0 - int64_t(xoffset)) * imagecodec::kBytesPerPixel,
               size_t(x1 - x0) * imagecodec::kBytesPerPixel);
    }
    // Rows below the region are still unread, so jpeg_finish_decompress would raise an error here;
    // aborting has no such condition.
    jpeg_abort_decompress(&d.info);
    return d.error.warnings == 0;
}

}  // namespace

extern "C" {

// Returns 1 on success and 0 otherwise, when the outputs stay unwritten. Either output pointer may
// be null.
int WzjpgGetImageInfoFromBuffer(const unsigned char* data, int, int size, int* width, int* height) {
    if (data == nullptr || size < 3) return 0;
    imagecodec::Decompressor d;
    if (setjmp(d.error.jump)) return 0;
    if (!imagecodec::readJpegHeader(d, data, size_t(size))) return 0;
    if (width != nullptr) *width = int(d.info.image_width);
    if (height != nullptr) *height = int(d.info.image_height);
    return 1;
}

// Returns a malloc copy of the first EXIF payload, with its six-byte tag still in front as
// WzGetThumbnailPos expects. The caller owns it. Without a result the length is 0.
unsigned char* WzGetExifData(const unsigned char* data, int size, int* length) {
    if (length != nullptr) *length = 0;
    if (data == nullptr || size <= 0) return nullptr;
    const uint8_t* found = nullptr;
    size_t foundLength = 0;
    imagecodec::walkJpegSegments(data, size_t(size), [&](int marker, const uint8_t* payload, size_t n) {
        // APP1 is also used for other metadata such as XMP, so the marker alone is not enough.
        if (marker != imagecodec::kMarkerApp1 || n < imagecodec::kExifHeaderBytes ||
            memcmp(payload, imagecodec::kExifTag, imagecodec::kExifHeaderBytes) != 0) {
            return true;
        }
        found = payload;
        foundLength = n;
        return false;
    });
    if (found == nullptr) return nullptr;
    uint8_t* copy = imagecodec::mallocCopy(found, foundLength);
    if (copy != nullptr && length != nullptr) *length = int(foundLength);
    return copy;
}

// Follows the TIFF structure from IFD0 to IFD1 and looks for the thumbnail's offset and length
// there. Offsets inside count from the TIFF header, six bytes into the buffer. Sums use 64 bits,
// so large 32-bit offsets cannot wrap past the range checks.
int WzGetThumbnailPos(const unsigned char* exif, int length, int* offset, int* size) {
    using imagecodec::read16;
    using imagecodec::read32;
    if (exif == nullptr || length < int(imagecodec::kExifHeaderBytes) + 8) return 0;
    const uint8_t* tiff = exif + imagecodec::kExifHeaderBytes;
    const uint64_t tiffSize = uint64_t(length) - imagecodec::kExifHeaderBytes;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return 0;
    }
    // IFD0: its entry count, then the next-IFD offset after the entries gives IFD1.
    const uint64_t ifd0 = read32(tiff + 4, little);
    if (ifd0 + 2 > tiffSize) return 0;
    const uint64_t ifd0Count = read16(tiff + ifd0, little);
    // The link to the next IFD follows the entries directly: with IFD0 at 8 and 10 entries it is
    // at 8 + 2 + 120 = 130.
    const uint64_t nextAt = ifd0 + 2 + ifd0Count * imagecodec::kIfdEntryBytes;
    if (nextAt + 4 > tiffSize) return 0;
    const uint64_t ifd1 = read32(tiff + nextAt, little);
    // A zero link means there is no second IFD and so no thumbnail.
    if (ifd1 == 0 || ifd1 + 2 > tiffSize) return 0;
    const uint64_t count = read16(tiff + ifd1, little);
    if (ifd1 + 2 + count * imagecodec::kIfdEntryBytes > tiffSize) return 0;
    uint64_t thumbOffset = 0, thumbLength = 0;
    bool haveOffset = false, haveLength = false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = tiff + ifd1 + 2 + i * imagecodec::kIfdEntryBytes;
        const uint16_t tag = read16(entry, little), type = read16(entry + 2, little);
        // Type 3 is a 16-bit value at the front of the four-byte field. In big-endian data 01 F4
        // 00 00 is 500 read this way, but 0x01F40000 if read as 32 bits.
        const uint64_t value = type == 3 ? read16(entry + 8, little) : read32(entry + 8, little);
        if (tag == imagecodec::kTagThumbnailOffset) {
            thumbOffset = value;
            haveOffset = true;
        } else if (tag == imagecodec::kTagThumbnailLength) {
            thumbLength = value;
            haveLength = true;
        }
    }
    // Both tags are needed, and the thumbnail must lie wholly inside the TIFF data.
    if (!haveOffset || !haveLength || thumbLength == 0 || thumbOffset + thumbLength > tiffSize) return 0;
    // Converted to count from the start of the EXIF buffer: a TIFF offset of 200 is reported as
    // 206.
    if (offset != nullptr) *offset = int(thumbOffset + imagecodec::kExifHeaderBytes);
    if (size != nullptr) *size = int(thumbLength);
    return 1;
}

// The size is that of the source data. Nothing tells how large the pixel buffer is, so the caller
// must size it for the sampled picture in the chosen layout.
int WzjpgDecodeBuffer(const unsigned char* data, unsigned char* pixels, int size, int colorCode, int sampleSize) {
    if (size <= 0) return 0;
    return imagecodec::decodeJpeg(data, size_t(size), colorCode, sampleSize, pixels) ? 1 : 0;
}

// Tries JPEG first, then the other formats, and keeps the size found for later regions. It stores
// only the pointer to the data, so the bytes must remain valid until recycle. An unrecognised
// picture gives null.
void* newInstanceByteArray(const unsigned char* data, int size, const void*) {
    if (data == nullptr || size <= 0) return nullptr;
    auto r = std::make_unique<RegionDecoder>();
    r->data = data;
    r->size = size_t(size);
    if (WzjpgGetImageInfoFromBuffer(data, 0, size, &r->width, &r->height) != 0) {
        r->jpeg = true;
        r->decompressor = std::make_unique<imagecodec::Decompressor>();
    } else if (NuvraGetImageInfoFromBuffer(data, 0, size, &r->width, &r->height) != 0 ||
               WzParserImageCodec(data, size, &r->width, &r->height) == 7) {
        r->jpeg = false;
    } else {
        return nullptr;
    }
    return r.release();
}

// Clears the output, then either decodes just the region or crops a cached picture of the whole.
// Calls change the handle's decompressor and caches, so one handle must not be used by two threads
// at once.
int decodeRegion2(void* handle, unsigned char* pixels, int width, int height, int64_t leftRight, int64_t topBottom,
                  const void* options) {
    if (handle == nullptr || pixels == nullptr || width <= 0 || height <= 0 || options == nullptr ||
        !imagecodec::sizeAllowed(width, height)) {
        return 0;
    }
    auto& r = *static_cast<RegionDecoder*>(handle);
    const auto* opts = static_cast<const WzDecodeOptions*>(options);
    const int s = opts->sampleSize;
    if (s < 1 || opts->colorCode != WZ_COLOR_RGBA8888) return 0;
    // Only the low 32 bits are used, read as signed so that a region may start left of the
    // picture. 0xFFFFFFF6 is -10, and at sample size 4 floorDiv gives -3. The region's extent
    // comes from width and height, already in output pixels.
    const int64_t left = floorDiv(int32_t(uint64_t(leftRight) & 0xFFFFFFFFu), s);
    const int64_t top = floorDiv(int32_t(uint64_t(topBottom) & 0xFFFFFFFFu), s);
    // Whatever part of the region lies outside the picture keeps these zeros.
    memset(pixels, 0, size_t(width) * height * imagecodec::kBytesPerPixel);
    if (r.jpeg && imagecodec::dctScaleFor(s) == s) return decodeJpegRegion(r, s, left, top, pixels, width, height);
    // Other sample sizes and other formats: crop of the whole sampled picture, kept for the next region.
    OutSize scaled;
    if (!imagecodec::sampledSize(r.width, r.height, s, &scaled)) return 0;
    if (r.scaledFor != s) {
        // Marked invalid before the buffer is touched, so a failure halfway cannot leave a damaged
        // copy that the next call would reuse.
        r.scaledFor = 0;
        if (r.jpeg) {
            OutSize got;
            if (!imagecodec::decodeJpegRgba(r.data, r.size, s, &r.scaled, &got)) return 0;
        } else {
            int fw = 0, fh = 0;
            // The full-size decode happens once and serves later sample sizes as well; a JPEG is
            // decoded anew for each sample size instead.
            if (r.full.empty() && !imagecodec::decodeRasterRgba(r.data, r.size, &r.full, &fw, &fh)) return 0;
            r.scaled.resize(size_t(scaled.width) * scaled.height * imagecodec::kBytesPerPixel);
            if (!imagecodec::scaleRgba(r.full.data(), r.width, r.height, r.scaled.data(), scaled.width,
                                       scaled.height)) {
                return 0;
            }
        }
        r.scaledFor = s;
    }
    copyRegion(r.scaled.data(), scaled.width, scaled.height, left, top, pixels, width, height);
    return 1;
}

// Frees the decoder with its caches but not the source bytes. A null handle is harmless, as delete
// ignores it.
void recycle(void* handle) { delete static_cast<RegionDecoder*>(handle); }

}  // extern "C"
