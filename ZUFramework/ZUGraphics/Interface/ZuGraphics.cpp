#define LOG_TAG "ZuGraphics"
#include "ZUGraphics/Interface/ZuGraphics.h"

#include <log/log.h>
#include <utils/ThreadDefs.h>

#include "GraphicsController.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/engine/AnimationManager.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/GraphicsLog.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/scene/Scene.h"

// Fatal checks of this object name its source as "ZUFramework/ZUGraphics/Interface/ZuGraphics".
#define ZG_STR2(x) #x
#define ZG_STR(x) ZG_STR2(x)
#define ZG_CHECK(condition)                                                                                 \
    LOG_ALWAYS_FATAL_IF(!(condition), "%s",                                                                 \
                        "ZUFramework/ZUGraphics/Interface/ZuGraphics:" ZG_STR(__LINE__) " CHECK(" #condition \
                        ") failed.")

namespace ZUGraphics {

using VUVurevoruvo::Task;

namespace {
constexpr const char* kLooperName = "ZuGraphics";
constexpr const char* kMainSceneName = "main";
}  // namespace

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

ZuGraphics::~ZuGraphics() {
    if (!mAnimating.load()) ZUG_LOGI("[%s] %s Animation is already stopped");
}

std::shared_ptr<Task> ZuGraphics::newTask(uint32_t what) {
    return std::make_shared<Task>(what, shared_from_this());
}

void ZuGraphics::post(const std::shared_ptr<Task>& task) { task->post(); }

int32_t ZuGraphics::postAndWait(const std::shared_ptr<Task>& task, std::shared_ptr<Task>* reply,
                                const char* operation) {
    if (mGraphicsThread.load() == std::this_thread::get_id()) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] %s would wait for its own thread", kLogModule,
                            operation);
        return kErrRefused;
    }
    return VUVurevoruvo::postAndAwaitResult(task, reply);
}

void ZuGraphics::replyTo(const std::shared_ptr<Task>& task, int32_t err) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    auto reply = std::make_shared<Task>();
    reply->setInt("err", err);
    reply->postReply(replyID);
}

// Lifecycle.

void ZuGraphics::setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) {
    mController = controller;
}

void ZuGraphics::initialize() {
    if (mLooper) return;
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, true, android::PRIORITY_FOREGROUND);
    mLooper->registerHandler(shared_from_this());
    post(newTask(kWhatInitialize));
}

void ZuGraphics::finalize() {
    cancelAnimation();
    if (mLooper) {
        if (postAndWait(newTask(kWhatFinalize), nullptr, __func__) != 0) ZUG_LOGE("[%s] %s failed");
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    ZUG_LOGI("[%s] %s end");
}

void ZuGraphics::notifyAnimationListener(const std::shared_ptr<Task>& task) {
    if (auto controller = mController.lock()) controller->notifyAnimationListener(task);
}

// Operations that only post.

void ZuGraphics::create(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatCreate);
    task->setSharedPtr("element", element);
    post(task);
}

void ZuGraphics::update(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatUpdate);
    task->setSharedPtr("element", element);
    post(task);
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
    if (!mAnimating.load()) post(newTask(kWhatStartAnimation));
}

void ZuGraphics::cancelAnimation() {
    if (mAnimating.load()) post(newTask(kWhatCancelAnimation));
}

void ZuGraphics::attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = newTask(kWhatAttachAnimation);
    task->setSharedPtr("element", element);
    task->setInt("animation", animationId);
    post(task);
}

void ZuGraphics::detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    auto task = newTask(kWhatDetachAnimation);
    task->setSharedPtr("element", element);
    task->setInt("animation", animationId);
    post(task);
}

void ZuGraphics::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatClearAnimations);
    task->setSharedPtr("element", element);
    post(task);
}

void ZuGraphics::startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                             const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    auto task = newTask(kWhatStartDoodle);
    task->setSharedPtr("element", element);
    task->setSharedPtr("stroke", stroke);
    post(task);
}

void ZuGraphics::drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                            const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) {
    auto task = newTask(kWhatDrawDoodle);
    task->setSharedPtr("element", element);
    task->setSharedPtr("pointList", pointList);
    post(task);
}

void ZuGraphics::finishDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatFinishDoodle);
    task->setSharedPtr("element", element);
    post(task);
}

void ZuGraphics::attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                              const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    auto task = newTask(kWhatAttachStroke);
    task->setSharedPtr("element", element);
    task->setSharedPtr("stroke", stroke);
    post(task);
}

void ZuGraphics::detachStroke(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatDetachStroke);
    task->setSharedPtr("element", element);
    post(task);
}

void ZuGraphics::saveDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatSaveDoodle);
    task->setSharedPtr("element", element);
    post(task);
}

void ZuGraphics::loadDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    auto task = newTask(kWhatLoadDoodle);
    task->setSharedPtr("element", element);
    post(task);
}

// Waiting operations.

void ZuGraphics::render(int64_t seekTime, const std::shared_ptr<std::vector<RenderTargetInfo>>& renderTargetList,
                        bool enableBlock) {
    auto task = newTask(kWhatRender);
    task->setLong("seekTime", seekTime);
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
    task->setPointer("graphicBuffer", graphicBuffer);
    task->setSharedPtr("colorAspect", colorAspect);
    task->setInt("bitDepth", bitDepth);
    std::shared_ptr<Task> response;
    if (postAndWait(task, &response, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return -1;
    }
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
    android::sp<android::GraphicBuffer>* result = nullptr;
    ZG_CHECK(response->findPointer("buffer", (void **) &result));
    return result ? *result : nullptr;
}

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
    auto task = newTask(kWhatCaptureAnimatedFrame);
    task->setSharedPtr("element", element);
    task->setInt("width", width);
    task->setInt("height", height);
    return awaitBuffer(task, __func__);
}

