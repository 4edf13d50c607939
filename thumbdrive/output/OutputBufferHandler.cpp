// Takes decoded frames from the queue one message at a time, makes each into a bitmap and posts
// the result to the listener. After start, onHandleBuffer dequeues a frame, getVideoFrame converts
// it, sendVideoFrame reports it, and a new message is posted for the next one; an error or the end
// of the stream breaks that chain. The target size and bitmap format have to be set before frames
// flow, and init has to run before start so that messages are delivered. The input format can
// arrive from another thread while a frame waits for it, so mLock and mFormatCondition guard it.
#define LOG_TAG "OutputBufferHandler"
#include "output/OutputBufferHandler.h"

#include <log/log.h>
#include <media/VideoFrame.h>
#include <media/stagefright/MediaErrors.h>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/ADebug.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "ComponentNotifications.h"
#include "native2java/JavaBitmapHelper.h"
#include "native2java/JavaVMHelper.h"
#include "output/OutputUtils.h"
#include "output/OutputWaits.h"

namespace android {

namespace {

constexpr int32_t kWhatSetFormat = 'sFmt';
constexpr int32_t kWhatStart = 'sTrt';
constexpr int32_t kWhatStop = 'sTop';
constexpr int32_t kWhatHandleBuffer = 'hdBf';

constexpr int32_t kBitmapRgba8888 = 1;
constexpr int32_t kBitmapRgb565 = 4;
constexpr int32_t kColorFormat32bitABGR8888 = 0x7F00A000;
constexpr int32_t kColorFormat16bitRGB565 = 6;
constexpr int32_t kColorFormat32bitBGRA8888 = 15;
constexpr int32_t kPixelFormatRgba8888 = 1;
constexpr uint32_t kUsageSwReadOften = 3;
constexpr int64_t kRetryDelayUs = 10000;
// Has to equal the value OutputBufferQueue returns on a timeout; with a different one
// onHandleBuffer would take a timeout for a passing state and retry without end.
constexpr status_t kTimedOut = -110;
constexpr status_t kUnknownError = INT32_MIN;
// Local references a frame's conversion may make before they are freed together.
constexpr jint kLocalFrameCapacity = 16;

}  // namespace

OutputBufferHandler::OutputBufferHandler(const sp<AMessage>& notify, const sp<OutputBufferQueue>& queue)
    : mNotify(notify), mBufferQueue(queue) {
    mLooper = new ALooper;
    mLooper->setName("OutputBufferHandler");
    // The second argument lets the looper's thread call Java, which sends its creation through the
    // hook set by JavaVMHelper::setJavaVM. The VM therefore has to be set before a handler is
    // constructed.
    mLooper->start(false, true, PRIORITY_DEFAULT);
}

OutputBufferHandler::~OutputBufferHandler() {
    mFormatCondition.notify_all();
    // The looper is null for objects made with the default constructor. Unregistering comes before
    // the stop, so no further message is routed to this id.
    if (mLooper != nullptr) {
        mLooper->unregisterHandler(id());
        mLooper->stop();
    }
}

// Registration is separate from the constructor because it takes a strong reference to this;
// dropping that reference while no other exists yet would destroy the object. Call it once the
// object is held by an sp.
void OutputBufferHandler::init() {
    ALOGI("init");
    mLooper->registerHandler(this);
}

// Fields are written without a lock, so call this before start. It should also precede the first
// input format: a width or height of 0 is filled in only when a format is stored.
void OutputBufferHandler::setTargetImageInfo(const AsyncVideoFrameDecoder::ImageInfo& info) {
    mDstWidth = info.width;
    mDstHeight = info.height;
    mKeepAspectRatio = info.keepAspectRatio;
    mBitmapFormat = info.bitmapFormat;
    mDstColorFormat = getDstColorFormat(info.bitmapFormat);
}

int32_t OutputBufferHandler::getDstColorFormat(int32_t bitmapFormat) const {
    switch (bitmapFormat) {
        case kBitmapRgba8888:
            return kColorFormat32bitABGR8888;
        case kBitmapRgb565:
            return kColorFormat16bitRGB565;
        default:
            ALOGE("Unsupported bitmapFormat(%d)", bitmapFormat);
            // 0 matches no known color format: dstBpp falls back to 4 bytes for it and
            // getVideoFrameFromGraphicBuffer refuses it as unsupported.
            return 0;
    }
}

int32_t OutputBufferHandler::dstBpp() const {
    switch (mDstColorFormat) {
        case kColorFormat32bitABGR8888:
        case kColorFormat32bitBGRA8888:
            return 4;
        case kColorFormat16bitRGB565:
            return 2;
        default:
            ALOGW("Unsupported color format: %d, return default", mDstColorFormat);
            return 4;
    }
}

void OutputBufferHandler::setInputFormat(const sp<AMessage>& format) {
    ALOGI("setInputFormat");
    bool stored;
    {
        std::lock_guard<std::mutex> lock(mLock);
        stored = mInputFormat != nullptr;
    }
    // The first format is stored on the caller's thread, because the looper may be blocked in
    // getVideoFrame waiting for exactly this; a posted message would sit behind that wait until it
    // timed out. Later formats go through the looper, so the converter is not reconfigured in the
    // middle of a frame.
    if (!stored) {
        onSetInputFormat(format);
        return;
    }
    sp<AMessage> msg = new AMessage(kWhatSetFormat, this);
    msg->setMessage("format", format);
    msg->post();
}

void OutputBufferHandler::onSetInputFormat(const sp<AMessage>& format) {
    std::lock_guard<std::mutex> lock(mLock);
    mInputFormat = format;
    // One missing dimension replaces both: a target of 0 x 720 with a 1920 x 1080 input becomes
    // 1920 x 1080. Once both are nonzero, later formats leave the target size alone.
    if (mDstWidth == 0 || mDstHeight == 0) {
        CHECK(format->findInt32("width", &mDstWidth));
        CHECK(format->findInt32("height", &mDstHeight));
    }
    if (mConverter != nullptr) {
        status_t err = mConverter->setVideoMetaInfo(mInputFormat, nullptr, false);
        if (err != OK) ALOGE("failed to setVideoMetaInfo. err(%d)", err);
    }
    mFormatCondition.notify_all();
}

status_t OutputBufferHandler::start() {
    ALOGI("start");
    return postAndAwaitResult(new AMessage(kWhatStart, this));
}

// The request is handled in turn on the looper, so this returns only after a frame in progress,
// including its wait on the queue, is done. Calling it from the handler's own looper would
// deadlock, as the reply could never be produced.
status_t OutputBufferHandler::stop() {
    ALOGI("stop");
    return postAndAwaitResult(new AMessage(kWhatStop, this));
}

void OutputBufferHandler::handleBuffer(int64_t delayUs) { (new AMessage(kWhatHandleBuffer, this))->post(delayUs); }

// Handles one frame per message, so that stop and format messages get their turn between frames. A
// message still pending after stop ends at the first check.
void OutputBufferHandler::onHandleBuffer() {
    if (!mRunning) return;
    sp<AMessage> msg;
    sp<IMemory> mem;
    status_t err = mBufferQueue->dequeueBuffer(&msg, &mem);
    // Returning without posting again ends the chain; the listener hears of the timeout once and a
    // new start is needed to go on. The end of the stream below works the same way.
    if (err == kTimedOut) {
        handleError(kTimedOut);
        return;
    }
    if (err == ERROR_END_OF_STREAM) {
        notifyEndOfStream();
        return;
    }
    // What is left is a passing state, such as WOULD_BLOCK after a queue reset, so the dequeue is
    // tried again after 10 ms.
    if (err != OK) {
        handleBuffer(kRetryDelayUs);
        return;
    }
    // The frame's local references end with it; only the global reference handed on outlives the frame.
    JNIEnv* env = JavaVMHelper::getJNIEnv();
    // This thread stays attached between frames and does not return to Java, so without a local
    // frame the references of each picture would pile up until the thread detaches.
    const bool localFrame = env != nullptr && env->PushLocalFrame(kLocalFrameCapacity) == JNI_OK;
    jobject bitmap = nullptr;
    err = getVideoFrame(msg, mem, &bitmap);
    if (err == OK) {
        int64_t requestedTimeUs, frameTimeUs;
        CHECK(msg->findInt64("requested-time-us", &requestedTimeUs));
        CHECK(msg->findInt64("frame-time-us", &frameTimeUs));
        sendVideoFrame(bitmap, requestedTimeUs, frameTimeUs, false);
    }
    // Popped only if the push succeeded, and only after sendVideoFrame, which still needs the
    // local reference to make the global one.
    if (localFrame) env->PopLocalFrame(nullptr);
    if (err != OK) {
        // Each conversion failure reaches the listener as this one code; the specific cause is
        // only in the log.
        handleError(kUnknownError);
        return;
    }
    handleBuffer(0);
}

// Produces a bitmap from either of two carriers: a graphic buffer attached to the message, or a
// VideoFrame record in shared memory. On failure it returns an error and leaves *bitmap null.
status_t OutputBufferHandler::getVideoFrame(const sp<AMessage>& msg, const sp<IMemory>& mem, jobject* bitmap) {
    *bitmap = nullptr;
    sp<AMessage> inputFormat;
    {
        std::unique_lock<std::mutex> lock(mLock);
        const auto wait = std::chrono::microseconds(OutputWaits::current().inputFormatUs);
        // The wait releases mLock, which lets setInputFormat store the format and wake this
        // thread. A format that is already there passes at once.
        if (!mFormatCondition.wait_for(lock, wait, [this] { return mInputFormat != nullptr; })) {
            ALOGW("Timed out waiting for setInputFormat()");
            return kUnknownError;
        }
        inputFormat = mInputFormat;
        int32_t colorFormat;
        // Input that is already 32-bit ABGR gets no converter here, since a buffer of the right
        // size can then be copied directly. Without a "color-format" entry the choice is left to
        // getVideoFrameFromGraphicBuffer.
        if (mConverter == nullptr && inputFormat->findInt32("color-format", &colorFormat) &&
            colorFormat != kColorFormat32bitABGR8888) {
            mConverter = new QorImageConverter;
            status_t err = mConverter->setVideoMetaInfo(inputFormat, nullptr, false);
            if (err != OK) {
                ALOGE("failed to setVideoMetaInfo. err(%d)", err);
                return err;
            }
        }
    }
    sp<RefBase> object;
    if (msg->findObject("graphic-buffer", &object) && object != nullptr) {
        sp<GraphicBuffer> buffer = static_cast<GraphicBuffer*>(object.get());
        // Both entries are optional; the zeros stand when the message lacks them, meaning no
        // rotation.
        int32_t rotation = 0, rotatedByCapture = 0;
        msg->findInt32("rotation-degrees", &rotation);
        msg->findInt32("rotated-by-framecapture", &rotatedByCapture);
        const int32_t bytesPerPixel = dstBpp();
        // Computed in 64 bits so that a size beyond 32 bits is seen: 1920 x 1080 x 4 gives 8294400
        // and passes, while 30000 x 20000 x 4 gives 2400000000, above INT32_MAX, and is refused.
        const int64_t pixelBytes = static_cast<int64_t>(mDstWidth) * mDstHeight * bytesPerPixel;
        if (mDstWidth <= 0 || mDstHeight <= 0 || pixelBytes > INT32_MAX) {
            ALOGE("getVideoFrame size %d x %d is not supported", mDstWidth, mDstHeight);
            return kUnknownError;
        }
        // When the capture already rotated the picture, its sides are exchanged against the
        // target: a 1920 x 1080 target needs a 1080 x 1920 bitmap. The same flag goes on as swap,
        // so both methods agree on the row length.
        const int32_t width = rotatedByCapture ? mDstHeight : mDstWidth;
        const int32_t height = rotatedByCapture ? mDstWidth : mDstHeight;
        jobject created = JavaBitmapHelper::createBitmap(
            width, height,
            bytesPerPixel == 2 ? JavaBitmapHelper::FORMAT_RGB_565 : JavaBitmapHelper::FORMAT_RGBA_8888);
        if (created == nullptr) {
            ALOGE("getVideoFrame createBitmap is failed");
            return kUnknownError;
        }
        auto* pixels = static_cast<uint8_t*>(JavaBitmapHelper::getBitmapPixel(created));
        status_t err = pixels != nullptr
                           ? getVideoFrameFromGraphicBuffer(buffer, pixels, static_cast<size_t>(pixelBytes),
                                                            rotatedByCapture != 0)
                           : kUnknownError;
        if (err == OK && rotation != 0) {
            // Rotation reads the pixels of the first bitmap and yields a second one, so the first
            // may be removed only afterwards. From here created names the rotated bitmap, and a
            // null result becomes an error.
            jobject rotated =
                bytesPerPixel == 2
                    ? JavaBitmapHelper::rotate(reinterpret_cast<const uint16_t*>(pixels), width, height, rotation)
                    : JavaBitmapHelper::rotate(reinterpret_cast<const uint32_t*>(pixels), width, height, rotation);
            JavaBitmapHelper::removeBitmap(created);
            created = rotated;
            if (created == nullptr) err = kUnknownError;
        }
        if (err != OK) {
            ALOGE("getVideoFrame err(%d)", err);
            if (created != nullptr) JavaBitmapHelper::removeBitmap(created);
            return err;
        }
        *bitmap = created;
        return OK;
    }
    CHECK(mem != nullptr);
    const auto* frame = static_cast<const VideoFrame*>(mem->unsecurePointer());
    if (frame == nullptr) {
        ALOGE("couldn't get VideoFrame ptr from frameMem");
        return kUnknownError;
    }
    const size_t blockBytes = mem->size();
    // The block has to hold the whole header before its size fields are read; this also keeps the
    // capacity passed on below from wrapping, as it is an unsigned difference.
    if (blockBytes < VideoFrame::kHeaderBytes) {
        ALOGE("getFlattenedSize(%zu) vs sizeof(VideoFrame)(%zu)", blockBytes, VideoFrame::kHeaderBytes);
        return kUnknownError;
    }
    const size_t flattened = VideoFrame::kHeaderBytes + static_cast<size_t>(frame->mSize) + frame->mIccSize;
    // With neither picture nor ICC bytes the sum is just the header, and there is nothing to make
    // a bitmap from.
    if (flattened <= VideoFrame::kHeaderBytes) {
        ALOGE("getFlattenedSize(%zu) vs sizeof(VideoFrame)(%zu)", flattened, VideoFrame::kHeaderBytes);
        return kUnknownError;
    }
    // The record came from another process: its sizes are checked against the block it arrived in.
    *bitmap = JavaBitmapHelper::getBitmapFromVideoFrame(frame, frame->getFlattenedData(),
                                                        blockBytes - VideoFrame::kHeaderBytes, mDstWidth, mDstHeight,
                                                        mBitmapFormat);
    if (*bitmap == nullptr) {
        ALOGE("getVideoFrame no bitmap for the frame");
        return kUnknownError;
    }
    return OK;
}

// Fills dst with tightly packed rows in the target color format. An RGBA buffer that already has
// the target size is copied directly; anything else goes through the converter. The caller passes
// swap when the picture's sides are exchanged, matching the bitmap behind dst.
status_t OutputBufferHandler::getVideoFrameFromGraphicBuffer(const sp<GraphicBuffer>& buffer, uint8_t* dst,
                                                             size_t dstCapacity, bool swap) {
    const uint32_t w = static_cast<uint32_t>(swap ? mDstHeight : mDstWidth);
    const uint32_t h = static_cast<uint32_t>(swap ? mDstWidth : mDstHeight);
    if (mDstColorFormat == kColorFormat32bitABGR8888 && buffer->getPixelFormat() == kPixelFormatRgba8888 &&
        buffer->getWidth() == w && buffer->getHeight() == h) {
        void* src = nullptr;
        int32_t bytesPerPixel = 4, bytesPerStride = 0;
        status_t err = buffer->lock(kUsageSwReadOften, &src, &bytesPerPixel, &bytesPerStride);
        if (err != OK) {
            ALOGE("failed to lock graphic buffer: err %d", err);
            return err;
        }
        ALOGI("outBytesPerPixel = %d, outBytesPerStride = %d", bytesPerPixel, bytesPerStride);
        // The buffer's stride counts pixels and may exceed the width, so rows are copied one by
        // one. With width 1080 and stride 1088, rows start 4352 bytes apart in the source and 4320
        // bytes of each are copied.
        const size_t rowBytes = static_cast<size_t>(w) * 4;
        const size_t strideBytes = static_cast<size_t>(buffer->getStride()) * 4;
        // The buffer is locked by now, so every way out from here has to unlock it.
        if (rowBytes * h > dstCapacity || strideBytes < rowBytes) {
            buffer->unlock();
            return kUnknownError;
        }
        const auto* from = static_cast<const uint8_t*>(src);
        for (uint32_t y = 0; y < h; ++y) memcpy(dst + y * rowBytes, from + y * strideBytes, rowBytes);
        buffer->unlock();
        return OK;
    }
    if (mDstColorFormat != kColorFormat32bitABGR8888 && mDstColorFormat != kColorFormat16bitRGB565) {
        ALOGE("graphic buffers give no bitmap in color format %d", mDstColorFormat);
        return ERROR_UNSUPPORTED;
    }
    // A picture that needs converting gets a converter even when the input format named none.
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mConverter == nullptr) mConverter = new QorImageConverter;
    }
    // For an RGBA buffer the converter is given the buffer's own size and layout, which need not
    // be those named in the input format.
    if (buffer->getPixelFormat() == kPixelFormatRgba8888 &&
        mConverter->setVideoMetaInfo(static_cast<int32_t>(buffer->getWidth()), static_cast<int32_t>(buffer->getHeight()),
                                     kColorFormat32bitABGR8888) != OK) {
        return ERROR_UNSUPPORTED;
    }
    const int32_t cw = static_cast<int32_t>(w), ch = static_cast<int32_t>(h);
    if (mDstColorFormat == kColorFormat16bitRGB565) {
        // Two steps: the picture in 32-bit ABGR first, then that packed picture into RGB 565.
        std::vector<uint8_t> abgr(static_cast<size_t>(w) * h * 4);
        status_t err = mConverter->convert(buffer, new MediaCodecBuffer(nullptr, new ABuffer(abgr.data(), abgr.size())),
                                           cw, ch, kColorFormat32bitABGR8888);
        if (err != OK) {
            ALOGE("convert returns(%d)", err);
            return err;
        }
        // The second step reads the intermediate picture, which is already at the target size, so
        // the converter's source description has to change before it runs.
        if (mConverter->setVideoMetaInfo(cw, ch, kColorFormat32bitABGR8888) != OK) {
            ALOGE("failed to setVideoMetaInfo()");
            return ERROR_UNSUPPORTED;
        }
        err = mConverter->convert(abgr.data(), new MediaCodecBuffer(nullptr, new ABuffer(dst, dstCapacity)), cw, ch,
                                  kColorFormat16bitRGB565);
        if (err != OK) ALOGE("failed to convert RGB565(%d)", err);
        return err;
    }
    status_t err = mConverter->convert(buffer, new MediaCodecBuffer(nullptr, new ABuffer(dst, dstCapacity)), cw, ch,
                                       mDstColorFormat);
    if (err != OK) ALOGE("convert returns(%d)", err);
    return err;
}

