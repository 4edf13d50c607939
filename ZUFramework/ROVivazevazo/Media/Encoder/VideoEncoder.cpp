// Runs a video MediaCodec encoder that is fed through an input surface and queues its encoded
// output for a reader. configure(), start() and stop() post a message to this handler's looper and
// wait for the reply, so the codec is set up and torn down on one thread. Codec callbacks arrive
// on the same looper, where handleAnOutputBuffer() copies each output into the shared output queue
// and read() takes it from another thread. Frames enter either from a renderer drawing on the
// surface or from write(), which copies 16-bit planes. The calls must come in the order init(),
// configure(), start(), stop().
#define LOG_TAG "VideoEncoder"
#include "ROVivazevazo/Media/Encoder/VideoEncoder.h"

#include <dax/DaxCodecSolutionHelper.h>
#include <gui/IGraphicBufferProducer.h>
#include <gui/Surface.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaCodec.h>
#include <media/MediaCodecBuffer.h>
#include <media/stagefright/MetaDataBase.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <platform/SurfaceRegistry.h>

#include <poll.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Encoder/VideoEncoderBitrate.h"
#include "ROVivazevazo/Player/PlayerMediaSetup.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/DeviceUtil.h"

// Lines whose text names the operation itself: only the module is filled in.
#define VE_LOG(priority, fmt, ...) \
    __android_log_print(priority, LOG_TAG, fmt, ::ROVivazevazo::kLogModule, ##__VA_ARGS__)

namespace ROVivazevazo {

using android::AMessage;
using android::sp;

namespace {

constexpr int32_t kColorFormatSurface = 0x7F000789;
constexpr int32_t kAvcProfileHigh = 8;
constexpr int32_t kHevcProfileMain = 1;
constexpr int32_t kHevcProfileMain10 = 2;
constexpr int32_t kHevcProfileMain10Hdr10 = 4096;
constexpr int32_t kHevcProfileMain10Hdr10Plus = 8192;
constexpr int32_t kDataspaceHlg = 0x12060000;
constexpr int32_t kDataspacePq = 0x11C60000;
constexpr int kCodecLooperPriority = -16;
constexpr int kDisplayHdr10 = 1;
// The bound of a read's wait for encoded output (see setReadTimeoutMsForTest).
std::atomic<int64_t> gReadTimeoutMs{VideoEncoder::kReadTimeoutMs};
// Two seconds in nanoseconds: how long a dequeue on the input surface may wait for a free buffer.
constexpr int64_t kInputDequeueTimeoutNs = 2'000'000'000;
constexpr uint32_t kMaxHierBPixels = 3840 * 2160;
constexpr int32_t kDataspaceBt709 = 0x10C10000;
constexpr int kPixelFormatP010 = 54;
constexpr int kPixelFormatVendorP010 = 0x7FA30C0A;
constexpr uint64_t kCpuUsage = 0x33;
constexpr uint32_t kCpuWriteUsage = 0x30;
constexpr int kFenceTimeoutMs = 1000;

bool onChipset(std::vector<const char*> names) {
    return ZUUtils::DeviceUtil::getInstance()->checkChipsetInfo(names);
}

bool isHdr10PlusChipset() {
    return onChipset({"sm8550", "sm8650", "sm8750"});
}

}  // namespace

// The caller holds the queue's mLock. release() gives up the queue's own reference; a buffer that
// read() has handed out is no longer in the queue and stays with its reader.
void Output::clearMediaBufferBaseQueue() {
    for (android::MediaBufferBase* buffer : mBufferQueue) {
        VE_LOG(ANDROID_LOG_DEBUG, "[%s] clearMediaBufferBaseQueue release %p", static_cast<void*>(buffer));
        buffer->release();
    }
    mBufferQueue.clear();
}

VideoEncoder::VideoEncoder(const std::shared_ptr<VideoTrackInfo>& outputInfo,
                           const std::shared_ptr<VideoTrackInfo>& inputInfo, int frameworkType,
                           const std::shared_ptr<VUVurevoruvo::Task>& notifyTask)
    : mInputVideoInfo(inputInfo), mOutputVideoInfo(outputInfo), mFrameworkType(frameworkType), mNotify(notifyTask) {}

// A zero handle means onConfigure() never registered a surface, so there is no entry to remove.
VideoEncoder::~VideoEncoder() {
    if (mSurfaceHandle != 0)
        platform::SurfaceRegistry::remove(static_cast<int64_t>(mSurfaceHandle));
    MM_LOGI_AS("~VideoEncoder", "[%s] %s enter");
}

int VideoEncoder::init(const sp<android::ALooper>& looper) {
    mLooper = looper;
    mLooper->registerHandler(this);
    mSurfaceHandle = 0;
    // mState counts the steps: 0 before a codec exists, 1 created, 2 configured, 3 started, 4
    // stopped. onStart() refuses to run in any state but 2.
    mState = 0;
    mMime = mOutputVideoInfo->mCodecType == CODEC_TYPE_HEVC ? "video/hevc" : "video/avc";
    MM_LOGI("[%s] %s mime:%s ", mMime);
    // The codec gets a looper of its own. Calls such as configure() and start() on a MediaCodec
    // block until its looper has answered; on this handler's looper they would wait for their own
    // thread.
    mCodecLooper = new android::ALooper;
    mCodecLooper->setName("ZU_VideoEncoder_Looper");
    mCodecLooper->start(false, true, kCodecLooperPriority);
    android::status_t err = android::OK;
    const char* hdrName = nullptr;
    // The HDR component is looked up only for HDR10 output on devices whose first API level is 35
    // or higher. If no name is found, the codec is chosen by MIME type as for other output.
    if (mOutputVideoInfo->mDisplayColorType == kDisplayHdr10 && ZUUtils::DeviceUtil::getFirstApiLevel() >= 35 &&
        (hdrName = ZUUtils::DeviceUtil::getHdrCcodecName(mMime)) != nullptr) {
        mEncoder = android::MediaCodec::CreateByComponentName(mCodecLooper, hdrName, &err, -1, -1);
    } else {
        mEncoder = android::MediaCodec::CreateByType(mCodecLooper, mMime, true, &err, -1, -1);
    }
    // A missing codec without an error code is turned into an error, so state 1 guarantees that
    // mEncoder is set.
    if (mEncoder == nullptr && err == android::OK)
        err = android::UNKNOWN_ERROR;
    if (err == android::OK) {
        mState = 1;
        mStarted = true;
    }
    return err;
}

// Blocks the calling thread until onMessageReceived() replies, so it must not be called on the
// looper that runs this handler: the reply could never be produced. A posting error is returned as
// it is; otherwise the result is the reply's "err" value, or 0 when the reply has none.
int VideoEncoder::postAndAwait(uint32_t what) {
    sp<AMessage> response;
    const android::status_t err = (new AMessage(what, this))->postAndAwaitResponse(&response);
    if (err != android::OK)
        return err;
    int32_t result = 0;
    return response != nullptr && response->findInt32("err", &result) ? result : 0;
}

int VideoEncoder::configure() {
    const int err = postAndAwait(kWhatConfigure);
    if (err == 0)
        mState = 2;
    MM_LOGI("[%s] %s result %d", err);
    return err;
}

int VideoEncoder::start() {
    const int err = postAndAwait(kWhatStart);
    if (err == 0) {
        mState = 3;
        VE_LOG(ANDROID_LOG_INFO, "[%s] VideoEncoder start end  mState = %d", mState);
    }
    MM_LOGI("[%s] %s result = %d", err);
    return err;
}

int VideoEncoder::stop() {
    // Once stopped the handler has left its looper: a second stop has nothing to reach.
    if (mState == 4)
        return 0;
    const int err = postAndAwait(kWhatStop);
    mState = 4;
    MM_LOGI("[%s] %s result %d", err);
    return err;
}

// Goes straight to the codec and not through the handler. The codec finishes the frames it holds
// and then delivers an output with the end flag, which handleAnOutputBuffer() turns into
// signalEOS().
int VideoEncoder::signalEndOfInputStream() {
    MM_LOGI("[%s] %s");
    return mEncoder != nullptr ? mEncoder->signalEndOfInputStream() : 0;
}

// Fills a duplicate of mNotify, so notifications still under way do not share their values. The
// B-frame choice from setMediaFormat() and the held-frame count from the last format change go
// with each one. A null key means there is no value to add.
void VideoEncoder::notify(uint32_t what, const char* key, int value) {
    if (!mNotify)
        return;
    auto task = mNotify->dup();
    task->setInt("what", static_cast<int32_t>(what));
    if (key)
        task->setInt(key, value);
    task->setBool("enableBframe", mEnableBframe);
    task->setInt("heldFrames", mHeldFrames.load());
    task->post();
}

// Runs on the looper given to init(), both for the codec's callbacks and for the three waiting
// requests, so these cases do not run at the same time.
void VideoEncoder::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatCodecNotify: {
            int32_t callbackId = 0;
            CHECK(msg->findInt32("callbackID", &callbackId));
            switch (callbackId) {
                case android::MediaCodec::CB_OUTPUT_AVAILABLE: {
                    int32_t index = 0, flags = 0;
                    size_t offset = 0, size = 0;
                    int64_t timeUs = 0;
                    CHECK(msg->findInt32("index", &index));
                    CHECK(msg->findSize("offset", &offset));
                    CHECK(msg->findSize("size", &size));
                    CHECK(msg->findInt64("timeUs", &timeUs));
                    CHECK(msg->findInt32("flags", &flags));
                    VE_LOG(ANDROID_LOG_DEBUG,
                           "[%s] kWhatCodecNotify: CB_OUTPUT_AVAILABLE index = %d timeUs = %ld,flags= %d, size=%zu",
                           index, static_cast<long>(timeUs), flags, size);
                    // The sample is queued before the notification goes out, so a receiver that
                    // reacts with read() finds it there.
                    handleAnOutputBuffer(static_cast<size_t>(index), timeUs, flags);
                    notify(kWhatOutputBuffer, nullptr, 0);
                    break;
                }
                case android::MediaCodec::CB_ERROR: {
                    int32_t err = 0;
                    CHECK(msg->findInt32("err", &err));
                    VE_LOG(ANDROID_LOG_ERROR, "[%s] CB_ERROR(%d)", err);
                    handleError(err);
                    break;
                }
                case android::MediaCodec::CB_OUTPUT_FORMAT_CHANGED: {
                    sp<AMessage> format;
                    CHECK(msg->findMessage("format", &format));
                    mOutputFormat = format;
                    // Stays 0 if the format has no latency entry, and a negative value is raised
                    // to 0 before it is stored.
                    int32_t held = 0;
                    format->findInt32("latency", &held);
                    mHeldFrames = std::max(0, held);
                    VE_LOG(ANDROID_LOG_INFO, "[%s] kWhatCodecNotify: CB_OUTPUT_FORMAT_CHANGED  held frames %d", held);
                    break;
                }
                default:
                    VE_LOG(ANDROID_LOG_ERROR, "[%s] Abnarmal cbID = %d", callbackId);
                    handleError(-1);
            }
            break;
        }
        case kWhatConfigure:
        case kWhatStart:
        case kWhatStop: {
            // These requests must come through postAndAwait(): the check aborts on a message that
            // nobody awaits.
            sp<android::AReplyToken> token;
            CHECK(msg->senderAwaitsResponse(&token));
            const int err = msg->what() == kWhatConfigure ? onConfigure()
                            : msg->what() == kWhatStart   ? onStart()
                                                          : onStop();
            sp<AMessage> response = new AMessage;
            response->setInt32("err", err);
            response->postReply(token);
            // Sent after the reply and whatever the start result was. The rate is known by now,
            // because setMediaFormat() replaced a zero with its default while configuring.
            if (msg->what() == kWhatStart)
                notify(kWhatFrameRateUpdate, "framerate", mOutputVideoInfo->mFramerate);
            break;
        }
        default:
            VE_LOG(ANDROID_LOG_ERROR, "[%s] default  message = %d", static_cast<int>(msg->what()));
    }
}

