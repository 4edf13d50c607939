// Runs the video side of one media item: picks the codec, starts a decoder on its own looper,
// fills in the item's track description and hands out decoded frames. The track metadata gives the
// first description; later codec formats replace its size, crop and colours. Such a format arrives
// on the decoder's looper, where its colours are applied at once, and is then handled on the
// processor's thread, where size and crop follow. Both threads therefore change the picture fields
// under the description's pictureLock. Frame calls take their own reference to the decoder, so a
// release on another thread cannot destroy it under them.
#define LOG_TAG "VideoTrack"
#include "ROVivazevazo/Media/Track/VideoTrack.h"

#include <log/log.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/ColorUtils.h>

#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Source.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "VUVurevoruvo/Task.h"

using android::AMessage;
using android::ColorAspects;
using android::ColorUtils;
using android::sp;

namespace ROVivazevazo {

namespace {
// These three are codec-side codes, numbered separately from the platform codes that a format's
// color keys carry, so those keys are converted before the comparison.
constexpr int32_t kCodecAspectBt2020 = ColorAspects::PrimariesBT2020;
constexpr int32_t kCodecTransferSt2084 = ColorAspects::TransferST2084;
constexpr int32_t kCodecTransferHlg = ColorAspects::TransferHLG;
// Platform codes that stand in for missing color keys. A format with none of the three keys is
// thus treated as limited-range BT.709 SDR and ends up with kSdrNits.
constexpr int32_t kDefaultStandard = 1;  // BT.709
constexpr int32_t kDefaultRange = 2;     // limited
constexpr int32_t kDefaultTransfer = 3;  // SDR video
constexpr int32_t kSdrNits = 200;
// Used for BT.2020 pictures whose static HDR record is missing or gives no usable brightness.
constexpr int32_t kDefaultHdrNits = 1000;
// One type byte followed by twelve 16-bit values: 1 + 12 * 2 = 25. The two offsets below point at
// the low byte of a value.
constexpr size_t kHdrStaticInfoBytes = 25;
constexpr size_t kMinLuminanceOffset = 19;
constexpr size_t kMaxContentLightOffset = 21;
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kBitsPerByte = 8;
constexpr int32_t kBitDepth10 = 10;
constexpr int32_t kLooperPriority = -2;
// The number a format carries of the formats told on the decoder's looper.
constexpr char kColorGenerationKey[] = "zu-color-generation";
// Floats near 90 or 180 lie much further apart than this, so for those angles only an exact match
// passes; the tolerance matters only around 0.
constexpr float kRotationEpsilon = 1.0f / 8388608.0f;  // 2^-23

bool equal(float a, float b) { return std::fabs(a - b) < kRotationEpsilon; }

struct MimeCodec {
    const char* mime;
    int32_t type;
    const char* name;  // logged for some types
};
// Scanned from the top, and the first MIME match decides. A null name only means that no extra log
// line is written for that type.
constexpr MimeCodec kVideoCodecs[] = {
    {android::MEDIA_MIMETYPE_VIDEO_MPEG4, CODEC_TYPE_MPEG4, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_H263, CODEC_TYPE_H263, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_AVC, CODEC_TYPE_AVC, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_RAW, CODEC_TYPE_RAW_VIDEO, "RAW"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV, CODEC_TYPE_WMV, "WMV"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV1, CODEC_TYPE_WMV1, "WMV1"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV2, CODEC_TYPE_WMV2, "WMV2"},
    {android::MEDIA_MIMETYPE_VIDEO_WMV3, CODEC_TYPE_WMV3, "WMV3"},
    {android::MEDIA_MIMETYPE_VIDEO_WVC1, CODEC_TYPE_VC1, nullptr},
    {android::MEDIA_MIMETYPE_VIDEO_MP43, CODEC_TYPE_MP43, "MP43"},
    {android::MEDIA_MIMETYPE_VIDEO_H263_SORENSON, CODEC_TYPE_SORENSON_H263, "H263_SORENSON"},
    {android::MEDIA_MIMETYPE_VIDEO_HEVC, CODEC_TYPE_HEVC, "HEVC"},
    {android::MEDIA_MIMETYPE_VIDEO_VP8, CODEC_TYPE_VP8, "VP8"},
    {android::MEDIA_MIMETYPE_VIDEO_VP9, CODEC_TYPE_VP9, "VP9"},
};

// Crop rectangle into the description, or the whole picture; false when the rectangle lies outside it.
bool setCrop(VideoTrackInfo* info, bool found, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The edges are inclusive, hence the minus one: a 1920 x 1080 picture gives (0, 0, 1919,
    // 1079), and the sizes below come back as 1920 and 1080. A width of 0 gives right = -1, which
    // the next check refuses.
    if (!found) {
        left = top = 0;
        right = info->mWidth - 1;
        bottom = info->mHeight - 1;
    }
    // Nothing has been written to cropInfo yet, so a refused rectangle leaves the previous crop in
    // place.
    if (left < 0 || top < 0 || right < left || bottom < top) return false;
    info->cropInfo.left = left;
    info->cropInfo.top = top;
    info->cropInfo.right = right;
    info->cropInfo.bottom = bottom;
    info->cropInfo.cropWidth = right - left + 1;
    info->cropInfo.cropHeight = bottom - top + 1;
    return true;
}
}  // namespace

VideoTrack::VideoTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : MediaTrack(context, notify) {
    mIsVideo = true;
}

VideoTrack::~VideoTrack() {
    mTrackInfo.reset();
    mVideoItem.reset();
}

// The base class must accept the item first. mVideoItem becomes null when the item is not an
// InputVideoItem, and the later use of its rotation checks for that. Frames kept from an earlier
// run are dropped before the new track is opened.
int VideoTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    if (MediaTrack::prepare(item, trackIndex) != 0) return kUnknownError;
    MM_LOGI("[%s] %s enter mediaItem[%d]", itemId());
    mVideoItem = std::dynamic_pointer_cast<InputVideoItem>(item);
    clearFrameOutputs();
    if (!openTrack(item, "video/", trackIndex, true, LOG_TAG)) return kUnknownError;
    return 0;
}

// The order is fixed: create the decoder, give it this track, start the looper, then init and
// configure. shared_from_this needs the track to be owned by a shared_ptr already, so this cannot
// be called from the constructor. On a false return mDecoder and mLooper keep whatever was created
// so far.
bool VideoTrack::setMediaCodec() {
    MM_LOGI("[%s] %s enter");
    std::shared_ptr<MediaTrackInfo> info = mMediaItem->getTrackInfo(mExtractor->getTrackIndex());
    mDecoder = MediaDecoder::Create(MediaDecoder::kVideoDecoder, mContext, mSource, info, mMediaItem);
    if (mDecoder == nullptr) {
        MM_LOGE("[%s] %s MediaDecoder::Create failed");
        return false;
    }
    // Before the decoder's looper runs: the codec's first output format (its colour keys) and errors can come
    // before configure returns, and the decoder hands them to the track.
    mDecoder->setMediaTrack(shared_from_this());
    mLooper = new android::ALooper;
    mLooper->setName("ZU_VideoTrack_Looper");
    // Starts a thread of its own that may call into Java. The negative priority places it ahead of
    // threads at the default of 0.
    mLooper->start(false, true, kLooperPriority);
    android::status_t err = mDecoder->init(mLooper, mMime);
    if (err != android::OK) {
        MM_LOGE("[%s] %s MediaCodec->init failed err %d", err);
        return false;
    }
    err = mDecoder->configure(mTrackFormat);
    if (err != android::OK) {
        MM_LOGE("[%s] %s MediaCodec->configure failed err %d", err);
        return false;
    }
    return true;
}

// Looks mMime up in the table without regard to case. A missing MIME type, an unknown one and a
// known one that isSupportedCodec turns down all give CODEC_TYPE_UNSUPPORTED_VIDEO, which makes
// updateTrackInfo fail.
int32_t VideoTrack::getVideoCodecTypeFromMetaData() {
    MM_LOGE("[%s] %s mMime = %s ", mMime ? mMime : "");
    if (mMime == nullptr) return CODEC_TYPE_UNSUPPORTED_VIDEO;
    for (const MimeCodec& codec : kVideoCodecs) {
        if (strcasecmp(mMime, codec.mime) != 0) continue;
        if (codec.name != nullptr) MM_LOGD("[%s] %s video track MEDIA_MIMETYPE_VIDEO_%s", codec.name);
        if (!isSupportedCodec()) {
            MM_LOGD("[%s] %s video track is unsupported, mMime = %s", mMime);
            return CODEC_TYPE_UNSUPPORTED_VIDEO;
        }
        return codec.type;
    }
    MM_LOGD("[%s] %s video track is invalid, mMime = %s", mMime);
    return CODEC_TYPE_UNSUPPORTED_VIDEO;
}

// Turns the item's rotation angles into 0, 90, 180 or 270 degrees to add to the stored
// orientation. The z angle counts the opposite way from the result, so z = 90 gives 270 and z =
// -90 gives 90. A vector of the wrong length, or an angle between the listed steps, gives 0.
int32_t VideoTrack::userRotation(const std::vector<float>& rotation) {
    if (rotation.size() != InputVideoItem::kRotationCount) return 0;
    const float x = rotation[0];
    const float z = rotation[2];
    if (equal(x, 0)) {
        if (equal(z, 90)) return 270;
        if (equal(z, -90)) return 90;
        if (equal(z, -180)) return 180;
        return 0;
    }
    if (equal(x, 180) && equal(z, 0)) return 180;
    if (equal(x, 360)) return equal(z, 180) ? 180 : 0;
    return 0;
}

// Fills the description from file metadata, track metadata and the track format, in that order. A
// description the item already holds is updated in place; a new one is added to the item only at
// the very end, so a failed new one never reaches it.
bool VideoTrack::updateTrackInfo() {
    const int32_t trackIndex = mExtractor->getTrackIndex();
    std::shared_ptr<VideoTrackInfo> info = std::dynamic_pointer_cast<VideoTrackInfo>(mMediaItem->getTrackInfo(trackIndex));
    const bool found = info != nullptr;
    if (found) {
        MM_LOGD("[%s] %s track was already created. Track Index = %d", trackIndex);
    } else {
        info = std::make_shared<VideoTrackInfo>();
        info->mTrackID = trackIndex;
    }
    // After a failure mTrackInfo is null, and the format handlers test for that before they touch
    // the description.
    auto fail = [this]() {
        mTrackInfo.reset();
        return false;
    };
    info->mCodecType = getVideoCodecTypeFromMetaData();
    if (info->mCodecType == CODEC_TYPE_UNSUPPORTED_VIDEO) {
        MM_LOGE("[%s] %s invalid VideoCodecType From MetaData");
        return fail();
    }
    info->mIsVideo = true;
    sp<android::MetaData> fileMeta = mExtractor->getFileMeta();
    if (fileMeta == nullptr) {
        MM_LOGE("[%s] %s fail to get fileMeta ");
        return fail();
    }
    int32_t value = 0;
    info->mIsKVTL = fileMeta->findInt32('kvtl', &value) && value == 1;
    // A missing or negative value is stored as -1, so 0 remains a real value.
    info->mAuthor = fileMeta->findInt32('pdex', &value) && value >= 0 ? value : -1;
    MM_LOGD("[%s] %s trackInfo.mAuthor = %d mIsKVTL = %d", info->mAuthor, info->mIsKVTL ? 1 : 0);
    int64_t fileDurationUs = 0;
    // Stays 0 when the file has no duration; it serves below as the fallback for a track without
    // one.
    fileMeta->findInt64(android::kKeyDuration, &fileDurationUs);
    MM_LOGD("[%s] %s fileDurationUs = %ld ", static_cast<long>(fileDurationUs));
    const char* text = nullptr;
    if (fileMeta->findCString(android::kKeyMIMEType, &text) && text != nullptr) info->mFileMimeType = text;
    MM_LOGD("[%s] %s mFileMeta mimeType = %s", info->mFileMimeType.c_str());
    text = nullptr;
    if (fileMeta->findCString(android::kKeyWriter, &text) && text != nullptr) info->mBrandName = text;
    MM_LOGD("[%s] %s mBrandName = %s ", info->mBrandName.c_str());
    if (fileMeta->findInt32('ltyp', &value)) info->mLensType = value;
    if (fileMeta->findInt32('lnfl', &value)) info->mFocalLength = value;
    if (fileMeta->findInt32('lzfl', &value)) info->mZoomedFocalLength = value;
    MM_LOGD("[%s] %s lensType = %d, focalLength = %d, zoomedFocalLength = %d ", info->mLensType, info->mFocalLength,
            info->mZoomedFocalLength);
    if (mTrackMeta == nullptr) {
        MM_LOGE("[%s] %s fail to get mTrackMeta ");
        return fail();
    }
    // The context is held weakly. If it is already gone the track counts as not rewritable, and
    // both the codec data copy and the export orientation are skipped.
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    const bool rewritable = context && context->isRewritable();
    if (rewritable) {
        // Each of these codecs keeps its setup data under a different metadata key. 0 means there
        // is none to look for.
        uint32_t csdKey = 0;
        switch (info->mCodecType) {
            case CODEC_TYPE_MPEG4: csdKey = android::kKeyESDS; break;
            case CODEC_TYPE_H263: csdKey = android::kKeyD263; break;
            case CODEC_TYPE_AVC: csdKey = android::kKeyAVCC; break;
            case CODEC_TYPE_HEVC: csdKey = android::kKeyHVCC; break;
            default: break;
        }
        uint32_t type = 0;
        const void* data = nullptr;
        size_t size = 0;
        if (csdKey != 0 && mTrackMeta->findData(csdKey, &type, &data, &size)) {
            updateCsdFromTrackMeta(data, size);
            // This is the size of the record in bytes, not a number of records.
            info->mCsdCount = static_cast<int32_t>(size);
        }
    }
    // Width and height have to be read before setCrop, which derives the full-picture rectangle
    // from them when the track has no crop.
    mTrackMeta->findInt32(android::kKeyWidth, &info->mWidth);
    mTrackMeta->findInt32(android::kKeyHeight, &info->mHeight);
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const bool hasCrop = mTrackMeta->findRect(android::kKeyCropRect, &left, &top, &right, &bottom);
    if (!hasCrop) MM_LOGI("[%s] %s kKeyCropRect Failed resetting crop information");
    if (!setCrop(info.get(), hasCrop, left, top, right, bottom)) {
        MM_LOGE("[%s] %s refused crop (%d, %d, %d, %d)", left, top, right, bottom);
        return fail();
    }
    int64_t trackDurationUs = 0;
    mTrackMeta->findInt64(android::kKeyDuration, &trackDurationUs);
    if (trackDurationUs == 0) trackDurationUs = fileDurationUs;
    info->mDuration = static_cast<int32_t>(trackDurationUs / kUsPerMs);
    // The nominal rate, which the measured one below replaces when an MP4 carries both a duration
    // and a frame count of at least 1.
    mTrackMeta->findInt32(android::kKeyFrameRate, &info->mFramerate);
    int64_t actualDurationUs = 0, actualCount = 0;
    if (info->mFileMimeType == "video/mp4" && mTrackMeta->findInt64('acdr', &actualDurationUs) &&
        mTrackMeta->findInt64('acfc', &actualCount) && actualDurationUs >= 1 && actualCount >= 1) {
        info->mActaulFramerateUpdated = true;
        // Adding half the divisor rounds to the nearest whole rate: 300 frames in 10010000 us is
        // 29.97 and gives 30, where plain integer division would give 29. The check for at least 1
        // also keeps the divisor from being zero.
        info->mFramerate = static_cast<int32_t>((actualCount * kUsPerSecond + actualDurationUs / 2) / actualDurationUs);
        MM_LOGD("[%s] %s mActaulFramerateUpdated  aDurationUs = %ld, actualCount = %ld ",
                static_cast<long>(actualDurationUs), static_cast<long>(actualCount));
    }
    mTrackMeta->findInt32(android::kKeyRotation, &info->mOrientation);
    mTrackMeta->findInt32(android::kKeyColorFormat, &info->mColorFormat);
    if (rewritable && mVideoItem) {
        const int32_t user = userRotation(mVideoItem->getRotation());
        // The modulo keeps the sum below a full turn: a stored 90 plus a user rotation of 270
        // gives 0.
        const int32_t target = (info->mOrientation + user) % 360;
        if (std::shared_ptr<ExportInfo> exportInfo = context->getExportInfo()) exportInfo->setInputVideoOrientation(target);
        MM_LOGD("[%s] %s userRotation = %d, videoOrientation = %d, targetOrientation = %d ", user, info->mOrientation,
                target);
    }
    int32_t bits = 0;
    // The bit depth must be settled before the next call, because isHDRVideo rejects anything but
    // 10 bits.
    if (mTrackFormat != nullptr && mTrackFormat->findInt32("bits-per-sample", &bits)) info->mBitDepth = bits;
    info->mIsHDRVideo = isHDRVideo(static_cast<uint32_t>(info->mBitDepth), &info->mDisplayColorType);
    MM_LOGD("[%s] %s trackDurationUs = %ld ", static_cast<long>(trackDurationUs));
    MM_LOGD("[%s] %s trackInfo.mFramerate = %d, trackInfo.mOrientation = %d, trackInfo.mColorFormat= %d, "
            "mTrackInfo->mDisplayColorType = %d ",
            info->mFramerate, info->mOrientation, info->mColorFormat, info->mDisplayColorType);
    MM_LOGD("[%s] %s trackInfo.mWidth = %d, trackInfo.mHeight= %d ", info->mWidth, info->mHeight);
    MM_LOGD("[%s] %s trackInfo.cropInfo.cropWidth = %d, trackInfo.cropInfo.cropHeight= %d orientation = %d",
            info->cropInfo.cropWidth, info->cropInfo.cropHeight, info->mOrientation);
    // Bits per second of the item's bytes: its length inside a larger file, else the whole file; 64-bit math.
    int64_t bytes = mMediaItem->getFileLength();
    // getFileSize returns -1 when it fails; the check for at least 1 byte then leaves the bitrate
    // at 0.
    if (bytes <= 0) bytes = getFileSize(mMediaItem->getFilePath().c_str());
    const int64_t durationMs = trackDurationUs / kUsPerMs;
    int64_t bitrate = 0;
    // Multiplying before dividing keeps the precision: 12500000 bytes over 10000 ms gives 10000000
    // bits per second. A track shorter than 1 ms has durationMs 0 and is skipped, which avoids a
    // division by zero.
    if (bytes >= 1 && durationMs > 0) bitrate = bytes * kBitsPerByte * kUsPerMs / durationMs;
    // Clamped before narrowing, since a tiny duration can push the 64-bit result past the 32-bit
    // range.
    info->mBitrate = static_cast<int32_t>(std::min<int64_t>(bitrate, INT32_MAX));
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    // Only the presence of the entry counts; its content is not read here, just its size for the
    // log.
    info->mIs360Video = mTrackMeta->findData('360x', &type, &data, &size);
    if (info->mIs360Video) MM_LOGD("[%s] %s kKey360XMLDataSize %zu", size);
    info->mIsSlowMotion = mMediaItem->isSlowMotion();
    mTrackInfo = info;
    // A description that was found is already in the item's list and must not be added twice.
    if (!found) mMediaItem->addTrackInfo(info);
    return true;
}

// Reports HDR only for a 10-bit track whose format has all three color keys and BT.2020 primaries.
// The type is 1 for the ST 2084 curve and 2 for HLG. It is zeroed first, so every false return
// leaves 0 in it.
bool VideoTrack::isHDRVideo(uint32_t bitDepth, int32_t* type) {
    MM_LOGD_AS("isHDRVideo", "[%s] VideoTrack::%s isHDRVideo");
    *type = 0;
    int32_t standard = 0, transfer = 0, range = 0;
    if (bitDepth != static_cast<uint32_t>(kBitDepth10) || mTrackFormat == nullptr ||
        !mTrackFormat->findInt32("color-standard", &standard) || !mTrackFormat->findInt32("color-transfer", &transfer) ||
        !mTrackFormat->findInt32("color-range", &range)) {
        return false;
    }
    ColorAspects aspects{};
    if (ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, aspects) != android::OK ||
        aspects.mPrimaries != kCodecAspectBt2020) {
        return false;
    }
    if (aspects.mTransfer == kCodecTransferSt2084) {
        ALOGI("[%s] is hdr10", kLogModule);
        *type = 1;
        return true;
    }
    if (aspects.mTransfer == kCodecTransferHlg) {
        ALOGI("[%s] is hlg", kLogModule);
        *type = 2;
        return true;
    }
    return false;
}

