// The video decoder: construction, the message switch, configuration, input with the frame-duration map, the
// codec booster and release.
#define LOG_TAG "VideoDecoder"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"

#include <strings.h>

#include <cstring>
#include <media/IMediaCodecList.h>
#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MetaDataBase.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AString.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Track/BufferQueueController.h"
#include "ROVivazevazo/Media/Track/DecoderLog.h"
#include "ROVivazevazo/Media/Track/FrameDropper.h"
#include "ROVivazevazo/Media/Track/FrcQueue.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/Task.h"
#include "ZUUtils/DeviceUtil.h"

using android::AMessage;
using android::MediaBufferBase;
using android::MediaCodecBuffer;
using android::sp;
using android::status_t;

namespace ROVivazevazo {

namespace {
// Does double duty: the frame rate slow-motion items are configured with, and the limit a source
// must stay below for needToUpdateRendererFramerate to apply.
constexpr float kDefaultFrameRate = 30.0f;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kMsPerSecond = 1000;
// Grid for stored frame durations, which are rounded up to it: 33333 becomes 33400.
constexpr int64_t kDurationStepUs = 100;
constexpr int64_t kMaxLinearColorPixels = 8847360;  // 4096 x 2160
// Inclusive lower limit: 7680 x 4320 (33177600) reaches it, 3840 x 2160 (8294400) does not.
constexpr int64_t kDropCountPixels = 24576000;       // 375 x 65536
constexpr int32_t kColorFormatP010 = 54;
constexpr int32_t kColorFormatVendorP010 = 2141391882;
constexpr int32_t kBitDepth10 = 10;
}  // namespace

// Settles which post-processing kind the item gets. Deflicker wins over frame-rate conversion, and
// a portrait item overrides both. With none of them mProcessingType keeps its default, so
// mIsZebUsed, not the type, tells whether the client is in use.
VideoDecoder::VideoDecoder(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<Source>& source,
                           const std::shared_ptr<MediaTrackInfo>& trackInfo, const std::shared_ptr<InputMediaItem>& item)
    : MediaDecoder(context, source, trackInfo, item) {
    mIsVideo = true;
    mSeiDataInfo.max_load_factor(1.0f);
    mBufferMetaMap.max_load_factor(1.0f);
    if (std::shared_ptr<MultimediaContext> ctx = context.lock()) mViewMode = ctx->getViewMode();
    mFrameDropper = std::make_shared<FrameDropper>(context);
    // The cast gives null for an item that is not an InputVideoItem; such an item can still get
    // frame-rate conversion through the base item's flag.
    auto videoItem = std::dynamic_pointer_cast<InputVideoItem>(item);
    if (videoItem && videoItem->isDeflickerOn()) {
        mProcessingType = kDeflicker;
        mIsZebUsed = true;
    } else if (item->isFRCOn()) {
        mProcessingType = kFrc;
        mIsZebUsed = true;
    }
    // The queue takes mIsZebUsed as the deflicker and conversion choice left it; the portrait case
    // sets the flag only after this.
    mFrcQueue = std::make_shared<FrcQueue>(mIsZebUsed);
    initFrameDurationMap();
    if (item->getType() == INPUT_ITEM_PORTRAIT_VIDEO) {
        mIsPortraitVideo = mIsZebUsed = mIsSurfaceType = true;
        mProcessingType = kPortrait;
    }
    ALOGI("[%s] Use Zeb wrapper : %d, is surfaceType :%d", kLogModule, mIsZebUsed ? 1 : 0, mIsSurfaceType ? 1 : 0);
}

VideoDecoder::~VideoDecoder() {
    MM_LOGI_AS("~VideoDecoder", "[%s] %s item id = %d", mMediaItem ? mMediaItem->getID() : -1);
    mSeiDataInfo.clear();
    mBufferMetaMap.clear();
    mFrcQueue->clear();
    resetZeb();
}

std::shared_ptr<VideoTrackInfo> VideoDecoder::videoTrackInfo() const {
    return std::dynamic_pointer_cast<VideoTrackInfo>(mTrackInfo);
}

// Runs on the looper. Each case that breaks out ends in updateQueuedFrames, so a message that
// queued or removed a frame is reflected in the count; the acquire case updates it itself and
// returns.
void VideoDecoder::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatReleaseBuffer:
            releaseBufferItem(msg);
            break;
        case kWhatZebWrapperNotify:
            onZebWrapperNotify(msg);
            break;
        case kWhatAcquireBuffer: {
            DEC_LOGD("[%s] [%s] acquireBuffer msg received.");
            sp<android::AReplyToken> replyID;
            // Aborts unless the message was sent by a caller that waits for a response; without a
            // reply token there would be nobody to answer.
            CHECK(msg->senderAwaitsResponse(&replyID));
            // A strong count of 1 means only this field still holds the last reply, so it can be
            // emptied and reused. Otherwise a puller may still be reading it, and clearing it
            // would take the frame's fields away, so a new message is made.
            if (mAcquireReply != nullptr && mAcquireReply->getStrongCount() == 1) {
                mAcquireReply->clear();
            } else {
                mAcquireReply = new AMessage;
            }
            sp<AMessage> reply = mAcquireReply;
            reply->setInt32("err", onAcquireBuffer(reply));
            // Before the answer: the puller may ask for its wake-up as soon as it has it.
            updateQueuedFrames();
            reply->postReply(replyID);
            return;
        }
        default:
            MediaDecoder::onMessageReceived(msg);
    }
    updateQueuedFrames();
}

