// Takes a media track from extractor to decoded buffers with stagefright's MediaCodec; the state
// lives in the track passed in. The expected order is init, startSource, configureCodec and
// startCodec, because startSource fills the track info that the video part of configureCodec reads
// for file type and size. After that, input is read from the source and queued to the decoder
// while output buffers are fetched and released. Input and output each come in two forms: one
// waits in a dequeue call with a timeout, the other takes a buffer index the caller already has
// from a codec callback. Failures come back as negative codes, or as null from the calls that
// return buffers.
#define LOG_TAG "CodecUtility"
#include "ROVivazevazo/Analyze/CodecUtility.h"

#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <strings.h>

#include <cstring>

#include "ROVivazevazo/Analyze/AnalyzeTrack.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ZUUtils/DeviceUtil.h"

namespace ROVivazevazo {

using android::sp;

namespace {

// These results are returned to callers beside the raw statuses of the track and the codec, so a
// caller sees both kinds through the same int.
constexpr int kNoDevice = -19;
constexpr int kNoInputBuffer = -11;
constexpr int kNegativeTime = -22;
constexpr int kNoCodec = -38;
// This and kFormatChanged are compared with statuses coming from the source and the decoder, so
// they have to stay equal to stagefright's own values.
constexpr int kEndOfStream = -1011;
constexpr int kFormatChanged = -1012;
constexpr uint32_t kFlagEos = android::MediaCodec::BUFFER_FLAG_EOS;
constexpr int64_t kInputDequeueTimeoutUs = 2000;
constexpr int32_t kDefaultAudioBitrate = 128000;
constexpr int32_t kMaxOutputChannels = 2;
constexpr int32_t kColorFormatYuv420SemiPlanar = 21;
// 4096 * 2160 is 8847360 pixels: 3840 x 2160 (8294400) is within the limit, 7680 x 4320 (33177600)
// is not.
constexpr int64_t kMaxLinearColorPixels = 4096 * 2160;
constexpr int32_t kHdrBitDepth = 10;
constexpr int32_t kUsPerMs = 1000;
// Size of the sample count that queueInputBuffer appends to a Vorbis packet.
constexpr size_t kVorbisValidSamplesBytes = sizeof(int32_t);

// One row of a lookup table that maps a MIME type to the codec type kept in the track info.
struct MimeCode {
    const char* mime;
    int code;
    const char* name;  // logged when the match is worth a line
};

// Searched from the top without regard to case. A type that is not listed ends up as
// CODEC_TYPE_UNSUPPORTED_VIDEO, which makes the track info fill fail, so supporting a format
// starts with a row here.
const MimeCode kVideoCodecs[] = {
    {android::MEDIA_MIMETYPE_VIDEO_AVC, CODEC_TYPE_AVC, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_H263, CODEC_TYPE_H263, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_HEVC, CODEC_TYPE_HEVC, "MEDIA_MIMETYPE_VIDEO_HEVC"},
    {android::MEDIA_MIMETYPE_VIDEO_MPEG4, CODEC_TYPE_MPEG4, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_RAW, CODEC_TYPE_RAW_VIDEO, "MEDIA_MIMETYPE_VIDEO_RAW"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV, CODEC_TYPE_WMV, "MEDIA_MIMETYPE_VIDEO_WMV"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV1, CODEC_TYPE_WMV1, "MEDIA_MIMETYPE_VIDEO_WMV1"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV2, CODEC_TYPE_WMV2, "MEDIA_MIMETYPE_VIDEO_WMV2"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV3, CODEC_TYPE_WMV3, "MEDIA_MIMETYPE_VIDEO_WMV3"},
    {android::MEDIA_MIMETYPE_VIDEO_WVC1, CODEC_TYPE_VC1, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_MP43, CODEC_TYPE_MP43, "MEDIA_MIMETYPE_VIDEO_MP43"},
    {android::MEDIA_MIMETYPE_VIDEO_H263_SORENSON, CODEC_TYPE_SORENSON_H263, "MEDIA_MIMETYPE_VIDEO_H263_SORENSON"},
    {android::MEDIA_MIMETYPE_VIDEO_VP8, CODEC_TYPE_VP8, "MEDIA_MIMETYPE_VIDEO_VP8"},
    {android::MEDIA_MIMETYPE_VIDEO_VP9, CODEC_TYPE_VP9, "MEDIA_MIMETYPE_VIDEO_VP9"},
};

// The names are all null because the audio lookup does not log its match.
const MimeCode kAudioCodecs[] = {
    {android::MEDIA_MIMETYPE_AUDIO_AMR_NB, 21, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_AMR_WB, 22, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_AAC, 20, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_AC3, 10, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_EAC3, 11, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_EAC3_JOC, 12, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_AC4, 13, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_MPEG, 23, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_I, 24, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II, 25, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_RAW, 14, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_G711_ALAW, 15, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_G711_MLAW, 16, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_MSGSM, 17, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_WMA, 18, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_VORBIS, 26, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_FLAC, 33, nullptr},
    {android::MEDIA_MIMETYPE_AUDIO_OPUS, 27, nullptr},
};

// Taking the array by reference lets N be deduced, so both tables share this search without
// passing a length. Returns a pointer into the static table, or null for a null or unlisted MIME
// type.
template <size_t N>
const MimeCode* findMime(const MimeCode (&table)[N], const char* mime) {
    if (mime == nullptr)
        return nullptr;
    for (const MimeCode& entry : table) {
        if (strcasecmp(entry.mime, mime) == 0)
            return &entry;
    }
    return nullptr;
}

// Compares just the length of the prefix, so a MIME type followed by parameters still matches.
bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// The common start of the track-info fills: a new record installed in the track with the codec type of the track's
// MIME type, and the file's metadata. Null, with the record dropped and the failure logged under `caller`, when the
// type is not supported or the file has no metadata.
template <typename Info>
sp<android::MetaData> beginTrackInfo(const CodecUtility::TrackPtr& track, int codecType, int unsupportedType,
                                     const char* kind, const char* caller, std::shared_ptr<Info>* info) {
    *info = std::make_shared<Info>();
    // The record is installed before the checks below, so every failing exit has to reset it;
    // otherwise later code would find a half-filled record in the track.
    track->mTrackInfo = *info;
    (*info)->mCodecType = codecType;
    if (codecType == unsupportedType) {
        MM_LOGE_AS(caller, "[%s] %s invalid %sCodecType From MetaData", kind);
        track->mTrackInfo.reset();
        return nullptr;
    }
    sp<android::MetaData> fileMeta = track->mExtractor ? track->mExtractor->getFileMeta() : nullptr;
    if (fileMeta == nullptr) {
        MM_LOGE_AS(caller, "[%s] %s fail to get fileMeta ");
        track->mTrackInfo.reset();
    }
    return fileMeta;
}

}  // namespace

// The prefix is handed to the extractor creation. A null track and a failed creation give the same
// kNoDevice.
int CodecUtility::init(const TrackPtr& track, const char* mimePrefix) {
    return track && track->createExtractor(mimePrefix) ? 0 : kNoDevice;
}

// Starts the source first and then describes it, since the track info is built from the MIME type
// and metadata held by the track. When the description fails the result is kNoDevice, but the
// source has already been started and is not stopped here.
int CodecUtility::startSource(const TrackPtr& track) {
    if (!track)
        return kNoDevice;
    const int err = track->startSource();
    if (err != 0)
        return err;
    MM_LOGI("[%s] %s mMime = %s", track->mMime.c_str());
    const bool filled = track->mIsVideo ? fillVideoTrackInfo(track) : fillAudioTrackInfo(track);
    return filled ? err : kNoDevice;
}

// Fills the record again without starting the source. Unlike startSource it does not check the
// track, which must not be null.
bool CodecUtility::fillTrackInfo(const TrackPtr& track) {
    return track->mIsVideo ? fillVideoTrackInfo(track) : fillAudioTrackInfo(track);
}

// Combines two sources: the file metadata gives the container type, writer and author, the track
// format gives size, crop, frame rate and rotation. On success the record stays in
// track->mTrackInfo; on failure the track has none.
bool CodecUtility::fillVideoTrackInfo(const TrackPtr& track) {
    std::shared_ptr<VideoTrackInfo> info;
    sp<android::MetaData> fileMeta =
        beginTrackInfo(track, getVideoCodecTypeFromMetaData(track->mMime.c_str()), CODEC_TYPE_UNSUPPORTED_VIDEO,
                       "Video", __func__, &info);
    if (fileMeta == nullptr) return false;
    int32_t kvtl = 0;
    if (fileMeta->findInt32('kvtl', &kvtl) && kvtl == 1)
        info->mIsKVTL = true;
    // A missing key and a negative value both end as kUnknown, so readers of mAuthor need to test
    // for one value.
    int32_t author = VideoTrackInfo::kUnknown;
    fileMeta->findInt32('pdex', &author);
    info->mAuthor = author < 0 ? VideoTrackInfo::kUnknown : author;
    int64_t fileDurationUs = 0;
    fileMeta->findInt64(android::kKeyDuration, &fileDurationUs);
    MM_LOGD("[%s] %s fileDurationUs = %ld ", static_cast<long>(fileDurationUs));
    // findCString hands out a pointer into the metadata, so the text is copied into the record at
    // once.
    const char* text = nullptr;
    if (fileMeta->findCString(android::kKeyMIMEType, &text) && text != nullptr)
        info->mFileMimeType = text;
    text = nullptr;
    if (fileMeta->findCString(android::kKeyWriter, &text) && text != nullptr)
        info->mBrandName = text;
    MM_LOGD("[%s] %s trackInfo.mAuthor = %d mIsKVTL = %d", info->mAuthor, info->mIsKVTL ? 1 : 0);
    MM_LOGD("[%s] %s mFileMeta mimeType = %s", info->mFileMimeType.c_str());
    MM_LOGD("[%s] %s mBrandName = %s ", info->mBrandName.c_str());

    // Checked before the format is chosen, because mMeta is the fallback when getFormat returns
    // null; past this point format cannot be null.
    if (track->mMeta == nullptr) {
        MM_LOGE("[%s] %s fail to get mTrackMeta ");
        track->mTrackInfo.reset();
        return false;
    }
    sp<android::MetaData> format = track->getFormat();
    if (format == nullptr)
        format = track->mMeta;
    // The find calls leave their target untouched when the key is absent, so a missing width or
    // height keeps the record's initial value.
    format->findInt32(android::kKeyWidth, &info->mWidth);
    format->findInt32(android::kKeyHeight, &info->mHeight);
    auto& crop = info->cropInfo;
    // The crop edges are inclusive: right and bottom name the last visible column and row.
    if (!format->findRect(android::kKeyCropRect, &crop.left, &crop.top, &crop.right, &crop.bottom)) {
        MM_LOGI("[%s] %s kKeyCropRect Failed resetting crop information");
        // A picture without a size has an empty crop rather than a rectangle ending before it starts.
        crop.left = 0;
        crop.top = 0;
        // For 1920 x 1080 this gives right 1919 and bottom 1079, and the sizes below come back to
        // 1919 - 0 + 1 = 1920 and 1080. With width 0 the same formula would yield 1, hence the
        // separate test for the crop sizes.
        crop.right = info->mWidth > 0 ? info->mWidth - 1 : 0;
        crop.bottom = info->mHeight > 0 ? info->mHeight - 1 : 0;
        crop.cropWidth = info->mWidth > 0 ? crop.right - crop.left + 1 : 0;
        crop.cropHeight = info->mHeight > 0 ? crop.bottom - crop.top + 1 : 0;
    } else {
        // The + 1 accounts for the inclusive edges: left 8 and right 647 make a width of 640.
        crop.cropWidth = crop.right - crop.left + 1;
        crop.cropHeight = crop.bottom - crop.top + 1;
    }
    format->findInt32(android::kKeyFrameRate, &info->mFramerate);
    format->findInt32(android::kKeyRotation, &info->mOrientation);
    MM_LOGD("[%s] %s track width %d track height %d", info->mWidth, info->mHeight);
    return true;
}

// Takes its values from the track's own metadata; the file metadata is merely required to exist by
// beginTrackInfo. On failure the track is left without a record.
bool CodecUtility::fillAudioTrackInfo(const TrackPtr& track) {
    std::shared_ptr<AudioTrackInfo> info;
    if (beginTrackInfo(track, getAudioCodecTypeFromMetaData(track->mMime.c_str()), CODEC_TYPE_UNSUPPORTED_AUDIO,
                       "Audio", __func__, &info) == nullptr) {
        return false;
    }
    const sp<android::MetaData>& meta = track->mMeta;
    if (meta == nullptr) {
        MM_LOGE("[%s] %s fail to get track->mMeta ");
        track->mTrackInfo.reset();
        return false;
    }
    int64_t durationUs = 0;
    meta->findInt64(android::kKeyDuration, &durationUs);
    // Microseconds become whole milliseconds, with the rest cut off: 90500999 becomes 90500. A
    // missing duration gives 0.
    info->mDuration = static_cast<int32_t>(durationUs / kUsPerMs);
    meta->findInt32(android::kKeySampleRate, &info->mSamplingFreq);
    // A time scale of 0 counts as missing, so it cannot reach code that divides by it from here.
    // The sampling rate then stands in, for example 44100 ticks per second, and the flag records
    // which of the two was used.
    int32_t timeScale = 0;
    if (meta->findInt32(android::kKeyTimeScale, &timeScale) && timeScale != 0) {
        info->mTimeScale = timeScale;
        info->mIsTimeScaleFromTrack = true;
    } else {
        info->mTimeScale = info->mSamplingFreq;
        info->mIsTimeScaleFromTrack = false;
    }
    meta->findInt32(android::kKeyChannelCount, &info->mNumOfChannel);
    int32_t bitrate = 0;
    meta->findInt32(android::kKeyBitRate, &bitrate);
    MM_LOGD("[%s] %s mBitrate = %d", bitrate);
    // A missing or zero bitrate is replaced by 128000, so a reader cannot tell this default from a
    // real 128 kbit/s track.
    info->mBitrate = bitrate != 0 ? bitrate : kDefaultAudioBitrate;
    return true;
}

// A null MIME type is accepted and gives the unsupported type, as an unlisted one does;
// beginTrackInfo turns that value into a failed fill.
int CodecUtility::getVideoCodecTypeFromMetaData(const char* mime) {
    MM_LOGE("[%s] %s mime = %s ", mime ? mime : "");
    const MimeCode* entry = findMime(kVideoCodecs, mime);
    if (entry == nullptr) {
        MM_LOGE("[%s] %s video track is invalid, mime = %s", mime ? mime : "");
        return CODEC_TYPE_UNSUPPORTED_VIDEO;
    }
    if (entry->name != nullptr)
        MM_LOGD("[%s] %s video track %s", entry->name);
    return entry->code;
}

int CodecUtility::getAudioCodecTypeFromMetaData(const char* mime) {
    MM_LOGE("[%s] %s mime = %s ", mime ? mime : "");
    const MimeCode* entry = findMime(kAudioCodecs, mime);
    return entry != nullptr ? entry->code : CODEC_TYPE_UNSUPPORTED_AUDIO;
}

// Builds the decoder in a fixed order: convert the track format to a message, adjust it, create
// the codec, set the callback, configure. A non-null notify selects asynchronous mode, in which
// the caller uses the Async variants with the indexes from the callback. The first error stops the
// sequence and is returned.
int CodecUtility::configureCodec(const TrackPtr& track, const sp<android::Surface>& surface,
                                 const sp<android::AMessage>& notify) {
    if (!track)
        return kNoDevice;
    sp<android::MetaData> format = track->getFormat();
    sp<android::AMessage> inputFormat;
    int err = format != nullptr ? android::convertMetaDataToMessage(format, &inputFormat) : kNoDevice;
    // A conversion that reports success but yields no message is turned into kNoDevice, so the
    // caller does not take it for a configured codec.
    if (err != 0 || inputFormat == nullptr)
        return err != 0 ? err : kNoDevice;
    // Stored before the adjustments because configureInputFormat reads the message from the track
    // and changes it in place.
    track->mInputFormat = inputFormat;
    configureInputFormat(track, track->mIsVideo);
    err = track->createCodec(false);
    if (err == 0 && notify != nullptr) {
        MM_LOGI("[%s] %s using Async callback");
        // MediaCodec needs its callback before configure to run asynchronously, so this cannot
        // move below the configure call.
        err = track->setCallback(notify);
    }
    if (err != 0)
        return err;
    return track->configure(surface);
}

// Edits track->mInputFormat in place and does nothing when there is none. Video is passed on to
// fillVideoInputFormat; the rest of the body is for audio.
void CodecUtility::configureInputFormat(const TrackPtr& track, bool isVideo) {
    const sp<android::AMessage>& format = track->mInputFormat;
    if (format == nullptr)
        return;
    if (isVideo) {
        fillVideoInputFormat(track, format);
        return;
    }
    int32_t value = 0;
    // Delay and padding tell the platform how many samples to trim at the start and end of the
    // decoded audio. Setting them to 0 keeps those samples in the output.
    if (format->findInt32("encoder-delay", &value) && value >= 1) {
        MM_LOGI("[%s] %s, encoderDelay %d -> 0", value);
        format->setInt32("encoder-delay", 0);
    }
    if (format->findInt32("encoder-padding", &value) && value >= 1) {
        MM_LOGI("[%s]  %s, encoderPadding %d -> 0", value);
        format->setInt32("encoder-padding", 0);
    }
    // Asks the decoder for stereo at most and is set whatever the source has. The declared channel
    // count is lowered to match, so 6 becomes 2, while mono and stereo stay as they are.
    format->setInt32("max-output-channel-count", kMaxOutputChannels);
    if (format->findInt32("channel-count", &value) && value > kMaxOutputChannels) {
        MM_LOGI("[%s] %s, force set to %d -> 2", value);
        format->setInt32("channel-count", kMaxOutputChannels);
    }
}

// Chooses colour handling by HDR or SDR, then adds scheduling hints that depend on the chipset.
// The vendor keys are requests to particular decoders, not standard MediaFormat keys.
void CodecUtility::fillVideoInputFormat(const TrackPtr& track, const sp<android::AMessage>& format) {
    ZUUtils::DeviceUtil* device = ZUUtils::DeviceUtil::getInstance();
    if (isHdr(format)) {
        MM_LOGD("[%s] %s  for HDR ");
        if (ZUUtils::DeviceUtil::isSupportRenderEngine())
            format->setInt32("vendor.renderengine-hdr-tonemap.value", 1);
        else
            MM_LOGE("[%s] %s Need to check Converting Solution  ");
    } else {
        MM_LOGD("[%s] %s  for SDR ");
        // The cast gives null when the track has no video record; the size then counts as 0 x 0
        // and passes the pixel limit below.
        auto info = std::dynamic_pointer_cast<VideoTrackInfo>(track->mTrackInfo);
        const std::string fileMime = info ? info->mFileMimeType : std::string();
        const int32_t width = info ? info->mWidth : 0;
        const int32_t height = info ? info->mHeight : 0;
        // Linear output is requested unless the container is MPEG-2 TS or the picture exceeds the
        // limit. One factor is widened to 64 bits first, so a huge width and height cannot
        // overflow the product.
        if (fileMime != android::MEDIA_MIMETYPE_CONTAINER_MPEG2TS &&
            static_cast<int64_t>(width) * height <= kMaxLinearColorPixels) {
            MM_LOGI("[%s] %s File Format :  %s, set linear-color-format", fileMime.c_str());
            format->setInt32("vendor.qti-ext-dec-linear-color-format.value", 1);
        } else {
            MM_LOGI("[%s] %s File Format : %s or resolution %d X %d do not set linear-color-format", fileMime.c_str(),
                    width, height);
        }
        // Applies to SDR alone, whether or not the linear request was made; the HDR branch leaves
        // the colour format as it was.
        format->setInt32("color-format", kColorFormatYuv420SemiPlanar);
    }
    // In MediaFormat priority 1 means best effort and 0 means realtime, so this lets the codec
    // yield to realtime playback except on the named chipset.
    if (!device->checkChipsetInfo("t4q6125")) {
        format->setInt32("priority", 1);
        MM_LOGD("[%s] %s set priority 1 ");
    }
    // The two prefixes are the platform's MIME types for MPEG-4 and H.263 video, which are left
    // out of the low-latency request on this chipset.
    if (device->checkChipsetInfo("sm7225") && !startsWithIgnoringCase(track->mMime, "video/mp4v-es") &&
        !startsWithIgnoringCase(track->mMime, "video/3gpp")) {
        format->setInt32("low-latency", 1);
    }
}

// Requires 10 bits per sample, BT.2020 primaries and a PQ (ST 2084) or HLG transfer together. A
// 10-bit BT.2020 stream with an ordinary SDR transfer is therefore not HDR, and neither is 8-bit
// video, which is turned away before its colours are looked at.
bool CodecUtility::isHdr(const sp<android::AMessage>& format) {
    if (format == nullptr)
        return false;
    int32_t bitDepth = 0;
    format->findInt32("bits-per-sample", &bitDepth);
    MM_LOGD("[%s] %s bitdepth = %d  ", bitDepth);
    if (bitDepth != kHdrBitDepth)
        return false;
    int32_t standard = 0, transfer = 0, range = 0;
    // All three colour keys must be present; one missing key makes the video SDR instead of
    // assuming a value for it.
    if (!format->findInt32("color-standard", &standard) || !format->findInt32("color-transfer", &transfer) ||
        !format->findInt32("color-range", &range))
        return false;
    MM_LOGD("[%s] %s standard = %d, transfer = %d, range = %d", standard, transfer, range);
    android::ColorAspects aspects{};
    // The helper takes range, standard and transfer in that order. They are all plain integers, so
    // swapping two would still compile and give wrong aspects.
    const bool converted =
        android::ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, aspects) ==
        android::OK;
    MM_LOGD("[%s] %s aspects.mPrimaries= %d, aspects.mTransfer =%d", static_cast<int>(aspects.mPrimaries),
            static_cast<int>(aspects.mTransfer));
    MM_LOGD("[%s] %s aspects.mMatrixCoeffs= %d, aspects.mRange =%d", static_cast<int>(aspects.mMatrixCoeffs),
            static_cast<int>(aspects.mRange));
    if (!converted || aspects.mPrimaries != android::ColorAspects::PrimariesBT2020)
        return false;
    if (aspects.mTransfer == android::ColorAspects::TransferST2084) {
        __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] is hdr10", kLogModule);
        return true;
    }
    if (aspects.mTransfer == android::ColorAspects::TransferHLG) {
        __android_log_print(ANDROID_LOG_INFO, LOG_TAG, "[%s] is hlg", kLogModule);
        return true;
    }
    return false;
}

