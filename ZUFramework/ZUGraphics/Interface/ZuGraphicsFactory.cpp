/*
 * Builds the engine behind its abstract interface, so a caller can hold and drive it without
 * including the concrete class.
 */
#include "ZUGraphics/Interface/IZuGraphics.h"
#include "ZUGraphics/Interface/ZuGraphics.h"

namespace ZUGraphics {

std::shared_ptr<IZuGraphics> createZuGraphics(ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode,
                                              int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight,
                                              int viewportWidth, int viewportHeight, DisplayColorType input,
                                              DisplayColorType output, int outputColorNits) {
    // Null when create() rejects a size; otherwise the pointer converts to the base interface and
    // shares ownership of the same engine object.
    return ZuGraphics::create(window, frameworkType, viewMode, numGraphicBuffers, graphicBufferWidth,
                              graphicBufferHeight, viewportWidth, viewportHeight, input, output, outputColorNits);
}

}  // namespace ZUGraphics
