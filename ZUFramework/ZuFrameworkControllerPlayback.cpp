// Playback, viewport, UI animation and export control handlers.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "VUVurevoruvo/Task.h"
#include "ZuFrameworkController.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {
constexpr int kGraphicsBufferCountOnResume = 3;
constexpr int kLargeFrameBufferCount = 1;
}  // namespace

void ZuFrameworkController::onSeekTo(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int64_t seekTime = 0;
    int32_t seekType = 0;
    CHECK(task->findLong("seekTime", &seekTime));
    CHECK(task->findInt("seekType", &seekType));
    ZUFW_LOGD("[%s] %s on Multimedia - SeekTime : %ld", static_cast<long>(seekTime));
    mSkipOptimization = true;
    if (!bothEngines()) {
        ZUFW_LOGD("[%s] %s Skip updating multimedia and graphic controller");
        return;
    }
    mMultimediaController->seekTo(seekTime, seekType);
    mGraphicsController->seekTo(seekTime);
}

void ZuFrameworkController::onPlay(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s enter, state : %d", state());
    if (state() == STATE_PLAYING || state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    mMultimediaController->play();
    mExportPaused = false;
    mExportRunning = mViewMode != ZUCore::VIEW_MODE_PREVIEW;
    mState = STATE_PLAYING;
}

void ZuFrameworkController::onPause(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s enter, state : %d", state());
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    // An export pauses only through pauseExport.
    if (mViewMode != ZUCore::VIEW_MODE_PREVIEW) return;
    mMultimediaController->pause();
    mState = STATE_PAUSED;
}

void ZuFrameworkController::onAnimate(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s enter");
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    mGraphicsController->animate();
}

int32_t ZuFrameworkController::onPauseExport(const std::shared_ptr<Task>& /*task*/, int64_t* pausedTime) {
    *pausedTime = 0;
    // Only a running export can pause: in preview this would take the picture away, and pausing twice would
    // leave no graphics engine to resume onto.
    const bool exportRunning = mViewMode != ZUCore::VIEW_MODE_PREVIEW &&
                               (state() == STATE_PLAYING || state() == STATE_EXPORT_RESUMED);
    if (state() == STATE_FINALIZED || !exportRunning) {
        refuse(__func__);
        return kErrInvalidState;
    }
    mGraphicsController->finalize();
    *pausedTime = mMultimediaController->pauseExport();
    mSurfaceHandle = 0;
    mExportPaused = true;
    mState = STATE_PAUSED;
    // The held edits now apply as edits of a paused export do.
    endExportRun();
    ZUFW_LOGD("[%s] %s enter mPausedVideoTime : %ld", static_cast<long>(*pausedTime));
    // A negative time is the engine's failed pause: the caller gets a failed reply, not the time.
    return *pausedTime < 0 ? kErrNoResult : 0;
}

void ZuFrameworkController::onResumeExport(const std::shared_ptr<Task>& task) {
    // Only a paused export resumes: otherwise a second encoder surface and graphics engine would be made while
    // the first ones still run.
    if (state() == STATE_PLAYING || state() == STATE_EXPORT_RESUMED || state() == STATE_FINALIZED ||
        !mExportPaused) {
        refuse(__func__);
        return;
    }
    int64_t time = 0;
    CHECK(task->findLong("time", &time));
    ZUFW_LOGD("[%s] %s enter pausedTime = %ld", static_cast<long>(time));
    mMultimediaController->updateExportInfo(mExportInfo, false);
    if (!mMultimediaController->isVideoRewritable()) {
        mSurfaceHandle = mMultimediaController->prepareVideoEncoder();
        const bool largeExportFrame = mViewMode != ZUCore::VIEW_MODE_PREVIEW && isLargeFrame();
        startGraphics(largeExportFrame ? kLargeFrameBufferCount : kGraphicsBufferCountOnResume);
    }
    mMultimediaController->resumeExport(time);
    mExportPaused = false;
    mState = STATE_EXPORT_RESUMED;
}

void ZuFrameworkController::onUpdateViewport(const std::shared_ptr<Task>& task) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int32_t posX = 0, posY = 0, width = 0, height = 0;
    CHECK(task->findInt("posX", &posX));
    CHECK(task->findInt("posY", &posY));
    CHECK(task->findInt("width", &width));
    CHECK(task->findInt("height", &height));
    const int64_t lastRenderedTimeMs = mMultimediaController->getCurrentMediaPosition();
    ZUFW_LOGD("[%s] %s x : %d, y : %d, width : %d, height : %d, lastRenderedTimeMs : %ld", posX, posY, width,
              height, static_cast<long>(lastRenderedTimeMs));
    mGraphicsController->updateViewport(posX, posY, width, height);
    mGraphicsController->seekTo(lastRenderedTimeMs);
    mGraphicsController->show();
    mGraphicsController->show();
    mState = STATE_SHOWN;
}

void ZuFrameworkController::onCancelAnimation(const std::shared_ptr<Task>& /*task*/) {
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    ZUFW_LOGD("[%s] %s enter");
    ZUCore::ZuCoreContext::getInstance()->getAnimationManager()->clearAnimations();
    mGraphicsController->cancelAnimation();
}

}  // namespace ZUFramework