int CodecUtility::startCodec(const TrackPtr& track) { return track ? track->startCodec() : kNoDevice; }

// Waits up to timeoutUs for a free input slot and returns its buffer. Null covers a missing codec,
// a timeout and lookup failures alike. Both out parameters may be null; index is written as soon
// as a slot is dequeued, capacity just on success.
sp<android::MediaCodecBuffer> CodecUtility::getInputBuffer(const TrackPtr& track, int64_t timeoutUs, size_t* capacity,
                                                           size_t* index) {
    sp<android::MediaCodec> decoder = track ? track->codec() : nullptr;
    if (decoder == nullptr) {
        MM_LOGD("[%s] %s codec not created");
        return nullptr;
    }
    size_t slot = 0;
    const android::status_t err = decoder->dequeueInputBuffer(&slot, timeoutUs);
    if (err != android::OK) {
        MM_LOGD("[%s] %s dequeueInputBuffer err %d", err);
        return nullptr;
    }
    if (index != nullptr)
        *index = slot;
    android::Vector<sp<android::MediaCodecBuffer>> buffers;
    if (decoder->getInputBuffers(&buffers) != android::OK) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] couldn't get input buffers", kLogModule);
        return nullptr;
    }
    // The slot is checked against the list before it is used as a subscript, since the two come
    // from separate calls to the codec.
    if (slot >= buffers.size()) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] buffer index %zu out of range", kLogModule, slot);
        return nullptr;
    }
    sp<android::MediaCodecBuffer> buffer = buffers[slot];
    if (buffer == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] buffer index %zu is NULL", kLogModule, slot);
        return nullptr;
    }
    if (capacity != nullptr)
        *capacity = buffer->capacity();
    return buffer;
}

