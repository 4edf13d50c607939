// An analysis request of the multimedia engine: the clip to analyse, the kind of analysis, the result file, an
// option string and the sampling interval. Filled by the converter on the "RoVivazevazo" thread, then read by
// the analysis player and its controllers, which also write the interval while they configure a track.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ROVivazevazo {

class InputMediaItem;

class AnalyzeInfo {
public:
    static constexpr int64_t kDefaultIntervalMs = 90;

    void setItem(const std::shared_ptr<InputMediaItem>& item) { mItem = item; }
    const std::shared_ptr<InputMediaItem>& getItem() const { return mItem; }
    void setType(int type) { mType = type; }
    int getType() const { return mType; }
    void setAnalyzedDataPath(const std::string& path) { mAnalyzedDataPath = path; }
    const std::string& getAnalyzedDataPath() const { return mAnalyzedDataPath; }
    void setExtension(const std::string& extension) { mExtension = extension; }
    const std::string& getExtension() const { return mExtension; }
    void setAnalyzeIntervalMs(int64_t ms) { mIntervalMs.store(ms); }
    int64_t getIntervalMs() const { return mIntervalMs.load(); }

private:
    std::shared_ptr<InputMediaItem> mItem;
    int mType = 0;
    std::string mAnalyzedDataPath;
    std::string mExtension;
    std::atomic<int64_t> mIntervalMs{kDefaultIntervalMs};
};

}  // namespace ROVivazevazo
