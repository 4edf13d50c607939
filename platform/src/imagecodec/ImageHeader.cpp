// Header reading for the image decoders of the platform layer: signatures and sizes, reading headers only.
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <platform/RegularFile.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstring>

#include "ImageDecoders.h"

namespace imagecodec {
namespace {

// One read of this many bytes serves every signature test and the PNG, BMP and WBMP sizes. The
// list of compatible brands in an ISO media file is searched no further than this either.
constexpr size_t kSniffBytes = 64;
constexpr size_t kWebpHeaderBytes = 4096;
constexpr uint16_t kTiffTagDngVersion = 50706;

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t le32(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The limit check comes before the first write, so a refused size leaves the header as it was.
bool setSize(Header* header, Format format, int64_t width, int64_t height) {
    if (!sizeAllowed(width, height)) return false;
    header->format = format;
    header->width = static_cast<int>(width);
    header->height = static_cast<int>(height);
    return true;
}

// The three codes left out of the range are not frame headers: 0xC4 defines Huffman tables, 0xC8
// is reserved and 0xCC sets arithmetic coding conditions.
bool isSof(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the JPEG's segments up to its first frame header.
bool jpegHeader(FILE* file, Header* header) {
    // The sniffing read has already moved the stream, so the walk goes back to just after the two
    // SOI bytes.
    if (fseek(file, 2, SEEK_SET) != 0) return false;
    for (;;) {
        int c = fgetc(file);
        if (c != 0xFF) return false;
        int marker;
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        do {
            marker = fgetc(file);
        } while (marker == 0xFF);
        if (marker == EOF) return false;
        // These markers stand alone. Reading a length after one would take the next marker's bytes
        // for a size.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return false;  // end or scan before any frame header
        uint8_t length[2];
        if (fread(length, 1, 2, file) != 2) return false;
        // The length counts its own two bytes, so 2 means an empty segment and anything less is
        // malformed.
        const int segment = be16(length);
        if (segment < 2) return false;
        if (isSof(marker)) {
            uint8_t sof[5];
            // After the length come one precision byte, the height and then the width. The bytes
            // 08 04 38 07 80 give height 0x0438 = 1080 and width 0x0780 = 1920.
            if (segment < 2 + 5 || fread(sof, 1, 5, file) != 5) return false;
            return setSize(header, Format::Jpeg, be16(sof + 3), be16(sof + 1));
        }
        if (fseek(file, segment - 2, SEEK_CUR) != 0) return false;
    }
}

// Seven bits per byte, highest first, with the top bit set while more follow: 0x82 0x2C gives 2 *
// 128 + 44 = 300. A number still unfinished after four bytes, or at the end of the buffer, is
// refused. The position moves on, so a second call reads the next number.
bool readVarint(const uint8_t* bytes, size_t size, size_t* pos, int64_t* value) {
    *value = 0;
    for (int i = 0; i < 4 && *pos < size; ++i) {
        const uint8_t byte = bytes[(*pos)++];
        *value = (*value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

// WBMP type 0 has no signature: two zero bytes, two sizes, and exactly the rows they call for.
bool wbmpHeader(const uint8_t* bytes, size_t got, int64_t fileSize, Header* header) {
    if (got < 4 || bytes[0] != 0 || bytes[1] != 0) return false;
    size_t pos = 2;
    int64_t width = 0, height = 0;
    if (!readVarint(bytes, got, &pos, &width) || !readVarint(bytes, got, &pos, &height)) return false;
    if (!sizeAllowed(width, height)) return false;
    // Rows hold one bit per pixel, padded to whole bytes. A 10 x 3 picture needs 2 * 3 = 6 bytes,
    // and with a 4-byte header the file must be exactly 10 bytes long. This equality is what keeps
    // other files with two leading zeros from passing.
    if (static_cast<int64_t>(pos) + (width + 7) / 8 * height != fileSize) return false;
    return setSize(header, Format::Wbmp, width, height);
}

bool bmpHeader(const uint8_t* bytes, size_t got, Header* header) {
    // 26 bytes reach the end of the height field in the larger of the two header layouts; the
    // 12-byte one has 16-bit sizes that end at byte 24.
    if (got < 26) return false;
    const uint32_t infoSize = le32(bytes + 14);
    if (infoSize == 12) return setSize(header, Format::Bmp, le16(bytes + 18), le16(bytes + 20));
    if (infoSize < 40) return false;
    // The fields are signed 32-bit values, widened before use so that negating the lowest possible
    // height cannot overflow. A negative height only marks rows stored top to bottom, while a
    // negative width is refused by setSize.
    const int64_t width = static_cast<int32_t>(le32(bytes + 18));
    int64_t height = static_cast<int32_t>(le32(bytes + 22));
    if (height < 0) height = -height;
    return setSize(header, Format::Bmp, width, height);
}

bool gifHeader(const char* path, Header* header) {
    std::unique_ptr<GifComposer> gif = GifComposer::open(path);
    if (!gif) return false;
    int images = 0;
    int64_t delay = 0;
    gif->scan(2, &images, &delay);
    // No image at all is a failure; a second one is what makes the file an animated GIF.
    if (images < 1) return false;
    return setSize(header, images > 1 ? Format::AnimatedGif : Format::Gif, gif->width(), gif->height());
}

void quietTiff(const char*, const char*, va_list) {}

// A TIFF that carries a DNG version: the developed size through libraw, else the first IFD's size.
bool dngHeader(const char* path, Header* header) {
    // libtiff keeps these handlers for the whole process, so the silence outlasts this call.
    TIFFSetWarningHandler(quietTiff);
    TIFFSetErrorHandler(quietTiff);
    TIFF* tiff = TIFFOpen(path, "rm");
    if (tiff == nullptr) return false;
    // DNGVersion has a fixed count of four bytes: libtiff hands out the pointer alone.
    const uint8_t* version = nullptr;
    // The pointer refers to memory owned by the open TIFF, so it is tested before TIFFClose and
    // only the result is kept. A TIFF without this tag is refused below.
    const bool dng = TIFFGetField(tiff, kTiffTagDngVersion, &version) == 1 && version != nullptr;
    uint32_t width = 0, height = 0;
    // A missing tag leaves its zero in place, and setSize then refuses the picture unless libraw
    // supplies a size.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tiff);
    if (!dng) return false;
    libraw_data_t* raw = libraw_init(0);
    if (raw != nullptr) {
        if (libraw_open_file(raw, path) == LIBRAW_SUCCESS && raw->sizes.width > 0 && raw->sizes.height > 0) {
            // Bit 4 of the flip value marks a quarter turn (5 and 6 have it, 3 for a half turn
            // does not). With flip 6, a 6000 x 4000 picture is reported as 4000 x 6000.
            const bool swap = (raw->sizes.flip & 4) != 0;
            width = swap ? raw->sizes.height : raw->sizes.width;
            height = swap ? raw->sizes.width : raw->sizes.height;
        }
        libraw_close(raw);
    }
    return setSize(header, Format::Dng, width, height);
}

bool brandIs(const uint8_t* brand, const char* name) { return memcmp(brand, name, 4) == 0; }

// The major brand at byte 8 decides first; the compatible brands start at byte 16, after the minor
// version. A box size of 28 therefore gives brands at 16, 20 and 24. The caller must supply at
// least 16 bytes.
Format isobmffFormat(const uint8_t* bytes, size_t got) {
    const size_t boxSize = be32(bytes);
    const size_t end = boxSize < got ? boxSize : got;
    if (end < 16) return Format::Unknown;
    const uint8_t* major = bytes + 8;
    if (brandIs(major, "avif") || brandIs(major, "avis")) return Format::Avif;
    static const char* const kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    for (const char* brand : kHeifBrands) {
        if (brandIs(major, brand)) return Format::Heif;
    }
    Format found = Format::Unknown;
    for (size_t at = 16; at + 4 <= end; at += 4) {
        if (brandIs(bytes + at, "avif")) return Format::Avif;
        for (const char* brand : kHeifBrands) {
            // Only remembered, not returned, because an "avif" later in the list takes precedence.
            if (brandIs(bytes + at, brand)) found = Format::Heif;
        }
    }
    return found;
}

bool heifHeader(const char* path, Format format, Header* header) {
    heif_context* context = heif_context_alloc();
    if (context == nullptr) return false;
    bool ok = false;
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(context, path, nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        ok = setSize(header, format, heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
        // The handle is released before the context it came from.
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return ok;
}

bool webpHeader(FILE* file, Header* header) {
    std::vector<uint8_t> bytes(kWebpHeaderBytes);
    if (fseek(file, 0, SEEK_SET) != 0) return false;
    const size_t got = fread(bytes.data(), 1, bytes.size(), file);
    int width = 0, height = 0;
    if (!WebPGetInfo(bytes.data(), got, &width, &height)) return false;
    return setSize(header, Format::Webp, width, height);
}

}  // namespace

// Each side is bounded before the product is formed, so oversized sides never reach the
// multiplication.
bool sizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImagePixels && height <= kMaxImagePixels &&
           width * height <= kMaxImagePixels;
}

// The new pixels are uninitialised, so the caller has to write all of them before reading any.
bool Pixels::allocate(int64_t w, int64_t h) {
    if (!sizeAllowed(w, h)) return false;
    data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w * h * kBytesPerPixel)]);
    if (!data) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

// Picks one parser by signature. A parser that fails ends the attempt, with no second guess at
// another format. Results gather in a local header, so the caller's is written only on success.
bool readHeader(const char* path, Header* header) {
    if (path == nullptr || header == nullptr) return false;
    // A regular file only, opened without waiting on a pipe; the libraries below then open the same path.
    File file(platform::openRegularFileStream(path));
    if (!file) return false;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0) return false;
    uint8_t bytes[kSniffBytes] = {};
    const size_t got = fread(bytes, 1, sizeof(bytes), file.get());
    Header parsed;
    bool ok = false;
    if (got >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        ok = jpegHeader(file.get(), &parsed);
    } else if (got >= 24 && memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0 && memcmp(bytes + 12, "IHDR", 4) == 0) {
        ok = setSize(&parsed, Format::Png, be32(bytes + 16), be32(bytes + 20));
    } else if (got >= 6 && (memcmp(bytes, "GIF87a", 6) == 0 || memcmp(bytes, "GIF89a", 6) == 0)) {
        // The libraries in this branch and the others that reset the file open the path
        // themselves, so this stream is finished with.
        file.reset();
        ok = gifHeader(path, &parsed);
    } else if (got >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        ok = bmpHeader(bytes, got, &parsed);
    } else if (got >= 4 && (memcmp(bytes, "II*\0", 4) == 0 || memcmp(bytes, "MM\0*", 4) == 0)) {
        file.reset();
        ok = dngHeader(path, &parsed);
    } else if (got >= 12 && memcmp(bytes, "RIFF", 4) == 0 && memcmp(bytes + 8, "WEBP", 4) == 0) {
        ok = webpHeader(file.get(), &parsed);
    } else if (got >= 16 && memcmp(bytes + 4, "ftyp", 4) == 0) {
        const Format format = isobmffFormat(bytes, got);
        file.reset();
        ok = format != Format::Unknown && heifHeader(path, format, &parsed);
    } else {
        // Tried last because WBMP has no signature; it also needs the real file size for its
        // length check.
        ok = wbmpHeader(bytes, got, info.st_size, &parsed);
    }
    if (ok) *header = parsed;
    return ok;
}

// Unknown yields a null pointer, which callers must expect.
const char* mimeTypeOf(Format format) {
    switch (format) {
        case Format::Jpeg: return "image/jpeg";
        case Format::Bmp: return "image/bmp";
        case Format::Png: return "image/png";
        case Format::Gif:
        case Format::AnimatedGif: return "image/gif";
        case Format::Wbmp: return "image/vnd.wap.wbmp";
        case Format::Dng: return "image/x-adobe-dng";
        case Format::Heif: return "image/heif";
        case Format::Webp: return "image/webp";
        case Format::Avif: return "image/avif";
        case Format::Unknown: break;
    }
    return nullptr;
}

// The size limit is checked before memory is allocated. An empty file succeeds with an empty
// vector; a short read fails and leaves the vector already resized.
bool readFile(const char* path, size_t maxBytes, std::vector<uint8_t>* bytes) {
    File file(platform::openRegularFileStream(path));
    if (!file) return false;
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) {
        return false;
    }
    bytes->resize(static_cast<size_t>(info.st_size));
    return fread(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
}

}  // namespace imagecodec
