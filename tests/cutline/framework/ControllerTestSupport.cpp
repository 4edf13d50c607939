/*
 * Replaces the multimedia and graphics engines with doubles that record their calls, and drives
 * the controller on top of them. The harness installs factories, so each engine a wrapper asks for
 * is a double writing to one shared call log, which makes the order between both engines testable.
 * Events run the other way, from a double through its wrapper and the controller to the recording
 * listener. Engine threads and the test thread share this data, so it is kept under mutexes. The
 * fixture makes the harness before the controller and destroys it after, and sync() must come
 * before results are read.
 */
#include "ControllerTestSupport.h"

#include <platform/SurfaceRegistry.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "ROVivazevazo/Common/PreviewInfo.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Element.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/ZuCoreContext.h"

namespace cutlinetest {

using VUVurevoruvo::Task;

// ---- call log

void CallLog::add(const std::string& call) {
    {
        // The inner block ends the lock before the notification, so a woken waiter can take the
        // mutex at once.
        std::lock_guard<std::mutex> l(mLock);
        mCalls.push_back(call);
    }
    mChanged.notify_all();
}

// Returns a copy, so a caller can walk through it while engine threads go on adding calls.
std::vector<std::string> CallLog::calls() const {
    std::lock_guard<std::mutex> l(mLock);
    return mCalls;
}

std::vector<std::string> CallLog::matching(const std::string& prefix) const {
    std::vector<std::string> result;
    for (const auto& call : calls()) {
        // compare() stops at the end of a call shorter than the prefix, which then simply does not
        // match. An empty prefix matches every call.
        if (call.compare(0, prefix.size(), prefix) == 0) result.push_back(call);
    }
    return result;
}

// Counts calls whose whole text is equal; each comparison adds 0 or 1. To find calls whatever
// their arguments, use matching().
size_t CallLog::count(const std::string& call) const {
    size_t n = 0;
    for (const auto& c : calls()) n += (c == call);
    return n;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> l(mLock);
    mCalls.clear();
}

// Returns at once if the predicate already holds, and false if it still does not after kWait. The
// predicate runs with mLock held, so it must look only at the vector it is given: calling a method
// of this log from it would lock the same mutex twice.
bool CallLog::waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate) const {
    std::unique_lock<std::mutex> l(mLock);
    return mChanged.wait_for(l, kWait, [&] { return predicate(mCalls); });
}

// Gives type and id, so an element of type 1 with id 5 becomes "1:5". The log holds this text and
// not the element, so an entry stays as it was at the time of the call.
std::string describe(const std::shared_ptr<ZUCore::Element>& element) {
    if (!element) return "null";
    return std::to_string(static_cast<int>(element->getElementType())) + ":" + std::to_string(element->getId());
}

namespace {

// The numbers 7 and 8 give "[7,8]". A null list and an empty one both give "[]", so the log cannot
// tell them apart.
std::string listText(const std::shared_ptr<std::vector<int>>& list) {
    std::string text = "[";
    if (list) {
        for (size_t i = 0; i < list->size(); ++i) text += (i ? "," : "") + std::to_string((*list)[i]);
    }
    return text + "]";
}

// Fills the four keys that readEvent() reads back on the listener side. extension2 is stored as a
// long, since it can carry 64-bit values.
std::shared_ptr<Task> newEvent(int type, int detail, int extension, int64_t extension2) {
    auto event = std::make_shared<Task>();
    event->setInt("type", type);
    event->setInt("detail", detail);
    event->setInt("extension", extension);
    event->setLong("extension2", extension2);
    return event;
}

}  // namespace

// ---- multimedia double

std::shared_ptr<ZUFramework::MultimediaController> FakeMultimedia::controller() const {
    std::lock_guard<std::mutex> l(mLock);
    // Null once the wrapper is gone. Otherwise the returned pointer keeps the wrapper alive while
    // an event is being delivered.
    return mController.lock();
}

void FakeMultimedia::emitEvent(int type, int detail, int extension, int64_t extension2) {
    auto wrapper = controller();
    // controller() has already released mLock here. That matters because the notification may lead
    // back into this double, whose methods take the same mutex.
    if (wrapper) wrapper->notifyControllerListener(newEvent(type, detail, extension, extension2));
}

