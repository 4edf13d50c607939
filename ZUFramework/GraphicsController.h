// Wrapper of the graphics engine: owns it, creates it on a live surface, forwards the controller's requests
// and carries animation events back. Called on the controller thread; notifyAnimationListener runs on the
// graphics thread. The engine and controller references are guarded by one mutex so that an event arriving
// on the graphics thread never meets a half-written reference; no call is made under it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "editmodel/ZuCoreTypes.h"

struct ANativeWindow;

namespace VUVurevoruvo {
class Task;
class TaskHandler;
}  // namespace VUVurevoruvo
namespace ZUCore {
class Animation;
class DoodlePoint;
class DoodleStroke;
class Element;
}  // namespace ZUCore
namespace ZUGraphics {
class IGraphics;
class IZuGraphics;
}  // namespace ZUGraphics

namespace ZUFramework {

class ZuFrameworkController;

class GraphicsController : public std::enable_shared_from_this<GraphicsController> {
public:
    using EngineFactory = std::function<std::shared_ptr<ZUGraphics::IZuGraphics>(
        ANativeWindow* window, ZUGraphics::FrameworkType frameworkType, ZUGraphics::ViewMode viewMode,
        int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
        int viewportHeight, ZUGraphics::DisplayColorType input, ZUGraphics::DisplayColorType output,
        int outputColorNits)>;

    // Replaces the engine construction for every wrapper (tests); an empty factory restores the real one.
    static void setEngineFactory(const EngineFactory& factory);
    // True when the handle names a surface the platform knows to be alive.
    static bool isLiveSurface(int64_t surfaceHandle);

    GraphicsController();
    ~GraphicsController();

    // Creates the engine on the live surface named by surfaceHandle (an engine still present is finalized
    // first). False, with no engine, when the handle names no live surface.
    bool initialize(int64_t surfaceHandle, int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight,
                    int viewportWidth, int viewportHeight, ZUGraphics::FrameworkType frameworkType,
                    ZUGraphics::ViewMode viewMode, ZUGraphics::DisplayColorType input,
                    ZUGraphics::DisplayColorType output, int outputColorNits);
    void finalize();
    void setFrameworkController(const std::weak_ptr<VUVurevoruvo::TaskHandler>& controller);
    // The engine's drawing view, sharing the engine's ownership; empty without an engine.
    std::weak_ptr<ZUGraphics::IGraphics> getGraphicsInterface();
    bool hasEngine() const;

    void create(const std::shared_ptr<ZUCore::Element>& element);
    void update(const std::shared_ptr<ZUCore::Element>& element);
    void remove(int elementType, int id);
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList, int index);
    void detach(int elementType, int id);
    void seekTo(int64_t time);
    // Redraws the current frame without moving in time.
    void show();
    void updateViewport(int x, int y, int width, int height);
    void animate();
    void cancelAnimation();
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                         const std::shared_ptr<ZUCore::Animation>& animation);
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                         const std::shared_ptr<ZUCore::Animation>& animation);
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element);

    // Pixel buffers made with new[], owned by the caller; null without an engine or on failure.
    uint8_t* captureLatestFrame(int width, int height);
    uint8_t* captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height);
    uint8_t* captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height);
    uint8_t* captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height, int centerX,
                                int centerY, ZUCore::GlimraColorFormat& colorFormat);

    void startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                     const std::shared_ptr<ZUCore::DoodleStroke>& stroke);
    void drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                    const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList);
    void finishDoodle(const std::shared_ptr<ZUCore::Element>& element);
    void attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                      const std::shared_ptr<ZUCore::DoodleStroke>& stroke);
    void detachStroke(const std::shared_ptr<ZUCore::Element>& element);
    void saveDoodle(const std::shared_ptr<ZUCore::Element>& element);
    void loadDoodle(const std::shared_ptr<ZUCore::Element>& element);

    // Graphics thread: an animation event, passed on while the controller lives.
    void notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task);

    // Graphics thread: the engine could not set itself up and refuses its work; the controller receives an error
    // event (type 100) with this detail, as for the multimedia engine's errors.
    static constexpr int kEngineErrorType = 100;
    static constexpr int kSetUpFailedDetail = 10;
    void notifyEngineError(int detail);

    // Graphics thread: the picture of the item cannot be read; the controller receives the element error (type
    // 101, detail 1, element type 1, the item's id) that the multimedia engine sends for a clip it cannot open.
    static constexpr int kElementErrorType = 101;
    static constexpr int kFailToPrepareDetail = 1;
    static constexpr int kElementTypeItem = 1;
    void notifyItemError(int itemId);

private:
    std::shared_ptr<ZUGraphics::IZuGraphics> engine() const;

    mutable std::mutex mLock;  // guards mGraphics and mFrameworkController
    std::shared_ptr<ZUGraphics::IZuGraphics> mGraphics;
    std::weak_ptr<ZuFrameworkController> mFrameworkController;

    GraphicsController(const GraphicsController&) = delete;
    GraphicsController& operator=(const GraphicsController&) = delete;
};

}  // namespace ZUFramework
