// Analysis-solution, analysis-request and portrait-video handlers.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include <string>

#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "ROVivazevazo/Analyze/AnalyzeSolutionManager.h"
#include "VUVurevoruvo/Task.h"
#include "ZUFrameworkContext.h"
#include "ZuFrameworkController.h"
#include "ZuFrameworkListener.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Item.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {

// Key of the audio scanner solution, shared with every other user of the solution registry.
constexpr const char* kAudioScannerSolutionKey = "hushkit";
// Values sent to the listener under "type" in a solution event. Loading twice and then unloading
// twice with the audio scanner type reports 6, 6, 7, 8 when creation succeeds: a repeated load
// counts as loaded, a repeated unload as failed.
constexpr int kSolutionLoaded = 6;
constexpr int kSolutionUnloaded = 7;
constexpr int kSolutionFailed = 8;
constexpr int kAnalyzeSeekMode = 3;
// Negative on purpose: a coordinate that the task doesn't carry keeps this value and fails the
// range test in onChangePortraitVideoFocus.
constexpr int kUnsetFocus = -1;

// The audio scanner is the one type mapped to a registry key. Both handlers below test the result
// with empty() before they touch the registry, so a new type needs its own key here.
std::string solutionKey(int analyzeType) {
    return analyzeType == ZUCore::ANALYZE_AUDIO_SCANNER ? kAudioScannerSolutionKey : "";
}

// Builds the event without its "type"; the handler must add the outcome before sending. "detail"
// returns the requested type, so the listener can match the event to its request.
std::shared_ptr<Task> newSolutionEvent(int analyzeType) {
    auto event = std::make_shared<Task>();
    event->setInt("detail", analyzeType);
    event->setInt("extension", 0);
    event->setLong("extension2", 0);
    return event;
}

}  // namespace

// The listener is looked up for each event and called directly on the controller thread. With no
// listener set, the event is dropped and listenerFor leaves a log.
void ZuFrameworkController::notifySolutionEvent(const std::shared_ptr<Task>& event) {
    if (auto listener = listenerFor(__func__)) listener->notifyAnalyzer(event);
}

void ZuFrameworkController::onLoadSolution(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    // The lookup result below is not checked, so a task without "analyzeType" means the audio
    // scanner.
    int32_t type = ZUCore::ANALYZE_AUDIO_SCANNER;
    task->findInt("analyzeType", &type);
    auto manager = mFrameworkContext->getSolutionManager();
    const std::string key = solutionKey(type);
    auto event = newSolutionEvent(type);
    // This test must stay first, since the later branches dereference the manager. Each branch
    // sets exactly one outcome, and the single send at the end reports it.
    if (key.empty() || !manager) {
        ZUFW_LOGE("[%s] %s no solution with type %d", type);
        event->setInt("type", kSolutionFailed);
    } else if (manager->get(key)) {
        // An already registered solution is kept and reported as loaded, without a second create.
        ZUFW_LOGI("[%s] %s solution [%s] with type[%d] is already existing", key.c_str(), type);
        event->setInt("type", kSolutionLoaded);
    } else if (!manager->create(key, static_cast<ZUCore::AnalyzeType>(type))) {
        ZUFW_LOGE("[%s] %s loaded Fail key[%s] type[%d]", key.c_str(), type);
        event->setInt("type", kSolutionFailed);
    } else {
        event->setInt("type", kSolutionLoaded);
    }
    notifySolutionEvent(event);
}

void ZuFrameworkController::onUnloadSolution(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    int32_t type = ZUCore::ANALYZE_AUDIO_SCANNER;
    task->findInt("analyzeType", &type);
    auto manager = mFrameworkContext->getSolutionManager();
    const std::string key = solutionKey(type);
    auto event = newSolutionEvent(type);
    if (!key.empty() && manager && manager->get(key)) {
        // Only the registration goes; a part of the engine that still holds the solution keeps using it.
        manager->remove(key);
        event->setInt("type", kSolutionUnloaded);
    } else {
        ZUFW_LOGE("[%s] %s no solution[%s] with type %d", key.c_str(), type);
        event->setInt("type", kSolutionFailed);
    }
    notifySolutionEvent(event);
}

