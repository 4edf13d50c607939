// Pixel decoders of the platform layer's image codecs: libjpeg-turbo (with its DCT scaling), libpng, small BMP and
// WBMP readers, a GIF's first frame, libraw, libheif and libwebp (an animation's first frame through its
// demuxer), with libyuv's box scale to the sampled size.
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <libyuv.h>
#include <platform/RegularFile.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstdio>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>
#include <cstring>

#include "ImageDecoders.h"
#include "JpegDecompress.h"

namespace imagecodec {
namespace {

// Largest BMP or WBMP file read into memory.
constexpr size_t kMaxSmallFormatBytes = size_t(1) << 30;

// Rounds down, so 101 at 2 gives 50, and gives 0 when the sample size is larger than the side;
// callers must deal with that 0.
int64_t sampled(int size, int sampleSize) { return size / sampleSize; }

struct AnimDecoderRelease {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The first frame of an animated WebP on its canvas, into `canvas` (allocated at the canvas size).
bool decodeWebpFirstFrame(const std::vector<uint8_t>& file, Pixels& canvas) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points at the file's bytes, so the vector must outlive the decoder.
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderRelease> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    // The copy below takes its length from canvas, so the file's own canvas must have exactly that
    // size.
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || int64_t(info.canvas_width) != canvas.width ||
        int64_t(info.canvas_height) != canvas.height) {
        return false;
    }
    uint8_t* frame = nullptr;
    int timestamp = 0;
    // frame belongs to the decoder and goes away with it, hence the copy into canvas.
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) return false;
    memcpy(canvas.data.get(), frame, size_t(canvas.width) * canvas.height * kBytesPerPixel);
    return true;
}

// --- JPEG -------------------------------------------------------------------------------------------------------

// Decodes into `out` (outWidth x outHeight, at most the scaled size) with DCT scale 1/dct; rows and columns beyond
// the output are dropped. `expect` (when above 0) is the size the header promised.
struct JpegTarget {
    // Where the rows go and how large that block is. The caller fills this in, or decodeJpegInto
    // does when it allocates the block itself.
    uint8_t* into;
    int64_t width;
    int64_t height;
};

