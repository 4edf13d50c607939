/*
 * Constructs round-line pens: the public three-argument constructor passes kind 1 to the protected
 * one, which lets a derived pen supply another kind and still have its width settings copied into
 * mUtils.
 */
#include "NormalPen.h"

#define LOG_TAG "NormalPen"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kKind = 1;
}

NormalPen::NormalPen() : RoundPen(kKind, false, false, 0.0f) { ZUG_LOGD_M("[%s] NormalPen::NormalPen"); }

NormalPen::NormalPen(bool stylus, float diagonal, bool isAuto) : NormalPen(kKind, stylus, diagonal, isAuto) {}

NormalPen::NormalPen(int penKind, bool stylus, float diagonal, bool isAuto)
    : RoundPen(penKind, stylus, isAuto, diagonal) {
    ZUG_LOGD_M("[%s] NormalPen::isAuto=%d", isAuto ? 1 : 0);
    mUtils.setNibo(stylus, diagonal, isAuto);
}

}  // namespace ZUGraphics