void ZuFrameworkController::onUpdateAnalyzeInfo(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter");
    std::shared_ptr<void> analyzeInfoPtr;
    // CHECK aborts the process if the entry is absent. The task stores the pointer as void and the
    // cast below verifies nothing, so the poster must have stored a ZUCore::AnalyzeInfo.
    CHECK(task->findSharedPtr("analyzeInfo", &analyzeInfoPtr));
    auto analyzeInfo = std::static_pointer_cast<ZUCore::AnalyzeInfo>(analyzeInfoPtr);
    ZUCore::ZuCoreContext* context = ZUCore::ZuCoreContext::getInstance();
    std::shared_ptr<ZUCore::Element> target = analyzeInfo ? analyzeInfo->getElement() : nullptr;
    // The member points at the context's own request object, which is then filled in place.
    // Setting it here is also what lets onResumeAnalyze pass its null test.
    mAnalyzeInfo = context->getAnalyzeInfo();
    mAnalyzeInfo->update(analyzeInfo);
    std::shared_ptr<ZUCore::Element> stored;
    if (target) {
        // The request's element serves only to give kind and id; the object registered under that
        // id is looked up in the matching manager. Any other kind leaves stored null.
        if (target->getElementType() == ZUCore::ELEMENT_ITEM) {
            stored = context->getItemManager()->get(target->getId());
        } else if (target->getElementType() == ZUCore::ELEMENT_CONTENT) {
            stored = context->getContentManager()->get(target->getId());
        }
    }
    // By now mAnalyzeInfo already holds the new values; only the element replacement and the
    // engine update are skipped.
    if (!stored) {
        ZUFW_LOGD("[%s] %s coreElement is nullptr ( ex: manager, controller )");
        return;
    }
    // The request must refer to the registered element, not to the caller's object with the same
    // id.
    mAnalyzeInfo->setElement(stored);
    mMultimediaController->updateAnalyzeInfo(analyzeInfo);
}

void ZuFrameworkController::onStartAnalyze(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s enter, state : %d", state());
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    mMultimediaController->startAnalyze();
}

int32_t ZuFrameworkController::onStopAnalyze(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s start");
    mMultimediaController->stopAnalyze();
    ZUFW_LOGD("[%s] %s end");
    return 0;
}

int32_t ZuFrameworkController::onPauseAnalyze(const std::shared_ptr<Task>& /*task*/, int64_t* pausedTime) {
    *pausedTime = 0;
    // The time was zeroed first, so a refused pause still hands back a defined value.
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return kErrInvalidState;
    }
    *pausedTime = mMultimediaController->pauseAnalyze();
    // Analysis is paused before the graphics engine is finalized, and the surface handle is
    // cleared with it. The controller state itself does not change here.
    mGraphicsController->finalize();
    mSurfaceHandle = 0;
    ZUFW_LOGD("[%s] %s enter pausedAnalyzedTime : %ld", static_cast<long>(*pausedTime));
    // A negative time is the engine's failed pause: the caller gets a failed reply, not the time.
    return *pausedTime < 0 ? kErrNoResult : 0;
}

void ZuFrameworkController::onResumeAnalyze(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int64_t time = 0;
    CHECK(task->findLong("time", &time));
    ZUFW_LOGD("[%s] %s enter pausedTime = %ld", static_cast<long>(time));
    if (!mAnalyzeInfo) {
        // Nothing to resume: no request was ever set.
        ZUFW_LOGE("[%s] %s no analysis request is set, resume refused");
        return;
    }
    // The engine gets the stored request first, then the position, and only then resumes. The same
    // time goes to the seek and to the resume, so both start from one position.
    mMultimediaController->updateAnalyzeInfo(mAnalyzeInfo);
    mMultimediaController->seekTo(time, kAnalyzeSeekMode);
    mMultimediaController->resumeAnalyze(time);
}

// ---- portrait video

