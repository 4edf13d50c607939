#define LOG_TAG "ZuGraphics"
#include <log/log.h>

#include "ZUGraphics/Interface/IZuGraphics.h"

namespace ZUGraphics {

// The graphics front object is not part of this build yet: no engine is made, and the controller runs
// without graphics.
std::shared_ptr<IZuGraphics> createZuGraphics(ANativeWindow* /*window*/, FrameworkType /*frameworkType*/,
                                              ViewMode /*viewMode*/, int /*numGraphicBuffers*/,
                                              int /*graphicBufferWidth*/, int /*graphicBufferHeight*/,
                                              int /*viewportWidth*/, int /*viewportHeight*/,
                                              DisplayColorType /*input*/, DisplayColorType /*output*/,
                                              int /*outputColorNits*/) {
    ALOGE("[%s] %s graphics engine is not available", "ZU Graphics", __func__);
    return nullptr;
}

}  // namespace ZUGraphics
