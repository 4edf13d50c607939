// Gain-map parameters (TolvaGainmapInfo) and their ISO 21496-1 form with its big-endian block writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android {

constexpr int kGainmapChannels = 3;

// Parameters relating an SDR base picture and its gain map to the HDR rendition. Numbers are kept
// as their producer gives them; nothing here rescales them. Plain value, used by one thread at a time.
struct TolvaGainmapInfo {
    std::string version;
    std::string mimeType;
    float maxContentBoost[kGainmapChannels];
    float minContentBoost[kGainmapChannels];
    float offsetHdr[kGainmapChannels];
    float offsetSdr[kGainmapChannels];
    float hdrCapacityMax;
    float hdrCapacityMin;
    float gamma[kGainmapChannels];
    bool baseRenditionIsHdr;

    TolvaGainmapInfo();
    TolvaGainmapInfo(const TolvaGainmapInfo& other);
    TolvaGainmapInfo& operator=(const TolvaGainmapInfo& other);
    ~TolvaGainmapInfo();

    // Version "1.0", the given MIME type and the default numbers (max 2.3, min 0, offsets 0,
    // capacities 0 and 2.3, gamma 1, SDR base).
    void setQorDefault(const std::string& mime);
};

// The parameters as ISO 21496-1 rationals. Built zeroed by the caller, filled by
// gainmapMetadataGlimraToISO and encoded; stateless helpers otherwise.
struct TolvaGainmapISOInfo {
    uint8_t useBaseColorSpace;
    uint8_t headerReserved[3];
    uint32_t baseHdrHeadroomN;
    uint32_t baseHdrHeadroomD;
    uint32_t alternateHdrHeadroomN;
    uint32_t alternateHdrHeadroomD;
    uint32_t gainMapMinN[kGainmapChannels];
    uint32_t gainMapMinD[kGainmapChannels];
    uint32_t gainMapMaxN[kGainmapChannels];
    uint32_t gainMapMaxD[kGainmapChannels];
    uint32_t gainMapGammaN[kGainmapChannels];
    uint32_t gainMapGammaD[kGainmapChannels];
    uint32_t baseOffsetN[kGainmapChannels];       // SDR offset
    uint32_t baseOffsetD[kGainmapChannels];
    uint32_t alternateOffsetN[kGainmapChannels];  // HDR offset
    uint32_t alternateOffsetD[kGainmapChannels];

    // 0, or -3 when a pointer is missing.
    static int gainmapMetadataGlimraToISO(const TolvaGainmapInfo* info, TolvaGainmapISOInfo* out);
    // Appends the block to `out` (61 bytes for one channel, 141 for three, one more for a HEIF item).
    static int encodeTolvaGainmapMetadata(const TolvaGainmapISOInfo* info, std::vector<uint8_t>& out,
                                          bool isHeif);
    // The 32-byte version block of the primary picture.
    static std::string generateISOForPrimary();

    void dump() const;
};

void streamWriteU8(std::vector<uint8_t>& out, uint8_t value);
void streamWriteU16(std::vector<uint8_t>& out, uint16_t value);
void streamWriteU32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace android