void FakeMultimedia::emitAnalyzerEvent(int type) {
    auto wrapper = controller();
    if (wrapper) wrapper->notifyAnalyzerListener(newEvent(type, 0, 0, 0));
}

void FakeMultimedia::emitPortraitVideoEvent() {
    auto wrapper = controller();
    auto event = std::make_shared<Task>();
    // The event wraps a second, empty task under the key "task"; the recording listener only
    // counts such events.
    event->setTask("task", std::make_shared<Task>());
    if (wrapper) wrapper->notifyPortraitVideoListener(event);
}

// This getter and those below take mLock because the values are set by engine calls that may run
// on another thread.
bool FakeMultimedia::lastSkipOptimization() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastSkipOptimization;
}

int FakeMultimedia::stopAnalyzeCount() const {
    std::lock_guard<std::mutex> l(mLock);
    return mStopAnalyzeCount;
}

// Hands out the very object received in initialize, not a copy, so later changes made to it by the
// wrapper are visible to the test.
std::shared_ptr<ROVivazevazo::PreviewInfo> FakeMultimedia::previewInfo() const {
    std::lock_guard<std::mutex> l(mLock);
    return mPreviewInfo;
}

// Stays weak, so a test can check whether the graphics engine still lives without prolonging its
// life.
std::weak_ptr<ZUGraphics::IGraphics> FakeMultimedia::graphicsInterface() const {
    std::lock_guard<std::mutex> l(mLock);
    return mGraphics;
}

std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager> FakeMultimedia::solutionManager() const {
    std::lock_guard<std::mutex> l(mLock);
    return mSolutionManager;
}

std::shared_ptr<ZUCore::Element> FakeMultimedia::lastElement() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastElement;
}

void FakeMultimedia::setController(const std::weak_ptr<ZUFramework::MultimediaController>& controller) {
    std::lock_guard<std::mutex> l(mLock);
    // Held weakly, so the double does not keep its wrapper alive.
    mController = controller;
}

void FakeMultimedia::initialize(ROVivazevazo::FrameworkType frameworkType, ROVivazevazo::PlayMode viewMode,
                                int numGraphicBuffers, const std::shared_ptr<ROVivazevazo::PreviewInfo>& previewInfo) {
    {
        // The value is stored before the call is logged, here and in the other methods that do
        // both. A test that waits for the log entry can therefore read the value right away.
        std::lock_guard<std::mutex> l(mLock);
        mPreviewInfo = previewInfo;
    }
    log("initialize(" + std::to_string(static_cast<int>(frameworkType)) + ":" +
        std::to_string(static_cast<int>(viewMode)) + ":" + std::to_string(numGraphicBuffers) + ")");
}

void FakeMultimedia::finalize() { log("finalize"); }

void FakeMultimedia::attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mGraphics = graphics;
    }
    // Judged at the time of the call: "set" means that the graphics engine was alive then.
    log(std::string("attachGraphicsInterface(") + (graphics.expired() ? "empty" : "set") + ")");
}

void FakeMultimedia::start() { log("start"); }
void FakeMultimedia::pause() { log("pause"); }

void FakeMultimedia::seekTo(int64_t seekTimeMs, ROVivazevazo::SeekMode seekMode) {
    log("seekTo(" + std::to_string(seekTimeMs) + ":" + std::to_string(static_cast<int>(seekMode)) + ")");
}

void FakeMultimedia::show(const std::shared_ptr<Task>& showTask) {
    // Starts as false because the result of findBool is not checked.
    bool skip = false;
    showTask->findBool("skipOptimization", &skip);
    {
        std::lock_guard<std::mutex> l(mLock);
        mLastSkipOptimization = skip;
    }
    log(std::string("show(") + (skip ? "1" : "0") + ")");
}

void FakeMultimedia::create(const std::shared_ptr<ZUCore::Element>& element) {
    {
        std::lock_guard<std::mutex> l(mLock);
        // Keeps the pointer only, so a test sees the element as it is now, while the log keeps the
        // type and id it had at the call.
        mLastElement = element;
    }
    log("create(" + describe(element) + ")");
}

void FakeMultimedia::update(const std::shared_ptr<ZUCore::Element>& element) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mLastElement = element;
    }
    log("update(" + describe(element) + ")");
}

void FakeMultimedia::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                            int index) {
    // Children 7 and 8 put under parent 5 of type 1 at index 0 give "attach(1:5:[7,8]:0)".
    log("attach(" + std::to_string(elementType) + ":" + std::to_string(parentId) + ":" + listText(childList) + ":" +
        std::to_string(index) + ")");
}

