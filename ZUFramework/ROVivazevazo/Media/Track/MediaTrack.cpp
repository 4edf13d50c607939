// Shared ground of the engine's tracks: picks the concrete track for a type, checks the item it is
// to play, builds the chain from extractor through source to decoder, and turns timeline positions
// into decoder positions. prepare() has to accept an item before seekTo() can work, and
// openTrack() builds the chain in the order the data flows; release() takes it down from the
// decoder back to the extractor. Frames held for later sit in three slots under one lock. Events
// leave as copies of a single notify task, or go to the enclosing group when container() returns
// one.
#define LOG_TAG "MediaTrack"
#include "ROVivazevazo/Media/Track/MediaTrack.h"

#include <media/MediaCodecInfo.h>
#include <media/stagefright/MediaCodecList.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/AudioTrack.h"
#include "ROVivazevazo/Media/Track/FragmentBgmTrack.h"
#include "ROVivazevazo/Media/Track/Group/DepthTrack.h"
#include "ROVivazevazo/Media/Track/Group/MetadataTrack.h"
#include "ROVivazevazo/Media/Track/Group/TrackGroup.h"
#include "ROVivazevazo/Media/Track/ImageTrack.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteTrack.h"
#include "ROVivazevazo/Media/Track/SilentTrack.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Media/Track/VideoTrack.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

