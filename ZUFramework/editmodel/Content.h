// Contents: the media behind items (video, portrait video, image, animated image, caption, doodle, audio,
// background music made of fragments). Plain data changed on the controller thread and read by the engines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editmodel/AudioSegment.h"
#include "editmodel/Element.h"

namespace ZUCore {

struct BitmapBuffer;
class DoodleStroke;
class Panel;
class SlowVideoInfo;

using DoodleStrokeList = std::vector<std::shared_ptr<DoodleStroke>>;

class Content : public Element {
public:
    explicit Content(ContentType type);
    ~Content() override;

    void update(const std::shared_ptr<Element>& other) override;

    virtual void setWidth(int width) { mWidth = width; }
    virtual void setHeight(int height) { mHeight = height; }
    virtual void setDuration(int64_t duration) { mDuration = duration; }

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    int64_t getDuration() const { return mDuration; }
    ContentType getType() const { return mType; }
    ContentColorType getColorType() const { return mColorType; }
    void setColorType(ContentColorType colorType) { mColorType = colorType; }

protected:
    // For PortraitVideo, which is a Video in every field but its type.
    void setType(ContentType type) { mType = type; }

private:
    ContentType mType;
    int mWidth = 0;
    int mHeight = 0;
    int64_t mDuration = 0;
    ContentColorType mColorType = CONTENT_COLOR_SDR;
};

class Video : public Content {
public:
    Video();
    ~Video() override;

    // Copies the plain fields, shares the slow-motion description, deep-copies the audio segment map.
    void update(const std::shared_ptr<Element>& other) override;

    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    int getOrientation() const { return mOrientation; }
    void setIsSlowMotion(bool isSlowMotion) { mIsSlowMotion = isSlowMotion; }
    bool isSlowMotion() const { return mIsSlowMotion; }
    void setSlowVideoInfo(const std::shared_ptr<SlowVideoInfo>& info) { mSlowVideoInfo = info; }
    std::shared_ptr<SlowVideoInfo> getSlowVideoInfo() const { return mSlowVideoInfo; }
    void setRecordingMode(int mode) { mRecordingMode = mode; }
    int getRecordingMode() const { return mRecordingMode; }
    void setFrameRate(int frameRate) { mFrameRate = frameRate; }
    int getFrameRate() const { return mFrameRate; }
    // Shares the given map; a null map is replaced by an empty one, so the map is never null.
    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map);
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }
    void setFileOffset(int64_t offset) { mFileOffset = offset; }
    int64_t getFileOffset() const { return mFileOffset; }
    void setFileLength(int64_t length) { mFileLength = length; }
    int64_t getFileLength() const { return mFileLength; }

protected:
    explicit Video(ContentType type);

private:
    std::string mFilePath;
    int mOrientation = 0;
    std::shared_ptr<SlowVideoInfo> mSlowVideoInfo;
    bool mIsSlowMotion = false;
    int mRecordingMode = 0;
    int mFrameRate = 0;
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap;
    int64_t mFileOffset = 0;
    int64_t mFileLength = 0;
};

// A video told apart only by its content type (7).
class PortraitVideo : public Video {
public:
    PortraitVideo();
    ~PortraitVideo() override;
};

class Image : public Content {
public:
    Image();
    ~Image() override;

    // Copies the plain fields and shares the bitmap buffer.
    void update(const std::shared_ptr<Element>& other) override;

    void setImageStorageType(ImageStorageType type) { mImageStorageType = type; }
    ImageStorageType getImageStorageType() const { return mImageStorageType; }
    void setBuffer(const std::shared_ptr<BitmapBuffer>& buffer) { mBuffer = buffer; }
    std::shared_ptr<BitmapBuffer> getBuffer() const { return mBuffer; }
    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }
    void setNeedUpdate(bool needUpdate) { mNeedUpdate = needUpdate; }
    bool isNeedUpdate() const { return mNeedUpdate; }
    void setTargetWidth(int width) { mTargetWidth = width; }
    int getTargetWidth() const { return mTargetWidth; }
    void setTargetHeight(int height) { mTargetHeight = height; }
    int getTargetHeight() const { return mTargetHeight; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    int getOrientation() const { return mOrientation; }

private:
    ImageStorageType mImageStorageType = IMAGE_STORAGE_BUFFER;
    std::shared_ptr<BitmapBuffer> mBuffer;
    std::string mFilePath;
    bool mNeedUpdate = false;
    int mTargetWidth = 0;
    int mTargetHeight = 0;
    int mOrientation = 0;
};

class AnimatedImage : public Content {
public:
    AnimatedImage();
    ~AnimatedImage() override;