// Second half of a format change, after notifyFormatChanged. A format that is refused raises an
// error on the track and leaves the description as it was, because the new values are checked in a
// local copy first.
void VideoTrack::handleFormatChanged(const sp<AMessage>& format) {
    if (!mTrackInfo || format == nullptr) return;
    int32_t width = 0, height = 0;
    if (!format->findInt32("width", &width) || !format->findInt32("height", &height) || width <= 0 || height <= 0) {
        // A codec format without a picture size fails the item, not the process.
        MM_LOGE("[%s] %s format without width and height refused");
        notifyError(kUnknownError);
        return;
    }
    VideoTrackInfo* info = mTrackInfo.get();
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    const bool hasCrop = format->findRect("crop", &left, &top, &right, &bottom);
    if (!hasCrop) MM_LOGI("[%s] %s Failed resetting crop information");
    // The new picture is assembled apart and published under the description's lock.
    VideoTrackInfo picture;
    picture.mWidth = width;
    picture.mHeight = height;
    // setCrop does not compare the far edges with the picture size, so that is done here. Edges
    // are inclusive, so right == width already lies one pixel outside.
    if ((hasCrop && (right >= width || bottom >= height)) || !setCrop(&picture, hasCrop, left, top, right, bottom)) {
        MM_LOGE("[%s] %s refused crop (%d, %d, %d, %d) of %d x %d", left, top, right, bottom, width, height);
        notifyError(kUnknownError);
        return;
    }
    // The decoder's looper set the colours when it told of this format; a format told since then set its own.
    int32_t generation = 0;
    // Suppose format A is stamped 1 and format B 2 before A is handled here. The counter then
    // reads 2, A is out of date, and its colours must not overwrite those of B, whose frames may
    // already be on their way out. A format without a stamp was not coloured earlier, so its
    // colours are applied now.
    if (!format->findInt32(kColorGenerationKey, &generation) || generation == mColorGeneration.load()) {
        applyColorKeys(format);
    }
    int32_t orientation = 0, primaries = 0, transfer = 0, range = 0, nits = 0;
    {
        // Size and crop change together under the lock, so a reader holding it never sees a new
        // width with an old crop. The other values are copied out so that the logging can happen
        // after the lock is released.
        std::lock_guard<std::mutex> l(info->pictureLock());
        info->mWidth = picture.mWidth;
        info->mHeight = picture.mHeight;
        info->cropInfo = picture.cropInfo;
        orientation = info->mOrientation;
        primaries = info->mColorAspect->mPrimaries;
        transfer = info->mColorAspect->mTransfer;
        range = info->mColorAspect->mRange;
        nits = info->mColorAspect->mColorNits;
    }
    MM_LOGD("[%s] %s finish width = %d, height = %d, cropWidth = %d, cropHeight =%d orientation = %d colorPrimaries = "
            "%d colorTransfer  = %d colorRange = %d, colorNits = %d",
            picture.mWidth, picture.mHeight, picture.cropInfo.cropWidth, picture.cropInfo.cropHeight, orientation,
            primaries, transfer, range, nits);
}