// Takes over the source's frame rate only for framework type 0 and outside slow motion: a 60 stays
// 60. A rate above 1000 is kept only with mIsKVTL set and mAuthor not negative; the remaining
// cases give 30.
int32_t VideoEncoder::defaultFrameRate() const {
    const VideoTrackInfo& in = *mInputVideoInfo;
    if (mFrameworkType == 0 && in.mFramerate != 0 && !in.mIsSlowMotion &&
        (in.mFramerate <= 1000 || (in.mIsKVTL && in.mAuthor >= 0))) {
        return in.mFramerate;
    }
    return 30;
}

// Builds the codec format and also completes mOutputVideoInfo: a frame rate or bitrate of 0 is
// replaced there, and later steps read it back. Setting a key again replaces its value, which lets
// the HDR branches override the profile chosen first.
void VideoEncoder::setMediaFormat(const sp<AMessage>& format) {
    VideoTrackInfo& out = *mOutputVideoInfo;
    format->setString("mime", mMime);
    format->setInt32("encoder", 1);
    if (out.mFramerate == 0)
        out.mFramerate = defaultFrameRate();
    format->setInt32("frame-rate", out.mFramerate);
    format->setInt32("color-format", kColorFormatSurface);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("width", out.mWidth);
    format->setInt32("height", out.mHeight);
    if (out.mCodecType == CODEC_TYPE_AVC) {
        MM_LOGI("[%s] %s set profile OMX_VIDEO_AVCProfileHigh");
        format->setInt32("profile", kAvcProfileHigh);
    } else {
        MM_LOGI("[%s] %s set HEVCProfileMain");
        format->setInt32("profile", kHevcProfileMain);
    }
    // Framework type 1 limits the quantiser to 20 to 51 for each frame type. The range is written
    // under the generic keys and again under the vendor's own.
    if (mFrameworkType == 1) {
        for (const char* key : {"video-qp-i-min", "video-qp-p-min", "video-qp-b-min"})
            format->setInt32(key, 20);
        for (const char* key : {"video-qp-i-max", "video-qp-p-max", "video-qp-b-max"})
            format->setInt32(key, 51);
        for (const char* key : {"vendor.qti-ext-enc-qp-range.qp-i-min", "vendor.qti-ext-enc-qp-range.qp-p-min",
                                "vendor.qti-ext-enc-qp-range.qp-b-min"})
            format->setInt32(key, 20);
        for (const char* key : {"vendor.qti-ext-enc-qp-range.qp-i-max", "vendor.qti-ext-enc-qp-range.qp-p-max",
                                "vendor.qti-ext-enc-qp-range.qp-b-max"})
            format->setInt32(key, 51);
    }
    // Priority 1 is MediaCodec's best-effort level, for work that does not have to keep up with
    // real time.
    format->setInt32("priority", 1);
    // The encoder-input path of very large pictures renders one frame per encoded output: the codec gives each
    // frame back before the next comes.
    if (static_cast<int64_t>(out.mWidth) * out.mHeight > PlayerMediaSetup::kEncoderInputPixels)
        format->setInt32("latency", 1);
    format->setInt32("vendor.qti-ext-enc-content-adaptive-mode.value", 0);
    format->setInt32("vendor.qti-ext-enc-bitrate-boost-margin.value", 0);

    // HDR output that is not HDR10 is encoded as HLG; the next branch handles HDR10 with the PQ
    // curve.
    if (out.mIsHDRVideo && out.mDisplayColorType != kDisplayHdr10) {
        MM_LOGI("[%s] %s HLG");
        format->setInt32("color-standard", android::ColorUtils::kColorStandardBT2020);
        format->setInt32("color-transfer", android::ColorUtils::kColorTransferHLG);
        format->setInt32("color-range", android::ColorUtils::kColorRangeLimited);
        format->setInt32("android._dataspace", kDataspaceHlg);
        format->setInt32("profile", kHevcProfileMain10);
        format->setInt32("level", 1);
    } else if (out.mIsHDRVideo) {
        MM_LOGI("[%s] %s HDR");
        // The profile follows the chipset: HDR10+ on the three listed in isHdr10PlusChipset(),
        // HDR10 on sm8150 and plain Main10 elsewhere.
        const int32_t profile = isHdr10PlusChipset()   ? kHevcProfileMain10Hdr10Plus
                                : onChipset({"sm8150"}) ? kHevcProfileMain10Hdr10
                                                        : kHevcProfileMain10;
        format->setInt32("profile", profile);
        format->setInt32("level", 1);
        format->setInt32("color-standard", android::ColorUtils::kColorStandardBT2020);
        format->setInt32("color-transfer", android::ColorUtils::kColorTransferST2084);
        format->setInt32("color-range", android::ColorUtils::kColorRangeLimited);
        format->setInt32("android._dataspace", kDataspacePq);
        // Static metadata in the type 1 units. Chromaticities count steps of 0.00002, so red
        // 34000, 16000 means x 0.68 and y 0.32. The minimum luminance counts 0.0001 nits, so 50
        // means 0.005 nits; the other light levels are whole nits.
        android::HDRStaticInfo info{};
        info.mID = android::HDRStaticInfo::kType1;
        info.sType1.mR = {34000, 16000};
        info.sType1.mG = {13250, 34500};
        info.sType1.mB = {7500, 3000};
        info.sType1.mW = {15635, 16450};
        info.sType1.mMaxDisplayLuminance = 1000;
        info.sType1.mMinDisplayLuminance = 50;
        info.sType1.mMaxContentLightLevel = 1000;
        info.sType1.mMaxFrameAverageLightLevel = 200;
        // The helper takes a non-const reference to the pointer, which format is not. Both
        // pointers share one message, so the values still end up in format.
        sp<AMessage> target = format;
        android::ColorUtils::setHDRStaticInfoIntoFormat(info, target);
    } else {
        // Without colour information the primaries count as 0 and the output is marked BT.709.
        // Primaries of 4 give BT.601 on an HDR10+ chipset and BT.709 on the others.
        const int32_t primaries = mInputVideoInfo->mColorAspect ? mInputVideoInfo->mColorAspect->mPrimaries : 0;
        const bool bt601 = isHdr10PlusChipset() && primaries >= 2 && primaries <= 5;
        format->setInt32("color-standard", bt601 ? android::ColorUtils::kColorStandardBT601_525
                                                 : android::ColorUtils::kColorStandardBT709);
        format->setInt32("color-transfer", android::ColorUtils::kColorTransferSMPTE_170M);
        format->setInt32("color-range", android::ColorUtils::kColorRangeLimited);
    }

    if (out.mBframeEncodeType != 1) {
        MM_LOGI("[%s] %s check Hier-B frame codecType = %d, frameworkType  = %d, displaycolor = %d", out.mCodecType,
                mFrameworkType, out.mDisplayColorType);
        // The limit is 3840 x 2160 = 8,294,400 pixels in any shape: 2160 x 3840 passes, while 4096
        // x 2160 = 8,847,360 does not.
        const uint32_t pixels = static_cast<uint32_t>(out.mWidth) * static_cast<uint32_t>(out.mHeight);
        if (onChipset({"sm8750", "t4q6155"}) && pixels <= kMaxHierBPixels && out.mCodecType == CODEC_TYPE_HEVC &&
            mFrameworkType == 0 && !mInputVideoInfo->mIs360Video && out.mDisplayColorType != kDisplayHdr10) {
            MM_LOGI("[%s] %s set Hier-B frame");
            // Has to be set before the bitrate is worked out below, which takes it as an input.
            // Each notification reports it too, since B-frames make samples come out of
            // presentation order.
            mEnableBframe = true;
            format->setInt32("max-bframes", 1);
            char schema[32];
            // Gives "android.generic.1+3": one layer without B-frames and three layers with them.
            std::snprintf(schema, sizeof(schema), "android.generic.%u+%u", 1u, 3u);
            format->setString("ts-schema", schema);
            format->setInt32("vendor.qti-ext-enc-open-gop.value", 0);
        }
    }
    // Comes last because it depends on the final frame rate and on the B-frame choice. A bitrate
    // that was set beforehand is kept.
    if (out.mBitrate == 0)
        out.mBitrate = VideoEncoderBitrate(out, *mInputVideoInfo, mFrameworkType, mEnableBframe).setBitrate();
    MM_LOGI("[%s] %s :mime:%s u32bitrate = %d and framesize =%d framrate =%d", mMime, out.mBitrate,
            out.mWidth * out.mHeight, out.mFramerate);
    format->setInt32("bitrate", out.mBitrate);
}

