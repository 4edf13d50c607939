// Stands in for the vendor library's PNG, TIFF and DNG buffer calls. For real: libpng (expanded to 8-bit RGBA, iCCP
// as the ICC profile), libtiff over a bounded memory client (RGBA reading, ICC tag 34675) and libraw (open_buffer,
// developed with its defaults, half size from sample size 2), then libyuv into the colour code's layout.
#include <libraw/libraw.h>
#include <libyuv.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BufferCodecs.h"
#include "ImageDecoders.h"
#include <nuvra/NuvraBufferCodec.h>

namespace imagecodec {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kPngIhdrEnd = 24;  // signature, chunk length and type, width and height
// The four codes are what the WzParserImageCodec overload at the end returns; changing one changes
// what its callers see.
constexpr int kDngCode = 7;
constexpr int kJpegCode = 1;
constexpr int kPngCode = 3;
constexpr int kHeifCode = 8;
// WzDecodeDNGByteArray returns these three on failure and 1 on success, so callers can tell them
// apart by sign.
constexpr int kDngErrorInput = -1;
constexpr int kDngErrorCapacity = -2;
constexpr int kDngErrorDecode = -3;
constexpr size_t kFtypBrandEnd = 32;
constexpr int kRgbChannels = 3;

bool isPng(const uint8_t* data, size_t size) {
    return size >= sizeof(kPngSignature) && memcmp(data, kPngSignature, sizeof(kPngSignature)) == 0;
}
// Accepts the little-endian and big-endian marks with version 42. A DNG passes as well; openDng is
// what tells it from a plain TIFF.
bool isTiff(const uint8_t* data, size_t size) {
    return size >= 8 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}
bool isJpeg(const uint8_t* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }
bool isHeif(const uint8_t* data, size_t size) {
    if (size < 12 || memcmp(data + 4, "ftyp", 4) != 0) return false;
    // Steps through the four-byte slots at 8, 12, 16, 20, 24 and 28, as far as the data reaches.
    // The file's main brand sits at 8, and files with another main brand are still found by a
    // compatible one.
    for (size_t at = 8; at + 4 <= std::min(size, kFtypBrandEnd); at += 4) {
        if (memcmp(data + at, "heic", 4) == 0 || memcmp(data + at, "mif1", 4) == 0) return true;
    }
    return false;
}

// --- PNG ------------------------------------------------------------------------------------------------------

struct PngSource {
    // Borrowed from the caller and not copied, so the data must outlive the reader.
    const uint8_t* data;
    size_t size;
    // Stays at or below size, which keeps the subtraction in pngRead from wrapping.
    size_t at;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to at, so a huge length cannot overflow the
    // sum. png_error does not return, so the copy below is not reached.
    if (length > src->size - src->at) png_error(png, "read past the data");
    memcpy(out, src->data + src->at, length);
    src->at += length;
}
// libpng does not allow its error handler to return. This one jumps to the setjmp in decodePng or
// pngIccProfile and drops the message.
void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}

// A read struct over the data with its info read; the caller's setjmp must be armed first.
class PngReader {
public:
    PngReader(const uint8_t* data, size_t size) : mSource{data, size, 0} {
        mPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
        if (mPng != nullptr) mInfo = png_create_info_struct(mPng);
        // libpng keeps the address of mSource, so the reader must stay where it was built.
        if (mInfo != nullptr) png_set_read_fn(mPng, &mSource, pngRead);
    }
    // Runs after a failed constructor too: libpng returns at once when mPng is null, and a missing
    // info struct is passed as null.
    ~PngReader() { png_destroy_read_struct(&mPng, mInfo != nullptr ? &mInfo : nullptr, nullptr); }
    // A copy would free the same libpng structs twice and leave libpng pointing at the other
    // object's mSource.
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    // mInfo is created only after mPng, so testing it covers both.
    bool valid() const { return mInfo != nullptr; }
    png_structp png() const { return mPng; }
    png_infop info() const { return mInfo; }

private:
    PngSource mSource;
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
};

