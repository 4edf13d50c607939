// Moves graphics calls onto one looper thread: a public method packs its arguments into named task
// fields, and onTaskReceived picks the handler that unpacks the same fields and drives the
// context's scene, storage, model and animation managers. Methods that need a result block until
// the handler replies, with err 0 for a task that ran. initialize has to come first, as mRunning
// keeps other tasks out until set-up has succeeded and again after finalize. The code relies on
// tasks running in posting order. The seek time, pending viewport and animation times belong to
// the graphics thread.
#define LOG_TAG "ZuGraphics"
#include "ZUGraphics/Interface/ZuGraphics.h"

#include <log/log.h>
#include <utils/ThreadDefs.h>

#include "GraphicsController.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/contents/FilterManager.h"
#include "ZUGraphics/doodle/DoodleModel.h"
#include "ZUGraphics/doodle/DoodleStroke.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/GraphicsLog.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/scene/CoreConverter.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUUtils/RendererCallback.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Element.h"

#include <cmath>
#include <limits>

// Fatal checks of this object name its source as "ZUFramework/ZUGraphics/Interface/ZuGraphics".
#define ZG_STR2(x) #x
// The extra step lets __LINE__ expand to its number before # turns it into text; with ZG_STR2
// alone the message would contain the word __LINE__.
#define ZG_STR(x) ZG_STR2(x)
// The condition often does real work, fetching a task field into a variable, so it has to be
// evaluated in every build. A false result aborts the process, which makes a field name or type
// that differs between the posting method and its handler fatal on first use.
#define ZG_CHECK(condition)                                                                                 \
    LOG_ALWAYS_FATAL_IF(!(condition), "%s",                                                                 \
                        "ZUFramework/ZUGraphics/Interface/ZuGraphics:" ZG_STR(__LINE__) " CHECK(" #condition \
                        ") failed.")

namespace ZUGraphics {

using VUVurevoruvo::Task;

namespace {
constexpr const char* kLooperName = "ZuGraphics";
constexpr const char* kMainSceneName = "main";
constexpr float kAnimationFps = 60.0f;

// The model key of an item ("I"), layer ("L") or layer group ("G"); empty for the other element types.
std::string modelKey(int elementType, int id) {
    // The letter keeps the three kinds apart in one model map: an item and a layer may both have
    // id 7 and become I7 and L7. An empty key means that the type has no model, and findModel
    // turns it into null.
    switch (elementType) {
        case ZUCore::ELEMENT_ITEM: return "I" + std::to_string(id);
        case ZUCore::ELEMENT_LAYER: return "L" + std::to_string(id);
        case ZUCore::ELEMENT_LAYERGROUP: return "G" + std::to_string(id);
        default: return std::string();
    }
}

// A capture buffer of width × height × `bytesPerPixel` plus `extraPerPixel` bytes a pixel, zero-filled; null for a
// size that is not positive or beyond the largest side (the engine's, or the frame buffer read from).
uint8_t* newCaptureBuffer(int width, int height, size_t bytesPerPixel, size_t extraPerPixel = 0,
                          int maxWidth = ZuGraphics::kMaxSize, int maxHeight = ZuGraphics::kMaxSize) {
    // Sides that are not positive must be refused before the casts below, which would turn a
    // negative side into a huge count. Callers that read from a frame buffer pass its size as the
    // limit, so that the region cannot be larger than its source.
    if (width <= 0 || height <= 0 || width > maxWidth || height > maxHeight) {
        ZUG_LOGE_M("[%s] %s capture size %d x %d is invalid", "capture", width, height);
        return nullptr;
    }
    // Each side is widened before the product, so it is not computed in int. A 100 x 50 capture
    // with 4 bytes a pixel has 5000 pixels and takes 20000 bytes.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    return new uint8_t[pixels * (bytesPerPixel + extraPerPixel)]();
}

// Ownership of the buffer goes to the waiting caller with the reply. A null buffer is also sent
// with err 0: the task did run, and the caller learns from the null pointer that there is no
// picture.
void replyBuffer(const std::shared_ptr<VUVurevoruvo::ReplyToken>& replyID, uint8_t* buffer) {
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->setPointer("buffer", buffer);
    reply->postReply(replyID);
}
}  // namespace

// One side outside 1 to kMaxSize is enough to refuse the whole set. create asks this before it
// builds the object, because the constructor has no way to report bad sizes.
bool ZuGraphics::validSizes(int graphicBufferWidth, int graphicBufferHeight, int viewportWidth, int viewportHeight) {
    for (int side : {graphicBufferWidth, graphicBufferHeight, viewportWidth, viewportHeight}) {
        if (side <= 0 || side > kMaxSize) {
            ZUG_LOGE("[%s] %s invalid size: graphic buffer %d x %d, viewport %d x %d", graphicBufferWidth,
                     graphicBufferHeight, viewportWidth, viewportHeight);
            return false;
        }
    }
    return true;
}

std::shared_ptr<ZuGraphics> ZuGraphics::create(ANativeWindow* window, FrameworkType frameworkType,
                                               ViewMode viewMode, int numOfGraphicBuffers, int graphicBufferWidth,
                                               int graphicBufferHeight, int viewportWidth, int viewportHeight,
                                               DisplayColorType inputColorType, DisplayColorType outputColorType,
                                               int outputColorNits) {
    if (!validSizes(graphicBufferWidth, graphicBufferHeight, viewportWidth, viewportHeight)) return nullptr;
    // Building through make_shared gives the object the shared owner that shared_from_this needs
    // in newTask and initialize; without one, both would throw std::bad_weak_ptr.
    return std::make_shared<ZuGraphics>(window, frameworkType, viewMode, numOfGraphicBuffers, graphicBufferWidth,
                                        graphicBufferHeight, viewportWidth, viewportHeight, inputColorType,
                                        outputColorType, outputColorNits);
}

ZuGraphics::ZuGraphics(ANativeWindow* window, FrameworkType frameworkType, ViewMode viewMode,
                       int numOfGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
                       int viewportHeight, DisplayColorType inputColorType, DisplayColorType outputColorType,
                       int outputColorNits)
    : mContext(std::make_shared<Context>(window)) {
    mContext->setViewMode(viewMode);
    mContext->setFrameworkType(frameworkType);
    RectInt viewport;
    viewport.width = viewportWidth;
    viewport.height = viewportHeight;
    mContext->setViewport(viewport);
    mContext->setGraphicBufferSize(graphicBufferWidth, graphicBufferHeight);
    mContext->setDisplayColorType(inputColorType, outputColorType);
    mContext->setOutputColorNits(static_cast<float>(outputColorNits));
    mContext->setNumOfGraphicBuffers(numOfGraphicBuffers);
}

// Tears nothing down itself. finalize has to run while a shared_ptr still owns the object, because
// its task is made with shared_from_this, which no longer works in a destructor.
ZuGraphics::~ZuGraphics() {
    if (!mAnimating.load()) ZUG_LOGI("[%s] %s Animation is already stopped");
}

std::shared_ptr<Task> ZuGraphics::elementTask(uint32_t what, const std::shared_ptr<ZUCore::Element>& element) {
    // The task carries the shared pointer, not a copy of the element. The handler therefore reads
    // the element as it is when the task runs, which may be later than the call.
    std::shared_ptr<Task> task = newTask(what);
    task->setSharedPtr("element", element);
    return task;
}

std::shared_ptr<Task> ZuGraphics::newTask(uint32_t what) {
    return std::make_shared<Task>(what, shared_from_this());
}

void ZuGraphics::post(const std::shared_ptr<Task>& task) { task->post(); }

int32_t ZuGraphics::postAndWait(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply,
                                const char* operation) {
    // Waiting on the graphics thread for a task that the same thread has to run would never end,
    // so such a call is refused. Before the first task has run, mGraphicsThread holds the default
    // id, which equals that of no running thread, so the check lets callers through.
    if (mGraphicsThread.load() == std::this_thread::get_id()) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s would wait for its own thread", kLogModule,
                            operation);
        return kErrRefused;
    }
    // Blocks until the handler replies and returns the err it sent, with 0 for success. Callers
    // that need nothing beyond that code, such as finalize and render, pass a null reply.
    return VUVurevoruvo::postAndAwaitResult(task, reply);
}