MediaTrack::MediaTrack(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : mNotify(notify), mContext(context) {}

// The subclass part is already destroyed at this point, so the call names this class's own
// release. After an earlier stop() it finds the chain members empty and skips them.
MediaTrack::~MediaTrack() {
    MM_LOGD_AS("~MediaTrack", "[%s] %s enter %s mediaItem[%d]", kindName(), itemId());
    MediaTrack::release();
}

namespace {
constexpr int64_t kUsPerMs = 1000;
// Priority of the decoders' loopers.
constexpr int32_t kForegroundPriority = -2;
// Highest time in µs that still converts to and from ms and adds to another without overflow.
constexpr int64_t kMaxTimeUs = std::numeric_limits<int64_t>::max() / 4;
// Content types whose audio belongs to a clip of a media layer.
constexpr int32_t kContentTypeVideo = CONTENT_TYPE_VIDEO;
constexpr int32_t kContentTypePortraitVideo = CONTENT_TYPE_PORTRAIT_VIDEO;
}  // namespace

// Only the audio case looks at the item; the other tracks are returned unprepared and meet theirs
// in prepare(). An unknown type gives null, which the caller has to check.
std::shared_ptr<MediaTrack> MediaTrack::Create(int32_t type, const std::weak_ptr<MultimediaContext>& context,
                                               const std::shared_ptr<VUVurevoruvo::Task>& notify,
                                               const std::shared_ptr<InputMediaItem>& item) {
    switch (type) {
        case kTypeVideo: {
            // A pass-through export takes the rewrite track when its mode allows it; any other, or a context
            // already gone, decodes.
            std::shared_ptr<MultimediaContext> ctx = context.lock();
            if (ctx && RewriteTrack::IsValidMode(*ctx)) return std::make_shared<RewriteTrack>(context, notify);
            return std::make_shared<VideoTrack>(context, notify);
        }
        case kTypeAudio:
            return CreateAudioTrack(context, notify, item);
        case kTypeFragmentBgm:
            return std::make_shared<FragmentBgmTrack>(context, notify);
        case kTypeImage:
            return std::make_shared<ImageTrack>(context, notify);
        case kTypeSilent:
            return std::make_shared<SilentTrack>(context, notify);
        case kTypeDepth:
            return std::make_shared<DepthTrack>(context, notify);
        case kTypeMetadata:
            return std::make_shared<MetadataTrack>(context, notify);
        case kTypeTrackGroup:
            return std::make_shared<TrackGroup>(context, notify);
        default:
            break;
    }
    MM_LOGE("[%s] %s Create failed. Passed Type = %d", type);
    MM_LOGI(
        "[%s] %s Valid Type Video = %d, Audio = %d, FBgm = %d, Image = %d, Silent = %d, bokeh_depth = %d, "
        "bokeh_meta = %d, track_group = %d",
        kTypeVideo, kTypeAudio, kTypeFragmentBgm, kTypeImage, kTypeSilent, kTypeDepth, kTypeMetadata, kTypeTrackGroup);
    return nullptr;
}

std::shared_ptr<MediaTrack> MediaTrack::CreateAudioTrack(const std::weak_ptr<MultimediaContext>& context,
                                                         const std::shared_ptr<VUVurevoruvo::Task>& notify,
                                                         const std::shared_ptr<InputMediaItem>& item) {
    auto audio = std::make_shared<AudioTrack>(context, notify);
    const int32_t contentType = item ? item->getContentType() : -1;
    // The sound of a clip on a media layer is prepared at once and becomes silence when it cannot be played.
    if (contentType != kContentTypeVideo && contentType != kContentTypePortraitVideo) return audio;
    if (audio->prepare(item, -1) == 0) return audio;
    MM_LOGI_AS("Create", "[%s] %s failed to create AudioTrack, This is Media Layer. create SilentTrack");
    // A failed prepare can leave part of the chain built; stop() takes down whatever exists before
    // the track is dropped.
    audio->stop();
    return std::make_shared<SilentTrack>(context, notify);
}

int32_t MediaTrack::itemId() const { return mMediaItem ? mMediaItem->getID() : -1; }

// Returns its own reference, so the chunk stays valid for the caller even if the slot is replaced
// or cleared right after the lock is let go.
std::shared_ptr<OutputChunk> MediaTrack::getFirstFrameOutput() {
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    return mFirstFrameOutput;
}

std::shared_ptr<OutputChunk> MediaTrack::getLastFrameOutput() {
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    return mLastFrameOutput;
}

void MediaTrack::setFirstFrameOutput(const std::shared_ptr<OutputChunk>& chunk) {
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    mFirstFrameOutput = chunk;
}

void MediaTrack::setLastFrameOutput(const std::shared_ptr<OutputChunk>& chunk) {
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    mLastFrameOutput = chunk;
}

void MediaTrack::clearFrameOutputs() {
    // The chunks die outside the lock: a decoded frame's last owner posts its release.
    std::shared_ptr<OutputChunk> first;
    std::shared_ptr<OutputChunk> last;
    std::shared_ptr<OutputChunk> kept;
    // Taken after the three locals are declared: locals are destroyed in reverse order, so the
    // lock is released first and the chunks go after it. Moving this line up would run their
    // destructors under the lock.
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    first.swap(mFirstFrameOutput);
    last.swap(mLastFrameOutput);
    kept.swap(mKeptFrameOutput);
}

bool MediaTrack::hasKeptFrameOutput() const {
    std::lock_guard<std::mutex> l(mFrameOutputLock);
    return mKeptFrameOutput != nullptr;
}

// With keep set this is a peek, otherwise a take. If the next frames are A and B, two peeks both
// return A, the following take returns A and empties the slot, and the take after that pulls B.
// mPullLock is held throughout, so two callers cannot pull at once and swap the order of frames.
std::shared_ptr<OutputChunk> MediaTrack::nextFrameOutput(bool keep) {
    std::lock_guard<std::mutex> pull(mPullLock);
    {
        std::lock_guard<std::mutex> l(mFrameOutputLock);
        // The move empties the slot, so a frame that was peeked at is handed out only once by a
        // take.
        if (mKeptFrameOutput) return keep ? mKeptFrameOutput : std::move(mKeptFrameOutput);
    }
    // Runs without mFrameOutputLock, so a slow pull does not hold up threads that read or set the
    // other slots. Where both locks are held, mPullLock is taken first.
    std::shared_ptr<OutputChunk> chunk = pullFrameOutput();
    // A null chunk is not kept, so the next call tries the pull again.
    if (keep && chunk) {
        std::lock_guard<std::mutex> l(mFrameOutputLock);
        mKeptFrameOutput = chunk;
    }
    return chunk;
}

// Validates and remembers the item but opens nothing; the track index is not used at this level.
// openTrack() and the steps under it hand mMediaItem on, so they come after this.
int MediaTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int /*trackIndex*/) {
    MM_LOGD("[%s] %s enter item[%d]", item ? item->getID() : -1);
    if (!item) return kUnknownError;
    // Times from project data: the item is refused (and replaced by its processor) rather than computed with.
    const int64_t paddingMs = item->getPadding();
    // The padding is in ms and gets multiplied by 1000 in seekTo(), hence its limit is divided by
    // the same factor. With both terms at their limit, the item start computed there reaches at
    // most half of the int64_t range.
    if (item->getAbsoluteTimeUs() < 0 || item->getAbsoluteTimeUs() > kMaxTimeUs || item->getStartContentTimeUs() < 0 ||
        item->getStartContentTimeUs() > kMaxTimeUs || paddingMs < 0 || paddingMs > kMaxTimeUs / kUsPerMs) {
        MM_LOGE("[%s] %s item[%d] refused: absoluteTimeUs %ld, startContentTimeUs %ld, paddingMs %ld", item->getID(),
                static_cast<long>(item->getAbsoluteTimeUs()), static_cast<long>(item->getStartContentTimeUs()),
                static_cast<long>(paddingMs));
        return kUnknownError;
    }
    auto speedTime = std::make_shared<SpeedTimeGenerator>(item);
    if (!speedTime->isValid()) {
        MM_LOGE("[%s] %s item[%d] refused: a speed region is unusable", item->getID());
        return kUnknownError;
    }
    // Assigned only once every check has passed, so a refused item leaves the previous item and
    // its generator in place as a matching pair.
    mMediaItem = item;
    mSpeedTimeGenerator = speedTime;
    return 0;
}

