// Runs thumbnail decoding as messages on a looper: a source is prepared, then a generator and an
// output buffer handler sharing one queue are built and started, and finished bitmaps go to the
// wrapper. Calls such as init and start only post a message, so their results arrive later through
// the wrapper. Settings are stored under a lock and copied when a run begins. A run ends once the
// frames counted as sent reach the target count, which the generator may correct, or when the
// handler reports its end after the generator has finished.
#define LOG_TAG "AsyncVideoFrameDecoder"
#include "AsyncVideoFrameDecoder.h"

#include <android/hardware/media/omx/1.0/IOmx.h>
#include <binder/IServiceManager.h>
#include <codec2/hidl/client.h>
#include <log/log.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AUriDebug.h>

#include <climits>

#include "AsyncVideoFrameDecoderWrapper.h"
#include "ComponentNotifications.h"
#include "FrameDecoderComponents.h"
#include "codecdata/CodecDataUtil.h"
#include "native2java/JavaBitmapHelper.h"
#include "source/FrameSource.h"

namespace android {

namespace {

constexpr const char* kExtractorService = "media.extractor";
constexpr const char* kOmxInstance = "default";
constexpr int64_t kUsPerMs = 1000;
// Target lists longer than this are refused: a caller asks for thumbnails, not every frame of a film.
constexpr int32_t kMaxTargetFrames = 1 << 16;

// Frame-rate weights of the hardware capacity test.
constexpr int32_t kRateVeryHigh = 119;
constexpr int32_t kRateHigh = 60;
constexpr int32_t kRateNormal = 16;
constexpr float kWeightVeryHigh = 4.0f;
constexpr float kWeightHigh = 2.0f;
constexpr float kWeightNormal = 1.0f;
constexpr float kWeightLow = 0.5f;

// Stands in when an error message carries no "err" value.
constexpr int32_t kErrorWithoutCode = 1;
constexpr int32_t kErrorNoExtractorService = 1;
constexpr int32_t kErrorExtractorDied = 100;
constexpr int32_t kErrorCodecServiceDied = 101;

// The bounds differ in kind: 120 gives 4 but 119 gives 2, 60 gives 2 but 59 gives 1, and 16 gives
// 1 but 15 gives 0.5. An unknown rate arrives as 0 and gets the lowest weight.
float frameRateWeight(int32_t rate) {
    if (rate > kRateVeryHigh) return kWeightVeryHigh;
    if (rate >= kRateHigh) return kWeightHigh;
    if (rate >= kRateNormal) return kWeightNormal;
    return kWeightLow;
}

}  // namespace

// The factory is fetched once here, and every source, queue, generator and handler of this decoder
// is created through it.
AsyncVideoFrameDecoder::AsyncVideoFrameDecoder() : mComponents(FrameDecoderComponents::current()) {
    ALOGI("AsyncVideoFrameDecoder (%p)", this);
}

AsyncVideoFrameDecoder::~AsyncVideoFrameDecoder() { ALOGI("~AsyncVideoFrameDecoder (%p)", this); }

// Creating the source happens on the caller's thread, so its failure is returned directly. OK
// means only that preparation was posted; its outcome comes through notifyInitCompleted.
status_t AsyncVideoFrameDecoder::init(int fd, int64_t offset, int64_t length) {
    ALOGI("init fd(%d), offset(%lld), length(%lld)", fd, static_cast<long long>(offset),
          static_cast<long long>(length));
    status_t err = OK;
    sp<FrameSource> source = mComponents->createFrameSource(sourceNotify(), fd, offset, length, &err);
    if (source == nullptr || err != OK) {
        ALOGE("Failed to set data source!");
        // A null source that left err at OK still has to fail, or the caller would wait for a
        // preparation that was never posted.
        return err != OK ? err : UNKNOWN_ERROR;
    }
    return postPrepare(source);
}

status_t AsyncVideoFrameDecoder::init(const sp<IMediaHTTPService>& httpService, const char* url,
                                      const KeyedVector<String8, String8>* headers) {
    ALOGI("init(%p) url(%s)", httpService.get(), uriDebugString(AString(url)).c_str());
    status_t err = OK;
    sp<FrameSource> source = mComponents->createFrameSource(sourceNotify(), httpService, url, headers, &err);
    if (source == nullptr || err != OK) {
        ALOGE("Failed to setDataSource!");
        return err != OK ? err : UNKNOWN_ERROR;
    }
    return postPrepare(source);
}

// The generation is read when the source is created, not when it answers. A source made at
// generation 0 still answers with 0 after a reset has moved the counter to 1, and
// onFrameSourceNotify drops it.
sp<AMessage> AsyncVideoFrameDecoder::sourceNotify() {
    sp<AMessage> notify = new AMessage(kWhatFrameSourceNotify, this);
    notify->setInt32("generation", mSourceGeneration.load());
    return notify;
}

status_t AsyncVideoFrameDecoder::postPrepare(const sp<FrameSource>& source) {
    sp<AMessage> msg = new AMessage(kWhatPrepareSource, this);
    // The message holds a strong reference, which keeps the source alive until onPrepareSource
    // stores it.
    msg->setObject("source", source);
    msg->post();
    return OK;
}

// The capacity test runs here, on the caller's thread, and its result travels in the message. It
// uses the current source, so the source should be prepared before this call.
status_t AsyncVideoFrameDecoder::start(int maxVideoCapacity, int currentVideoUsage) {
    ALOGI("start");
    sp<AMessage> msg = new AMessage(kWhatStart, this);
    msg->setInt32("hw-codec-available", isHwCodecAvailable(maxVideoCapacity, currentVideoUsage) ? 1 : 0);
    msg->post();
    return OK;
}

status_t AsyncVideoFrameDecoder::stop() {
    ALOGI("stop");
    (new AMessage(kWhatStop, this))->post();
    return OK;
}

status_t AsyncVideoFrameDecoder::reset() {
    ALOGI("reset");
    (new AMessage(kWhatReset, this))->post();
    return OK;
}

status_t AsyncVideoFrameDecoder::retry() {
    ALOGI("retry");
    (new AMessage(kWhatRetry, this))->post();
    return OK;
}

// Compares weight times pixels plus the current usage with the capacity. For 1920x1080 at 30 fps
// the video needs 2073600; with a usage of 2073600 the sum is 4147200 and just fits a capacity of
// 4147200. At 60 fps the weight doubles, the sum is 6220800 and the test fails.
bool AsyncVideoFrameDecoder::isHwCodecAvailable(int maxVideoCapacity, int currentVideoUsage) const {
    ALOGI("maxVideoCapacity(%d), currentVideoUsage(%d)", maxVideoCapacity, currentVideoUsage);
    sp<FrameSource> source;
    {
        // The looper replaces mSource, so it is copied under the lock. The copy keeps the source
        // alive while its metadata is read without the lock.
        std::lock_guard<std::mutex> lock(mSourceLock);
        source = mSource;
    }
    sp<MetaData> meta = source != nullptr ? source->getFormatMeta() : nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rate = 0;
    // Without metadata the size stays 0, and the result depends on the current usage alone.
    if (meta != nullptr) {
        if (!meta->findInt32('widt', &width)) width = 0;
        if (!meta->findInt32('heig', &height)) height = 0;
        // A stored rate of 0 is treated like a missing one and falls back to the second key.
        if (!meta->findInt32('frmR', &rate) || rate == 0) {
            if (!meta->findInt32('frtS', &rate)) rate = 0;
        }
    }
    // The pixel count in 64 bits: a width and height from the file may not fit 32 bits together.
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const float required = frameRateWeight(rate) * static_cast<float>(pixels) + static_cast<float>(currentVideoUsage);
    // Casting a float beyond the int64 range is undefined, so the range is tested first. Two sides
    // near 2^31 give about 2^62 pixels, and a weight of 4 makes that 2^64. INT64_MAX becomes 2^63
    // as a double, which is why the comparison is strict.
    return static_cast<double>(required) < static_cast<double>(INT64_MAX) &&
           static_cast<int64_t>(required) <= maxVideoCapacity;
}

status_t AsyncVideoFrameDecoder::setSeekOption(int option) {
    ALOGI("setSeekOption (%d)", option);
    std::lock_guard<std::mutex> lock(mSettingsLock);
    mSeekOption = option;
    return OK;
}

void AsyncVideoFrameDecoder::setOutputImageSize(int width, int height, bool keepAspectRatio) {
    ALOGI("setOutputImageSize w(%d), h(%d), aspectRatio(%d)", width, height, keepAspectRatio);
    std::lock_guard<std::mutex> lock(mSettingsLock);
    // Clearing the lowest bit rounds down to an even size: 321 becomes 320, and 1 becomes 0.
    mImageInfo.width = width & ~1;
    mImageInfo.height = height & ~1;
    mImageInfo.keepAspectRatio = keepAspectRatio;
}

void AsyncVideoFrameDecoder::setOutputColorFormat(int bitmapFormat) {
    ALOGI("setOutputColorFormat bitmapFormat(%d)", bitmapFormat);
    std::lock_guard<std::mutex> lock(mSettingsLock);
    mImageInfo.bitmapFormat = bitmapFormat;
}

// Expects an int32 count followed by that many int32 times in milliseconds. The new list is stored
// only after every check has passed, so a refused request leaves the earlier targets in place.
status_t AsyncVideoFrameDecoder::setTargetFrameTime(const Parcel& parcel) {
    ALOGI("setTargetFrameTime");
    // Rewinds the Parcel, so the position the caller left it at does not matter.
    parcel.setDataPosition(0);
    const int32_t count = parcel.readInt32();
    if (count < 1) {
        ALOGW("invalid request size is %d", count);
        return UNKNOWN_ERROR;
    }
    // The count is the caller's: it must be backed by that many times in the Parcel.
    if (count > kMaxTargetFrames || static_cast<size_t>(count) > parcel.dataAvail() / sizeof(int32_t)) {
        ALOGW("invalid request size is %d for %zu bytes", count, parcel.dataAvail());
        return UNKNOWN_ERROR;
    }
    ALOGI("setTargetFrameTime, dataSize = %d", count);
    auto list = std::make_shared<std::vector<int64_t>>();
    list->reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Widened before multiplying: 3000000 ms is 3000000000 us, which is more than an int32 can
        // hold.
        const int64_t timeUs = static_cast<int64_t>(parcel.readInt32()) * kUsPerMs;
        list->push_back(timeUs);
        ALOGI("target frameTimeUs[%d] = %lld", i, static_cast<long long>(timeUs));
    }
    std::lock_guard<std::mutex> lock(mSettingsLock);
    // The count is taken before the move, which leaves the local pointer null. A generator already
    // running keeps its own list through mRunTargets.
    mTargetFrameCount = list->size();
    mTargetFrameInfos = std::move(list);
    return OK;
}

