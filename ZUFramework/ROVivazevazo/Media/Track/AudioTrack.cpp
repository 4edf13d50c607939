// Describes an item's audio track and passes on what its decoder produces. Preparing opens the
// track, updateTrackInfo turns the track's metadata into an AudioTrackInfo that is shared with the
// item, and getFrameOutput asks the decoder for the next chunk. The codec type is looked up by
// MIME type in a table, and a track without a usable type gets no description at all. The prepared
// flag ties prepare and stop together: after a success, only a stop makes the next prepare open
// the track again.
#define LOG_TAG "AudioTrack"
#include "ROVivazevazo/Media/Track/AudioTrack.h"

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <strings.h>

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

namespace {
constexpr int64_t kUsPerMs = 1000;

struct AudioCodecEntry {
    const char* mime;
    int32_t codecType;
};
// Rows are matched without regard to case. A format needs both a row here and a yes from
// isSupportedCodec before its track gets a description.
constexpr AudioCodecEntry kAudioCodecs[] = {
    {android::MEDIA_MIMETYPE_AUDIO_AC3, 10},       {android::MEDIA_MIMETYPE_AUDIO_EAC3, 11},
    {android::MEDIA_MIMETYPE_AUDIO_EAC3_JOC, 12},  {android::MEDIA_MIMETYPE_AUDIO_AC4, 13},
    {android::MEDIA_MIMETYPE_AUDIO_RAW, 14},       {android::MEDIA_MIMETYPE_AUDIO_G711_ALAW, 15},
    {android::MEDIA_MIMETYPE_AUDIO_G711_MLAW, 16}, {android::MEDIA_MIMETYPE_AUDIO_MSGSM, 17},
    {android::MEDIA_MIMETYPE_AUDIO_WMA, 18},       {android::MEDIA_MIMETYPE_AUDIO_AAC, 20},
    {android::MEDIA_MIMETYPE_AUDIO_AMR_NB, 21},    {android::MEDIA_MIMETYPE_AUDIO_AMR_WB, 22},
    {android::MEDIA_MIMETYPE_AUDIO_MPEG, 23},      {android::MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I, 24},
    {android::MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II, 25}, {android::MEDIA_MIMETYPE_AUDIO_VORBIS, 26},
    {android::MEDIA_MIMETYPE_AUDIO_OPUS, 27},      {android::MEDIA_MIMETYPE_AUDIO_FLAC, 33},
};
}  // namespace

AudioTrack::AudioTrack(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    MM_LOGI_AS("AudioTrack", "[%s] %s");
}

// Gives null while there is no decoder, so it may be called before one is set up.
std::shared_ptr<OutputChunk> AudioTrack::getFrameOutput() {
    return mDecoder != nullptr ? mDecoder->getOutputBuffer() : nullptr;
}

int AudioTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    MM_LOGI("[%s] %s mIsPrepared %d", mIsPrepared ? 1 : 0);
    if (mIsPrepared) return 0;
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    if (!openTrack(item, "audio/", -1, true, LOG_TAG)) return kUnknownError;
    // Set only after both steps have succeeded, so a failed prepare can be tried again.
    mIsPrepared = true;
    return 0;
}

void AudioTrack::stop() {
    mIsPrepared = false;
    MediaTrack::stop();
}

bool AudioTrack::setMediaCodec() { return setUpDecoder(MediaDecoder::kAudioDecoder, nullptr, "ZU_AudioTrack_Looper"); }

CodecType AudioTrack::getAudioCodecTypeFromMetaData() const {
    MM_LOGE("[%s] %s mMime = %s ", mMime ? mMime : "");
    if (mMime == nullptr) return CODEC_TYPE_UNSUPPORTED_AUDIO;
    for (const AudioCodecEntry& entry : kAudioCodecs) {
        if (strcasecmp(mMime, entry.mime) != 0) continue;
        // Asked only once the MIME type has matched. A listed type that cannot be decoded ends
        // with the same result as a type that has no row.
        if (!isSupportedCodec()) {
            MM_LOGD("[%s] %s audio track is unsupported, mMime = %s", mMime);
            return CODEC_TYPE_UNSUPPORTED_AUDIO;
        }
        return static_cast<CodecType>(entry.codecType);
    }
    MM_LOGD("[%s] %s unknown audio mime type %s", mMime);
    return CODEC_TYPE_UNSUPPORTED_AUDIO;
}

