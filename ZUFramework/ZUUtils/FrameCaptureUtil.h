// HDR still capture: the read-back HDR pixels into an SDR main picture plus a gain map.
#pragma once

#include <cstdint>
#include <memory>

#include "editmodel/GlimraFrame.h"

namespace ZUUtils {

class FrameCaptureUtil {
public:
    // Runs on the controller's thread inside the capture task; keeps no state.
    // `pixels` (width x height, 4 bytes a pixel, rows packed, top row first) stays the caller's; the main picture
    // and the gain map come in the same row order. On any failure `out` is left as it was, so its main pixels
    // stay null.
    static void processGlimra(ZUCore::GlimraColorFormat format, int width, int height, uint8_t* pixels,
                              const std::shared_ptr<ZUCore::GlimraFrame>& out);
};

}  // namespace ZUUtils
