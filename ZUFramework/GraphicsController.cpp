// Puts one replaceable graphics engine behind a mutex-guarded reference, so that callers can
// forward work whether or not an engine exists. A successful initialize makes the engine, stores
// it, links it back to this wrapper and only then starts it; finalize stops it and drops it. In
// between, the forwarding methods take their own strong reference through engine() and quietly do
// nothing when it is null. In the other direction the notify methods turn engine reports into
// calls on the framework controller, which is held weakly and may already be gone. Calls in both
// directions are made with mLock released.
#define LOG_TAG "GraphicsController"
#include "GraphicsController.h"

#include <platform/SurfaceRegistry.h>

#include "FrameworkLog.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "ZUGraphics/Interface/IZuGraphics.h"
#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"

namespace ZUFramework {

namespace {

// Guards the process-wide factory, apart from mLock, which belongs to one wrapper. The reference
// returned by engineFactory() is to be used only while this lock is held.
std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: the controller thread reads it while exit() runs the destructors too.
GraphicsController::EngineFactory& engineFactory() {
    static auto* factory = new GraphicsController::EngineFactory();
    return *factory;
}

}  // namespace

// Takes effect at the next initialize; engines already running are left alone.
void GraphicsController::setEngineFactory(const EngineFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    engineFactory() = factory;
}

// The answer holds only for the moment of the call, because the surface may go away right after.
// That is why initialize does not rely on it and acquires a lease instead.
bool GraphicsController::isLiveSurface(int64_t surfaceHandle) {
    return platform::SurfaceRegistry::contains(surfaceHandle);
}

GraphicsController::GraphicsController() { ZUFW_LOGD_AS("GraphicsController", "[%s] %s"); }

// When this runs the last shared_ptr is gone, so the weak reference the engine was given can no
// longer be locked. Finalizing here covers owners that never called finalize; after an earlier
// finalize it finds no engine and returns.
GraphicsController::~GraphicsController() {
    ZUFW_LOGD_AS("~GraphicsController", "[%s] %s");
    finalize();
}

// Returns a strong copy taken under the lock. The caller can then use the engine without holding
// mLock, and the engine object stays alive for that call even if finalize drops mGraphics
// meanwhile.
std::shared_ptr<ZUGraphics::IZuGraphics> GraphicsController::engine() const {
    std::lock_guard<std::mutex> l(mLock);
    return mGraphics;
}

bool GraphicsController::hasEngine() const { return engine() != nullptr; }

bool GraphicsController::initialize(int64_t surfaceHandle, int numGraphicBuffers, int graphicBufferWidth,
                                    int graphicBufferHeight, int viewportWidth, int viewportHeight,
                                    ZUGraphics::FrameworkType frameworkType, ZUGraphics::ViewMode viewMode,
                                    ZUGraphics::DisplayColorType input, ZUGraphics::DisplayColorType output,
                                    int outputColorNits) {
    if (hasEngine()) {
        // A second engine on the same wrapper would leak the first one's thread and GL context.
        ZUFW_LOGE("[%s] %s graphics engine still exists, finalize it first");
        finalize();
    }
    // The handle comes from outside: only a surface the platform knows to be alive is used, and the lease keeps
    // it alive while the engine takes its own reference.
    platform::SurfaceRegistry::Lease lease;
    // Handle 0 is not refused: it skips the lookup, and the engine is created with the window of
    // an empty lease. A nonzero handle must yield a lease, otherwise no engine is made.
    if (surfaceHandle != 0) {
        lease = platform::SurfaceRegistry::acquire(surfaceHandle);
        if (!lease) {
            ZUFW_LOGE("[%s] %s surface handle %lld is not a live surface", static_cast<long long>(surfaceHandle));
            return false;
        }
    }
    // Works on a copy, so factoryLock is released before the engine is built. A factory may take
    // long or call setEngineFactory itself, which would deadlock if the lock were still held.
    EngineFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        factory = engineFactory();
    }
    // The argument order differs from that of initialize: the framework type and view mode come
    // directly after the window. The many neighbouring int parameters would compile in a wrong
    // order too, so keep both calls in step.
    std::shared_ptr<ZUGraphics::IZuGraphics> graphics =
        factory ? factory(lease.window, frameworkType, viewMode, numGraphicBuffers, graphicBufferWidth,
                          graphicBufferHeight, viewportWidth, viewportHeight, input, output, outputColorNits)
                : ZUGraphics::createZuGraphics(lease.window, frameworkType, viewMode, numGraphicBuffers,
                                               graphicBufferWidth, graphicBufferHeight, viewportWidth,
                                               viewportHeight, input, output, outputColorNits);
    if (!graphics) {
        // Answered like a missing surface: the caller runs without graphics.
        ZUFW_LOGE("[%s] %s no graphics engine could be made");
        return false;
    }
    {
        // Stored before the engine starts, so that a callback raised during start-up already finds
        // it through engine().
        std::lock_guard<std::mutex> l(mLock);
        mGraphics = graphics;
    }
    // The back reference must be set before initialize, or an error raised while the engine sets
    // itself up would have nowhere to go. It is weak because this wrapper owns the engine, and a
    // strong one would keep both alive forever. The wrapper has to be owned by a shared_ptr, since
    // otherwise weak_from_this gives an empty reference.
    graphics->setController(weak_from_this());
    graphics->initialize();
    ZUFW_LOGD("[%s] %s");
    // True means that an engine was created and told to start. A set-up failure found later on the
    // graphics thread arrives through notifyEngineError instead.
    return true;
}

