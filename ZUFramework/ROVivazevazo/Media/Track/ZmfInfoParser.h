// Reads one named block of the camera's extension data in a media file, through the device's media-file extension
// library. Static; any thread.
#pragma once

#include <cstdint>

namespace ROVivazevazo {

class ZmfInfoParser {
public:
    // The length of the file's portrait-video metadata block with data pointing at it (owned by the library),
    // or 0 when the file has none.
    static int32_t extractNativeZMFData(const char* path, char*& data);
};

}  // namespace ROVivazevazo
