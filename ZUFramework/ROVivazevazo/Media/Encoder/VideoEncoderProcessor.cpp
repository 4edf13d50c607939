// Drains the video encoder on a looper thread and writes what comes out to the muxer. Call
// initialize(), prepareExporting() and start() in that order: the first makes the looper and
// encoder, the second hands over the muxer, the third lets frames flow. An encoder output
// notification then leads through onWriteStream() to parseEncodedStream(), after which checkEOS()
// may close the input. Time-outs, errors and the end of the stream meet in handleError(), which
// either queues another read or publishes the outcome. The end-of-input fields are shared between
// threads under mEosLock, the renderer's buffer under mBufferLock.
#define LOG_TAG "VideoEncoderProcessor"
#include "ROVivazevazo/Media/Encoder/VideoEncoderProcessor.h"

#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaDataBase.h>
#include <media/stagefright/foundation/ADebug.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>

#include <algorithm>
#include <climits>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderController.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"

// Lines whose text names the operation itself: only the module is filled in.
#define EP_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

using VUVurevoruvo::Task;

namespace {
constexpr int kLooperPriority = -2;
constexpr int kNoEncoder = -19;
constexpr int kDeadCodec = -32;
constexpr int64_t kDefaultFrameIntervalMs = 33;
// Sample flags passed to the muxer; parseEncodedStream() picks exactly one of them for a sample,
// and codec configuration takes precedence over key frame.
constexpr uint32_t kFlagKeyFrame = 1;
constexpr uint32_t kFlagCodecConfig = 2;
constexpr uint32_t kFlagOtherFrame = 8;
}  // namespace

VideoEncoderProcessor::VideoEncoderProcessor(const std::weak_ptr<ZUGraphics::IGraphics>& graphics,
                                             const std::weak_ptr<MultimediaContext>& context)
    : mGraphics(graphics), mContext(context) {
    EP_LOG(ANDROID_LOG_INFO, "[%s] : created");
}

// The listeners were registered with a bare this pointer, so they have to be removed before the
// object is gone. The buffer is unlocked here because no further output will arrive to do it.
VideoEncoderProcessor::~VideoEncoderProcessor() {
    MM_LOGI_AS("~VideoEncoderProcessor", "[%s] %s");
    if (mIsBlockCall)
        unlockGraphicBuffer();
    if (mEventListenerId != EventBus::kNoListener) {
        MM_LOGI_AS("removeListeners", "[%s] %s mEventListenerId:%zu", mEventListenerId);
        EventBus::remove<HdrBufferAvailableEvent>(&mEventListenerId);
    }
    if (mRendererBlockListenerId != EventBus::kNoListener) {
        MM_LOGI_AS("removeListeners", "[%s] %s, mRendererBlockListenerId:%zu", mRendererBlockListenerId);
        EventBus::remove<RendererBlockEvent>(&mRendererBlockListenerId);
    }
    if (mLooper) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
    }
}

// The object must already be owned by a shared_ptr, since the handler registration and the notify
// task use shared_from_this(); this work could not be done in the constructor. Whatever status the
// controller fails with, such as INT_MIN, becomes -19.
int VideoEncoderProcessor::initialize() {
    MM_LOGI("[%s] %s enter");
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName("ZU_VideoEncoder_Processor");
    mLooper->start(false, true, kLooperPriority);
    mLooper->registerHandler(shared_from_this());
    if (mRendererBlockListenerId == EventBus::kNoListener)
        mRendererBlockListenerId = EventBus::listen<RendererBlockEvent, VideoEncoderProcessor>(
            this, &VideoEncoderProcessor::rendererBlock);
    // Encoder notifications come back through this task as kWhatVideoEncoderNotify, and so are
    // handled on this object's looper.
    auto notify = std::make_shared<Task>(kWhatVideoEncoderNotify, shared_from_this());
    mVideoEncoderController = VideoEncoderController::Create(mGraphics, mContext, notify);
    return mVideoEncoderController->initialize() == 0 ? 0 : kNoEncoder;
}

uint64_t VideoEncoderProcessor::getSurfaceHandle() const {
    return mVideoEncoderController ? mVideoEncoderController->getSurfaceHandle() : 0;
}

