// Stands in for the in-house lorq JPEG encoder. For real over libjpeg-turbo: the "picture tables" are libjpeg's
// standard tables at quality 90; encoding is baseline 4:2:0 from raw planes, with an optional APP1 right after SOI,
// as one task on the first worker it is handed.
#include "heif/lorq.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <jpeglib.h>
#include <setjmp.h>

namespace {

// Shared by the tables `lorqe_get_qtbl` reports and the fallback in `encodeTask`, so both routes
// quantise alike.
constexpr int kDefaultQuality = 90;
constexpr int kTableEntries = DCTSIZE2;
// With 2 x 2 luma sampling one MCU row covers 16 luma lines and 8 lines of each chroma plane.
constexpr int kMcuRows = 16;

// libjpeg's standard tables (natural order).
const unsigned int kLuma[kTableEntries] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const unsigned int kChroma[kTableEntries] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// `image` is a copy of the descriptor alone: the pixels stay the caller's and must live until
// encoding is done. `exif` and `stream` are owned here, the latter allocated by libjpeg with
// malloc. `tables` holds 64 luma entries followed by 64 chroma entries.
struct Encoder {
    LORQE_CDSC desc;
    android::QEMN_IMGB image;
    bool pushed;
    bool tablesReady;
    uint8_t tables[2 * kTableEntries];
    int32_t optimize;
    int32_t restartRows;
    uint8_t* exif;
    int32_t exifSize;
    unsigned char* stream;
    unsigned long streamSize;
};

// libjpeg's quality curve, in percent: 90 gives 20, 50 gives 100, 25 gives 200. A quality of 0
// would divide by zero.
int scaleFor(int quality) { return quality < 50 ? 5000 / quality : 200 - quality * 2; }

// Same rounding and baseline clamp as libjpeg's own scaling. At quality 90 the first luma entry is
// (16 x 20 + 50) / 100 = 3 and a chroma 99 becomes 20. The lower bound of 1 matters because a
// quantiser step of 0 is invalid.
void fillTables(int quality, uint8_t* block) {
    const int scale = scaleFor(quality);
    for (int i = 0; i < kTableEntries; ++i) {
        block[i] = uint8_t(std::clamp<long>((long(kLuma[i]) * scale + 50) / 100, 1, 255));
        block[kTableEntries + i] = uint8_t(std::clamp<long>((long(kChroma[i]) * scale + 50) / 100, 1, 255));
    }
}

// As in the decoder, `base` must come first for the cast in `onError` to hold.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};
void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

// Feeds the raw planes in MCU rows; rows past the bottom repeat the last one.
void writeRaw(jpeg_compress_struct* c, const android::QEMN_IMGB& img) {
    // Just row pointers, no pixels are copied; the chroma entries use the first 8 of their 16
    // slots.
    JSAMPROW rows[3][kMcuRows];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    const int ch = (img.h + 1) / 2;
    while (c->next_scanline < c->image_height) {
        const int top = int(c->next_scanline);
        for (int r = 0; r < kMcuRows; ++r) {
            const int y = std::min(top + r, img.h - 1);
            rows[0][r] = static_cast<JSAMPROW>(img.a[0]) + size_t(y) * img.s[0];
        }
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < kMcuRows / 2; ++r) {
                const int y = std::min(top / 2 + r, ch - 1);
                rows[p][r] = static_cast<JSAMPROW>(img.a[p]) + size_t(y) * img.s[p];
            }
        // This call moves `next_scanline` on by 16, which is what ends the loop.
        jpeg_write_raw_data(c, planes, kMcuRows);
    }
}

