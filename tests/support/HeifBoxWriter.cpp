#include "support/HeifBoxWriter.h"

#include <algorithm>
#include <set>

namespace heiftest {

namespace {
void be(Bytes& out, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
uint64_t rdBe(const Bytes& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + size_t(i)];
    return v;
}
const std::set<std::string> kContainers = {"meta", "iinf", "iprp", "ipco", "iref", "dinf"};
const std::set<std::string> kFullContainers = {"meta", "iinf", "iref"};

void walk(const Bytes& f, size_t at, size_t end, std::vector<size_t>& out) {
    while (at + 8 <= end) {
        const uint64_t size = rdBe(f, at, 4);
        const std::string type(f.begin() + long(at) + 4, f.begin() + long(at) + 8);
        if (size < 8 || at + size > end) return;
        out.push_back(at);
        out.push_back(at + size);
        size_t body = at + 8 + (kFullContainers.count(type) ? 4 : 0);
        if (type == "iinf") body += 2;
        if (kContainers.count(type)) walk(f, body, at + size, out);
        at += size;
    }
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
Box& Box::child(Box b) {
    children.push_back(std::move(b));
    return *this;
}

Bytes Box::serialize() const {
    Bytes body;
    if (full) {
        be(body, version, 1);
        be(body, flags, 3);
    }
    body.insert(body.end(), payload.begin(), payload.end());
    for (const Box& c : children) {
        const Bytes cb = c.serialize();
        body.insert(body.end(), cb.begin(), cb.end());
    }
    Bytes out;
    be(out, body.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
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

std::vector<size_t> boxBoundaries(const Bytes& file) {
    std::vector<size_t> out;
    walk(file, 0, file.size(), out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace heiftest
