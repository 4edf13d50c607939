// Colour description of a video track or of its decoded frames: the platform's colour-aspect codes, the flag
// that makes the graphics side use its default conversion, the colour peak in nits and the current frame's
// HDR10+ record. Owned by shared pointer by a video track description; the video track and decoder write it,
// the renderers read it through the frames that reference it.
#pragma once

#include <cstdint>
#include <memory>

#include "ROVivazevazo/Common/QOR_ST2094_40.h"

namespace ZUCommon {

struct ColorAspect {
    static constexpr int32_t kDefaultColorNits = 200;

    int32_t mPrimaries = 0;
    int32_t mTransfer = 0;
    int32_t mRange = 0;
    bool mIsDefault = false;
    int32_t mColorNits = kDefaultColorNits;
    std::shared_ptr<QOR_ST2094_40> mDynamicMeta;
};

}  // namespace ZUCommon
