// Export settings with the description of the export's source and the reference stream. Filled by the Java
// bridge, handed to the multimedia engine by the controller; the player fills the source description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editmodel/ZuCoreTypes.h"

namespace ZUCore {

// The reference stream for the export bitrate.
class ContentReferenceInfo {
public:
    ContentReferenceInfo() = default;
    // All three parameters are ints, so swapped arguments compile without complaint; the order is
    // width, height, bitrate.
    ContentReferenceInfo(int width, int height, int bitrate) : mWidth(width), mHeight(height), mBitrate(bitrate) {}

    void setWidth(int width) { mWidth = width; }
    int getWidth() const { return mWidth; }
    void setHeight(int height) { mHeight = height; }
    int getHeight() const { return mHeight; }
    void setBitrate(int bitrate) { mBitrate = bitrate; }
    int getBitrate() const { return mBitrate; }

private:
    int mWidth = 0;
    int mHeight = 0;
    int mBitrate = 0;
};

// The source file of an export; the integer codes are those of the media metadata the player reads.
class OriginalInfo {
public:
    // Starting value of the author, lens type and both focal lengths only. Sizes, rates and colour
    // codes start at 0 instead, so a test for an unset value depends on the field.
    static constexpr int kUnknown = -1;
    static constexpr int kDefaultColorNits = 200;
    static constexpr int kDefaultBitDepth = 8;

    // The setters of this class store what they get without range checks or adjusting other
    // fields, so keeping the values consistent is up to the code that fills the record.
    void setVideoCodecType(VideoCodecType type) { mVideoCodecType = type; }
    VideoCodecType getVideoCodecType() const { return mVideoCodecType; }
    void setWidth(int width) { mWidth = width; }
    int getWidth() const { return mWidth; }
    void setHeight(int height) { mHeight = height; }
    int getHeight() const { return mHeight; }
    // Inside the body the parameter hides the getter of the same name, so the argument is what
    // gets stored.
    void setIs360Video(bool is360Video) { mIs360Video = is360Video; }
    bool is360Video() const { return mIs360Video; }
    void setIsKvtl(bool isKvtl) { mIsKvtl = isKvtl; }
    bool isKvtl() const { return mIsKvtl; }
    void setAuthor(int author) { mAuthor = author; }
    int getAuthor() const { return mAuthor; }
    void setFrameRate(int frameRate) { mFrameRate = frameRate; }
    int getFrameRate() const { return mFrameRate; }
    void setVideoBitrate(int bitrate) { mVideoBitrate = bitrate; }
    int getVideoBitrate() const { return mVideoBitrate; }
    void setAudioBitrate(int bitrate) { mAudioBitrate = bitrate; }
    int getAudioBitrate() const { return mAudioBitrate; }
    // Primaries, transfer and range are independent raw ints. Setting them does not change
    // mContentColorType, which has to be set separately.
    void setColorPrimaries(int value) { mColorPrimaries = value; }
    int getColorPrimaries() const { return mColorPrimaries; }
    void setColorTransfer(int value) { mColorTransfer = value; }
    int getColorTransfer() const { return mColorTransfer; }
    void setColorRange(int value) { mColorRange = value; }
    int getColorRange() const { return mColorRange; }
    void setColorNits(int value) { mColorNits = value; }
    int getColorNits() const { return mColorNits; }
    void setBrandName(const std::string& name) { mBrandName = name; }
    const std::string& getBrandName() const { return mBrandName; }
    void setMimeType(const std::string& mimeType) { mMimeType = mimeType; }
    const std::string& getMimeType() const { return mMimeType; }
    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }
    void setIsAudioEnabled(bool enabled) { mIsAudioEnabled = enabled; }
    bool isAudioEnabled() const { return mIsAudioEnabled; }
    // Kept in 64 bits, and no unit is fixed here, so writer and reader must agree on one.
    void setSyncStartTime(int64_t time) { mSyncStartTime = time; }
    int64_t getSyncStartTime() const { return mSyncStartTime; }
    void setIsSlowMotion(bool isSlowMotion) { mIsSlowMotion = isSlowMotion; }
    bool isSlowMotion() const { return mIsSlowMotion; }
    void setContentColorType(ContentColorType type) { mContentColorType = type; }
    ContentColorType getContentColorType() const { return mContentColorType; }
    void setBitDepth(int bitDepth) { mBitDepth = bitDepth; }
    int getBitDepth() const { return mBitDepth; }
    void setLensType(int lensType) { mLensType = lensType; }
    int getLensType() const { return mLensType; }
    void setFocalLength(int focalLength) { mFocalLength = focalLength; }
    int getFocalLength() const { return mFocalLength; }
    void setZoomedFocalLength(int focalLength) { mZoomedFocalLength = focalLength; }
    int getZoomedFocalLength() const { return mZoomedFocalLength; }

private:
    // Enum members need an explicit start value, because a default-initialized object would
    // otherwise hold an indeterminate one.
    VideoCodecType mVideoCodecType = VIDEO_CODEC_AVC;
    int mWidth = 0;
    int mHeight = 0;
    bool mIs360Video = false;
    bool mIsKvtl = false;
    int mAuthor = kUnknown;
    int mFrameRate = 0;
    int mVideoBitrate = 0;
    int mAudioBitrate = 0;
    int mColorPrimaries = 0;
    int mColorTransfer = 0;
    int mColorRange = 0;
    // Starts at 200 and not at 0, so a record whose nits were never set still reports a usable
    // number and cannot be told from one set to 200.
    int mColorNits = kDefaultColorNits;
    std::string mBrandName;
    std::string mMimeType;
    std::string mFilePath;
    bool mIsAudioEnabled = false;
    int64_t mSyncStartTime = 0;
    bool mIsSlowMotion = false;
    ContentColorType mContentColorType = CONTENT_COLOR_SDR;
    int mBitDepth = kDefaultBitDepth;
    int mLensType = kUnknown;
    int mFocalLength = kUnknown;
    int mZoomedFocalLength = kUnknown;
};