// The value is stored as given and handed to the generator by the next run; a reset puts it back
// to 0.
status_t AsyncVideoFrameDecoder::setPreferredCodec(int codec) {
    ALOGI("setPreferredCodec (%s)", codec == 1 ? "hw" : "sw");
    std::lock_guard<std::mutex> lock(mSettingsLock);
    mPreferredCodec = codec;
    return OK;
}

// The weak reference does not keep the wrapper alive, so each use promotes it first and must cope
// with a wrapper that is gone.
void AsyncVideoFrameDecoder::setWrapper(const wp<AsyncVideoFrameDecoderWrapper>& wrapper) { mWrapper = wrapper; }

void AsyncVideoFrameDecoder::notifyListener(int msg, int ext1, int ext2, const Parcel* obj) {
    if (sp<AsyncVideoFrameDecoderWrapper> wrapper = mWrapper.promote()) wrapper->notifyListener(msg, ext1, ext2, obj);
}

// Does its work once per decoder. Without the extractor service it returns before storing
// anything, so the next preparation tries again.
status_t AsyncVideoFrameDecoder::setDeathNotifiers() {
    if (mDeathNotifiersSet) return OK;
    sp<IBinder> extractor = defaultServiceManager()->checkService(String8(kExtractorService));
    if (extractor == nullptr) {
        ALOGE("extractor service not available");
        return UNKNOWN_ERROR;
    }
    // The callbacks live in mDeathNotifiers, a member of this object. A strong reference in them
    // would form a cycle, and the decoder would never be destroyed.
    const wp<AsyncVideoFrameDecoder> self(this);
    std::vector<VfdDeathNotifier> notifiers;
    notifiers.emplace_back(extractor, [self] {
        if (sp<AsyncVideoFrameDecoder> decoder = self.promote()) {
            ALOGI("media.extractor died. Sending death notification.");
            decoder->notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, kErrorExtractorDied, 0, nullptr);
        } else {
            ALOGW("media.extractor died without a death handler.");
        }
    });

    // Unlike the extractor, this service is optional: its absence is logged and the setup goes on.
    sp<hardware::media::omx::V1_0::IOmx> omx = hardware::media::omx::V1_0::IOmx::getService(kOmxInstance);
    if (omx != nullptr) {
        notifiers.emplace_back(sp<hidl::base::V1_0::IBase>(omx), [self] {
            if (sp<AsyncVideoFrameDecoder> decoder = self.promote()) {
                ALOGI("OMX service died. Sending death notification.");
                decoder->notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, kErrorCodecServiceDied, 0, nullptr);
            } else {
                ALOGW("OMX service died without a death handler.");
            }
        });
    } else {
        ALOGD("OMX service is not available");
    }

    for (const std::shared_ptr<Codec2Client>& client : Codec2Client::CreateFromAllServices()) {
        const sp<hidl::base::V1_0::IBase> hidlBase = client->getHidlBase();
        const ndk::SpAIBinder aidlBase = client->getAidlBase();
        // Copied into the callback, which outlives the client reference of this loop.
        const std::string name = client->getServiceName();
        auto onDeath = [self, name] {
            if (sp<AsyncVideoFrameDecoder> decoder = self.promote()) {
                ALOGI("Codec2 service \"%s\" died. Sending death notification.", name.c_str());
                decoder->notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, kErrorCodecServiceDied, 0, nullptr);
            } else {
                ALOGW("Codec2 service \"%s\" died without a death handler.", name.c_str());
            }
        };
        // A client gets one watch, through its HIDL base if it has one and otherwise through its
        // AIDL binder.
        if (hidlBase != nullptr) {
            notifiers.emplace_back(hidlBase, onDeath);
        } else if (aidlBase.get() != nullptr) {
            notifiers.emplace_back(aidlBase, onDeath);
        }
    }
    mDeathNotifiers.swap(notifiers);
    mDeathNotifiersSet = true;
    return OK;
}

