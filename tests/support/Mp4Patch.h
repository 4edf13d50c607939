// Rewrites the sample entry of one track of an MP4 file made by the tests (moov after mdat, 32-bit box sizes).
#pragma once

#include <string>

namespace testsupport {

// Copies `in` to `out` with the first sample entry of the track at position `trackOrdinal` (0-based, in file
// order) renamed to `fourcc`; with `addDolbyVisionConfig` a 'dvcC' box (profile 8) is appended to the entry.
// False when the file does not have that shape.
bool patchMp4SampleEntry(const std::string& in, const std::string& out, int trackOrdinal, const char* fourcc,
                         bool addDolbyVisionConfig);

}  // namespace testsupport
