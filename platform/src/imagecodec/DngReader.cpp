// DNG parts of the vendor codec stand-in over libtiff: the camera make, the private-data tag 0xC634 and the
// embedded JPEG preview (a JPEG-compressed IFD of one strip, in the first IFD, its sub-IFDs or the IFD chain).
#include <platform/RegularFile.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "DngReader.h"

namespace imagecodec {
namespace {

constexpr uint16_t kTagDngPrivateData = 0xC634;
constexpr uint16_t kCompressionJpeg = 7;
constexpr uint16_t kCompressionOldJpeg = 6;
// Largest private-data text and preview read.
constexpr uint32_t kMaxPrivateDataBytes = 1 << 16;
constexpr uint64_t kMaxPreviewBytes = uint64_t(1) << 28;

void quiet(const char*, const char*, va_list) {}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

Tiff openTiff(const char* path) {
    TIFFSetWarningHandler(quiet);
    TIFFSetErrorHandler(quiet);
    // libtiff opens the path itself: a pipe would block it.
    return Tiff(platform::isRegularFile(path) ? TIFFOpen(path, "rm") : nullptr);
}

int64_t fileSize(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? int64_t(info.st_size) : -1;
}

// The current directory as a preview, when it is one JPEG strip inside the file.
bool previewHere(TIFF* tiff, int64_t size, DngPreview* preview) {
    uint16_t compression = 0;
    if (TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression) != 1 ||
        (compression != kCompressionJpeg && compression != kCompressionOldJpeg) || TIFFNumberOfStrips(tiff) != 1) {
        return false;
    }
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) != 1 || TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 ||
        offsets == nullptr || counts == nullptr || TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
        return false;
    }
    // A preview pointing past the end of the file is no preview.
    if (counts[0] == 0 || counts[0] > kMaxPreviewBytes || offsets[0] > uint64_t(size) || counts[0] > uint64_t(size) - offsets[0]) {
        return false;
    }
    preview->width = int(width);
    preview->height = int(height);
    preview->offset = offsets[0];
    preview->length = counts[0];
    return true;
}

}  // namespace

bool readDngMake(const char* path, std::string* make, std::string* model) {
    Tiff tiff = openTiff(path);
    if (!tiff) return false;
    char* text = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_MAKE, &text) != 1 || text == nullptr) return false;
    *make = text;
    text = nullptr;
    model->clear();
    if (TIFFGetField(tiff.get(), TIFFTAG_MODEL, &text) == 1 && text != nullptr) *model = text;
    return true;
}

bool readDngPrivateData(const char* path, std::string* text) {
    Tiff tiff = openTiff(path);
    if (!tiff) return false;
    uint16_t count = 0;  // a variable-count tag with a 16-bit count in libtiff
    const uint8_t* data = nullptr;
    if (TIFFGetField(tiff.get(), kTagDngPrivateData, &count, &data) != 1 || data == nullptr || count > kMaxPrivateDataBytes) {
        return false;
    }
    const void* nul = memchr(data, 0, count);
    text->assign(reinterpret_cast<const char*>(data), nul != nullptr ? static_cast<const uint8_t*>(nul) - data : count);
    return true;
}

bool findDngPreview(const char* path, DngPreview* preview) {
    const int64_t size = fileSize(path);
    Tiff tiff = openTiff(path);
    if (!tiff || size <= 0) return false;
    if (previewHere(tiff.get(), size, preview)) return true;
    uint16_t subCount = 0;
    uint64_t* subOffsets = nullptr;
    std::vector<uint64_t> subs;
    if (TIFFGetField(tiff.get(), TIFFTAG_SUBIFD, &subCount, &subOffsets) == 1 && subOffsets != nullptr) {
        subs.assign(subOffsets, subOffsets + subCount);
    }
    for (uint64_t offset : subs) {
        if (TIFFSetSubDirectory(tiff.get(), offset) == 1 && previewHere(tiff.get(), size, preview)) return true;
    }
    if (TIFFSetDirectory(tiff.get(), 0) != 1) return false;
    while (TIFFReadDirectory(tiff.get()) == 1) {
        if (previewHere(tiff.get(), size, preview)) return true;
    }
    return false;
}

bool readDngPreview(const char* path, std::vector<uint8_t>* jpeg) {
    DngPreview preview;
    if (!findDngPreview(path, &preview)) return false;
    FILE* file = platform::openRegularFileStream(path);
    if (file == nullptr) return false;
    jpeg->resize(size_t(preview.length));
    const bool ok = fseeko(file, off_t(preview.offset), SEEK_SET) == 0 && fread(jpeg->data(), 1, jpeg->size(), file) == jpeg->size();
    fclose(file);
    return ok;
}

}  // namespace imagecodec
