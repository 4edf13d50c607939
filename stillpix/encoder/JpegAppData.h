// The APP segments a JPEG writer places right after SOI: EXIF, ICC profile and camera information.
#pragma once

#include <cstdint>
#include <vector>

namespace android {

// Appends the frame's EXIF as APP1 ("Exif\0" bytes wrapped, a ready FF E1 segment copied); false (logged) when
// it is left out.
bool appendExifSegment(std::vector<uint8_t>& block, const uint8_t* exif, int size);
// Appends the ICC profile as APP2 "ICC_PROFILE" chunks (a ready FF E2 segment copied); false when left out.
bool appendIccSegments(std::vector<uint8_t>& block, const uint8_t* icc, int size);
// Appends camera information: ready APP segments copied, raw bytes wrapped in one APP4; false when left out
// (logged under the tag).
bool appendCameraInfoSegment(std::vector<uint8_t>& block, const uint8_t* info, int size, const char* tag);
// FF <marker> and the big-endian length field.
void appendSegmentHeader(std::vector<uint8_t>& block, uint8_t marker, int length);

}  // namespace android