// Empties the duration map and sizes it for about one entry per frame of the track. The extra
// second covers the part the integer division drops: 10500 ms at 30 fps gives (10 + 1) * 30 = 330
// entries.
void VideoDecoder::initFrameDurationMap() {
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    if (!info) {
        MM_LOGE_AS("initFrameDurationMap", "[%s] %s fail to init because mediaTrack is nullptr");
        mFrameDurationMap.clear();
        return;
    }
    const int64_t fps = mMediaItem->isSlowMotion() ? static_cast<int64_t>(kDefaultFrameRate) : info->mFramerate;
    // The lower bound of 0 keeps a negative frame rate from turning into a huge size_t in the
    // reserve call.
    const int64_t capacity = (info->mDuration / kMsPerSecond + 1) * std::max<int64_t>(fps, 0);
    mFrameDurationMap.clear();
    mFrameDurationMap.reserve(static_cast<size_t>(capacity));
    MM_LOGI_AS("initFrameDurationMap", "[%s] %s frameDuration map is reserved. with capacity %ld",
               static_cast<long>(capacity));
}

// Takes the codec from created to started. The frame rate is settled first, because the dropper's
// settings derive from it; the format keys and the output surface must be ready before configure
// reads them. Any failing step returns its error and skips the rest.
status_t VideoDecoder::onConfigure() {
    DEC_LOGD("[%s] [%s] %s", "onConfigure");
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    if (mCodec == nullptr || !info) return kUnexpectedNull;
    // A surface-type item gets no queue of its own: its codec renders into mZebInputSurface, which
    // initPortraitSurface has to provide before the codec is configured.
    if (!mIsSurfaceType) {
        mBufferQueueController = new BufferQueueController(mContext);
        if (mBufferQueueController->init() != android::OK) {
            DEC_LOGE("[%s] [%s] %s failed to init capture layer", "onConfigure");
            mBufferQueueController.clear();
            return kUnknownError;
        }
    }
    int32_t frameRate = 0;
    // Order of preference: the fixed rate for slow motion, the track's rate once it is flagged as
    // updated, then a positive rate from the format. If none applies, mFrameRate keeps the value
    // it had.
    if (mMediaItem->isSlowMotion()) {
        mFrameRate = kDefaultFrameRate;
    } else if (info->mActaulFramerateUpdated) {
        mFrameRate = static_cast<float>(info->mFramerate);
    } else if (mFormatConfigure->findInt32("frame-rate", &frameRate) && frameRate > 0) {
        mFrameRate = static_cast<float>(frameRate);
    }
    setInputFormat();
    // The callback switches the codec to asynchronous operation, so it has to be installed before
    // configure and start.
    mCodec->setCallback(makeCallbackMessage());
    MM_LOGI_AS("onConfigure", "[%s] %s viewMode:%d", mViewMode);
    if (mViewMode == 0) {
        if (updateDropCount() >= 2) {
            mRendererFramerate /= 2;
        } else if (needToUpdateRendererFramerate()) {
            mRendererFramerate = mFrameRate;
        }
        DEC_LOGD("[%s] [%s] mRendererFramerate = %f, mFrameRate = %f", static_cast<double>(mRendererFramerate),
                 static_cast<double>(mFrameRate));
    }
    // In view mode 1 the dropper aims at the source's own rate, otherwise at the renderer's: a 60
    // fps source with the renderer rate at 30 gets a target of 60 in the first case and 30 in the
    // second.
    const float targetFps = mViewMode == 1 ? mFrameRate : mRendererFramerate;
    auto task = std::make_shared<VUVurevoruvo::Task>();
    // Stays null for items that are not slow motion; the captured and recorded rates then both
    // fall back to mFrameRate, which makes them equal to the source rate.
    std::shared_ptr<ZMFData> zmf = mMediaItem->isSlowMotion() ? mMediaItem->getZmfData() : nullptr;
    task->setInt("sourceFps", static_cast<int32_t>(mFrameRate));
    task->setInt("captureFps", zmf ? zmf->getCapturedFrameRate() : static_cast<int32_t>(mFrameRate));
    task->setInt("recordedFps", zmf ? zmf->getFrameRate() : static_cast<int32_t>(mFrameRate));
    task->setInt("targetOutputFps", static_cast<int32_t>(targetFps));
    task->setInt("recordingMode", mMediaItem->getRecordingMode());
    // An export keeps every frame at normal speed; its renderer takes the one due at each output time.
    task->setInt("exportView", mViewMode == 1 ? 1 : 0);
    mFrameDropper->initialize(task);
    mFrameDropper->updateRegionInfo(std::dynamic_pointer_cast<InputVideoItem>(mMediaItem));

    if (mIsZebUsed) {
        DEC_LOGD("[%s] [%s] using ZebWrapper");
        mZebWrapperParams.width = info->mWidth;
        mZebWrapperParams.height = info->mHeight;
        // Stride and elevation start from the picture size, since the codec has not reported a
        // buffer layout at this point.
        mZebWrapperParams.stride = info->mWidth;
        mZebWrapperParams.elevation = info->mHeight;
        mZebWrapperParams.orientation = info->mOrientation;
        mZebWrapperParams.colorType = info->mDisplayColorType;
        mZebWrapperParams.bitDepth = info->mBitDepth;
        if (mIsSurfaceType) {
            const status_t err = initPortraitSurface();
            if (err != android::OK) return err;
        }
    }
    sp<android::Surface> surface = mIsSurfaceType ? mZebInputSurface : mBufferQueueController->getSurface();
    status_t err = mCodec->configure(mFormatConfigure, surface, nullptr, 0);
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec configure failed err %d", "onConfigure", err);
        return abandonCodec(err);
    }
    mState = kStateConfigured;
    rememberCodecSpecificData(mFormatConfigure);
    mIsPaused = false;
    mLastEndContentTimeUs = mMediaItem->getAdjustedEndContentTimeUs();
    err = mCodec->start();
    if (err != android::OK) {
        DEC_LOGE("[%s] [%s] %s MediaCodec start failed err %d", "onConfigure", err);
        return abandonCodec(err);
    }
    markDecoding();
    sp<AMessage> outputFormat;
    err = mCodec->getOutputFormat(&outputFormat);
    // A successful call that yields no format also counts as a failure, because the lookups below
    // dereference it. A key missing from the format leaves its value at 0.
    if (err != android::OK || outputFormat == nullptr) {
        DEC_LOGE("[%s] [%s] %s MediaCodec getOutputFormat failed err %d", "onConfigure", err);
        return err != android::OK ? err : kUnexpectedNull;
    }
    int32_t stride = 0, sliceHeight = 0, colorFormat = 0;
    outputFormat->findInt32("stride", &stride);
    outputFormat->findInt32("slice-height", &sliceHeight);
    outputFormat->findInt32("color-format", &colorFormat);
    DEC_LOGI("[%s] [%s] %s : mStride = %d, mSliceHeight = %d, mColorFormat= %d", "onConfigure", stride, sliceHeight,
             colorFormat);
    // Both tables are keyed by codec time, so entries from an earlier run could otherwise be
    // matched to new frames with the same times.
    mSeiDataInfo.clear();
    mBufferMetaMap.clear();
    DEC_LOGI("[%s] [%s] %s End", "onConfigure");
    return android::OK;
}