void FakeMultimedia::detach(int elementType, int id) {
    log("detach(" + std::to_string(elementType) + ":" + std::to_string(id) + ")");
}

void FakeMultimedia::remove(int elementType, int id) {
    log("remove(" + std::to_string(elementType) + ":" + std::to_string(id) + ")");
}

void FakeMultimedia::attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    log("attachAnimation(" + describe(element) + ":" + std::to_string(animationId) + ")");
}

void FakeMultimedia::detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    log("detachAnimation(" + describe(element) + ":" + std::to_string(animationId) + ")");
}

void FakeMultimedia::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    log("clearAnimations(" + describe(element) + ")");
}

// Answers with the handle the test stored in encoderSurface. It is read without mLock, so it
// should be set in configureMultimedia, before the engine is in use.
int64_t FakeMultimedia::prepareVideoEncoder() {
    log("prepareVideoEncoder");
    return encoderSurface;
}

void FakeMultimedia::updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& /*exportInfo*/,
                                      bool updateOriginalInfo) {
    // Only the flag is recorded; the export settings themselves are not kept.
    log(std::string("updateExportInfo(") + (updateOriginalInfo ? "1" : "0") + ")");
}

// Returns the time the test chose in exportPausedTime, so it can check how the controller passes
// it on.
int64_t FakeMultimedia::pauseExport() {
    log("pauseExport");
    return exportPausedTime;
}

void FakeMultimedia::resumeExport(int64_t timeMs) { log("resumeExport(" + std::to_string(timeMs) + ")"); }

bool FakeMultimedia::isVideoRewritable() {
    log("isVideoRewritable");
    return rewritable;
}

void FakeMultimedia::updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& /*analyzeInfo*/) {
    log("updateAnalyzeInfo");
}

void FakeMultimedia::startAnalyze() { log("startAnalyze"); }

void FakeMultimedia::stopAnalyze() {
    // Not logged: the fixture uses stopAnalyze as its barrier.
    std::lock_guard<std::mutex> l(mLock);
    // The calls are counted instead. An entry in the log for each sync() would break every test
    // that compares the complete call list.
    ++mStopAnalyzeCount;
}

int64_t FakeMultimedia::pauseAnalyze() {
    log("pauseAnalyze");
    return analyzePausedTime;
}

void FakeMultimedia::resumeAnalyze(int64_t timeMs) { log("resumeAnalyze(" + std::to_string(timeMs) + ")"); }

void FakeMultimedia::setSolutionManager(
    const std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager>& solutionManager) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mSolutionManager = solutionManager;
    }
    log("setSolutionManager");
}

void FakeMultimedia::changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& /*info*/) {
    // The word "detection" tells this overload from the one with coordinates, which logs for
    // example "focus(5:10:20)".
    log("focus(" + std::to_string(itemId) + ":detection)");
}

void FakeMultimedia::changePortraitVideoFocus(int itemId, int focusX, int focusY) {
    log("focus(" + std::to_string(itemId) + ":" + std::to_string(focusX) + ":" + std::to_string(focusY) + ")");
}

void FakeMultimedia::changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& /*keyFrame*/) {
    log("keyFrame(" + std::to_string(itemId) + ")");
}

void FakeMultimedia::changePortraitVideoKeyFrameList(int itemId,
                                                     std::shared_ptr<ZUCore::_tag_metaKeyFrame>& /*list*/) {
    log("keyFrameList(" + std::to_string(itemId) + ")");
}

void FakeMultimedia::deletePortraitVideoKeyFrame(int itemId, int keyFrameId) {
    log("deleteKeyFrame(" + std::to_string(itemId) + ":" + std::to_string(keyFrameId) + ")");
}

// ---- graphics double

void FakeGraphics::emitAnimationEvent() {
    // The pointer is taken inside the lock and used outside it, so a callback that comes back into
    // this double does not block on mLock.
    std::shared_ptr<ZUFramework::GraphicsController> wrapper;
    {
        std::lock_guard<std::mutex> l(mLock);
        wrapper = mController.lock();
    }
    auto event = std::make_shared<Task>();
    // Fixed values will do, because the recording listener only counts animation events.
    event->setInt("status", 0);
    event->setInt("id", 1);
    event->setInt("type", 0);
    event->setFloat("value", 0.5f);
    if (wrapper) wrapper->notifyAnimationListener(event);
}