int VideoEncoderProcessor::prepareExporting(const std::shared_ptr<MediaMuxerWrapper>& muxer,
                                            const std::shared_ptr<MediaMuxerWrapper::writerInfo>& writerInfo,
                                            bool blocking) {
    MM_LOGI("[%s] %s enter");
    if (blocking && mEventListenerId == EventBus::kNoListener) {
        mEventListenerId = EventBus::listen<HdrBufferAvailableEvent, VideoEncoderProcessor>(
            this, &VideoEncoderProcessor::onHdrBufferAvailable);
        MM_LOGI("[%s] %s Listener Handle:%zu", mEventListenerId);
    }
    auto task = std::make_shared<Task>(kWhatPrepareExporting, shared_from_this());
    task->setSharedPtr("muxer", muxer);
    task->setSharedPtr("writerInfo", writerInfo);
    task->setBool("blocking", blocking);
    // Waiting for the looper means the muxer and writer info are in place when this returns,
    // before start() can produce samples that need them.
    const int err = VUVurevoruvo::postAndAwaitResult(task);
    if (err != 0)
        MM_LOGE("[%s] %s start failed");
    return err;
}

int VideoEncoderProcessor::start() {
    MM_LOGI("[%s] %s enter");
    mOutputFrameCount = 0;
    // The start task runs before the encoder can give anything back: its first output (the codec configuration)
    // is read together with the frame after it, and a start task queued behind that read would wait for a frame
    // the caller has not drawn yet.
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatStart, shared_from_this()));
    if (err != 0) {
        MM_LOGE("[%s] %s start failed");
        return err;
    }
    const int status = mVideoEncoderController ? mVideoEncoderController->start() : kNoEncoder;
    // A failed encoder start is reported twice: as an event through handleError(), which gets the
    // real status, and as INT_MIN to the caller.
    if (status != 0) {
        MM_LOGE("[%s] %s start failed, ret= %d", status);
        handleError(status, false);
        return INT_MIN;
    }
    MM_LOGI("[%s] %s end");
    return err;
}

void VideoEncoderProcessor::stop(bool isPause) {
    MM_LOGI("[%s] %s enter");
    // Set before the stop task is queued, so that on a pause a read already waiting ahead of it
    // returns at once. onStart() clears it again.
    mIsPaused = isPause;
    const int err = VUVurevoruvo::postAndAwaitResult(std::make_shared<Task>(kWhatStop, shared_from_this()));
    MM_LOGI("[%s] %s end %d", err);
}

void VideoEncoderProcessor::release() {
    MM_LOGI("[%s] %s enter");
    if (mVideoEncoderController) {
        mVideoEncoderController->release();
        mVideoEncoderController.reset();
    }
    MM_LOGI("[%s] %s end.");
}

void VideoEncoderProcessor::sendEOS(int64_t lastRenderTimeMs) {
    MM_LOGI("[%s] %s enter, lastRenderTimeMs = %ld", static_cast<long>(lastRenderTimeMs));
    if (lastRenderTimeMs < 0) {
        if (mVideoEncoderController)
            mVideoEncoderController->signalEndOfInputStream();
        return;
    }
    {
        // The scope ends before checkEOS(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> l(mEosLock);
        mEosTimeMs = lastRenderTimeMs;
    }
    checkEOS();
}

// Closes the encoder's input once the written frames show that the last rendered one is in. While
// the condition is not met it sets mNeedCheckEOS, and onWriteStream() calls again after the next
// frame. Before the first write, held counts as 0.
void VideoEncoderProcessor::checkEOS() {
    {
        std::lock_guard<std::mutex> l(mEosLock);
        // An encoder that keeps N inputs has been given frame T + N once it gave frame T back: the last frame
        // is in once a frame N intervals before it was written (half an interval for the whole-ms grid). One
        // that keeps none has the last frame in only once a frame after the one before it was written: at rates
        // of whole-ms intervals that frame lies exactly one interval before the last.
        const int64_t held = mLastWrittenTimeUs > 0 ? mHeldFrames.load() : 0;
        // With a 33 ms interval and the last frame at 990 ms, an encoder holding 2 frames gives
        // 990 - 66 - 16 = 908 ms, so the frame at 924 ms is enough. One holding none gives 957 ms;
        // a frame at exactly 957 ms is not yet enough, the one at 990 ms is.
        const int64_t conditionUs =
            (held > 0 ? mEosTimeMs - mFrameIntervalMs * held - mFrameIntervalMs / 2 : mEosTimeMs - mFrameIntervalMs) *
            1000;
        MM_LOGI("[%s] %s enter, mWriterInfo->presentationTimeUs = %ld, checkCondition  = %ld",
                static_cast<long>(mLastWrittenTimeUs), static_cast<long>(conditionUs));
        // Nothing to do before sendEOS() has set a time (the field starts at -1), or once the
        // input was closed here or by closeInputHeldByEncoder().
        if (mInputClosed || mEosTimeMs < 0)
            return;
        if (held > 0 ? mLastWrittenTimeUs < conditionUs : mLastWrittenTimeUs <= conditionUs) {
            mNeedCheckEOS = true;
            return;
        }
        mNeedCheckEOS = false;
        // Marked under the lock and signalled after it, so that two threads arriving here cannot
        // both signal, and the encoder is not called with the mutex held.
        mInputClosed = true;
    }
    if (mVideoEncoderController)
        mVideoEncoderController->signalEndOfInputStream();
}

