// Two source maps that alternate as writer (filled from the scanner's output) and reader (drained into the remix
// map). The counter of maps free for writing only guards the calls; users decide by the maps' contents.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ROVivazevazo/Media/Processor/AudioPipe/PcmMap.h"

namespace ROVivazevazo {

class PcmMapManager {
public:
    static constexpr int32_t kNumOfMaps = 2;

    PcmMapManager(const std::vector<std::string>& keys, uint32_t bufferSize);

    const std::shared_ptr<PcmMap>& getReader() const;
    const std::shared_ptr<PcmMap>& getWriter() const;
    void swap();
    void writeDone();
    void readDone();
    void flush();

    int32_t readIndex() const { return mReadIndex; }
    int32_t writeIndex() const { return mWriteIndex; }
    int32_t numOfAvailable() const { return mNumOfAvailable; }

private:
    std::vector<std::shared_ptr<PcmMap>> mPcmMaps;
    int32_t mReadIndex = 0;
    int32_t mWriteIndex = 1;
    int32_t mNumOfAvailable = kNumOfMaps;
};

}  // namespace ROVivazevazo