// Adds device-dependent keys to mFormatConfigure and must therefore run before the codec is
// configured. The track info is used unchecked here; onConfigure has already made sure it exists.
void VideoDecoder::setInputFormat() {
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    ZUUtils::DeviceUtil* device = ZUUtils::DeviceUtil::getInstance();
    const char* fileMime = info->mFileMimeType.c_str();
    if (!info->mIsHDRVideo) {
        MM_LOGD_AS("setInputFormat", "[%s] %s  for SDR ");
        const int64_t pixels = static_cast<int64_t>(info->mWidth) * info->mHeight;
        // The limit is inclusive: 3840 x 2160 gets the linear key, 7680 x 4320 does not, and a
        // transport stream does not at any size. Widening before the multiplication keeps large
        // dimensions from overflowing 32 bits.
        if (strcasecmp(fileMime, "video/mp2ts") != 0 && pixels <= kMaxLinearColorPixels) {
            MM_LOGI_AS("setInputFormat", "[%s] %s File Format :  %s, set linear-color-format", fileMime);
            mFormatConfigure->setInt32("vendor.qti-ext-dec-linear-color-format.value", 1);
        } else {
            MM_LOGI_AS("setInputFormat", "[%s] %s File Format : %s or resolution %d X %d do not set linear-color-format",
                       fileMime, info->mWidth, info->mHeight);
        }
    } else {
        MM_LOGD_AS("setInputFormat", "[%s] %s  for HDR ");
        // The HDR keys depend on the codec family: Codec2 components get an explicit 10-bit colour
        // format, chosen by chipset, while others get the graphic-buffer and HDR-to-SDR requests.
        if (isCcodec()) {
            const bool p010 = device->checkChipsetInfo("sm8550") || device->checkChipsetInfo("sm8650") ||
                              device->checkChipsetInfo("sm8750");
            mFormatConfigure->setInt32("color-format", p010 ? kColorFormatP010 : kColorFormatVendorP010);
            mFormatConfigure->setInt32("vendor.qti-ext-dec-forceNonUBWC.value", 1);
        } else {
            mFormatConfigure->setInt32("request-graphic-buffer", 1);
            mFormatConfigure->setInt32("force-hdr2sdr-enable", 1);
        }
    }
    // Remains 0 when the context is gone, so an sm7325 device is then treated as framework type 0
    // and gets no priority key.
    int32_t frameworkType = 0;
    if (std::shared_ptr<MultimediaContext> ctx = mContext.lock()) frameworkType = ctx->getFrameworkType();
    if (!device->checkChipsetInfo("t4q6125") && !(device->checkChipsetInfo("sm7325") && frameworkType == 0)) {
        MM_LOGD_AS("setInputFormat", "[%s] %s set priority 1 ");
        mFormatConfigure->setInt32("priority", 1);
    }
    // Compares prefixes without regard to case, so "video/3gpp2" is excluded along with
    // "video/3gpp".
    if (device->checkChipsetInfo("sm7225") && strncasecmp(mMime.c_str(), "video/mp4v-es", 13) != 0 &&
        strncasecmp(mMime.c_str(), "video/3gpp", 10) != 0) {
        mFormatConfigure->setInt32("low-latency", 1);
    }
}

