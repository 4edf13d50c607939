// Frame capture handlers: animated frame, latest frame, HDR still and static doodle.
#define LOG_TAG "ZuFrameworkController"
#include <media/stagefright/foundation/ADebug.h>

#include <limits>

#include "EngineCopy.h"
#include "FrameworkLog.h"
#include "GraphicsController.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/FrameCaptureUtil.h"
#include "ZuFrameworkController.h"
#include "editmodel/GlimraFrame.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace ZUFramework {

using VUVurevoruvo::Task;

namespace {

constexpr int64_t kGlimraBytesPerPixel = 4;

// A size the HDR capture and its conversion can take: positive, even, and a 4-byte pixel buffer within int range.
bool isGlimraSizeValid(int width, int height) {
    // Rejecting zero and negative sizes first also keeps the product below from coming out
    // positive when both sides are negative.
    if (width <= 0 || height <= 0 || (width % 2) != 0 || (height % 2) != 0) return false;
    // The width is widened before multiplying so that the product is formed in 64 bits. For
    // example 4000 x 3000 needs 48,000,000 bytes and passes, while 30000 x 20000 needs
    // 2,400,000,000, above the limit of 2,147,483,647, and is refused.
    return static_cast<int64_t>(width) * height * kGlimraBytesPerPixel <= std::numeric_limits<int32_t>::max();
}

}  // namespace

int32_t ZuFrameworkController::onCaptureAnimatedFrame(const std::shared_ptr<Task>& task, uint8_t** frame) {
    // The two item captures differ only in the GraphicsController method they run, so it is passed
    // as a member pointer, along with the handler name for the logs.
    return captureItemFrame(task, frame, __func__, &GraphicsController::captureAnimatedFrame);
}

int32_t ZuFrameworkController::onCaptureStaticDoodle(const std::shared_ptr<Task>& task, uint8_t** frame) {
    return captureItemFrame(task, frame, __func__, &GraphicsController::captureStaticDoodle);
}

// The result and the frame agree: 0 comes with a non-null *frame, and an error code with a null
// one. The frame argument itself must be non-null, since it is written to before anything is
// tested.
int32_t ZuFrameworkController::captureItemFrame(const std::shared_ptr<Task>& task, uint8_t** frame,
                                                const char* handler, ItemCapture capture) {
    *frame = nullptr;
    if (state() == STATE_FINALIZED) {
        refuse(handler);
        return kErrInvalidState;
    }
    int32_t itemId = 0, width = 0, height = 0;
    CHECK(task->findInt("itemId", &itemId));
    CHECK(task->findInt("width", &width));
    CHECK(task->findInt("height", &height));
    ZUFW_LOGD_AS(handler, "[%s] %s enter itemId %d width %d height %d", itemId, width, height);
    auto item = ZUCore::ZuCoreContext::getInstance()->getItemManager()->get(itemId);
    // An item is required here; unlike the HDR capture, this path does not fall back to the whole
    // screen for an unknown id.
    if (!item) {
        ZUFW_LOGE_AS(handler, "[%s] %s : Item (id: %d) doesn't exist in ItemManager", itemId);
        return kErrNoResult;
    }
    *frame = ((*mGraphicsController).*capture)(engineCopy(item), width, height);
    // A null buffer from the engine is reported as kErrNoResult, so a caller can go by the return
    // value alone.
    return *frame ? 0 : kErrNoResult;
}

int32_t ZuFrameworkController::onCaptureLatestFrame(const std::shared_ptr<Task>& task, uint8_t** frame) {
    *frame = nullptr;
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return kErrInvalidState;
    }
    // No item id is read, because this capture is asked for by size alone.
    int32_t width = 0, height = 0;
    CHECK(task->findInt("width", &width));
    CHECK(task->findInt("height", &height));
    ZUFW_LOGD("[%s] %s enter width %d height %d", width, height);
    *frame = mGraphicsController->captureLatestFrame(width, height);
    return *frame ? 0 : kErrNoResult;
}

// A failure can leave *frame in two states. A finalized controller leaves it null, while a bad
// size or missing pixels leaves an empty record behind. Callers must go by the return code, not by
// whether the frame is set.
int32_t ZuFrameworkController::onCaptureGlimraFrame(const std::shared_ptr<Task>& task,
                                                    std::shared_ptr<ZUCore::GlimraFrame>* frame) {
    frame->reset();
    if (state() == STATE_FINALIZED) {
        refuse(__func__);
        return kErrInvalidState;
    }
    int32_t itemId = 0, width = 0, height = 0, centerX = 0, centerY = 0;
    CHECK(task->findInt("itemId", &itemId));
    CHECK(task->findInt("width", &width));
    CHECK(task->findInt("height", &height));
    CHECK(task->findInt("centerX", &centerX));
    CHECK(task->findInt("centerY", &centerY));
    ZUFW_LOGD("[%s] %s enter itemId %d width : %d height : %d centerX : %d, centerY : %d", itemId, width, height,
              centerX, centerY);
    // An id without an item (-1 from the Java bridge) captures the whole screen.
    std::shared_ptr<ZUCore::Element> item = ZUCore::ZuCoreContext::getInstance()->getItemManager()->get(itemId);
    // The record is published to the caller before the size is tested, and the conversion at the
    // end fills this same object through the shared pointer.
    auto record = std::make_shared<ZUCore::GlimraFrame>();
    *frame = record;
    // Has to come before the engine call, so that neither the capture nor the conversion runs with
    // a size whose buffer length would not fit an int.
    if (!isGlimraSizeValid(width, height)) {
        ZUFW_LOGE("[%s] %s invalid capture size %dx%d", width, height);
        return kErrNoResult;
    }
    // Given a defined value up front because it goes to the capture and is then read by the
    // conversion.
    ZUCore::GlimraColorFormat colorFormat = ZUCore::GLIMRA_COLOR_FORMAT_NONE;
    // The unique_ptr frees the buffer with delete[] on each way out, so the pixels must come from
    // an array new. The conversion gets a bare pointer that is valid only until this handler
    // returns.
    std::unique_ptr<uint8_t[]> pixels(
        mGraphicsController->captureGlimraFrame(engineCopy(item), width, height, centerX, centerY, colorFormat));
    if (!pixels) {
        ZUFW_LOGE("[%s] %s graphics returned no pixels");
        return kErrNoResult;
    }
    ZUUtils::FrameCaptureUtil::processGlimra(colorFormat, width, height, pixels.get(), record);
    return 0;
}

}  // namespace ZUFramework