// Turns a format's color keys into codec-side codes, a display type and a brightness. It runs on
// the decoder's looper and also on the processor's thread, and needs mTrackInfo and the format to
// be non-null. The conversion is done between two short lock scopes, so the lock is not held
// during library calls or logging.
void VideoTrack::applyColorKeys(const sp<AMessage>& format) {
    VideoTrackInfo* info = mTrackInfo.get();
    int32_t standard = kDefaultStandard, range = kDefaultRange, transfer = kDefaultTransfer;
    format->findInt32("color-standard", &standard);
    format->findInt32("color-range", &range);
    format->findInt32("color-transfer", &transfer);
    // The colour codes only: the frame's HDR10+ record is the hand-out's.
    struct {
        int32_t mPrimaries, mTransfer, mRange, mColorNits;
    } aspect{};
    int32_t displayColorType = 0;
    {
        std::lock_guard<std::mutex> l(info->pictureLock());
        // The current type is the starting point: a BT.2020 format whose transfer is neither ST
        // 2084 nor HLG keeps it.
        displayColorType = info->mDisplayColorType;
    }
    ColorAspects aspects{};
    if (ColorUtils::convertPlatformColorAspectsToCodecAspects(range, standard, transfer, aspects) != android::OK) {
        MM_LOGE("[%s] %s Fail to convert ColorAspect = %d colorTransfer  = %d colorRange = %d", standard, transfer,
                range);
        // With no conversion available, the platform codes are stored as they came.
        aspect.mPrimaries = standard;
        aspect.mTransfer = transfer;
        aspect.mRange = range;
    } else {
        aspect.mPrimaries = aspects.mPrimaries;
        aspect.mTransfer = aspects.mTransfer;
        aspect.mRange = aspects.mRange;
    }
    // Without BT.2020 primaries the picture counts as SDR whatever its transfer says: type 0 and
    // 200 nits.
    if (aspect.mPrimaries != kCodecAspectBt2020) {
        displayColorType = 0;
        aspect.mColorNits = kSdrNits;
    } else {
        if (aspect.mTransfer == kCodecTransferSt2084) displayColorType = 1;
        if (aspect.mTransfer == kCodecTransferHlg) displayColorType = 2;
        sp<android::ABuffer> staticInfo;
        const int32_t nits = format->findBuffer("hdr-static-info", &staticInfo) ? getColorNits(staticInfo) : 0;
        // Zero and negative results both mean there is no usable brightness, so the default of
        // 1000 takes over.
        aspect.mColorNits = nits > 0 ? nits : kDefaultHdrNits;
    }
    std::lock_guard<std::mutex> l(info->pictureLock());
    // All values are published in one lock scope, so the type, the codes and the brightness always
    // belong to the same format.
    info->mDisplayColorType = displayColorType;
    info->mColorAspect->mPrimaries = aspect.mPrimaries;
    info->mColorAspect->mTransfer = aspect.mTransfer;
    info->mColorAspect->mRange = aspect.mRange;
    info->mColorAspect->mColorNits = aspect.mColorNits;
}

