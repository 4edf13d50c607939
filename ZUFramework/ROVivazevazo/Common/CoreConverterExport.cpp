// Turns an export request from the editor into the OUTPUT and INPUT track infos held by the
// context's ExportInfo. The request is first described as a fresh output track, which is stored
// when there is none yet and takes the place of a stored one that differs. The input track, the
// rewrite settings and the source's audio bitrate come from the request's original info and are
// filled only while no input track is stored. A false result does not undo the output part, which
// may already be in place.
#define LOG_TAG "MediaCoreConverter"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Storage/ExportInfo.h"
#include "editmodel/ExportInfo.h"

namespace ROVivazevazo {

namespace {

constexpr int kHdrBitDepth = 10;
constexpr int kOutputAuthor = 8;
constexpr int kFrameworkWithoutInput = 1;
// The index is the editor's codec number: 0 and 2 give AVC, 1 gives HEVC and 3 the unsupported
// type.
constexpr int32_t kCodecTable[] = {CODEC_TYPE_AVC, CODEC_TYPE_HEVC, CODEC_TYPE_AVC, CODEC_TYPE_UNSUPPORTED_VIDEO};

std::shared_ptr<VideoTrackInfo> outputDescription(const ZUCore::ExportInfo& e) {
    auto out = std::make_shared<VideoTrackInfo>();
    out->mWidth = e.getWidth();
    out->mHeight = e.getHeight();
    out->mBitDepth = e.getBitDepth();
    out->mCodecType = CoreConverter::convertVideoCodecType(e.getVideoCodecType());
    out->mDisplayColorType = e.getContentColorType();
    // Reads the three fields set above, so it has to stay below them. All three conditions must
    // hold: a 10-bit HEVC track with colour type 0 is not HDR, nor is a 10-bit AVC one.
    out->mIsHDRVideo = out->mBitDepth == kHdrBitDepth && out->mDisplayColorType != 0 && out->mCodecType == CODEC_TYPE_HEVC;
    out->mFramerate = e.getFrameRate();
    out->mAuthor = kOutputAuthor;
    out->mOrientation = e.getOrientation();
    out->mRecordingMode = e.getRecordingMode();
    out->mBitrate = e.getVideoBitrate();
    out->mBframeEncodeType = e.getBframeEncodeType();
    out->mContentOriginType = e.getContentOriginType();
    // VideoTrackInfo must bring its own mReferenceInfo object, since this code only fills it. With
    // no reference in the request its initial values stay and take part in sameOutput.
    if (const auto& reference = e.getReferenceInfo()) {
        out->mReferenceInfo->setWidth(reference->getWidth());
        out->mReferenceInfo->setHeight(reference->getHeight());
        out->mReferenceInfo->setBitrate(reference->getBitrate());
    }
    return out;
}

// Compares the fields that come from the request. mAuthor is a constant in outputDescription and
// mIsHDRVideo follows from bit depth, colour type and codec, so neither needs a test. A field
// added to outputDescription has to be added here too, or a change in it alone goes unnoticed.
bool sameOutput(const VideoTrackInfo& a, const VideoTrackInfo& b) {
    return a.mWidth == b.mWidth && a.mHeight == b.mHeight && a.mBitDepth == b.mBitDepth &&
           a.mCodecType == b.mCodecType && a.mDisplayColorType == b.mDisplayColorType && a.mFramerate == b.mFramerate &&
           a.mOrientation == b.mOrientation && a.mRecordingMode == b.mRecordingMode && a.mBitrate == b.mBitrate &&
           a.mBframeEncodeType == b.mBframeEncodeType && a.mContentOriginType == b.mContentOriginType &&
           a.mReferenceInfo->getWidth() == b.mReferenceInfo->getWidth() &&
           a.mReferenceInfo->getHeight() == b.mReferenceInfo->getHeight() &&
           a.mReferenceInfo->getBitrate() == b.mReferenceInfo->getBitrate();
}

}  // namespace

// Numbers outside the table fall back to AVC, not to the unsupported type: 3 gives
// CODEC_TYPE_UNSUPPORTED_VIDEO, while -1 and 4 give CODEC_TYPE_AVC. The bound follows the size of
// the table.
int32_t CoreConverter::convertVideoCodecType(int videoCodecType) {
    if (videoCodecType < 0 || videoCodecType >= static_cast<int>(sizeof(kCodecTable) / sizeof(kCodecTable[0]))) {
        return CODEC_TYPE_AVC;
    }
    return kCodecTable[videoCodecType];
}

bool CoreConverter::convert(const std::shared_ptr<ZUCore::ExportInfo>& e) {
    auto context = mContext.lock();
    auto x = context ? context->getExportInfo() : nullptr;
    if (!x || !e) return false;
    auto output = x->getVideoTrackInfo(ExportInfo::OUTPUT);
    auto fresh = outputDescription(*e);
    // Stays false when there is no output yet, which tells a first export from a replaced one
    // further down. The same settings with fd 40 after fd 38 count as changed.
    const bool changed = output && (x->getExportFd() != e->getFd() || x->getFrameworkType() != e->getFrameworkType() ||
                                    x->getRewriteMode() != e->getRewriteMode() || !sameOutput(*output, *fresh));
    if (output && !changed) {
        MM_LOGD_AS("convert", "[%s] %s Export info already exists : id = %d", e->getFd());
    } else {
        // Tested before the first setter, so a rejected request leaves the stored export as it
        // was.
        if (e->getFd() < 0) {
            MM_LOGE_AS("convert", "[%s] %s fd can't be negative =  %d", e->getFd());
            return false;
        }
        if (changed) MM_LOGI_AS("convert", "[%s] %s export settings changed, output replaced : fd = %d", e->getFd());
        x->setExportFd(e->getFd());
        x->setFrameworkType(e->getFrameworkType());
        x->setEnableAudioTrack(e->getPreserveAudio());
        x->setRewriteMode(e->getRewriteMode());
        MM_LOGD_AS("convert",
                   "[%s] %s end [ outputTrackInfo ] width: %d, height: %d, bitdepth :%d, codectype: %d, displaycolor: "
                   "%d, framerate: %d, orientation: %d, recordingmode :%d, bitrate :%d, HDRVideo : %d,BframeMode : %d, "
                   "ContentOrigin : %d, referenceBitrate  : %d",
                   fresh->mWidth, fresh->mHeight, fresh->mBitDepth, fresh->mCodecType, fresh->mDisplayColorType,
                   fresh->mFramerate, fresh->mOrientation, fresh->mRecordingMode, fresh->mBitrate, fresh->mIsHDRVideo,
                   fresh->mBframeEncodeType, fresh->mContentOriginType, fresh->mReferenceInfo->getBitrate());
        if (changed) {
            x->replaceOutputVideoTrackInfo(fresh);
        } else {
            x->setVideoTrackInfo(ExportInfo::OUTPUT, fresh);
        }
    }

    // The input track is built once: a later request may replace the output above, but it ends
    // here without touching the input or the rewrite decision.
    if (x->getVideoTrackInfo(ExportInfo::INPUT)) {
        MM_LOGD_AS("convert", "[%s] %s Export inputTrackInfo already exists ");
        return true;
    }
    const auto& o = e->getOriginalInfo();
    if (!o) {
        MM_LOGD_AS("convert", "[%s] %s OriginalInfo is not exist");
        return false;
    }
    // Narrows the preserve-audio choice: a request that keeps audio from a source without any ends
    // with the audio track disabled.
    if (e->getPreserveAudio()) x->setEnableAudioTrack(o->isAudioEnabled());
    // For this framework type the output stays stored, no input track follows and the caller gets
    // false.
    if (e->getFrameworkType() == kFrameworkWithoutInput) return false;

    auto input = std::make_shared<VideoTrackInfo>();
    input->mWidth = o->getWidth();
    input->mHeight = o->getHeight();
    input->mAuthor = o->getAuthor();
    input->mIsKVTL = o->isKvtl();
    input->mColorAspect->mPrimaries = o->getColorPrimaries();
    input->mColorAspect->mTransfer = o->getColorTransfer();
    input->mColorAspect->mRange = o->getColorRange();
    input->mFramerate = o->getFrameRate();
    input->mColorAspect->mColorNits = o->getColorNits();
    input->mBitrate = o->getVideoBitrate();
    input->mBrandName = o->getBrandName();
    input->mCodecType = convertVideoCodecType(o->getVideoCodecType());
    input->mFileMimeType = o->getMimeType();
    input->mIsSlowMotion = o->isSlowMotion();
    input->mBitDepth = o->getBitDepth();
    input->mLensType = o->getLensType();
    input->mFocalLength = o->getFocalLength();
    input->mZoomedFocalLength = o->getZoomedFocalLength();
    MM_LOGD_AS("convert",
               "[%s] %s end [ inputTrackInfo ] width: %d, height: %d, author :%d, kvtl: %d, bitrate :%d, isAudioEnabled "
               ": %d, mCodecType : %d, isSlowMotion : %d, colorNits : %d",
               input->mWidth, input->mHeight, input->mAuthor, input->mIsKVTL, input->mBitrate, o->isAudioEnabled(),
               input->mCodecType, input->mIsSlowMotion, input->mColorAspect->mColorNits);
    x->setVideoTrackInfo(ExportInfo::INPUT, input);

    // Called once both track infos are stored. The sync start time is passed on only when
    // isRewritable holds afterwards.
    x->setRewritableByTrackInfo(e->getWidth(), e->getHeight(), o->getFilePath());
    if (x->isRewritable()) x->setRewriteStartTime(o->getSyncStartTime());

    // The source's audio bitrate is recorded only for KVTL input with a non-negative author, and
    // an audio track already present is kept.
    if (input->mIsKVTL && input->mAuthor >= 0) {
        if (x->getAudioTrackInfo(ExportInfo::INPUT)) {
            MM_LOGD_AS("convert", "[%s] %s Export inputAudioTrackInfo already exists ");
        } else {
            auto audio = std::make_shared<AudioTrackInfo>();
            audio->mBitrate = o->getAudioBitrate();
            MM_LOGD_AS("convert", "[%s] %s end [ inputAudioTrackInfo ] bitrate :%d ", audio->mBitrate);
            x->setAudioTrackInfo(ExportInfo::INPUT, audio);
        }
    }
    return true;
}

}  // namespace ROVivazevazo