// For asynchronous mode: the slot already belongs to the caller through the callback, so nothing
// is dequeued. Calling dequeueInputBuffer in that mode is an error in MediaCodec.
sp<android::MediaCodecBuffer> CodecUtility::getInputBufferAsync(const TrackPtr& track, size_t index) {
    sp<android::MediaCodec> decoder = track ? track->codec() : nullptr;
    if (decoder == nullptr)
        return nullptr;
    sp<android::MediaCodecBuffer> buffer;
    if (decoder->getInputBuffer(index, &buffer) != android::OK)
        return nullptr;
    return buffer;
}

// Reads one sample from the source. When *sample is not null on return the caller owns it and must
// release it; queueInputBuffer does so. Returns 0, kEndOfStream, kNegativeTime for a dropped
// sample, or the source's error. The track and the sample pointer must not be null.
int CodecUtility::read(const TrackPtr& track, android::MediaBufferBase** sample, ReadOptions* options) {
    *sample = nullptr;
    int err = track->readSample(sample, options);
    if (err == kEndOfStream) {
        MM_LOGI("[%s] [%s] %s : EOS", track->mMime.c_str());
        // Remembered in the track because the readAndQueue methods return 0 at the end of the
        // stream, so this flag is how a caller can tell.
        track->mInputEos = true;
    } else if (err != 0) {
        MM_LOGE("[%s] [%s] %s mSource read failed err %d", track->mMime.c_str(), err);
    }
    if (err != 0 && err != kEndOfStream)
        return err;
    // The seek has been served, so it is cleared to let the next read continue from there instead
    // of jumping back. After a read error this line is not reached and the request stays for
    // another try.
    if (options != nullptr)
        options->clearSeekTo();
    if (*sample != nullptr) {
        // A sample without a time keeps 0 and is accepted; -1, for example, is dropped.
        int64_t timeUs = 0;
        (*sample)->meta_data().findInt64(android::kKeyTime, &timeUs);
        if (timeUs < 0) {
            MM_LOGI("[%s] %s timeUs = %ld is less than 0, drop it.", static_cast<long>(timeUs));
            (*sample)->release();
            *sample = nullptr;
            err = kNegativeTime;
        }
    }
    return err;
}