// Prepares the codec up to the point where it can be started. The order is fixed by MediaCodec:
// the callback is set before configure() so that the codec works asynchronously, and the input
// surface can be made only between configure() and start().
int VideoEncoder::onConfigure() {
    MM_LOGI("[%s] %s ");
    if (mEncoder == nullptr)
        return android::NO_INIT;
    sp<AMessage> format = new AMessage;
    setMediaFormat(format);
    mEncoder->setCallback(new AMessage(kWhatCodecNotify, this));
    const android::status_t err =
        mEncoder->configure(format, nullptr, nullptr, android::MediaCodec::CONFIGURE_FLAG_ENCODE);
    if (err != android::OK) {
        MM_LOGE("[%s] %s codec cofiguration failed  = %d", err);
        return err;
    }
    sp<android::IGraphicBufferProducer> producer;
    const android::status_t surfaceErr = mEncoder->createInputSurface(&producer);
    if (surfaceErr != android::OK || producer == nullptr) {
        MM_LOGE("[%s] %s createInputSurface failed %d", surfaceErr);
        return surfaceErr != android::OK ? surfaceErr : android::UNKNOWN_ERROR;
    }
    // A renderer drawing while the codec takes no input (not started yet, or stopped) would wait forever for a free
    // buffer; it waits this long and then drops the frame.
    producer->setDequeueTimeout(kInputDequeueTimeoutNs);
    mSurface = new android::Surface(producer);
    // The handle is the surface's address as a number and holds no reference; mSurface is what
    // keeps the object alive here.
    mSurfaceHandle = reinterpret_cast<uint64_t>(mSurface.get());
    // The graphics engine is handed this handle to draw into: it resolves it only while the surface is alive.
    platform::SurfaceRegistry::add(static_cast<int64_t>(mSurfaceHandle), mSurface.get(), mSurface.get());
    const VideoTrackInfo& out = *mOutputVideoInfo;
    if (out.mDisplayColorType == kDisplayHdr10 && out.mBitDepth == 10) {
        uint64_t producerId = 0;
        producer->getUniqueId(&producerId);
        // Bitrate and frame rate are final here, as setMediaFormat() has already replaced zeros.
        // The producer's id ties the parameters to this surface's queue.
        const android::DaxVideoRecordingParameter parameter{out.mWidth, out.mHeight, out.mBitrate, out.mFramerate,
                                                            1, 5, 10, 1, 8};
        android::DaxCodecSolutionHelper::setVideoRecordingParameter(producerId, parameter, nullptr);
    }
    return 0;
}

