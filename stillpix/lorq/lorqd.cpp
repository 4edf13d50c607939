// lorq JPEG decoder over libjpeg-turbo: the picture (CMYK and YCCK ones through CMYK) is decoded as full-range YCbCr
// on one task of the worker layer it is handed, kept as 8-bit 4:2:0 planes (chroma averaged over 2 x 2, so a 4:2:0 picture keeps its coded chroma) and copied out by `lorqd_clone`.
#include "heif/lorq.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <setjmp.h>

namespace {

// At this limit a luma plane reaches 65500 x 65500 = 4290250000 bytes, which is past the range of
// int, so plane sizes and offsets below are computed in size_t.
constexpr int kMaxSide = 65500;

// `planes[0]` owns one allocation holding all three planes, and `planes[1]` and `planes[2]` point
// into it, so just the first is ever freed. A non-null `planes[0]` is also the sign that a picture
// is ready for `lorqd_clone`. `input` is borrowed and set just for the length of one
// `lorqd_decode` call.
struct Decoder {
    LORQD_CDSC desc;
    const LORQ_BITSTREAM* input;
    int32_t width, height;
    uint8_t* planes[3];
    int32_t strides[3];
    uint8_t* row;  // scanline scratch of one decode
};

// `base` has to stay the first member: libjpeg keeps a pointer to it, and `onError` casts that
// pointer back to the whole struct to reach `jump`.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Pictures of ink channels (CMYK, or YCCK that libjpeg turns back into CMYK) are read as CMYK, Adobe's inverted
// samples (its marker present, 255 for no ink) or plain ink, and turned into JFIF YCbCr in place, in the first
// three bytes of each 4-byte pixel.
constexpr int kMaxLevel = 255;
constexpr int kInkChannels = 4;
constexpr int kFixShift = 16;
constexpr int kFixHalf = 1 << (kFixShift - 1);
constexpr int kChromaOffset = 128 << kFixShift;
// libjpeg's RGB to YCbCr coefficients in 16-bit fixed point: 0.299, 0.587, 0.114; 0.16874, 0.33126, 0.5;
// 0.5, 0.41869, 0.08131.
constexpr int kYr = 19595, kYg = 38470, kYb = 7471;
constexpr int kCbR = 11059, kCbG = 21709, kCbB = 32768;
constexpr int kCrR = 32768, kCrG = 27439, kCrB = 5329;

bool isInk(const jpeg_decompress_struct& cinfo) {
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// XOR with `flip` brings both conventions to "255 means no ink": plain ink 0 becomes 255, inverted
// samples pass unchanged. Each colour is then scaled by black, rounded to nearest. Plain ink 0, 0,
// 0, 0 gives r = g = b = 255, hence Y 255 and Cb = Cr = 128, since the luma factors sum to 65536
// and the chroma factors to 0.
void inkToYcc(uint8_t* pixels, int width, bool inverted) {
    const int flip = inverted ? 0 : kMaxLevel;
    for (int x = 0; x < width; ++x, pixels += kInkChannels) {
        const int k = flip ^ pixels[3];
        const int r = ((flip ^ pixels[0]) * k + kMaxLevel / 2) / kMaxLevel;
        const int g = ((flip ^ pixels[1]) * k + kMaxLevel / 2) / kMaxLevel;
        const int b = ((flip ^ pixels[2]) * k + kMaxLevel / 2) / kMaxLevel;
        pixels[0] = uint8_t((kYr * r + kYg * g + kYb * b + kFixHalf) >> kFixShift);
        // The extra -1 keeps the top value within a byte. For r = g = 0, b = 255 the sum with a
        // full half would be exactly 256 << 16 and wrap to 0; one less yields 255.
        pixels[1] = uint8_t((-kCbR * r - kCbG * g + kCbB * b + kChromaOffset + kFixHalf - 1) >> kFixShift);
        pixels[2] = uint8_t((kCrR * r - kCrG * g - kCrB * b + kChromaOffset + kFixHalf - 1) >> kFixShift);
    }
}

// libjpeg requires that error_exit never returns, and its default ends the process; jumping back
// lets the task clean up and report an error instead.
void onError(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

void freePlanes(Decoder* d) {
    free(d->planes[0]);
    for (auto& p : d->planes) p = nullptr;
    d->width = d->height = 0;
}

// Runs on the worker with the Decoder as its argument. On success the planes, strides and size are
// all set; on any failure the Decoder holds no picture.
int decodeTask(void* p) {
    Decoder* d = static_cast<Decoder*>(p);
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.output_message = onMessage;
    // The scratch row lives in the Decoder rather than in a local, because a local changed after
    // setjmp has no dependable value once longjmp returns here.
    d->row = nullptr;
    // Every libjpeg error after this point lands here, including one in the middle of the
    // scanlines, so a partly filled picture is dropped.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free(d->row);
        d->row = nullptr;
        freePlanes(d);
        return LORQ_ERR;
    }
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from the caller's bytes without copying them, so they must stay valid
    // until the task is joined.
    jpeg_mem_src(&cinfo, d->input->data, static_cast<unsigned long>(d->input->size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
        cinfo.image_height > kMaxSide) {
        jpeg_destroy_decompress(&cinfo);
        return LORQ_ERR;
    }
    const bool ink = isInk(cinfo);
    const bool inverted = cinfo.saw_Adobe_marker != 0;
    // Must sit between reading the header, which sets the defaults, and starting decompression,
    // which fixes the output format. Grayscale stays at one component, and ink goes to CMYK
    // because libjpeg has no direct conversion from YCCK to YCbCr.
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : ink ? JCS_CMYK : JCS_YCbCr;
    // Replicated chroma averages back to the coded 4:2:0 samples exactly.
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    const int w = int(cinfo.output_width), h = int(cinfo.output_height), n = cinfo.output_components;
    // Chroma sizes round up, so an odd last column or row still gets a sample: 5 x 3 luma has 3 x
    // 2 chroma.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    // A 5 x 3 picture takes 15 + 2 x 6 = 27 bytes in this one block.
    d->planes[0] = static_cast<uint8_t*>(calloc(1, size_t(w) * h + 2 * size_t(cw) * ch));
    // Two scanlines are held at once because each chroma sample averages over a pair of rows.
    d->row = static_cast<uint8_t*>(malloc(size_t(w) * n * 2));
    uint8_t* row = d->row;
    if (d->planes[0] == nullptr || row == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        free(d->row);
        d->row = nullptr;
        freePlanes(d);
        return LORQ_ERR_MEM;
    }
    d->planes[1] = d->planes[0] + size_t(w) * h;
    d->planes[2] = d->planes[1] + size_t(cw) * ch;
    d->strides[0] = w;
    d->strides[1] = d->strides[2] = cw;
    d->width = w;
    d->height = h;
    for (int y = 0; y < h; y += 2) {
        const int rows = y + 1 < h ? 2 : 1;
        for (int r = 0; r < rows; ++r) {
            JSAMPROW line = row + size_t(r) * w * n;
            jpeg_read_scanlines(&cinfo, &line, 1);
            // After this the first three bytes of each pixel are Y, Cb and Cr, so the loops below
            // treat ink like YCbCr with a pixel step of 4.
            if (ink) inkToYcc(line, w, inverted);
        }
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < w; ++x) d->planes[0][size_t(y + r) * w + x] = row[(size_t(r) * w + x) * n];
        for (int x = 0; x < cw; ++x) {
            for (int c = 1; c < 3; ++c) {
                int sum = 0, count = 0;
                for (int r = 0; r < rows; ++r)
                    for (int dx = 0; dx < 2 && 2 * x + dx < w; ++dx) {
                        // Grayscale has no chroma components to read, so the neutral value 128 is
                        // used.
                        sum += n == 1 ? 128 : row[(size_t(r) * w + 2 * x + dx) * n + c];
                        ++count;
                    }
                // `count` is 4 inside the picture, 2 along an odd right or bottom edge and 1 in an
                // odd corner. Adding half of it rounds to nearest: 10, 11, 11, 11 gives (43 + 2) /
                // 4 = 11.
                d->planes[c][size_t(y / 2) * cw + x] = uint8_t((sum + count / 2) / count);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    free(d->row);
    d->row = nullptr;
    return LORQ_OK;
}

}  // namespace

extern "C" {

int lorq_init(void) { return LORQ_OK; }
int lorq_deinit(void) { return LORQ_OK; }

// All four worker hooks are required, as decoding has no inline path. `status` may be null.
void* lorqd_create(const LORQD_CDSC* desc, int* status) {
    if (desc == nullptr || desc->version != 1 || desc->mtal_create == nullptr || desc->mtal_run == nullptr ||
        desc->mtal_join == nullptr || desc->mtal_delete == nullptr) {
        if (status != nullptr) *status = LORQ_ERR_ARG;
        return nullptr;
    }
    Decoder* d = static_cast<Decoder*>(calloc(1, sizeof(Decoder)));
    if (d == nullptr) {
        if (status != nullptr) *status = LORQ_ERR_MEM;
        return nullptr;
    }
    d->desc = *desc;
    if (status != nullptr) *status = LORQ_OK;
    return d;
}

int lorqd_decode(void* decoder, const LORQ_BITSTREAM* bitstream, LORQD_INFO* info) {
    Decoder* d = static_cast<Decoder*>(decoder);
    if (d == nullptr || bitstream == nullptr || info == nullptr || bitstream->codec != LORQ_CODEC_JPEG ||
        bitstream->data == nullptr || bitstream->size <= 0)
        return LORQ_ERR_ARG;
    // Done after the argument checks: a call with bad arguments keeps the previous picture, while
    // any later failure leaves none.
    freePlanes(d);
    d->input = bitstream;
    void* worker = d->desc.mtal_create(nullptr, 0);
    if (worker == nullptr) return LORQ_ERR_STATE;
    // Preset to an error so that a join which stores nothing is not taken for success.
    int result = LORQ_ERR;
    d->desc.mtal_run(worker, decodeTask, d);
    d->desc.mtal_join(worker, &result);
    d->desc.mtal_delete(worker);
    d->input = nullptr;
    if (result < 0) return result;
    info->width = d->width;
    info->height = d->height;
    return LORQ_OK;
}

// Needs an earlier successful decode. Rows are copied one by one because the caller's strides may
// be wider than the packed planes. Each plane is checked just before it is copied, so an error on
// a chroma plane comes after luma has been written.
int lorqd_clone(void* decoder, uint8_t* planes[3], const int32_t strides[3]) {
    Decoder* d = static_cast<Decoder*>(decoder);
    if (d == nullptr || planes == nullptr || strides == nullptr) return LORQ_ERR_ARG;
    if (d->planes[0] == nullptr) return LORQ_ERR_STATE;
    for (int c = 0; c < 3; ++c) {
        const int w = c == 0 ? d->width : (d->width + 1) / 2, h = c == 0 ? d->height : (d->height + 1) / 2;
        if (planes[c] == nullptr || strides[c] < w) return LORQ_ERR_ARG;
        for (int r = 0; r < h; ++r)
            memcpy(planes[c] + size_t(r) * strides[c], d->planes[c] + size_t(r) * d->strides[c], size_t(w));
    }
    return LORQ_OK;
}

void lorqd_delete(void* decoder) {
    Decoder* d = static_cast<Decoder*>(decoder);
    if (d == nullptr) return;
    freePlanes(d);
    free(d);
}

}  // extern "C"
