/*
 * Defines the named colours, all opaque with alpha 1, and the text form, which lists r, g, b, a
 * with six decimals.
 */
#include "math/Color4.h"

#include "math/MathText.h"

namespace ZUMath {

const Color4 Color4::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
const Color4 Color4::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4 Color4::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4 Color4::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4 Color4::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4 Color4::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);

std::string Color4::toString() const { return formatText("{ %f, %f, %f, %f }", r, g, b, a); }

}  // namespace ZUMath
