// Drives a platform codec through configure, start, seek, flush and stop, and pairs its decoded
// frames with a list of target times. Input goes from free codec buffers through a fetch step that
// prefers codec configuration data, and waits in two queues when the source or the codec can't
// keep up. Output compares each frame time with the target at mTargetIndex, and a match advances
// that index and may lead to a seek. A seek is a chain of posted messages: flush, move the source,
// restart the codec. The flags mStarted, mPaused, mAllFramesDecoded and mIsError decide which
// codec callbacks still count.
#define LOG_TAG "VideoOutputGenerator"
#include "generator/VideoOutputGenerator.h"

#include <cutils/properties.h>
#include <log/log.h>
#include <media/stagefright/Codec2GraphicBuffer.h>
#include <media/stagefright/FrameCaptureLayer.h>
#include <media/stagefright/MediaBufferHolder.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ADebug.h>

#include <climits>
#include <cstring>
#include <string>

#include "output/OutputUtils.h"

namespace android {

namespace {

// Resolved in this class: sourceSeekMode() replaces this value before the source is asked, and the
// output side does the search for the matching frame.
constexpr int32_t kSeekClosest = 3;
// 10000 us, so a source that has no data yet is asked again after 10 ms.
constexpr int64_t kRequestBuffersDelayUs = 10000;
constexpr int32_t kColorFormatSurface = 0x7F000789;
constexpr int64_t kFirstShownTimeUs = 0;
constexpr int32_t kPixelFormatRgba8888 = 1;
constexpr uint32_t kFlagEos = MediaCodec::BUFFER_FLAG_EOS;
constexpr uint32_t kFlagCodecConfig = MediaCodec::BUFFER_FLAG_CODECCONFIG;
constexpr uint32_t kFlagCorrupt = 0x2000;
constexpr status_t kWouldBlock = -EWOULDBLOCK;  // -11
constexpr status_t kAccessDenied = -EACCES;    // -13
constexpr uint32_t kCodecTypeHardware = 0;
constexpr uint32_t kCodecTypeSoftwareFirst = 1;
constexpr size_t kMpeg4MimeLength = 13;  // "video/mp4v-es"

bool startsWithAny(const AString& name, std::initializer_list<const char*> prefixes, bool ignoreCase) {
    for (const char* p : prefixes) {
        if (ignoreCase ? name.startsWithIgnoreCase(p) : name.startsWith(p)) return true;
    }
    return false;
}

}  // namespace

// Leaves *codecType as the caller set it when the property has no value or an unknown one, so the
// caller must initialise it first.
void getPreferredCodecByProperty(uint32_t* codecType) {
    char value[PROPERTY_VALUE_MAX];
    if (property_get("qormm.avfd.vog.forced_codec_type", value, "") <= 0) return;
    if (strcasecmp(value, "hw") == 0) {
        *codecType = kCodecTypeHardware;
    } else if (strcasecmp(value, "sw") == 0) {
        *codecType = kCodecTypeSoftwareFirst;
    } else {
        ALOGI("qormm.avfd.vog.forced_codec_type has invalid type");
    }
}

VideoOutputGenerator::VideoOutputGenerator(const sp<AMessage>& notify, const sp<FrameSource>& source,
                                           const sp<OutputBufferQueue>& queue, bool useHwCodec)
    : VideoOutputGeneratorBase(notify, source, queue), mUseHwCodec(useHwCodec) {
    // The codec handles its requests on this looper, so it has to be running before a codec is
    // created on it.
    mCodecLooper = new ALooper;
    mCodecLooper->setName("vfdCodecLooper");
    mCodecLooper->start(false, false, PRIORITY_DEFAULT);
}

VideoOutputGenerator::~VideoOutputGenerator() {
    mInputBuffers.clear();
    mOutputBuffers.clear();
    releaseAndResetMediaBuffers();
    // release() is carried out on the codec looper, so the looper is stopped after it; the other
    // way round there would be no thread left to serve the call.
    if (mCodec != nullptr) mCodec->release();
    mCodec.clear();
    if (mCodecLooper != nullptr) mCodecLooper->stop();
    mCodecLooper.clear();
}

bool VideoOutputGenerator::isSoftwareCodec(const AString& name) {
    return startsWithAny(name, {"OMX.google.", "OMX.QOR.", "OMX.qti.", "c2.qor.", "c2.android."}, false);
}

bool VideoOutputGenerator::isQcomComponent(const AString& name) {
    return startsWithAny(name, {"OMX.qcom", "OMX.qti.", "c2.qti"}, true);
}

bool VideoOutputGenerator::isMarvikComponent(const AString& name) {
    return startsWithAny(name, {"OMX.Marvik", "c2.marvik"}, true);
}

// True when the input format is HDR and also states 10 bits per sample. A format without that key
// leaves bits at 0 and gives false.
bool VideoOutputGenerator::is10bitHdr() const {
    int32_t bits = 0;
    return isHdr(mVideoInputFormat) && mVideoInputFormat->findInt32("bits-per-sample", &bits) && bits == 10;
}

void VideoOutputGenerator::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatCodecNotify:
            onCodecNotify(msg);
            return;
        case kWhatRequestBuffers:
            // Cleared before the call, because onRequestInputBuffers() returns at once while a
            // request is pending, and polling would end here.
            mInputRequestPending = false;
            onRequestInputBuffers();
            return;
        case kWhatFlushInternal:
            onFlush();
            return;
        case kWhatSeekAndResume:
            onSeekAndResume();
            return;
        case kWhatResumeInternal:
            onResume();
            return;
        default:
            VideoOutputGeneratorBase::onMessageReceived(msg);
    }
}

