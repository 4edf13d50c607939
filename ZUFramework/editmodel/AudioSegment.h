// Audio segments of video and audio contents and of video and audio items: a key, an enable flag and a list of
// audio regions with their own volume and fades.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZUCore {

class AudioRegion {
public:
    static constexpr float kDefaultVolume = 100.0f;

    AudioRegion() = default;
    AudioRegion(const AudioRegion&) = default;
    AudioRegion& operator=(const AudioRegion&) = default;

    void setStartTime(int64_t time) { mStartTime = time; }
    int64_t getStartTime() const { return mStartTime; }
    void setEndTime(int64_t time) { mEndTime = time; }
    int64_t getEndTime() const { return mEndTime; }
    void setFadeInDuration(int64_t duration) { mFadeInDuration = duration; }
    int64_t getFadeInDuration() const { return mFadeInDuration; }
    void setFadeOutDuration(int64_t duration) { mFadeOutDuration = duration; }
    int64_t getFadeOutDuration() const { return mFadeOutDuration; }
    void setVolume(float volume) { mVolume = volume; }
    float getVolume() const { return mVolume; }

private:
    int64_t mStartTime = 0;
    int64_t mEndTime = 0;
    int64_t mFadeInDuration = 0;
    int64_t mFadeOutDuration = 0;
    float mVolume = kDefaultVolume;
};

using AudioRegionList = std::vector<std::shared_ptr<AudioRegion>>;

class AudioSegment {
public:
    AudioSegment() = default;
    // A copy owns a new region list with new copies of the source's regions (an empty list when the source
    // has none).
    AudioSegment(const AudioSegment& other);
    AudioSegment& operator=(const AudioSegment&) = delete;

    const std::string& getKey() const { return mKey; }
    void setKey(const std::string& key) { mKey = key; }
    bool isEnable() const { return mEnable; }
    void setEnable(bool enable) { mEnable = enable; }
    const std::shared_ptr<AudioRegionList>& getRegionList() const { return mRegionList; }
    void setRegionList(const std::shared_ptr<AudioRegionList>& regionList) { mRegionList = regionList; }

private:
    std::string mKey;
    bool mEnable = true;
    std::shared_ptr<AudioRegionList> mRegionList;
};

using AudioSegmentMap = std::unordered_map<std::string, std::shared_ptr<AudioSegment>>;

// Clears target and fills it with new copies of the segments of source, each under its own key (the first of
// two segments with one key stays). A null map on either side is treated as empty; target == source is left
// as it is.
void deepCopyAudioSegmentMap(AudioSegmentMap* target, const AudioSegmentMap* source);

}  // namespace ZUCore