// Copies the sample into the decoder's buffer and queues it. The method takes over the sample:
// every path that receives one releases it, so the caller must not touch it afterwards.
void CodecUtility::queueInputBuffer(const TrackPtr& track, android::MediaBufferBase* sample,
                                    const sp<android::MediaCodecBuffer>& buffer, size_t index, bool eos) {
    sp<android::MediaCodec> decoder = track->codec();
    if (eos) {
        MM_LOGD("[%s] [%s] %s queue EOS buffer", track->mMime.c_str());
        if (sample != nullptr)
            sample->release();
        // The end is signalled by an empty buffer that carries the flag, with size and time 0.
        if (decoder != nullptr)
            decoder->queueInputBuffer(index, 0, 0, 0, kFlagEos);
        return;
    }
    if (sample == nullptr)
        return;
    const bool vorbis = track->mMime == android::MEDIA_MIMETYPE_AUDIO_VORBIS;
    const size_t length = sample->range_length();
    // The room for the Vorbis count belongs in the capacity check: a 1000-byte packet needs 1004
    // bytes.
    const size_t needed = length + (vorbis ? kVorbisValidSamplesBytes : 0);
    int64_t timeUs = 0;
    sample->meta_data().findInt64(android::kKeyTime, &timeUs);
    if (buffer == nullptr || needed > buffer->capacity()) {
        // Never written past the decoder's buffer: the sample is skipped like one that could not be read.
        MM_LOGE("[%s] %s sample of %zu bytes does not fit the input buffer[%zu], skipped", needed, index);
        sample->release();
        // The slot goes back empty and without a flag; if it were kept, the decoder would have one
        // input buffer fewer.
        if (decoder != nullptr)
            decoder->queueInputBuffer(index, 0, 0, 0, 0);
        return;
    }
    // data() starts at the current range, so the range is reset to offset 0 before writing; one
    // left from earlier use could shift the copy.
    buffer->setRange(0, length);
    memcpy(buffer->data(), static_cast<const uint8_t*>(sample->data()) + sample->range_offset(), length);
    if (vorbis) {
        // The platform's Vorbis decoder expects the number of valid samples after the packet, with
        // -1 meaning unknown. It is copied with memcpy because the end of a packet need not be
        // aligned for an int32_t.
        int32_t validSamples = -1;
        if (!sample->meta_data().findInt32(android::kKeyValidSamples, &validSamples))
            validSamples = -1;
        memcpy(buffer->data() + length, &validSamples, kVorbisValidSamplesBytes);
        // The queued size is taken from the range, so it has to grow to cover the count: 1000
        // becomes 1004.
        buffer->setRange(0, length + kVorbisValidSamplesBytes);
    }
    // Released after the data, the time and the Vorbis count have been taken from the sample.
    sample->release();
    MM_LOGD("[%s] [%s] %s queue inputBuffer with index = %zd timeUs = %ld us, size:%zu", track->mMime.c_str(),
            static_cast<ssize_t>(index), static_cast<long>(timeUs), buffer->size());
    if (decoder != nullptr)
        decoder->queueInputBuffer(index, buffer->offset(), buffer->size(), timeUs, 0);
}