// Prepares the surface for frames copied in by the CPU through write(). onStart() calls it only
// for HDR output whose colour type the device cannot encode from RGB.
void VideoEncoder::connectNativeWindow(const sp<android::Surface>& surface) {
    ANativeWindow* window = surface.get();
    const int colorType = mOutputVideoInfo->mDisplayColorType;
    const int32_t dataspace = colorType == kDisplayHdr10 ? kDataspacePq : colorType == 2 ? kDataspaceHlg
                                                                                          : kDataspaceBt709;
    MM_LOGI("[%s] %s: colorFormat %d, dataspace = %d, displaycolorType = %d", 0, dataspace, colorType);
    native_window_api_connect(window, NATIVE_WINDOW_API_MEDIA);
    native_window_set_buffers_dimensions(window, mOutputVideoInfo->mWidth, mOutputVideoInfo->mHeight);
    native_window_set_buffers_format(window, isHdr10PlusChipset() ? kPixelFormatP010 : kPixelFormatVendorP010);
    int minUndequeued = 0;
    window->query(window, NATIVE_WINDOW_MIN_UNDEQUEUED_BUFFERS, &minUndequeued);
    MM_LOGI("[%s] %s : minUndequeuedBufs = %d", minUndequeued);
    // The consumer may keep minUndequeued buffers for itself, so three more leave the producer
    // something to fill: a minimum of 2 gives 5 buffers.
    native_window_set_buffer_count(window, static_cast<size_t>(minUndequeued + 3));
    int usage = 0;
    if (window->query(window, NATIVE_WINDOW_CONSUMER_USAGE_BITS, &usage) != 0) {
        MM_LOGE("[%s] %s : failed to get consumer usage bits. ignoring");
        usage = 0;
    }
    // The usage bits arrive as a signed int. Going through uint32_t keeps a set top bit from
    // spreading: 0x80000000 stays as it is and does not become 0xFFFFFFFF80000000.
    native_window_set_usage(window, static_cast<uint64_t>(static_cast<uint32_t>(usage)) | kCpuUsage);
    native_window_set_scaling_mode(window, NATIVE_WINDOW_SCALING_MODE_SCALE_TO_WINDOW);
    native_window_set_buffers_data_space(window, static_cast<android_dataspace>(dataspace));
}

