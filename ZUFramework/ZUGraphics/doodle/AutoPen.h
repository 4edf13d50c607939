// The automatic pen (kind 7): a round line of half the size, whatever the pressure or speed. "ZuGraphics" thread
// only.
#pragma once

#include "NormalPen.h"

namespace ZUGraphics {

class AutoPen : public NormalPen {
public:
    AutoPen(bool stylus, float diagonal);
};

}  // namespace ZUGraphics