// ---- configuration and lifecycle ----

void VideoOutputGenerator::onConfigure(const sp<AMessage>& format) {
    ALOGI("onConfigure");
    // An earlier failure must not block the new configuration: onStart() and the buffer handlers
    // refuse to work while this flag is set.
    mIsError = false;
    AString mime;
    CHECK(format->findString("mime", &mime));
    mVideoInputFormat = format;
    int32_t frameRate = 0;
    if (format->findInt32("frame-rate", &frameRate) && frameRate > 0) {
        ALOGD("frame-rate = %d", frameRate);
        mFrameRate = frameRate;
    }
    int32_t colorFormat = 0;
    if (format->findInt32("color-format", &colorFormat)) ALOGD("color format from engine 0x%X", colorFormat);
    // onStop() drops the looper, so a generator that is configured again after a stop needs a new
    // one.
    if (mCodecLooper == nullptr) {
        mCodecLooper = new ALooper;
        mCodecLooper->setName("VFD_MediaCodec_looper");
        mCodecLooper->start(false, false, PRIORITY_DEFAULT);
    }
    int32_t hwCodecAvailable = 0;
    format->findInt32("hw-codec-available", &hwCodecAvailable);
    uint32_t codecType = kCodecTypeHardware;
    // Hardware needs both the constructor's consent and a nonzero "hw-codec-available". With
    // mUseHwCodec true but the key absent, hwCodecAvailable stays 0 and the type becomes 1.
    if (!mUseHwCodec || hwCodecAvailable == 0) {
        codecType = kCodecTypeSoftwareFirst;
        ALOGI("hw codec resource is not enough. use sw decoder instead");
    }
    // Applied last, so a valid property value overrides the choice made above in either direction.
    getPreferredCodecByProperty(&codecType);

    mChosenCodecName.clear();
    int32_t mp4dp = 0;
    // Compares the first 13 characters without regard to case. This road picks the decoder by a
    // fixed name and leaves mChosenCodecName empty.
    if (format->findInt32("is-mp4dp", &mp4dp) && mp4dp != 0 && mime.size() >= kMpeg4MimeLength &&
        strncasecmp(mime.c_str(), "video/mp4v-es", kMpeg4MimeLength) == 0) {
        mCodec = MediaCodec::CreateByComponentName(mCodecLooper, AString("c2.qor.mpeg4.decoder"));
        ALOGI("is-mp4dp use sw codec");
    }
    // Also reached when the fixed-name decoder above could not be created, so that case falls back
    // to the normal search.
    if (mCodec == nullptr) {
        Vector<AString> names;
        MediaCodecList::findMatchingCodecs(mime.c_str(), false, codecType, format, &names);
        // Candidates are tried in list order and the first that can be instantiated wins. A failed
        // one costs a warning, and the error is raised once the whole list is used up.
        for (size_t i = 0; i < names.size(); ++i) {
            status_t err = INT32_MIN;
            sp<MediaCodec> codec = MediaCodec::CreateByComponentName(mCodecLooper, names[i], &err);
            if (codec != nullptr && err == OK) {
                ALOGI("success to instantiate decoder [%s], order[%zu]", names[i].c_str(), i);
                mCodec = codec;
                mChosenCodecName = names[i];
                break;
            }
            ALOGW("Failed to instantiate decoder [%s], err(%d)", names[i].c_str(), err);
        }
        if (mCodec == nullptr) {
            ALOGE("Failed to create %s decoder", mime.c_str());
            handleError(INT32_MIN);
            return;
        }
    }
    sp<Surface> surface = initSurface();
    if (surface == nullptr) {
        handleError(INT32_MIN);
        return;
    }
    // format and mVideoInputFormat are the same object, so the keys set from here on reach
    // configure() below, and notifyFormatChanged() later reads "request-graphic-buffer" back.
    format->setInt32("request-graphic-buffer", 1);
    format->setInt32("color-format", kColorFormatSurface);
    int32_t interlaced = 0;
    format->findInt32("is-interlaced", &interlaced);
    // Outside closest mode a seek with a flush follows each answered target while others remain,
    // so frames decoded ahead would be thrown away. One buffer each way is requested then, but not
    // for interlaced content.
    if (mSeekOption != kSeekClosest && interlaced == 0) {
        format->setInt32("android._num-input-buffers", 1);
        format->setInt32("android._num-output-buffers", 1);
    }
    int32_t nonRealTime = 0;
    format->findInt32("non-real-time", &nonRealTime);
    // Priority 1 tells the codec that real-time speed is not needed. mNonRealTime also makes
    // onStart() and onStop() leave the booster mode alone.
    if (!isSoftwareCodec(mChosenCodecName) && (nonRealTime != 0 || hwCodecAvailable == 0)) {
        ALOGI("set non-realtime mode for %s", mChosenCodecName.c_str());
        format->setInt32("priority", 1);
        mNonRealTime = true;
    }
    status_t err = mCodec->configure(mVideoInputFormat, surface, nullptr, 0);
    if (err != OK) {
        mCodec->release();
        mCodec.clear();
        ALOGE("configure returns error(%d)", err);
        handleError(err);
        return;
    }
    // configure() has already given the codec this format's configuration data. The stored list is
    // for onFlush(), which has to submit it again.
    storeCodecSpecificData(format);
    // Installed before onStart() starts the codec, so that its first free buffers already arrive
    // as callback messages.
    mCodec->setCallback(new AMessage(kWhatCodecNotify, this));
    releaseAndResetMediaBuffers();
}