void ZuGraphics::replyTo(const std::shared_ptr<Task>& task, int32_t err) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    // Fetching the token fails for a task whose sender does not wait, and the check then aborts. A
    // handler that serves both kinds must find out first, as onRender does with enableBlock.
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    auto reply = std::make_shared<Task>();
    reply->setInt("err", err);
    reply->postReply(replyID);
}

// Lifecycle.

void ZuGraphics::setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) {
    // Has to be set before initialize: onInitialize copies this weak reference into the item-error
    // listener, which would not see a later one, and the graphics thread reads the member without
    // a lock.
    mController = controller;
}

void ZuGraphics::initialize() {
    // An existing looper means that the thread was already started, so a repeated call neither
    // starts a second one nor queues the set-up again.
    if (mLooper) return;
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    // Registration ties this handler to the looper, so it has to come before the first post. The
    // set-up task then goes in ahead of the tasks that later calls post, which depend on its
    // result.
    mLooper->registerHandler(shared_from_this());
    post(newTask(kWhatInitialize));
}

void ZuGraphics::finalize() {
    // A running animation is cancelled first, so that its callback is stopped by a task queued
    // ahead of the finalise task.
    cancelAnimation();
    if (mLooper) {
        // The wait makes sure that the context was torn down on the graphics thread before that
        // thread is stopped. If set-up had failed, the task is refused; this is only logged, and
        // the looper is still stopped and released.
        if (postAndWait(newTask(kWhatFinalize), nullptr, __func__) != 0) ZUG_LOGE("[%s] %s failed");
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    ZUG_LOGI("[%s] %s end");
}

void ZuGraphics::notifyAnimationListener(const std::shared_ptr<Task>& task) {
    // Locking keeps the controller alive for the length of the call; once it is gone, the event is
    // dropped.
    if (auto controller = mController.lock()) controller->notifyAnimationListener(task);
}

// Operations that only post.

void ZuGraphics::create(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatCreate, element));
}

void ZuGraphics::update(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatUpdate, element));
}

void ZuGraphics::seekTo(int64_t seekTime) {
    auto task = newTask(kWhatSeekTo);
    task->setLong("seekTime", seekTime);
    post(task);
}

void ZuGraphics::remove(int elementType, int id) {
    auto task = newTask(kWhatRemove);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    post(task);
}

void ZuGraphics::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                        int index) {
    auto task = newTask(kWhatAttach);
    task->setInt("elementType", elementType);
    task->setInt("parentId", parentId);
    task->setInt("index", index);
    // The list is shared with the graphics thread, which walks it later in onAttach, so the caller
    // must not change it after this call. The same holds for the point list of drawDoodle.
    task->setSharedPtr("childList", childList);
    post(task);
}

void ZuGraphics::detach(int elementType, int id) {
    auto task = newTask(kWhatDetach);
    task->setInt("elementType", elementType);
    task->setInt("id", id);
    post(task);
}

void ZuGraphics::updateViewport(int x, int y, int width, int height) {
    auto task = newTask(kWhatUpdateViewport);
    task->setInt("x", x);
    task->setInt("y", y);
    task->setInt("width", width);
    task->setInt("height", height);
    post(task);
}

void ZuGraphics::animate() {
    // The flag is set by onStartAnimation on the graphics thread, not here. Two quick calls can
    // therefore both post a start, which is why onStartAnimation stops an earlier callback before
    // it makes a new one.
    if (mAnimating.load()) {
        ZUG_LOGI("[%s] %s Animation is already executed");
        return;
    }
    post(newTask(kWhatStartAnimation));
}

void ZuGraphics::cancelAnimation() {
    if (!mAnimating.load()) {
        ZUG_LOGI("[%s] %s Animation is already stopped");
        return;
    }
    ZUG_LOGD("[%s] %s");
    post(newTask(kWhatCancelAnimation));
}

void ZuGraphics::attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = elementTask(kWhatAttachAnimation, element);
    task->setInt("animation", animationId);
    post(task);
}

void ZuGraphics::detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = elementTask(kWhatDetachAnimation, element);
    task->setInt("animation", animationId);
    post(task);
}

void ZuGraphics::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatClearAnimations, element));
}

void ZuGraphics::startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                             const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    auto task = elementTask(kWhatStartDoodle, element);
    task->setSharedPtr("stroke", stroke);
    post(task);
}

void ZuGraphics::drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                            const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) {
    auto task = elementTask(kWhatDrawDoodle, element);
    task->setSharedPtr("pointList", pointList);
    post(task);
}

void ZuGraphics::finishDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatFinishDoodle, element));
}

