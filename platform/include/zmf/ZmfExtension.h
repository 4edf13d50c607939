// The device's media-file extension library: the camera's extension data (ZMF) stored in a media file, read by
// named block. Handles and records belong to the library and stay valid until the process exits.
//
// Layout (our own): the file ends with an MP4 'free' box that holds the extension block:
//   u32 box size (big-endian), "free",
//   units, each: u32 name length, name bytes, u32 data length, data bytes (little-endian lengths),
//   u32 unit count, u32 trailer size (every byte from the box size on), 4-byte magic "ZMF1".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One named block. Callers read the data pointer at bytes 16 to 23 and the length at bytes 24 to 27.
struct zmfdata_unit {
    const char* name;
    int32_t name_len;
    int32_t reserved0;
    char* data;
    int32_t data_len;
    int32_t reserved1;
};
static_assert(offsetof(zmfdata_unit, data) == 16 && offsetof(zmfdata_unit, data_len) == 24 &&
                  sizeof(zmfdata_unit) == 32,
              "callers read these offsets");

// A handle for a file with a well-formed extension block, else null (logged).
void* checkZMFInFile(const char* path);
// The block with this name (name_len bytes of name), or null.
zmfdata_unit* extractZMFDataFromFilebyName(void* handle, const char* name, int name_len);

// Buffer forms. A handle for bytes in memory that end with a well-formed extension block (copied into the handle),
// else null; unlike file handles it is the caller's, freed with releaseZMFBuffer.
void* checkZMFInBuffer(const void* data, int64_t size);
void releaseZMFBuffer(void* handle);
// The number of units of a handle.
int zmfUnitCount(void* handle);
// The offset (from the start of the file or buffer) and length of the named unit's data; false when missing.
bool getZMFInFileByName(void* handle, const char* name, int64_t* offset, int64_t* length);

}

namespace zmf {
constexpr char kMagic[4] = {'Z', 'M', 'F', '1'};
constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kTailBytes = 12;  // count, size, magic
}  // namespace zmf
