// TolvaJpegMpf: the Multi-Picture Format segment of a JPEG: finding it, finding the gain-map picture through it,
// patching the sizes and offset of a written segment, and the gain-map picture's own MPF payload.
#pragma once

#include <cstdint>
#include <string>
#include <utils/RefBase.h>

#include "TolvaGainmapInfo.h"

namespace android {

// Size of the MPF APP2 segment as written, marker included.
constexpr int kMpfSegmentSize = 90;

// Used by one thread at a time.
class TolvaJpegMpf : public RefBase {
public:
    TolvaJpegMpf() = default;

    // Offset of the MPF APP2 marker, or -1. Notes an AMPF JFIF segment on the way.
    int findOffset(const uint8_t* data, int size);
    // Finds the gain-map picture through the MP entries; every read is bounded by the segment and the data.
    bool findOffsetForGainmap(const uint8_t* data, int size, int* gainmapOffset, int* gainmapSize,
                              TolvaGainmapInfo& info);
    bool hasAmpfGainmap() const { return mAmpfGainmap; }
    // Patch a written MPF segment: primary size, second picture's size and offset.
    bool updateGainmapInfo(uint8_t* data, int size, int primarySize, int gainmapSize);
    bool updateStereoInfo(uint8_t* data, int size, int primarySize, int subSize);
    // The 30-byte MPF payload of a gain-map picture.
    static std::string makeGainmapData();
    // The 90-byte two-picture MPF segment with sizes and the second offset zero.
    static std::string makePrimaryMpfSegment();

protected:
    ~TolvaJpegMpf() override = default;

private:
    bool updatePictures(uint8_t* data, int size, int primarySize, int secondSize);

    bool mAmpf = false;
    bool mAmpfGainmap = false;
};

}  // namespace android