void ZuGraphics::attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                              const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    auto task = elementTask(kWhatAttachStroke, element);
    task->setSharedPtr("stroke", stroke);
    post(task);
}

void ZuGraphics::detachStroke(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatDetachStroke, element));
}

void ZuGraphics::saveDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatSaveDoodle, element));
}

void ZuGraphics::loadDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    post(elementTask(kWhatLoadDoodle, element));
}

// Waiting operations.

void ZuGraphics::render(int64_t seekTime, const std::shared_ptr<std::vector<RenderTargetInfo>>& renderTargetList,
                        bool enableBlock) {
    auto task = newTask(kWhatRender);
    task->setLong("seekTime", seekTime);
    // The flag travels with the task because onRender replies only when it is set. It has to agree
    // with the choice made below: a wait without a reply would not end, and a reply without a
    // waiter would abort in replyTo.
    task->setInt("enableBlock", enableBlock ? 1 : 0);
    task->setSharedPtr("renderTargetList", renderTargetList);
    if (!enableBlock) {
        post(task);
        return;
    }
    ZUG_LOGI("[%s] %s waiting");
    if (postAndWait(task, nullptr, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return;
    }
    ZUG_LOGI("[%s] %s finished");
}

int ZuGraphics::convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight,
                        int orientation, int64_t seekTime, android::sp<android::GraphicBuffer>* graphicBuffer,
                        const std::shared_ptr<ZUCommon::ColorAspect>& colorAspect, int bitDepth) {
    auto task = newTask(kWhatConvert);
    task->setInt("width", width);
    task->setInt("height", height);
    task->setInt("cropWidth", cropWidth);
    task->setInt("cropHeight", cropHeight);
    task->setInt("orientation", orientation);
    task->setInt("poolIndex", pool);
    task->setLong("seekTime", seekTime);
    // This is the address of the caller's own reference, with no ownership passed on. It stays
    // valid only because this method blocks until onConvert has replied, so the call cannot be
    // turned into a plain post.
    task->setPointer("graphicBuffer", graphicBuffer);
    task->setSharedPtr("colorAspect", colorAspect);
    task->setInt("bitDepth", bitDepth);
    std::shared_ptr<Task> response;
    if (postAndWait(task, &response, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return -1;
    }
    // Two kinds of failure end in -1: a refused task returns above, while a conversion that failed
    // on the graphics thread arrives with err 0 and the index -1 in the reply.
    int32_t graphicBufferIndex = -1;
    ZG_CHECK(response->findInt("graphicBufferIndex", &graphicBufferIndex));
    return graphicBufferIndex;
}

android::sp<android::GraphicBuffer> ZuGraphics::requestExportOutputBuffer() {
    std::shared_ptr<Task> response;
    if (postAndWait(newTask(kWhatRequestExportOutputBuffer), &response, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return nullptr;
    }
    // The reply holds the address of a strong reference kept by the texture manager. Dereferencing
    // it here copies that reference, so the caller gets one of its own; a null address becomes a
    // null result.
    android::sp<android::GraphicBuffer>* result = nullptr;
    ZG_CHECK(response->findPointer("buffer", (void **) &result));
    return result ? *result : nullptr;
}

// Null covers both a task that was refused and a handler that could supply no buffer. The
// operation name is passed in for the log, since __func__ in this method would name the helper
// instead of the public call.
uint8_t* ZuGraphics::awaitBuffer(const std::shared_ptr<Task>& task, const char* operation) {
    std::shared_ptr<Task> response;
    if (postAndWait(task, &response, operation) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s failed", kLogModule, operation);
        return nullptr;
    }
    uint8_t* result = nullptr;
    ZG_CHECK(response->findPointer("buffer", (void **) &result));
    return result;
}

uint8_t* ZuGraphics::captureLatestFrame(int width, int height) {
    auto task = newTask(kWhatCaptureLatestFrame);
    task->setInt("width", width);
    task->setInt("height", height);
    return awaitBuffer(task, __func__);
}

uint8_t* ZuGraphics::captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height) {
    auto task = elementTask(kWhatCaptureAnimatedFrame, element);
    task->setInt("width", width);
    task->setInt("height", height);
    return awaitBuffer(task, __func__);
}

uint8_t* ZuGraphics::captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) {
    auto task = elementTask(kWhatCaptureStaticDoodle, element);
    task->setInt("width", width);
    task->setInt("height", height);
    return awaitBuffer(task, __func__);
}

