/*
 * Only fixes NormalPen's constructor arguments; the rest is inherited.
 */
#include "AutoPen.h"

namespace ZUGraphics {

namespace {
constexpr int kKind = 7;
}

AutoPen::AutoPen(bool stylus, float diagonal) : NormalPen(kKind, stylus, diagonal, true) {}

}  // namespace ZUGraphics
