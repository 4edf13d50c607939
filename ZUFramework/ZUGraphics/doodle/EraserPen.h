// The eraser (kind 5): a round line of the full size, or two thirds of it with automatic width. "ZuGraphics"
// thread only.
#pragma once

#include "Pen.h"

namespace ZUGraphics {

class EraserPen : public RoundPen {
public:
    EraserPen();
    EraserPen(bool stylus, float diagonal, bool isAuto);
    // Empties the body points only.
    void clearPoints() override { Pen::clearPoints(); }
    int getCount(int) const { return 0; }
};

}  // namespace ZUGraphics