std::shared_ptr<ZUCore::Element> FakeGraphics::lastElement() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastElement;
}

std::shared_ptr<ZUCore::DoodleStroke> FakeGraphics::lastStroke() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastStroke;
}

std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>> FakeGraphics::lastPointList() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLastPointList;
}

// Takes mLock itself, so callers must not hold it. Methods that also store a stroke or a point
// list therefore call this first and lock again afterwards.
void FakeGraphics::keep(const std::shared_ptr<ZUCore::Element>& element) {
    std::lock_guard<std::mutex> l(mLock);
    mLastElement = element;
}

uint8_t* FakeGraphics::buffer(int width, int height) {
    if (!captureSucceeds) return nullptr;
    constexpr size_t kBytesPerPixel = 4;
    // The trailing () fills the buffer with zeros. A size of 0 or less counts as 1, so 4 x 4 gives
    // 64 bytes and 0 x 4 gives 16. The factors are widened to size_t before they are multiplied.
    // The caller owns the array and must free it with delete[].
    return new uint8_t[static_cast<size_t>(width > 0 ? width : 1) * static_cast<size_t>(height > 0 ? height : 1) *
                       kBytesPerPixel]();
}

void FakeGraphics::setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) {
    std::lock_guard<std::mutex> l(mLock);
    mController = controller;
}

void FakeGraphics::initialize() { log("initialize"); }
void FakeGraphics::finalize() { log("finalize"); }

void FakeGraphics::render(int64_t seekTime,
                          const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>& renderTargetList,
                          bool enableBlock) {
    std::string targets;
    // A null list leaves the target text empty. Two targets would read "{0,1}{0,2}" with nothing
    // between them.
    if (renderTargetList) {
        for (const auto& target : *renderTargetList) {
            targets += "{" + std::to_string(static_cast<int>(target.pool)) + "," + std::to_string(target.index) + "}";
        }
    }
    log("render(" + std::to_string(seekTime) + ":" + targets + ":" + (enableBlock ? "1" : "0") + ")");
}

void FakeGraphics::create(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("create(" + describe(element) + ")");
}

void FakeGraphics::update(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("update(" + describe(element) + ")");
}

void FakeGraphics::remove(int elementType, int id) {
    log("remove(" + std::to_string(elementType) + ":" + std::to_string(id) + ")");
}

void FakeGraphics::attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                          int index) {
    log("attach(" + std::to_string(elementType) + ":" + std::to_string(parentId) + ":" + listText(childList) + ":" +
        std::to_string(index) + ")");
}

void FakeGraphics::detach(int elementType, int id) {
    log("detach(" + std::to_string(elementType) + ":" + std::to_string(id) + ")");
}

void FakeGraphics::seekTo(int64_t seekTime) { log("seekTo(" + std::to_string(seekTime) + ")"); }

void FakeGraphics::updateViewport(int x, int y, int width, int height) {
    log("updateViewport(" + std::to_string(x) + ":" + std::to_string(y) + ":" + std::to_string(width) + ":" +
        std::to_string(height) + ")");
}

void FakeGraphics::animate() { log("animate"); }
void FakeGraphics::cancelAnimation() { log("cancelAnimation"); }

void FakeGraphics::attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    keep(element);
    log("attachAnimation(" + describe(element) + ":" + std::to_string(animationId) + ")");
}

void FakeGraphics::detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) {
    keep(element);
    log("detachAnimation(" + describe(element) + ":" + std::to_string(animationId) + ")");
}

void FakeGraphics::clearAnimations(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("clearAnimations(" + describe(element) + ")");
}

uint8_t* FakeGraphics::captureLatestFrame(int width, int height) {
    // Logged before the buffer is made, so a capture that is set to fail is recorded too.
    log("captureLatestFrame(" + std::to_string(width) + ":" + std::to_string(height) + ")");
    return buffer(width, height);
}

uint8_t* FakeGraphics::captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height) {
    keep(element);
    log("captureAnimatedFrame(" + describe(element) + ")");
    return buffer(width, height);
}

uint8_t* FakeGraphics::captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) {
    keep(element);
    log("captureStaticDoodle(" + describe(element) + ")");
    return buffer(width, height);
}