// Converts a timeline position into the item's speed-adjusted time and hands it to the decoder.
// False means not prepared, out of range, without a decoder, or refused by the decoder. The
// decoder's seek is a synchronous request, so this must not run on the decoder's own looper.
bool MediaTrack::seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) {
    if (!mMediaItem || !mSpeedTimeGenerator) {
        MM_LOGE("[%s] %s not prepared");
        return false;
    }
    if (absoluteSeekTimeUs < 0 || absoluteSeekTimeUs > kMaxTimeUs) {
        MM_LOGE("[%s] %s refused seek time %ld", static_cast<long>(absoluteSeekTimeUs));
        return false;
    }
    mSpeedTimeGenerator->update(mMediaItem, false);
    const int64_t startContentTimeUs = mMediaItem->getStartContentTimeUs();
    const int64_t adjustedStartUs = mSpeedTimeGenerator->getAdjustedSpeedTimeUs(startContentTimeUs);
    MM_LOGD("[%s] %s item[%d] startContentTime %ld adjustedStartContentTimeUs %ld", itemId(),
            static_cast<long>(startContentTimeUs), static_cast<long>(adjustedStartUs));
    const int64_t absoluteTimeUs = mMediaItem->getAbsoluteTimeUs();
    const int64_t paddingMs = mMediaItem->getPadding();
    const int64_t itemStartUs = absoluteTimeUs + paddingMs * kUsPerMs;
    // Distance from the point where content begins, added to the adjusted start. For an item at 10
    // s with 500 ms of padding and an adjusted start of 2 s, content begins at 10.5 s, and a seek
    // to 12 s gives 12 - 10.5 + 2 = 3.5 s.
    int64_t targetUs = absoluteSeekTimeUs - itemStartUs + adjustedStartUs;
    // Inside the padding the formula would land before the content: with the same numbers a seek
    // to 10.2 s gives 1.7 s, so the adjusted start of 2 s is used. A position before the item's
    // absolute time is not corrected here and goes on as computed.
    if (paddingMs >= 1 && absoluteSeekTimeUs >= absoluteTimeUs && absoluteSeekTimeUs < itemStartUs) {
        MM_LOGD(
            "[%s] %s trying to seek on padding area. Decoder seekTo will start from contentStartTime. "
            "absoluteSeekTimeUs = %ld",
            static_cast<long>(absoluteSeekTimeUs));
        targetUs = adjustedStartUs;
    }
    MM_LOGI(
        "[%s] %s enter. itemID = %d seekTimeUs = %ld, absoluteTime = %ld, paddingMs = %ld, startTimeMs = %ld "
        "converted seekTimeUs %ld",
        itemId(), static_cast<long>(absoluteSeekTimeUs), static_cast<long>(absoluteTimeUs),
        static_cast<long>(paddingMs), static_cast<long>(mMediaItem->getStartContentTimeMs()),
        static_cast<long>(targetUs));
    // The held frames belong to the old position. They go before the decoder moves, so a later
    // nextFrameOutput() does not return a kept one from there.
    clearFrameOutputs();
    if (mDecoder == nullptr) {
        MM_LOGE("[%s] %s no decoder");
        return false;
    }
    const int err = mDecoder->seek(targetUs, mode);
    MM_LOGI("[%s] %s done err = %d", err);
    return err == 0;
}