// Fills the item's existing entry for this track index, or a new one if the item has none. Each
// failure drops mTrackInfo, so getTrackInfo then gives null, and a new entry is never added to the
// item.
bool AudioTrack::updateTrackInfo() {
    const int32_t trackIndex = mExtractor ? mExtractor->getTrackIndex() : -1;
    bool created = false;
    mTrackInfo = std::dynamic_pointer_cast<AudioTrackInfo>(mMediaItem->getTrackInfo(trackIndex));
    if (mTrackInfo) {
        MM_LOGD("[%s] %s track was already created. Track Index = %d", trackIndex);
    } else {
        mTrackInfo = std::make_shared<AudioTrackInfo>();
        mTrackInfo->mTrackID = trackIndex;
        created = true;
    }
    MM_LOGI("[%s] %s mTrackInfo->mTrackID = %d", mTrackInfo->mTrackID);
    const CodecType codecType = getAudioCodecTypeFromMetaData();
    if (codecType == CODEC_TYPE_UNSUPPORTED_AUDIO) {
        MM_LOGE("[%s] %s invalid AudioCodecType From MetaData");
        mTrackInfo.reset();
        return false;
    }
    mTrackInfo->mCodecType = codecType;
    mTrackInfo->mIsVideo = false;
    if (mExtractor->getFileMeta() == nullptr) {
        MM_LOGE("[%s] %s fail to get fileMeta ");
        mTrackInfo.reset();
        return false;
    }
    if (mTrackMeta == nullptr) {
        MM_LOGE("[%s] %s fail to get mTrackMeta ");
        mTrackInfo.reset();
        return false;
    }
    int64_t durationUs = 0;
    if (!mTrackMeta->findInt64(android::kKeyDuration, &durationUs)) durationUs = 0;
    // Microseconds become whole milliseconds, rounded down: 2500900 us is stored as 2500. A
    // missing duration is stored as 0.
    mTrackInfo->mDuration = static_cast<int32_t>(durationUs / kUsPerMs);
    int32_t value = 0;
    if (mTrackMeta->findInt32(android::kKeySampleRate, &value)) mTrackInfo->mSamplingFreq = value;
    int32_t timeScale = 0;
    // A time scale of 0 counts as missing. The sample rate then stands in for it, which is why the
    // rate is read first: a 48000 Hz track without a time scale gets 48000, and the flag records
    // that it did not come from the track.
    if (mTrackMeta->findInt32(android::kKeyTimeScale, &timeScale) && timeScale != 0) {
        mTrackInfo->mTimeScale = timeScale;
        mTrackInfo->mIsTimeScaleFromTrack = true;
    } else {
        mTrackInfo->mTimeScale = mTrackInfo->mSamplingFreq;
        mTrackInfo->mIsTimeScaleFromTrack = false;
    }
    if (mTrackMeta->findInt32(android::kKeyChannelCount, &value)) mTrackInfo->mNumOfChannel = value;
    int32_t bitrate = 0;
    if (!mTrackMeta->findInt32(android::kKeyBitRate, &bitrate)) bitrate = 0;
    MM_LOGD("[%s] %s mBitrate = %d", bitrate);
    // A missing bit rate and one of 0 both end up as kDefaultBitrate.
    mTrackInfo->mBitrate = bitrate != 0 ? bitrate : kDefaultBitrate;
    MM_LOGD("[%s] %s mBitrate = %d,mSamplingFreq = %d,mNumOfChannel = %d", mTrackInfo->mBitrate,
            mTrackInfo->mSamplingFreq, mTrackInfo->mNumOfChannel);
    // Done last, so the item receives only a completely filled entry. A reused entry is already on
    // the item and must not be added twice.
    if (created) mMediaItem->addTrackInfo(mTrackInfo);
    return true;
}

}  // namespace ROVivazevazo