// Looks up the first decoder (the false argument means not an encoder) listed for the type. A null
// type, an unavailable list or no match gives an empty string.
std::string VideoDecoder::getCodecNameFromMime(const char* mime) {
    if (mime == nullptr) return std::string();
    sp<android::IMediaCodecList> list = android::MediaCodecList::getInstance();
    const ssize_t index = list != nullptr ? list->findCodecByType(mime, false, 0) : -1;
    if (index < 0) {
        MM_LOGE_AS("getCodecNameFromMime", "[%s] %s codecIdx is negative");
        return std::string();
    }
    sp<android::MediaCodecInfo> codecInfo = list->getCodecInfo(static_cast<size_t>(index));
    if (codecInfo == nullptr) {
        MM_LOGE_AS("getCodecNameFromMime", "[%s] %s MediaCodecInfo is null");
        return std::string();
    }
    MM_LOGD_AS("getCodecNameFromMime", "[%s] %s MediaCodecInfo is %s", codecInfo->getCodecName());
    return codecInfo->getCodecName();
}

// Prefers the known codec name and looks one up by type only when it is empty. The search from
// position 0 tests for a prefix: "c2.android.hevc.decoder" passes, while "OMX.google.h264.decoder"
// and an empty name do not.
bool VideoDecoder::isCcodec() {
    const std::string name = mCodecName.empty() ? getCodecNameFromMime(mMime.c_str()) : mCodecName;
    MM_LOGD_AS("isCcodec", "[%s] %s : codec : %s, mMime  : %s", name.c_str(), mMime.c_str());
    return name.rfind("c2.", 0) == 0;
}