// Creates two layers: one supplies the surface the codec is configured with, the other is kept in
// mFrameCaptureLayer for converting decoded pictures. Returns null if either fails to initialise,
// which onConfigure() turns into an error.
sp<Surface> VideoOutputGenerator::initSurface() {
    ALOGI("initSurface");
    sp<FrameCaptureLayer> layer = new FrameCaptureLayer;
    if (layer->init() != OK) {
        ALOGE("failed to init capture layer");
        return nullptr;
    }
    mFrameCaptureLayer = new QorFrameCaptureLayer;
    if (mFrameCaptureLayer->init(1, 0) != OK) {
        ALOGE("failed to init QorFrameCaptureLayer");
        mFrameCaptureLayer.clear();
        return nullptr;
    }
    return layer->getSurface();
}

void VideoOutputGenerator::storeCodecSpecificData(const sp<AMessage>& format) {
    if (format == nullptr) return;
    // Emptied first, so that data of a previous format is not submitted to a codec configured for
    // this one.
    mCSDsForCurrentFormat.clear();
    // Reads csd-0, csd-1 and so on up to the first gap: with csd-0 and csd-2 present, only csd-0
    // is stored.
    for (size_t i = 0;; ++i) {
        sp<ABuffer> csd;
        if (!format->findBuffer(("csd-" + std::to_string(i)).c_str(), &csd) || csd == nullptr) break;
        // Marked, so that queuing it again after a flush gives it the codec-configuration flag and time 0.
        csd->meta()->setInt32("csd", 1);
        mCSDsForCurrentFormat.push_back(csd);
    }
}

// Forgets which input indices the generator holds and what was waiting for them. A flush or stop
// gives all buffers back to the codec, so an index kept from before would be stale. mCSDsToSubmit
// is left alone, because onFlush() fills it just before calling this.
void VideoOutputGenerator::releaseAndResetMediaBuffers() {
    mInputBufferIsDequeued.assign(mInputBuffers.size(), false);
    mPendingInputMessages.clear();
    mDequeuedInputBuffers.clear();
    mInputEosQueued = false;
}

// Option 3 is turned into mode 0, while other options pass through unchanged.
MediaTrack::ReadOptions::SeekMode VideoOutputGenerator::sourceSeekMode() const {
    return static_cast<MediaTrack::ReadOptions::SeekMode>(mSeekOption == kSeekClosest ? 0 : mSeekOption);
}

void VideoOutputGenerator::onStart() {
    ALOGI("onStart");
    if (mIsError) {
        ALOGI("called on error status. ignore start() request");
        return;
    }
    if (mTargetFrameInfos == nullptr || mTargetFrameInfos->empty()) {
        ALOGE("mTargetFrameInfos is %s", mTargetFrameInfos == nullptr ? "nullptr" : "empty");
        handleError(INT32_MIN);
        return;
    }
    if (mCodec == nullptr) {
        ALOGE("video codec is null");
        handleError(INT32_MIN);
        return;
    }
    // A second start of a running generator does nothing; the checks above still report their
    // errors first.
    if (mStarted) return;
    // Needs the target list checked above, and must run before output arrives, since
    // isSeekRequired() compares frame times with these sync times.
    updateTargetSyncFrameTimes();
    mFrameSource->start();
    // The source is positioned before the codec starts asking for input, so the first access units
    // already belong to the current target.
    mFrameSource->seekTo((*mTargetFrameInfos)[mTargetIndex], sourceSeekMode());
    mAllFramesDecoded = false;
    mStarted = true;
    // onCodecNotify() drops buffer callbacks unless mStarted is set and mPaused is clear.
    mPaused = false;
    status_t err = mCodec->start();
    if (err != OK) {
        ALOGE("onStart - codec start error(%d)", err);
        mCodec->release();
        mCodec.clear();
        handleError(err);
        return;
    }
    if (!mNonRealTime) mCodec->setBoosterMode(1, 1.0f, static_cast<float>(mFrameRate));
}

void VideoOutputGenerator::onStop() {
    ALOGI("onStop++");
    if (!mStarted) return;
    // Takes back the booster mode that onStart() set, under the same mNonRealTime condition, and
    // while the codec still exists.
    if (mCodec != nullptr && !mNonRealTime) mCodec->setBoosterMode(0, 1.0f, static_cast<float>(mFrameRate));
    releaseAndResetMediaBuffers();
    mAllFramesDecoded = false;
    mStarted = false;
    mPaused = true;
    // The next start begins again with the first target.
    mTargetIndex = 0;
    if (mCodec != nullptr) {
        mCodec->flush();
        mCodec->stop();
        mCodec->release();
        // Dropped, so that a later configuration creates a codec instead of configuring a released one.
        mCodec.clear();
    }
    // Comes after the codec's release, which still needs a running looper. The reference is
    // dropped so that onConfigure() sees it has to build a new one.
    mCodecLooper->stop();
    mCodecLooper.clear();
    mFrameSource->stop();
    mIsError = false;
    ALOGI("onStop--");
}

