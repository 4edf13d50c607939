/*
 * Sets up round lines whose kind number follows the mosaic flag; Utils computes the same width for
 * both kinds, so inside the pen the choice changes only the number it reports.
 */
#include "PatternPen.h"

#define LOG_TAG "PatternPen"
#include "ZUGraphics/engine/GraphicsLog.h"

namespace ZUGraphics {

namespace {
constexpr int kKindPattern = 6;
constexpr int kKindMosaic = 8;
}  // namespace

PatternPen::PatternPen() : RoundPen(kKindPattern, false, false, 0.0f) { ZUG_LOGD_M("[%s] Pattern Pen::PatternPen"); }

PatternPen::PatternPen(bool stylus, bool mosaic, float diagonal, bool isAuto)
    : RoundPen(mosaic ? kKindMosaic : kKindPattern, stylus, isAuto, diagonal) {
    ZUG_LOGD_M("[%s] PatternPen::isNibo=%d", stylus ? 1 : 0);
    mUtils.setNibo(stylus, diagonal, isAuto);
}

}  // namespace ZUGraphics
