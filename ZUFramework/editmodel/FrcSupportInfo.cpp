/*
 * Fills a flat yes/no table once at construction and answers lookups from it; both view modes get
 * the same contents.
 */
#include "editmodel/FrcSupportInfo.h"

#include "editmodel/ZuCoreLog.h"

namespace ZUCore {

FrcSupportInfo::FrcSupportInfo(ViewMode viewMode) {
    if (viewMode == VIEW_MODE_EXPORT) {
        initExportSetting();
    } else {
        initPreviewSetting();
    }
}

void FrcSupportInfo::initPreviewSetting() { fillTable(); }

void FrcSupportInfo::initExportSetting() { fillTable(); }

// Conversion is available exactly when the speed index is above the frame-rate index.
void FrcSupportInfo::fillTable() {
    for (int fps = 0; fps < kFrcTypeCount; ++fps) {
        for (int speed = 0; speed < kFrcTypeCount; ++speed) {
            // Rows are frame rates, columns speeds. With six types, fps 2 and speed 4 use slot 16,
            // true; equal indices give false.
            mTable[fps * kFrcTypeCount + speed] = speed > fps;
        }
    }
}

bool FrcSupportInfo::checkFrcAvailable(FpsType fpsType, SpeedType speedType) const {
    const int fps = static_cast<int>(fpsType);
    const int speed = static_cast<int>(speedType);
    // Each index is checked alone: fps 0 with speed 6 would otherwise read slot 6, which belongs
    // to row 1.
    if (fps < 0 || fps >= kFrcTypeCount || speed < 0 || speed >= kFrcTypeCount) {
        ZUCORE_LOGE(kTagCore, "[%s] %s invalid index", "checkFrcAvailable");
        return false;
    }
    return mTable[fps * kFrcTypeCount + speed];
}

}  // namespace ZUCore