uint8_t* FakeGraphics::captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height,
                                          int centerX, int centerY, ZUCore::GlimraColorFormat& colorFormat) {
    keep(element);
    log("captureGlimraFrame(" + describe(element) + ":" + std::to_string(centerX) + ":" + std::to_string(centerY) +
        ")");
    uint8_t* pixels = buffer(width, height);
    // Written only when there are pixels, so a failed capture leaves the caller's format as it
    // was.
    if (pixels) colorFormat = glimraFormat;
    return pixels;
}

void FakeGraphics::startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                               const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    keep(element);
    {
        std::lock_guard<std::mutex> l(mLock);
        // Shared with attachStroke(), so lastStroke() gives the stroke of whichever call came
        // last; detachStroke() does not reset it.
        mLastStroke = stroke;
    }
    log("startDoodle(" + describe(element) + ")");
}

void FakeGraphics::drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                              const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) {
    keep(element);
    {
        std::lock_guard<std::mutex> l(mLock);
        mLastPointList = pointList;
    }
    // A null point list is logged as size 0, just like an empty one.
    log("drawDoodle(" + describe(element) + ":" + std::to_string(pointList ? pointList->size() : 0) + ")");
}

void FakeGraphics::finishDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("finishDoodle(" + describe(element) + ")");
}

void FakeGraphics::attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                                const std::shared_ptr<ZUCore::DoodleStroke>& stroke) {
    keep(element);
    {
        std::lock_guard<std::mutex> l(mLock);
        mLastStroke = stroke;
    }
    log("attachStroke(" + describe(element) + ")");
}

void FakeGraphics::detachStroke(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("detachStroke(" + describe(element) + ")");
}

void FakeGraphics::saveDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("saveDoodle(" + describe(element) + ")");
}

void FakeGraphics::loadDoodle(const std::shared_ptr<ZUCore::Element>& element) {
    keep(element);
    log("loadDoodle(" + describe(element) + ")");
}

// ---- harness

EngineHarness::EngineHarness() {
    // The factory captures this, so it must not be called once the harness is gone. Each double
    // also keeps a pointer to the harness's log.
    ZUFramework::MultimediaController::setEngineFactory([this]() {
        auto engine = std::make_shared<FakeMultimedia>(&log);
        std::function<void(FakeMultimedia&)> configure;
        {
            std::lock_guard<std::mutex> l(mLock);
            // The callback is copied under the lock but run after it. It may therefore call
            // multimedia(), which takes the same mutex, and finds the new engine already stored
            // there.
            configure = configureMultimedia;
            mMultimedia.push_back(engine);
        }
        // Runs before the wrapper receives the engine, so fields such as rewritable and
        // encoderSurface are set before the first engine call.
        if (configure) configure(*engine);
        return engine;
    });
    ZUFramework::GraphicsController::setEngineFactory(
        [this](ANativeWindow* window, ZUGraphics::FrameworkType frameworkType, ZUGraphics::ViewMode viewMode,
               int numGraphicBuffers, int graphicBufferWidth, int graphicBufferHeight, int viewportWidth,
               int viewportHeight, ZUGraphics::DisplayColorType input, ZUGraphics::DisplayColorType output,
               int outputColorNits) {
            GraphicsArgs args{window,
                              static_cast<int>(frameworkType),
                              static_cast<int>(viewMode),
                              numGraphicBuffers,
                              graphicBufferWidth,
                              graphicBufferHeight,
                              viewportWidth,
                              viewportHeight,
                              static_cast<int>(input),
                              static_cast<int>(output),
                              outputColorNits};
            auto engine = std::make_shared<FakeGraphics>(&log, args);
            // Written before the engine is stored, so a test that waits for this entry may still
            // get null from graphics(). Waiting for gfx.initialize avoids that.
            log.add("gfx.create-engine(" + std::to_string(numGraphicBuffers) + ")");
            std::lock_guard<std::mutex> l(mLock);
            mGraphics.push_back(engine);
            return engine;
        });
}

// The factories point at this harness and have to be taken out before it disappears.
EngineHarness::~EngineHarness() {
    ZUFramework::MultimediaController::setEngineFactory(nullptr);
    ZUFramework::GraphicsController::setEngineFactory(nullptr);
}