bool VideoEncoderProcessor::closeInputHeldByEncoder() {
    // An encoder with B-frames or frame threads keeps its last frames (a B-frame waits for its next reference,
    // each thread holds a frame) until its input ends, so no frame near the last rendered one comes out before
    // that. Once the last frame was rendered and the output stopped for a whole read, nothing is on its way any
    // more: the input is closed and the encoder delivers what it holds.
    if (!encoderHoldsFrames())
        return false;
    {
        std::lock_guard<std::mutex> l(mEosLock);
        if (mInputClosed || mEosTimeMs < 0)
            return false;
        // Nothing came out yet: the frames may still be on their way to the surface (a loaded machine, a renderer
        // ahead of the drawing); the input stays open for a few more reads, not only one.
        if (mLastWrittenTimeUs <= 0 && mTimedoutCount < kTimeoutsBeforeClosingUnwritten)
            return false;
        mNeedCheckEOS = false;
        mInputClosed = true;
    }
    if (mVideoEncoderController)
        mVideoEncoderController->signalEndOfInputStream();
    return true;
}

// For tasks sent with postAndAwaitResult(): the CHECK aborts if nobody waits for an answer, and a
// case that left out the reply would leave its sender blocked.
void VideoEncoderProcessor::replyOk(const std::shared_ptr<Task>& task) {
    std::shared_ptr<VUVurevoruvo::ReplyToken> token;
    CHECK(task->senderAwaitsResponse(&token));
    auto reply = std::make_shared<Task>();
    reply->setInt("err", 0);
    reply->postReply(token);
}

// Runs on the looper thread. The cases that call replyOk() are those whose sender blocks in
// postAndAwaitResult(); the others are plain posts.
void VideoEncoderProcessor::onTaskReceived(const std::shared_ptr<Task>& task) {
    switch (task->what()) {
        case kWhatWriteStream:
            onWriteStream();
            break;
        case kWhatStart:
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatStart");
            onStart();
            replyOk(task);
            break;
        case kWhatStop:
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatStop");
            MM_LOGI_AS("onStop", "[%s] %s enter");
            if (mVideoEncoderController)
                mVideoEncoderController->stop();
            replyOk(task);
            break;
        case kWhatPrepareExporting: {
            bool blocking = false;
            std::shared_ptr<void> muxer, writerInfo;
            CHECK(task->findSharedPtr("muxer", &muxer));
            CHECK(task->findSharedPtr("writerInfo", &writerInfo));
            CHECK(task->findBool("blocking", &blocking));
            MM_LOGI_AS("onTaskReceived", "[%s] %s kWhatPrepareExporting isBlocking:%d", blocking);
            if (blocking)
                mIsBlockCall = true;
            mMuxer = std::static_pointer_cast<MediaMuxerWrapper>(muxer);
            mWriterInfo = std::static_pointer_cast<MediaMuxerWrapper::writerInfo>(writerInfo);
            replyOk(task);
            break;
        }
        case kWhatVideoEncoderNotify:
            MM_LOGD_AS("onTaskReceived", "[%s] %s kWhatVideoEncoderNotify");
            onEncoderNotify(task);
            break;
        case kWhatRendererBlock: {
            bool block = false;
            CHECK(task->findBool("rendererBlock", &block));
            mIsBlockCall = block;
            replyOk(task);
            EP_LOG(ANDROID_LOG_INFO, "[%s] kWhatRendererBlock: %d", block);
            break;
        }
        // Same change as kWhatRendererBlock but without a reply, because onResetBlock() posts it
        // from the looper thread itself, where waiting for an answer would never end.
        case kWhatRendererBlockSync: {
            bool block = false;
            CHECK(task->findBool("rendererBlock", &block));
            mIsBlockCall = block;
            EP_LOG(ANDROID_LOG_INFO, "[%s] kWhatRendererBlockSync: %d", block);
            break;
        }
        default:
            MM_LOGE("[%s] %s wrong task %d", static_cast<int>(task->what()));
            TRESPASS();
    }
}

