// Whether frame-rate conversion is available for a source frame rate (FpsType) and a playback speed
// (SpeedType). One table per view mode, owned by the context; read by the Java bridge.
#pragma once

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

class FrcSupportInfo {
public:
    explicit FrcSupportInfo(ViewMode viewMode);

    void initPreviewSetting();
    void initExportSetting();

    // The table entry; logs and gives false for an index outside 0 to 5.
    bool checkFrcAvailable(FpsType fpsType, SpeedType speedType) const;

private:
    void fillTable();

    bool mTable[kFrcTypeCount * kFrcTypeCount];
};

}  // namespace ZUCore