// Reads the peak content brightness from a static HDR record. The result is 0 when there is no
// usable record: a null buffer, a size other than 25 bytes or a type byte other than 0. The size
// is tested before the first byte is read, so an empty buffer is never dereferenced.
int32_t VideoTrack::getColorNits(const sp<android::ABuffer>& hdrStaticInfo) {
    if (hdrStaticInfo == nullptr || hdrStaticInfo->size() != kHdrStaticInfoBytes || hdrStaticInfo->data()[0] != 0) {
        return 0;
    }
    const uint8_t* d = hdrStaticInfo->data();
    // The values are little-endian: bytes 0xE8 0x03 at offset 21 give 0x03E8, which is 1000.
    const int32_t minLuminance = d[kMinLuminanceOffset] | (d[kMinLuminanceOffset + 1] << 8);
    const int32_t maxContentLight = d[kMaxContentLightOffset] | (d[kMaxContentLightOffset + 1] << 8);
    MM_LOGD_AS("getColorNits", "[%s] %s  minLuminance=%d , maxContentLight = %d", minLuminance, maxContentLight);
    // Both fields at zero mean the record was left blank. If only the content light is zero, the
    // default of 1000 is used instead.
    if (minLuminance == 0 && maxContentLight == 0) return 0;
    // Values above 32767 turn negative in the 16-bit cast, and applyColorKeys then falls back to
    // its default: 40000 becomes -25536 and so ends as 1000 nits.
    const int32_t nits = maxContentLight == 0 ? kDefaultHdrNits : static_cast<int16_t>(maxContentLight);
    MM_LOGD_AS("getColorNits", "[%s] %s  staticMetaColorNit = %d ", nits);
    return nits;
}