// Handlers run one after another on the looper. That is why mSentFrameCount, mGeneratorCompleted
// and mRunTargets need no lock, and they must not be touched from another thread.
void AsyncVideoFrameDecoder::onMessageReceived(const sp<AMessage>& msg) {
    switch (msg->what()) {
        case kWhatPrepareSource: {
            sp<RefBase> object;
            if (!msg->findObject("source", &object) || object == nullptr) {
                ALOGE("couldn't find FrameSource");
                notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, UNKNOWN_ERROR, 0, nullptr);
                break;
            }
            // The cast relies on postPrepare, which puts nothing but a FrameSource under this key.
            onPrepareSource(static_cast<FrameSource*>(object.get()));
            break;
        }
        case kWhatStart: {
            int32_t hw = 0;
            if (!msg->findInt32("hw-codec-available", &hw)) hw = 0;
            onStart(hw != 0);
            break;
        }
        case kWhatStop:
            onStop();
            break;
        case kWhatReset:
            onReset();
            break;
        case kWhatRetry:
            onRetry();
            break;
        case kWhatFrameSourceNotify:
            onFrameSourceNotify(msg);
            break;
        case kWhatOutputBufferHandlerNotify:
            onOutputBufferHandlerNotify(msg);
            break;
        case kWhatOutputGeneratorNotify:
            onOutputGeneratorNotify(msg);
            break;
        default:
            break;
    }
}