bool pngHeader(const uint8_t* data, size_t size, int* width, int* height) {
    // Reads the size from fixed offsets without libpng, which relies on IHDR being the first
    // chunk; its type stands at byte 12.
    if (!isPng(data, size) || size < kPngIhdrEnd || memcmp(data + 12, "IHDR", 4) != 0) return false;
    // Big-endian: the bytes 00 00 07 80 give 7 * 256 + 128 = 1920. The top byte is widened to
    // unsigned first, so a set high bit does not overflow an int.
    const uint32_t w = uint32_t(data[16]) << 24 | data[17] << 16 | data[18] << 8 | data[19];
    const uint32_t h = uint32_t(data[20]) << 24 | data[21] << 16 | data[22] << 8 | data[23];
    if (!sizeAllowed(w, h) || w == 0 || h == 0) return false;
    *width = int(w);
    *height = int(h);
    return true;
}

bool decodePng(const uint8_t* data, size_t size, std::vector<uint8_t>* rgba, int* width, int* height) {
    // The reader and rows exist before setjmp, so the return taken after a jump still runs their
    // destructors. An object with a destructor created further down would be skipped by the jump.
    PngReader reader(data, size);
    std::vector<png_bytep> rows;
    if (!reader.valid()) return false;
    // Errors from the libpng calls below come back here. rgba may already be resized and partly
    // filled, so its contents count only when the result is true.
    if (setjmp(png_jmpbuf(reader.png()))) return false;
    png_structp png = reader.png();
    png_infop info = reader.info();
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!sizeAllowed(w, h) || w == 0 || h == 0) return false;
    // Everything to 8-bit RGBA: palette and low depths expanded, tRNS as alpha, grey to RGB, 16 bits stripped.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque 0xFF after R, G, B where the file has neither an alpha channel nor tRNS;
    // existing alpha is kept.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Has to precede png_read_update_info. png_read_image then makes the passes of an interlaced
    // file over the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced 4 bytes a pixel, 40 bytes for a width of 10. Should the
    // transforms give another row length, libpng would write across row boundaries, so the file is
    // refused.
    if (png_get_rowbytes(png, info) != size_t(w) * kBytesPerPixel) return false;
    rgba->resize(size_t(w) * h * kBytesPerPixel);
    rows.resize(h);
    // The pointers go into rgba's storage, so rgba must not be resized between here and the end of
    // the read.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba->data() + size_t(y) * w * kBytesPerPixel;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file cut off after its pixels fails as well.
    png_read_end(png, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

bool pngIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>* profile) {
    PngReader reader(data, size);
    if (!reader.valid()) return false;
    if (setjmp(png_jmpbuf(reader.png()))) return false;
    // Stops in front of the pixel data, so fetching the profile does not decode the picture.
    png_read_info(reader.png(), reader.info());
    png_charp name = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.png(), reader.info(), &name, &compression, &icc, &length) == 0 || length == 0) {
        return false;
    }
    // icc points into the info struct, which dies with the reader; the bytes are copied out before
    // that.
    profile->assign(icc, icc + length);
    return true;
}

// --- TIFF -----------------------------------------------------------------------------------------------------

struct TiffSource {
    const uint8_t* data;
    uint64_t size;
    // May lie beyond size after a seek; tiffRead then returns 0 bytes.
    uint64_t at;
};

