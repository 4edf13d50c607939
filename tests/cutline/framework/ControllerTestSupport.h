// Recording doubles of the two engines, a recording listener, live test surfaces and a fixture that runs the
// controller singleton on them. The doubles are called on the controller thread; their call log, the
// listener's event list and the engine lists are guarded by mutexes so the test thread can read them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <utils/RefBase.h>

#include "GraphicsController.h"
#include "MultimediaController.h"
#include "ROVivazevazo/Interface/IRoVivazevazo.h"
#include "VUVurevoruvo/Task.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "ZUGraphics/Interface/IZuGraphics.h"
#include "ZuFrameworkController.h"
#include "ZuFrameworkListener.h"

namespace cutlinetest {

constexpr std::chrono::milliseconds kWait(30000);

// One ordered log of engine calls shared by both doubles, e.g. "mm.create(1:5)", "gfx.attach(2:10:[5,6]:-1)".
class CallLog {
public:
    // Takes the lock on each call because the doubles append from the controller thread while a
    // test may be reading.
    void add(const std::string& call);
    // Hands back a copy, so a test can go through the list without holding the lock and later
    // calls do not change what it reads.
    std::vector<std::string> calls() const;
    // Calls that start with the prefix, in order.
    std::vector<std::string> matching(const std::string& prefix) const;
    // The tests pass the full text with its arguments, e.g. "mm.create(1:5)". A bare name suits
    // matching(), where a short prefix also picks up longer names: "gfx.attach" matches
    // "gfx.attachAnimation(2:10:20)" too.
    size_t count(const std::string& call) const;
    void clear();
    // The predicate is given a list of calls, so a test can wait for an order or a number of
    // calls, not just for a single one.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate) const;

private:
    // Mutable, as is the condition variable, so that the const readers can lock and wait.
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<std::string> mCalls;
};

// "type:id" of an element, "null" for none.
std::string describe(const std::shared_ptr<ZUCore::Element>& element);

class FakeMultimedia : public ROVivazevazo::IRoVivazevazo {
public:
    // The log is borrowed through a raw pointer: whoever makes the double keeps the log alive for
    // as long as the controller may call it.
    explicit FakeMultimedia(CallLog* log) : mLog(log) {}

    // Answers of the waiting calls and queries (set before use; read on the controller thread).
    bool rewritable = false;
    int64_t encoderSurface = 0;
    int64_t exportPausedTime = 1234;
    int64_t analyzePausedTime = 777;
    // The two position queries answer from this one field, the analyzed one a step further on:
    // 4321 for the media position, 4322 for the analyzed position. A test can so tell which query
    // the controller made.
    int64_t position = 4321;

    // Engine-side events, sent the way the engine's threads send them.
    void emitEvent(int type, int detail = 0, int extension = 0, int64_t extension2 = 0);
    // The shown time travels in the 64-bit extension2, with detail and extension left at 0:
    // emitShowDone(40) is emitEvent(3, 0, 0, 40).
    void emitShowDone(int64_t shownMs) { emitEvent(3, 0, 0, shownMs); }
    void emitAnalyzerEvent(int type);
    void emitPortraitVideoEvent();
    bool lastSkipOptimization() const;
    int stopAnalyzeCount() const;
    std::shared_ptr<ROVivazevazo::PreviewInfo> previewInfo() const;
    // Stays weak on the way out, so a test can check whether the graphics engine is still alive
    // without keeping it alive by asking.
    std::weak_ptr<ZUGraphics::IGraphics> graphicsInterface() const;
    std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager> solutionManager() const;
    // The very pointer the controller passed, so tests can compare identity and tell a forwarded
    // object from a copy.
    std::shared_ptr<ZUCore::Element> lastElement() const;

