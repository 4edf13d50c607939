// Stands in for the vendor library's JPEG buffer encoder. For real over libjpeg-turbo: raw 4:2:0 data (NV21 and
// NV12 split into planes by libyuv), RGBA scanlines or one grey plane, into the caller's buffer with its APP block
// right after SOI, and the caller's quantisation tables when asked.
#include <nuvra/NuvraBufferCodec.h>

#include <libyuv.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "ImageDecoders.h"

namespace {

// Encodes one picture into a JPEG inside the caller's fixed buffer. WzjpgEncodeToBuffer7 checks
// its arguments, points a libjpeg destination at the buffer, sets up sampling and tables, and then
// feeds either raw 4:2:0 planes through writeRaw or packed rows through writeScanlines.
// Interleaved chroma is split into planes first. A libjpeg error at any step after setup jumps
// back into WzjpgEncodeToBuffer7, which destroys the compressor and returns 0.
constexpr int kDefaultQuality = 90;
constexpr int kTableEntries = DCTSIZE2;
constexpr int kTableScalePercent = 100;
constexpr int kLumaRowsPerMcu = 16;
constexpr int kChromaRowsPerMcu = 8;
constexpr int kMcuWidth = 16;

struct EncodeError {
    // Must stay the first member: libjpeg keeps only a pointer to it, and encodeErrorExit casts
    // that pointer back to EncodeError.
    jpeg_error_mgr manager;
    jmp_buf jump;
};
// libjpeg does not expect error_exit to return, so control goes to the setjmp in
// WzjpgEncodeToBuffer7. The jump runs no destructors, so functions between the two must not own
// C++ objects that need one.
void encodeErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<EncodeError*>(info->err)->jump, 1); }

// The caller's buffer as the destination; running out of room is an error.
struct BufferDestination {
    jpeg_destination_mgr manager;
    unsigned char* start;
    size_t capacity;
};
// Nothing to do, because the write pointer and free count are set before jpeg_start_compress.
void initDestination(j_compress_ptr) {}
// libjpeg calls this as soon as the last free byte is used, so a picture that would fill the
// buffer exactly fails too. ERREXIT does not come back, and the return only satisfies the
// signature.
boolean emptyBuffer(j_compress_ptr info) {
    ERREXIT(info, JERR_BUFFER_SIZE);
    return FALSE;
}
void termDestination(j_compress_ptr) {}

// Buffers of one encode, made before the error jump point so that a jump out frees them.
struct EncodeScratch {
    // U then V, split out of the interleaved NV12 or NV21 chroma.
    std::vector<uint8_t> planes;
    // One MCU row of samples: 16 luma rows, then 8 of U and 8 of V. It is reused for the whole
    // picture.
    std::vector<uint8_t> padded;
    // Row pointers into `padded`, in the same order.
    std::vector<JSAMPROW> rows;
};