// Copies one picture into the next surface buffer and queues it. width and stride count 16-bit
// samples, so 1920 samples make rows of 3840 bytes. A missing surface, a failed dequeue or an
// expired fence returns an error before anything is copied.
int VideoEncoder::write(const void* luma, const void* chroma, int width, int height, int stride,
                        int64_t timestampNs) {
    MM_LOGD("[%s] %s");
    if (mSurface == nullptr)
        return android::NO_INIT;
    ANativeWindow* window = mSurface.get();
    ANativeWindowBuffer* anb = nullptr;
    int fence = -1;
    int err = window->dequeueBuffer(window, &anb, &fence);
    if (err == 0 && fence >= 0) {
        MM_LOGD("[%s] %s : wait.....fence[st: %d, fence: %d]", err, fence);
        // A producer fence that never signals must not hang the export.
        pollfd pfd{fence, POLLIN, 0};
        const int ready = poll(&pfd, 1, kFenceTimeoutMs);
        // The dequeued fence belongs to this method, so it is closed whether the wait succeeded or
        // not.
        close(fence);
        if (ready != 1)
            err = ready == 0 ? kTimedOut : -errno;
    }
    if (err != 0) {
        MM_LOGE("[%s] %s :error from surface: dequeue returned[%d]", err);
        // A buffer that was dequeued but will not be filled has to go back, or the surface would
        // run short of buffers. The -1 says there is no fence left to wait for.
        if (anb != nullptr)
            window->cancelBuffer(window, anb, -1);
        return err;
    }
    sp<android::GraphicBuffer> buffer = android::GraphicBuffer::from(anb);
    const int rectWidth = std::min(mOutputVideoInfo->mWidth, INT_MAX);
    const int rectHeight = std::min(mOutputVideoInfo->mHeight, INT_MAX);
    android_ycbcr ycbcr{};
    if (buffer->lockYCbCr(kCpuWriteUsage, android::Rect(rectWidth, rectHeight), &ycbcr) == android::OK) {
        const size_t rowBytes = static_cast<size_t>(width) * 2;
        const size_t step = static_cast<size_t>(stride) * 2;
        if (rowBytes != 0 && step != 0 && height != 0 && luma && ycbcr.y && ycbcr.ystride) {
            auto* dst = static_cast<uint8_t*>(ycbcr.y);
            const auto* src = static_cast<const uint8_t*>(luma);
            for (int row = 0; row < height; ++row)
                std::memcpy(dst + row * ycbcr.ystride, src + row * step, rowBytes);
            // Chroma is interleaved at half resolution: each row holds width / 2 pairs, so it is
            // as long in bytes as a luma row, but there are only height / 2 rows. A picture of
            // 1080 luma rows has 540 of them.
            if (height >= 2 && chroma && ycbcr.cb) {
                auto* dstChroma = static_cast<uint8_t*>(ycbcr.cb);
                const auto* srcChroma = static_cast<const uint8_t*>(chroma);
                for (int row = 0; row < height / 2; ++row)
                    std::memcpy(dstChroma + row * ycbcr.ystride, srcChroma + row * step, rowBytes);
            }
        }
        buffer->unlock();
    }
    // The timestamp applies to buffers queued after it is set, so it must come before
    // queueBuffer(). The copy ended with unlock(), hence no fence is passed on.
    if ((err = native_window_set_buffers_timestamp(window, timestampNs)) != 0)
        MM_LOGE("[%s] %s ERROR in setting timestamp for native window buffer: %s", std::strerror(-err));
    if ((err = window->queueBuffer(window, anb, -1)) != 0)
        MM_LOGE("[%s] %s ERROR in queueBuffer for native Window buffer: %s", std::strerror(-err));
    return 0;
}

