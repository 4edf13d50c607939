// The calligraphy pen (kind 2): a ribbon along a fixed 45° nib, one pair of vertices a point, no caps or joints.
// "ZuGraphics" thread only.
#pragma once

#include "Pen.h"

namespace ZUGraphics {

class CalligraphyPen : public Pen {
public:
    CalligraphyPen();
    CalligraphyPen(bool stylus, bool isAuto);

    std::vector<std::vector<float>> addPoint(float x, float y, float a, float tanX, float tanY, int size,
                                             float pressure, long timeStampUS) override;
    // Replaces the body with the first 250 vertices of a fan; nothing in the engine calls it.
    std::vector<float> getCirclePoints(float x, float y, int size, float pressure, long timeStampUS) override;
    void clearPoints() override;
};

}  // namespace ZUGraphics
