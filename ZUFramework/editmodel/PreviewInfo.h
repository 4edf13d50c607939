// Preview settings: the colour type of the preview (1 HDR10+, 2 HLG, 0 standard). Written by the Java bridge,
// read by the controller.
#pragma once

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

struct PreviewInfo {
    ContentColorType mColorType = CONTENT_COLOR_SDR;

    void setColorType(ContentColorType colorType) { mColorType = colorType; }
    ContentColorType getColorType() const { return mColorType; }
};

}  // namespace ZUCore
