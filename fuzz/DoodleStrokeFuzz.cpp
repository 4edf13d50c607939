// The pens and their geometry on points as Java hands them: arbitrary positions, pressures, tangents (NaN and
// infinities included), sizes, diagonals and time stamps in any order. Points the stroke would skip are skipped
// here the same way. The buffers must stay whole vertices; crashes and undefined conversions are failures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ZUGraphics/doodle/AutoPen.h"
#include "ZUGraphics/doodle/CalligraphyPen.h"
#include "ZUGraphics/doodle/DoodlePoint.h"
#include "ZUGraphics/doodle/EraserPen.h"
#include "ZUGraphics/doodle/NormalPen.h"
#include "ZUGraphics/doodle/PatternPen.h"

namespace {

constexpr size_t kHeaderBytes = 10;
constexpr size_t kPointBytes = 28;

template <typename T>
T read(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

std::unique_ptr<ZUGraphics::Pen> makePen(uint8_t selector, bool stylus, bool isAuto, float diagonal) {
    using namespace ZUGraphics;
    switch (selector % 6) {
        case 0: return std::make_unique<NormalPen>(stylus, diagonal, isAuto);
        case 1: return std::make_unique<CalligraphyPen>(stylus, isAuto);
        case 2: return std::make_unique<EraserPen>(stylus, diagonal, true);
        case 3: return std::make_unique<PatternPen>(stylus, false, diagonal, isAuto);
        case 4: return std::make_unique<AutoPen>(stylus, diagonal);
        default: return std::make_unique<PatternPen>(stylus, true, diagonal, isAuto);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const bool stylus = (data[1] & 1) != 0, isAuto = (data[1] & 2) != 0;
    const int strokeSize = read<int32_t>(data + 2);
    const float diagonal = read<float>(data + 6);
    std::unique_ptr<ZUGraphics::Pen> pen = makePen(data[0], stylus, isAuto, diagonal);
    bool first = true;
    for (size_t at = kHeaderBytes; at + kPointBytes <= size; at += kPointBytes) {
        const uint8_t* p = data + at;
        const ZUGraphics::DoodlePoint point(read<float>(p), read<float>(p + 4), read<float>(p + 8),
                                            read<float>(p + 12), read<float>(p + 16), read<int64_t>(p + 20));
        if (!point.isFinite()) continue;
        if (first) pen->setPrev(point.getPointX(), point.getPointY(), point.getTimeStampUS());
        const float tanX = first ? 0.0f : point.getTanX(), tanY = first ? 0.0f : point.getTanY();
        const std::vector<std::vector<float>> lists = pen->addPoint(
            point.getPointX(), point.getPointY(), 0.0f, tanX, tanY, strokeSize, point.getPressure(),
            point.getTimeStampUS());
        first = false;
        if (lists.empty() || lists.size() > 2) abort();
        for (const std::vector<float>& list : lists) {
            if (list.size() % 3 != 0) abort();
        }
    }
    return 0;
}
