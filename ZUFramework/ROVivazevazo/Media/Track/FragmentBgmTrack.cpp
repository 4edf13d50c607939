// Builds a playable track from several audio files in stages, each of which needs the result of
// the one before. prepare opens an extractor for each fragment, setMediaSource joins their tracks
// into one source, and setMediaCodec sets up the decoder that getFrameOutput and seekTo then use.
// A stage that fails ends prepare with kUnknownError, and the extractors opened so far stay in the
// list until release or the next prepare.
#define LOG_TAG "FragmentBgmTrack"
#include "ROVivazevazo/Media/Track/FragmentBgmTrack.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"

namespace ROVivazevazo {

FragmentBgmTrack::FragmentBgmTrack(const std::weak_ptr<MultimediaContext>& context,
                                   const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] FragmentBgmTrack", kLogModule);
}

std::shared_ptr<OutputChunk> FragmentBgmTrack::getFrameOutput() {
    return mDecoder != nullptr ? mDecoder->getOutputBuffer() : nullptr;
}

bool FragmentBgmTrack::openFragment(const std::string& path, const char* which) {
    auto extractor = std::make_shared<MediaExtractorWrapper>();
    if (!extractor->create(path, "audio/", 0, 0, -1)) {
        MM_LOGE_AS("prepare", "[%s] %s extractor %s create failed path %s", which, path.c_str());
        return false;
    }
    // Added only after create has succeeded, so setMediaSource does not meet an extractor that
    // failed to open.
    mExtractors.push_back(extractor);
    return true;
}

int FragmentBgmTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    MM_LOGI("[%s] %s");
    // The type is checked before release below, so an item of another kind does not close the
    // fragments opened earlier at that step.
    auto fragments = std::dynamic_pointer_cast<InputFragmentAudioItem>(item);
    if (!fragments) {
        MM_LOGE("[%s] %s item[%d] is no fragment audio item", item->getID());
        return kUnknownError;
    }
    // A repeated prepare starts from closed fragments.
    release();
    if (!openFragment(fragments->getIntroPath(), "intro")) return kUnknownError;
    // A null body list is accepted and leaves intro and outro alone. With two bodies the list
    // holds four extractors: intro, body 0, body 1, outro.
    if (auto bodies = fragments->getBodyPathList()) {
        for (const std::string& path : *bodies) {
            if (!openFragment(path, "body")) return kUnknownError;
        }
    }
    if (!openFragment(fragments->getOutroPath(), "outro")) return kUnknownError;
    if (!setMediaSource()) {
        MM_LOGE("[%s] %s fail to set mediaSource");
        return kUnknownError;
    }
    if (!setMediaCodec()) {
        MM_LOGE("[%s] %s fail to set mediaCodec");
        return kUnknownError;
    }
    return 0;
}

bool FragmentBgmTrack::setMediaSource() {
    MM_LOGI("[%s] %s enter");
    std::vector<android::sp<android::IMediaSource>> tracks;
    tracks.reserve(mExtractors.size());
    for (const auto& extractor : mExtractors) {
        android::sp<android::IMediaSource> track = extractor->getTrack();
        // A missing track ends the setup instead of being skipped, because the source knows a
        // fragment by its position and a gap would shift the ones after it.
        if (track == nullptr) {
            MM_LOGE("[%s] %s MediaExtractor getTrack is nullptr");
            return false;
        }
        tracks.push_back(track);
    }
    mSource = Source::Create(Source::kFragmentBgm, tracks, mMediaItem);
    if (!mSource) {
        MM_LOGE("[%s] %s Source::Create failed");
        return false;
    }
    mSource->start();
    adoptSourceFormat();
    return true;
}

bool FragmentBgmTrack::setMediaCodec() {
    MM_LOGI("[%s] %s enter");
    return setUpDecoder(MediaDecoder::kBgmAudioDecoder, nullptr, "ZU_BgmTrack_Looper");
}

bool FragmentBgmTrack::seekTo(int64_t seekTimeUs, SeekMode mode) {
    MM_LOGI("[%s] %s seek time = %ld, seek mode  = %d", static_cast<long>(seekTimeUs), static_cast<int>(mode));
    if (mDecoder == nullptr) {
        MM_LOGE("[%s] %s no decoder");
        return false;
    }
    const android::status_t err = mDecoder->seek(seekTimeUs, mode);
    MM_LOGI("[%s] %s seekTo() seek done err = %d", err);
    // False stands for a missing decoder as well as for any non-zero status of the decoder's seek.
    return err == 0;
}

void FragmentBgmTrack::release() {
    // The base class releases first, while the extractors whose tracks the source was given are
    // still open. The list is emptied at the end, so a second release finds no extractor to close.
    MediaTrack::release();
    // The fragment files close with the track's release, not only at its destruction.
    for (const auto& extractor : mExtractors)
        extractor->release();
    mExtractors.clear();
}

}  // namespace ROVivazevazo
