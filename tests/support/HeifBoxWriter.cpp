/*
 * Lists where boxes start and end by descending through the known container types, then sorts the
 * offsets and drops repeats.
 */
#include "support/HeifBoxWriter.h"

#include <algorithm>
#include <set>
#include <string>

namespace heiftest {

namespace {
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
        // A size that cannot hold the header or overruns the parent ends this level; offsets found
        // so far stay.
        if (size < 8 || at + size > end) return;
        out.push_back(at);
        out.push_back(at + size);
        size_t body = at + 8 + (kFullContainers.count(type) ? 4 : 0);
        // Skips the 16-bit entry count: children of an iinf at 0 start at 8 + 4 + 2 = 14.
        if (type == "iinf") body += 2;
        if (kContainers.count(type)) walk(f, body, at + size, out);
        at += size;
    }
}
}  // namespace

std::vector<size_t> boxBoundaries(const Bytes& file) {
    std::vector<size_t> out;
    walk(file, 0, file.size(), out);
    std::sort(out.begin(), out.end());
    // One box's end is often the next one's start.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace heiftest