// The order follows who uses whom: the decoder reads the source, the source reads the extractor's
// track. Each member is tested and then cleared, so the call also works on a half-built chain and
// can be repeated.
void MediaTrack::release() {
    MM_LOGI_AS("release", "[%s] %s enter mediaItem[%d]", itemId());
    // Called for its side effect: it stores the sync time while the source and decoder still
    // exist, so the value can be asked for after the release.
    getStartSyncTime();
    clearFrameOutputs();
    // stop() is a request answered on mLooper, so the looper has to be still running here and is
    // stopped only afterwards.
    if (mDecoder != nullptr) {
        mDecoder->stop();
        mDecoder.clear();
    }
    if (mLooper != nullptr) {
        mLooper->stop();
        mLooper.clear();
    }
    if (mSource) {
        mSource->stop();
        mSource.reset();
    }
    if (mExtractor) {
        mExtractor->release();
        mExtractor.reset();
    }
}

void MediaTrack::stop() {
    MM_LOGI("[%s] %s enter mediaItem[%d] isVideo? %d", itemId(), mIsVideo ? 1 : 0);
    release();
}

// Refreshes the cached value only while source, decoder and item are all present; otherwise the
// last one is returned. The result is in whole milliseconds, cut down by integer division:
// 1,999,999 µs becomes 1999.
int64_t MediaTrack::getStartSyncTime() {
    if (mSource && mDecoder != nullptr && mMediaItem) {
        mStartSyncTime = mSource->getPreviousSyncFrameTimeUs(mMediaItem->getStartContentTimeUs()) / kUsPerMs;
        MM_LOGD("[%s] %s mStartSyncTime = %ld", static_cast<long>(mStartSyncTime));
    }
    return mStartSyncTime;
}

int MediaTrack::setAnalyzerGapDurationUs(uint32_t gapUs) {
    return mDecoder != nullptr ? mDecoder->setAnalyzerGapDurationUs(gapUs) : kUnknownError;
}

int MediaTrack::setAnalyzerSeekMode(SeekMode mode) {
    return mDecoder != nullptr ? mDecoder->setAnalyzerSeekMode(mode) : kUnknownError;
}

// Without a decoder the result is 0, the same value as MediaDecoder::kStateCreated, so a caller
// cannot tell the two apart from this number.
int32_t MediaTrack::getDecoderState() const { return mDecoder != nullptr ? mDecoder->getDecoderState() : 0; }

// Asks the platform's codec list for a decoder (false means not an encoder), searching from entry
// 0. mMime comes from adoptSourceFormat(), so before setMediaSource() has succeeded there may be
// none, and a null mime counts as unsupported.
bool MediaTrack::isSupportedCodec() const {
    android::sp<android::IMediaCodecList> list = android::MediaCodecList::getInstance();
    const ssize_t index = (list != nullptr && mMime != nullptr) ? list->findCodecByType(mMime, false, 0) : -1;
    if (index < 0) {
        MM_LOGE("[%s] %s codecIdx is negative");
        return false;
    }
    if (list->getCodecInfo(static_cast<size_t>(index)) == nullptr) {
        MM_LOGE("[%s] %s MediaCodecInfo is null");
        return false;
    }
    return true;
}