tmsize_t tiffRead(thandle_t h, void* out, tmsize_t n) {
    auto* src = static_cast<TiffSource*>(h);
    if (n <= 0 || src->at >= src->size) return 0;
    // Gives a short read at the end of the data: with size 100 and at 90, a request for 20 bytes
    // copies 10.
    const uint64_t count = std::min<uint64_t>(uint64_t(n), src->size - src->at);
    memcpy(out, src->data + src->at, count);
    src->at += count;
    return tmsize_t(count);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* src = static_cast<TiffSource*>(h);
    uint64_t base = whence == SEEK_CUR ? src->at : whence == SEEK_END ? src->size : 0;
    // The offset is unsigned, so a sum that would wrap is refused and the position stays: base 10
    // with offset UINT64_MAX - 4 returns -1.
    if (offset > UINT64_MAX - base) return toff_t(-1);
    src->at = base + offset;
    return src->at;
}
// The data belongs to the caller, so closing the TIFF leaves it alone.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
// Presents the caller's buffer as a mapped file, so libtiff can read it in place. The const is
// cast away to fit the callback's signature; the file is opened for reading.
int tiffMap(thandle_t h, void** base, toff_t* size) {
    auto* src = static_cast<TiffSource*>(h);
    *base = const_cast<uint8_t*>(src->data);
    *size = src->size;
    return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}
void tiffQuiet(const char*, const char*, va_list) {}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Opens the data with libtiff's messages silenced (they would go to stderr).
std::unique_ptr<TIFF, TiffCloser> openTiff(TiffSource* src) {
    // A local static is set up once even when threads race here. libtiff's handlers are
    // process-wide, so its messages go quiet for other code that uses the library too.
    static const bool silenced = [] {
        TIFFSetErrorHandler(tiffQuiet);
        TIFFSetWarningHandler(tiffQuiet);
        return true;
    }();
    (void)silenced;
    if (!isTiff(src->data, src->size)) return nullptr;
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpen("memory", "r", src, tiffRead, tiffWrite, tiffSeek,
                                                            tiffClose, tiffSize, tiffMap, tiffUnmap));
}

bool tiffHeader(const uint8_t* data, size_t size, int* width, int* height) {
    // Declared before tif because locals are destroyed in reverse order: tif still holds the
    // address of src when it closes. decodeTiff and tiffIccProfile keep the same order.
    TiffSource src{data, size, 0};
    auto tif = openTiff(&src);
    uint32_t w = 0, h = 0;
    // Both tags come from the first directory, which is the one libtiff selects on opening. The
    // outputs are written after the size has passed.
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0 || !sizeAllowed(w, h)) {
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}

bool decodeTiff(const uint8_t* data, size_t size, std::vector<uint8_t>* rgba, int* width, int* height) {
    TiffSource src{data, size, 0};
    auto tif = openTiff(&src);
    uint32_t w = 0, h = 0;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0 || !sizeAllowed(w, h)) {
        return false;
    }
    // TIFFReadRGBAImage packs A B G R in a 32-bit word: bytes R, G, B, A on a little-endian machine.
    rgba->resize(size_t(w) * h * kBytesPerPixel);
    // The top-left orientation puts the first row at the top; libtiff's plain call starts at the
    // bottom. The last argument, 0, lets libtiff carry on after a damaged strip or tile, so part
    // of a picture can stay undecoded in a successful result.
    if (TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(rgba->data()), ORIENTATION_TOPLEFT,
                                  0) == 0) {
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}

bool tiffIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>* profile) {
    TiffSource src{data, size, 0};
    auto tif = openTiff(&src);
    uint32_t length = 0;
    void* icc = nullptr;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &length, &icc) || length == 0 || icc == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(icc);
    // The profile's memory belongs to tif, so it is copied before tif closes on return.
    profile->assign(bytes, bytes + length);
    return true;
}

// --- DNG ------------------------------------------------------------------------------------------------------

