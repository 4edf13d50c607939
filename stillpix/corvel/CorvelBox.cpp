/*
 * Builds a tree of ISO media boxes in memory and turns it into big-endian bytes. The appending
 * methods return the box itself so that calls can be chained, and serializeInto writes header,
 * payload and then children, whatever order they were added in.
 */
#include "corvel/CorvelBox.h"

namespace android {
namespace corvel {

namespace {
// Writes the low n bytes, highest first: 0x012C with n = 2 gives 01 2C.
void be(Bytes& out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace
Box& Box::u8(uint8_t v) { return be(payload, v, 1), *this; }
Box& Box::u16(uint16_t v) { return be(payload, v, 2), *this; }
Box& Box::u32(uint32_t v) { return be(payload, v, 4), *this; }
Box& Box::u64(uint64_t v) { return be(payload, v, 8), *this; }
Box& Box::str(const std::string& s, bool nul) {
    payload.insert(payload.end(), s.begin(), s.end());
    if (nul) payload.push_back(0);
    return *this;
}
Box& Box::bytes(const Bytes& b) {
    payload.insert(payload.end(), b.begin(), b.end());
    return *this;
}
Box& Box::bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (size > 0) payload.insert(payload.end(), p, p + size);
    return *this;
}
Box& Box::child(Box b) {
    children.push_back(std::move(b));
    return *this;
}

Bytes Box::serialize() const {
    Bytes out;
    serializeInto(out);
    return out;
}

void Box::serializeInto(Bytes& out) const {
    const size_t at = out.size();
    // Holds the place of the size, which is known only after the children are written. The place
    // is kept as an offset because out may reallocate as it grows.
    be(out, 0, 4);
    out.insert(out.end(), type.begin(), type.end());
    if (full) {
        be(out, version, 1);
        be(out, flags, 3);
    }
    out.insert(out.end(), payload.begin(), payload.end());
    for (const Box& c : children) c.serializeInto(out);
    const uint64_t size = out.size() - at;
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(size >> (8 * (3 - i)));
}

Box box(const std::string& type) {
    Box b;
    b.type = type;
    return b;
}

Box fullBox(const std::string& type, uint8_t version, uint32_t flags) {
    Box b = box(type);
    b.full = true;
    b.version = version;
    b.flags = flags;
    return b;
}

}  // namespace corvel
}  // namespace android
