// Drives one platform muxer through its life and derives the export position from what is written
// to it. The order is initialize(), then the tracks and the orientation hint, then start(), the
// sample writes, stop() and finalize(). Adding a track stores its index and whether it is passed
// through; writeSampleData() uses the indexes to note the last time per track, and
// getLastMediaSampleTimeMs() combines those times. Without a muxer the calls return kError.
#define LOG_TAG "MediaMuxerWrapper"
#include "ROVivazevazo/Media/Encoder/MediaMuxerWrapper.h"

#include <algorithm>

#include "ROVivazevazo/Common/MultimediaLog.h"

namespace ROVivazevazo {

std::shared_ptr<MediaMuxerWrapper> MediaMuxerWrapper::Create() {
    MM_LOGI("[%s] %s enter");
    return std::make_shared<MediaMuxerWrapper>();
}

AMediaCodecBufferInfo* MediaMuxerWrapper::createMediaBufferInfo(int32_t size, int64_t presentationTimeUs,
                                                               uint32_t flags) {
    return new AMediaCodecBufferInfo{0, size, presentationTimeUs, flags};
}

MediaMuxerWrapper::MediaMuxerWrapper() = default;

// An export that was dropped midway is closed here: the muxer is stopped first, then deleted.
// After an earlier finalize() the pointer is null and nothing is left to do.
MediaMuxerWrapper::~MediaMuxerWrapper() {
    if (!mAndroidMediaMuxer) {
        MM_LOGI("[%s] MediaMuxerWrapper::%s MediaMuxer is already nullptr");
        return;
    }
    stop();
    finalize();
}

// A muxer from an earlier call is stopped and deleted before the new one is made, so a wrapper can
// be used again. The descriptor is not closed here; it stays the caller's to close.
int MediaMuxerWrapper::initialize(int fd, OutputFormat format) {
    MM_LOGI("[%s] MediaMuxerWrapper::%s - entry. fd : %d, format : %d", fd, static_cast<int>(format));
    if (mAndroidMediaMuxer) {
        AMediaMuxer_stop(mAndroidMediaMuxer);
        AMediaMuxer_delete(mAndroidMediaMuxer);
        mAndroidMediaMuxer = nullptr;
    }
    mAndroidMediaMuxer = AMediaMuxer_new(fd, format);
    if (!mAndroidMediaMuxer) {
        MM_LOGE("[%s] MediaMuxerWrapper::%s error : fail to create MediaMuxer.");
        return kError;
    }
    return 0;
}

// Shared by both track kinds; index and rewrite point at the members of the kind being added. On
// failure a negative value is stored, which getLastMediaSampleTimeMs() reads as "no such track".
ssize_t MediaMuxerWrapper::addTrack(const AMediaFormat* format, bool isRewrite, std::atomic<int32_t>* index,
                                    bool* rewrite, const char* operation) {
    MM_LOGI_AS(operation, "[%s] MediaMuxerWrapper::%s - entry. isRewrite : %d", isRewrite ? 1 : 0);
    if (!format || !mAndroidMediaMuxer) {
        MM_LOGE_AS(operation,
                   "[%s] MediaMuxerWrapper::%s error : fail to add track on the output content because of nullptr.");
        index->store(kError);
        return kError;
    }
    const ssize_t added = AMediaMuxer_addTrack(mAndroidMediaMuxer, format);
    index->store(static_cast<int32_t>(added));
    *rewrite = isRewrite;
    return added;
}

ssize_t MediaMuxerWrapper::addVideoTrack(const AMediaFormat* format, bool isRewrite) {
    return addTrack(format, isRewrite, &mVideoTrackIndex, &mIsVideoRewrite, "addVideoTrack");
}

ssize_t MediaMuxerWrapper::addAudioTrack(const AMediaFormat* format, bool isRewrite) {
    return addTrack(format, isRewrite, &mAudioTrackIndex, &mIsAudioRewrite, "addAudioTrack");
}

int MediaMuxerWrapper::setOrientationHint(int degrees) {
    MM_LOGI("[%s] MediaMuxerWrapper::%s - entry. degrees : %d", degrees);
    if (!mAndroidMediaMuxer)
        return kError;
    return AMediaMuxer_setOrientationHint(mAndroidMediaMuxer, degrees);
}

int MediaMuxerWrapper::start() {
    MM_LOGI("[%s] MediaMuxerWrapper::%s - entry.");
    if (!mAndroidMediaMuxer)
        return kError;
    // The times and the highest position shown are cleared before the muxer runs. Otherwise a
    // second export would report the end of the first, as the shown position does not fall.
    mLastVideoSampleTimeUs = 0;
    mLastAudioSampleTimeUs = 0;
    mLastVideoSampleTimeMs = 0;
    mLastAudioSampleTimeMs = 0;
    mShownPositionMs = 0;
    mWriteFailures = 0;
    return AMediaMuxer_start(mAndroidMediaMuxer);
}

int MediaMuxerWrapper::writeSampleData(size_t trackIndex, const uint8_t* data, const AMediaCodecBufferInfo* info) {
    MM_LOGD("[%s] MediaMuxerWrapper::%s - entry. trackIdx : %zu , timestamp : %ld, size : %d, flag :%d", trackIndex,
            static_cast<long>(info ? info->presentationTimeUs : -1), info ? info->size : 0,
            info ? static_cast<int>(info->flags) : 0);
    if (!mAndroidMediaMuxer || !info) {
        mWriteFailures.fetch_add(1);
        return kError;
    }
    const auto index = static_cast<ssize_t>(trackIndex);
    // Codec configuration is not a picture, so its timestamp must not count as a video position.
    if (index == mVideoTrackIndex.load() && info->flags != kFlagCodecConfig) {
        mLastVideoSampleTimeUs = info->presentationTimeUs;
        mLastVideoSampleTimeMs = info->presentationTimeUs / 1000;
    }
    if (index == mAudioTrackIndex.load()) {
        mLastAudioSampleTimeUs = info->presentationTimeUs;
        mLastAudioSampleTimeMs = info->presentationTimeUs / 1000;
    }
    // The sample times above are noted before the write, so a refused sample still moves the
    // position; mWriteFailures is what tells that it was lost.
    const int status = AMediaMuxer_writeSampleData(mAndroidMediaMuxer, trackIndex, data, info);
    if (status != AMEDIA_OK) {
        MM_LOGE("[%s] MediaMuxerWrapper::%s error : write to track %zu failed %d", trackIndex, status);
        mWriteFailures.fetch_add(1);
    }
    return status;
}

int MediaMuxerWrapper::writeVideoSampleData(const uint8_t* data, const AMediaCodecBufferInfo* info) {
    return writeSampleData(static_cast<size_t>(static_cast<ssize_t>(mVideoTrackIndex.load())), data, info);
}

int MediaMuxerWrapper::writeAudioSampleData(const uint8_t* data, const AMediaCodecBufferInfo* info) {
    return writeSampleData(static_cast<size_t>(static_cast<ssize_t>(mAudioTrackIndex.load())), data, info);
}

int MediaMuxerWrapper::stop() {
    MM_LOGI("[%s] MediaMuxerWrapper::%s - entry.");
    if (!mAndroidMediaMuxer) {
        MM_LOGE("[%s] MediaMuxerWrapper::%s error : fail to stop the muxer because of nullptr.");
        return kError;
    }
    return AMediaMuxer_stop(mAndroidMediaMuxer);
}

int MediaMuxerWrapper::finalize() {
    MM_LOGI("[%s] MediaMuxerWrapper::%s - entry.");
    if (!mAndroidMediaMuxer) {
        MM_LOGE("[%s] MediaMuxerWrapper::%s error : fail to delete MediaMuxer.");
        return kError;
    }
    AMediaMuxer_delete(mAndroidMediaMuxer);
    mAndroidMediaMuxer = nullptr;
    return 0;
}

// Picks the track that shows real encoding work. With both tracks encoded the slower one counts:
// video at 2000 ms and audio at 1800 ms give 1800. A passed-through track is left out when the
// other can be used, because copying runs ahead of encoding. With no video track the audio time is
// taken.
int64_t MediaMuxerWrapper::getLastMediaSampleTimeMs() const {
    const int64_t video = mLastVideoSampleTimeMs.load();
    const int64_t audio = mLastAudioSampleTimeMs.load();
    int64_t position = 0;
    if (mVideoTrackIndex.load() < 0) {
        position = audio;
    } else if (!mIsVideoRewrite) {
        position = mAudioTrackIndex.load() < 0 || mIsAudioRewrite ? video : std::min(video, audio);
    } else {
        position = mAudioTrackIndex.load() >= 0 ? audio : video;
    }
    // The position shown to the app never goes below 0 (the first AAC frame is stamped before 0 for the
    // encoder's priming) and never falls (frames with B-frames are written out of presentation order).
    position = std::max<int64_t>(position, 0);
    // Several threads may ask at once. A failed exchange reloads shown, and the loop ends once the
    // stored value is at least position. With 500 already shown, a position of 480 leaves the
    // store alone and returns 500.
    int64_t shown = mShownPositionMs.load();
    while (position > shown && !mShownPositionMs.compare_exchange_weak(shown, position)) {
    }
    return std::max(position, shown);
}

}  // namespace ROVivazevazo