    // The own path list is emptied and receives the other's paths in order.
    void update(const std::shared_ptr<Element>& other) override;

    const std::vector<std::string>& getImagePathList() const { return mImagePathList; }
    void setImagePathList(std::vector<std::string>& list) { mImagePathList = list; }
    void attachImagePath(const std::string& path) { mImagePathList.push_back(path); }
    void clear() { mImagePathList.clear(); }

private:
    std::vector<std::string> mImagePathList;
};

class Caption : public Content {
public:
    Caption();
    ~Caption() override;

    void update(const std::shared_ptr<Element>& other) override;

    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }

private:
    std::string mFilePath;
};

class Doodle : public Content {
public:
    Doodle();
    ~Doodle() override;

    // Copies the plain fields, shares the captured-image panel, refills the stroke list with the other's
    // stroke pointers (the strokes themselves are shared).
    void update(const std::shared_ptr<Element>& other) override;

    std::shared_ptr<DoodleStrokeList> getStrokeList() const { return mStrokeList; }
    size_t getStrokeListSize() const { return mStrokeList->size(); }
    void addStroke(const std::shared_ptr<DoodleStroke>& stroke) { mStrokeList->push_back(stroke); }
    void clearStrokeList() { mStrokeList->clear(); }
    void setCapturedImagePath(const std::string& path) { mCapturedImagePath = path; }
    const std::string& getCapturedImagePath() const { return mCapturedImagePath; }
    void setCapturedStrokeCount(int count) { mCapturedStrokeCount = count; }
    int getCapturedStrokeCount() const { return mCapturedStrokeCount; }
    void setCapturedImagePanel(const std::shared_ptr<Panel>& panel) { mCapturedImagePanel = panel; }
    const std::shared_ptr<Panel>& getCapturedImagePanel() const { return mCapturedImagePanel; }
    void setHasCapturedMask(bool hasMask) { mHasCapturedMask = hasMask; }
    bool hasCapturedMask() const { return mHasCapturedMask; }

private:
    std::string mCapturedImagePath;
    std::shared_ptr<DoodleStrokeList> mStrokeList;
    int mCapturedStrokeCount = 0;
    std::shared_ptr<Panel> mCapturedImagePanel;
    bool mHasCapturedMask = true;
};

class Audio : public Content {
public:
    Audio();
    ~Audio() override;

    // Copies the file path and deep-copies the audio segment map.
    void update(const std::shared_ptr<Element>& other) override;

    void setFilePath(const std::string& path) { mFilePath = path; }
    const std::string& getFilePath() const { return mFilePath; }
    // Shares the given map; a null map is replaced by an empty one, so the map is never null.
    void setAudioSegmentMap(const std::shared_ptr<AudioSegmentMap>& map);
    const std::shared_ptr<AudioSegmentMap>& getAudioSegmentMap() const { return mAudioSegmentMap; }

private:
    std::string mFilePath;
    std::shared_ptr<AudioSegmentMap> mAudioSegmentMap;
};

// Background music made of an intro, a body of several fragments and an outro.
class FragmentAudio : public Content {
public:
    FragmentAudio();
    ~FragmentAudio() override;

    // Copies paths and durations; the own body lists are emptied and receive copies of the other's entries.
    void update(const std::shared_ptr<Element>& other) override;

    void setIntroPath(const std::string& path) { mIntroPath = path; }
    const std::string& getIntroPath() const { return mIntroPath; }
    void setOutroPath(const std::string& path) { mOutroPath = path; }
    const std::string& getOutroPath() const { return mOutroPath; }
    // The list setters share the given list; a null list is replaced by an empty one.
    void setBodyPathList(const std::shared_ptr<std::vector<std::string>>& list);
    std::shared_ptr<std::vector<std::string>> getBodyPathList() const { return mBodyPathList; }
    void setIntroDuration(int64_t duration) { mIntroDuration = duration; }
    int64_t getIntroDuration() const { return mIntroDuration; }
    void setOutroDuration(int64_t duration) { mOutroDuration = duration; }
    int64_t getOutroDuration() const { return mOutroDuration; }
    void setBodyDurationList(const std::shared_ptr<std::vector<int64_t>>& list);
    std::shared_ptr<std::vector<int64_t>> getBodyDurationList() const { return mBodyDurationList; }

private:
    std::string mIntroPath;
    std::string mOutroPath;
    std::shared_ptr<std::vector<std::string>> mBodyPathList;
    int64_t mIntroDuration = 0;
    int64_t mOutroDuration = 0;
    std::shared_ptr<std::vector<int64_t>> mBodyDurationList;
};

}  // namespace ZUCore