// Moves one sample from source to decoder, waiting at most 2 ms for a slot. The slot is obtained
// before the read, so a busy decoder costs no sample: kNoInputBuffer leaves the source position
// untouched and the call can be repeated.
int CodecUtility::readAndQueueInput(const TrackPtr& track, ReadOptions* options) {
    MM_LOGD("[%s] %s");
    if (!track || !track->hasSource() || track->codec() == nullptr) {
        MM_LOGE("[%s] %s media source/codec not initialized !!!");
        return kNoDevice;
    }
    size_t index = 0;
    sp<android::MediaCodecBuffer> buffer = getInputBuffer(track, kInputDequeueTimeoutUs, nullptr, &index);
    if (buffer == nullptr) {
        MM_LOGE("[%s] %s no input buffer with index[%zu]", index);
        return kNoInputBuffer;
    }
    android::MediaBufferBase* sample = nullptr;
    const int err = read(track, &sample, options);
    if (err != 0 && err != kEndOfStream) {
        MM_LOGE("[%s] %s err[%d] happens while reading stream.", err);
        // Nothing was read for the dequeued slot, so it is returned empty. This also covers a
        // sample dropped for its negative time, and the caller still gets the error.
        if (sp<android::MediaCodec> decoder = track->codec())
            decoder->queueInputBuffer(index, 0, 0, 0, 0);
        return err;
    }
    // End of stream is queued when no sample came with it. If the source delivers a last sample
    // together with that status, the sample goes in as normal data.
    queueInputBuffer(track, sample, buffer, index, err == kEndOfStream && sample == nullptr);
    return 0;
}