// mIsVideo must already be right, as it chooses the kind of source. The slow-motion source is used
// only for video; the audio of such an item gets the plain one.
bool MediaTrack::setMediaSource() {
    MM_LOGI("[%s] %s enter");
    android::sp<android::IMediaSource> track = mExtractor ? mExtractor->getTrack() : nullptr;
    if (track == nullptr) {
        MM_LOGI("[%s] %s MediaExtractor getTrack is null");
        return false;
    }
    std::vector<android::sp<android::IMediaSource>> tracks{track};
    Source::SourceType type = mIsVideo ? Source::kSingleVideo : Source::kSingleAudio;
    if (mIsVideo && mMediaItem && mMediaItem->isSlowMotion()) {
        MM_LOGI("[%s] %s, create ZMF MediaDataSource");
        type = Source::kZmf;
    }
    mSource = Source::Create(type, tracks, mMediaItem);
    int64_t containerDurationUs = -1;
    android::sp<android::MetaData> fileMeta = mExtractor->getFileMeta();
    // The duration is passed before start(), and only when the file states one; without it the
    // source is simply not told.
    if (mSource && fileMeta != nullptr && fileMeta->findInt64(android::kKeyDuration, &containerDurationUs)) {
        mSource->setContainerDurationUs(containerDurationUs);
    }
    // A source that fails to start stays in mSource, where release() will stop and drop it.
    if (!mSource || mSource->start() != 0) {
        MM_LOGE("[%s] %s Error during start media source");
        return false;
    }
    adoptSourceFormat();
    return true;
}

// Each step needs the result of the one before: the source wraps the extractor's track, and the
// codec is set up from the source's format. The first failure ends the sequence and leaves the
// finished pieces for release(). With withCodec false the track can be read but has no decoder
// from here.
bool MediaTrack::openTrack(const std::shared_ptr<InputMediaItem>& item, const char* mime, int trackIndex,
                           bool withCodec, const char* logTag) {
    auto fail = [logTag](const char* step) {
        __android_log_print(ANDROID_LOG_ERROR, logTag, "[%s] %s fail to %s", kLogModule, "prepare", step);
        return false;
    };
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    // If the context is already gone, the extractor gets no shared files and opens the path
    // itself.
    mExtractor = std::make_shared<MediaExtractorWrapper>(context ? context->getOpenedFiles() : nullptr);
    if (!mExtractor->create(item->getFilePath(), mime, item->getFileOffset(), item->getFileLength(), trackIndex))
        return fail("create extractor");
    if (!setMediaSource())
        return fail("set mediaSource");
    if (!updateTrackInfo())
        return fail("update track info");
    if (withCodec && !setMediaCodec())
        return fail("set mediaCodec");
    return true;
}

// mMime points into mTrackMeta's storage and is valid only while that reference is held. It is
// therefore reset at once when the metadata is replaced, and stays null when the new metadata
// names no type.
void MediaTrack::adoptSourceFormat() {
    mTrackMeta = mSource->getFormat();
    mMime = nullptr;
    if (mTrackMeta != nullptr) mTrackMeta->findCString(android::kKeyMIMEType, &mMime);
    MM_LOGI_AS("setMediaSource", "[%s] %s mMime = %s", mMime ? mMime : "");
    android::sp<android::AMessage> format;
    // mTrackFormat, which setUpDecoder() configures the codec with, changes only when the
    // conversion succeeds.
    if (mTrackMeta != nullptr && android::convertMetaDataToMessage(mTrackMeta, &format) == 0) mTrackFormat = format;
}