// Copies the strong pointer under the lock. The caller can then use the decoder without the lock,
// and it stays alive even if release runs meanwhile.
sp<MediaDecoder> VideoTrack::decoder() const {
    std::lock_guard<std::mutex> l(mDecoderLock);
    return mDecoder;
}

// Gives 0 when there is no decoder, so that case looks the same as one that has decoded nothing
// yet.
uint64_t VideoTrack::decodedFrameCount() {
    sp<MediaDecoder> current = decoder();
    return current != nullptr ? current->decodedFrameCount() : 0;
}

// Holds the lock that decoder() takes, so no caller can copy the pointer halfway through the
// release. The mutex is not recursive: nothing that MediaTrack::release calls on this thread may
// go through decoder().
void VideoTrack::release() {
    std::lock_guard<std::mutex> l(mDecoderLock);
    MediaTrack::release();
}

// Arranges for the task to be posted once a frame can be had. A false return for a missing decoder
// means nothing was registered and no wake-up will come from here.
bool VideoTrack::wakeOnNextFrame(const std::shared_ptr<VUVurevoruvo::Task>& task) {
    sp<MediaDecoder> current = decoder();
    if (current == nullptr) return false;
    // A frame that a peek keeps is ready too.
    if (task && hasKeptFrameOutput()) {
        // The kept frame already satisfies the wait, so the task is posted directly and the
        // decoder is given null in its place.
        current->wakeOnOutput(nullptr);
        task->post();
        return true;
    }
    return current->wakeOnOutput(task);
}