// Empties the codec and leaves the generator paused. A codec in callback mode delivers no buffers
// after a flush until start() is called again, which onResume() does.
void VideoOutputGenerator::onFlush() {
    ALOGI("onFlush");
    if (!mStarted) return;
    if (mCodec != nullptr) {
        status_t err = mCodec->flush();
        // The list is replaced, not extended, so two flushes in a row don't submit the
        // configuration data twice.
        mCSDsToSubmit.assign(mCSDsForCurrentFormat.begin(), mCSDsForCurrentFormat.end());
        if (err != OK) handleError(err);
    }
    releaseAndResetMediaBuffers();
    // Buffer callbacks posted before the flush may still be in the message queue. Their indices
    // are no longer valid, and this flag makes onCodecNotify() drop them.
    mPaused = true;
    mAllFramesDecoded = false;
    ALOGI("onFlush complete");
}

void VideoOutputGenerator::onResume() {
    ALOGI("onResume");
    // This is the restart a flushed codec in callback mode needs before it offers buffers again.
    if (mStarted && mCodec != nullptr) mCodec->start();
    mPaused = false;
}

void VideoOutputGenerator::handleError(int32_t err) {
    // Set before the base is told. From here on input and output callbacks are ignored until
    // onConfigure() or onStop() clears the flag.
    mIsError = true;
    VideoOutputGeneratorBase::handleError(err);
}

// ---- codec callbacks ----

void VideoOutputGenerator::onCodecNotify(const sp<AMessage>& msg) {
    // Callbacks from before a start, after a stop or after the last answered target have nothing
    // left to do.
    if (!mStarted || mAllFramesDecoded) return;
    int32_t callbackId = 0;
    CHECK(msg->findInt32("callbackID", &callbackId));
    // An error that comes while a seek has the codec flushed is still reported: the codec will not run again.
    if (mPaused && callbackId != MediaCodec::CB_ERROR) return;
    switch (callbackId) {
        case MediaCodec::CB_INPUT_AVAILABLE: {
            if (mIsError) return;
            int32_t index = 0;
            CHECK(msg->findInt32("index", &index));
            handleAnInputBuffer(static_cast<size_t>(index));
            return;
        }
        case MediaCodec::CB_OUTPUT_AVAILABLE:
            if (!mIsError) handleAnOutputBuffer(msg);
            return;
        case MediaCodec::CB_ERROR: {
            int32_t err = 0;
            CHECK(msg->findInt32("err", &err));
            ALOGE("CB_ERROR(%d)", err);
            handleError(err);
            return;
        }
        case MediaCodec::CB_OUTPUT_FORMAT_CHANGED: {
            sp<AMessage> format;
            CHECK(msg->findMessage("format", &format));
            // Stored before the notification, because notifyFormatChanged() and the later captures
            // read their values from this member.
            mVideoOutputFormat = format;
            notifyFormatChanged();
            return;
        }
        default:
            return;  // callbacks the codec may add later
    }
}

// ---- input ----

bool VideoOutputGenerator::handleAnInputBuffer(size_t index) {
    // Takes over a free codec buffer and tries to fill it, in order of age: configuration data
    // first, then messages that could not be queued earlier, then new data from the source.
    sp<MediaCodecBuffer> buffer;
    if (mCodec->getInputBuffer(index, &buffer) != OK || buffer == nullptr) {
        ALOGW("getInputBuffer(%zu). buffer is null.", index);
        return false;
    }
    // Both vectors are indexed by the codec's buffer number and grow together: index 3 arriving
    // first gives each of them 4 entries.
    if (index >= mInputBuffers.size()) {
        mInputBuffers.resize(index + 1);
        mInputBufferIsDequeued.resize(index + 1, false);
    }
    mInputBuffers[index] = buffer;
    mInputBufferIsDequeued[index] = true;
    // After the end of stream the codec takes no more input until a flush.
    if (mInputEosQueued) return true;
    // After a flush the codec needs its configuration data before any access unit, so each free
    // buffer carries one piece until the list is empty.
    if (!mCSDsToSubmit.empty()) {
        sp<AMessage> msg = new AMessage;
        msg->setSize("buffer-ix", index);
        msg->setBuffer("buffer", mCSDsToSubmit.front());
        mCSDsToSubmit.pop_front();
        if (!onInputBufferFetched(msg)) {
            handleError(INT32_MIN);
            return false;
        }
        return true;
    }
    // These messages are older than anything the source would return now, so they go first to keep
    // decoding order. Each names its own buffer index, and the loop stops at the first that still
    // can't be queued.
    while (!mPendingInputMessages.empty()) {
        if (!onInputBufferFetched(mPendingInputMessages.front())) break;
        mPendingInputMessages.pop_front();
    }
    // Checked because a waiting message may have used this very index. If it is still free, it
    // joins the list that doRequestBuffers() fills.
    if (mInputBufferIsDequeued[index]) {
        mDequeuedInputBuffers.push_back(index);
        onRequestInputBuffers();
    }
    return true;
}

void VideoOutputGenerator::onRequestInputBuffers() {
    // Allows one delayed request at a time; otherwise each new free buffer would start a polling
    // chain of its own.
    if (mInputRequestPending) return;
    if (doRequestBuffers()) {
        mInputRequestPending = true;
        (new AMessage(kWhatRequestBuffers, this))->post(kRequestBuffersDelayUs);
    }
}