void AsyncVideoFrameDecoder::onPrepareSource(const sp<FrameSource>& source) {
    std::lock_guard<std::mutex> lock(mSourceLock);
    mSource = source;
    ALOGI("onPrepareSource");
    // The watches are set before preparation begins, so that a service dying during it is
    // reported.
    if (setDeathNotifiers() != OK) {
        notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, kErrorNoExtractorService, 0, nullptr);
        return;
    }
    mSource->prepareAsync();
}

void AsyncVideoFrameDecoder::onFrameSourceNotify(const sp<AMessage>& msg) {
    ALOGI("onFrameSourceNotify");
    int32_t what = 0;
    CHECK(msg->findInt32("what", &what));
    // Other events of the source are ignored.
    if (what != FrameSource::kWhatPrepared) return;
    int32_t generation = -1;
    // The default of -1 differs from the counter's starting value of 0, and a message without a
    // generation is dropped in any case.
    if (!msg->findInt32("generation", &generation) || generation != mSourceGeneration.load()) {
        ALOGI("prepare of a source dropped by a reset: ignored");
        return;
    }
    ALOGI("FrameSource::kWhatPrepared");
    int32_t err = 0;
    CHECK(msg->findInt32("err", &err));
    // The error is passed on as it is, so the wrapper learns of success and failure through the
    // same call.
    if (sp<AsyncVideoFrameDecoderWrapper> wrapper = mWrapper.promote()) wrapper->notifyInitCompleted(err);
}

