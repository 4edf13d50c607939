/*
 * Sets up the round line for kind 5 and copies the stylus, diagonal and automatic-width settings
 * into mUtils, whose width code reads its own copy.
 */
#include "EraserPen.h"

#define LOG_TAG "EraserPen"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kKind = 5;
}

EraserPen::EraserPen() : RoundPen(kKind, false, false, 0.0f) { ZUG_LOGD_M("[%s] Eraser Pen::EraserPen"); }

EraserPen::EraserPen(bool stylus, float diagonal, bool isAuto) : RoundPen(kKind, stylus, isAuto, diagonal) {
    ZUG_LOGD_M("[%s] EraserPen::isNibo=%d", stylus ? 1 : 0);
    mUtils.setNibo(stylus, diagonal, isAuto);
}

}  // namespace ZUGraphics