void ZuFrameworkController::onChangePortraitVideoFocus(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    ZUFW_LOGI("[%s] %s enter ");
    int32_t itemId = 0;
    CHECK(task->findInt("itemId", &itemId));
    std::shared_ptr<void> detectionPtr;
    int32_t focusX = kUnsetFocus, focusY = kUnsetFocus;
    // All three entries are optional because both public overloads arrive here. A detection takes
    // precedence; a null one falls through to the coordinates.
    task->findSharedPtr("detectionInfo", &detectionPtr);
    task->findInt("focusX", &focusX);
    task->findInt("focusY", &focusY);
    if (detectionPtr) {
        auto detectionInfo = std::static_pointer_cast<ZUCore::_detectionInfo>(detectionPtr);
        mMultimediaController->changePortraitVideoFocus(itemId, detectionInfo);
        // Set only once a focus change has gone to the engine; rejected coordinates leave the flag
        // as it was.
        mSkipOptimization = true;
        return;
    }
    // Zero is valid: (0, 0) passes, while (-1, 200) is refused because both coordinates are
    // needed.
    if (focusX < 0 || focusY < 0) {
        ZUFW_LOGE("[%s] %s ERROR case enter focusX = %d, focusY = %d", focusX, focusY);
        return;
    }
    mMultimediaController->changePortraitVideoFocus(itemId, focusX, focusY);
    mSkipOptimization = true;
}

namespace {

// A portrait-video item under the id; an item of another kind counts as missing.
bool hasPortraitVideoItem(int itemId) {
    // The cast gives null for an unknown id as well as for an item of another kind, so one
    // comparison covers both.
    auto item = ZUCore::ZuCoreContext::getInstance()->getItemManager()->get(itemId);
    return std::dynamic_pointer_cast<ZUCore::PortraitVideoItem>(item) != nullptr;
}

}  // namespace

// The handler name is passed in because __func__ here would name this helper in the logs. On false
// the caller must return at once, even though itemId may already be written.
bool ZuFrameworkController::findPortraitVideoItem(const std::shared_ptr<Task>& task, const char* handler,
                                                  int32_t* itemId) {
    if (state() == STATE_FINALIZED) {
        refuse(handler);
        return false;
    }
    ZUFW_LOGI_AS(handler, "[%s] %s enter ");
    CHECK(task->findInt("itemId", itemId));
    if (!hasPortraitVideoItem(*itemId)) {
        ZUFW_LOGE_AS(handler, "[%s] %s : PortraitVideoItem doesn't exist in ItemManager");
        return false;
    }
    return true;
}

void ZuFrameworkController::onChangePortraitVideoKeyFrame(const std::shared_ptr<Task>& task) {
    int32_t itemId = 0;
    if (!findPortraitVideoItem(task, __func__, &itemId)) return;
    std::shared_ptr<void> keyFrames;
    // Reached only once the item is known to exist, so for a missing item the entry is never
    // looked at.
    CHECK(task->findSharedPtr("keyFrames", &keyFrames));
    auto keyFrame = std::static_pointer_cast<ZUCore::_tag_KeyFrame>(keyFrames);
    mMultimediaController->changePortraitVideoKeyFrame(itemId, keyFrame);
}

void ZuFrameworkController::onChangePortraitVideoKeyFrameList(const std::shared_ptr<Task>& task) {
    int32_t itemId = 0;
    if (!findPortraitVideoItem(task, __func__, &itemId)) return;
    std::shared_ptr<void> keyFrameList;
    CHECK(task->findSharedPtr("keyFrameList", &keyFrameList));
    auto list = std::static_pointer_cast<ZUCore::_tag_metaKeyFrame>(keyFrameList);
    mMultimediaController->changePortraitVideoKeyFrameList(itemId, list);
}

void ZuFrameworkController::onDeletePortraitVideoKeyFrame(const std::shared_ptr<Task>& task) {
    int32_t itemId = 0;
    if (!findPortraitVideoItem(task, __func__, &itemId)) return;
    int32_t keyFrameId = 0;
    // The key-frame id goes to the engine as given; only the item has been verified at this point.
    CHECK(task->findInt("keyFrameId", &keyFrameId));
    mMultimediaController->deletePortraitVideoKeyFrame(itemId, keyFrameId);
}

}  // namespace ZUFramework