// A DNG opened by libraw; the output size after development.
std::unique_ptr<LibRaw> openDng(const uint8_t* data, size_t size, int* width, int* height) {
    if (!isTiff(data, size)) return nullptr;
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // libraw reads from the caller's buffer and does not copy it, so data must outlive the
    // returned object. A dng_version of 0 marks another TIFF-based raw format, which is turned
    // away.
    if (raw->open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS || raw->imgdata.idata.dng_version == 0) {
        return nullptr;
    }
    // Works out the developed size without unpacking the sensor data; a quarter turn recorded in
    // the file swaps the two sides.
    raw->adjust_sizes_info_only();
    const int w = raw->imgdata.sizes.iwidth, h = raw->imgdata.sizes.iheight;
    if (w <= 0 || h <= 0 || !sizeAllowed(w, h)) return nullptr;
    *width = w;
    *height = h;
    // adjust_sizes_info_only leaves the object for information only: open it again for decoding.
    raw->recycle();
    if (raw->open_buffer(const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) return nullptr;
    return raw;
}

// Develops the DNG at full or (halfSize) half size to packed RGBA.
bool developDng(const uint8_t* data, size_t size, bool halfSize, std::vector<uint8_t>* rgba, int* width,
                int* height) {
    int w = 0, h = 0;
    auto raw = openDng(data, size, &w, &h);
    if (!raw) return false;
    // Set after openDng, so the size that openDng reports is the full one, and before
    // dcraw_process, which reads it. At half size a 4000 x 3000 picture develops to 2000 x 1500.
    raw->imgdata.params.half_size = halfSize ? 1 : 0;
    raw->imgdata.params.output_bps = 8;
    if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS) return false;
    int error = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
    if (image == nullptr) return false;
    // The image was allocated by libraw and must go back through its own release function on the
    // exits below.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(image,
                                                                                      LibRaw::dcraw_clear_mem);
    // A single-channel result, as from a monochrome sensor, is refused because the conversion
    // below reads three bytes a pixel. For 100 x 50 at least 15000 bytes must be present.
    if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || image->colors != kRgbChannels ||
        !sizeAllowed(image->width, image->height) || image->width == 0 || image->height == 0 ||
        uint64_t(image->data_size) < uint64_t(image->width) * image->height * kRgbChannels) {
        return false;
    }
    rgba->resize(size_t(image->width) * image->height * kBytesPerPixel);
    // libyuv names formats by their little-endian word, hence the two steps: the first sets alpha
    // to 255, the second swaps red and blue in place.
    libyuv::RAWToARGB(image->data, image->width * kRgbChannels, rgba->data(), image->width * kBytesPerPixel,
                      image->width, image->height);  // R, G, B bytes to B, G, R, A
    libyuv::ARGBToABGR(rgba->data(), image->width * kBytesPerPixel, rgba->data(), image->width * kBytesPerPixel,
                       image->width, image->height);  // to R, G, B, A bytes
    *width = image->width;
    *height = image->height;
    return true;
}

// Scales a full RGBA decode to floor(w/s) x floor(h/s) and writes it in the colour code's layout.
bool writeSampled(const std::vector<uint8_t>& rgba, int width, int height, int targetWidth, int targetHeight,
                  int sampleSize, int colorCode, uint8_t* out) {
    OutSize size;
    // The target size is kept apart from the decoded size because a DNG may arrive at half size. A
    // 4000 x 3000 DNG at sample size 4 is decoded at 2000 x 1500 but must come out at 1000 x 750,
    // not 500 x 375.
    if (!sampledSize(targetWidth, targetHeight, sampleSize, &size)) return false;
    // With nothing left to scale, as at sample size 1, the decode goes to the layout without an
    // intermediate block.
    if (size.width == width && size.height == height) return rgbaToLayout(rgba.data(), size, colorCode, out);
    std::vector<uint8_t> scaled(size_t(size.width) * size.height * kBytesPerPixel);
    return scaleRgba(rgba.data(), width, height, scaled.data(), size.width, size.height) &&
           rgbaToLayout(scaled.data(), size, colorCode, out);
}

}  // namespace

bool sampledSize(int64_t width, int64_t height, int sampleSize, OutSize* out) {
    if (sampleSize < 1 || width <= 0 || height <= 0) return false;
    // Rounds down: 101 x 50 at 3 gives 33 x 16. A sample size larger than a side gives 0 and is
    // refused on the next line.
    const int64_t w = width / sampleSize, h = height / sampleSize;
    // The limit is checked while the values are 64-bit, before they are narrowed to int.
    if (w <= 0 || h <= 0 || !sizeAllowed(w, h)) return false;
    *out = OutSize{int(w), int(h)};
    return true;
}