int VideoEncoder::onStart() {
    MM_LOGI("[%s] %s.");
    if (mState != 2)
        return -1;
    // The window settings have to be in place before the codec starts to take buffers from the
    // surface.
    if (mOutputVideoInfo->mIsHDRVideo &&
        !ZUUtils::DeviceUtil::isSupportRgbEncoding(mOutputVideoInfo->mDisplayColorType) && mSurface != nullptr)
        connectNativeWindow(mSurface);
    const android::status_t err = mEncoder->start();
    if (err != android::OK) {
        MM_LOGE("[%s] %s err = %d", err);
        // A codec that failed to start is dropped at once. onStop() then sees a null encoder and
        // has only the codec looper left to stop.
        mEncoder->release();
        mEncoder.clear();
        return err;
    }
    return 0;
}

int VideoEncoder::onStop() {
    MM_LOGI("[%s] %s.");
    if (mEncoder == nullptr) {
        // A codec that could not be made (or failed to start) still leaves its looper to stop.
        if (mCodecLooper != nullptr) {
            mCodecLooper->stop();
            mCodecLooper.clear();
        }
        return 0;
    }
    // Clearing mStarted first makes signalEOS() discard unread samples and wake a waiting reader.
    // The codec is released while its looper still runs, because release() needs an answer from
    // it. The handler leaves its own looper last.
    mStarted = false;
    signalEOS(kEndOfStream);
    mEncoder->release();
    mEncoder.clear();
    if (mCodecLooper != nullptr) {
        mCodecLooper->stop();
        mCodecLooper.clear();
    }
    mSurface.clear();
    if (mLooper != nullptr)
        mLooper->unregisterHandler(id());
    return 0;
}

