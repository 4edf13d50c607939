// The normal pen (kind 1): a round line whose width follows pressure and speed, or two thirds of the size with
// automatic width. "ZuGraphics" thread only.
#pragma once

#include "Pen.h"

namespace ZUGraphics {

class NormalPen : public RoundPen {
public:
    NormalPen();
    NormalPen(bool stylus, float diagonal, bool isAuto);
    int getCount(int) const { return 0; }

protected:
    NormalPen(int penKind, bool stylus, float diagonal, bool isAuto);
};

}  // namespace ZUGraphics
