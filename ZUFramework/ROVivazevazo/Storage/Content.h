// Contents of the multimedia timeline: the media behind items. Made and updated by the converter on the
// "RoVivazevazo" thread and held by the content manager and the items that use them; other threads read them
// through their items. The dirty flag is atomic because the items clear it on the player's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ROVivazevazo/Storage/AudioSegment.h"

namespace ROVivazevazo {

// Multimedia content types.
enum MultimediaContentType : int32_t {
    CONTENT_TYPE_NONE = 0,
    CONTENT_TYPE_VIDEO = 1,
    CONTENT_TYPE_AUDIO = 2,
    CONTENT_TYPE_FRAGMENT_AUDIO = 3,
    CONTENT_TYPE_IMAGE = 4,
    CONTENT_TYPE_PORTRAIT_VIDEO = 5,
};

// Slow-motion description of a recording; all zero unless the video is slow motion.
struct SlowVideoInfo {
    int32_t inputFrameRate = 0;
    int32_t captureFrameRate = 0;
    int32_t numOfSvcLayer = 0;
    int64_t superSlowStartTime = 0;
    int64_t superSlowEndTime = 0;

    bool operator==(const SlowVideoInfo& o) const {
        return inputFrameRate == o.inputFrameRate && captureFrameRate == o.captureFrameRate &&
               numOfSvcLayer == o.numOfSvcLayer && superSlowStartTime == o.superSlowStartTime &&
               superSlowEndTime == o.superSlowEndTime;
    }
    bool operator!=(const SlowVideoInfo& o) const { return !(*this == o); }
};

// What a conversion found; passed to updateDirty before the values are stored.
struct ContentDirtyParam {
    std::string filePath;
};

struct VideoDirtyParam : ContentDirtyParam {
    bool isSlowMotion = false;
    int32_t recordingMode = 0;
    int32_t frameRate = 0;
    SlowVideoInfo slowVideoInfo;
    // The byte range and the colour type change what plays too.
    int64_t fileOffset = 0;
    int64_t fileLength = 0;
    int32_t colorType = 0;
};

struct FragmentAudioDirtyParam : ContentDirtyParam {
    std::string introPath;
    std::string outroPath;
    int64_t introDuration = 0;
    int64_t outroDuration = 0;
    std::shared_ptr<std::vector<int64_t>> bodyDurations;
    std::shared_ptr<std::vector<std::string>> bodyPaths;
};

class Content {
public:
    static constexpr int32_t kDefaultSampleRateHz = 48000;
    static constexpr int32_t kDefaultChannelCount = 2;
    static constexpr int32_t kDefaultPcmSizeBytes = 2;

    Content() : Content(CONTENT_TYPE_NONE) {}
    virtual ~Content() = default;
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    // Sets the dirty flag when the media description differs; never clears it.
    virtual void updateDirty(const ContentDirtyParam& param);

    void setID(int32_t id) { mID = id; }
    int32_t getID() const { return mID; }
    void setName(const std::string& name) { mName = name; }
    const std::string& getName() const { return mName; }
    int32_t getContentType() const { return mContentType; }
    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }
    void setDurationMs(int64_t ms) { mDurationMs = ms; }
    int64_t getDurationMs() const { return mDurationMs; }
    void setContentColorType(int32_t type) { mContentColorType = type; }
    int32_t getContentColorType() const { return mContentColorType; }
    void setDirty(bool dirty) { mDirty.store(dirty); }
    bool isDirty() const { return mDirty.load(); }
    void setFileOffset(int64_t bytes) { mFileOffset = bytes; }
    int64_t getFileOffset() const { return mFileOffset; }
    void setFileLength(int64_t bytes) { mFileLength = bytes; }
    int64_t getFileLength() const { return mFileLength; }
    void setSampleRate(int32_t hz) { mSampleRate = hz; }
    int32_t getSampleRate() const { return mSampleRate; }
    void setChannelCount(int32_t count) { mChannelCount = count; }
    int32_t getChannelCount() const { return mChannelCount; }
    // Bytes per sample.
    void setPcmSize(int32_t bytes) { mPcmSize = bytes; }
    int32_t getPcmSize() const { return mPcmSize; }

protected:
    explicit Content(int32_t contentType) : mContentType(contentType) {}

private:
    int32_t mID = 0;
    std::string mName;
    int32_t mContentType;
    std::string mFilePath;
    int64_t mDurationMs = 0;
    int32_t mContentColorType = 0;
    std::atomic<bool> mDirty{true};
    int64_t mFileOffset = 0;
    int64_t mFileLength = 0;
    int32_t mSampleRate = kDefaultSampleRateHz;
    int32_t mChannelCount = kDefaultChannelCount;
    int32_t mPcmSize = kDefaultPcmSizeBytes;
};

