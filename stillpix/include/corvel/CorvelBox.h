// A small writer of ISO base media boxes: a box is its type, an optional full-box header, its own payload and its
// children, serialized with 32-bit sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android {
namespace corvel {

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
    Box& bytes(const void* data, size_t size);
    Box& child(Box b);
    Bytes serialize() const;
    void serializeInto(Bytes& out) const;
};

Box box(const std::string& type);
Box fullBox(const std::string& type, uint8_t version, uint32_t flags);

}  // namespace corvel
}  // namespace android
