// The pens and their geometry on points as Java hands them: arbitrary positions, pressures, tangents (NaN and
// infinities included), sizes, diagonals and time stamps in any order. Points the stroke would skip are skipped
// here the same way. The buffers must stay whole vertices; crashes and undefined conversions are failures.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "DoodlePens.h"

namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kPointBytes = 28;
constexpr ZUGraphics::PenType kPens[] = {ZUGraphics::PenType::NORMAL, ZUGraphics::PenType::CALLIGRAPHY,
                                         ZUGraphics::PenType::ERASER, ZUGraphics::PenType::PATTERN,
                                         ZUGraphics::PenType::AUTO,   ZUGraphics::PenType::MOSAIC};

template <typename T>
T read(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const bool stylus = (data[1] & 1) != 0, isAuto = (data[1] & 2) != 0;
    const int strokeSize = read<int32_t>(data + 2);
    const float diagonal = read<float>(data + 6);
    std::unique_ptr<ZUGraphics::Pen> pen =
            fuzzdoodle::penFor(kPens[data[0] % std::size(kPens)], stylus, isAuto, diagonal);
    bool first = true;
    for (size_t at = kHeaderBytes; at + kPointBytes <= size; at += kPointBytes) {
        const uint8_t* p = data + at;
        const ZUGraphics::DoodlePoint point(read<float>(p), read<float>(p + 4), read<float>(p + 8),
                                            read<float>(p + 12), read<float>(p + 16), read<int64_t>(p + 20));
        if (fuzzdoodle::feed(*pen, point, first, strokeSize)) first = false;
    }
    return 0;
}
