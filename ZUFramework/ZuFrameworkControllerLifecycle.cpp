// Engine start-up and tear-down, and the preview and export settings they read.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "MultimediaController.h"
#include "VUVurevoruvo/Task.h"
#include "ZUFrameworkContext.h"
#include "ZUGraphics/Interface/IGraphics.h"
#include "ZuFrameworkController.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/PreviewInfo.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {
// Starts the multimedia and graphics engines for a preview or an export, and shuts them down
// again. Preview draws to the surface handle in the task, while an export draws to a surface made
// by the video encoder, or uses no graphics engine when the video can be rewritten. Preview and
// export settings arrive through their own handlers and are kept in fields, which start-up reads
// to choose the display colour, so export settings must be there before an export is initialized.
// The state field guards the order: start-up is accepted only in the created or finalized state,
// and finalizing twice is refused.
constexpr int kMultimediaBufferCount = 3;
constexpr int kGraphicsBufferCount = 4;
constexpr int kLargeFrameBufferCount = 1;
constexpr int kSdrOutputColorNits = 200;
constexpr int kHdrOutputColorNits = 1000;
constexpr int kHdrBitDepth = 10;
constexpr int kWrongStateDetail = 3;
constexpr int kNoExtension = -1;
}  // namespace

// The comparison is strict, so a frame of exactly kLargeFramePixels is not large. A 70000 by 70000
// frame has 4,900,000,000 pixels, which would overflow a 32-bit int. Reads the size fields, so
// these must be set first.
bool ZuFrameworkController::isLargeFrame() const {
    // 64-bit product: the sizes come from Java.
    return static_cast<int64_t>(mGraphicBufferWidth) * static_cast<int64_t>(mGraphicBufferHeight) >
           kLargeFramePixels;
}