// Turns one codec output into a sample of its own. Each path that has a codec gives the output
// buffer back, since the codec would run out of them otherwise.
void VideoEncoder::handleAnOutputBuffer(size_t index, int64_t timeUs, int32_t flags) {
    MM_LOGD("[%s] %s flags =%d", flags);
    // A callback that was already posted can arrive after the codec was dropped.
    if (mEncoder == nullptr) {
        MM_LOGE("[%s] %s mEncoder is nullptr");
        return;
    }
    // The output carrying the end flag is not queued as a sample; it only ends the stream for the
    // reader.
    if (flags & android::MediaCodec::BUFFER_FLAG_EOS) {
        MM_LOGE("[%s] %s saw BUFFER_FLAG_EOS ");
        mEncoder->releaseOutputBuffer(index);
        signalEOS(kEndOfStream);
        return;
    }
    sp<android::MediaCodecBuffer> buffer;
    if (mEncoder->getOutputBuffer(index, &buffer) != android::OK) {
        MM_LOGE("[%s] %s mEncoder getOutputBuffer is wrong");
        mEncoder->releaseOutputBuffer(index);
        return;
    }
    if (buffer == nullptr || buffer->data() == nullptr || buffer->size() == 0) {
        // An empty output without the end flag carries nothing: it is given back and encoding goes on.
        mEncoder->releaseOutputBuffer(index);
        return;
    }
    android::MediaBufferBase* sample = android::MediaBufferBase::Create(buffer->size());
    // Configuration data has no place on the timeline, so it gets time 0 and a mark by which the
    // reader can tell it from a frame.
    if (flags & android::MediaCodec::BUFFER_FLAG_CODECCONFIG) {
        sample->meta_data().setInt64(android::kKeyTime, 0);
        sample->meta_data().setInt32(android::kKeyIsCodecConfig, 1);
    } else {
        sample->meta_data().setInt64(android::kKeyTime, timeUs);
    }
    if (flags & android::MediaCodec::BUFFER_FLAG_SYNCFRAME)
        sample->meta_data().setInt32(android::kKeyIsSyncFrame, 1);
    // The bytes are copied before the release, after which the codec may reuse its buffer. The
    // queue lock is taken only for the push, so a reader is not held up by the copy.
    std::memcpy(sample->data(), buffer->data(), buffer->size());
    mEncoder->releaseOutputBuffer(index);
    std::lock_guard<std::mutex> l(output.mLock);
    output.mBufferQueue.push_back(sample);
    output.mCondition.notify_one();
}

