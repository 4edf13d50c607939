// The EXIF rewrite of written stills: bytes 0 and 1 are the thumbnail's width and height, byte 2 its length
// in 16-byte units (the thumbnail bytes follow), the rest is the EXIF block. The block is parsed, given the
// thumbnail and saved again; a saved block must parse.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <libexif/exif-data.h>

#include "TolvaExifUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeaderBytes = 3;
    constexpr size_t kThumbnailUnit = 16;
    if (size < kHeaderBytes) return 0;
    const int width = data[0], height = data[1];
    const size_t thumbnailBytes = std::min<size_t>(data[2] * kThumbnailUnit, size - kHeaderBytes);
    std::vector<uint8_t> thumbnail(data + kHeaderBytes, data + kHeaderBytes + thumbnailBytes);
    const std::vector<uint8_t> exif(data + kHeaderBytes + thumbnailBytes, data + size);

    android::sp<android::TolvaExifUtils> utils = new android::TolvaExifUtils();
    if (!utils->initialize(exif.empty() ? nullptr : exif.data(), static_cast<int>(exif.size()))) return 0;
    if (!utils->setThumbnail(width, height, thumbnail.empty() ? nullptr : thumbnail.data(),
                             static_cast<int>(thumbnail.size()))) {
        return 0;
    }
    if (utils->generateApp1()) {
        ExifData* saved = exif_data_new_from_data(utils->app1(), utils->app1Size());
        if (!saved) abort();
        exif_data_unref(saved);
    }
    utils->destroyApp1();
    return 0;
}
