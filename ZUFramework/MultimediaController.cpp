// Forwards playback, edit, export and analysis requests to one replaceable engine and passes the
// engine's events back to the framework controller. Each request takes its own shared reference to
// the engine under the mutex, releases the mutex and then calls, so the engine may be finalized or
// replaced meanwhile without being destroyed under the caller. Without an engine a request does
// nothing or returns a fixed fallback. Element edits take a second gate, which closes in
// pauseExport() and opens again in play() or initialize(). Of the settings, only the colour type
// is kept across engines.
#define LOG_TAG "MultimediaController"
#include "MultimediaController.h"

#include "FrameworkLog.h"
#include "ROVivazevazo/Common/PreviewInfo.h"
#include "ROVivazevazo/Interface/IRoVivazevazo.h"
#include "ZuFrameworkController.h"
#include "editmodel/Animation.h"
#include "editmodel/PreviewInfo.h"

namespace ZUFramework {

namespace {

// Created on first use, so a static initializer elsewhere can already set a factory. It is
// separate from mLock because the factory is shared by all the wrappers.
std::mutex& factoryLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: the controller thread reads it while exit() runs the destructors too.
MultimediaController::EngineFactory& engineFactory() {
    static auto* factory = new MultimediaController::EngineFactory();
    return *factory;
}

// A null animation counts as no transition, so callers may use animation->getId() after a true
// result without a null check of their own.
bool isTransition(const std::shared_ptr<ZUCore::Animation>& animation) {
    return animation && animation->getAnimationType() == ZUCore::ANIMATION_TRANSITION;
}

}  // namespace

// Takes effect at the next initialize(); an engine already running is kept.
void MultimediaController::setEngineFactory(const EngineFactory& factory) {
    std::lock_guard<std::mutex> l(factoryLock());
    engineFactory() = factory;
}

// The settings record is made once and never replaced, so each initialize() passes the same object
// to its engine. The engine itself comes only with initialize(): weak_from_this() is still empty
// in a constructor.
MultimediaController::MultimediaController() : mPreviewInfo(std::make_shared<ROVivazevazo::PreviewInfo>()) {
    ZUFW_LOGD_AS("MultimediaController", "[%s] %s");
}

// Finalizes an engine that is still present. The weak reference given to the engine in
// initialize() has already expired at this point.
MultimediaController::~MultimediaController() {
    ZUFW_LOGD_AS("~MultimediaController", "[%s] %s");
    finalize();
}

// Returns a copy of the pointer, which keeps the engine alive for the caller after the mutex is
// released. Null before initialize() and after finalize().
std::shared_ptr<ROVivazevazo::IRoVivazevazo> MultimediaController::engine() const {
    std::lock_guard<std::mutex> l(mLock);
    return mMultimedia;
}

// Reads mExportPaused without the mutex, so it belongs on the controller thread. Null has two
// meanings here: no engine, or a paused export.
std::shared_ptr<ROVivazevazo::IRoVivazevazo> MultimediaController::editableEngine() const {
    if (mExportPaused) return nullptr;
    return engine();
}

// Turns the weak reference into an owning one, so the controller cannot be destroyed during the
// notification. Null if it was never set or is already gone.
std::shared_ptr<ZuFrameworkController> MultimediaController::frameworkController() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFrameworkController.lock();
}

bool MultimediaController::hasEngine() const { return engine() != nullptr; }

void MultimediaController::initialize(int frameworkType, int viewMode, int numGraphicBuffers) {
    ZUFW_LOGD("[%s] %s");
    finalize();
    // The factory is copied under its lock and called after the lock is released, so a factory
    // that itself calls setEngineFactory() does not deadlock.
    EngineFactory factory;
    {
        std::lock_guard<std::mutex> l(factoryLock());
        factory = engineFactory();
    }
    std::shared_ptr<ROVivazevazo::IRoVivazevazo> multimedia =
        factory ? factory() : ROVivazevazo::createRoVivazevazo();
    {
        std::lock_guard<std::mutex> l(mLock);
        mMultimedia = multimedia;
    }
    // The engine may be null if the factory returned none; hasEngine() then stays false. The
    // controller is set before the start, so the engine knows where to send events from the
    // beginning. weak_from_this() needs this wrapper to be owned by a shared_ptr, otherwise the
    // engine gets an empty reference.
    if (multimedia) {
        multimedia->setController(weak_from_this());
        multimedia->initialize(static_cast<ROVivazevazo::FrameworkType>(frameworkType),
                               static_cast<ROVivazevazo::PlayMode>(viewMode), numGraphicBuffers, mPreviewInfo);
    }
    // A pause belongs to the previous engine. If the flag stayed set, edits to the new one would
    // be dropped until play().
    mExportPaused = false;
    ZUFW_LOGD("[%s] %s RoVivazevazo initialized");
}