uint8_t* ZuGraphics::captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height,
                                        int centerX, int centerY, ZUCore::GlimraColorFormat& colorFormat) {
    auto task = elementTask(kWhatCaptureGlimraFrame, element);
    task->setInt("width", width);
    task->setInt("height", height);
    task->setInt("centerX", centerX);
    task->setInt("centerY", centerY);
    std::shared_ptr<Task> response;
    if (postAndWait(task, &response, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return nullptr;
    }
    // The format goes through a local copy and is assigned only after both reply fields were read,
    // so the early return above leaves the caller's value unchanged. The cast to int pointer
    // relies on the enum having the size of an int.
    ZUCore::GlimraColorFormat inputColorFormat = colorFormat;
    ZG_CHECK(response->findInt("inputColorFormat", (int *) &inputColorFormat));
    uint8_t* result = nullptr;
    ZG_CHECK(response->findPointer("buffer", (void **) &result));
    colorFormat = inputColorFormat;
    return result;
}

// Dispatch on the graphics thread.

void ZuGraphics::onTaskReceived(const std::shared_ptr<Task>& task) {
    // The id is recorded here because only code that runs on the looper's thread can learn it.
    // postAndWait compares against it to refuse a call that would block on itself.
    mGraphicsThread.store(std::this_thread::get_id());
    const uint32_t what = task->what();
    // The gate is closed until onInitialize succeeds and again after onFinalize, so handlers past
    // this point can count on a context that is set up. The set-up task has to be let through,
    // since it is the one that opens the gate.
    if (what != kWhatInitialize && !mRunning.load()) {
        ZUG_LOGI("[%s] %s can't receive the task %d. Maybe ZuGraphic is already finalized. isRunning ? %d", what,
                 mRunning.load() ? 1 : 0);
        std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
        // A waiting sender must get an answer even for a dropped task, or it would block for good.
        // A task that was merely posted has no token and is dropped without a reply.
        if (task->senderAwaitsResponse(&replyID)) {
            auto reply = std::make_shared<Task>();
            reply->setInt("err", kErrRefused);
            reply->postReply(replyID);
        }
        return;
    }
    switch (what) {
        case kWhatInitialize:
            onInitialize();
            return;
        case kWhatFinalize:
            onFinalize(task);
            return;
        case kWhatSeekTo:
            onSeekTo(task);
            return;
        case kWhatRender:
            onRender(task);
            return;
        case kWhatConvert:
            onConvert(task);
            return;
        case kWhatUpdateViewport:
            onUpdateViewport(task);
            return;
        case kWhatRemove:
            onRemove(task);
            return;
        case kWhatAttach:
            onAttach(task);
            return;
        case kWhatDetach:
            onDetach(task);
            return;
        case kWhatCaptureLatestFrame:
            onCaptureLatestFrame(task);
            return;
        case kWhatCaptureAnimatedFrame:
            onCaptureAnimatedFrame(task);
            return;
        case kWhatCaptureStaticDoodle:
            onCaptureStaticDoodle(task);
            return;
        case kWhatCaptureGlimraFrame:
            onCaptureGlimraFrame(task);
            return;
        case kWhatAnimate:
            onAnimate(task);
            return;
        case kWhatCancelAnimation:
            onCancelAnimation();
            return;
        case kWhatAttachAnimation:
            onAttachAnimation(task);
            return;
        case kWhatDetachAnimation:
            onDetachAnimation(task);
            return;
        case kWhatStartAnimation:
            onStartAnimation();
            return;
        case kWhatClearAnimations:
            onClearAnimations(task);
            return;
        case kWhatStartDoodle:
        case kWhatDrawDoodle:
        case kWhatFinishDoodle:
        case kWhatAttachStroke:
        case kWhatDetachStroke:
        case kWhatSaveDoodle:
        case kWhatLoadDoodle:
            onDoodleTask(task);
            return;
        case kWhatRequestExportOutputBuffer:
            onRequestExportOutputBuffer(task);
            return;
        case kWhatCreate:
        case kWhatUpdate:
            onConvertElement(task);
            return;
        // A new what code needs its own case before anything posts it, because an unknown code
        // aborts the process instead of being ignored.
        default:
            ZUG_LOGD("[%s] %s undefined task %d", what);
            LOG_ALWAYS_FATAL("%s", "ZUFramework/ZUGraphics/Interface/ZuGraphics:1345 Should not be here. ");
    }
}

void ZuGraphics::onInitialize() {
    ZUG_LOGI("[%s] %s");
    if (!mContext->initialize()) {
        // Without a surface or render targets every frame would fail: stay not running so that callers are refused.
        ZUG_LOGE("[%s] %s failed: the engine does not run");
        // initialize has already returned to its caller by now, so the failure is reported through
        // the controller instead of a result.
        if (auto controller = mController.lock())
            controller->notifyEngineError(ZUFramework::GraphicsController::kSetUpFailedDetail);
        return;
    }
    // This object owns the context and through it the animation manager, so a strong reference
    // back would form a cycle and keep all of them alive. The item-error listener below holds the
    // controller weakly as well and drops the error once it is gone.
    mContext->getAnimationManager()->setAnimationListener(weak_from_this());
    mContext->setItemErrorListener([controller = mController](int itemId) {
        if (auto locked = controller.lock()) locked->notifyItemError(itemId);
    });
    auto sceneManager = mContext->getSceneManager();
    sceneManager->create(kMainSceneName);
    sceneManager->setCurrentScene(kMainSceneName);
    // Set last, when the listeners and the current scene are in place. The failure path above
    // returns before it, which leaves the gate in onTaskReceived closed.
    mRunning.store(true);
}

void ZuGraphics::onFinalize(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s start");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    // The reply must come after the teardown and the closing of the gate: as soon as it is sent,
    // the caller in finalize goes on to stop this thread.
    mContext->finalize();
    mRunning.store(false);
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->postReply(replyID);
    ZUG_LOGI("[%s] %s end");
}

void ZuGraphics::onSeekTo(const std::shared_ptr<Task>& task) {
    // Only records the time and draws nothing. The next animation tick uses it, as does a render
    // task that carries kSameFrameTimeMs.
    ZG_CHECK(task->findLong("seekTime", &mSeekTime));
    ZUG_LOGI("[%s] %s : %ld", static_cast<long>(mSeekTime));
}

void ZuGraphics::onUpdateViewport(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    RectInt viewport;
    ZG_CHECK(task->findInt("x", &viewport.x));
    ZG_CHECK(task->findInt("y", &viewport.y));
    ZG_CHECK(task->findInt("width", &viewport.width));
    ZG_CHECK(task->findInt("height", &viewport.height));
    // World coordinates divide by the viewport's height: an empty one would break every later frame.
    if (viewport.width <= 0 || viewport.height <= 0 || viewport.width > kMaxSize || viewport.height > kMaxSize) {
        ZUG_LOGE("[%s] %s invalid viewport %d x %d: the previous one is kept", viewport.width, viewport.height);
        return;
    }
    // The viewport is only stored here and takes effect at the start of the next frame. Several
    // updates between two frames therefore cost one geometry reset, with the last valid one
    // winning.
    mViewport = viewport;
    mViewportUpdated = true;
}

void ZuGraphics::applyPendingViewport(const char* function) {
    if (!mViewportUpdated) return;
    ZUG_LOGI_M("[%s] %s mViewportUpdated", function);
    mContext->setViewport(mViewport);
    // The geometry was built for the old viewport, so it is reset after the context has the new
    // one and before anything is drawn. The flag is cleared even when there is no current scene.
    if (auto scene = mContext->getSceneManager()->getCurrentScene()) scene->resetGeometry();
    mViewportUpdated = false;
}

void ZuGraphics::onRender(const std::shared_ptr<Task>& task) {
    int64_t time = 0;
    std::shared_ptr<void> targetList;
    ZG_CHECK(task->findLong("seekTime", &time));
    ZG_CHECK(task->findSharedPtr("renderTargetList", &targetList));
    ZUG_LOGI("[%s] %s seekTime : %ld", static_cast<long>(time));
    auto list = std::static_pointer_cast<std::vector<RenderTargetInfo>>(targetList);
    if (list && list->size() == 2) ZUG_LOGI("[%s] %s TransitionMode On");
    // The marker value 999999 leaves mSeekTime alone. After a render at 1500, a task with 999999
    // updates and draws the scene at 1500 again, while one with 2000 moves it on.
    if (time == kSameFrameTimeMs) {
        ZUG_LOGI("[%s] %s same frame.");
    } else {
        mSeekTime = time;
    }
    applyPendingViewport(__func__);
    auto scene = mContext->getSceneManager()->getCurrentScene();
    auto screen = mContext->getScreenBuffer();
    screen->bind(nullptr);
    auto storage = mContext->getStorageManager();
    // The targets are selected before the scene is updated and drawn, so that this frame uses
    // them. The negative values kKeepPreviousFrame and kBlackFrame are passed on as they are, and
    // a null list leaves the current selection in place.
    if (list) {
        for (const RenderTargetInfo& info : *list) storage->setCurrentRenderTarget(info.pool, info.index);
    }
    if (scene) {
        scene->update(static_cast<long>(mSeekTime));
        scene->render();
    }
    // Buffers are swapped even without a current scene. A blocked caller gets its reply only after
    // this step, so when render returns to it the frame has been through the swap.
    storage->swapBuffers(static_cast<long>(mSeekTime));
    screen->unbind();
    ZUG_LOGI("[%s] %s end : seekTime : %ld", static_cast<long>(mSeekTime));
    int32_t enableBlock = 0;
    ZG_CHECK(task->findInt("enableBlock", &enableBlock));
    if (enableBlock != 0) replyTo(task, 0);
}

void ZuGraphics::onConvert(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    int32_t width = 0, height = 0, cropWidth = 0, cropHeight = 0, orientation = 0, poolIndex = 0, bitDepth = 0;
    int64_t seekTime = 0;
    void* buffer = nullptr;
    std::shared_ptr<void> colorAspectPtr;
    ZG_CHECK(task->findInt("width", &width));
    ZG_CHECK(task->findInt("height", &height));
    ZG_CHECK(task->findInt("cropWidth", &cropWidth));
    ZG_CHECK(task->findInt("cropHeight", &cropHeight));
    ZG_CHECK(task->findInt("orientation", &orientation));
    ZG_CHECK(task->findInt("poolIndex", &poolIndex));
    ZG_CHECK(task->findLong("seekTime", &seekTime));
    ZG_CHECK(task->findPointer("graphicBuffer", &buffer));
    ZG_CHECK(task->findSharedPtr("colorAspect", &colorAspectPtr));
    ZG_CHECK(task->findInt("bitDepth", &bitDepth));
    std::shared_ptr<StorageManager> storage = mContext ? mContext->getStorageManager() : nullptr;
    // The casts undo the packing done in convert. Task fields come back as untyped pointers and
    // these casts check nothing, so the types named here must stay the same as those stored there.
    const int index = storage ? storage->convert(static_cast<RenderTargetPoolType>(poolIndex), width, height, cropWidth,
                                                 cropHeight, orientation, static_cast<long>(seekTime),
                                                 static_cast<android::sp<android::GraphicBuffer>*>(buffer),
                                                 std::static_pointer_cast<ZUCommon::ColorAspect>(colorAspectPtr),
                                                 bitDepth)
                              : -1;
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->setInt("graphicBufferIndex", index);
    reply->postReply(replyID);
    ZUG_LOGI("[%s] %s is finished");
}

void ZuGraphics::onRequestExportOutputBuffer(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    android::sp<android::GraphicBuffer>* buffer = nullptr;
    // The texture manager keeps the strong reference the reply points at.
    if (mContext->getStorageManager()->prepareExportOutputBuffer() != nullptr) {
        // Reached only when the storage manager has prepared the buffer. Otherwise the address
        // stays null and is sent with err 0, which requestExportOutputBuffer turns into a null
        // reference.
        buffer = mContext->getTextureManager()->requestGraphicBuffer("HDR_YUV10");
    }
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->setPointer("buffer", buffer);
    reply->postReply(replyID);
}

// Scene operations.

std::shared_ptr<Model> ZuGraphics::findModel(int elementType, int id) const {
    // Types other than item, layer and layer group give an empty key and so null, without asking
    // the model manager.
    const std::string key = modelKey(elementType, id);
    return key.empty() ? nullptr : mContext->getModelManager()->get(key);
}

void ZuGraphics::onRemove(const std::shared_ptr<Task>& task) {
    int32_t type = 0, id = 0;
    ZG_CHECK(task->findInt("elementType", &type));
    ZG_CHECK(task->findInt("id", &id));
    ZUG_LOGI("[%s] %s elementType : %d, id : %d", type, id);
    // Models of the three kinds share one map and need the letter in their key, while contents,
    // animations and filters each have a manager of their own where the id is enough. Other types
    // are ignored.
    switch (type) {
        case ZUCore::ELEMENT_CONTENT:
            mContext->getContentManager()->remove(id);
            break;
        case ZUCore::ELEMENT_ITEM:
        case ZUCore::ELEMENT_LAYER:
        case ZUCore::ELEMENT_LAYERGROUP:
            mContext->getModelManager()->remove(modelKey(type, id));
            break;
        case ZUCore::ELEMENT_ANIMATION:
            mContext->getAnimationManager()->remove(id);
            break;
        case ZUCore::ELEMENT_FILTER:
            mContext->getFilterManager()->remove(id);
            break;
        default:
            break;
    }
}

void ZuGraphics::onAttach(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, parentId = 0, index = 0;
    std::shared_ptr<void> list;
    ZG_CHECK(task->findInt("elementType", &elementType));
    ZG_CHECK(task->findInt("parentId", &parentId));
    ZG_CHECK(task->findInt("index", &index));
    ZG_CHECK(task->findSharedPtr("childList", &list));
    ZUG_LOGI("[%s] %s : elementType : %d, parentId : %d, index : %d", elementType, parentId, index);
    // elementType names the parent, and the children are one level below it. A layer group with
    // parentId 3 and the list {7, 8} looks up G3 and then L7 and L8; other types take no children
    // here.
    int childType = 0;
    if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
        childType = ZUCore::ELEMENT_LAYER;
    } else if (elementType == ZUCore::ELEMENT_LAYER) {
        childType = ZUCore::ELEMENT_ITEM;
    } else {
        return;
    }
    std::shared_ptr<Model> parent = findModel(elementType, parentId);
    if (!parent) {
        if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
            ZUG_LOGE("[%s] %s : ZU Graphics parent layergroup is null : parentId : %d", parentId);
        } else {
            ZUG_LOGE("[%s] %s : ZU Graphics parent layer is null : parentId : %d", parentId);
        }
        return;
    }
    auto ids = std::static_pointer_cast<std::vector<int>>(list);
    if (!ids) return;
    // Child k goes to index + k, so the list keeps its order in the scene as in the edit model.
    int next = index;
    for (int id : *ids) {
        std::shared_ptr<Model> child = findModel(childType, id);
        if (!child) continue;
        // Only a child that was really attached uses up a position. With index 2 and the ids {5,
        // 6, 7}, where 6 is not found, 5 goes to 2 and 7 goes to 3, leaving no gap. A negative
        // index is passed on unchanged for each child.
        if (parent->attach(child, next) && next >= 0) ++next;
    }
}

