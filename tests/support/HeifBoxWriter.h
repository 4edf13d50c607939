// A small writer of ISO base media boxes for HEIF test files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace heiftest {

using Bytes = std::vector<uint8_t>;

struct Box {
    std::string type;
    bool full = false;
    uint8_t version = 0;
    uint32_t flags = 0;
    Bytes payload;
    std::vector<Box> children;

    Box& u8(uint8_t v);
    Box& u16(uint16_t v);
    Box& u32(uint32_t v);
    Box& u64(uint64_t v);
    Box& str(const std::string& s, bool nul);
    Box& bytes(const Bytes& b);
    Box& child(Box b);
    Bytes serialize() const;
};

Box box(const std::string& type);
Box fullBox(const std::string& type, uint8_t version, uint32_t flags);

// Byte offsets of every box start and end in a serialized file, found by walking the tree.
std::vector<size_t> boxBoundaries(const Bytes& file);

}  // namespace heiftest