// Raw 4:2:0 planes, each row copied out to the MCU width with its last sample repeated.
void writeRaw(jpeg_compress_struct& info, const uint8_t* const planes[3], const int strides[3], int width, int height,
              EncodeScratch& scratch) {
    // Rounded up, so an odd last column or row still has chroma: width 101 gives 51 samples.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    // libjpeg reads raw rows in whole blocks, past the picture's edge. Width 100 becomes 112 here,
    // with 56 for chroma.
    const size_t paddedWidth = size_t((width + kMcuWidth - 1) / kMcuWidth * kMcuWidth);
    const size_t paddedChroma = paddedWidth / 2;
    // Sized before the row pointers are taken, since a later resize could move the samples and
    // leave the pointers stale.
    scratch.padded.resize(paddedWidth * kLumaRowsPerMcu + 2 * paddedChroma * kChromaRowsPerMcu);
    scratch.rows.resize(kLumaRowsPerMcu + 2 * kChromaRowsPerMcu);
    JSAMPROW* y = scratch.rows.data();
    JSAMPROW* u = y + kLumaRowsPerMcu;
    JSAMPROW* v = u + kChromaRowsPerMcu;
    uint8_t* at = scratch.padded.data();
    for (int i = 0; i < kLumaRowsPerMcu; ++i, at += paddedWidth) y[i] = at;
    for (int i = 0; i < kChromaRowsPerMcu; ++i, at += paddedChroma) u[i] = at;
    for (int i = 0; i < kChromaRowsPerMcu; ++i, at += paddedChroma) v[i] = at;
    // Repeating the last sample keeps the padding from adding a false edge to the border blocks,
    // and avoids reading beyond the source row.
    auto fill = [](JSAMPROW row, const uint8_t* src, int n, size_t padded) {
        memcpy(row, src, size_t(n));
        memset(row + n, src[n - 1], padded - size_t(n));
    };
    JSAMPARRAY data[3] = {y, u, v};
    for (int top = 0; top < height; top += kLumaRowsPerMcu) {
        for (int i = 0; i < kLumaRowsPerMcu; ++i) {
            // Rows below the picture repeat its last one. With height 20 the second pass starts at
            // 16, so rows 16 to 19 are real and the other twelve copy row 19.
            const int r = std::min(top + i, height - 1);
            fill(y[i], planes[0] + size_t(r) * strides[0], width, paddedWidth);
        }
        for (int i = 0; i < kChromaRowsPerMcu; ++i) {
            // `top` counts luma rows, so it is halved. For height 20 there are 10 chroma rows, and
            // the second pass uses 8 and 9, then repeats 9.
            const int r = std::min(top / 2 + i, chromaHeight - 1);
            fill(u[i], planes[1] + size_t(r) * strides[1], chromaWidth, paddedChroma);
            fill(v[i], planes[2] + size_t(r) * strides[2], chromaWidth, paddedChroma);
        }
        jpeg_write_raw_data(&info, data, kLumaRowsPerMcu);
    }
}

// libjpeg advances next_scanline with the rows it accepts, which moves both the loop and the
// source offset. The const_cast only suits the API's type, as the row is just read.
void writeScanlines(jpeg_compress_struct& info, const uint8_t* plane, int stride) {
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(plane) + size_t(info.next_scanline) * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
}

bool validCode(int code) {
    return code == WZ_COLOR_I420 || code == WZ_COLOR_NV21 || code == WZ_COLOR_NV12 || code == WZ_COLOR_RGBA8888 ||
           code == WZ_COLOR_GREY;
}

}  // namespace

