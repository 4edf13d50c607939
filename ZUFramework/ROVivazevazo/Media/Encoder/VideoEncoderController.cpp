// Turns the export's track descriptions into a configured video encoder and passes later calls
// through to it. The constructor takes the descriptions and framework type from the context;
// initialize() then starts a looper and has the encoder initialised on it and configured, so it
// has to come before the forwarding calls. Until an encoder exists, those calls answer with
// kNoEncoder, 0 or false. release() takes encoder and looper down again.
#define LOG_TAG "VideoEncoderController"
#include "ROVivazevazo/Media/Encoder/VideoEncoderController.h"

#include <climits>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

// Lines whose text names the operation itself: only the module is filled in.
#define VC_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

namespace {
constexpr int kLooperPriority = -2;
constexpr int kNoEncoder = -19;
}  // namespace

std::shared_ptr<VideoEncoderController> VideoEncoderController::Create(
    const std::weak_ptr<ZUGraphics::IGraphics>& graphics, const std::weak_ptr<MultimediaContext>& context,
    const std::shared_ptr<VUVurevoruvo::Task>& notify) {
    return std::make_shared<VideoEncoderController>(graphics, context, notify);
}

// The context is read here alone: if it has expired or has no export info, the description list
// stays unset and initialize() returns INT_MIN. The list is held weakly, so its owner must keep it
// alive until initialize() has run.
VideoEncoderController::VideoEncoderController(const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                               const std::weak_ptr<MultimediaContext>& context,
                                               const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : mContext(context), mGraphics(graphics), mNotify(notify) {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController created");
    auto locked = context.lock();
    auto exportInfo = locked ? locked->getExportInfo() : nullptr;
    if (exportInfo) {
        mVideoTrackInfoList = exportInfo->getVideoTrackInfoList();
        mFrameworkType = exportInfo->getFrameworkType();
    }
}

VideoEncoderController::~VideoEncoderController() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController destroyed");
    release();
}

int VideoEncoderController::initialize() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController:: %s enter.", "initialize");
    auto list = mVideoTrackInfoList.lock();
    if (!list || list->empty() || list->find(ExportInfo::OUTPUT) == list->end()) {
        VC_LOG(ANDROID_LOG_ERROR, "[%s] VideoEncoderController:: %s failed  there is not trackinfo. ", "initialize");
        return INT_MIN;
    }
    auto output = list->at(ExportInfo::OUTPUT);
    // The output description is required, the input one optional. A map holding just OUTPUT has
    // size 1, so the encoder gets a default-made VideoTrackInfo instead of a null pointer.
    auto inputEntry = list->find(ExportInfo::INPUT);
    auto input = list->size() >= 2 && inputEntry != list->end() ? inputEntry->second
                                                                 : std::make_shared<VideoTrackInfo>();
    mLooper = new android::ALooper;
    mLooper->setName("ZU_Encode_Looper");
    mLooper->start(false, false, kLooperPriority);
    std::shared_ptr<VUVurevoruvo::Task> notify;
    if (mNotify) {
        // The entry goes on a duplicate, not on the caller's task. "what" is the key the
        // processor's notification handler switches on, separate from the task's own code.
        notify = mNotify->dup();
        notify->setInt("what", static_cast<int32_t>(VideoEncoder::kWhatOutputBuffer));
    }
    mVideoEncoder = new VideoEncoder(output, input, mFrameworkType, notify);
    // A failure in either step leaves the encoder and looper in place; release() or the destructor
    // clears them.
    int err = mVideoEncoder->init(mLooper);
    if (err != 0) {
        VC_LOG(ANDROID_LOG_ERROR, "[%s] VideoEncoderController:: %s init error.", "initialize");
        return err;
    }
    err = mVideoEncoder->configure();
    if (err != 0)
        VC_LOG(ANDROID_LOG_ERROR, "[%s] VideoEncoderController:: %s configure error.", "initialize");
    return err;
}

uint64_t VideoEncoderController::getSurfaceHandle() const {
    return mVideoEncoder != nullptr ? mVideoEncoder->getSurfaceHandle() : 0;
}

int VideoEncoderController::start() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController:: %s enter.", "start");
    return mVideoEncoder != nullptr ? mVideoEncoder->start() : kNoEncoder;
}

int VideoEncoderController::stop() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController:: %s enter.", "stop");
    return mVideoEncoder != nullptr ? mVideoEncoder->stop() : kNoEncoder;
}

int VideoEncoderController::read(android::MediaBufferBase*& buffer, int* eos) {
    // Cleared first so that a caller can test the pointer after any status, including when there
    // is no encoder.
    buffer = nullptr;
    *eos = 0;
    return mVideoEncoder != nullptr ? mVideoEncoder->read(buffer, eos) : kNoEncoder;
}

int VideoEncoderController::signalEndOfInputStream() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController:: %s enter.", "signalEndOfInputStream");
    return mVideoEncoder != nullptr ? mVideoEncoder->signalEndOfInputStream() : kNoEncoder;
}

// The timestamp moves from third place here to last in the encoder's call; with integers on both
// sides, a swapped argument would still compile.
int VideoEncoderController::write(const void* luma, const void* chroma, int64_t timestampNs, int width, int height,
                                  int stride) {
    return mVideoEncoder != nullptr ? mVideoEncoder->write(luma, chroma, width, height, stride, timestampNs)
                                    : kNoEncoder;
}

bool VideoEncoderController::isBframeEnabled() const {
    return mVideoEncoder != nullptr && mVideoEncoder->isBframeEnabled();
}

void VideoEncoderController::release() {
    VC_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoderController:: %s enter.", "release");
    // The encoder goes before the looper its handler runs on. Both pointers are cleared, so a
    // second call, such as the destructor's after an explicit release, skips both blocks.
    if (mVideoEncoder != nullptr) {
        mVideoEncoder->stop();
        mVideoEncoder.clear();
    }
    if (mLooper != nullptr) {
        mLooper->stop();
        mLooper.clear();
    }
    MM_LOGI("[%s] %s end");
}

}  // namespace ROVivazevazo
