// Per-source volume envelopes and speaker embeddings of contents and items. Made by the converter on the
// "RoVivazevazo" thread (or by the audio processor for its own copy), then shared through the maps and never
// changed again, so readers on any thread need no lock of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ROVivazevazo {

class AudioRegion {
public:
    static constexpr float kDefaultVolume = 100.0f;

    AudioRegion() = default;
    AudioRegion(const AudioRegion&) = default;
    AudioRegion& operator=(const AudioRegion&) = default;

    int64_t getStartTime() const { return mStartTime; }
    void setStartTime(int64_t ms) { mStartTime = ms; }
    int64_t getEndTime() const { return mEndTime; }
    void setEndTime(int64_t ms) { mEndTime = ms; }
    int64_t getFadeInDuration() const { return mFadeInDuration; }
    void setFadeInDuration(int64_t ms) { mFadeInDuration = ms; }
    int64_t getFadeOutDuration() const { return mFadeOutDuration; }
    void setFadeOutDuration(int64_t ms) { mFadeOutDuration = ms; }
    // A percentage: 100 is unity gain.
    float getVolume() const { return mVolume; }
    void setVolume(float volume) { mVolume = volume; }

    bool isEqual(const AudioRegion& other) const;
    bool operator==(const AudioRegion& other) const { return isEqual(other); }
    bool operator!=(const AudioRegion& other) const { return !isEqual(other); }

private:
    int64_t mStartTime = 0;
    int64_t mEndTime = 0;
    int64_t mFadeInDuration = 0;
    int64_t mFadeOutDuration = 0;
    float mVolume = kDefaultVolume;
};

using AudioRegionList = std::vector<std::shared_ptr<AudioRegion>>;

class AudioSegment;
using AudioSegmentMap = std::unordered_map<std::string, std::shared_ptr<AudioSegment>>;

class AudioSegment {
public:
    AudioSegment() = default;
    // Deep copy: a new region list holding new copies of the source's regions.
    AudioSegment(const AudioSegment& other);
    AudioSegment& operator=(const AudioSegment&) = delete;

    const std::string& getKey() const { return mKey; }
    void setKey(const std::string& key) { mKey = key; }
    bool isEnable() const { return mEnable; }
    void setEnable(bool enable) { mEnable = enable; }
    const std::shared_ptr<AudioRegionList>& getRegionList() const { return mRegionList; }
    void setRegionList(const std::shared_ptr<AudioRegionList>& list) { mRegionList = list; }

    bool isEqual(const AudioSegment& other) const;
    bool operator==(const AudioSegment& other) const { return isEqual(other); }
    bool operator!=(const AudioSegment& other) const { return !isEqual(other); }

    // Both null: equal; one null: not equal; otherwise the same keys with equal segments.
    static bool isAudioSegmentMapEqual(const std::shared_ptr<AudioSegmentMap>& a,
                                       const std::shared_ptr<AudioSegmentMap>& b);

private:
    std::string mKey;
    bool mEnable = true;
    std::shared_ptr<AudioRegionList> mRegionList;
};

// A speaker embedding: its key and its own copy of the values.
class SpeakerIDInfo {
public:
    // Copies count values; a negative count or null values give an empty embedding.
    SpeakerIDInfo(const float* values, int count, const std::string& key);
    SpeakerIDInfo(const SpeakerIDInfo&) = delete;
    SpeakerIDInfo& operator=(const SpeakerIDInfo&) = delete;

    const std::string& getKey() const { return mKey; }
    const float* getValues() const { return mValues.get(); }
    int32_t getCount() const { return mCount; }
    // The last value, 0 for an empty embedding.
    float lastValue() const { return mCount > 0 ? mValues[mCount - 1] : 0.0f; }

private:
    std::string mKey;
    std::unique_ptr<float[]> mValues;
    int32_t mCount;
};

using SpeakerIDInfoMap = std::unordered_map<std::string, std::shared_ptr<SpeakerIDInfo>>;

// New empty maps with a maximum load factor of 1.0, as clips hold them.
std::shared_ptr<AudioSegmentMap> newAudioSegmentMap();
std::shared_ptr<SpeakerIDInfoMap> newSpeakerIDInfoMap();

}  // namespace ROVivazevazo