void ZuFrameworkController::onInitialize(const std::shared_ptr<Task>& task) {
    ZUFW_LOGD("[%s] %s enter state :  %d", state());
    // Any other state means that the engines were already started, and a second start must wait
    // for onFinalize.
    if (state() != STATE_CREATED && state() != STATE_FINALIZED) {
        refuse(__func__);
        return;
    }
    int64_t surfaceHandle = 0;
    int32_t graphicBufferWidth = 0, graphicBufferHeight = 0, viewportWidth = 0, viewportHeight = 0;
    int32_t viewMode = 0, frameworkType = 0;
    // CHECK aborts the process when an entry is missing, so the sender must fill in all seven,
    // even surfaceHandle for an export, which does not draw to it.
    CHECK(task->findLong("surfaceHandle", &surfaceHandle));
    CHECK(task->findInt("graphicBufferWidth", &graphicBufferWidth));
    CHECK(task->findInt("graphicBufferHeight", &graphicBufferHeight));
    CHECK(task->findInt("viewportWidth", &viewportWidth));
    CHECK(task->findInt("viewportHeight", &viewportHeight));
    CHECK(task->findInt("viewMode", &viewMode));
    CHECK(task->findInt("frameworkType", &frameworkType));

    // Refusals that leave the controller where it was (no engine started, state unchanged), so that the caller
    // can correct the input and initialize again.
    const char* refusal = nullptr;
    // The export branch below dereferences mExportInfo without another test. In preview a zero
    // handle is let through: the controller then initializes without graphics. Only a nonzero
    // handle must name a live surface.
    if (viewMode != ZUCore::VIEW_MODE_PREVIEW && !mExportInfo) {
        refusal = "export info is not set";
    } else if (viewMode == ZUCore::VIEW_MODE_PREVIEW && surfaceHandle != 0 &&
               !GraphicsController::isLiveSurface(surfaceHandle)) {
        refusal = "surface handle is not a live surface";
    }
    if (refusal != nullptr) {
        // The method returns nothing, so the listener event is how the caller learns of the
        // refusal; its last entry carries the unchanged state.
        ZUFW_LOGE("[%s] %s %s, Framework cannot be initialized.", refusal);
        auto event = std::make_shared<Task>();
        event->setInt("type", 100);
        event->setInt("detail", kWrongStateDetail);
        event->setInt("extension", kNoExtension);
        event->setLong("extension2", state());
        notifyListenerOnly(event);
        return;
    }

    // Fields are written only from here on, so a refused call leaves the earlier values in place.
    mCallingShowCount = 0;
    mFrameworkType = frameworkType;
    mGraphicBufferWidth = graphicBufferWidth;
    mGraphicBufferHeight = graphicBufferHeight;
    mViewportWidth = viewportWidth;
    mViewportHeight = viewportHeight;
    mViewMode = viewMode;
    mExportPaused = false;

    // Only exports drop to one buffer per engine for a large frame. A preview of the same size
    // keeps 3 multimedia and 4 graphics buffers.
    const bool largeExportFrame = mViewMode != ZUCore::VIEW_MODE_PREVIEW && isLargeFrame();
    mLargeExportFrame = largeExportFrame;
    const int multimediaBuffers = largeExportFrame ? kLargeFrameBufferCount : kMultimediaBufferCount;
    const int graphicsBuffers = largeExportFrame ? kLargeFrameBufferCount : kGraphicsBufferCount;

    // The engine is handed a weak pointer, which gives it no ownership of the controller.
    // shared_from_this needs the controller itself to be held by a shared_ptr.
    std::weak_ptr<VUVurevoruvo::TaskHandler> handler = shared_from_this();
    mMultimediaController->setFrameworkController(handler);
    mMultimediaController->initialize(frameworkType, viewMode, multimediaBuffers);
    mMultimediaController->setSolutionManager(mFrameworkContext->getSolutionManager());

    // Start from SDR at 200 nits on every run, because the branches below write these fields only
    // for HDR; otherwise a former HDR run would leave its colours behind.
    mInputDisplayColorType = ZUGraphics::DISPLAY_COLOR_SDR;
    mOutputDisplayColorType = ZUGraphics::DISPLAY_COLOR_SDR;
    mOutputColorNits = kSdrOutputColorNits;

    if (mViewMode != ZUCore::VIEW_MODE_PREVIEW) {
        mExportInfo->setFrameworkType(frameworkType);
        mMultimediaController->updateExportInfo(mExportInfo, false);
        // The engine is asked only after it has received the export info. A rewrite needs neither
        // an encoder surface nor graphics, so start-up ends here, already in the initialized
        // state.
        if (mMultimediaController->isVideoRewritable()) {
            ZUFW_LOGI("[%s] %s export is executed as rewrite mode");
            mState = STATE_INITIALIZED;
            return;
        }
        mSurfaceHandle = mMultimediaController->prepareVideoEncoder();
        // Only an HDR colour makes a 10-bit HEVC export HDR: the encoder and the player take an SDR colour as SDR,
        // and frames drawn as HDR10 for them never reach the file.
        if (mExportInfo->getBitDepth() == kHdrBitDepth && mExportInfo->getVideoCodecType() == VIDEO_CODEC_HEVC &&
            mExportInfo->getContentColorType() != ZUCore::CONTENT_COLOR_SDR) {
            // A 10-bit HEVC export in HLG gets HLG in and out at 1000 nits, and any other non-SDR
            // colour gets HDR10. An 8-bit HLG export never gets here and stays SDR at 200 nits.
            if (mExportInfo->getContentColorType() == ZUCore::CONTENT_COLOR_HLG) {
                ZUFW_LOGD("[%s] %s HLG10 Mode");
                mInputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HLG;
                mOutputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HLG;
            } else {
                ZUFW_LOGD("[%s] %s HDR10+ Mode");
                mInputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HDR10;
                mOutputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HDR10;
            }
            mOutputColorNits = kHdrOutputColorNits;
        }
    } else {
        mSurfaceHandle = surfaceHandle;
        // The atomic load pairs with the atomic store in onUpdatePreviewInfo. The local pointer
        // keeps one object alive for both the null test and the colour read, and a null counts as
        // SDR.
        std::shared_ptr<ZUCore::PreviewInfo> previewInfo = std::atomic_load(&mPreviewInfo);
        const ZUCore::ContentColorType colorType =
            previewInfo ? previewInfo->getColorType() : ZUCore::CONTENT_COLOR_SDR;
        if (colorType == ZUCore::CONTENT_COLOR_HDR10_PLUS) {
            ZUFW_LOGD("[%s] %s HDR10+ Preview Mode");
            mInputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HDR10;
            mOutputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HDR10;
            mOutputColorNits = kHdrOutputColorNits;
        } else if (colorType == ZUCore::CONTENT_COLOR_HLG) {
            ZUFW_LOGD("[%s] %s HLG10 Preview Mode");
            mInputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HLG;
            mOutputDisplayColorType = ZUGraphics::DISPLAY_COLOR_HLG;
            mOutputColorNits = kHdrOutputColorNits;
        }
    }
    startGraphics(graphicsBuffers);
    mState = STATE_INITIALIZED;
}

