// Stands in for the maker's media-file extension library (stream forms). For real it reads our own trailer
// layout (see ZmfStream.h) from the end of a stream, checking every length against the trailer before use,
// and writes a default text block; the slow-motion mode tests are the recording-mode tables.
#include <zmf/ZmfStream.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kTailBytes = 12;           // count, trailer size, magic
constexpr uint32_t kMaxTrailerBytes = 1u << 24;
constexpr size_t kDefaultBlockBytes = 50;

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void putU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" {

bool isSlowFastMotion(int32_t mode) { return mode == 12 || mode == 13 || mode == 15 || mode == 19; }

bool isSuperSlowMotion(int32_t mode) { return mode == 7 || mode == 8 || mode == 9 || mode == 22; }

int32_t extractNativeZMFData(FILE* stream, char* data[2], uint32_t* count) {
    if (stream == nullptr || data == nullptr || count == nullptr) return -1;
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(stream);
    if (size < static_cast<off_t>(kTailBytes)) return -1;
    uint8_t tail[kTailBytes];
    if (fseeko(stream, size - static_cast<off_t>(kTailBytes), SEEK_SET) != 0 ||
        fread(tail, 1, kTailBytes, stream) != kTailBytes) {
        return -1;
    }
    if (memcmp(tail + 8, platform::zmf::kTrailerMagic, 4) != 0) return -1;
    const uint32_t units = readU32(tail);
    const uint32_t trailerBytes = readU32(tail + 4);
    if (trailerBytes < kTailBytes || trailerBytes > kMaxTrailerBytes || trailerBytes > size) return -1;
    std::vector<uint8_t> body(trailerBytes - kTailBytes);
    if (fseeko(stream, size - static_cast<off_t>(trailerBytes), SEEK_SET) != 0 ||
        fread(body.data(), 1, body.size(), stream) != body.size()) {
        return -1;
    }
    std::vector<std::string> texts;
    size_t pos = 0;
    for (uint32_t u = 0; u < units; ++u) {
        if (body.size() - pos < 4) return -1;
        const uint32_t nameLen = readU32(&body[pos]);
        pos += 4;
        if (nameLen > body.size() - pos) return -1;
        pos += nameLen;
        if (body.size() - pos < 4) return -1;
        const uint32_t dataLen = readU32(&body[pos]);
        pos += 4;
        if (dataLen > body.size() - pos) return -1;
        if (texts.size() < 2) texts.emplace_back(reinterpret_cast<const char*>(&body[pos]), dataLen);
        pos += dataLen;
    }
    if (pos != body.size()) return -1;
    for (int i = 0; i < 2; ++i) {
        data[i] = nullptr;
        if (static_cast<size_t>(i) < texts.size()) data[i] = strndup(texts[i].data(), texts[i].size());
    }
    *count = units;
    return 0;
}

void makeDefaultZMFblock(char buf[50], int32_t kvtl, int32_t kwbn, int64_t durationUs) {
    if (buf == nullptr) return;
    snprintf(buf, kDefaultBlockBytes, "mode=%" PRId32 ";wbn=%" PRId32 ";durationUs=%" PRId64, kvtl, kwbn, durationUs);
}
}

namespace platform::zmf {

std::vector<uint8_t> makeTrailer(const std::vector<std::pair<std::string, std::string>>& units) {
    std::vector<uint8_t> out;
    for (const auto& unit : units) {
        putU32(&out, static_cast<uint32_t>(unit.first.size()));
        out.insert(out.end(), unit.first.begin(), unit.first.end());
        putU32(&out, static_cast<uint32_t>(unit.second.size()));
        out.insert(out.end(), unit.second.begin(), unit.second.end());
    }
    putU32(&out, static_cast<uint32_t>(units.size()));
    putU32(&out, static_cast<uint32_t>(out.size() + 8));
    out.insert(out.end(), kTrailerMagic, kTrailerMagic + 4);
    return out;
}

}  // namespace platform::zmf