    void setController(const std::weak_ptr<ZUFramework::MultimediaController>& controller) override;
    void initialize(ROVivazevazo::FrameworkType frameworkType, ROVivazevazo::PlayMode viewMode,
                    int numGraphicBuffers, const std::shared_ptr<ROVivazevazo::PreviewInfo>& previewInfo) override;
    void finalize() override;
    void attachGraphicsInterface(const std::weak_ptr<ZUGraphics::IGraphics>& graphics) override;
    void start() override;
    void pause() override;
    void seekTo(int64_t seekTimeMs, ROVivazevazo::SeekMode seekMode) override;
    void show(const std::shared_ptr<VUVurevoruvo::Task>& showTask) override;
    void create(const std::shared_ptr<ZUCore::Element>& element) override;
    void update(const std::shared_ptr<ZUCore::Element>& element) override;
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                int index) override;
    void detach(int elementType, int id) override;
    void remove(int elementType, int id) override;
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) override;
    int64_t prepareVideoEncoder() override;
    void updateExportInfo(const std::shared_ptr<ZUCore::ExportInfo>& exportInfo, bool updateOriginalInfo) override;
    int64_t pauseExport() override;
    void resumeExport(int64_t timeMs) override;
    bool isVideoRewritable() override;
    // A fixed answer that is not logged, so a controller asking it leaves no trace in the compared
    // call lists.
    bool isDirty() override { return false; }
    int64_t getCurrentMediaPosition() override { return position; }
    int64_t getCurrentAnalyzedPosition() override { return position + 1; }
    void updateAnalyzeInfo(const std::shared_ptr<ZUCore::AnalyzeInfo>& analyzeInfo) override;
    void startAnalyze() override;
    void stopAnalyze() override;
    int64_t pauseAnalyze() override;
    void resumeAnalyze(int64_t timeMs) override;
    void setSolutionManager(const std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager>& solutionManager) override;
    void changePortraitVideoFocus(int itemId, std::shared_ptr<ZUCore::_detectionInfo>& detectionInfo) override;
    void changePortraitVideoFocus(int itemId, int focusX, int focusY) override;
    void changePortraitVideoKeyFrame(int itemId, std::shared_ptr<ZUCore::_tag_KeyFrame>& keyFrame) override;
    void changePortraitVideoKeyFrameList(int itemId,
                                         std::shared_ptr<ZUCore::_tag_metaKeyFrame>& keyFrameList) override;
    void deletePortraitVideoKeyFrame(int itemId, int keyFrameId) override;

private:
    // The prefix tells the engines apart in the shared log. With one log for both, the order
    // between the engines can be checked as well, e.g. "mm.create(1:5)" ahead of
    // "gfx.create(1:5)".
    void log(const std::string& call) { mLog->add("mm." + call); }
    std::shared_ptr<ZUFramework::MultimediaController> controller() const;

    CallLog* mLog;
    mutable std::mutex mLock;  // guards the members below
    // Weak, so that the double does not keep its controller alive. It has to be locked into a
    // shared pointer before use, which gives null once the controller is gone.
    std::weak_ptr<ZUFramework::MultimediaController> mController;
    std::shared_ptr<ROVivazevazo::PreviewInfo> mPreviewInfo;
    std::weak_ptr<ZUGraphics::IGraphics> mGraphics;
    std::shared_ptr<ROVivazevazo::AnalyzeSolutionManager> mSolutionManager;
    std::shared_ptr<ZUCore::Element> mLastElement;
    bool mLastSkipOptimization = false;
    int mStopAnalyzeCount = 0;
};

// The creation arguments of a graphics engine as plain values. The window is a raw pointer without
// a reference, so it is good only while the surface behind it lives.
struct GraphicsArgs {
    ANativeWindow* window;
    int frameworkType, viewMode, numGraphicBuffers, graphicBufferWidth, graphicBufferHeight;
    int viewportWidth, viewportHeight, input, output, outputColorNits;
};

// Plays both graphics interfaces in one object, so calls through either one land in the same log
// and the same last-seen fields.
class FakeGraphics : public ZUGraphics::IZuGraphics, public ZUGraphics::IGraphics {
public:
    // The parameter hides the member of the same name; in the initializer the outer name is the
    // member and the inner one the parameter, so the arguments are copied in.
    FakeGraphics(CallLog* log, const GraphicsArgs& args) : args(args), mLog(log) {}

    // Const after construction, so the test thread can read it without the lock.
    const GraphicsArgs args;
    // Whether the captures return a buffer, and the colour format the HDR capture reports.
    bool captureSucceeds = true;
    ZUCore::GlimraColorFormat glimraFormat = static_cast<ZUCore::GlimraColorFormat>(7);