void MultimediaController::finalize() {
    std::shared_ptr<ROVivazevazo::IRoVivazevazo> multimedia = engine();
    if (!multimedia) return;
    // Called without the mutex: an engine thread delivering an event takes it in
    // frameworkController(), and would block if it were held here. A second finalize() finds no
    // engine and returns early.
    multimedia->finalize();
    std::lock_guard<std::mutex> l(mLock);
    // Clears the member only if it still holds the engine just finalized. The guard is destroyed
    // before the local pointer, so if that is the last reference, the engine's destructor runs
    // with the mutex free.
    if (mMultimedia == multimedia) mMultimedia.reset();
}

// An expired handler, or one that is not a ZuFrameworkController, becomes null, and later events
// are dropped. Only a weak reference is stored, so the wrapper does not keep the controller alive.
void MultimediaController::setFrameworkController(const std::weak_ptr<VUVurevoruvo::TaskHandler>& controller) {
    std::shared_ptr<ZuFrameworkController> framework =
        std::dynamic_pointer_cast<ZuFrameworkController>(controller.lock());
    std::lock_guard<std::mutex> l(mLock);
    mFrameworkController = framework;
}

// Not remembered here: without an engine the call is lost, so it must follow initialize() and be
// repeated for each new engine. The same holds for setSolutionManager().
void MultimediaController::attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) {
    auto multimedia = engine();
    if (multimedia) multimedia->attachGraphicsInterface(graphics);
}

void MultimediaController::setSolutionManager(
    const std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager>& solutionManager) {
    auto multimedia = engine();
    if (multimedia) multimedia->setSolutionManager(solutionManager);
}

void MultimediaController::play() {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (!multimedia) return;
    multimedia->start();
    // Opens the gate for element edits again. Without an engine the early return leaves the flag
    // as it was.
    mExportPaused = false;
}

void MultimediaController::pause() {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->pause();
}

// Uses engine(), so seeking is not blocked by a paused export. The mode is cast unchecked and must
// be a SeekMode value.
void MultimediaController::seekTo(int64_t seekTimeMs, int seekMode) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->seekTo(seekTimeMs, static_cast<ROVivazevazo::SeekMode>(seekMode));
}

void MultimediaController::show(const std::shared_ptr<VUVurevoruvo::Task>& showTask) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->show(showTask);
}

void MultimediaController::supersedeShow() {
    auto multimedia = engine();
    if (multimedia) multimedia->supersedeShow();
}

// Edits made while the gate is closed are not queued, so the caller has to send them again later.
void MultimediaController::create(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = editableEngine();
    if (multimedia) multimedia->create(element);
}

void MultimediaController::update(const std::shared_ptr<ZUCore::Element>& element) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = editableEngine();
    if (multimedia) multimedia->update(element);
}

void MultimediaController::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                                  int index) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = editableEngine();
    if (multimedia) multimedia->attach(elementType, parentId, childList, index);
}

void MultimediaController::detach(int elementType, int id) {
    ZUFW_LOGD("[%s] %s enter");
    auto multimedia = editableEngine();
    // Both a missing engine and a paused export end here, with the same log line.
    if (!multimedia) {
        ZUFW_LOGE("[%s] %s multimedia engine is not set yet.");
        return;
    }
    multimedia->detach(elementType, id);
}

void MultimediaController::remove(int elementType, int id) {
    ZUFW_LOGD("[%s] %s enter");
    auto multimedia = editableEngine();
    if (multimedia) multimedia->remove(elementType, id);
}

void MultimediaController::attachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                                           const std::shared_ptr<ZUCore::Animation>& animation) {
    auto multimedia = editableEngine();
    // Other animation types are ignored silently, and the engine gets only the id. Detaching
    // applies the same test, using the type the animation has at that moment.
    if (!multimedia || !isTransition(animation)) return;
    multimedia->attachAnimation(element, animation->getId());
    ZUFW_LOGD("[%s] %s");
}

void MultimediaController::detachAnimation(const std::shared_ptr<ZUCore::Element>& element,
                                           const std::shared_ptr<ZUCore::Animation>& animation) {
    auto multimedia = editableEngine();
    if (!multimedia || !isTransition(animation)) return;
    multimedia->detachAnimation(element, animation->getId());
    ZUFW_LOGD("[%s] %s");
}

// Has no type test, since no single animation is given; the engine receives just the element.
void MultimediaController::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    auto multimedia = editableEngine();
    if (!multimedia) return;
    multimedia->clearAnimations(element);
    ZUFW_LOGD("[%s] %s");
}

int64_t MultimediaController::prepareVideoEncoder() {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    return multimedia ? multimedia->prepareVideoEncoder() : 0;
}