void ZuGraphics::onDetach(const std::shared_ptr<Task>& task) {
    int32_t elementType = 0, id = 0;
    ZG_CHECK(task->findInt("elementType", &elementType));
    ZG_CHECK(task->findInt("id", &id));
    ZUG_LOGI("[%s] %s : elementType : %d, id : %d", elementType, id);
    std::shared_ptr<Model> child;
    // As in onAttach, elementType is the type of the parent, but here id is that of the child: a
    // layer type with id 7 takes item I7 out of its layer.
    if (elementType == ZUCore::ELEMENT_LAYERGROUP) {
        child = findModel(ZUCore::ELEMENT_LAYER, id);
    } else if (elementType == ZUCore::ELEMENT_LAYER) {
        child = findModel(ZUCore::ELEMENT_ITEM, id);
    } else {
        return;
    }
    if (!child) {
        ZUG_LOGE("[%s] %s child is nullptr");
        return;
    }
    // The parent comes from the child's own link, so the sender does not have to name it. A child
    // without a living parent is logged and left as it is.
    std::shared_ptr<Node> parent = child->getParent().lock();
    if (!parent) {
        ZUG_LOGE("[%s] %s parent is nullptr");
        return;
    }
    parent->detach(child);
}

std::shared_ptr<Model> ZuGraphics::elementModel(const std::shared_ptr<ZUCore::Element>& element,
                                                const char* function) {
    if (!element) return nullptr;
    const int type = element->getElementType();
    std::shared_ptr<Model> model = findModel(type, element->getId());
    if (model) return model;
    // Only the three types that can have a model are logged as missing. For other types, and for a
    // null element, the result is null without a message, so callers have to check it.
    const char* text = type == ZUCore::ELEMENT_ITEM        ? "[%s] %s item is nullptr"
                       : type == ZUCore::ELEMENT_LAYER     ? "[%s] %s layer is nullptr"
                       : type == ZUCore::ELEMENT_LAYERGROUP ? "[%s] %s layerGroup is nullptr"
                                                            : nullptr;
    if (text) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, text, kLogModule, function);
    return nullptr;
}