// Stops the engine outside mLock: a notify method on the graphics thread needs that lock, so
// holding it here would deadlock if the engine waits for its thread. A second call finds no engine
// and returns. Until the engine has stopped, hasEngine still answers true.
void GraphicsController::finalize() {
    std::shared_ptr<ZUGraphics::IZuGraphics> graphics = engine();
    if (!graphics) return;
    graphics->finalize();
    {
        std::lock_guard<std::mutex> l(mLock);
        // Clears the reference only if it is still the engine stopped above, so one stored in the
        // meantime is kept.
        if (mGraphics == graphics) mGraphics.reset();
    }
    ZUFW_LOGD("[%s] %s");
}

void GraphicsController::setFrameworkController(const std::weak_ptr<VUVurevoruvo::TaskHandler>& controller) {
    // An expired controller, or a handler of another type, gives null here and so clears the
    // stored reference. The strong pointer is declared before the lock guard and therefore
    // released after it; if it were the last one, the controller's destructor would run without
    // mLock held.
    std::shared_ptr<ZuFrameworkController> framework =
        std::dynamic_pointer_cast<ZuFrameworkController>(controller.lock());
    std::lock_guard<std::mutex> l(mLock);
    mFrameworkController = framework;
}

// The cast pointer is a temporary, but the weak result stays lockable because mGraphics keeps the
// same object alive. It expires once finalize has dropped the last strong reference, so lock it
// anew for each use.
std::weak_ptr<ZUGraphics::IGraphics> GraphicsController::getGraphicsInterface() {
    return std::dynamic_pointer_cast<ZUGraphics::IGraphics>(engine());
}

// Forwarding operations that log after the call, and only when an engine took it.
#define ZUFW_FORWARD_AFTER(call)          \
    do {                                  \
        auto graphics = engine();         \
        if (!graphics) return;            \
        graphics->call;                   \
        ZUFW_LOGD("[%s] %s");             \
    } while (0)

// The element pointer is passed through as it is. A caller that goes on changing the element
// should hand in a copy, such as the one engineCopy makes.
void GraphicsController::create(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_AFTER(create(element));
}

void GraphicsController::update(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_AFTER(update(element));
}

void GraphicsController::remove(int elementType, int id) { ZUFW_FORWARD_AFTER(remove(elementType, id)); }

// The child list is shared with the engine, not copied here, so changing it after the call may be
// seen on the other side.
void GraphicsController::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                                int index) {
    ZUFW_FORWARD_AFTER(attach(elementType, parentId, childList, index));
}

void GraphicsController::detach(int elementType, int id) { ZUFW_FORWARD_AFTER(detach(elementType, id)); }

// Logs before looking for the engine, so the request leaves a trace even when there is none to
// take it.
void GraphicsController::seekTo(int64_t time) {
    ZUFW_LOGD("[%s] %s");
    auto graphics = engine();
    if (graphics) graphics->seekTo(time);
}

void GraphicsController::show() {
    // Asks for a render at the special same-frame time, into a list of exactly one target: the
    // primary pool, with its previous frame kept. No real timestamp is passed, so the wrapper
    // needs no record of the current position.
    constexpr ZUGraphics::RenderTargetInfo kCurrentPrimaryFrame{ZUGraphics::RENDER_TARGET_POOL_PRIMARY,
                                                                ZUGraphics::RenderTargetInfo::kKeepPreviousFrame};
    auto targets = std::make_shared<std::vector<ZUGraphics::RenderTargetInfo>>(1, kCurrentPrimaryFrame);
    ZUFW_FORWARD_AFTER(render(ZUGraphics::IGraphics::kSameFrameTimeMs, targets, false));
}

void GraphicsController::updateViewport(int x, int y, int width, int height) {
    ZUFW_FORWARD_AFTER(updateViewport(x, y, width, height));
}

void GraphicsController::animate() { ZUFW_FORWARD_AFTER(animate()); }

void GraphicsController::cancelAnimation() { ZUFW_FORWARD_AFTER(cancelAnimation()); }

void GraphicsController::attachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                                         const std::shared_ptr<ZUCore::Animation>& animation) {
    // The null check has to come before getId. The engine receives just the number and not the
    // animation object, so it must be able to resolve that id from the element.
    if (!animation) return;
    const int animationId = animation->getId();
    ZUFW_FORWARD_AFTER(attachAnimation(element, animationId));
}