int64_t layoutBytes(int colorCode, OutSize size) {
    // Chroma sides round up so that odd sizes keep their last column and row. For 5 x 3, I420
    // takes 15 + 2 * 3 * 2 = 27 bytes, NV21 and NV12 take 5 * (3 + 2) = 25, and RGBA takes 60.
    const int64_t w = size.width, h = size.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    switch (colorCode) {
        case WZ_COLOR_I420: return w * h + 2 * cw * ch;
        case WZ_COLOR_RGBA8888: return w * h * kBytesPerPixel;
        case WZ_COLOR_NV21:
        case WZ_COLOR_NV12: return w * (h + ch);
        // Callers use 0 as the test for an unknown colour code.
        default: return 0;
    }
}

YuvPlanes planesOf(uint8_t* out, OutSize size, int colorCode) {
    YuvPlanes p{};
    p.chromaWidth = (size.width + 1) / 2;
    p.chromaHeight = (size.height + 1) / 2;
    p.y = out;
    // Chroma follows the luma without padding: for 5 x 3 it starts at byte 15, and I420's second
    // plane at 15 + 3 * 2 = 21.
    p.u = out + size_t(size.width) * size.height;
    // A null v marks the interleaved layouts; storeChromaRow and rgbaToLayout choose their path by
    // it. The plan has no meaning for RGBA, which must be handled before calling this.
    p.v = colorCode == WZ_COLOR_I420 ? p.u + size_t(p.chromaWidth) * p.chromaHeight : nullptr;
    p.crFirst = colorCode == WZ_COLOR_NV21;
    return p;
}

// row counts chroma rows, half as many as luma rows, and u and v each hold chromaWidth samples.
void storeChromaRow(const YuvPlanes& p, int width, int row, const uint8_t* u, const uint8_t* v) {
    if (p.v != nullptr) {
        memcpy(p.u + size_t(row) * p.chromaWidth, u, p.chromaWidth);
        memcpy(p.v + size_t(row) * p.chromaWidth, v, p.chromaWidth);
        return;
    }
    uint8_t* dst = p.u + size_t(row) * width;
    const uint8_t* first = p.crFirst ? v : u;
    const uint8_t* second = p.crFirst ? u : v;
    // An interleaved row is width bytes long. At width 5 it holds first 0, second 0, first 1,
    // second 1, first 2; the last second sample is dropped, which keeps the row within the size
    // layoutBytes counts.
    for (int x = 0; x < width; ++x) dst[x] = (x & 1) ? second[x / 2] : first[x / 2];
}

bool rgbaToLayout(const uint8_t* rgba, OutSize size, int colorCode, uint8_t* out) {
    const int stride = size.width * kBytesPerPixel;
    if (colorCode == WZ_COLOR_RGBA8888) {
        // Source and output may be the same block, in which case there is nothing to move.
        if (rgba != out) memcpy(out, rgba, size_t(stride) * size.height);
        return true;
    }
    // Unknown codes stop here, before planes are laid out or anything is written.
    if (layoutBytes(colorCode, size) == 0) return false;
    const YuvPlanes p = planesOf(out, size, colorCode);
    // Full-range BT.601, as a JPEG's own YCbCr.
    if (p.v != nullptr) {
        // libyuv's ABGR is R, G, B, A in memory, which is the order of the decoded pixels.
        return libyuv::ABGRToJ420(rgba, stride, p.y, size.width, p.u, p.chromaWidth, p.v, p.chromaWidth, size.width,
                                  size.height) == 0;
    }
    // libyuv delivers separate u and v planes, so they go to a scratch block and are woven
    // together below. The luma is written straight to the output.
    std::vector<uint8_t> chroma(size_t(p.chromaWidth) * p.chromaHeight * 2);
    uint8_t* const u = chroma.data();
    uint8_t* const v = u + size_t(p.chromaWidth) * p.chromaHeight;
    if (libyuv::ABGRToJ420(rgba, stride, p.y, size.width, u, p.chromaWidth, v, p.chromaWidth, size.width,
                           size.height) != 0) {
        return false;
    }
    for (int c = 0; c < p.chromaHeight; ++c) {
        storeChromaRow(p, size.width, c, u + size_t(c) * p.chromaWidth, v + size_t(c) * p.chromaWidth);
    }
    return true;
}