int32_t VideoDecoder::updateDropCount() {
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    const int64_t pixels = static_cast<int64_t>(info->mWidth) * info->mHeight;
    const int32_t count = ZUUtils::DeviceUtil::isSupportMidTier() && pixels >= kDropCountPixels ? 2 : 1;
    MM_LOGE_AS("updateDropCount", "[%s] %s dropCount = %d", count);
    return count;
}

// All three conditions must hold. On that chipset a 24 fps source of 7680 x 4320 makes the
// renderer follow at 24; at exactly 30 fps the renderer rate is left alone.
bool VideoDecoder::needToUpdateRendererFramerate() {
    std::shared_ptr<VideoTrackInfo> info = videoTrackInfo();
    const int64_t pixels = static_cast<int64_t>(info->mWidth) * info->mHeight;
    return ZUUtils::DeviceUtil::getInstance()->checkChipsetInfo("t4q6125") && mFrameRate < kDefaultFrameRate &&
           pixels >= kDropCountPixels;
}

void VideoDecoder::setMaxCodecPerformance(bool enable) {
    // Without a codec the flag is left unchanged, so the same request made later, once there is a
    // codec, is still sent.
    if (enable == mIsCodecBoosted || mCodec == nullptr) return;
    mIsCodecBoosted = enable;
    sp<AMessage> params = new AMessage;
    // Sent as 1 for switching on and off alike; the "enable" key carries the choice.
    params->setInt32("request-booster", 1);
    params->setInt32("enable", enable ? 1 : 0);
    params->setFloat("framerate", mFrameRate);
    params->setFloat("playspeed", 1.0f);
    mCodec->setParameters(params);
}

size_t VideoDecoder::getSingleQSize() { return mFrcQueue->size(); }

// Copies one sample into a codec input buffer and queues it. The result is inverted: true means
// the codec refused the buffer, false that it was queued.
bool VideoDecoder::queueInputBuffer(int32_t index, const sp<MediaCodecBuffer>& codecBuffer, MediaBufferBase* sample) {
    DEC_LOGD("[%s] [%s] %s enter index = %d", "queueInputBuffer", index);
    const size_t length = sample->range_length();
    codecBuffer->setRange(0, length);
    memcpy(codecBuffer->data(), static_cast<const uint8_t*>(sample->data()) + sample->range_offset(), length);
    int32_t sync = 0;
    int64_t timeUs = 0;
    android::MetaDataBase& meta = sample->meta_data();
    meta.findInt32(android::kKeyIsSyncFrame, &sync);
    meta.findInt64(android::kKeyTime, &timeUs);
    // Stored under the same time the codec is given, so that frameDurationUs can find the duration
    // again from the decoded frame's time.
    insertBufferToDurationMap(sample);
    mLastInputBufferTimeUs = timeUs;
    DEC_LOGD("[%s] [%s] %s item[%d] queue inputBuffer with index = %d timeUs = %ld", "queueInputBuffer",
             mMediaItem->getID(), index, static_cast<long>(timeUs));
    const uint32_t flags = sync != 0 ? android::MediaCodec::BUFFER_FLAG_SYNCFRAME : 0;
    return mCodec->queueInputBuffer(static_cast<size_t>(index), codecBuffer->offset(), codecBuffer->size(), timeUs,
                                    flags) != android::OK;
}