// Fills free input buffers until there are none left or the source stops delivering. Returns true
// when it is worth asking again later: the source had no data yet, but could be fed more.
bool VideoOutputGenerator::doRequestBuffers() {
    status_t err = OK;
    while (err == OK && !mDequeuedInputBuffers.empty()) {
        // The index is removed only after the fetch has a result, so on "would block" it stays at
        // the front for the next attempt.
        const size_t index = mDequeuedInputBuffers.front();
        sp<AMessage> msg = new AMessage;
        msg->setSize("buffer-ix", index);
        err = fetchInputData(msg);
        if (err == kWouldBlock) {
            ALOGD("doRequestBuffers - fetchInputData returns(%d)", err);
            break;
        }
        // A read error travels in the message like the end of the stream: the codec gets its end and the run
        // its error, instead of waiting for input that never comes.
        mDequeuedInputBuffers.pop_front();
        // If older messages wait, the new one lines up behind them without being tried, since
        // queuing it now would put access units out of order.
        if (!mPendingInputMessages.empty() || !onInputBufferFetched(msg)) mPendingInputMessages.push_back(msg);
    }
    // feedMoreTSData() runs only in the "would block" case, because && skips it otherwise.
    return err == kWouldBlock && mFrameSource->feedMoreTSData() == OK;
}

// Puts the next piece of input into msg. End of stream and read errors leave "buffer" unset and
// store "err", which onInputBufferFetched() takes as the signal to end the input. On "would block"
// nothing is added and the caller discards the message.
status_t VideoOutputGenerator::fetchInputData(const sp<AMessage>& msg) {
    if (!mCSDsToSubmit.empty()) {
        msg->setBuffer("buffer", mCSDsToSubmit.front());
        mCSDsToSubmit.pop_front();
        return OK;
    }
    sp<ABuffer> accessUnit;
    status_t err = mFrameSource->dequeueAccessUnit(&accessUnit);
    if (err == OK) {
        msg->setBuffer("buffer", accessUnit);
    } else if (err == ERROR_END_OF_STREAM) {
        ALOGI("EOS returned");
        msg->setInt32("err", ERROR_END_OF_STREAM);
    } else if (err != kWouldBlock) {
        ALOGE("dequeueAccessUnit returns(%d)", err);
        msg->setInt32("err", err);
    }
    return err;
}

// Hands one message to the codec. True means the message is used up, which includes an end of
// stream that carried an error; false means the buffer was not queued, either because of an error
// or because the codec refused it for now.
bool VideoOutputGenerator::onInputBufferFetched(const sp<AMessage>& msg) {
    if (mIsError) return false;
    size_t index = 0;
    CHECK(msg->findSize("buffer-ix", &index));
    CHECK_LT(index, mInputBuffers.size());
    const sp<MediaCodecBuffer>& codecBuffer = mInputBuffers[index];
    sp<ABuffer> buffer;
    if (!msg->findBuffer("buffer", &buffer) || buffer == nullptr) {
        int32_t streamErr = ERROR_END_OF_STREAM;
        msg->findInt32("err", &streamErr);
        CHECK_NE(streamErr, 0);
        AString detail;
        // An empty buffer with the end flag lets the codec drain the frames it still holds, also
        // when the stream ended with an error.
        status_t err = mCodec->queueInputBuffer(index, 0, 0, 0, kFlagEos, &detail);
        if (err == OK) {
            mInputBufferIsDequeued[index] = false;
            mInputEosQueued = true;
        } else if (streamErr == ERROR_END_OF_STREAM) {
            streamErr = err;
        }
        if (streamErr != ERROR_END_OF_STREAM) {
            ALOGE("Stream error for %s (err=%d), EOS %s queued", mComponentName.c_str(), streamErr,
                  err == OK ? "successfully" : "unsuccessfully");
            handleError(streamErr);
        }
        return true;
    }
    sp<AMessage> meta = buffer->meta();
    int32_t eos = 0, csd = 0;
    meta->findInt32("eos", &eos);
    meta->findInt32("csd", &csd);
    // The end flag wins if a buffer is marked with both.
    const uint32_t flags = eos != 0 ? kFlagEos : csd != 0 ? kFlagCodecConfig : 0;
    int64_t timeUs = 0;
    // Configuration data has no presentation time and goes in with 0. Any other buffer must carry
    // "timeUs", or the process aborts.
    if (csd == 0) CHECK(meta->findInt64("timeUs", &timeUs));
    if (buffer->size() > codecBuffer->capacity()) {
        handleError(ERROR_BUFFER_TOO_SMALL);
        mDequeuedInputBuffers.push_back(index);
        return false;
    }
    // An access unit without data of its own refers to a media buffer through its holder, and the
    // bytes are taken from there.
    if (buffer->data() == nullptr) {
        sp<RefBase> holder;
        MediaBufferBase* mediaBuffer = nullptr;
        if (meta->findObject("mediaBufferHolder", &holder) && holder != nullptr) {
            mediaBuffer = static_cast<MediaBufferHolder*>(holder.get())->mediaBuffer();
        }
        if (mediaBuffer == nullptr) {
            ALOGE("onInputBufferFetched: buffer->data()/mediaBuf are nullptr for %p", buffer.get());
            handleError(INT32_MIN);
            return false;
        }
        if (mediaBuffer->size() > codecBuffer->capacity()) {
            handleError(ERROR_BUFFER_TOO_SMALL);
            mDequeuedInputBuffers.push_back(index);
            return false;
        }
        // Copies just the valid range to the start of the codec buffer: with offset 4 and length
        // 100, bytes 4 to 103 land at 0 to 99 and the range becomes 0, 100.
        memcpy(codecBuffer->base(), static_cast<const uint8_t*>(mediaBuffer->data()) + mediaBuffer->range_offset(),
               mediaBuffer->range_length());
        codecBuffer->setRange(0, mediaBuffer->range_length());
    } else {
        memcpy(codecBuffer->base(), buffer->data(), buffer->size());
        codecBuffer->setRange(0, buffer->size());
    }
    AString detail;
    status_t err = mCodec->queueInputBuffer(index, codecBuffer->offset(), codecBuffer->size(), timeUs, flags, &detail);
    if (err == OK) {
        mInputBufferIsDequeued[index] = false;
        if (flags & kFlagEos) mInputEosQueued = true;
        return true;
    }
    // Not treated as a fatal error here. doRequestBuffers() keeps the message in
    // mPendingInputMessages, and the next free input buffer triggers another try; for
    // configuration data, handleAnInputBuffer() does raise an error.
    if (err == kAccessDenied) {
        ALOGI("onInputBufferFetched: queueInputBuffer failed for -EACCES");
        return false;
    }
    ALOGE("onInputBufferFetched: queueInputBuffer failed for %s (err=%d, %s)", mComponentName.c_str(), err,
          detail.c_str());
    handleError(err);
    return false;
}