// The asynchronous counterpart, for an index delivered by the callback. A null track gives a null
// buffer, so the first check also protects the uses of track below.
int CodecUtility::readAndQueueInputAsync(const TrackPtr& track, size_t index, ReadOptions* options) {
    sp<android::MediaCodecBuffer> buffer = getInputBufferAsync(track, index);
    if (buffer == nullptr) {
        MM_LOGE("[%s] %s no input buffer with index[%zu]", index);
        return kNoInputBuffer;
    }
    android::MediaBufferBase* sample = nullptr;
    const int err = read(track, &sample, options);
    if (err == 0 || err == kEndOfStream) {
        queueInputBuffer(track, sample, buffer, index, err == kEndOfStream && sample == nullptr);
        if (options != nullptr)
            options->clearSeekTo();
        return 0;
    }
    MM_LOGE("[%s] %s err[%d] happens while reading streams", err);
    if (sp<android::MediaCodec> decoder = track->codec())
        decoder->queueInputBuffer(index, 0, 0, 0, 0);
    // Here the seek request is dropped after a failed read too, whereas readAndQueueInput leaves
    // it in place.
    if (options != nullptr)
        options->clearSeekTo();
    return err;
}

// Ends the analysis at the item's trimmed end by adding the end-of-stream flag to the output info,
// even though the decoder has more to give. Times are compared in whole milliseconds and equality
// counts: with an end of 5000 ms, 5000999 us becomes 5000 and is flagged, while 4999999 us becomes
// 4999 and is not. Without an item the end is 0.
void CodecUtility::markEndOfContent(const TrackPtr& track, ZUMediaCodecBufferInfo* info) {
    const int64_t endContentTimeMs = track->mItem ? track->mItem->getEndContentTimeMs() : 0;
    const int64_t presentationTimeMs = info->presentationTimeUs / kUsPerMs;
    if (endContentTimeMs <= presentationTimeMs) {
        MM_LOGE("[%s] %s presentationTimeMS %ld > endContentTimeMs %ld. Analyzing will be terminated",
                static_cast<long>(presentationTimeMs), static_cast<long>(endContentTimeMs));
        info->flags |= kFlagEos;
    }
}