// Runs either on a worker or inline from `lorqe_encode`. It leaves the finished JPEG in `stream`,
// or no stream at all after an error.
int encodeTask(void* p) {
    Encoder* e = static_cast<Encoder*>(p);
    free(e->stream);
    // A null pointer and zero size make jpeg_mem_dest allocate the buffer itself; the old stream
    // is gone even if this encode fails.
    e->stream = nullptr;
    e->streamSize = 0;
    jpeg_compress_struct c;
    ErrorManager err;
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = onMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        free(e->stream);
        e->stream = nullptr;
        e->streamSize = 0;
        return LORQ_ERR;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &e->stream, &e->streamSize);
    c.image_width = JDIMENSION(e->image.w);
    c.image_height = JDIMENSION(e->image.h);
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    // Depends on `in_color_space` and resets the other parameters, so every setting below has to
    // follow it.
    jpeg_set_defaults(&c);
    // The JFIF header would otherwise be written right after SOI, ahead of the APP1.
    c.write_JFIF_header = FALSE;
    c.dct_method = JDCT_ISLOW;
    c.optimize_coding = e->optimize ? TRUE : FALSE;
    c.restart_in_rows = e->restartRows > 0 ? e->restartRows : 0;
    if (e->tablesReady) {
        unsigned int table[kTableEntries];
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < kTableEntries; ++i) table[i] = e->tables[t * kTableEntries + i];
            // A scale of 100 keeps the entries as they are, since (3 x 100 + 50) / 100 = 3. Slot 0
            // serves luma and slot 1 chroma, as the defaults assign them.
            jpeg_add_quant_table(&c, t, table, 100, TRUE);
        }
    } else {
        jpeg_set_quality(&c, kDefaultQuality, TRUE);
    }
    // Must match what `writeRaw` supplies, because raw input skips libjpeg's colour conversion and
    // downsampling.
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.raw_data_in = TRUE;
    // Writes SOI. Extra markers are allowed only between this call and the first image data, and
    // jpeg_write_marker adds its own marker and length, hence the skip of the first 4 stored
    // bytes.
    jpeg_start_compress(&c, TRUE);
    // A whole APP1 segment: marker, length, payload.
    if (e->exif != nullptr && e->exifSize > 4)
        jpeg_write_marker(&c, JPEG_APP0 + 1, e->exif + 4, unsigned(e->exifSize - 4));
    writeRaw(&c, e->image);
    // Flushes the last bytes and stores the final pointer and size in the Encoder; before this
    // `streamSize` is not the length of the stream.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return LORQ_OK;
}

}  // namespace