// Takes the next chunk from the decoder, tags it with the layer's ID and may remember it as first
// or last frame. Null means there is no decoder or it has nothing to hand out now; it does not
// mean the end of the stream, which arrives as a chunk with its own flag.
std::shared_ptr<OutputChunk> VideoTrack::pullFrameOutput() {
    sp<MediaDecoder> current = decoder();
    if (current == nullptr) return nullptr;
    std::shared_ptr<OutputChunk> chunk = current->getOutputBuffer();
    if (!chunk) return nullptr;
    std::shared_ptr<InputMediaLayer> layer = mMediaItem ? mMediaItem->getParent().lock() : nullptr;
    if (layer) chunk->layerIndex = layer->getID();
    std::shared_ptr<MultimediaContext> context = mContext.lock();
    // A remembered chunk holds a reference, and its decoder buffer goes back only when the last
    // reference is dropped, so chunks are kept only with at least two graphic buffers.
    if (context && context->getNumOfGraphicBuffers() >= 2) {
        // The qualified call goes straight to the base class and avoids the log line that this
        // class's override would write for each chunk.
        if (!MediaTrack::getFirstFrameOutput()) setFirstFrameOutput(chunk);
        // End of stream and padding chunks have no picture, so they must not replace the last real
        // frame. The first frame is stored without this test.
        if (chunk->flags != OutputChunk::kFlagEos && chunk->flags != OutputChunk::kFlagPadding &&
            chunk->flags != OutputChunk::kFlagEndPadding) {
            setLastFrameOutput(chunk);
        }
    }
    return chunk;
}