// Shared by onInitialize and onResumeExport. Apart from the buffer count, all its input comes from
// fields, so surface, sizes, modes and colours must be set before the call. A failure is only
// logged and leaves mSurfaceHandle at zero.
void ZuFrameworkController::startGraphics(int numGraphicBuffers) {
    if (mSurfaceHandle == 0) {
        ZUFW_LOGE("[%s] %s SurfaceHandle is nullptr, Graphics cannot be initialized.");
        return;
    }
    mGraphicsController->setFrameworkController(shared_from_this());
    if (!mGraphicsController->initialize(mSurfaceHandle, numGraphicBuffers, mGraphicBufferWidth,
                                         mGraphicBufferHeight, mViewportWidth, mViewportHeight,
                                         static_cast<ZUGraphics::FrameworkType>(mFrameworkType),
                                         static_cast<ZUGraphics::ViewMode>(mViewMode),
                                         static_cast<ZUGraphics::DisplayColorType>(mInputDisplayColorType),
                                         static_cast<ZUGraphics::DisplayColorType>(mOutputDisplayColorType),
                                         mOutputColorNits)) {
        ZUFW_LOGE("[%s] %s SurfaceHandle is not a live surface, Graphics cannot be initialized.");
        mSurfaceHandle = 0;
        return;
    }
    // Multimedia gets the graphics interface only once graphics has initialized, so the early
    // returns above leave it unattached.
    mMultimediaController->attachGraphicsInterface(mGraphicsController->getGraphicsInterface());
}

int32_t ZuFrameworkController::onFinalize(const std::shared_ptr<Task>& /*task*/) {
    ZUFW_LOGD("[%s] %s enter state :  %d", state());
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return kErrInvalidState;
    }
    // An export is paused while both engines still exist; a preview has no export to pause.
    if (mViewMode != ZUCore::VIEW_MODE_PREVIEW) mMultimediaController->pauseExport();
    // Graphics goes before multimedia, since in an export it draws to the surface that the
    // multimedia engine's encoder provided.
    mGraphicsController->finalize();
    mMultimediaController->finalize();
    mSurfaceHandle = 0;
    mExportPaused = false;
    mState = STATE_FINALIZED;
    // The engines are gone: the held edits reach the edit model.
    endExportRun();
    return 0;
}

void ZuFrameworkController::onUpdatePreviewInfo(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> previewInfo;
    CHECK(task->findSharedPtr("previewInfo", &previewInfo));
    ZUFW_LOGD("[%s] %s enter");
    // The cast is unchecked, so the sender must store a PreviewInfo under this key. A new colour
    // type changes the display colour fields only at the next onInitialize.
    std::atomic_store(&mPreviewInfo, std::static_pointer_cast<ZUCore::PreviewInfo>(previewInfo));
    mMultimediaController->updatePreviewInfo(std::atomic_load(&mPreviewInfo));
}

void ZuFrameworkController::onUpdateExportInfo(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> exportInfo;
    CHECK(task->findSharedPtr("exportInfo", &exportInfo));
    ZUFW_LOGD("[%s] %s enter");
    mExportInfo = std::static_pointer_cast<ZUCore::ExportInfo>(exportInfo);
    // The flag is true for settings that come from the caller; onInitialize and onResumeExport
    // pass false when they hand over the stored info again.
    mMultimediaController->updateExportInfo(mExportInfo, true);
}

}  // namespace ZUFramework
