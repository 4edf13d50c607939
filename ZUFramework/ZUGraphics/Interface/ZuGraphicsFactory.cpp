#define LOG_TAG "ZuGraphics"
#include <log/log.h>

#include "ZUGraphics/Interface/IZuGraphics.h"
#include "ZUGraphics/Interface/ZuGraphics.h"

namespace ZUGraphics {

// The controller runs without graphics until the engine is switched on end to end; sizes are checked all the
// same, so that a bad size is reported as such.
std::shared_ptr<IZuGraphics> createZuGraphics(ANativeWindow* /*window*/, FrameworkType /*frameworkType*/,
                                              ViewMode /*viewMode*/, int /*numGraphicBuffers*/,
                                              int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
                                              int viewportHeight, DisplayColorType /*input*/,
                                              DisplayColorType /*output*/, int /*outputColorNits*/) {
    if (!ZuGraphics::validSizes(graphicBufferWidth, graphicBufferHeight, viewportWidth, viewportHeight)) {
        return nullptr;
    }
    ALOGE("[%s] %s graphics engine is not available", "ZU Graphics", __func__);
    return nullptr;
}

}  // namespace ZUGraphics