// A time or duration that is missing or negative leaves the map unchanged, and frameDurationUs
// then estimates from the frame rate. A duration of 0 is accepted and stored as 0.
void VideoDecoder::insertBufferToDurationMap(MediaBufferBase* sample) {
    int64_t timeUs = -1, durationUs = -1;
    android::MetaDataBase& meta = sample->meta_data();
    if (!meta.findInt64(android::kKeyTime, &timeUs)) timeUs = -1;
    if (!meta.findInt64(android::kKeyDuration, &durationUs)) durationUs = -1;
    if (timeUs >= 0 && durationUs >= 0) {
        insertDurationInfoToDurationMap(timeUs, durationUs);
    } else {
        DEC_LOGD("[%s] [%s] %s fail to insert duration info to duration map. timeUs = %ld duration = %ld",
                 "insertBufferToDurationMap", static_cast<long>(timeUs), static_cast<long>(durationUs));
    }
}

void VideoDecoder::insertDurationInfoToDurationMap(int64_t timeUs, int64_t durationUs) {
    // The first duration stored for a time wins; a sample fed again, as after seeking back,
    // changes nothing.
    if (const int64_t* known = mFrameDurationMap.find(timeUs)) {
        DEC_LOGD("[%s] [%s] %s the pair{%ld, %ld} is already existing. mFrameDurationMap size = %lu",
                 "insertDurationInfoToDurationMap", static_cast<long>(timeUs), static_cast<long>(*known),
                 static_cast<unsigned long>(mFrameDurationMap.size()));
        return;
    }
    // This is the class's own ceil, not the maths one: 33333 is stored as 33400, and 33400 stays
    // as it is.
    mFrameDurationMap.insert(timeUs, ceil(durationUs, kDurationStepUs));
}

void VideoDecoder::removeFromDurationMap(int64_t timeUs) { mFrameDurationMap.erase(timeUs); }

// Drops what the decoder keeps for one codec time in all three tables together, so none holds on
// to an entry for a frame that is finished with.
void VideoDecoder::forgetTime(int64_t timeUs) {
    removeFromDurationMap(timeUs);
    mBufferMetaMap.erase(timeUs);
    mSeiDataInfo.erase(timeUs);
}

int64_t VideoDecoder::frameDurationUs(int64_t timeUs) const {
    if (const int64_t* known = mFrameDurationMap.find(timeUs)) return *known;
    // The estimate is truncated but not rounded to the 100 us grid: at 30 fps it is 33333, where a
    // stored duration would read 33400. It needs a frame rate above zero.
    return static_cast<int64_t>(static_cast<float>(kUsPerSecond) / mFrameRate);
}

void VideoDecoder::releaseBuffers() {
    MediaDecoder::releaseBuffers();
    mFrcQueue->clear();
    // Both values describe the record at the front of the queue just cleared; kept, they would be
    // applied to the next frame to arrive there.
    mFrontRendered = false;
    mFrontAcquireTimeouts = 0;
    flushCodecInfoQueue();
    MM_LOGI_AS("releaseBuffers", "[%s] %s");
}

// True only for view mode 1 with framework type 0 and an HDR output track. An expired context, or
// an export without output track info, counts as not HDR.
bool VideoDecoder::isHdrExporting() const {
    std::shared_ptr<MultimediaContext> ctx = mContext.lock();
    if (!ctx || mViewMode != 1 || ctx->getFrameworkType() != 0) return false;
    std::shared_ptr<ExportInfo> exportInfo = ctx->getExportInfo();
    std::shared_ptr<VideoTrackInfo> output = exportInfo ? exportInfo->getVideoTrackInfo(ExportInfo::OUTPUT) : nullptr;
    if (!output || !output->mIsHDRVideo) return false;
    MM_LOGI_AS("isHdrExporting", "[%s] %s isHdrExporting case");
    return true;
}

}  // namespace ROVivazevazo
