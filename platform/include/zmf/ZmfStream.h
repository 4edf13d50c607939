// The maker's media-file extension library, stream forms used by the frame library: slow-motion modes, the ZMF
// data of a file read from a C stream, and the default block of a slow-fast-motion recording.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

extern "C" {

// Recording modes 12, 13, 15 and 19.
bool isSlowFastMotion(int32_t mode);
// Recording modes 7, 8, 9 and 22.
bool isSuperSlowMotion(int32_t mode);
// Reads the extension block (ZmfExtension.h) at the end of the stream: 0 with data[0] and data[1] the texts of its
// units "SlowMotion_Data" and "SlowMotion_Info" (malloc'ed, the caller frees them; null when absent) and *count
// the unit count; -1 when the stream has no valid block (nothing is returned then).
int32_t extractNativeZMFData(FILE* stream, char* data[2], uint32_t* count);
// Writes the default block of a slow-fast-motion recording as text into buf, never past its 50 bytes.
void makeDefaultZMFblock(char buf[50], int32_t kvtl, int32_t kwbn, int64_t durationUs);
}

namespace platform::zmf {

// The extension block for these (name, data) units, in the layout of ZmfExtension.h, to append to a file.
std::vector<uint8_t> makeTrailer(const std::vector<std::pair<std::string, std::string>>& units);

}  // namespace platform::zmf