// Waits up to timeoutUs for decoded data and returns a pointer into the codec's buffer, which
// holds until that index is released. Null does not always mean failure: info->err holds the
// dequeue status, so the caller can tell a timeout or a format change from an error.
uint8_t* CodecUtility::getOutputBuffer(const TrackPtr& track, ZUMediaCodecBufferInfo* info, int64_t timeoutUs,
                                       size_t* capacity) {
    sp<android::MediaCodec> decoder = track ? track->codec() : nullptr;
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s media codec not initialized !!!");
        return nullptr;
    }
    size_t index = 0, offset = 0, size = 0;
    int64_t timeUs = 0;
    uint32_t flags = 0;
    const android::status_t err = decoder->dequeueOutputBuffer(&index, &offset, &size, &timeUs, &flags, timeoutUs);
    info->err = err;
    // A format change carries no data; the new format can be read through getOutputFormat before
    // the next dequeue.
    if (err == kFormatChanged) {
        MM_LOGI("[%s] %s INFO_FORMAT_CHANGED");
        return nullptr;
    }
    if (err != android::OK)
        return nullptr;
    // Filled before the buffer lookup, so even when the lookup fails the caller has the index it
    // needs for releaseBuffer.
    info->index = index;
    info->offset = static_cast<int32_t>(offset);
    info->size = static_cast<int32_t>(size);
    info->presentationTimeUs = timeUs;
    info->flags = flags;
    markEndOfContent(track, info);
    android::Vector<sp<android::MediaCodecBuffer>> buffers;
    if (decoder->getOutputBuffers(&buffers) != android::OK) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] couldn't get output buffers", kLogModule);
        return nullptr;
    }
    if (index >= buffers.size() || buffers[index] == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] buffer index %zu out of range", kLogModule, index);
        return nullptr;
    }
    if (capacity != nullptr)
        *capacity = buffers[index]->capacity();
    return buffers[index]->data();
}

