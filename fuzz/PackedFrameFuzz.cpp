// The packed frame record reader on an arbitrary block: bytes 0..3 are the version (little-endian; an even
// first byte means this library's own version), the rest is the stored block. A block that is accepted must
// be written back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kp/PackedFrameData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kVersionBytes = 4;
    if (size < kVersionBytes) return 0;
    const int version = (data[0] & 1) == 0 ? kp::PackedFrameData::get_version()
                                           : static_cast<int>(data[0] | data[1] << 8 | data[2] << 16 |
                                                              static_cast<uint32_t>(data[3]) << 24);
    const uint8_t* block = data + kVersionBytes;
    const size_t length = size - kVersionBytes;
    kp::PackedFrameData record;
    if (kp::PackedFrameData::read_block(record, 7, version, block, length) != 0) return 0;
    if (!record.has_valid_entries() || record.block_size() != length) abort();
    std::vector<uint8_t> written(record.block_size());
    record.write_block(written.data());
    if (memcmp(written.data(), block, length) != 0) abort();
    return 0;
}
