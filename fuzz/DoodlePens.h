// The doodle pens as a graphics stroke drives them, for the targets that draw points: the pen of each stroke type
// and the feeding of one point. The pens' buffers must stay whole vertices; anything else aborts the run.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "ZUGraphics/doodle/AutoPen.h"
#include "ZUGraphics/doodle/CalligraphyPen.h"
#include "ZUGraphics/doodle/DoodlePoint.h"
#include "ZUGraphics/doodle/EraserPen.h"
#include "ZUGraphics/doodle/NormalPen.h"
#include "ZUGraphics/doodle/PatternPen.h"
#include "ZUGraphics/doodle/PenType.h"

namespace fuzzdoodle {

// The pen a stroke of this type draws with, as the graphics stroke picks it; null for the types without one.
inline std::unique_ptr<ZUGraphics::Pen> penFor(ZUGraphics::PenType type, bool stylus, bool isAuto, float diagonal) {
    using namespace ZUGraphics;
    switch (type) {
        case PenType::NORMAL: return std::make_unique<NormalPen>(stylus, diagonal, isAuto);
        case PenType::CALLIGRAPHY: return std::make_unique<CalligraphyPen>(stylus, isAuto);
        case PenType::ERASER: return std::make_unique<EraserPen>(stylus, diagonal, true);
        case PenType::PATTERN: return std::make_unique<PatternPen>(stylus, false, diagonal, isAuto);
        case PenType::AUTO: return std::make_unique<AutoPen>(stylus, diagonal);
        case PenType::MOSAIC: return std::make_unique<PatternPen>(stylus, true, diagonal, isAuto);
    }
    return nullptr;
}

// Feeds a point as the graphics stroke does: points with a value that is not finite are skipped, the first one
// starts the pen without a tangent. True when the point was fed.
inline bool feed(ZUGraphics::Pen& pen, const ZUGraphics::DoodlePoint& point, bool first, int strokeSize) {
    if (!point.isFinite()) return false;
    if (first) pen.setPrev(point.getPointX(), point.getPointY(), point.getTimeStampUS());
    const float tanX = first ? 0.0f : point.getTanX(), tanY = first ? 0.0f : point.getTanY();
    const std::vector<std::vector<float>> lists = pen.addPoint(point.getPointX(), point.getPointY(), 0.0f, tanX, tanY,
                                                               strokeSize, point.getPressure(), point.getTimeStampUS());
    if (lists.empty() || lists.size() > 2) abort();
    for (const std::vector<float>& list : lists) {
        if (list.size() % 3 != 0) abort();
    }
    return true;
}

}  // namespace fuzzdoodle
