// The pattern pen (kind 6) and, with the mosaic flag, the mosaic pen (kind 8): round lines like the normal pen's.
// "ZuGraphics" thread only.
#pragma once

#include "Pen.h"

namespace ZUGraphics {

class PatternPen : public RoundPen {
public:
    PatternPen();
    PatternPen(bool stylus, bool mosaic, float diagonal, bool isAuto);
    int getCount(int) const { return 0; }
};

}  // namespace ZUGraphics
