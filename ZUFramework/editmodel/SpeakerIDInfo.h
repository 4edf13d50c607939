// The speaker embedding of one speaker of a clip: a key and its own copy of the float values.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace ZUCore {

class SpeakerIDInfo {
public:
    // Copies count floats from data; a negative count or null data gives an empty embedding.
    SpeakerIDInfo(const float* data, int count, const std::string& key);
    SpeakerIDInfo(const SpeakerIDInfo& other);
    SpeakerIDInfo& operator=(const SpeakerIDInfo&) = delete;
    ~SpeakerIDInfo();

    const std::string& getKey() const { return mKey; }
    const float* getData() const { return mData.get(); }
    int getCount() const { return mCount; }

private:
    std::string mKey;
    std::unique_ptr<float[]> mData;
    int mCount;
};

using SpeakerIDInfoMap = std::unordered_map<std::string, std::shared_ptr<SpeakerIDInfo>>;

// Clears target and fills it with new copies of the infos of source, each under its own key. A null map on
// either side is treated as empty; target == source is left as it is.
void deepCopySpeakerIDInfoMap(SpeakerIDInfoMap* target, const SpeakerIDInfoMap* source);

}  // namespace ZUCore