// Builds the parts of a run but does not start them; startComponents does that. The source has to
// be able to give its format by now, which in practice means it has been prepared.
void AsyncVideoFrameDecoder::postInit(bool retry, bool hwCodecAvailable) {
    ALOGI("postInit. retry(%d), hwCodecAvailable(%d)", retry, hwCodecAvailable);
    // Read without mSourceLock because mSource is written only on this looper.
    sp<AMessage> format = mSource != nullptr ? mSource->getFormat() : nullptr;
    if (format == nullptr) {
        ALOGE("getFormat returns nullptr");
        notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, UNKNOWN_ERROR, 0, nullptr);
        return;
    }
    VideoFormatInfo formatInfo{};
    formatInfo.format = format;
    VideoConfigOutInfo configInfo{};
    getCodecData(&formatInfo, &configInfo);
    // Both flags have to be in the format before it reaches createOutputGenerator and configure
    // below.
    format->setInt32("is-mp4dp", configInfo.isMp4DataPartitioned);
    format->setInt32("is-interlaced", configInfo.isInterlaced);

    ImageInfo imageInfo;
    int32_t seekOption = 0, preferredCodec = 0;
    std::shared_ptr<const std::vector<int64_t>> targets;
    {
        // One lock covers the whole copy, so the run sees a consistent set of settings. A setter
        // called later affects the next run only.
        std::lock_guard<std::mutex> lock(mSettingsLock);
        targets = mTargetFrameInfos;
        imageInfo = mImageInfo;
        seekOption = mSeekOption;
        preferredCodec = mPreferredCodec;
    }
    if (targets == nullptr || targets->empty()) {
        // Started without targets: the run ends with its error, as the app waits for an answer.
        ALOGE("no target frame infos");
        notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, UNKNOWN_ERROR, 0, nullptr);
        return;
    }
    // Each run gets a new queue, shared by the generator and the handler, so nothing left over
    // from an earlier run can reach the new handler.
    mOutputBufferQueue = mComponents->createOutputBufferQueue();
    mGeneratorCompleted = false;

    sp<AMessage> generatorNotify = new AMessage(kWhatOutputGeneratorNotify, this);
    // The old generator was given a raw pointer to the old target list, so it is let go before
    // mRunTargets is replaced.
    mOutputGenerator.clear();
    mRunTargets = std::move(targets);
    // The previous run may have lowered the count. If 10 targets were cut to 7, a retry has to
    // start from 10 again.
    mTargetFrameCount = mRunTargets->size();
    status_t err = OK;
    mOutputGenerator = mComponents->createOutputGenerator(generatorNotify, mSource, mOutputBufferQueue, seekOption,
                                                          preferredCodec, retry, hwCodecAvailable, format, &err);
    if (mOutputGenerator == nullptr || err != OK) {
        ALOGE("failed to create VideoOutputGenerator. err = %d", err);
        notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, err, 0, nullptr);
        return;
    }
    mOutputGenerator->init();
    // Passes a raw pointer; mRunTargets owns the list and must hold it for as long as the
    // generator is in use.
    mOutputGenerator->setTargetFrameInfo(mRunTargets.get());
    mOutputGenerator->mSeekOption = seekOption;
    mOutputGenerator->setTargetImageInfo(imageInfo);
    // These two keys must be set before configure receives the format. A retry is marked as
    // non-real-time.
    format->setInt32("hw-codec-available", hwCodecAvailable ? 1 : 0);
    format->setInt32("non-real-time", retry ? 1 : 0);
    mOutputGenerator->configure(format);

    mOutputBufferHandler.clear();
    mOutputBufferHandler = mComponents->createOutputBufferHandler(new AMessage(kWhatOutputBufferHandlerNotify, this),
                                                                  mOutputBufferQueue);
    // A missing handler does not fail the run here, so later code checks for null before using it.
    if (mOutputBufferHandler != nullptr) {
        mOutputBufferHandler->init();
        mOutputBufferHandler->setTargetImageInfo(imageInfo);
    }
}