std::shared_ptr<Animation> ZuGraphics::taskAnimation(const std::shared_ptr<Task>& task,
                                                     std::shared_ptr<ZUCore::Element>* element, const char* function) {
    std::shared_ptr<void> elementPtr;
    int32_t animationId = 0;
    // The element is handed back even when the animation is not found, and either may be null, so
    // callers test both. The animation is looked up by id when the task runs, so it must have been
    // created by an earlier task.
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    ZG_CHECK(task->findInt("animation", &animationId));
    *element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    std::shared_ptr<Animation> animation = mContext->getAnimationManager()->get(animationId);
    if (!animation) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s animation is nullptr", kLogModule, function);
    return animation;
}

void ZuGraphics::onAttachAnimation(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<ZUCore::Element> element;
    std::shared_ptr<Animation> animation = taskAnimation(task, &element, __func__);
    if (!animation || !element) return;
    std::shared_ptr<AnimationManager> animations = mContext->getAnimationManager();
    // An element of the manager type stands for no model: its animations go to the animation
    // manager's list for the user interface, which the loop in onAnimate advances.
    if (element->getElementType() == ZUCore::ELEMENT_MANAGER) {
        animations->attachUIAnimation(animation);
        return;
    }
    std::shared_ptr<Model> model = elementModel(element, __func__);
    if (!model) return;
    if (element->getElementType() == ZUCore::ELEMENT_LAYER &&
        animation->getAnimationType() == ANIMATION_TYPE_TRANSITION) {
        if (auto* layer = dynamic_cast<Layer*>(model.get())) {
            // The pointer cast is unchecked and rests on the type test above, so an animation that
            // reports the transition type must really be a TransitionAnimation. This path returns
            // without calling setTarget, unlike that of ordinary animations.
            layer->attachTransitionAnimation(std::static_pointer_cast<TransitionAnimation>(animation));
        }
        return;
    }
    model->attachAnimation(animation);
    animation->setTarget(model);
}

void ZuGraphics::onDetachAnimation(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<ZUCore::Element> element;
    std::shared_ptr<Animation> animation = taskAnimation(task, &element, __func__);
    if (!animation || !element) return;
    std::shared_ptr<AnimationManager> animations = mContext->getAnimationManager();
    if (element->getElementType() == ZUCore::ELEMENT_MANAGER) {
        animations->detachUIAnimation(animation);
        return;
    }
    if (std::shared_ptr<Model> model = elementModel(element, __func__)) model->detachAnimation(animation);
}

void ZuGraphics::onClearAnimations(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<void> elementPtr;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    if (!element) return;
    if (element->getElementType() == ZUCore::ELEMENT_MANAGER) {
        mContext->getAnimationManager()->clearUIAnimations();
        return;
    }
    if (std::shared_ptr<Model> model = elementModel(element, __func__)) model->clearAnimations();
}

// The user-interface animation loop.

void ZuGraphics::onStartAnimation() {
    ZUG_LOGI("[%s] %s");
    // Stopping the earlier callback keeps a repeated start from leaving two sources of ticks
    // running side by side.
    if (mAnimationCallback) mAnimationCallback->stop();
    mAnimationCallback = std::make_shared<ZUUtils::RendererCallback>(newTask(kWhatAnimate));
    const int err = mAnimationCallback->init(kAnimationFps);
    if (err != 0) {
        ZUG_LOGE("[%s] %s mAnimationCallback->init failed err %d", err);
        return;
    }
    // Ticks are handled on this same thread, so none can be processed before this method returns,
    // and the two assignments below are in place for the first one. A start time of 0 means that
    // no frame has been drawn yet.
    mAnimationCallback->start();
    mAnimationStartTime = 0;
    mAnimating.store(true);
}

