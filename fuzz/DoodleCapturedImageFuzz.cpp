// The captured doodle image file on arbitrary bytes: the first six bytes give the doodle's width and height
// (16 bits each), its colour type and whether it has a mask; the rest is the file. The colour block and the mask
// are read by the doodle's own layout; a file too short for either must fail that read, never read past its end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZUGraphics/contents/Doodle.h"
#include "ZUGraphics/contents/ImageLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeaderBytes = 6;
    if (size < kHeaderBytes) return 0;
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/doodlecapture-" + std::to_string(getpid()) + ".raw";
    }();
    uint16_t width, height;
    std::memcpy(&width, data, 2);
    std::memcpy(&height, data + 2, 2);
    const auto type = static_cast<ZUGraphics::DisplayColorType>(data[4] % 3);
    const bool mask = (data[5] & 1) != 0;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data + kHeaderBytes, 1, size - kHeaderBytes, f);
    fclose(f);
    const int64_t fileBytes = static_cast<int64_t>(size - kHeaderBytes);
    const int pixelBytes = ZUGraphics::Doodle::capturedPixelBytes(type);
    uint8_t* buffer = nullptr;
    const bool colour = ZUGraphics::ImageLoader::loadRawImage(buffer, path, width, height, pixelBytes, 0);
    if (colour != (width > 0 && height > 0 && int64_t(width) * height * pixelBytes <= fileBytes)) abort();
    delete[] buffer;
    if (mask) {
        const int64_t offset = ZUGraphics::Doodle::capturedMaskOffset(width, height, type);
        buffer = nullptr;
        const bool read = ZUGraphics::ImageLoader::loadRawImage(buffer, path, width, height, 1, static_cast<long>(offset));
        if (read && offset + int64_t(width) * height > fileBytes) abort();
        delete[] buffer;
    }
    remove(path.c_str());
    return 0;
}