// ---- target times ----

void VideoOutputGenerator::updateTargetSyncFrameTimes() {
    // Builds one sync time per target, so that both lists share mTargetIndex.
    mTargetSyncFrameTimes.clear();
    int64_t previous = -1;
    for (size_t i = 0; i < mTargetFrameInfos->size(); ++i) {
        const int64_t t = (*mTargetFrameInfos)[i];
        const int64_t s = mFrameSource->getPrevSyncFrameTime(t);
        // An odd value is logged but still stored, since leaving it out would shift the later
        // entries. Targets 1000000 and 1500000 that share the sync frame 1000000 trigger the
        // message for the second one.
        if (s > t || s <= previous) {
            ALOGI("[%zu] couldn't get target prev sync frame time properly. reqTimeUs(%lld), retTimeUs(%lld), "
                  "prevSyncFrameTimeUs(%lld)",
                  i, static_cast<long long>(t), static_cast<long long>(s), static_cast<long long>(previous));
        }
        mTargetSyncFrameTimes.push_back(s);
        previous = s;
    }
}

// Asked after mTargetIndex has moved on to the next target. With a frame at 500000 answered, a
// next target of 2500000 with sync frame 2000000 gives true, as the frames between can be skipped.
// A next target of 900000 with sync frame 0 gives false, and decoding simply continues.
bool VideoOutputGenerator::isSeekRequired(int64_t frameTimeUs) const {
    if (mTargetIndex >= mTargetSyncFrameTimes.size()) return false;
    if (mSeekOption != kSeekClosest) return true;
    // Forward past the next target's sync frame, or back to a target at or before the frame just answered
    // (targets need not be sorted).
    return frameTimeUs < mTargetSyncFrameTimes[mTargetIndex] || (*mTargetFrameInfos)[mTargetIndex] <= frameTimeUs;
}

void VideoOutputGenerator::seekToTargetFrame() {
    if (mTargetIndex >= targetCount()) {
        ALOGI("no next target frame");
        return;
    }
    // The rest is posted, not called, so that handleAnOutputBuffer() can release its buffer before
    // the flush makes the index invalid. The looper delivers the two messages in posting order, so
    // the flush comes before the source moves.
    mFrameSource->pause();
    (new AMessage(kWhatFlushInternal, this))->post();
    (new AMessage(kWhatSeekAndResume, this))->post();
}

void VideoOutputGenerator::onSeekAndResume() {
    // Undoes the pause from seekToTargetFrame(), even when no target is left to seek to.
    mFrameSource->resume();
    if (mTargetIndex >= targetCount()) {
        // Frames decoded before the flush answered the targets left while the seek waited: the run has ended.
        mAllFramesDecoded = true;
        return;
    }
    // Uses the target that is current now; output handled since the seek was requested may have
    // advanced mTargetIndex.
    mFrameSource->seekTo((*mTargetFrameInfos)[mTargetIndex], sourceSeekMode());
    (new AMessage(kWhatResumeInternal, this))->post();
    // In modes other than closest, the next frame is accepted even if it lies before the target.
    mFirstFrameAfterSeek = true;
}

void VideoOutputGenerator::endRun() {
    // mTargetIndex equals the number of targets answered so far, which is less than the list size
    // when the stream ends early.
    notifyDecodingCompleted(mTargetIndex);
    mAllFramesDecoded = true;
}

// ---- output ----