void ZuGraphics::onAnimate(const std::shared_ptr<Task>& tick) {
    // Ticks still in the queue when the loop was cancelled end here.
    if (!mAnimating.load()) return;
    // Ticks posted while the last frame was being drawn (one that took longer than a tick, on a window slow to
    // give buffers back) are dropped, so that they cannot pile up ahead of the other tasks of this thread.
    int64_t tickTimeUs = 0;
    // With ticks about 16667 us apart and a frame that ended at 50000, those stamped 16667 and
    // 33333 are dropped, and one stamped 50001 is drawn. This needs tick stamps taken from the
    // same clock as GetNowUs. A tick without a stamp is drawn.
    if (tick->findLong(ZUUtils::RendererCallback::kTickTimeUs, &tickTimeUs) && tickTimeUs < mAnimationFrameEndUs) {
        return;
    }
    applyPendingViewport(__func__);
    const int64_t now = VUVurevoruvo::Looper::GetNowUs() / 1000;
    // The first drawn tick sets the start, so its elapsed time is 0. Later frames measure real
    // milliseconds instead of counting ticks: from a start at 5000, a frame at 5250 shows the
    // animation at 250, however many ticks were dropped in between.
    if (mAnimationStartTime == 0) mAnimationStartTime = now;
    const int64_t elapsed = now - mAnimationStartTime;
    mAnimationLastTime = now;
    std::shared_ptr<FrameBuffer> screen = mContext->getScreenBuffer();
    screen->bind(nullptr);
    std::shared_ptr<Scene> scene = mContext->getSceneManager()->getCurrentScene();
    // The scene is first brought to mSeekTime, which stays the same during the loop unless a seek
    // or render task changes it. The animations are then advanced by the elapsed time and the
    // result is drawn; drawing any earlier would show the previous step.
    if (scene) scene->update(static_cast<long>(mSeekTime));
    mContext->getAnimationManager()->animate(static_cast<long>(elapsed));
    if (scene) scene->render();
    mContext->getStorageManager()->swapBuffers(static_cast<long>(mSeekTime));
    screen->unbind();
    // Taken after the swap, so that time spent waiting for a window buffer counts as part of the
    // frame when stale ticks are sorted out.
    mAnimationFrameEndUs = VUVurevoruvo::Looper::GetNowUs();
    ZUG_LOGI("[%s] %s animateTime : %ld, seekTime : %ld", static_cast<long>(elapsed), static_cast<long>(mSeekTime));
}

void ZuGraphics::onCancelAnimation() {
    ZUG_LOGI("[%s] %s");
    if (mAnimationCallback) {
        // The source is stopped before the flag is cleared, and ticks that are already queued are
        // then dropped by the check in onAnimate. Resetting the times lets the next start begin
        // from 0 again.
        mAnimationCallback->stop();
        mAnimationCallback.reset();
        mAnimating.store(false);
        mAnimationStartTime = 0;
        mAnimationLastTime = 0;
        mAnimationFrameEndUs = 0;
    }
    // The user-interface animations are cleared even when there was no callback to stop.
    mContext->getAnimationManager()->clearUIAnimations();
}

// Captures: the caller owns the returned buffer and releases it with array delete.

void ZuGraphics::onCaptureLatestFrame(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    int32_t width = 0, height = 0;
    ZG_CHECK(task->findInt("width", &width));
    ZG_CHECK(task->findInt("height", &height));
    // A refused size leaves the buffer null: the capture is skipped, but the reply is still sent,
    // as the caller is waiting for it.
    uint8_t* buffer = newCaptureBuffer(width, height, 4);
    if (buffer) mContext->getStorageManager()->captureLatestFrame(width, height, reinterpret_cast<char*>(buffer));
    replyBuffer(replyID, buffer);
    ZUG_LOGI("[%s] %s is finished");
}

void ZuGraphics::onCaptureAnimatedFrame(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    std::shared_ptr<void> elementPtr;
    int32_t width = 0, height = 0;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    ZG_CHECK(task->findInt("width", &width));
    ZG_CHECK(task->findInt("height", &height));
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    uint8_t* buffer = newCaptureBuffer(width, height, 4);
    // The element is looked up as an item whatever type it reports. When no such item exists, the
    // reply carries the buffer still filled with zeros, not null.
    std::shared_ptr<Model> model = element ? findModel(ZUCore::ELEMENT_ITEM, element->getId()) : nullptr;
    if (buffer && model) {
        mContext->getStorageManager()->captureAnimatedFrame(model, width, height, reinterpret_cast<char*>(buffer));
    }
    replyBuffer(replyID, buffer);
    ZUG_LOGI("[%s] %s is finished");
}

void ZuGraphics::onCaptureStaticDoodle(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    std::shared_ptr<void> elementPtr;
    int32_t width = 0, height = 0;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    ZG_CHECK(task->findInt("width", &width));
    ZG_CHECK(task->findInt("height", &height));
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    std::shared_ptr<Model> model = element ? findModel(ZUCore::ELEMENT_ITEM, element->getId()) : nullptr;
    std::shared_ptr<Content> content = model ? model->getContent() : nullptr;
    // The content has to be known before the buffer is made, since its colour type decides the
    // size of a pixel. This early exit still replies, so that the caller does not stay blocked.
    if (!content) {
        ZUG_LOGE("[%s] %s doodle item or its content is nullptr");
        replyBuffer(replyID, nullptr);
        return;
    }
    // Colour as bytes for an SDR doodle, half floats otherwise, then the one-byte mask.
    const size_t colourBytes = content->getContentColorType() == DISPLAY_COLOR_SDR ? 4 : 8;
    // The region is read from the screen-sized doodle container.
    std::shared_ptr<FrameBuffer> screen = mContext->getScreenBuffer();
    // For 100 x 50 pixels this is 5000 x (4 + 1) = 25000 bytes for an SDR doodle and 5000 x (8 +
    // 1) = 45000 otherwise. The limit is the screen buffer's size, not kMaxSize.
    uint8_t* buffer = newCaptureBuffer(width, height, colourBytes, 1, screen->getWidth(), screen->getHeight());
    if (buffer) mContext->getStorageManager()->captureStaticDoodle(model, width, height, reinterpret_cast<char*>(buffer));
    replyBuffer(replyID, buffer);
}

