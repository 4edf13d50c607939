// Stands in for the maker's media-file extension library (stream forms). For real it reads the extension block
// of ZmfExtension.h from the end of a stream through the library's buffer form, and writes a default text block;
// the slow-motion mode tests are the recording-mode tables.
#include <zmf/ZmfStream.h>

#include <zmf/ZmfExtension.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds the allocation in extractNativeZMFData, whose length comes from the stream itself;
// checkZMFInBuffer applies the same limit.
constexpr uint32_t kMaxTrailerBytes = 64u << 20;
// Repeats the array size in makeDefaultZMFblock's signature, because that parameter is really a
// pointer and sizeof would give the pointer's size.
constexpr size_t kDefaultBlockBytes = 50;
// The units whose texts fill the two slots.
constexpr const char* kSlotUnits[2] = {"SlowMotion_Data", "SlowMotion_Info"};

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Lowest byte first, whatever the host's byte order: 0x0102 is appended as 02 01 00 00.
void putLe32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" {

bool isSlowFastMotion(int32_t mode) { return mode == 12 || mode == 13 || mode == 15 || mode == 19; }

bool isSuperSlowMotion(int32_t mode) { return mode == 7 || mode == 8 || mode == 9 || mode == 22; }

// Returns 0 when a block was parsed, even if neither slot unit is in it; a missing unit leaves its
// slot null. On -1, data and count are untouched. The caller frees the texts with free(), and the
// stream's position is moved.
int32_t extractNativeZMFData(FILE* stream, char* data[2], uint32_t* count) {
    if (stream == nullptr || data == nullptr || count == nullptr) return -1;
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(stream);
    if (size < static_cast<off_t>(zmf::kTailBytes)) return -1;
    uint8_t tail[zmf::kTailBytes];
    if (fseeko(stream, size - static_cast<off_t>(zmf::kTailBytes), SEEK_SET) != 0 ||
        fread(tail, 1, zmf::kTailBytes, stream) != zmf::kTailBytes) {
        return -1;
    }
    const uint32_t trailerBytes = readU32(tail + 4);
    if (memcmp(tail + 8, zmf::kMagic, 4) != 0 || trailerBytes < zmf::kTailBytes || trailerBytes > kMaxTrailerBytes ||
        trailerBytes > size) {
        return -1;
    }
    std::vector<uint8_t> block(trailerBytes);
    if (fseeko(stream, size - static_cast<off_t>(trailerBytes), SEEK_SET) != 0 ||
        fread(block.data(), 1, block.size(), stream) != block.size()) {
        return -1;
    }
    // The buffer holds exactly the block, so its origin is 0 and the offsets found below index
    // block directly.
    void* handle = checkZMFInBuffer(block.data(), static_cast<int64_t>(block.size()));
    if (handle == nullptr) return -1;
    for (int i = 0; i < 2; ++i) {
        data[i] = nullptr;
        int64_t offset = 0, length = 0;
        if (getZMFInFileByName(handle, kSlotUnits[i], &offset, &length)) {
            // Unit data has no terminator, so the copy adds one; it also ends early at a zero byte
            // inside the data.
            data[i] = strndup(reinterpret_cast<const char*>(block.data() + offset), static_cast<size_t>(length));
        }
    }
    *count = static_cast<uint32_t>(zmfUnitCount(handle));
    releaseZMFBuffer(handle);
    return 0;
}

// Text longer than 49 characters is cut to leave room for the terminator. Values 12, 1 and 1000000
// give "mode=12;wbn=1;durationUs=1000000", 32 characters.
void makeDefaultZMFblock(char buf[50], int32_t kvtl, int32_t kwbn, int64_t durationUs) {
    if (buf == nullptr) return;
    snprintf(buf, kDefaultBlockBytes, "mode=%" PRId32 ";wbn=%" PRId32 ";durationUs=%" PRId64, kvtl, kwbn, durationUs);
}
}

namespace platform::zmf {

// Units keep their order, and a lookup returns the first of two equal names. For the parser to
// accept the result, names must stay within 255 bytes and the block within 64 MiB.
std::vector<uint8_t> makeTrailer(const std::vector<std::pair<std::string, std::string>>& units) {
    std::vector<uint8_t> body;
    for (const auto& unit : units) {
        putLe32(&body, static_cast<uint32_t>(unit.first.size()));
        body.insert(body.end(), unit.first.begin(), unit.first.end());
        putLe32(&body, static_cast<uint32_t>(unit.second.size()));
        body.insert(body.end(), unit.second.begin(), unit.second.end());
    }
    // Counts the box header and tail too, as parseBlock requires the box size and tail size to
    // match. One unit "ab" with data "xyz" has a body of 4 + 2 + 4 + 3 = 13 bytes, so total is 8 +
    // 13 + 12 = 33.
    const uint32_t total = static_cast<uint32_t>(::zmf::kBoxHeaderBytes + body.size() + ::zmf::kTailBytes);
    std::vector<uint8_t> out;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(total >> (8 * i)));  // box size, big-endian
    out.insert(out.end(), {'f', 'r', 'e', 'e'});
    out.insert(out.end(), body.begin(), body.end());
    putLe32(&out, static_cast<uint32_t>(units.size()));
    putLe32(&out, total);
    out.insert(out.end(), ::zmf::kMagic, ::zmf::kMagic + 4);
    return out;
}

}  // namespace platform::zmf
