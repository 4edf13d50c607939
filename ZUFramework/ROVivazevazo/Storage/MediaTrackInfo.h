// Track descriptions: what one video or audio track of a media file is, or what an exported track must be.
// Plain records held by shared pointer and shared between the export settings, the items, the tracks, the
// decoders, the encoder and the analysis; their users read and write the fields directly on their own threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ROVivazevazo/Common/ColorAspect.h"

namespace ROVivazevazo {

enum CodecType : int32_t {
    CODEC_TYPE_MPEG4 = 1,
    CODEC_TYPE_H263 = 2,
    CODEC_TYPE_AVC = 3,
    CODEC_TYPE_RAW_VIDEO = 4,
    CODEC_TYPE_WMV = 5,
    CODEC_TYPE_WMV1 = 6,
    CODEC_TYPE_WMV2 = 7,
    CODEC_TYPE_WMV3 = 8,
    CODEC_TYPE_VC1 = 9,
    CODEC_TYPE_MP43 = 28,
    CODEC_TYPE_SORENSON_H263 = 29,
    CODEC_TYPE_HEVC = 30,
    CODEC_TYPE_VP8 = 31,
    CODEC_TYPE_VP9 = 32,
    CODEC_TYPE_UNSUPPORTED_VIDEO = 34,
    CODEC_TYPE_UNSUPPORTED_AUDIO = 35,
    CODEC_TYPE_NONE = 36,
};

// Reference stream whose size and bitrate the video encoder uses to choose the output bitrate.
class ContentReferenceInfo {
public:
    ContentReferenceInfo() = default;
    ContentReferenceInfo(int width, int height, int bitrate) : mWidth(width), mHeight(height), mBitrate(bitrate) {}

    int getWidth() const { return mWidth; }
    void setWidth(int width) { mWidth = width; }
    int getHeight() const { return mHeight; }
    void setHeight(int height) { mHeight = height; }
    // Bits per second.
    int getBitrate() const { return mBitrate; }
    void setBitrate(int bitrate) { mBitrate = bitrate; }

private:
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBitrate = 0;
};

class MediaTrackInfo {
public:
    static constexpr int32_t kDefaultByteDepth = 2;

    virtual ~MediaTrackInfo() = default;

    int32_t mTrackID = 0;                // index of the track in its file
    int32_t mCodecType = CODEC_TYPE_NONE;
    int32_t mDuration = 0;               // ms
    int32_t mBitrate = 0;                // bits per second
    bool mIsVideo = false;
    std::string mFileMimeType;           // container MIME type, such as "video/mp4"
    int32_t mByteDepth = kDefaultByteDepth;  // bytes per decoded sample
};

class VideoTrackInfo : public MediaTrackInfo {
public:
    static constexpr int32_t kDefaultBitDepth = 8;
    static constexpr int32_t kUnknown = -1;
    static constexpr int32_t kDefaultBframeEncodeType = 2;

    struct CropInfo {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        int32_t cropWidth = 0;
        int32_t cropHeight = 0;
    };

    // Guards the picture fields a decoder's format change rewrites (size, crop, colour type and colour record)
    // while the frame hand-out reads them on another thread.
    // A copied description gets a lock of its own.
    class PictureLock {
    public:
        PictureLock() = default;
        PictureLock(const PictureLock&) {}
        PictureLock& operator=(const PictureLock&) { return *this; }
        std::mutex& get() { return mMutex; }

    private:
        std::mutex mMutex;
    };

    VideoTrackInfo()
        : mColorAspect(std::make_shared<ZUCommon::ColorAspect>()),
          mReferenceInfo(std::make_shared<ContentReferenceInfo>()) {}

    std::mutex& pictureLock() const { return mPictureLock.get(); }

    int32_t mContentOriginType = 0;
    int32_t mColorFormat = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mFramerate = 0;
    int32_t mOrientation = 0;            // degrees
    int32_t mBitDepth = kDefaultBitDepth;
    int32_t mAuthor = kUnknown;          // 'pdex'; negative when absent
    int32_t mRecordingMode = 0;
    bool mIsHDRVideo = false;            // output: 10-bit HDR HEVC
    bool mIsSlowMotion = false;
    bool mIsKVTL = false;
    bool mIs360Video = false;
    CropInfo cropInfo;
    int32_t mDisplayColorType = 0;       // 0 SDR, 1 HDR10, 2 HLG
    std::shared_ptr<ZUCommon::ColorAspect> mColorAspect;
    std::string mBrandName;
    int32_t mCsdCount = 0;               // codec-specific-data buffers of the video track
    int32_t mLensType = kUnknown;
    int32_t mFocalLength = kUnknown;
    int32_t mZoomedFocalLength = kUnknown;
    int32_t mBframeEncodeType = kDefaultBframeEncodeType;
    std::shared_ptr<ContentReferenceInfo> mReferenceInfo;
    bool mActaulFramerateUpdated = false;  // frame rate from the actual frame count and duration

private:
    mutable PictureLock mPictureLock;
};

class AudioTrackInfo : public MediaTrackInfo {
public:
    static constexpr int32_t kDefaultChannelCount = 2;
    static constexpr int32_t kDefaultSampleRateHz = 48000;

    int32_t mNumOfChannel = kDefaultChannelCount;
    int32_t mSamplingFreq = kDefaultSampleRateHz;  // Hz
    int32_t mTimeScale = 0;           // 'tmsl', or the sample rate when the file has none
    bool mIsTimeScaleFromTrack = false;  // the time scale came from the track's 'tmsl'
};

}  // namespace ROVivazevazo