// Clears the state that would make onWriteStream() give up. The end-of-input fields and
// mWriteFailures are kept from an earlier run. The queued read returns at once while
// mOutputFrameCount is still 0.
void VideoEncoderProcessor::onStart() {
    MM_LOGI("[%s] %s enter");
    mIsEosSent = false;
    mIsPaused = false;
    mTimedoutCount = 0;
    std::make_shared<Task>(kWhatWriteStream, shared_from_this())->post();
}

void VideoEncoderProcessor::onEncoderNotify(const std::shared_ptr<Task>& task) {
    int32_t what = 0;
    CHECK(task->findInt("what", &what));
    bool bframes = false;
    switch (static_cast<uint32_t>(what)) {
        case VideoEncoder::kWhatFrameRateUpdate: {
            int32_t rate = 0;
            task->findInt("framerate", &rate);
            // Whole milliseconds, rounded down: 30 frames per second give 33, 24 give 41. A rate
            // of 0, or none in the task, falls back to 33.
            mFrameIntervalMs = rate > 0 ? 1000 / rate : kDefaultFrameIntervalMs;
            task->findBool("enableBframe", &bframes);
            mEnableBframe = bframes;
            updateHeldFrames(*task);
            // An encoder that holds frames needs further input before it gives one back, while a
            // blocked renderer waits for output before drawing more; the block is lifted so that
            // they do not wait on each other.
            if (encoderHoldsFrames() && mIsBlockCall)
                onResetBlock();
            break;
        }
        case VideoEncoder::kWhatError: {
            int32_t err = INT_MIN;
            task->findInt("err", &err);
            MM_LOGE("[%s] %s kWhatError");
            handleError(err, false);
            break;
        }
        case VideoEncoder::kWhatOutputBuffer:
            // Goes up for a notification and down for a frame in parseEncodedStream();
            // onWriteStream() does not read while it is below 1.
            ++mOutputFrameCount;
            task->findBool("enableBframe", &bframes);
            updateHeldFrames(*task);
            MM_LOGD("[%s] %s kWhatOutputupdated  mOutputFrameCount = %d, enableBframe = %d", mOutputFrameCount,
                    bframes);
            if ((bframes || mHeldFrames.load() > 0) && mIsBlockCall)
                onResetBlock();
            onWriteStream();
            break;
        default:
            MM_LOGE("[%s] %s undefined type %d", what);
            TRESPASS();
    }
}

// A task without the entry keeps the last known count, and a negative count is taken as 0.
void VideoEncoderProcessor::updateHeldFrames(const Task& task) {
    int32_t held = 0;
    if (task.findInt("heldFrames", &held))
        mHeldFrames = std::max(0, held);
}

// Runs for output notifications and for the reads queued by onStart() and handleError(). One pass
// goes through any codec configuration buffers and stops after the first frame or failure.
void VideoEncoderProcessor::onWriteStream() {
    MM_LOGD("[%s] %s enter mOutputFrameCount =%d", mOutputFrameCount);
    if (mOutputFrameCount < 1)
        return;
    if (mIsEosSent || mIsPaused) {
        MM_LOGI("[%s] %s already sent EOS or Paused");
        return;
    }
    bool config = false;
    do {
        android::MediaBufferBase* buffer = nullptr;
        int eos = 0;
        const int status = mVideoEncoderController ? mVideoEncoderController->read(buffer, &eos) : kNoEncoder;
        MM_LOGD("[%s] %s error = %d isEos = %d", status, eos);
        if (status != 0 || eos) {
            // parseEncodedStream() releases the buffers it is given; one that came with an error
            // or the end flag does not get there, so it is released here.
            if (buffer)
                buffer->release();
            handleError(status, eos != 0);
            return;
        }
        int32_t conf = 0;
        config = buffer->meta_data().findInt32(android::kKeyIsCodecConfig, &conf) && conf != 0;
        parseEncodedStream(buffer, config);
    } while (config);
    // Unlock first: the event lets the renderer go on, and onHdrBufferAvailable() will lock the
    // same buffer again for the next frame.
    if (mIsBlockCall) {
        unlockGraphicBuffer();
        EventBus::publish(EncoderOutputDoneEvent{});
    }
    bool check = false;
    {
        std::lock_guard<std::mutex> l(mEosLock);
        check = mNeedCheckEOS;
    }
    if (check)
        checkEOS();
}