// Holds the output settings by value and the two description records through shared pointers.
// Copying an ExportInfo therefore copies the settings but shares the records: a change to the
// source description through one copy is seen through the other.
class ExportInfo {
public:
    // Negative because 0 is a valid file descriptor.
    static constexpr int kNoFd = -1;
    // Depth of the output, separate from the source's depth in OriginalInfo; setting one leaves
    // the other alone.
    static constexpr int kDefaultBitDepth = 8;

    ExportInfo() = default;
    // Takes three ints in the order width, height, descriptor; everything else keeps its default,
    // and both records stay null.
    ExportInfo(int width, int height, int fd) : mWidth(width), mHeight(height), mFd(fd) {}

    void setWidth(int width) { mWidth = width; }
    int getWidth() const { return mWidth; }
    void setHeight(int height) { mHeight = height; }
    int getHeight() const { return mHeight; }
    // Only the number is stored. The class neither duplicates nor closes the descriptor, also when
    // it is replaced or the object is destroyed, so its lifetime is managed outside.
    void setFd(int fd) { mFd = fd; }
    int getFd() const { return mFd; }
    void setBitDepth(int bitDepth) { mBitDepth = bitDepth; }
    int getBitDepth() const { return mBitDepth; }
    void setFrameRate(int frameRate) { mFrameRate = frameRate; }
    int getFrameRate() const { return mFrameRate; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    int getOrientation() const { return mOrientation; }
    void setVideoCodecType(VideoCodecType type) { mVideoCodecType = type; }
    VideoCodecType getVideoCodecType() const { return mVideoCodecType; }
    void setRecordingMode(int mode) { mRecordingMode = mode; }
    int getRecordingMode() const { return mRecordingMode; }
    void setVideoBitrate(int bitrate) { mVideoBitrate = bitrate; }
    int getVideoBitrate() const { return mVideoBitrate; }
    void setAudioBitrate(int bitrate) { mAudioBitrate = bitrate; }
    int getAudioBitrate() const { return mAudioBitrate; }
    void setFrameworkType(int type) { mFrameworkType = type; }
    int getFrameworkType() const { return mFrameworkType; }
    void setPreserveAudio(bool preserve) { mPreserveAudio = preserve; }
    bool getPreserveAudio() const { return mPreserveAudio; }
    void setRewriteMode(bool rewrite) { mRewriteMode = rewrite; }
    bool getRewriteMode() const { return mRewriteMode; }
    void setContentColorType(ContentColorType type) { mContentColorType = type; }
    // Returns a reference to the member, unlike the other enum getters: a caller that binds it
    // sees later changes and must not use it after this object is gone. Copy the value to keep it.
    const ContentColorType& getContentColorType() const { return mContentColorType; }
    void setBframeEncodeType(FrameEncodeType type) { mBframeEncodeType = type; }
    FrameEncodeType getBframeEncodeType() const { return mBframeEncodeType; }
    void setContentOriginType(ContentOriginType type) { mContentOriginType = type; }
    ContentOriginType getContentOriginType() const { return mContentOriginType; }

    // Replace the held record by a new default one.
    void createOriginalInfo() { mOriginalInfo = std::make_shared<OriginalInfo>(); }
    // Null until createOriginalInfo has been called, so call that before filling the record. The
    // reference is to the member pointer itself and follows a replacement; a copied shared pointer
    // keeps the earlier record alive.
    const std::shared_ptr<OriginalInfo>& getOriginalInfo() const { return mOriginalInfo; }
    // Separate from createOriginalInfo: creating one record leaves the other as it was, possibly
    // null.
    void createReferenceInfo() { mReferenceInfo = std::make_shared<ContentReferenceInfo>(); }
    const std::shared_ptr<ContentReferenceInfo>& getReferenceInfo() const { return mReferenceInfo; }

private:
    int mWidth = 0;
    int mHeight = 0;
    // With the default constructor this stays -1 until setFd is called, so -1 tells that no
    // descriptor was given.
    int mFd = kNoFd;
    int mBitDepth = kDefaultBitDepth;
    int mFrameRate = 0;
    int mOrientation = 0;
    VideoCodecType mVideoCodecType = VIDEO_CODEC_AVC;
    int mRecordingMode = 0;
    int mVideoBitrate = 0;
    int mAudioBitrate = 0;
    // Empty at first, so having no source description differs from having one with default values.
    std::shared_ptr<OriginalInfo> mOriginalInfo;
    int mFrameworkType = 0;
    // The one flag in these classes that starts as true; audio preservation has to be switched off
    // explicitly.
    bool mPreserveAudio = true;
    bool mRewriteMode = false;
    ContentColorType mContentColorType = CONTENT_COLOR_SDR;
    FrameEncodeType mBframeEncodeType = kDefaultFrameEncodeType;
    // The cast is needed because C++ does not convert an int to an enum implicitly.
    ContentOriginType mContentOriginType = static_cast<ContentOriginType>(0);
    std::shared_ptr<ContentReferenceInfo> mReferenceInfo;
};

}  // namespace ZUCore