std::shared_ptr<FakeMultimedia> EngineHarness::multimedia(size_t index) const {
    std::lock_guard<std::mutex> l(mLock);
    // Engines are numbered in the order they were made, from 0. An index past the end gives null,
    // so tests assert on the pointer before using it.
    return index < mMultimedia.size() ? mMultimedia[index] : nullptr;
}

std::shared_ptr<FakeGraphics> EngineHarness::graphics(size_t index) const {
    std::lock_guard<std::mutex> l(mLock);
    return index < mGraphics.size() ? mGraphics[index] : nullptr;
}

// Finalized engines stay in the list, so the count only grows during a test.
size_t EngineHarness::multimediaCount() const {
    std::lock_guard<std::mutex> l(mLock);
    return mMultimedia.size();
}

size_t EngineHarness::graphicsCount() const {
    std::lock_guard<std::mutex> l(mLock);
    return mGraphics.size();
}

// ---- listener

std::ostream& operator<<(std::ostream& os, const ControllerEvent& event) {
    // Lets GoogleTest print a failed comparison readably, as in "ev(100, 3, -1, 8)".
    return os << "ev(" << event.type << ", " << event.detail << ", " << event.extension << ", " << event.extension2
              << ")";
}

namespace {
ControllerEvent readEvent(const std::shared_ptr<Task>& data) {
    // Starts from zeros because the results of the next four lookups are not checked.
    ControllerEvent event{0, 0, 0, 0};
    data->findInt("type", &event.type);
    data->findInt("detail", &event.detail);
    data->findInt("extension", &event.extension);
    data->findLong("extension2", &event.extension2);
    // An element error names its element in place of the extensions.
    int32_t elementId = 0;
    // These lookups come last so that the element's data replaces the extensions. An error about
    // element type 1 with id 5 is recorded with extension 1 and extension2 5.
    data->findInt("elementType", &event.extension);
    // The id is a 32-bit value and extension2 a 64-bit one, so it is read into a local first.
    if (data->findInt("elementId", &elementId)) event.extension2 = elementId;
    return event;
}
}  // namespace

void RecordingListener::notifyController(const std::shared_ptr<Task>& data) {
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> l(mLock);
        mController.push_back(readEvent(data));
        // Copied under the lock and called after it, on the thread that reports the event. The
        // callback can thus use this listener or the controller without holding mLock, and already
        // finds the event among controllerEvents().
        callback = onControllerEvent;
    }
    mChanged.notify_all();
    if (callback) callback();
}

void RecordingListener::notifyAnimation(const std::shared_ptr<Task>& /*data*/) {
    {
        std::lock_guard<std::mutex> l(mLock);
        ++mAnimation;
    }
    mChanged.notify_all();
}

void RecordingListener::notifyAnalyzer(const std::shared_ptr<Task>& data) {
    {
        std::lock_guard<std::mutex> l(mLock);
        mAnalyzer.push_back(readEvent(data));
    }
    mChanged.notify_all();
}

void RecordingListener::notifyPortraitVideoUpdate(const std::shared_ptr<Task>& /*data*/) {
    {
        std::lock_guard<std::mutex> l(mLock);
        ++mPortraitVideo;
    }
    mChanged.notify_all();
}

std::vector<ControllerEvent> RecordingListener::controllerEvents() const {
    std::lock_guard<std::mutex> l(mLock);
    return mController;
}

std::vector<ControllerEvent> RecordingListener::analyzerEvents() const {
    std::lock_guard<std::mutex> l(mLock);
    return mAnalyzer;
}

int RecordingListener::animationEvents() const {
    std::lock_guard<std::mutex> l(mLock);
    return mAnimation;
}

int RecordingListener::portraitVideoEvents() const {
    std::lock_guard<std::mutex> l(mLock);
    return mPortraitVideo;
}

// Counts from the last clear() and accepts more events than asked for. Returns false if too few
// arrive within kWait.
bool RecordingListener::waitForControllerEvents(size_t count) const {
    std::unique_lock<std::mutex> l(mLock);
    return mChanged.wait_for(l, kWait, [&] { return mController.size() >= count; });
}

// Resets the recorded events and counters but leaves the onControllerEvent callback in place.
void RecordingListener::clear() {
    std::lock_guard<std::mutex> l(mLock);
    mController.clear();
    mAnalyzer.clear();
    mAnimation = 0;
    mPortraitVideo = 0;
}

// ---- surfaces

