// The operations of the graphics engine's front object that the framework's graphics controller calls, all on
// the controller thread. The front object posts each as a task to
// its "ZuGraphics" thread; the captures and finalize wait for the reply. The engine is made through
// createZuGraphics and owned by shared pointer; when its front object also implements IGraphics, the
// controller hands that view of the same object to the multimedia engine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZUGraphics/Interface/IGraphics.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "editmodel/ZuCoreTypes.h"

struct ANativeWindow;

namespace VUVurevoruvo {
class Task;
}
namespace ZUCore {
class DoodlePoint;
class DoodleStroke;
class Element;
}  // namespace ZUCore
namespace ZUFramework {
class GraphicsController;
}

namespace ZUGraphics {

class IZuGraphics {
public:
    virtual ~IZuGraphics() = default;

    // Weak back reference for animation events.
    virtual void setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) = 0;
    // Starts the "ZuGraphics" thread and queues the GL set-up there; does not wait.
    virtual void initialize() = 0;
    // Cancels a running UI animation, waits for the engine's finalise task and stops the thread.
    virtual void finalize() = 0;

    virtual void render(int64_t seekTime, const std::shared_ptr<std::vector<RenderTargetInfo>>& renderTargetList,
                        bool enableBlock) = 0;
    virtual void create(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void update(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void remove(int elementType, int id) = 0;
    virtual void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                        int index) = 0;
    virtual void detach(int elementType, int id) = 0;
    virtual void seekTo(int64_t seekTime) = 0;
    virtual void updateViewport(int x, int y, int width, int height) = 0;
    virtual void animate() = 0;
    virtual void cancelAnimation() = 0;
    virtual void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) = 0;
    virtual void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) = 0;
    virtual void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) = 0;

    // Captures wait for the engine; each returns a pixel buffer made with new[] that the caller owns, or null.
    virtual uint8_t* captureLatestFrame(int width, int height) = 0;
    virtual uint8_t* captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height) = 0;
    virtual uint8_t* captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) = 0;
    // On success also writes the buffer's colour format; on failure leaves it unchanged.
    virtual uint8_t* captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height,
                                        int centerX, int centerY, ZUCore::GlimraColorFormat& colorFormat) = 0;

    virtual void startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                             const std::shared_ptr<ZUCore::DoodleStroke>& stroke) = 0;
    virtual void drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                            const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) = 0;
    virtual void finishDoodle(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                              const std::shared_ptr<ZUCore::DoodleStroke>& stroke) = 0;
    virtual void detachStroke(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void saveDoodle(const std::shared_ptr<ZUCore::Element>& element) = 0;
    virtual void loadDoodle(const std::shared_ptr<ZUCore::Element>& element) = 0;
};

// Makes the graphics engine on the window (no thread and no GL work yet); null when none can be made.
std::shared_ptr<IZuGraphics> createZuGraphics(ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode,
                                              int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight,
                                              int viewportWidth, int viewportHeight, DisplayColorType input,
                                              DisplayColorType output, int outputColorNits);

}  // namespace ZUGraphics