void AsyncVideoFrameDecoder::startComponents() {
    if (mOutputGenerator != nullptr) mOutputGenerator->start();
    if (mOutputBufferHandler != nullptr) mOutputBufferHandler->start();
}

void AsyncVideoFrameDecoder::onStart(bool hwCodecAvailable) {
    ALOGI("onStart");
    postInit(false, hwCodecAvailable);
    startComponents();
}

// Runs again with the same source and the current settings. Hardware is taken as available without
// the capacity test that start makes.
void AsyncVideoFrameDecoder::onRetry() {
    ALOGI("onRetry");
    postInit(true, true);
    startComponents();
}

// The generator is stopped before the queue is marked as completed, and the handler comes last.
// The objects are kept, unlike in onReset. postInit does not clear the sent count, so a stop or a
// reset belongs between two runs.
void AsyncVideoFrameDecoder::onStop() {
    ALOGI("onStop");
    if (mOutputGenerator != nullptr) mOutputGenerator->stop();
    if (mOutputBufferQueue != nullptr) mOutputBufferQueue->setDecodingCompleted();
    if (mOutputBufferHandler != nullptr) mOutputBufferHandler->stop();
    mSentFrameCount = 0;
    mGeneratorCompleted = false;
}

// Drops the source, the targets, the preferred codec and all parts of the run. The seek option and
// the output image settings survive.
void AsyncVideoFrameDecoder::onReset() {
    ALOGI("onReset");
    {
        std::lock_guard<std::mutex> lock(mSettingsLock);
        mPreferredCodec = 0;
        mTargetFrameInfos.reset();
    }
    mTargetFrameCount = 0;
    mSentFrameCount = 0;
    mGeneratorCompleted = false;
    mOutputGenerator.clear();
    // Released only after the generator, which reads this list through a raw pointer.
    mRunTargets.reset();
    mOutputBufferHandler.clear();
    {
        std::lock_guard<std::mutex> lock(mSourceLock);
        mSource.clear();
    }
    mOutputBufferQueue.clear();
    // An init made before this point carries the old number and its answer will be dropped, so the
    // next init belongs after notifyResetCompleted.
    ++mSourceGeneration;
    if (sp<AsyncVideoFrameDecoderWrapper> wrapper = mWrapper.promote()) wrapper->notifyResetCompleted();
}

// Closes the queue and tells the listener how many frames were counted as sent, which includes
// frames lost on the way.
void AsyncVideoFrameDecoder::completeRun() {
    if (mOutputBufferQueue != nullptr) mOutputBufferQueue->setDecodingCompleted();
    notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_INFO, AsyncVideoFrameDecoderWrapper::EVENT_DECODING_COMPLETED,
                   static_cast<int>(mSentFrameCount), nullptr);
}