void MultimediaController::updatePreviewInfo(const std::shared_ptr<ZUCore::PreviewInfo>& previewInfo) {
    ZUFW_LOGD("[%s] %s");
    // Null leaves the stored colour type unchanged.
    if (!previewInfo) return;
    // Kept also without an engine: the next engine starts on this record, so its colour type must be current.
    mPreviewInfo->setColorType(static_cast<ROVivazevazo::DisplayColorType>(previewInfo->getColorType()));
    ZUFW_LOGD("[%s] %s previewInfo : %d ", static_cast<int>(mPreviewInfo->getColorType()));
}

void MultimediaController::updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo,
                                            bool updateOriginalInfo) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (!multimedia) return;
    multimedia->updateExportInfo(exportInfo, updateOriginalInfo);
    ZUFW_LOGD("[%s] %s");
}

int64_t MultimediaController::pauseExport() {
    constexpr int64_t kNoPausedTimeMs = -1;
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (!multimedia) return kNoPausedTimeMs;
    int64_t pausedTime = multimedia->pauseExport();
    // Set whatever time the engine returned, even a negative one. With a result of 4200 the caller
    // gets 4200 and edits are blocked; without an engine it gets -1 and the flag does not change.
    mExportPaused = true;
    return pausedTime;
}

void MultimediaController::resumeExport(int64_t time) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (!multimedia) return;
    // Edits stay dropped until the next play: the context update the app sends after a resume rebuilds the new
    // graphics engine, while the multimedia timeline kept every element across the pause.
    multimedia->resumeExport(time);
}

bool MultimediaController::isVideoRewritable() {
    auto multimedia = engine();
    return multimedia ? multimedia->isVideoRewritable() : false;
}

bool MultimediaController::isDirty() {
    auto multimedia = engine();
    return multimedia ? multimedia->isDirty() : false;
}

// The fallback 0 is also a possible position, so only hasEngine() tells the two apart.
int64_t MultimediaController::getCurrentMediaPosition() {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    return multimedia ? multimedia->getCurrentMediaPosition() : 0;
}

void MultimediaController::updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (!multimedia) return;
    multimedia->updateAnalyzeInfo(analyzeInfo);
    ZUFW_LOGD("[%s] %s");
}

void MultimediaController::startAnalyze() {
    ZUFW_LOGD("[%s] %s enter");
    auto multimedia = engine();
    if (multimedia) multimedia->startAnalyze();
}

void MultimediaController::stopAnalyze() {
    ZUFW_LOGD("[%s] %s enter");
    auto multimedia = engine();
    if (multimedia) multimedia->stopAnalyze();
}

// Unlike pauseExport() this sets no flag, so element edits still pass. The fallback -1 differs
// from a pause at time 0.
int64_t MultimediaController::pauseAnalyze() {
    constexpr int64_t kNoPausedTimeMs = -1;
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    return multimedia ? multimedia->pauseAnalyze() : kNoPausedTimeMs;
}

void MultimediaController::resumeAnalyze(int64_t time) {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->resumeAnalyze(time);
}

int64_t MultimediaController::getCurrentAnalyzedPosition() {
    ZUFW_LOGD("[%s] %s");
    auto multimedia = engine();
    return multimedia ? multimedia->getCurrentAnalyzedPosition() : 0;
}

// The portrait video calls use engine(), so they get through during a paused export. The reference
// is non-const, so the caller must pass a named shared_ptr.
void MultimediaController::changePortraitVideoFocus(int itemId,
                                                    std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) {
    ZUFW_LOGI("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->changePortraitVideoFocus(itemId, detectionInfo);
}

void MultimediaController::changePortraitVideoFocus(int itemId, int focusX, int focusY) {
    ZUFW_LOGI("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->changePortraitVideoFocus(itemId, focusX, focusY);
}

void MultimediaController::changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrames) {
    ZUFW_LOGI("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->changePortraitVideoKeyFrame(itemId, keyFrames);
}

void MultimediaController::changePortraitVideoKeyFrameList(int itemId,
                                                           std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) {
    ZUFW_LOGI("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->changePortraitVideoKeyFrameList(itemId, keyFrameList);
}

void MultimediaController::deletePortraitVideoKeyFrame(int itemId, int keyFrameId) {
    ZUFW_LOGI("[%s] %s");
    auto multimedia = engine();
    if (multimedia) multimedia->deletePortraitVideoKeyFrame(itemId, keyFrameId);
}

// Runs the listener without the mutex, so it may call back into this wrapper. Without a live
// controller the task is dropped.
void MultimediaController::notifyControllerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    auto controller = frameworkController();
    if (controller) controller->notifyMultimediaListener(task);
}

void MultimediaController::notifyAnalyzerListener(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    auto controller = frameworkController();
    if (controller) controller->notifyAnalyzerListener(task);
}

void MultimediaController::notifyPortraitVideoListener(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    auto controller = frameworkController();
    if (controller) controller->notifyPortraitVideoListener(task);
}

}  // namespace ZUFramework