// Writes one buffer to the muxer's video track and releases it. Only time-outs in a row count, so
// a buffer of either kind sets mTimedoutCount back to 0. If the metadata has no time or sync key,
// 0 is used.
void VideoEncoderProcessor::parseEncodedStream(android::MediaBufferBase* buffer, bool isCodecConfig) {
    mTimedoutCount = 0;
    int64_t timeUs = 0;
    int32_t sync = 0;
    buffer->meta_data().findInt64(android::kKeyTime, &timeUs);
    buffer->meta_data().findInt32(android::kKeyIsSyncFrame, &sync);
    MM_LOGD("[%s] %s outputBuffer isCodecConfig = %d, timeUs = %ld, isSync =%d, isEos = %d ", isCodecConfig,
            static_cast<long>(timeUs), sync, 0);
    const auto size = static_cast<int32_t>(buffer->range_length());
    const uint32_t flags = isCodecConfig ? kFlagCodecConfig : sync ? kFlagKeyFrame : kFlagOtherFrame;
    if (!isCodecConfig)
        --mOutputFrameCount;
    if (mWriterInfo) {
        mWriterInfo->size = size;
        mWriterInfo->flags = static_cast<int32_t>(flags);
        mWriterInfo->presentationTimeUs = timeUs;
    }
    AMediaCodecBufferInfo* info = MediaMuxerWrapper::createMediaBufferInfo(size, timeUs, flags);
    const auto* data = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
    // Without a muxer, without writer info or with a negative track index nothing is written, and
    // the sample counts as a failure like one the muxer refused.
    const int32_t track = mWriterInfo ? mWriterInfo->videoTrackIndex : -1;
    const int err = mMuxer && track >= 0 ? mMuxer->writeSampleData(static_cast<size_t>(track), data, info)
                                         : MediaMuxerWrapper::kError;
    delete info;
    if (isCodecConfig) {
        MM_LOGD("[%s] %s [SETTING VIDEO CSD INFO] size %d, flag : %d", size, static_cast<int>(flags));
        if (err != 0)
            MM_LOGE("[%s] %s fail to write csd to muxer.");
    } else {
        MM_LOGD("[%s] %s [SETTING VIDEO FRAME INFO] size %d, flag : %d, time = %ld", size, static_cast<int>(flags),
                static_cast<long>(timeUs));
        if (err != 0)
            MM_LOGE("[%s] %s fail to write frame to muxer.");
        // With B-frames the frames come in decode order: the latest one written is the one that counts.
        std::lock_guard<std::mutex> l(mEosLock);
        // Times 0, 100000, 33000 leave 100000 here. A frame that failed to be written moves it
        // too, so the input can still be closed.
        mLastWrittenTimeUs = std::max(mLastWrittenTimeUs, timeUs);
    }
    buffer->release();
    // A sample the muxer refused (a full disk, a closed output) leaves a broken file: the first one ends the
    // export, which stops this processor.
    if (err != 0 && mWriteFailures++ == 0) {
        MM_LOGE("[%s] %s the output cannot be written, the export fails");
        notifyToListener(kTypeError, kDetailVideoEncoder, INT_MIN, -1);
    }
}

// Sorts a result into three outcomes: a time-out is retried up to a limit, the end is announced,
// anything else is reported as an error. The time-out test comes first, so it wins over an end
// flag. A locked buffer is freed beforehand, as this result brings no frame that would do it.
void VideoEncoderProcessor::handleError(int status, bool isEos) {
    if (mIsBlockCall)
        unlockGraphicBuffer();
    if (status == VideoEncoder::kTimedOut) {
        MM_LOGE("[%s] %s mTimedoutCount = %d", mTimedoutCount);
        // Closing the input earns another read without counting this time-out. If the last frame's
        // time is known but nothing was written yet, time-outs one to three are counted and the
        // fourth closes the input; two more in a row then reach kMaxTimeouts and report the error.
        if (closeInputHeldByEncoder()) {
            std::make_shared<Task>(kWhatWriteStream, shared_from_this())->post();
            return;
        }
        ++mTimedoutCount;
        if (mTimedoutCount < kMaxTimeouts) {
            std::make_shared<Task>(kWhatWriteStream, shared_from_this())->post();
            return;
        }
        notifyToListener(kTypeError, kDetailVideoEncoder, VideoEncoder::kTimedOut, -1);
        return;
    }
    if (isEos) {
        MM_LOGI("[%s] %s EOS.");
        // The zero count and mIsEosSent both make reads still in the queue return at once.
        mOutputFrameCount = 0;
        mIsEosSent = true;
        // A file whose video samples could not all be written is not a finished export (already reported).
        if (mWriteFailures > 0) {
            MM_LOGE("[%s] %s %d video samples were not written", mWriteFailures);
            return;
        }
        notifyToListener(kTypeEndOfStream, 0, -1, -1);
        return;
    }
    MM_LOGE("[%s] %s error = %d, ", status);
    if (status == kDeadCodec) {
        notifyToListener(kTypeError, kDetailCodecReclaimed, -1, -1);
    } else {
        notifyToListener(kTypeError, kDetailVideoEncoder, INT_MIN, -1);
    }
}