void AsyncVideoFrameDecoder::onOutputGeneratorNotify(const sp<AMessage>& msg) {
    int32_t what = 0;
    CHECK(msg->findInt32("what", &what));
    switch (what) {
        case kWhatGeneratorError: {
            int32_t err = kErrorWithoutCode;
            if (!msg->findInt32("err", &err)) err = kErrorWithoutCode;
            notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, err, 0, nullptr);
            break;
        }
        case kWhatDecodingCompleted: {
            // A missing count becomes 0, which any sent count satisfies, so the run ends at once.
            size_t count = 0;
            if (!msg->findSize("frame-count", &count)) count = 0;
            if (count != mTargetFrameCount) {
                ALOGI("update mTargetFrameCount from %zu to %zu", static_cast<size_t>(mTargetFrameCount.load()), count);
                // The generator may deliver fewer frames than requested. With 5 targets, a
                // reported count of 3 and 3 frames already sent, the run ends below; with only 2
                // sent, the next frame ends it in onSendVideoFrame.
                mTargetFrameCount = count;
            }
            mGeneratorCompleted = true;
            // Only the generator stops here; the handler goes on with the frames still waiting in
            // the queue.
            if (mOutputGenerator != nullptr) mOutputGenerator->stop();
            // Every bitmap of the new count may have been delivered already: nothing else would end the run.
            if (mSentFrameCount >= mTargetFrameCount) completeRun();
            break;
        }
        case kWhatFormatChanged: {
            sp<AMessage> format;
            // CHECK aborts the process when the message has no format, so the sender must always
            // attach one.
            CHECK(msg->findMessage("format", &format));
            onFormatChanged(format);
            break;
        }
        default:
            break;
    }
}

void AsyncVideoFrameDecoder::onFormatChanged(const sp<AMessage>& format) {
    ALOGI("onFormatChanged");
    if (mOutputBufferHandler == nullptr) {
        ALOGW("mOutputBufferHandler is nullptr");
        return;
    }
    mOutputBufferHandler->setInputFormat(format);
}

// The bitmap arrives as a raw pointer to a JNI global reference, which the message does not own.
// It is handed to the wrapper or deleted here.
void AsyncVideoFrameDecoder::onSendVideoFrame(const sp<AMessage>& msg) {
    void* bitmap = nullptr;
    int64_t requestedUs = 0;
    int64_t frameUs = 0;
    if (!msg->findInt64("requested-time-us", &requestedUs)) requestedUs = 0;
    if (!msg->findInt64("frame-time-us", &frameUs)) frameUs = 0;
    if (!msg->findPointer("bitmap", &bitmap) || bitmap == nullptr) {
        // The handler could not make a reference to the bitmap: the frame is lost, the run goes on.
        ALOGE("frame for %lld us came without a bitmap", static_cast<long long>(requestedUs));
    } else if (sp<AsyncVideoFrameDecoderWrapper> wrapper = mWrapper.promote()) {
        wrapper->sendBitmap(static_cast<jobject>(bitmap), requestedUs, frameUs);
    } else {
        // With the wrapper gone nobody else would release the global reference, and the Java
        // bitmap would never be collected.
        JavaBitmapHelper::deleteGlobalObject(static_cast<jobject>(bitmap));
    }
    // Counts lost and undelivered frames too. With a target of 4 and one frame without a bitmap,
    // the fourth message still ends the run; otherwise the count would stop at 3.
    ++mSentFrameCount;
    if (mSentFrameCount >= mTargetFrameCount) completeRun();
}

void AsyncVideoFrameDecoder::onOutputBufferHandlerNotify(const sp<AMessage>& msg) {
    int32_t what = 0;
    CHECK(msg->findInt32("what", &what));
    switch (what) {
        case kWhatVideoFrame:
            onSendVideoFrame(msg);
            break;
        // For example, with a final count of 5 and 4 frames sent, the run ends here and reports 4.
        // An end that comes before both conditions is left to the generator's report.
        case kWhatHandlerEos:
            // After the generator's count, the handler has sent every frame it will: a frame lost on the way
            // must not leave the run without its end.
            if (mGeneratorCompleted || mSentFrameCount >= mTargetFrameCount) completeRun();
            break;
        // The error is only passed on; stopping the run is left to a later stop or reset.
        case kWhatHandlerError: {
            int32_t err = kErrorWithoutCode;
            if (!msg->findInt32("err", &err)) err = kErrorWithoutCode;
            notifyListener(AsyncVideoFrameDecoderWrapper::EVENT_ERROR, err, 0, nullptr);
            break;
        }
        default:
            break;
    }
}

}  // namespace android