    void emitAnimationEvent();
    std::shared_ptr<ZUCore::Element> lastElement() const;
    std::shared_ptr<ZUCore::DoodleStroke> lastStroke() const;
    std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>> lastPointList() const;

    void setController(const std::weak_ptr<ZUFramework::GraphicsController>& controller) override;
    void initialize() override;
    void finalize() override;
    void render(int64_t seekTime, const std::shared_ptr<std::vector<ZUGraphics::RenderTargetInfo>>& renderTargetList,
                bool enableBlock) override;
    // Fails on every call and writes nothing to the log. A test that needs a converted frame
    // cannot get it from this double.
    int convert(ZUGraphics::RenderTargetPoolType, int, int, int, int, int, int64_t,
                android::sp<android::GraphicBuffer>*, const std::shared_ptr<ZUCommon::ColorAspect>&, int) override {
        return -1;
    }
    // Like convert(), this has no buffer to give and leaves no log entry.
    android::sp<android::GraphicBuffer> requestExportOutputBuffer() override { return nullptr; }
    void create(const std::shared_ptr<ZUCore::Element>& element) override;
    void update(const std::shared_ptr<ZUCore::Element>& element) override;
    void remove(int elementType, int id) override;
    void attach(int elementType, int parentId, const std::shared_ptr<std::vector<int>>& childList,
                int index) override;
    void detach(int elementType, int id) override;
    void seekTo(int64_t seekTime) override;
    void updateViewport(int x, int y, int width, int height) override;
    void animate() override;
    void cancelAnimation() override;
    void attachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void detachAnimation(const std::shared_ptr<ZUCore::Element>& element, int animationId) override;
    void clearAnimations(const std::shared_ptr<ZUCore::Element>& element) override;
    uint8_t* captureLatestFrame(int width, int height) override;
    uint8_t* captureAnimatedFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height) override;
    uint8_t* captureStaticDoodle(const std::shared_ptr<ZUCore::Element>& element, int width, int height) override;
    // The colour format goes back through the reference parameter, beside the returned pixel
    // pointer, so a caller has two results to look at.
    uint8_t* captureGlimraFrame(const std::shared_ptr<ZUCore::Element>& element, int width, int height, int centerX,
                                int centerY, ZUCore::GlimraColorFormat& colorFormat) override;
    void startDoodle(const std::shared_ptr<ZUCore::Element>& element,
                     const std::shared_ptr<ZUCore::DoodleStroke>& stroke) override;
    void drawDoodle(const std::shared_ptr<ZUCore::Element>& element,
                    const std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>>& pointList) override;
    void finishDoodle(const std::shared_ptr<ZUCore::Element>& element) override;
    void attachStroke(const std::shared_ptr<ZUCore::Element>& element,
                      const std::shared_ptr<ZUCore::DoodleStroke>& stroke) override;
    void detachStroke(const std::shared_ptr<ZUCore::Element>& element) override;
    void saveDoodle(const std::shared_ptr<ZUCore::Element>& element) override;
    void loadDoodle(const std::shared_ptr<ZUCore::Element>& element) override;

private:
    void log(const std::string& call) { mLog->add("gfx." + call); }
    void keep(const std::shared_ptr<ZUCore::Element>& element);
    uint8_t* buffer(int width, int height);

    CallLog* mLog;
    mutable std::mutex mLock;  // guards the members below
    std::weak_ptr<ZUFramework::GraphicsController> mController;
    std::shared_ptr<ZUCore::Element> mLastElement;
    std::shared_ptr<ZUCore::DoodleStroke> mLastStroke;
    std::shared_ptr<std::vector<std::shared_ptr<ZUCore::DoodlePoint>>> mLastPointList;
};

// Installs the engine factories while it lives and keeps every engine they made.
class EngineHarness {
public:
    EngineHarness();
    ~EngineHarness();

    // Declared before the engine lists on purpose of order: members are destroyed in reverse, so
    // the harness lets go of its doubles before the log they write to through a raw pointer.
    CallLog log;
    // Applied to each new multimedia engine before the controller uses it.
    std::function<void(FakeMultimedia&)> configureMultimedia;

