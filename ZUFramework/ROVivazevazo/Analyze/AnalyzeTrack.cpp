// Takes one media track through its decoding life: open and start the source, create, configure
// and start the decoder, read samples, and tear both down. The build order matters:
// createExtractor supplies the format, startSource takes the MIME type from it, createCodec picks
// the decoder by that type, and setCallback comes before configure. configure reads mInputFormat,
// which no method here fills, so the owner must set it first. Calls into the source and decoder
// work on strong references copied under mStateLock, so a teardown on another thread can clear the
// members without freeing an object in use.
#define LOG_TAG "AnalyzeTrack"
#include "ROVivazevazo/Analyze/AnalyzeTrack.h"

#include <media/stagefright/foundation/AString.h>
#include <utils/ThreadDefs.h>

#include <climits>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"

namespace ROVivazevazo {

using android::sp;

namespace {
constexpr android::status_t kNoDevice = -19;
constexpr android::status_t kNoCodec = -38;
constexpr android::status_t kCodecNotCreated = INT32_MIN;
constexpr const char* kVideoDecoderLooper = "Analyze_VideoDecoder";
constexpr const char* kAudioDecoderLooper = "Analyze_AudioDecoder";
// Bounds the lookup in fillCodecSpecificData: "csd-15" is the last key tried.
constexpr int kMaxCsdBuffers = 16;
}  // namespace

AnalyzeTrack::AnalyzeTrack(const std::shared_ptr<InputMediaItem>& item,
                           const std::shared_ptr<MediaExtractorWrapper>& extractor, bool isVideo)
    : mItem(item), mExtractor(extractor), mIsVideo(isVideo) {}

AnalyzeTrack::~AnalyzeTrack() {
    MM_LOGD_AS("~AnalyzeTrack", "[%s] %s");
    // The source goes first: stopSource waits for a read in progress, so no read is still running
    // when the decoder is taken down.
    stopSource();
    stopCodec();
}

bool AnalyzeTrack::createExtractor(const char* mimePrefix) {
    if (hasSource()) {
        MM_LOGE("[%s] %s extractor/source already exists!!!");
        return false;
    }
    if (!mExtractor || !mItem || !mExtractor->create(mItem->getFilePath(), mimePrefix, 0, 0, -1))
        return false;
    sp<android::IMediaSource> source = mExtractor->getTrack();
    if (source == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        mSource = source;
    }
    mMeta = source->getFormat();
    return true;
}

android::status_t AnalyzeTrack::startSource() {
    sp<android::IMediaSource> source;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        source = mSource;
    }
    if (source == nullptr)
        return kNoDevice;
    const android::status_t err = source->start(mMeta.get());
    const char* mime = nullptr;
    // createCodec chooses the decoder by mMime, so this has to run before it. A format without a
    // MIME type leaves the previous value in place.
    if (mMeta != nullptr && mMeta->findCString(android::kKeyMIMEType, &mime) && mime != nullptr)
        mMime = mime;
    return err;
}

android::status_t AnalyzeTrack::createCodec(bool encoder) {
    if (codec() != nullptr) {
        MM_LOGI("[%s] %s codec already created!!!");
        return 0;
    }
    // The decoder handles its messages on this looper's own thread. It must be running before
    // CreateByType, which posts to it and waits for the answer.
    sp<android::ALooper> looper = new android::ALooper;
    looper->setName(mIsVideo ? kVideoDecoderLooper : kAudioDecoderLooper);
    looper->start(false, false, android::PRIORITY_DEFAULT);
    sp<android::MediaCodec> created =
        android::MediaCodec::CreateByType(looper, android::AString(mMime.c_str()), encoder, nullptr, -1, -1);
    if (created == nullptr) {
        MM_LOGE("[%s] %s MediaCodec is not created");
        // The looper is not in mLooper yet, so stopCodec could not find it; it has to be stopped
        // here.
        looper->stop();
        return kCodecNotCreated;
    }
    // Decoder and looper are published under one lock, so stopCodec and dropCodec take a matching
    // pair.
    std::lock_guard<std::mutex> l(mStateLock);
    mCodec = created;
    mLooper = looper;
    return 0;
}

android::status_t AnalyzeTrack::setCallback(const sp<android::AMessage>& notify) {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s codec not created");
        return kNoCodec;
    }
    MM_LOGI("[%s] %s setting Async Callback");
    // The platform wants the callback set before configure; from then on buffers are announced
    // through notify instead of being dequeued.
    return decoder->setCallback(notify);
}

android::status_t AnalyzeTrack::configure(const sp<android::Surface>& surface) {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s codec not created/started");
        return kNoCodec;
    }
    mSurface = surface;
    const android::status_t err = decoder->configure(mInputFormat, surface, nullptr, 0);
    if (err != android::OK) {
        MM_LOGE("[%s] %s MediaCodec.configure codec failed err %d", err);
        // A decoder that failed to configure is released at once. From here codec() is null, and
        // later operations return kNoCodec until createCodec makes a new one.
        dropCodec();
        return err;
    }
    fillCodecSpecificData(mInputFormat, &mCsdBuffers);
    android::AString name;
    if (decoder->getName(&name) == android::OK)
        mCodecName = name.c_str();
    MM_LOGI("[%s] [%s] %s End", mCodecName.c_str());
    return 0;
}