// Packs the result into a task by key and publishes it; callers pass -1 for an extension they have
// no value for.
void VideoEncoderProcessor::notifyToListener(int type, int detail, int extension, int64_t extension2) {
    MM_LOGI("[%s] %s type : %d, detail : %d, extension %d extension2 %ld", type, detail, extension,
            static_cast<long>(extension2));
    auto task = std::make_shared<Task>();
    task->setInt("type", type);
    task->setInt("detail", detail);
    task->setInt("extension", extension);
    task->setLong("extension2", extension2);
    EventBus::publish(EncoderProcessorEvent{task});
}

// Called on several paths, with or without a lock held; the flag keeps one lock from being undone
// twice.
void VideoEncoderProcessor::unlockGraphicBuffer() {
    std::lock_guard<std::mutex> l(mBufferLock);
    if (mGraphicBuffer != nullptr && mIsBufferLocked) {
        mGraphicBuffer->unlock();
        mIsBufferLocked = false;
    }
}

void VideoEncoderProcessor::onHdrBufferAvailable(const HdrBufferAvailableEvent& event) {
    // Held through the lock and the copy, so an unlock on the looper waits until write() has
    // returned.
    std::lock_guard<std::mutex> l(mBufferLock);
    // The first event's buffer is kept; later events are taken as new content in that same buffer.
    if (mGraphicBuffer == nullptr)
        mGraphicBuffer = event.buffer;
    if (!mVideoEncoderController)
        return;
    CHECK(mGraphicBuffer != nullptr);
    android_ycbcr ycbcr{};
    const android::status_t err = mGraphicBuffer->lockYCbCr(0x33, &ycbcr);
    if (err != android::OK) {
        MM_LOGE_AS("getExportGraphicBuffer", "[%s] %s lock error = %d,  Cannot get buffer", err);
        return;
    }
    mIsBufferLocked = true;
    // One chroma pointer is passed, so the Cr samples must be reachable from the Cb one.
    // getStride() counts pixels, not bytes.
    mVideoEncoderController->write(ycbcr.y, ycbcr.cb, event.presentationTimeNs,
                                   static_cast<int>(mGraphicBuffer->getWidth()),
                                   static_cast<int>(mGraphicBuffer->getHeight()),
                                   static_cast<int>(mGraphicBuffer->getStride()));
}

void VideoEncoderProcessor::switchFrcOff() {
    EventBus::publish(FrcRunningEvent{false});
    if (auto context = mContext.lock())
        context->setFrcStatus(false);
}

// Turning the block off goes through for any encoder, while turning it on is refused for one that
// holds frames. The call waits for the looper's reply and so must not be made on the looper
// thread.
void VideoEncoderProcessor::rendererBlock(const RendererBlockEvent& event) {
    MM_LOGD("[%s] %s blocking:%d", event.block);
    if (!encoderHoldsFrames() || !event.block) {
        auto task = std::make_shared<Task>(kWhatRendererBlock, shared_from_this());
        task->setBool("rendererBlock", event.block);
        if (VUVurevoruvo::postAndAwaitResult(task) != 0)
            MM_LOGE("[%s] %s block failed");
        return;
    }
    MM_LOGE("[%s] %s can't block rendering, reset Block");
    switchFrcOff();
}

// Runs on the looper. The event frees a renderer already waiting for an output. Because the flag
// drops only when the posted task runs, an onWriteStream() called right after still treats the
// export as blocking.
void VideoEncoderProcessor::onResetBlock() {
    MM_LOGI("[%s] %s");
    switchFrcOff();
    auto task = std::make_shared<Task>(kWhatRendererBlockSync, shared_from_this());
    task->setBool("rendererBlock", false);
    task->post();
    EventBus::publish(EncoderOutputDoneEvent{});
}

}  // namespace ROVivazevazo
