// The separated sources of one item, one per output key, filled and drained in step, and their remix into one
// 16-bit stereo stream: through the multi-source dynamic range control when one is attached, otherwise with an own
// saturating mixer. Gains come from the item's audio segments at the chunk's content time. Runs on the audio
// processor's looper, no locks.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/EraserAudioPcm.h"
#include "ROVivazevazo/Storage/AudioSegment.h"

class DRC_multisource;

namespace ROVivazevazo {

class InputMediaItem;
class MultimediaContext;

class PcmMap {
public:
    using Map = std::unordered_map<std::string, std::shared_ptr<EraserAudioPcm>>;

    static constexpr uint32_t kDrcBufferSize = 192000;
    static constexpr uint32_t kDrcBlockSize = 1024768;

    // A manager's map: every source enabled, of bufferSize bytes, gain 1.0.
    PcmMap(int32_t index, const std::vector<std::string>& keys, uint32_t bufferSize);
    // The remix map of a pipe: sources of the default size, index 0.
    PcmMap(const std::weak_ptr<MultimediaContext>& context, const std::vector<std::string>& keys);
    ~PcmMap();
    PcmMap(const PcmMap&) = delete;
    PcmMap& operator=(const PcmMap&) = delete;

    const Map& get() const { return mEraserAudioMap; }
    // Throws std::out_of_range for a key the map does not hold.
    const std::shared_ptr<EraserAudioPcm>& getEraserAudioPcm(const std::string& key) const;
    bool isEmpty() const { return mEraserAudioMap.empty(); }
    bool isBufferEmpty() const;
    uint32_t getBufferSize() const;
    // Bytes of the first segment of the sources.
    uint32_t getAvailableSize() const;
    int32_t getIndex() const { return mMapIndex; }
    bool isEos() const;
    bool available() const { return isEos() || !isBufferEmpty(); }
    int64_t getDurationUs() const;
    int64_t getTimeUs() const;
    std::shared_ptr<InputMediaItem> getMediaItem(int segmentIndex) const;
    void flush();
    void attachDrcSolution(const std::shared_ptr<DRC_multisource>& drc) { mDrcSolution = drc; }

    // Moves size bytes of every source into the same key of destination (flushed first); without destination
    // drops size bytes from every source. -2 for a destination without sources, else a move's failure code.
    int split(const std::shared_ptr<PcmMap>& destination, uint32_t size);
    // Mixes size bytes of every source into the empty target: -17 target still holds data, -12 size beyond its
    // capacity, -2 no sources.
    int mix(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& target, uint32_t size);
    // Sets every source's gain from the segments of the buffer's item at the buffer's time; -22 without item.
    int prepareAudioPcmList(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    int executeDrcSolution(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& target, uint32_t size);
    // A copy of the segment map of the item as registered now, so edits made while playing apply at the next chunk.
    std::shared_ptr<AudioSegmentMap> getAudioSegmentMapFromContext(const std::shared_ptr<InputMediaItem>& item) const;

private:
    const std::shared_ptr<EraserAudioPcm>* first() const;
    void mixOwn(int16_t* target, uint32_t count);

    std::vector<std::string> mSourceKeys;
    Map mEraserAudioMap;
    std::weak_ptr<MultimediaContext> mContext;
    int32_t mMapIndex;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mDrcBuffer;
    std::shared_ptr<DRC_multisource> mDrcSolution;
    // Reused per chunk: the sources' sample pointers and gains, the control's output block and the timing cut.
    std::vector<const int16_t*> mMixSources;
    std::vector<float> mMixGains;
    std::vector<int16_t> mDrcBlock;
    std::list<int16_t*> mDrcSources;
    std::list<float> mDrcGains;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mDrcTiming;
};

}  // namespace ROVivazevazo