// The stored chunk comes from the base class; the override only logs its time, and null passes
// through unchanged.
std::shared_ptr<OutputChunk> VideoTrack::getFirstFrameOutput() {
    std::shared_ptr<OutputChunk> chunk = MediaTrack::getFirstFrameOutput();
    if (chunk) MM_LOGD("[%s] %s enter. outputChunk timeStamp = %ld", static_cast<long>(chunk->absoluteTimeMs));
    return chunk;
}

std::shared_ptr<OutputChunk> VideoTrack::getLastFrameOutput() {
    std::shared_ptr<OutputChunk> chunk = MediaTrack::getLastFrameOutput();
    if (chunk) MM_LOGD("[%s] %s enter. outputChunk timeStamp = %ld", static_cast<long>(chunk->absoluteTimeMs));
    return chunk;
}

void VideoTrack::notifyFormatChanged(const sp<AMessage>& format) {
    mFormat = format;
    // The decoder hands out this format's frames before the processor's thread handles the change: their colours
    // are set here, on the decoder's looper, ahead of them. A format without a picture size is left to that
    // handling, which refuses it.
    int32_t width = 0, height = 0;
    if (mTrackInfo && format != nullptr && format->findInt32("width", &width) && format->findInt32("height", &height) &&
        width > 0 && height > 0) {
        // fetch_add returns the old count, so adding one gives this format its own number. The
        // counter moves before the colours are written, so an older format still waiting in
        // handleFormatChanged already fails its comparison. The stamp travels inside the message
        // itself.
        format->setInt32(kColorGenerationKey, mColorGeneration.fetch_add(1) + 1);
        applyColorKeys(format);
    }
    const int32_t trackId = mTrackInfo ? mTrackInfo->mTrackID : -1;
    // Inside a group the change is passed up with the track's ID attached, so the group can tell
    // which track it came from. The early return keeps it from being posted a second time here.
    if (std::shared_ptr<MediaTrack> group = container()) {
        MM_LOGD("[%s] %s format changed trackId(%d)", trackId);
        format->setInt32("trackId", trackId);
        group->notifyFormatChanged(format);
        return;
    }
    postFormatChanged(format, trackId);
}

// Null when there is no decoder, so callers have to check the result.
sp<AMessage> VideoTrack::getObserver() {
    sp<MediaDecoder> current = decoder();
    if (current == nullptr) {
        MM_LOGE("[%s] %s decoder doesn't exist");
        return nullptr;
    }
    return current->getObserver();
}

// Size in bytes, or -1 for a null path or a failed stat. An empty file gives 0, which the bitrate
// calculation treats like a failure.
int64_t VideoTrack::getFileSize(const char* path) {
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) {
        MM_LOGE_AS("getFileSize", "[%s] %s FILE is nullptr ");
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

}  // namespace ROVivazevazo