bool VideoOutputGenerator::handleAnOutputBuffer(const sp<AMessage>& msg) {
    // Decides whether a decoded frame is dropped or answers the current target. Once the codec
    // buffer has been obtained, each path gives it back, otherwise the codec would run out of
    // output buffers.
    int32_t index32 = 0, flags32 = 0;
    size_t offset = 0, size = 0;
    int64_t timeUs = 0;
    CHECK(msg->findInt32("index", &index32));
    CHECK(msg->findSize("offset", &offset));
    CHECK(msg->findSize("size", &size));
    CHECK(msg->findInt64("timeUs", &timeUs));
    CHECK(msg->findInt32("flags", &flags32));
    const size_t index = static_cast<size_t>(index32);
    const uint32_t flags = static_cast<uint32_t>(flags32);
    sp<MediaCodecBuffer> buffer;
    if (mCodec->getOutputBuffer(index, &buffer) != OK || buffer == nullptr) {
        ALOGI("handleAnOutputBuffer buffer is null");
        return false;
    }
    if (mTargetIndex >= targetCount() || mAllFramesDecoded) {
        mCodec->releaseOutputBuffer(index);
        return false;
    }
    // A corrupt frame that also carries the end flag goes on, since dropping it would lose the
    // signal that ends the run.
    if ((flags & kFlagCorrupt) && !(flags & kFlagEos)) {
        ALOGD("[%s] dropping corrupt buffer at time %lld as requested.", mComponentName.c_str(),
              static_cast<long long>(timeUs));
        mCodec->releaseOutputBuffer(index);
        return true;
    }
    // Kept by index, because getGraphicBufferFromMediaCodecBuffer() is given the index and looks
    // the buffer up here.
    if (index >= mOutputBuffers.size()) mOutputBuffers.resize(index + 1);
    mOutputBuffers[index] = buffer;
    buffer->setRange(offset, size);
    // Clears what an earlier frame left in a reused buffer, so an old picture object can't be
    // mistaken for the new one.
    buffer->meta()->clear();
    buffer->meta()->setInt64("timeUs", timeUs);
    const bool eos = (flags & kFlagEos) != 0;
    sp<RefBase> picture;
    if (msg->findObject("c2-buffer", &picture) && picture != nullptr) {
        buffer->meta()->setObject("c2-buffer", picture);
    } else if (msg->findObject("graphic-buffer", &picture) && picture != nullptr) {
        buffer->meta()->setObject("graphic-buffer", picture);
    } else {
        ALOGW("can't find output buffer. eos(%d), index(%d)", eos ? 1 : 0, index32);
        mCodec->releaseOutputBuffer(index);
        if (eos) {
            // The stream ended before the current target: no more frames will come.
            endRun();
            mOutputBufferQueue->setDecodingCompleted();
        }
        return false;
    }
    const int64_t targetUs = (*mTargetFrameInfos)[mTargetIndex];
    // Frames before the start of the track's edit list are decoded but never shown.
    const bool beforeShown = timeUs < kFirstShownTimeUs && targetUs >= kFirstShownTimeUs;
    // In closest mode the first frame at or after the target answers it: for target 1000000, a
    // frame at 966000 is dropped and one at 1000000 or 1033000 is taken. In other modes the first
    // frame after a seek is taken even at 800000. A frame at -33000 is dropped for target 0 in any
    // mode.
    if (((mSeekOption == kSeekClosest || !mFirstFrameAfterSeek) && timeUs < targetUs) || beforeShown) {
        mCodec->releaseOutputBuffer(index);
        // A frame that is too early but also the last one ends the run with the current target
        // unanswered.
        if (!eos) return true;
        ALOGI("end of stream. notify decoding completed");
        endRun();
        mOutputBufferQueue->setDecodingCompleted();
        return false;
    }
    // The codec buffer is released only after this call, because the capture reads the decoded
    // picture from it.
    status_t err = sendDecodedFrame(index, targetUs, timeUs, eos);
    if (err != OK) {
        handleError(err);
        mCodec->releaseOutputBuffer(index);
        return false;
    }
    mFirstFrameAfterSeek = false;
    // sendDecodedFrame() has already advanced mTargetIndex, so the question is whether the next
    // target needs a seek. After the end of the run none is wanted.
    if (!eos && !mAllFramesDecoded && isSeekRequired(timeUs)) {
        // A seek back must not let frames already decoded past this one answer the earlier target.
        if (mTargetIndex < targetCount() && (*mTargetFrameInfos)[mTargetIndex] <= timeUs) mPaused = true;
        seekToTargetFrame();
    }
    mCodec->releaseOutputBuffer(index);
    return true;
}

status_t VideoOutputGenerator::sendDecodedFrame(size_t index, int64_t requestedTimeUs, int64_t frameTimeUs,
                                                bool eos) {
    sp<AMessage> frame = new AMessage;
    status_t err = getGraphicBufferFromMediaCodecBuffer(index, frame);
    if (err != OK) {
        ALOGE("failed to get GraphicBuffer");
        return INT32_MIN;
    }
    // Counted only after a successful capture. One frame answers one target: with targets 500000
    // and 500000 the second is not met by the same frame, and isSeekRequired() asks for a seek
    // back.
    ++mTargetIndex;
    // The end of the stream finishes the run even if targets remain.
    if (mTargetIndex >= targetCount() || eos) {
        endRun();
        ALOGI("all target frames are decoded");
    }
    frame->setInt64("requested-time-us", requestedTimeUs);
    frame->setInt64("frame-time-us", frameTimeUs);
    frame->setInt32("rotation-degrees", 0);
    return mOutputBufferQueue->queueBuffer(frame, nullptr);
}

