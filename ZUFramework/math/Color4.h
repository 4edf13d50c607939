// RGBA colour, components 0 to 1. A plain value, usable from any thread.
#pragma once

#include "math/Color3.h"

namespace ZUMath {

class Color4 {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    static const Color4 BLACK;
    static const Color4 WHITE;
    static const Color4 RED;
    static const Color4 GREEN;
    static const Color4 BLUE;
    static const Color4 YELLOW;

    constexpr Color4() = default;
    constexpr Color4(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}
    Color4(const Color3& c, float aa) : r(c.r), g(c.g), b(c.b), a(aa) {}
    Color4& operator=(const Color3& c) { r = c.r; g = c.g; b = c.b; a = 1.0f; return *this; }

    // Copies r, g, b, a from four floats.
    void setColor(const float* rgba) { r = rgba[0]; g = rgba[1]; b = rgba[2]; a = rgba[3]; }

    bool operator==(const Color4& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4& o) const { return !(*this == o); }

    std::string toString() const;
};

}  // namespace ZUMath