void AnalyzeTrack::fillCodecSpecificData(const sp<android::AMessage>& format,
                                         std::vector<sp<android::ABuffer>>* buffers) {
    buffers->clear();
    if (format == nullptr)
        return;
    for (int i = 0; i < kMaxCsdBuffers; ++i) {
        const std::string key = "csd-" + std::to_string(i);
        sp<android::ABuffer> csd;
        // The keys must be consecutive: with "csd-0", "csd-1" and "csd-3" present, the search ends
        // at "csd-2" and two buffers are returned.
        if (!format->findBuffer(key.c_str(), &csd))
            break;
        buffers->push_back(csd);
    }
}

android::status_t AnalyzeTrack::startCodec() {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s codec not created/started");
        return kNoCodec;
    }
    const android::status_t err = decoder->start();
    if (err != android::OK) {
        MM_LOGE("[%s] %s MediaCodec.start failed err %d", err);
        dropCodec();
    }
    return err;
}

sp<android::MetaData> AnalyzeTrack::getFormat() {
    sp<android::IMediaSource> source;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        source = mSource;
    }
    return source != nullptr ? source->getFormat() : nullptr;
}

sp<android::AMessage> AnalyzeTrack::getOutputFormat() {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr)
        return nullptr;
    sp<android::AMessage> format;
    // A failed query also clears mOutputFormat, so lastOutputFormat does not keep handing out an
    // outdated format. Without a decoder the method has already returned and the stored format
    // stays.
    if (decoder->getOutputFormat(&format) != android::OK)
        format = nullptr;
    std::lock_guard<std::mutex> l(mStateLock);
    mOutputFormat = format;
    return format;
}

android::status_t AnalyzeTrack::flush() {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s codec not created/started");
        return kNoCodec;
    }
    // In asynchronous mode the decoder delivers no more buffers after a flush until it is started
    // again, so the caller must follow with startCodec.
    return decoder->flush();
}

void AnalyzeTrack::releaseBuffer(size_t index, bool render) {
    sp<android::MediaCodec> decoder = codec();
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s codec not created/started");
        return;
    }
    // Either call gives the buffer back to the decoder; the index must not be used afterwards.
    if (render)
        decoder->renderOutputBufferAndRelease(index);
    else
        decoder->releaseOutputBuffer(index);
}

void AnalyzeTrack::stopSource() {
    // Waits for a readSample in progress. The lock order is mSourceLock, then mStateLock, as in
    // readSample; reversing it in one of them could deadlock.
    std::lock_guard<std::mutex> read(mSourceLock);
    sp<android::IMediaSource> source;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        source = mSource;
        mSource = nullptr;
    }
    if (source != nullptr)
        source->stop();
}

void AnalyzeTrack::stopCodec() {
    sp<android::MediaCodec> decoder;
    sp<android::ALooper> looper;
    {
        // Clearing the members before stopping anything makes a second call find nothing to do,
        // and gives new callers of codec() null instead of a decoder that is going away.
        std::lock_guard<std::mutex> l(mStateLock);
        decoder = mCodec;
        looper = mLooper;
        mCodec = nullptr;
        mLooper = nullptr;
    }
    if (decoder != nullptr) {
        // The looper is stopped last because the decoder's stop and release are carried out on it.
        decoder->stop();
        decoder->release();
    }
    if (looper != nullptr)
        looper->stop();
}

// Teardown for a decoder that did not reach the running state: like stopCodec, but it releases
// without calling stop first.
void AnalyzeTrack::dropCodec() {
    sp<android::MediaCodec> decoder;
    sp<android::ALooper> looper;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        decoder = mCodec;
        looper = mLooper;
        mCodec = nullptr;
        mLooper = nullptr;
    }
    if (decoder != nullptr)
        decoder->release();
    if (looper != nullptr)
        looper->stop();
}

android::status_t AnalyzeTrack::readSample(android::MediaBufferBase** sample,
                                           const android::MediaTrack::ReadOptions* options) {
    // Held for the whole read, so the source cannot be stopped underneath it. A read that gets the
    // lock after stopSource finds no source and returns kNoDevice.
    std::lock_guard<std::mutex> read(mSourceLock);
    sp<android::IMediaSource> source;
    {
        std::lock_guard<std::mutex> l(mStateLock);
        source = mSource;
    }
    if (source == nullptr)
        return kNoDevice;
    return source->read(sample, options);
}

// The returned reference keeps the object alive, not the decoder running: stopCodec may release it
// meanwhile, so callers have to heed the status of their calls.
sp<android::MediaCodec> AnalyzeTrack::codec() const {
    std::lock_guard<std::mutex> l(mStateLock);
    return mCodec;
}

bool AnalyzeTrack::hasSource() const {
    std::lock_guard<std::mutex> l(mStateLock);
    return mSource != nullptr;
}

sp<android::AMessage> AnalyzeTrack::lastOutputFormat() const {
    std::lock_guard<std::mutex> l(mStateLock);
    return mOutputFormat;
}

}  // namespace ROVivazevazo