void ZuGraphics::onCaptureGlimraFrame(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    std::shared_ptr<void> elementPtr;
    int32_t width = 0, height = 0, centerX = 0, centerY = 0;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    ZG_CHECK(task->findInt("width", &width));
    ZG_CHECK(task->findInt("height", &height));
    ZG_CHECK(task->findInt("centerX", &centerX));
    ZG_CHECK(task->findInt("centerY", &centerY));
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    std::shared_ptr<Model> model = element ? findModel(ZUCore::ELEMENT_ITEM, element->getId()) : nullptr;
    uint8_t* buffer = nullptr;
    ZUCore::GlimraColorFormat format = ZUCore::GLIMRA_COLOR_FORMAT_NO_BUFFER;
    // An element that names an existing item gets no pixels: the reply holds a null buffer and the
    // NO_BUFFER format. The screen is captured when the element is null or no item has its id.
    if (model) {
        ZUG_LOGI("[%s] %s Item : %s", model->getName().c_str());
    } else {
        ZUG_LOGI("[%s] %s FullScreen");
        std::shared_ptr<FrameBuffer> screen = mContext->getScreenBuffer();
        buffer = newCaptureBuffer(width, height, 4, 0, screen->getWidth(), screen->getHeight());
        if (buffer) {
            mContext->getStorageManager()->captureGlimraFrame(static_cast<long>(mSeekTime), width, height, centerX,
                                                              centerY, reinterpret_cast<char*>(buffer));
        }
        // This format packs three 10-bit colours and a 2-bit alpha into the four bytes a pixel
        // allotted above. It is reported for a refused size too, so a caller has to test the
        // buffer and not the format.
        format = ZUCore::GLIMRA_COLOR_FORMAT_RGBA1010102;
    }
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->setInt("inputColorFormat", format);
    reply->setPointer("buffer", buffer);
    reply->postReply(replyID);
}

// Doodle input.

std::shared_ptr<DoodleModel> ZuGraphics::doodleModel(const std::shared_ptr<Task>& task, const char* function,
                                                     std::shared_ptr<ZUCore::DoodleStroke>* stroke) {
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s", kLogModule, function);
    std::shared_ptr<void> elementPtr;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    // Only start and attach tasks carry a stroke. The other callers pass null here, because asking
    // for a field that was never set would abort in the check.
    if (stroke) {
        std::shared_ptr<void> strokePtr;
        ZG_CHECK(task->findSharedPtr("stroke", &strokePtr));
        *stroke = std::static_pointer_cast<ZUCore::DoodleStroke>(strokePtr);
    }
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    const int id = element ? element->getId() : -1;
    // The dynamic cast also filters by kind: an item that exists but is not a doodle gives null,
    // like one that is missing. The id -1 appears only in the log, for a null element.
    std::shared_ptr<DoodleModel> model =
        element ? std::dynamic_pointer_cast<DoodleModel>(findModel(ZUCore::ELEMENT_ITEM, id)) : nullptr;
    if (!model) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s DoodleItem is nullptr : %d", kLogModule, function, id);
    return model;
}

void ZuGraphics::onDoodleTask(const std::shared_ptr<Task>& task) {
    const uint32_t what = task->what();
    const bool withStroke = what == kWhatStartDoodle || what == kWhatAttachStroke;
    static const char* const kNames[] = {"onStartDoodle", "onDrawDoodle", "onFinishDoodle", "onAttachStroke",
                                         "onDetachStroke", "onSaveDoodle", "onLoadDoodle"};
    std::shared_ptr<ZUCore::DoodleStroke> stroke;
    // The name is found by the distance from kWhatStartDoodle, so the seven doodle codes must be
    // consecutive and in the order of the table. The draw code, one above the start code, gives
    // index 1 and "onDrawDoodle".
    std::shared_ptr<DoodleModel> model = doodleModel(task, kNames[what - kWhatStartDoodle], withStroke ? &stroke : nullptr);
    if (!model) return;
    switch (what) {
        case kWhatStartDoodle:
        case kWhatAttachStroke: {
            if (!stroke) return;
            // The conversion takes the diagonal of this model, so the stroke can only be converted
            // here, once the model has been found.
            std::shared_ptr<DoodleStroke> converted =
                mContext->getCoreConverter()->convertDoodleStroke(stroke, model->getDiagonal());
            if (what == kWhatStartDoodle) {
                model->startDoodle(converted);
            } else {
                model->addStroke(converted);
            }
            return;
        }
        case kWhatDrawDoodle: {
            std::shared_ptr<void> listPtr;
            ZG_CHECK(task->findSharedPtr("pointList", &listPtr));
            auto points = std::static_pointer_cast<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>(listPtr);
            // The points go into a new batch, which leaves the caller's list untouched.
            auto converted = std::make_shared<DoodleModel::PointBatch>();
            if (points) {
                converted->reserve(points->size());
                for (const auto& point : *points) {
                    std::shared_ptr<DoodlePoint> graphicsPoint = mContext->getCoreConverter()->convertDoodlePoint(point);
                    // Coordinates come from the caller's input: a non-finite point would poison the stroke.
                    if (graphicsPoint && graphicsPoint->isFinite()) converted->push_back(std::move(graphicsPoint));
                }
            }
            // Called even with an empty batch, which happens when the list is null or when no
            // point passed the checks above.
            model->drawDoodle(converted);
            return;
        }
        case kWhatFinishDoodle:
            model->finishDoodle();
            return;
        case kWhatDetachStroke:
            model->removeStroke();
            return;
        case kWhatSaveDoodle:
            model->saveDoodle();
            return;
        case kWhatLoadDoodle:
            model->loadDoodle();
            return;
        default:
            return;
    }
}

// Create and update alike: the converter makes the graphics object on first sight and fills it afterwards.
void ZuGraphics::onConvertElement(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> elementPtr;
    ZG_CHECK(task->findSharedPtr("element", &elementPtr));
    auto element = std::static_pointer_cast<ZUCore::Element>(elementPtr);
    if (!element) return;
    const char* function = task->what() == kWhatCreate ? "onCreate" : "onUpdate";
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] %s key : %d, type : %s", kLogModule, function, element->getId(),
                        ZUCore::Element::getElementTypeString(element->getElementType()).c_str());
    // Attach and animation tasks look objects up by id, so the create task of an element has to be
    // posted before the tasks that refer to it.
    mContext->getCoreConverter()->convert(element);
}

void ZuGraphics::onNotHandled(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    const bool awaited = task->senderAwaitsResponse(&replyID);
    ZUG_LOGD("[%s] %s task %d is not handled in this build", task->what());
    if (!awaited) return;
    auto reply = std::make_shared<Task>();
    reply->setInt("err", kErrRefused);
    reply->postReply(replyID);
}

}  // namespace ZUGraphics
