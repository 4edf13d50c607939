// Test hooks of the platform extractor: renamed track MIME types and the ZMF data track sources received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Extractors made from now on describe tracks of MIME type `from` as `to`.
void renameTrackMime(const std::string& from, const std::string& to);
void clearTrackMimeRenames();

// One setZMFData call on a track source: the two texts (empty and not given when null) and the count.
struct ZmfDataRecord {
    std::string data[2];
    bool given[2] = {false, false};
    uint32_t count = 0;
};
std::vector<ZmfDataRecord> zmfDataReceived();
void clearZmfDataReceived();

}  // namespace platform