bool scaleRgba(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    // Equal sizes are copied byte for byte, so the scaler does not touch them.
    if (sw == dw && sh == dh) {
        memcpy(dst, src, size_t(sw) * sh * kBytesPerPixel);
        return true;
    }
    return boxScale(src, sw, sh, dst, dw, dh);
}

bool decodeRasterRgba(const uint8_t* data, size_t size, std::vector<uint8_t>* rgba, int* width, int* height) {
    if (data == nullptr) return false;
    if (isPng(data, size)) return decodePng(data, size, rgba, width, height);
    if (!isTiff(data, size)) return false;
    int w = 0, h = 0;
    // This open is a probe and is dropped at once; developDng opens the data again. Once a file
    // counts as a DNG, a failed development is final and is not retried as a TIFF.
    if (openDng(data, size, &w, &h)) return developDng(data, size, false, rgba, width, height);
    return decodeTiff(data, size, rgba, width, height);
}

}  // namespace imagecodec

using imagecodec::OutSize;

extern "C" {

unsigned char* WzGetICCProfile(const unsigned char* data, int size, int* iccSize) {
    // Cleared first, so the size reads 0 on the failure paths as well.
    if (iccSize != nullptr) *iccSize = 0;
    if (data == nullptr || size <= 0) return nullptr;
    std::vector<uint8_t> profile;
    const size_t n = size_t(size);
    const bool found = imagecodec::isJpeg(data, n)   ? imagecodec::jpegIccProfile(data, n, &profile)
                       : imagecodec::isPng(data, n)  ? imagecodec::pngIccProfile(data, n, &profile)
                       : imagecodec::isTiff(data, n) ? imagecodec::tiffIccProfile(data, n, &profile)
                                                     : false;
    if (!found || profile.empty() || profile.size() > size_t(INT32_MAX)) return nullptr;
    // Allocated with malloc, so the caller releases it with free, not with delete[].
    auto* copy = static_cast<unsigned char*>(malloc(profile.size()));
    if (copy == nullptr) return nullptr;
    memcpy(copy, profile.data(), profile.size());
    if (iccSize != nullptr) *iccSize = int(profile.size());
    return copy;
}

int NuvraGetImageInfoFromBuffer(const unsigned char* data, int, int size, int* width, int* height) {
    if (data == nullptr || size <= 0) return NUVRA_BUFFER_UNKNOWN;
    const size_t n = size_t(size);
    int w = 0, h = 0;
    int code = NUVRA_BUFFER_UNKNOWN;
    if (imagecodec::isJpeg(data, n)) {
        if (WzjpgGetImageInfoFromBuffer(data, 0, size, &w, &h) != 0) code = NUVRA_BUFFER_JPEG;
    } else if (imagecodec::isPng(data, n)) {
        if (imagecodec::pngHeader(data, n, &w, &h)) code = NUVRA_BUFFER_PNG;
    } else if (imagecodec::tiffHeader(data, n, &w, &h)) {
        code = NUVRA_BUFFER_TIFF;
    }
    // A recognised signature is not enough: the code is set once the header gave a size, and the
    // caller's width and height change only then.
    if (code != NUVRA_BUFFER_UNKNOWN) {
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
    }
    return code;
}

int NuvraDecodeBuffer(const unsigned char* data, unsigned char* pixels, int size, int colorCode, int sampleSize) {
    if (data == nullptr || pixels == nullptr || size <= 0 || sampleSize < 1) return 0;
    const size_t n = size_t(size);
    // JPEGs go to their own decoder with the arguments unchanged, so the colour code is checked
    // there and not here.
    if (imagecodec::isJpeg(data, n)) return WzjpgDecodeBuffer(data, pixels, size, colorCode, sampleSize);
    // Tries the colour code on a 1 x 1 picture, for which I420 takes 3 bytes and an unknown code
    // 0, so a wrong code is refused before the costly decode.
    if (imagecodec::layoutBytes(colorCode, OutSize{1, 1}) == 0) return 0;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    // Whatever is not PNG goes to decodeTiff, where openTiff rejects data without a TIFF
    // signature.
    const bool decoded = imagecodec::isPng(data, n) ? imagecodec::decodePng(data, n, &rgba, &w, &h)
                                                    : imagecodec::decodeTiff(data, n, &rgba, &w, &h);
    if (!decoded) return 0;
    return imagecodec::writeSampled(rgba, w, h, w, h, sampleSize, colorCode, pixels) ? 1 : 0;
}

int WzDecodeDNGByteArray(const unsigned char* data, int size, unsigned char* pixels, int capacity, int colorCode,
                         const void* options) {
    if (data == nullptr || size <= 0 || pixels == nullptr || capacity <= 0) return imagecodec::kDngErrorInput;
    // Null options mean full size. Otherwise the pointer must lead to a WzDecodeOptions, of which
    // sampleSize is used.
    const int s = options != nullptr ? static_cast<const WzDecodeOptions*>(options)->sampleSize : 1;
    int w = 0, h = 0;
    OutSize target;
    if (s < 1 || !imagecodec::openDng(data, size_t(size), &w, &h) || !imagecodec::sampledSize(w, h, s, &target) ||
        imagecodec::layoutBytes(colorCode, target) == 0) {
        return imagecodec::kDngErrorInput;
    }
    // Checked before development, so nothing is written to a block that is too small. A 4000 x
    // 3000 DNG at sample size 2 in NV21 needs 2000 * (1500 + 750) = 4,500,000 bytes.
    if (imagecodec::layoutBytes(colorCode, target) > capacity) return imagecodec::kDngErrorCapacity;
    std::vector<uint8_t> rgba;
    int dw = 0, dh = 0;
    // From sample size 2 the half-size development does the first halving and writeSampled the
    // rest, measured against the full w and h.
    if (!imagecodec::developDng(data, size_t(size), s >= 2, &rgba, &dw, &dh) ||
        !imagecodec::writeSampled(rgba, dw, dh, w, h, s, colorCode, pixels)) {
        return imagecodec::kDngErrorDecode;
    }
    return 1;
}

}  // extern "C"

// Stands outside the extern "C" block: its C++ name keeps it apart from the C function of the same
// name that takes a path.
int WzParserImageCodec(const unsigned char* data, int size, int* width, int* height) {
    if (data == nullptr || size <= 0) return 0;
    const size_t n = size_t(size);
    int w = 0, h = 0, code = 0;
    if (imagecodec::isJpeg(data, n)) {
        if (WzjpgGetImageInfoFromBuffer(data, 0, size, &w, &h) != 0) code = imagecodec::kJpegCode;
    } else if (imagecodec::isPng(data, n)) {
        if (imagecodec::pngHeader(data, n, &w, &h)) code = imagecodec::kPngCode;
    } else if (imagecodec::isHeif(data, n)) {
        // Reported by brand alone: w stays 0, so the check below leaves the caller's width and
        // height as they were.
        code = imagecodec::kHeifCode;
    } else if (imagecodec::openDng(data, n, &w, &h)) {
        code = imagecodec::kDngCode;
    }
    if (code != 0 && w > 0) {
        if (width != nullptr) *width = w;
        if (height != nullptr) *height = h;
    }
    return code;
}