// The caller supplies info with index, time and flags as received in the callback; this adds the
// status and possibly the end flag. The returned buffer still has to go back through
// releaseBuffer.
sp<android::MediaCodecBuffer> CodecUtility::getOutputBufferAsync(const TrackPtr& track,
                                                                 const std::shared_ptr<ZUMediaCodecBufferInfo>& info) {
    sp<android::MediaCodec> decoder = track ? track->codec() : nullptr;
    if (decoder == nullptr) {
        MM_LOGE("[%s] %s media codec not initialized !!!");
        return nullptr;
    }
    sp<android::MediaCodecBuffer> buffer;
    const android::status_t err = decoder->getOutputBuffer(info->index, &buffer);
    MM_LOGD("[%s] %s %zu, %d, %d, %ld, %d", info->index, info->offset, info->size,
            static_cast<long>(info->presentationTimeUs), static_cast<int>(info->flags));
    info->err = err;
    if (err == kFormatChanged) {
        MM_LOGI("[%s] %s INFO_FORMAT_CHANGED");
        return nullptr;
    }
    if (err != android::OK)
        return nullptr;
    // Done before the empty-buffer test, so the end flag reaches the caller through info even when
    // the result is null, as it is for an empty final buffer.
    markEndOfContent(track, info.get());
    if (buffer == nullptr || buffer->size() == 0) {
        __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, "[%s] couldn't get output buffers %zu", kLogModule,
                            info->index);
        return nullptr;
    }
    return buffer;
}

sp<android::AMessage> CodecUtility::getOutputFormat(const TrackPtr& track) {
    return track ? track->getOutputFormat() : nullptr;
}

// Returns the slot to the decoder, with render deciding whether it is shown on the surface. A
// result of 0 says that there was a track, not that the codec accepted the release.
int CodecUtility::releaseBuffer(const TrackPtr& track, size_t index, bool render) {
    if (!track)
        return kNoDevice;
    track->releaseBuffer(index, render);
    return 0;
}

// Discards what the codec has queued; buffer indexes obtained earlier are no longer valid. In
// asynchronous mode MediaCodec must be started again after a flush before it delivers input
// buffers. Without a codec the result is kNoCodec.
int CodecUtility::flush(const TrackPtr& track) {
    sp<android::MediaCodec> decoder = track ? track->codec() : nullptr;
    return decoder != nullptr ? decoder->flush() : kNoCodec;
}

void CodecUtility::stopSource(const TrackPtr& track) {
    if (track)
        track->stopSource();
}

void CodecUtility::stopCodec(const TrackPtr& track) {
    if (track)
        track->stopCodec();
}

// Gives the bytes of one sample of one channel, so a stereo float frame takes 2 * 4 = 8 bytes.
int CodecUtility::getSampleByteFromEncoding(int encoding) {
    switch (encoding) {
        case 2: return 2;   // 16-bit
        case 3: return 1;   // 8-bit
        case 4: return 4;   // float
        case 22: return 4;  // 32-bit
        // An unknown encoding is treated as 16-bit, so the result is never 0 and can be used as a
        // divisor.
        default:
            MM_LOGE("[%s] %s invalid encoding: %d", encoding);
            return 2;
    }
}

}  // namespace ROVivazevazo