void VideoEncoder::setReadTimeoutMsForTest(int64_t timeoutMs) {
    gReadTimeoutMs = timeoutMs > 0 ? timeoutMs : kReadTimeoutMs;
}

// Hands over the oldest sample, and with it the reference that the caller has to release. A return
// of 0 means either a sample or, with a null buffer and *eos set to 1, the end; kTimedOut means
// that nothing came within the limit.
int VideoEncoder::read(android::MediaBufferBase*& buffer, int* eos) {
    std::unique_lock<std::mutex> l(output.mLock);
    buffer = nullptr;
    *eos = 0;
    MM_LOGD("[%s] %s output->mBufferQueue.size() =%zu, output->mEncoderReachedEOS=%d, output->mErrorCode =%d",
            output.mBufferQueue.size(), output.mEncoderReachedEOS, output.mErrorCode);
    // The condition is tested before waiting and after each wake-up, so a sample queued earlier is
    // taken at once and a spurious wake-up goes back to waiting.
    output.mCondition.wait_for(l, std::chrono::milliseconds(gReadTimeoutMs.load()), [&] {
        return !output.mBufferQueue.empty() || output.mEncoderReachedEOS || output.mErrorCode != 0;
    });
    if (output.mBufferQueue.empty() && !output.mEncoderReachedEOS && output.mErrorCode == 0) {
        MM_LOGI("[%s] %s Timed out 1 sec during reading encoder buffer %d", 0);
        return kTimedOut;
    }
    // Queued samples go out before the end is reported. An error outranks them.
    if (!output.mBufferQueue.empty() && output.mErrorCode == 0) {
        buffer = output.mBufferQueue.front();
        output.mBufferQueue.pop_front();
        return 0;
    }
    // signalEOS() can leave a code as well, but it sets mEncoderReachedEOS, so that code counts as
    // a normal end. handleError() clears the flag, and its code is returned to the caller.
    if (output.mErrorCode == 0 || output.mEncoderReachedEOS) {
        MM_LOGE("[%s] %s set eos");
        *eos = 1;
        return 0;
    }
    MM_LOGE("[%s] %s something wrong output->mErrorCode =%d", output.mErrorCode);
    return output.mErrorCode;
}

// Ends the stream for the reader in one of two ways. While the encoder runs and samples are
// waiting, only the flag is set: with three queued, three reads return them and the fourth reports
// the end. With an empty queue, or after onStop() has cleared mStarted, the queue is emptied and
// the reader is woken.
void VideoEncoder::signalEOS(int code) {
    MM_LOGI("[%s] %s mStarted = %d", mStarted);
    std::lock_guard<std::mutex> l(output.mLock);
    if (mStarted && (output.mEncoderReachedEOS || !output.mBufferQueue.empty())) {
        // No wake-up is needed here: a queued sample or an earlier end already satisfies the
        // reader's condition.
        output.mEncoderReachedEOS = true;
        return;
    }
    MM_LOGI("[%s] %s output.mBufferQueuesize =%zu", output.mBufferQueue.size());
    output.clearMediaBufferBaseQueue();
    output.mErrorCode = code;
    output.mEncoderReachedEOS = true;
    output.mCondition.notify_one();
}

void VideoEncoder::handleError(int err) {
    MM_LOGE("[%s] %s");
    {
        std::lock_guard<std::mutex> l(output.mLock);
        output.clearMediaBufferBaseQueue();
        // With the flag cleared, read() reports the code as an error and not as the end of the
        // stream.
        output.mEncoderReachedEOS = false;
        output.mErrorCode = err;
        output.mCondition.notify_one();
    }
    MM_LOGE("[%s] %s error code is %d", err);
    // Posted once the queue lock has been released, so the lock is not held while the task is
    // built and sent.
    notify(kWhatError, "err", err);
}

}  // namespace ROVivazevazo