TestSurface::TestSurface() { platform::SurfaceRegistry::add(handle(), this, window()); }

// From here on the handle is stale, and an initialize that uses it is refused.
TestSurface::~TestSurface() { platform::SurfaceRegistry::remove(handle()); }

// ---- fixture

void ControllerFixture::SetUp() {
    // The context is global, so anything an earlier test left in it is dropped first.
    ZUCore::ZuCoreContext::release();
    // The factories must be in place before the controller starts its engines, or it would not get
    // the doubles.
    harness = std::make_unique<EngineHarness>();
    listener = std::make_shared<RecordingListener>();
    surface = new TestSurface();
    // The time-out is static and outlives a single test, so it is set back here and again in
    // TearDown.
    ZUFramework::ZuFrameworkController::setShowTimeoutUs(ZUFramework::ZuFrameworkController::kDefaultShowTimeoutUs);
    ZUFramework::ZuFrameworkController::createInstance(listener);
    controller = ZUFramework::ZuFrameworkController::getInstance();
    ASSERT_NE(controller, nullptr);
}

void ControllerFixture::TearDown() {
    // An engine thread may hold the controller a moment longer while it reports an event, and then destroys it;
    // the fakes the destruction reaches live in the harness, so the harness goes only after the controller.
    std::weak_ptr<ZUFramework::ZuFrameworkController> last = controller;
    controller.reset();
    ZUFramework::ZuFrameworkController::release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls until the last holder lets go. The limit of 30 seconds turns a leaked controller into
    // a failed test instead of an endless wait.
    while (!last.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(last.expired()) << "the controller outlived its test";
    ZUFramework::ZuFrameworkController::setShowTimeoutUs(ZUFramework::ZuFrameworkController::kDefaultShowTimeoutUs);
    harness.reset();
    // Goes after the graphics doubles, whose recorded arguments hold the raw window pointer of
    // this surface.
    surface.clear();
    ZUCore::ZuCoreContext::release();
}

// Relies on stopAnalyze returning only when the work queued before it is done. Needed after a call
// whose effect is checked next, and it requires a controller that has not been reset.
void ControllerFixture::sync() { controller->stopAnalyze(); }

void ControllerFixture::initializePreview(bool withSurface, int graphicBufferWidth, int graphicBufferHeight) {
    // Handle 0 stands for no surface. The viewport is fixed at 1080 x 1920, and the next argument,
    // 0, selects the preview mode.
    controller->initialize(withSurface ? surface->handle() : 0, graphicBufferWidth, graphicBufferHeight, 1080, 1920,
                           0, 0);
    sync();
}

void ControllerFixture::initializeExport(int bitDepth, int codec, int contentColor, int graphicBufferWidth,
                                         int graphicBufferHeight) {
    auto exportInfo = std::make_shared<ZUCore::ExportInfo>();
    exportInfo->setBitDepth(bitDepth);
    exportInfo->setVideoCodecType(static_cast<VideoCodecType>(codec));
    exportInfo->setContentColorType(static_cast<ZUCore::ContentColorType>(contentColor));
    // Has to precede initialize, which refuses an export that has no settings.
    controller->updateExportInfo(exportInfo);
    // No surface handle is passed, because an export asks the multimedia engine for the encoder's
    // surface.
    controller->initialize(0, graphicBufferWidth, graphicBufferHeight, 1080, 1920, 1, 0);
    sync();
}

int64_t ControllerFixture::probeState() {
    sync();
    const size_t before = listener->controllerEvents().size();
    // Used for its refusal: a resumeExport the current state does not allow is answered with an
    // event that carries the state in extension2. The probe therefore leaves one more event in the
    // listener.
    controller->resumeExport(0);
    sync();
    auto events = listener->controllerEvents();
    // No new event means that the call was accepted, so the state cannot be told and -1 is
    // returned.
    if (events.size() <= before) return -1;
    // Index "before" is the first event added by the probe: with one event recorded earlier, that
    // is events[1].
    return events[before].extension2;
}

std::vector<std::string> ControllerFixture::callsSince(size_t mark) const {
    auto calls = harness->log.calls();
    // With 8 calls and a mark of 5 the last 3 are returned. A mark beyond the end, as after the
    // log was cleared, is cut to the size and gives an empty list.
    return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(std::min(mark, calls.size())),
                                    calls.end());
}

}  // namespace cutlinetest