// On entry *size is the capacity of *out, and on success it becomes the JPEG's length and the
// result is 1. A result of 0 leaves *size as it was, though part of the buffer may already be
// written.
extern "C" int WzjpgEncodeToBuffer7(unsigned char** out, int* size, void* const planes[3], const int strides[3],
                                    int width, int height, int colorCode, int quality, const unsigned char* app,
                                    int appLength, const unsigned char* tables) {
    if (out == nullptr || *out == nullptr || size == nullptr || *size <= 0 || planes == nullptr ||
        strides == nullptr || width <= 0 || height <= 0 || !imagecodec::sizeAllowed(width, height) ||
        !validCode(colorCode) || appLength < 0 || (appLength > 0 && app == nullptr) || quality < 0 || quality > 100) {
        return 0;
    }
    const int planeCount = colorCode == WZ_COLOR_I420 ? 3 : (colorCode == WZ_COLOR_NV21 || colorCode == WZ_COLOR_NV12) ? 2 : 1;
    const int bytesPerPixel = colorCode == WZ_COLOR_RGBA8888 ? imagecodec::kBytesPerPixel : 1;
    for (int i = 0; i < planeCount; ++i) {
        // Interleaved chroma needs two bytes for each rounded-up column: at width 101 that is 102,
        // so a stride of 101 is refused. Planes beyond planeCount are not looked at and may be
        // null.
        const int rowBytes = i == 0 ? width * bytesPerPixel : planeCount == 2 ? 2 * ((width + 1) / 2) : (width + 1) / 2;
        if (planes[i] == nullptr || strides[i] < rowBytes) return 0;
    }
    const size_t capacity = size_t(*size);
    if (size_t(appLength) + 2 > capacity) return 0;

    // Declared ahead of setjmp so that its vectors are still destroyed by the return after a jump.
    EncodeScratch scratch;
    jpeg_compress_struct info;
    EncodeError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = encodeErrorExit;
    jpeg_create_compress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return 0;
    }
    BufferDestination destination{};
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = emptyBuffer;
    destination.manager.term_destination = termDestination;
    destination.manager.next_output_byte = *out;
    destination.manager.free_in_buffer = capacity;
    destination.start = *out;
    destination.capacity = capacity;
    info.dest = &destination.manager;

    const bool grey = colorCode == WZ_COLOR_GREY;
    const bool rgba = colorCode == WZ_COLOR_RGBA8888;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : rgba ? imagecodec::kBytesPerPixel : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : rgba ? JCS_EXT_RGBA : JCS_YCbCr;
    // The defaults follow in_color_space, so that is set above. They also reset the marker flags,
    // sampling and tables, so the overrides have to come after.
    jpeg_set_defaults(&info);
    // With neither the JFIF nor the Adobe marker, jpeg_start_compress writes just SOI, which
    // leaves the place after it free for the APP block.
    info.write_JFIF_header = FALSE;
    info.write_Adobe_marker = FALSE;
    info.dct_method = JDCT_ISLOW;
    // An all-zero block means "no tables": quality 0 then takes the standard tables at the default quality.
    const bool haveTables = tables != nullptr && std::any_of(tables, tables + 2 * kTableEntries,
                                                             [](unsigned char v) { return v != 0; });
    if (quality == 0 && haveTables) {
        unsigned int table[kTableEntries];
        for (int t = 0; t < 2; ++t) {
            // Bytes 0 to 63 are table 0, for luma, and 64 to 127 table 1, for chroma. A zero entry
            // is raised to 1 because these are divisors, and the scale of 100 percent leaves the
            // values as given.
            for (int i = 0; i < kTableEntries; ++i) table[i] = std::max<unsigned int>(1, tables[t * kTableEntries + i]);
            jpeg_add_quant_table(&info, t, table, kTableScalePercent, TRUE);
        }
    } else {
        jpeg_set_quality(&info, quality == 0 ? kDefaultQuality : quality, TRUE);
    }
    // Luma at 2x2 against chroma at 1x1 is 4:2:0, which the 16 and 8 row groups in writeRaw rely
    // on. Grey has a single component, so there is no chroma entry to set.
    if (!grey) {
        info.comp_info[0].h_samp_factor = 2;
        info.comp_info[0].v_samp_factor = 2;
        info.comp_info[1].h_samp_factor = info.comp_info[2].h_samp_factor = 1;
        info.comp_info[1].v_samp_factor = info.comp_info[2].v_samp_factor = 1;
    }
    const bool raw = !grey && !rgba;
    info.raw_data_in = raw ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // SOI is out; the APP block goes right after it, before the tables and the frame header.
    if (appLength > 0) {
        if (destination.manager.free_in_buffer < size_t(appLength)) ERREXIT(&info, JERR_BUFFER_SIZE);
        // Written through the destination's own pointer and count, so libjpeg continues right
        // behind the block and the final length includes it.
        memcpy(destination.manager.next_output_byte, app, size_t(appLength));
        destination.manager.next_output_byte += appLength;
        destination.manager.free_in_buffer -= size_t(appLength);
    }
    const auto* const* source = reinterpret_cast<const uint8_t* const*>(planes);
    if (raw && colorCode != WZ_COLOR_I420) {
        // Interleaved chroma into two planes first.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        scratch.planes.resize(2 * size_t(cw) * ch);
        uint8_t* u = scratch.planes.data();
        uint8_t* v = u + size_t(cw) * ch;
        if (colorCode == WZ_COLOR_NV12) {
            libyuv::SplitUVPlane(source[1], strides[1], u, cw, v, cw, cw, ch);
        } else {
            // NV21 stores V first, so the two outputs change places.
            libyuv::SplitUVPlane(source[1], strides[1], v, cw, u, cw, cw, ch);
        }
        const uint8_t* const split[3] = {source[0], u, v};
        const int splitStrides[3] = {strides[0], cw, cw};
        writeRaw(info, split, splitStrides, width, height, scratch);
    } else if (raw) {
        writeRaw(info, source, strides, width, height, scratch);
    } else {
        writeScanlines(info, source[0], strides[0]);
    }
    jpeg_finish_compress(&info);
    // Read after jpeg_finish_compress, which flushes the last bits and writes EOI.
    const size_t written = capacity - destination.manager.free_in_buffer;
    jpeg_destroy_compress(&info);
    *size = int(written);
    return 1;
}