uint8_t* ZuGraphics::captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) {
    auto task = newTask(kWhatCaptureStaticDoodle);
    task->setSharedPtr("element", element);
    task->setInt("width", width);
    task->setInt("height", height);
    return awaitBuffer(task, __func__);
}

uint8_t* ZuGraphics::captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height,
                                        int centerX, int centerY, ZUCore::GlimraColorFormat& colorFormat) {
    auto task = newTask(kWhatCaptureGlimraFrame);
    task->setSharedPtr("element", element);
    task->setInt("width", width);
    task->setInt("height", height);
    task->setInt("centerX", centerX);
    task->setInt("centerY", centerY);
    std::shared_ptr<Task> response;
    if (postAndWait(task, &response, __func__) != 0) {
        ZUG_LOGE("[%s] %s failed");
        return nullptr;
    }
    ZUCore::GlimraColorFormat inputColorFormat = colorFormat;
    ZG_CHECK(response->findInt("inputColorFormat", (int *) &inputColorFormat));
    uint8_t* result = nullptr;
    ZG_CHECK(response->findPointer("buffer", (void **) &result));
    colorFormat = inputColorFormat;
    return result;
}

// Dispatch on the graphics thread.

void ZuGraphics::onTaskReceived(const std::shared_ptr<Task>& task) {
    mGraphicsThread.store(std::this_thread::get_id());
    const uint32_t what = task->what();
    if (what != kWhatInitialize && !mRunning.load()) {
        ZUG_LOGI("[%s] %s can't receive the task %d. Maybe ZuGraphic is already finalized. isRunning ? %d", what,
                 mRunning.load() ? 1 : 0);
        std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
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
        case kWhatCreate:
        case kWhatUpdate:
        case kWhatRemove:
        case kWhatAttach:
        case kWhatDetach:
        case kWhatCaptureLatestFrame:
        case kWhatCaptureAnimatedFrame:
        case kWhatCaptureStaticDoodle:
        case kWhatCaptureGlimraFrame:
        case kWhatAnimate:
        case kWhatCancelAnimation:
        case kWhatAttachAnimation:
        case kWhatDetachAnimation:
        case kWhatStartAnimation:
        case kWhatClearAnimations:
        case kWhatStartDoodle:
        case kWhatDrawDoodle:
        case kWhatFinishDoodle:
        case kWhatAttachStroke:
        case kWhatDetachStroke:
        case kWhatSaveDoodle:
        case kWhatLoadDoodle:
        case kWhatRequestExportOutputBuffer:
            onNotHandled(task);
            return;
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
        return;
    }
    mContext->getAnimationManager()->setAnimationListener(weak_from_this());
    auto sceneManager = mContext->getSceneManager();
    sceneManager->create(kMainSceneName);
    sceneManager->setCurrentScene(kMainSceneName);
    mRunning.store(true);
}

void ZuGraphics::onFinalize(const std::shared_ptr<Task>& task) {
    ZUG_LOGI("[%s] %s start");
    std::shared_ptr<VUVurevoruvo::ReplyToken> replyID;
    ZG_CHECK(task->senderAwaitsResponse(&replyID));
    mContext->finalize();
    mRunning.store(false);
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->postReply(replyID);
    ZUG_LOGI("[%s] %s end");
}

void ZuGraphics::onSeekTo(const std::shared_ptr<Task>& task) {
    ZG_CHECK(task->findLong("seekTime", &mSeekTime));
}

void ZuGraphics::onUpdateViewport(const std::shared_ptr<Task>& task) {
    ZG_CHECK(task->findInt("x", &mViewport.x));
    ZG_CHECK(task->findInt("y", &mViewport.y));
    ZG_CHECK(task->findInt("width", &mViewport.width));
    ZG_CHECK(task->findInt("height", &mViewport.height));
    mViewportUpdated = true;
}

void ZuGraphics::onRender(const std::shared_ptr<Task>& task) {
    int64_t time = 0;
    std::shared_ptr<void> targetList;
    ZG_CHECK(task->findLong("seekTime", &time));
    ZG_CHECK(task->findSharedPtr("renderTargetList", &targetList));
    ZUG_LOGI("[%s] %s seekTime : %ld", static_cast<long>(time));
    auto list = std::static_pointer_cast<std::vector<RenderTargetInfo>>(targetList);
    if (list && list->size() == 2) ZUG_LOGI("[%s] %s TransitionMode On");
    if (time == kSameFrameTimeMs) {
        ZUG_LOGI("[%s] %s same frame.");
    } else {
        mSeekTime = time;
    }
    auto scene = mContext->getSceneManager()->getCurrentScene();
    if (mViewportUpdated) {
        ZUG_LOGI("[%s] %s mViewportUpdated");
        mContext->setViewport(mViewport);
        if (scene) scene->resetGeometry();
        mViewportUpdated = false;
    }
    auto screen = mContext->getScreenBuffer();
    screen->bind(nullptr);
    auto storage = mContext->getStorageManager();
    if (list) {
        for (const RenderTargetInfo& info : *list) storage->setCurrentRenderTarget(info.pool, info.index);
    }
    if (scene) {
        scene->update(static_cast<long>(mSeekTime));
        scene->render();
    }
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
