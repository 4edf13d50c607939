// Preview settings of the multimedia engine: the display colour type of the preview. One record is made by the
// multimedia controller and shared with every engine it starts; the controller thread writes it and the
// engine's threads read it, so the value is atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace ROVivazevazo {

// 0 SDR, 1 HDR10, 2 HLG.
enum DisplayColorType : int32_t {
    DISPLAY_COLOR_SDR = 0,
    DISPLAY_COLOR_HDR10 = 1,
    DISPLAY_COLOR_HLG = 2,
};

class PreviewInfo {
public:
    PreviewInfo() : mColorType(DISPLAY_COLOR_SDR) {}

    void setColorType(DisplayColorType colorType) { mColorType.store(colorType, std::memory_order_relaxed); }
    DisplayColorType getColorType() const { return mColorType.load(std::memory_order_relaxed); }

private:
    std::atomic<DisplayColorType> mColorType;
};

}  // namespace ROVivazevazo
