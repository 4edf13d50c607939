// RGB colour, components 0 to 1. A plain value, usable from any thread.
#pragma once

#include <string>

namespace ZUMath {

// Only declared: Color4.h includes this header, so including it back would be circular.
class Color4;

class Color3 {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    static const Color3 BLACK;
    static const Color3 WHITE;
    static const Color3 RED;
    static const Color3 GREEN;
    static const Color3 BLUE;
    static const Color3 YELLOW;

    constexpr Color3() = default;
    constexpr Color3(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
    // Explicit, since alpha is lost; plain assignment from a Color4 still converts.
    explicit Color3(const Color4& c);
    Color3& operator=(const Color4& c);

    // Exact comparison without tolerance: a colour with a NaN component differs even from itself.
    bool operator==(const Color3& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color3& o) const { return !(*this == o); }

    std::string toString() const;
};

}  // namespace ZUMath
