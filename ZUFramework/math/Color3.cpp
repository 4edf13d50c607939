/*
 * Defines the named colours, the text form and the conversions from Color4, which drop alpha and
 * do not premultiply by it; they sit here because the header only forward-declares Color4.
 */
#include "math/Color3.h"

#include "math/Color4.h"
#include "math/MathText.h"

namespace ZUMath {

const Color3 Color3::BLACK(0.0f, 0.0f, 0.0f);
const Color3 Color3::WHITE(1.0f, 1.0f, 1.0f);
const Color3 Color3::RED(1.0f, 0.0f, 0.0f);
const Color3 Color3::GREEN(0.0f, 1.0f, 0.0f);
const Color3 Color3::BLUE(0.0f, 0.0f, 1.0f);
const Color3 Color3::YELLOW(1.0f, 1.0f, 0.0f);

Color3::Color3(const Color4& c) : r(c.r), g(c.g), b(c.b) {}

Color3& Color3::operator=(const Color4& c) {
    r = c.r;
    g = c.g;
    b = c.b;
    return *this;
}

std::string Color3::toString() const { return formatText("{ %f, %f, %f }", r, g, b); }

}  // namespace ZUMath