void GraphicsController::detachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                                         const std::shared_ptr<ZUCore::Animation>& animation) {
    if (!animation) return;
    // Same id-based hand-over as in attachAnimation, so both calls name an animation by the same
    // key.
    const int animationId = animation->getId();
    ZUFW_FORWARD_AFTER(detachAnimation(element, animationId));
}

void GraphicsController::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_AFTER(clearAnimations(element));
}

#undef ZUFW_FORWARD_AFTER

// Null can mean that there is no engine or that the capture failed; hasEngine tells the two apart.
uint8_t* GraphicsController::captureLatestFrame(int width, int height) {
    auto graphics = engine();
    if (!graphics) return nullptr;
    ZUFW_LOGD("[%s] %s");
    return graphics->captureLatestFrame(width, height);
}

uint8_t* GraphicsController::captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width,
                                                  int height) {
    auto graphics = engine();
    if (!graphics) return nullptr;
    ZUFW_LOGD("[%s] %s");
    return graphics->captureAnimatedFrame(element, width, height);
}

uint8_t* GraphicsController::captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width,
                                                 int height) {
    auto graphics = engine();
    if (!graphics) return nullptr;
    ZUFW_LOGD("[%s] %s");
    return graphics->captureStaticDoodle(element, width, height);
}

// Without an engine colorFormat is left untouched, so read it only after a non-null result.
uint8_t* GraphicsController::captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width,
                                                int height, int centerX, int centerY,
                                                ZUCore::GlimraColorFormat& colorFormat) {
    ZUFW_LOGD("[%s] %s");
    auto graphics = engine();
    if (!graphics) return nullptr;
    return graphics->captureGlimraFrame(element, width, height, centerX, centerY, colorFormat);
}

// Doodle operations log before the engine check.
#define ZUFW_FORWARD_BEFORE(call)  \
    do {                           \
        ZUFW_LOGD("[%s] %s");      \
        auto graphics = engine();  \
        if (graphics) graphics->call; \
    } while (0)

// The doodle calls are passed on in the order they arrive. Nothing here checks that a stroke was
// started before it is drawn to or finished; that order is up to the caller.
void GraphicsController::startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                                     const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    ZUFW_FORWARD_BEFORE(startDoodle(element, stroke));
}

void GraphicsController::drawDoodle(
    const std::shared_ptr<ZUCore::Element>& element,
    const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) {
    ZUFW_FORWARD_BEFORE(drawDoodle(element, pointList));
}

void GraphicsController::finishDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_BEFORE(finishDoodle(element));
}

void GraphicsController::attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                                      const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    ZUFW_FORWARD_BEFORE(attachStroke(element, stroke));
}

void GraphicsController::detachStroke(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_BEFORE(detachStroke(element));
}

void GraphicsController::saveDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_BEFORE(saveDoodle(element));
}

void GraphicsController::loadDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_FORWARD_BEFORE(loadDoodle(element));
}

#undef ZUFW_FORWARD_BEFORE

// Locking the weak reference gives a strong one that keeps the controller alive through the call.
// The call itself is made after mLock is released, because the mutex is not recursive and a
// controller calling back into this wrapper would block on it.
void GraphicsController::notifyAnimationListener(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    ZUFW_LOGD("[%s] %s");
    std::shared_ptr<ZuFrameworkController> controller;
    {
        std::lock_guard<std::mutex> l(mLock);
        controller = mFrameworkController.lock();
    }
    if (controller) controller->notifyAnimationListener(task);
}

void GraphicsController::notifyEngineError(int detail) {
    // Logged before the controller is looked up, so the error is on record even when nobody is
    // left to receive it.
    ZUFW_LOGE("[%s] %s detail %d", detail);
    std::shared_ptr<ZuFrameworkController> controller;
    {
        std::lock_guard<std::mutex> l(mLock);
        controller = mFrameworkController.lock();
    }
    if (!controller) return;
    // With kSetUpFailedDetail the event reads type 100, detail 10, extension 0, extension2 0. The
    // last one is set as a long, so a receiver has to read it as a long too.
    auto event = std::make_shared<VUVurevoruvo::Task>();
    event->setInt("type", kEngineErrorType);
    event->setInt("detail", detail);
    event->setInt("extension", 0);
    event->setLong("extension2", 0);
    controller->notifyStateChange(event);
}

void GraphicsController::notifyItemError(int itemId) {
    ZUFW_LOGE("[%s] %s item %d", itemId);
    std::shared_ptr<ZuFrameworkController> controller;
    {
        std::lock_guard<std::mutex> l(mLock);
        controller = mFrameworkController.lock();
    }
    if (!controller) return;
    // For item 7 the event reads type 101, detail 1, elementType 1, elementId 7. It carries
    // elementType and elementId in place of the extension fields of an engine error, so a receiver
    // must look at the type first.
    auto event = std::make_shared<VUVurevoruvo::Task>();
    event->setInt("type", kElementErrorType);
    event->setInt("detail", kFailToPrepareDetail);
    event->setInt("elementType", kElementTypeItem);
    event->setInt("elementId", itemId);
    controller->notifyStateChange(event);
}

}  // namespace ZUFramework