class Video : public Content {
public:
    Video() : Video(CONTENT_TYPE_VIDEO) {}

    // Reads param as a VideoDirtyParam.
    void updateDirty(const ContentDirtyParam& param) override;

    void setIsSlowMotion(bool slowMotion) { mIsSlowMotion = slowMotion; }
    bool isSlowMotion() const { return mIsSlowMotion; }
    void setRecordingMode(int32_t mode) { mRecordingMode = mode; }
    int32_t getRecordingMode() const { return mRecordingMode; }
    void setFrameRate(int32_t fps) { mFrameRate = fps; }
    int32_t getFrameRate() const { return mFrameRate; }
    void setSlowVideoInfo(SlowVideoInfo& info) { mSlowVideoInfo = info; }
    const SlowVideoInfo& getSlowVideoInfo() const { return mSlowVideoInfo; }
    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) { mAudioSegmentMap = map; }
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }

protected:
    explicit Video(int32_t contentType) : Content(contentType) {}

private:
    bool mIsSlowMotion = false;
    int32_t mRecordingMode = 0;
    int32_t mFrameRate = 0;
    SlowVideoInfo mSlowVideoInfo;
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap = std::make_shared<AudioSegmentMap>();
};

class PortraitVideo : public Video {
public:
    PortraitVideo() : Video(CONTENT_TYPE_PORTRAIT_VIDEO) {}
};

// Stills and animated images alike.
class Image : public Content {
public:
    Image() : Content(CONTENT_TYPE_IMAGE) {}
};

class Audio : public Content {
public:
    Audio() : Content(CONTENT_TYPE_AUDIO) {}

    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map) { mAudioSegmentMap = map; }
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }

private:
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap = std::make_shared<AudioSegmentMap>();
};

// Background music made of an intro, body fragments and an outro; durations as the edit model stores them.
class FragmentAudio : public Content {
public:
    FragmentAudio() : Content(CONTENT_TYPE_FRAGMENT_AUDIO) {}

    // Reads param as a FragmentAudioDirtyParam; the file path is not compared.
    void updateDirty(const ContentDirtyParam& param) override;

    void setIntroPath(const std::string& path) { mIntroPath = path; }
    const std::string& getIntroPath() const { return mIntroPath; }
    void setOutroPath(const std::string& path) { mOutroPath = path; }
    const std::string& getOutroPath() const { return mOutroPath; }
    void setBodyPaths(const std::shared_ptr<std::vector<std::string>>& paths) { mBodyPaths = paths; }
    const std::shared_ptr<std::vector<std::string>>& getBodyPathList() const { return mBodyPaths; }
    void setIntroDuration(int64_t duration) { mIntroDuration = duration; }
    int64_t getIntroDuration() const { return mIntroDuration; }
    void setOutroDuration(int64_t duration) { mOutroDuration = duration; }
    int64_t getOutroDuration() const { return mOutroDuration; }
    void setBodyDurations(const std::shared_ptr<std::vector<int64_t>>& durations) { mBodyDurations = durations; }
    const std::shared_ptr<std::vector<int64_t>>& getBodyDurationList() const { return mBodyDurations; }

private:
    std::string mIntroPath;
    std::string mOutroPath;
    std::shared_ptr<std::vector<std::string>> mBodyPaths = std::make_shared<std::vector<std::string>>();
    int64_t mIntroDuration = 0;
    int64_t mOutroDuration = 0;
    std::shared_ptr<std::vector<int64_t>> mBodyDurations = std::make_shared<std::vector<int64_t>>();
};

}  // namespace ROVivazevazo
