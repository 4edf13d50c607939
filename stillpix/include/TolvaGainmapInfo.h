// Gain-map parameters (TolvaGainmapInfo) and their ISO 21496-1 form with its big-endian block writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace android {

constexpr int kGainmapChannels = 3;

// Parameters relating an SDR base picture and its gain map to the HDR rendition, in the units of the
// XMP hdrgm description: boosts and capacities as log2 (stops), gamma and offsets linear. Every
// producer fills these units and every writer converts from them: the XMP prints them, the ISO 21496-1
// block makes rationals of them, the engine's hand-off to a Java Gainmap takes exp2 of the boosts and
// capacities, and the plain interfaces pass the record through. Plain value, one thread at a time.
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

// The parameters as ISO 21496-1 rationals: gain-map min and max and the headrooms in log2, the
// gain-map minimum and both offsets signed. Built zeroed by the caller, filled by
// gainmapMetadataGlimraToISO and encoded; stateless helpers otherwise.
struct TolvaGainmapISOInfo {
    uint8_t useBaseColorSpace;
    uint8_t headerReserved[3];
    uint32_t baseHdrHeadroomN;
    uint32_t baseHdrHeadroomD;
    uint32_t alternateHdrHeadroomN;
    uint32_t alternateHdrHeadroomD;
    int32_t gainMapMinN[kGainmapChannels];
    uint32_t gainMapMinD[kGainmapChannels];
    int32_t gainMapMaxN[kGainmapChannels];
    uint32_t gainMapMaxD[kGainmapChannels];
    uint32_t gainMapGammaN[kGainmapChannels];
    uint32_t gainMapGammaD[kGainmapChannels];
    int32_t baseOffsetN[kGainmapChannels];        // SDR offset
    uint32_t baseOffsetD[kGainmapChannels];
    int32_t alternateOffsetN[kGainmapChannels];   // HDR offset
    uint32_t alternateOffsetD[kGainmapChannels];

    // 0; -3 when a pointer is missing; -1 when a value has no fraction in its field (not finite, out of
    // range, or a negative headroom or a gamma not above 0).
    static int gainmapMetadataGlimraToISO(const TolvaGainmapInfo* info, TolvaGainmapISOInfo* out);
    // Appends the block to `out` (61 bytes for one channel, 141 for three, one more for a HEIF item);
    // -1 and nothing appended when a denominator is zero.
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