// Finds the decoded picture in the buffer's metadata, has it converted and stores the result in
// frame. On failure frame gets no picture and the error goes back to the caller.
status_t VideoOutputGenerator::getGraphicBufferFromMediaCodecBuffer(size_t index, const sp<AMessage>& frame) {
    const sp<MediaCodecBuffer>& buffer = mOutputBuffers[index];
    sp<GraphicBuffer> source;
    sp<RefBase> object;
    if (buffer->meta()->findObject("c2-buffer", &object) && object != nullptr) {
        sp<AMessage> picture = new AMessage;
        // lock() can yield null if the underlying buffer is already gone.
        getGraphicBufferFromC2Buffer(picture, static_cast<C2BufferObject*>(object.get())->buffer.lock());
        int32_t pictureFormat = 0;
        sp<RefBase> graphic;
        // The conversion counts as successful only with a nonzero format and a picture; otherwise
        // source stays null and the check below reports it.
        if (picture->findInt32("graphic-buffer-format", &pictureFormat) && pictureFormat != 0 &&
            picture->findObject("graphic-buffer", &graphic) && graphic != nullptr) {
            source = static_cast<GraphicBuffer*>(graphic.get());
        }
    } else if (buffer->meta()->findObject("graphic-buffer", &object) && object != nullptr) {
        source = static_cast<GraphicBuffer*>(object.get());
    }
    if (source == nullptr) {
        ALOGE("srcBuf is nullptr");
        return INT32_MIN;
    }
    int32_t w = 0, h = 0, rotation = 0;
    mVideoOutputFormat->findInt32("width", &w);
    mVideoOutputFormat->findInt32("height", &h);
    mVideoInputFormat->findInt32("rotation-degrees", &rotation);
    int32_t dstWidth = mDstWidth, dstHeight = mDstHeight;
    // Width and height change places for quarter turns: 1920x1080 with a destination of 320x180
    // becomes 1080x1920 and 180x320. Only local copies are swapped, so mDstWidth and mDstHeight
    // stay valid for the next frame.
    if (rotation == 90 || rotation == 270) {
        std::swap(w, h);
        std::swap(dstWidth, dstHeight);
        frame->setInt32("rotated-by-framecapture", 1);
    }
    sp<GraphicBuffer> captured;
    status_t err = mFrameCaptureLayer->capture(source, Rect(0, 0, w, h), mVideoOutputFormat, kPixelFormatRgba8888,
                                               dstWidth, dstHeight, &captured);
    if (err == OK) {
        frame->setObject("graphic-buffer", captured);
    } else {
        ALOGI("failed to capture. returns(%d)", err);
    }
    return err;
}

// Combines what the codec reports with values from the input format into one message for the base.
// Colour format, width and height are mandatory and abort the process if absent; the other values
// have defaults or are left out.
void VideoOutputGenerator::notifyFormatChanged() {
    sp<AMessage> format = new AMessage;
    int32_t colorFormat = 0, width = 0, height = 0;
    CHECK(mVideoOutputFormat->findInt32("color-format", &colorFormat));
    CHECK(mVideoOutputFormat->findInt32("width", &width));
    CHECK(mVideoOutputFormat->findInt32("height", &height));
    // Without a stride or slice height, the picture is taken to have no padding.
    int32_t stride = width, sliceHeight = height;
    mVideoOutputFormat->findInt32("stride", &stride);
    mVideoOutputFormat->findInt32("slice-height", &sliceHeight);
    // The crop's right and bottom are inclusive: a stride of 1920 and a slice height of 1080 give
    // 0, 0, 1919, 1079 when the codec reports no crop.
    int32_t left = 0, top = 0, right = stride - 1, bottom = sliceHeight - 1;
    mVideoOutputFormat->findRect("crop", &left, &top, &right, &bottom);
    int32_t rotation = 0, frameRate = 0;
    mVideoInputFormat->findInt32("rotation-degrees", &rotation);
    mVideoInputFormat->findInt32("frame-rate", &frameRate);
    mFrameRate = frameRate;
    format->setInt32("color-format", colorFormat);
    format->setInt32("width", width);
    format->setInt32("height", height);
    format->setInt32("stride", stride);
    format->setInt32("slice-height", sliceHeight);
    format->setRect("crop", left, top, right, bottom);
    format->setInt32("rotation-degrees", rotation);
    format->setInt32("frame-rate", frameRate);
    sp<ABuffer> hdrStaticInfo;
    if (mVideoOutputFormat->findBuffer("hdr-static-info", &hdrStaticInfo)) {
        format->setBuffer("hdr-static-info", hdrStaticInfo);
    }
    // Copied only when present, so the receiver can tell an unreported colour property from a
    // value of 0.
    for (const char* key : {"color-standard", "color-range", "color-transfer"}) {
        int32_t value = 0;
        if (mVideoOutputFormat->findInt32(key, &value)) format->setInt32(key, value);
    }
    int32_t graphicBuffers = 0;
    // onConfigure() sets this key to 1, and it is passed on under a different name.
    if (mVideoInputFormat->findInt32("request-graphic-buffer", &graphicBuffers)) {
        format->setInt32("use-graphic-buffer", graphicBuffers);
    }
    VideoOutputGeneratorBase::notifyFormatChanged(format);
}

}  // namespace android