extern "C" {

// The worker hooks are not required here, since encoding can run on the calling thread. The zeroed
// struct starts with nothing pushed, no EXIF and both options off.
void* lorqe_create(const LORQE_CDSC* desc, int* status) {
    if (desc == nullptr || desc->version != 1 || desc->width <= 0 || desc->height <= 0 || desc->width > 65500 ||
        desc->height > 65500) {
        if (status != nullptr) *status = LORQ_ERR_ARG;
        return nullptr;
    }
    Encoder* e = static_cast<Encoder*>(calloc(1, sizeof(Encoder)));
    if (e == nullptr) {
        if (status != nullptr) *status = LORQ_ERR_MEM;
        return nullptr;
    }
    e->desc = *desc;
    if (status != nullptr) *status = LORQ_OK;
    return e;
}

// The picture must have exactly the size given at creation. Semi-planar layouts are accepted and
// are enough for `lorqe_get_qtbl`, but `lorqe_encode` takes planar 4:2:0 alone.
int lorqe_push(void* encoder, const android::QEMN_IMGB* image) {
    Encoder* e = static_cast<Encoder*>(encoder);
    if (e == nullptr || image == nullptr || image->w != e->desc.width || image->h != e->desc.height) return LORQ_ERR_ARG;
    const int planes = image->cs == android::QEMN_CS_YUV420 ? 3 : 2;
    if (image->cs != android::QEMN_CS_YUV420 && image->cs != android::QEMN_CS_NV12 && image->cs != android::QEMN_CS_NV21)
        return LORQ_ERR_ARG;
    // The least chroma stride follows the layout: for a width of 5 it is 3 bytes in separate
    // planes and 6 when Cb and Cr are interleaved.
    for (int i = 0; i < planes; ++i)
        if (image->a[i] == nullptr || image->s[i] < (i == 0 ? image->w : planes == 2 ? 2 * ((image->w + 1) / 2)
                                                                                     : (image->w + 1) / 2))
            return LORQ_ERR_ARG;
    e->image = *image;
    e->pushed = true;
    e->tablesReady = false;
    return LORQ_OK;
}

// Needs a pushed picture and room for 128 bytes in `block`: the luma table, then the chroma one,
// in natural order.
int lorqe_get_qtbl(void* encoder, int count, uint8_t* block) {
    Encoder* e = static_cast<Encoder*>(encoder);
    if (e == nullptr || block == nullptr || count != 2) return LORQ_ERR_ARG;
    if (!e->pushed) return LORQ_ERR_STATE;
    fillTables(kDefaultQuality, e->tables);
    e->tablesReady = true;
    memcpy(block, e->tables, sizeof(e->tables));
    return LORQ_OK;
}

// Returns the stream size, or an error code that is also put in `*result`, except for bad
// arguments, where `*result` is left alone.
int lorqe_encode(void* encoder, const LORQE_OUTPUT* output, int* result) {
    Encoder* e = static_cast<Encoder*>(encoder);
    if (e == nullptr || output == nullptr || result == nullptr || output->data == nullptr || output->capacity <= 0)
        return LORQ_ERR_ARG;
    if (!e->pushed || e->image.cs != android::QEMN_CS_YUV420) {
        *result = LORQ_ERR_STATE;
        return LORQ_ERR_STATE;
    }
    const LORQE_CDSC& d = e->desc;
    int status = LORQ_ERR;
    // No create hook, no workers or a failed creation all lead to encoding inline.
    void* worker = d.mtal_create != nullptr && d.workers > 0 ? d.mtal_create(nullptr, 0) : nullptr;
    if (worker != nullptr) {
        d.mtal_run(worker, encodeTask, e);
        d.mtal_join(worker, &status);
        d.mtal_delete(worker);
    } else {
        status = encodeTask(e);
    }
    if (status < 0) {
        *result = status;
        return status;
    }
    // The stream stays in the Encoder, so the caller can ask for its size and copy it out through
    // `lorqe_config` without encoding again.
    if (e->streamSize > static_cast<unsigned long>(output->capacity)) {
        *result = LORQ_ERR_OUTBUF;
        return LORQ_ERR_OUTBUF;
    }
    memcpy(output->data, e->stream, e->streamSize);
    *result = int(e->streamSize);
    return *result;
}

// `size` is the length of `data` on the way in; the two stream queries overwrite it with the
// stream's length.
int lorqe_config(void* encoder, int id, void* data, int* size) {
    Encoder* e = static_cast<Encoder*>(encoder);
    if (e == nullptr || size == nullptr) return LORQ_ERR_ARG;
    int32_t value = 0;
    switch (id) {
        case LORQE_CFG_OPTIMIZE_HUFFMAN:
        case LORQE_CFG_RESTART_ROWS:
            if (data == nullptr || *size < int(sizeof(value))) return LORQ_ERR_ARG;
            // memcpy puts no alignment demand on the caller's buffer.
            memcpy(&value, data, sizeof(value));
            if (value < 0) return LORQ_ERR_ARG;
            (id == LORQE_CFG_OPTIMIZE_HUFFMAN ? e->optimize : e->restartRows) = value;
            return LORQ_OK;
        case LORQE_CFG_EXTERNAL_EXIF: {
            // FF E1, a length that covers the rest, at most one segment.
            const uint8_t* b = static_cast<const uint8_t*>(data);
            // The length field counts itself and the payload but not the marker, so a 10-byte
            // segment carries 8. Its 16 bits allow 65535, plus 2 marker bytes: 65537.
            if (b == nullptr || *size < 4 || *size > 65537 || b[0] != 0xFF || b[1] != 0xE1 ||
                ((b[2] << 8) | b[3]) != *size - 2)
                return LORQ_ERR_ARG;
            // The copy is made before the old segment is released, so running out of memory keeps
            // the earlier EXIF.
            uint8_t* copy = static_cast<uint8_t*>(malloc(size_t(*size)));
            if (copy == nullptr) return LORQ_ERR_MEM;
            memcpy(copy, b, size_t(*size));
            free(e->exif);
            e->exif = copy;
            e->exifSize = *size;
            return LORQ_OK;
        }
        case LORQE_CFG_QUERY_SIZE:
            if (e->stream == nullptr) return LORQ_ERR_STATE;
            *size = int(e->streamSize);
            return LORQ_OK;
        case LORQE_CFG_COPY_OUT:
            if (e->stream == nullptr) return LORQ_ERR_STATE;
            if (data == nullptr || *size < int(e->streamSize)) return LORQ_ERR_OUTBUF;
            memcpy(data, e->stream, e->streamSize);
            *size = int(e->streamSize);
            return LORQ_OK;
        default:
            return LORQ_ERR_ARG;
    }
}

// The pushed picture's pixels are not freed, as they belong to the caller.
void lorqe_delete(void* encoder) {
    Encoder* e = static_cast<Encoder*>(encoder);
    if (e == nullptr) return;
    free(e->exif);
    free(e->stream);
    free(e);
}

}  // extern "C"
