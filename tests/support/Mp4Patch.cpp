/*
 * Renames the codec of one track in an MP4 file and can add a Dolby Vision configuration to it.
 * patchMp4SampleEntry loads the file, walks from moov down to stsd with findChild, edits the bytes
 * in memory and writes them out. An added box makes the boxes around it longer, so the walk keeps
 * the start of each one it enters.
 */
#include "support/Mp4Patch.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t pos) {
    return static_cast<uint32_t>(b[pos]) << 24 | static_cast<uint32_t>(b[pos + 1]) << 16 |
           static_cast<uint32_t>(b[pos + 2]) << 8 | b[pos + 3];
}

void put32(std::vector<uint8_t>& b, size_t pos, uint32_t v) {
    b[pos] = static_cast<uint8_t>(v >> 24);
    b[pos + 1] = static_cast<uint8_t>(v >> 16);
    b[pos + 2] = static_cast<uint8_t>(v >> 8);
    b[pos + 3] = static_cast<uint8_t>(v);
}

// The child box of [begin, end) with this type (the ordinal-th one), as its start offset; 0 when absent.
size_t findChild(const std::vector<uint8_t>& b, size_t begin, size_t end, const char* type, int ordinal = 0) {
    for (size_t pos = begin; pos + 8 <= end;) {
        const uint32_t size = be32(b, pos);
        // Sizes 0 and 1 have special meanings in MP4 (up to the end of the file, 64-bit size).
        // They end the search here as if the box were absent.
        if (size < 8 || pos + size > end) return 0;
        // The ordinal counts down only on boxes of the right type, so others in between do not
        // matter.
        if (memcmp(&b[pos + 4], type, 4) == 0 && ordinal-- == 0) return pos;
        pos += size;
    }
    return 0;
}

}  // namespace

bool patchMp4SampleEntry(const std::string& in, const std::string& out, int trackOrdinal, const char* fourcc,
                         bool addDolbyVisionConfig) {
    std::ifstream f(in, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 16) return false;
    const size_t moov = findChild(b, 0, b.size(), "moov");
    const size_t mdat = findChild(b, 0, b.size(), "mdat");
    if (moov == 0 || mdat == 0 || moov < mdat) return false;  // inserting must not move the sample data
    std::vector<size_t> path = {moov};
    const char* const kChain[] = {"trak", "mdia", "minf", "stbl", "stsd"};
    for (const char* type : kChain) {
        const size_t parent = path.back();
        const size_t body = parent + 8;
        // Only trak is chosen by position; below it the first box of each type is taken.
        const size_t child = findChild(b, body, parent + be32(b, parent), type, type == kChain[0] ? trackOrdinal : 0);
        if (child == 0) return false;
        path.push_back(child);
    }
    const size_t stsd = path.back();
    const size_t entry = stsd + 16;  // header, version and flags, entry count
    if (entry + 8 > stsd + be32(b, stsd)) return false;
    memcpy(&b[entry + 4], fourcc, 4);
    if (addDolbyVisionConfig) {
        // dvcC: version 1.0, profile 8, level 4, RPU and base layer present, compatibility id 1.
        std::vector<uint8_t> box(32, 0);
        put32(box, 0, 32);
        memcpy(&box[4], "dvcC", 4);
        box[8] = 1;
        box[10] = 0x10;
        box[11] = 0x25;
        box[12] = 0x10;
        // The new box goes behind everything the entry already holds.
        const size_t entryEnd = entry + be32(b, entry);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(entryEnd), box.begin(), box.end());
        path.push_back(entry);
        // These starts all lie before the inserted bytes, so they are still valid. Each enclosing
        // box, from moov to the entry, grows by the same 32 bytes.
        for (size_t box_start : path) put32(b, box_start, be32(b, box_start) + 32);
    }
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(o);
}

}  // namespace testsupport