// Reads from file when it is set, else from data. With `out` set, the block is allocated at the
// scaled size and target is overwritten to point to it; with `out` null, target must already
// describe the caller's block.
bool decodeJpegInto(FILE* file, const uint8_t* data, size_t size, int dct, int expectWidth, int expectHeight,
                    Pixels* out, JpegTarget* target) {
    jpeg_decompress_struct info;
    JpegError error;
    attachJpegError(info, error);
    // Declared before setjmp, so the error return still runs its destructor.
    std::vector<uint8_t> row;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    if (file != nullptr) {
        jpeg_stdio_src(&info, file);
    } else {
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    }
    // The caller's block was sized from an earlier reading of the header. A file whose size no
    // longer agrees is refused before a row is written.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        (expectWidth > 0 && (int(info.image_width) != expectWidth || int(info.image_height) != expectHeight)) ||
        !sizeAllowed(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // CMYK has as many bytes a pixel as RGBA: its rows are read in place and converted there.
    const bool ink = isInkJpeg(info);
    const bool inverted = inkIsInverted(info);
    info.out_color_space = ink ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(dct);
    info.dct_method = JDCT_ISLOW;
    // Makes output_width and output_height known before decompression starts, since the block and
    // the row buffer are sized from them.
    jpeg_calc_output_dimensions(&info);
    if (out != nullptr) {
        if (!out->allocate(info.output_width, info.output_height)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        *target = {out->data.get(), out->width, out->height};
    }
    uint8_t* const into = target->into;
    const int64_t intoWidth = target->width, intoHeight = target->height;
    // libjpeg rounds scaled sides up while sampled rounds down: 101 at 1/2 decodes to 51 columns
    // for a target of 50. The target may therefore be smaller than the decode, but not larger.
    if (intoWidth > int64_t(info.output_width) || intoHeight > int64_t(info.output_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // Rows land straight in the output when it is as wide as the decoded picture.
    const bool straight = intoWidth == int64_t(info.output_width);
    // The spare row is needed when decoded rows are wider than the output, or when rows are left
    // over below it.
    if (!straight || intoHeight < int64_t(info.output_height)) row.resize(size_t(info.output_width) * kBytesPerPixel);
    const size_t rowBytes = size_t(intoWidth) * kBytesPerPixel;
    // Runs through the surplus rows too, because jpeg_finish_decompress raises an error if
    // scanlines are left unread.
    while (info.output_scanline < info.output_height) {
        const int64_t y = info.output_scanline;
        // This target is a single row and hides the parameter of the same name. A row that does
        // not fit the output goes to the spare one.
        uint8_t* target = straight && y < intoHeight ? into + size_t(y) * rowBytes : row.data();
        JSAMPROW rows[1] = {target};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (ink) inkToRgba(target, target, info.output_width, inverted);
        // Keeps the first intoWidth pixels of the spare row; a row past the bottom of the output
        // is dropped.
        if (target == row.data() && y < intoHeight) memcpy(into + size_t(y) * rowBytes, row.data(), rowBytes);
    }
    const bool complete = info.output_scanline == info.output_height;
    if (complete) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // libjpeg fills in for corrupt or missing data and raises a warning, so a picture with
    // warnings counts as failed.
    return complete && error.warnings == 0;
}

// Decodes a JPEG at exactly floor(w/s) x floor(h/s): straight at DCT scale s, or at the next finer DCT scale and
// then box-scaled.
bool decodeJpegSampled(FILE* file, const uint8_t* data, size_t size, const Header& header, int s, uint8_t* out) {
    const int64_t outWidth = sampled(header.width, s), outHeight = sampled(header.height, s);
    const int dct = dctScaleFor(s);
    // With an exact DCT scale the rows go straight to the caller's block. Otherwise, if s = 3 is
    // decoded at 1/2, a 300 x 200 picture becomes 150 x 100 and is box-scaled to 100 x 66.
    if (dct == s) {
        JpegTarget target{out, outWidth, outHeight};
        return decodeJpegInto(file, data, size, dct, header.width, header.height, nullptr, &target);
    }
    Pixels finer;
    // Left empty on purpose: decodeJpegInto fills it from the block it allocates in finer.
    JpegTarget target{nullptr, 0, 0};
    if (!decodeJpegInto(file, data, size, dct, header.width, header.height, &finer, &target)) return false;
    return boxScale(finer.data.get(), finer.width, finer.height, out, int(outWidth), int(outHeight));
}

// --- PNG ---------------------------------------------------------------------------------------------------------

bool decodePng(const char* path, const Header& header, Pixels* out) {
    png_image image;
    // libpng's simplified interface needs the struct cleared and its version set before the first
    // call.
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // libpng goes on reading from this stream in png_image_finish_read, so it stays open until the
    // function returns.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(platform::openRegularFileStream(path), fclose);
    // When this call fails libpng has released its own state, so png_image_free is needed on the
    // later exits only.
    if (!file || !png_image_begin_read_from_stdio(&image, file.get())) return false;
    image.format = PNG_FORMAT_RGBA;
    // A 16-bit file without gAMA or sRGB is sRGB like any other, not linear light: its samples are scaled to
    // 8 bits exactly (rounded), as 8-bit files pass through.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    if (int64_t(image.width) != header.width || int64_t(image.height) != header.height ||
        !out->allocate(image.width, image.height)) {
        png_image_free(&image);
        return false;
    }
    // A row stride of 0 stands for tightly packed rows from the top down, the layout the block was
    // allocated for.
    const bool ok = png_image_finish_read(&image, nullptr, out->data.get(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok && (image.warning_or_error & PNG_IMAGE_ERROR) == 0;
}

// --- BMP and WBMP ------------------------------------------------------------------------------------------------

uint32_t le32(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The shift and width of a channel mask.
void maskShape(uint32_t mask, int* shift, int* bits) {
    *shift = 0;
    *bits = 0;
    // Without this return a zero mask would keep the loop below running forever. For 0x00FF0000
    // the loops give a shift of 16 and 8 bits.
    if (mask == 0) return;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++*bits;
    }
}

uint8_t maskedChannel(uint32_t value, uint32_t mask) {
    int shift, bits;
    maskShape(mask, &shift, &bits);
    // An absent channel reads as 0; going on would divide by a maximum of 0.
    if (bits == 0) return 0;
    const uint32_t v = (value & mask) >> shift;
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask gets its maximum directly.
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    // Stretches the channel to 0..255 with rounding: 16 of 31 in a five-bit channel gives (16 *
    // 255 + 15) / 31 = 132.
    return static_cast<uint8_t>((uint64_t(v) * 255 + max / 2) / max);
}

// Uncompressed BMP of 1, 4, 8, 24 or 32 bits (32 with or without bit fields), bottom-up or top-down.
bool decodeBmp(const char* path, const Header& header, Pixels* out) {
    std::vector<uint8_t> file;
    // 26 bytes are the 14-byte file header and the 12-byte core header, the smallest form read
    // below.
    if (!readFile(path, kMaxSmallFormatBytes, &file) || file.size() < 26) return false;
    const uint8_t* b = file.data();
    const uint32_t dataOffset = le32(b + 10);
    const uint32_t infoSize = le32(b + 14);
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colorsUsed = 0;
    bool topDown = false;
    // The core form has unsigned 16-bit sides and no compression or colour count, so those keep
    // their zero defaults and the rows run bottom-up.
    if (infoSize == 12) {
        width = le16(b + 18);
        height = le16(b + 20);
        bpp = le16(b + 24);
    } else {
        // The fields below reach up to byte 49, so the full 40-byte header must be present after
        // the first 14 bytes.
        if (infoSize < 40 || file.size() < 14 + size_t(40)) return false;
        width = static_cast<int32_t>(le32(b + 18));
        height = static_cast<int32_t>(le32(b + 22));
        bpp = le16(b + 28);
        compression = le32(b + 30);
        colorsUsed = le32(b + 46);
        // A negative height marks rows stored from the top. It is held in 64 bits, so even the
        // lowest 32-bit value can be negated.
        if (height < 0) {
            height = -height;
            topDown = true;
        }
    }
    // decodeScaled has put the header's size through sizeAllowed, so agreeing with it also bounds
    // the products below.
    if (width != header.width || height != header.height) return false;
    // Channel places for 32-bit pixels without bit fields. The zero alpha mask makes such pixels
    // opaque further down.
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (compression == 3 && bpp == 32) {
        // The masks start at byte 54 in both cases: inside a header of 52 bytes or more, or right
        // behind one of 40. A fourth mask, for alpha, exists from a header size of 56.
        const size_t maskAt = infoSize >= 52 ? 14 + 40 : 14 + size_t(infoSize);
        const size_t maskCount = infoSize >= 56 ? 4 : 3;
        if (file.size() < maskAt + 4 * maskCount) return false;
        for (size_t i = 0; i < maskCount; ++i) masks[i] = le32(b + maskAt + 4 * i);
    } else if (compression != 0) {
        return false;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes for 15 bytes of pixels.
    const int64_t stride = (width * bpp + 31) / 32 * 4;
    // Proves in 64-bit arithmetic that the pixel rows lie inside the file, so the loops below need
    // no further checks on them.
    if (int64_t(dataOffset) + stride * height > int64_t(file.size())) return false;
    // The palette follows the info header: BGR triples in the core form, BGRX quads otherwise.
    const size_t paletteAt = 14 + size_t(infoSize);
    const int entryBytes = infoSize == 12 ? 3 : 4;
    // A colour count of 0 means the full table, 16 entries at 4 bits.
    size_t paletteSize = bpp <= 8 ? (colorsUsed != 0 ? colorsUsed : (1u << bpp)) : 0;
    if (paletteSize > 256) return false;
    // A table that would run into the pixels is cut to the entries in front of them: with the
    // table at 54, pixels at 94 and 4-byte entries, 10 remain.
    if (paletteAt + paletteSize * entryBytes > dataOffset) paletteSize = (dataOffset - std::min<size_t>(dataOffset, paletteAt)) / entryBytes;
    if (!out->allocate(width, height)) return false;
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store the last row first, so output row 0 is read from stored row height
        // - 1.
        const uint8_t* row = b + dataOffset + (topDown ? y : height - 1 - y) * stride;
        uint8_t* target = out->data.get() + y * width * kBytesPerPixel;
        for (int64_t x = 0; x < width; ++x, target += kBytesPerPixel) {
            if (bpp <= 8) {
                const int perByte = 8 / bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 is in byte 1
                // with a shift of (2 - 1 - 1) * 4 = 0, the low half.
                const int index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & ((1 << bpp) - 1);
                // An index past the table gives opaque black instead of reading bytes that are not
                // palette entries.
                if (size_t(index) < paletteSize) {
                    const uint8_t* entry = b + paletteAt + size_t(index) * entryBytes;
                    target[0] = entry[2], target[1] = entry[1], target[2] = entry[0];
                } else {
                    target[0] = target[1] = target[2] = 0;
                }
                target[3] = 0xFF;
            } else if (bpp == 24) {
                const uint8_t* p = row + x * 3;
                target[0] = p[2], target[1] = p[1], target[2] = p[0], target[3] = 0xFF;
            } else {
                const uint32_t v = le32(row + x * 4);
                target[0] = maskedChannel(v, masks[0]);
                target[1] = maskedChannel(v, masks[1]);
                target[2] = maskedChannel(v, masks[2]);
                target[3] = masks[3] != 0 ? maskedChannel(v, masks[3]) : 0xFF;
            }
        }
    }
    return true;
}

bool decodeWbmp(const char* path, const Header& header, Pixels* out) {
    std::vector<uint8_t> file;
    if (!readFile(path, kMaxSmallFormatBytes, &file)) return false;
    // One bit a pixel, padded to whole bytes: a width of 10 takes 2 bytes a row.
    const int64_t rowBytes = (int64_t(header.width) + 7) / 8;
    const int64_t dataBytes = rowBytes * header.height;
    // Leaves room for the shortest header, four fields of one byte each.
    if (int64_t(file.size()) < dataBytes + 4) return false;
    // Pixels are counted back from the end of the file, so the variable-length header need not be
    // parsed again.
    const uint8_t* data = file.data() + file.size() - dataBytes;
    if (!out->allocate(header.width, header.height)) return false;
    for (int64_t y = 0; y < header.height; ++y) {
        uint8_t* target = out->data.get() + y * header.width * kBytesPerPixel;
        for (int64_t x = 0; x < header.width; ++x, target += kBytesPerPixel) {
            // The high bit is the leftmost pixel, and a set bit is white.
            const uint8_t value = (data[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0xFF : 0x00;
            target[0] = target[1] = target[2] = value;
            target[3] = 0xFF;
        }
    }
    return true;
}

bool decodeGifFirst(const char* path, const Header& header, Pixels* out) {
    std::unique_ptr<GifComposer> gif = GifComposer::open(path);
    // nextFrame writes a whole canvas, so the composer's size must match the block allocated from
    // the header.
    if (!gif || gif->width() != header.width || gif->height() != header.height) return false;
    if (!out->allocate(header.width, header.height)) return false;
    return gif->nextFrame(out->data.get());
}

}  // namespace

void premultiply(uint8_t* rgba, int64_t count) {
    for (int64_t i = 0; i < count; ++i, rgba += kBytesPerPixel) {
        const uint32_t a = rgba[3];
        if (a == 0xFF) continue;
        for (int c = 0; c < 3; ++c) {
            // round(v * a / 255), exact for all 8-bit v and a.
            const uint32_t t = rgba[c] * a + 128;
            // Divides by 255 without a division: v = 200 and a = 128 give t = 25728, then (25728 +
            // 100) >> 8 = 100, the rounded value of 100.39.
            rgba[c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
        }
    }
}

bool boxScale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight) {
    if (src == nullptr || dst == nullptr || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) {
        return false;
    }
    // The filter treats the four channels alike, so RGBA can go through libyuv's ARGB scaler
    // without reordering.
    return libyuv::ARGBScale(src, srcWidth * kBytesPerPixel, srcWidth, srcHeight, dst, dstWidth * kBytesPerPixel,
                             dstWidth, dstHeight, libyuv::kFilterBox) == 0;
}

bool sampleDown(Pixels&& in, int sampleSize, Pixels* out) {
    // The block is moved and not copied, so in is empty afterwards on this path.
    if (sampleSize <= 1) {
        *out = std::move(in);
        return true;
    }
    Pixels scaled;
    if (!scaled.allocate(sampled(in.width, sampleSize), sampled(in.height, sampleSize))) return false;
    if (!boxScale(in.data.get(), in.width, in.height, scaled.data.get(), scaled.width, scaled.height)) return false;
    *out = std::move(scaled);
    return true;
}

bool decodeScaled(const char* path, const Header& header, int s, bool premultiplied, uint8_t* out) {
    if (path == nullptr || out == nullptr || s < 1 || !sizeAllowed(header.width, header.height)) return false;
    const int64_t outWidth = sampled(header.width, s), outHeight = sampled(header.height, s);
    // A side smaller than the sample size would vanish: 100 x 3 at 4 gives a height of 0 and is
    // refused.
    if (outWidth < 1 || outHeight < 1) return false;
    // JPEG writes straight into the caller's block, without the full-size copy the other formats
    // need. It has no alpha, so premultiplied makes no difference to it.
    if (header.format == Format::Jpeg) {
        FILE* file = platform::openRegularFileStream(path);
        if (file == nullptr) return false;
        const bool ok = decodeJpegSampled(file, nullptr, 0, header, s, out);
        fclose(file);
        return ok;
    }
    Pixels full;
    bool ok = false;
    switch (header.format) {
        case Format::Png: ok = decodePng(path, header, &full); break;
        case Format::Bmp: ok = decodeBmp(path, header, &full); break;
        case Format::Wbmp: ok = decodeWbmp(path, header, &full); break;
        case Format::Gif:
        case Format::AnimatedGif: ok = decodeGifFirst(path, header, &full); break;
        // Formats without a case here are refused; WebP and HEIF have functions of their own
        // below.
        default: return false;
    }
    if (!ok) return false;
    // Done before scaling, so the colour hidden in transparent pixels does not bleed into the
    // averaged edges.
    if (premultiplied) premultiply(full.data.get(), int64_t(full.width) * full.height);
    if (s == 1) {
        memcpy(out, full.data.get(), size_t(outWidth * outHeight * kBytesPerPixel));
        return true;
    }
    return boxScale(full.data.get(), full.width, full.height, out, int(outWidth), int(outHeight));
}

bool decodeJpegMemory(const uint8_t* data, size_t size, int s, Pixels* out) {
    if (data == nullptr || size == 0 || s < 1) return false;
    jpeg_decompress_struct info;
    JpegError error;
    attachJpegError(info, error);
    Header header;
    header.format = Format::Jpeg;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    const bool read = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    // The size is copied out before the struct is destroyed. This first pass exists to size the
    // block; decodeJpegSampled then reads the data again from its start.
    header.width = int(info.image_width);
    header.height = int(info.image_height);
    jpeg_destroy_decompress(&info);
    if (!read || !out->allocate(sampled(header.width, s), sampled(header.height, s))) return false;
    return decodeJpegSampled(nullptr, data, size, header, s, out->data.get());
}

bool developRaw(const char* path, int s, Pixels* out) {
    if (!platform::isRegularFile(path)) return false;  // libraw opens the path itself
    libraw_data_t* raw = libraw_init(0);
    if (raw == nullptr) return false;
    Pixels full;
    bool ok = false;
    if (libraw_open_file(raw, path) == LIBRAW_SUCCESS && libraw_unpack(raw) == LIBRAW_SUCCESS) {
        // Has to be set before libraw_dcraw_process; the copy loop below expects one byte a
        // channel.
        raw->params.output_bps = 8;
        int error = 0;
        libraw_processed_image_t* image = nullptr;
        if (libraw_dcraw_process(raw) == LIBRAW_SUCCESS &&
            (image = libraw_dcraw_make_mem_image(raw, &error)) != nullptr) {
            if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && image->colors == 3 &&
                full.allocate(image->width, image->height)) {
                const uint8_t* src = image->data;
                uint8_t* dst = full.data.get();
                for (int64_t i = 0; i < int64_t(image->width) * image->height; ++i, src += 3, dst += 4) {
                    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 0xFF;
                }
                ok = true;
            }
            // Runs for images that were refused too, since libraw allocated them either way.
            libraw_dcraw_clear_mem(image);
        }
    }
    libraw_close(raw);
    // The sampling works on our own copy, so libraw's memory is already released when the second
    // block is allocated.
    return ok && sampleDown(std::move(full), s, out);
}

bool decodeHeif(const char* path, int s, bool premultiplied, Pixels* out) {
    if (!platform::isRegularFile(path)) return false;  // libheif opens the path itself
    heif_context* context = heif_context_alloc();
    if (context == nullptr) return false;
    Pixels full;
    bool ok = false;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    // The conditions run in order and stop at the first failure, so the size limit is checked
    // before the costly decode.
    if (heif_context_read_from_file(context, path, nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        sizeAllowed(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)) &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
                heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        // Rows may be padded, so the stride can exceed width * 4. The copy below takes both
        // strides and packs the rows tightly.
        if (plane != nullptr && stride >= width * kBytesPerPixel && full.allocate(width, height)) {
            libyuv::ARGBCopy(plane, stride, full.data.get(), width * kBytesPerPixel, width, height);
            if (premultiplied) premultiply(full.data.get(), int64_t(width) * height);
            ok = true;
        }
        // Released inside the branch, since a successful decode is what leads here.
        heif_image_release(image);
    }
    // Tested separately because the handle may exist although the size check or the decode failed.
    if (handle != nullptr) heif_image_handle_release(handle);
    heif_context_free(context);
    return ok && sampleDown(std::move(full), s, out);
}

bool decodeWebp(const char* path, int s, bool premultiplied, Pixels* out) {
    std::vector<uint8_t> file;
    if (!readFile(path, kMaxSmallFormatBytes, &file)) return false;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return false;
    Pixels full;
    // For an animation these are the canvas sides, which decodeWebpFirstFrame compares with its
    // own reading.
    if (!full.allocate(features.width, features.height)) return false;
    const size_t bytes = size_t(full.width) * full.height * kBytesPerPixel;
    if (features.has_animation) {
        // As the platform's decoder does, an animation gives its first frame, composed on its canvas.
        if (!decodeWebpFirstFrame(file, full)) return false;
    } else if (WebPDecodeRGBAInto(file.data(), file.size(), full.data.get(), bytes, full.width * kBytesPerPixel) ==
               nullptr) {
        return false;
    }
    if (premultiplied) premultiply(full.data.get(), int64_t(full.width) * full.height);
    return sampleDown(std::move(full), s, out);
}

}  // namespace imagecodec