void OutputBufferHandler::sendVideoFrame(jobject bitmap, int64_t requestedTimeUs, int64_t frameTimeUs, bool eos) {
    ALOGI("sendVideoFrame. reqTimeUs(%lld), frameTimeUs(%lld us), eos(%d)", static_cast<long long>(requestedTimeUs),
          static_cast<long long>(frameTimeUs), eos);
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatVideoFrame);
    notify->setInt64("requested-time-us", requestedTimeUs);
    notify->setInt64("frame-time-us", frameTimeUs);
    // A strong reference: a weak one could be cleared by the collector before the listener takes the bitmap.
    jobject global = JavaBitmapHelper::getGlobalObject(bitmap);
    if (global == nullptr) {
        ALOGI("failed to getWeakGlobalObject for bitmap");
    } else {
        notify->setPointer("bitmap", global);
    }
    JavaBitmapHelper::removeBitmap(bitmap);
    notify->post();
}

void OutputBufferHandler::notifyEndOfStream() {
    ALOGI("notifyEndOfStream");
    // Each notification fills a copy, so entries such as "bitmap" or "err" don't leak from one
    // into the next through the shared mNotify.
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatHandlerEos);
    notify->post();
}

// Only reports; the chain of frames ends because the callers return without posting the next
// message.
void OutputBufferHandler::handleError(status_t err) {
    ALOGE("handleError");
    sp<AMessage> notify = mNotify->dup();
    notify->setInt32("what", kWhatHandlerError);
    notify->setInt32("err", err);
    notify->post();
}

void OutputBufferHandler::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatSetFormat: {
            sp<AMessage> format;
            CHECK(msg->findMessage("format", &format));
            onSetInputFormat(format);
            break;
        }
        case kWhatStart:
        case kWhatStop: {
            sp<AReplyToken> replyID;
            CHECK(msg->senderAwaitsResponse(&replyID));
            if (msg->what() == kWhatStart) {
                // mRunning is read and written only on the looper's thread, so it needs no lock.
                mRunning = true;
                // Posted rather than handled here: a frame may wait seconds for the queue, and the
                // caller of start would be kept waiting for its reply as long.
                handleBuffer(0);
            } else {
                mRunning = false;
                mFormatCondition.notify_all();
            }
            sp<AMessage> response = new AMessage;
            response->setInt32("err", OK);
            response->postReply(replyID);
            break;
        }
        case kWhatHandleBuffer:
            onHandleBuffer();
            break;
        default:
            TRESPASS();
    }
}

}  // namespace android
