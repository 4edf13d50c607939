/*
 * Copies a stroke deeply, so that moving a point in one stroke leaves the other stroke alone.
 */
#include "editmodel/DoodleStroke.h"

namespace ZUCore {

DoodleStroke::DoodleStroke(const DoodleStroke& other)
    : mPenType(other.mPenType),
      mStrokeColor(other.mStrokeColor),
      mStrokeSize(other.mStrokeSize),
      mPatternUri(other.mPatternUri),
      mMosaicStrength(other.mMosaicStrength),
      mIsAuto(other.mIsAuto) {
    mPointList.reserve(other.mPointList.size());
    for (const auto& point : other.mPointList) {
        // Null entries are dropped, so a list of 5 with one null gives a copy of 4.
        if (point) {
            mPointList.push_back(std::make_shared<DoodlePoint>(*point));
        }
    }
}

}  // namespace ZUCore