    // The default index suits a scenario with one engine. When the controller makes engines again,
    // the count says how many there are and the index picks one.
    std::shared_ptr<FakeMultimedia> multimedia(size_t index = 0) const;
    std::shared_ptr<FakeGraphics> graphics(size_t index = 0) const;
    size_t multimediaCount() const;
    size_t graphicsCount() const;

private:
    mutable std::mutex mLock;
    std::vector<std::shared_ptr<FakeMultimedia>> mMultimedia;
    std::vector<std::shared_ptr<FakeGraphics>> mGraphics;
};

// The field order is part of the contract, because tests build events with braces: {101, 1, 1, 5}
// is type 101, detail 1, extension 1 and extension2 5.
struct ControllerEvent {
    int type, detail, extension;
    int64_t extension2;
    // Compares all four fields, which lets whole event lists be compared with EXPECT_EQ.
    bool operator==(const ControllerEvent& o) const {
        return type == o.type && detail == o.detail && extension == o.extension && extension2 == o.extension2;
    }
};
// Lets the test framework print an event's fields when a comparison fails. It has to stay in the
// namespace of ControllerEvent to be found.
std::ostream& operator<<(std::ostream& os, const ControllerEvent& event);

// Controller and analyzer events are kept in full and in separate lists, while animation and
// portrait video events are just counted. The order between the two lists is therefore not
// recorded.
class RecordingListener : public ZUFramework::ZuFrameworkListener {
public:
    void notifyController(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnimation(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyAnalyzer(const std::shared_ptr<VUVurevoruvo::Task>& data) override;
    void notifyPortraitVideoUpdate(const std::shared_ptr<VUVurevoruvo::Task>& data) override;

    std::vector<ControllerEvent> controllerEvents() const;
    std::vector<ControllerEvent> analyzerEvents() const;
    int animationEvents() const;
    int portraitVideoEvents() const;
    // Returns whether the events came, so callers assert on it before they compare the list.
    bool waitForControllerEvents(size_t count) const;
    void clear();
    // Runs on the delivering thread inside notifyController.
    std::function<void()> onControllerEvent;

private:
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<ControllerEvent> mController;
    std::vector<ControllerEvent> mAnalyzer;
    int mAnimation = 0;
    int mPortraitVideo = 0;
};

// A live surface the platform registry knows; its handle is refused again once it is gone.
class TestSurface : public android::RefBase {
public:
    // Belongs in an android::sp: RefBase deletes the object when the last strong reference goes,
    // so it must be created with new and not on the stack.
    TestSurface();
    ~TestSurface() override;
    // The object's own address as a number. It is unique among live surfaces, but a later object
    // may get the same address once this one is gone.
    int64_t handle() const { return reinterpret_cast<int64_t>(this); }
    // The address of an int dressed up as a window. It can be stored and compared, but nothing may
    // read through it, as there is no window behind it.
    ANativeWindow* window() const { return reinterpret_cast<ANativeWindow*>(const_cast<int*>(&mWindowTag)); }

private:
    int mWindowTag = 0;
};

// Runs the controller singleton on recording engines, a recording listener and a fresh edit model.
class ControllerFixture : public ::testing::Test {
protected:
    // A derived fixture calls this before it touches the members below; the pointers are null
    // until then.
    void SetUp() override;
    void TearDown() override;

    // Returns once the controller thread has handled everything posted before.
    void sync();
    // Start-up in preview on a live surface (or on none) and wait until it is done.
    void initializePreview(bool withSurface = true, int graphicBufferWidth = 1920, int graphicBufferHeight = 1080);
    void initializeExport(int bitDepth, int codec, int contentColor, int graphicBufferWidth = 1920,
                          int graphicBufferHeight = 1080);
    // The controller state, read from the wrong-state event of a refused resumeExport (the refusal then moves
    // the controller to state 7, so this ends a scenario).
    int64_t probeState();
    std::vector<std::string> callsSince(size_t mark) const;

    std::unique_ptr<EngineHarness> harness;
    std::shared_ptr<RecordingListener> listener;
    std::shared_ptr<ZUFramework::ZuFrameworkController> controller;
    // The fixture's own strong reference. While it is held the surface cannot be deleted by the
    // controller letting go of its references.
    android::sp<TestSurface> surface;
};

}  // namespace cutlinetest