// Uses mSource, mMime and mTrackFormat, so setMediaSource() has to come first. The track must be
// owned by a shared_ptr, or shared_from_this() throws; the decoder keeps only a weak reference, so
// the two do not hold each other alive. After a failure the decoder and looper remain set for
// release().
bool MediaTrack::setUpDecoder(uint32_t factoryType, const std::shared_ptr<MediaTrackInfo>& trackInfo,
                              const char* looperName) {
    mDecoder = MediaDecoder::Create(static_cast<MediaDecoder::FactoryType>(factoryType), mContext, mSource, trackInfo,
                                    mMediaItem);
    if (mDecoder == nullptr) {
        MM_LOGE_AS("setMediaCodec", "[%s] %s MediaDecoder::Create failed");
        return false;
    }
    // Before the decoder's looper runs: its format and error callbacks read the track.
    mDecoder->setMediaTrack(shared_from_this());
    mLooper = new android::ALooper;
    mLooper->setName(looperName);
    // Starts a thread of its own instead of using the caller's. It has to run before configure(),
    // which waits for an answer given on this looper.
    mLooper->start(false, true, kForegroundPriority);
    android::status_t err = mDecoder->init(mLooper, mMime);
    if (err != 0) {
        MM_LOGE_AS("setMediaCodec", "[%s] %s MediaCodec->init failed err %d", err);
        return false;
    }
    err = mDecoder->configure(mTrackFormat);
    if (err != 0) {
        MM_LOGE_AS("setMediaCodec", "[%s] %s MediaCodec->configure failed err %d", err);
        return false;
    }
    return true;
}

// Each event gets its own copy of the task, so fields set for one do not show up in another.
// Without a notify task the result is null, and the callers then post nothing.
std::shared_ptr<VUVurevoruvo::Task> MediaTrack::makeNotification(int32_t type) const {
    if (!mNotify) return nullptr;
    std::shared_ptr<VUVurevoruvo::Task> task = mNotify->dup();
    task->setInt("type", type);
    return task;
}

void MediaTrack::notifyFormatChanged(const android::sp<android::AMessage>& format) {
    mFormat = format;
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyFormatChanged(format);
        return;
    }
    postFormatChanged(format, std::nullopt);
}

// The task holds a shared reference to the track, which keeps it alive until the task is gone. The
// trackId field is present only when a caller passes one; notifyFormatChanged() does not.
void MediaTrack::postFormatChanged(const android::sp<android::AMessage>& format, std::optional<int32_t> trackId) {
    if (auto task = makeNotification(kWhatFormatChanged)) {
        if (trackId) task->setInt("trackId", *trackId);
        task->setSharedPtr("targetTrack", shared_from_this());
        task->setObject("format", format);
        // Raised before post(), so whatever runs on the task already finds this change counted.
        mFormatChangesPosted.fetch_add(1);
        task->post();
    }
}

void MediaTrack::notifyError(int err) {
    MM_LOGE("[%s] %s err %d", err);
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyError(err);
        return;
    }
    if (auto task = makeNotification(kWhatError)) {
        task->setInt("err", err);
        task->post();
    }
}

void MediaTrack::notifyReadError(int err) {
    MM_LOGE("[%s] %s mediaItem[%d] err %d", itemId(), err);
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyReadError(err);
        return;
    }
    const int32_t contentType = mMediaItem ? mMediaItem->getContentType() : -1;
    // The sound of a video clip fails quietly here: the error is logged but not posted. The group
    // check comes first, so a track inside a group passes its error on without this filter.
    if (!mIsVideo && (contentType == kContentTypeVideo || contentType == kContentTypePortraitVideo)) return;
    if (auto task = makeNotification(kWhatReadError)) {
        // The receiver learns which item failed but not the code, which appears only in the log.
        task->setInt("itemId", itemId());
        task->post();
    }
}

// Does not remember earlier calls: each one posts a new task, so asking only once per item is up
// to the caller.
void MediaTrack::notifyPrepareNextItem() {
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyPrepareNextItem();
        return;
    }
    if (auto task = makeNotification(kWhatPrepareNextItem)) {
        task->setInt("itemId", mMediaItem ? mMediaItem->getID() : -1);
        task->post();
    }
}

// Works like notifyPrepareNextItem(), repeats included; the receiver tells the two apart by the
// type field.
void MediaTrack::notifyPrepareTransition() {
    MM_LOGI("[%s] %s");
    if (std::shared_ptr<MediaTrack> group = container()) {
        group->notifyPrepareTransition();
        return;
    }
    if (auto task = makeNotification(kWhatPrepareTransition)) {
        task->setInt("itemId", mMediaItem ? mMediaItem->getID() : -1);
        task->post();
    }
}

}  // namespace ROVivazevazo
