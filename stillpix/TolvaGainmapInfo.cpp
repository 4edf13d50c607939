// Converts gain map parameters from floating point to the fractions of ISO 21496-1 and serialises
// them as a big-endian metadata block. A filled TolvaGainmapInfo is turned into a
// TolvaGainmapISOInfo by gainmapMetadataGlimraToISO and then passed to encodeTolvaGainmapMetadata,
// which appends the bytes to the caller's vector. The conversion reads channel 0 only and spreads
// it, so its result is written in the short one-channel form. generateISOForPrimary builds a
// separate block that carries only the identifier and versions.
#define LOG_TAG "TolvaGainmapInfo"

#include "TolvaGainmapInfo.h"

#include <log/log.h>

#include <cstdio>
#include <cstring>

#include "ultrahdr/UltraHdrImage.h"

namespace android {
namespace {

// A log2 value like the other boosts and capacities: 2.3 stands for a factor of about 4.9.
constexpr float kDefaultMaxContentBoost = 2.3f;
constexpr float kDefaultHdrCapacityMax = 2.3f;
// One more than the longest label passed by dump, which has 36 characters, so that a space remains
// before the numbers.
constexpr int kDumpLabelWidth = 37;
// "urn:iso:std:iso:ts:21496:-1" with its terminating zero, then minimum and writer version (16 bits each).
constexpr char kIsoUrn[] = "urn:iso:std:iso:ts:21496:-1";
constexpr uint8_t kFlagMultiChannel = 0x80;
constexpr uint8_t kFlagUseBaseColorSpace = 0x40;

void fillChannels(float* values, float v) {
    for (int c = 0; c < kGainmapChannels; ++c) values[c] = v;
}

// Channel 0's value as a fraction in every channel; false (logged) when it has none.
bool toSignedFraction(const char* name, float value, int32_t* num, uint32_t* den) {
    if (!ultrahdr::floatToSignedFraction(value, &num[0], &den[0])) {
        ALOGE("can not write %s(%f) as a fraction", name, value);
        return false;
    }
    for (int c = 1; c < kGainmapChannels; ++c) {
        num[c] = num[0];
        den[c] = den[0];
    }
    return true;
}

// Writes a single pair, unlike toSignedFraction: the headrooms have no channels, and for the gamma
// the caller spreads channel 0 itself.
bool toUnsignedFraction(const char* name, float value, uint32_t* num, uint32_t* den) {
    if (!ultrahdr::floatToUnsignedFraction(value, num, den)) {
        ALOGE("can not write %s(%f) as a fraction", name, value);
        return false;
    }
    return true;
}

template <typename T>
bool sameInAllChannels(const T* values) {
    for (int c = 1; c < kGainmapChannels; ++c) {
        if (values[c] != values[0]) return false;
    }
    return true;
}

// Looks only at the channels that will be written, so an unused channel may hold a zero.
bool noZero(const uint32_t* values, int channels) {
    for (int c = 0; c < channels; ++c) {
        if (values[c] == 0) return false;
    }
    return true;
}

// The conversion to unsigned keeps the two's complement bits, so -1 is written as four bytes of
// 0xFF.
void streamWriteS32(std::vector<uint8_t>& out, int32_t value) { streamWriteU32(out, static_cast<uint32_t>(value)); }

void dumpLine(std::string& text, const char* label, const uint32_t* values) {
    char line[128];
    snprintf(line, sizeof(line), "%-*s%d, %d, %d\n", kDumpLabelWidth, label, static_cast<int>(values[0]),
             static_cast<int>(values[1]), static_cast<int>(values[2]));
    text += line;
}

// The values go to unsigned here and back to int in the other overload, so a numerator of -3 still
// prints as -3.
void dumpLine(std::string& text, const char* label, const int32_t* values) {
    const uint32_t asWritten[kGainmapChannels] = {static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                                                  static_cast<uint32_t>(values[2])};
    dumpLine(text, label, asWritten);
}

void dumpLine(std::string& text, const char* label, uint32_t value) {
    char line[128];
    snprintf(line, sizeof(line), "%-*s%d\n", kDumpLabelWidth, label, static_cast<int>(value));
    text += line;
}

}  // namespace

// Everything starts at zero, the gamma included. gainmapMetadataGlimraToISO refuses such a gamma,
// so a record must be filled before it is converted.
TolvaGainmapInfo::TolvaGainmapInfo()
    : maxContentBoost{}, minContentBoost{}, offsetHdr{}, offsetSdr{}, hdrCapacityMax(0), hdrCapacityMin(0),
      gamma{}, baseRenditionIsHdr(false) {}

TolvaGainmapInfo::TolvaGainmapInfo(const TolvaGainmapInfo& other) = default;
TolvaGainmapInfo& TolvaGainmapInfo::operator=(const TolvaGainmapInfo& other) = default;
TolvaGainmapInfo::~TolvaGainmapInfo() = default;

// Overwrites every parameter with a neutral starting set: no offsets, linear gamma, an SDR base
// image and the same default for the maximum boost and capacity in all channels.
void TolvaGainmapInfo::setQorDefault(const std::string& mime) {
    version = "1.0";
    mimeType = mime;
    fillChannels(maxContentBoost, kDefaultMaxContentBoost);
    fillChannels(minContentBoost, 0.0f);
    fillChannels(offsetHdr, 0.0f);
    fillChannels(offsetSdr, 0.0f);
    hdrCapacityMax = kDefaultHdrCapacityMax;
    hdrCapacityMin = 0.0f;
    fillChannels(gamma, 1.0f);
    baseRenditionIsHdr = false;
}

void streamWriteU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }

// Most significant byte first, whatever the host order: 0x1234 is written as 0x12, 0x34.
void streamWriteU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void streamWriteU32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Returns 0 on success, -3 for a null argument and -1 for a value that cannot be written as a
// fraction. Fields are filled one after another and the first failure stops the chain, so out may
// be partly written and must not be used unless the result is 0.
int TolvaGainmapISOInfo::gainmapMetadataGlimraToISO(const TolvaGainmapInfo* info, TolvaGainmapISOInfo* out) {
    if (!info || !out) {
        ALOGE("invalid input parameter");
        return -3;
    }
    out->useBaseColorSpace = 1;
    // Boosts and capacities are log2 in the record as in the block; a headroom and the gamma are unsigned.
    if (!toSignedFraction("gain map max", info->maxContentBoost[0], out->gainMapMaxN, out->gainMapMaxD) ||
        !toSignedFraction("gain map min", info->minContentBoost[0], out->gainMapMinN, out->gainMapMinD) ||
        !toSignedFraction("SDR offset", info->offsetSdr[0], out->baseOffsetN, out->baseOffsetD) ||
        !toSignedFraction("HDR offset", info->offsetHdr[0], out->alternateOffsetN, out->alternateOffsetD) ||
        !toUnsignedFraction("base headroom", info->hdrCapacityMin, &out->baseHdrHeadroomN,
                            &out->baseHdrHeadroomD) ||
        !toUnsignedFraction("alternate headroom", info->hdrCapacityMax, &out->alternateHdrHeadroomN,
                            &out->alternateHdrHeadroomD)) {
        return -1;
    }
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // values.
    if (!(info->gamma[0] > 0.0f)) {
        ALOGE("can not write gamma(%f) as a fraction", info->gamma[0]);
        return -1;
    }
    if (!toUnsignedFraction("gamma", info->gamma[0], out->gainMapGammaN, out->gainMapGammaD)) return -1;
    for (int c = 1; c < kGainmapChannels; ++c) {
        out->gainMapGammaN[c] = out->gainMapGammaN[0];
        out->gainMapGammaD[c] = out->gainMapGammaD[0];
    }
    return 0;
}

// Appends to out without clearing it. One channel takes 61 bytes: 4 for versions, 1 for flags, 16
// for headrooms and 40 for the channel. Three channels take 141, and isHeif adds one byte in
// front. All checks precede the first write, so out is unchanged when -1 or -3 is returned.
int TolvaGainmapISOInfo::encodeTolvaGainmapMetadata(const TolvaGainmapISOInfo* info, std::vector<uint8_t>& out,
                                                    bool isHeif) {
    if (!info) {
        ALOGE("invalid input parameter for encoding");
        return -3;
    }
    // Numerators and denominators are compared separately, not as quotients. Channels holding 1/2
    // and 2/4 therefore count as different and are all written, which costs space but loses
    // nothing.
    const bool oneChannel = sameInAllChannels(info->gainMapMinN) && sameInAllChannels(info->gainMapMinD) &&
                            sameInAllChannels(info->gainMapMaxN) && sameInAllChannels(info->gainMapMaxD) &&
                            sameInAllChannels(info->gainMapGammaN) && sameInAllChannels(info->gainMapGammaD) &&
                            sameInAllChannels(info->baseOffsetN) && sameInAllChannels(info->baseOffsetD) &&
                            sameInAllChannels(info->alternateOffsetN) && sameInAllChannels(info->alternateOffsetD);
    const int channels = oneChannel ? 1 : kGainmapChannels;
    // A reader divides by every denominator: a block with a zero one is not written.
    if (info->baseHdrHeadroomD == 0 || info->alternateHdrHeadroomD == 0 || !noZero(info->gainMapMinD, channels) ||
        !noZero(info->gainMapMaxD, channels) || !noZero(info->gainMapGammaD, channels) ||
        !noZero(info->baseOffsetD, channels) || !noZero(info->alternateOffsetD, channels)) {
        ALOGE("zero denominator in gain map metadata");
        return -1;
    }
    if (isHeif) {
        ALOGD("HEIC type, version should be set to 0");
        streamWriteU8(out, 0);
    }
    streamWriteU16(out, 0);  // minimum version
    streamWriteU16(out, 0);  // writer version

    uint8_t flags = 0;
    // The flag tells a reader how many channel groups follow, so it must be derived from the same
    // count that drives the loop below.
    if (channels == kGainmapChannels) flags |= kFlagMultiChannel;
    if (info->useBaseColorSpace) flags |= kFlagUseBaseColorSpace;
    streamWriteU8(out, flags);

    // The block always carries the base headroom first and, per channel, the base (SDR) offset before
    // the alternate (HDR) one, as ISO 21496-1 orders them; the comparison only names the direction.
    const float base = info->baseHdrHeadroomD ? static_cast<float>(info->baseHdrHeadroomN) / info->baseHdrHeadroomD
                                              : 0.0f;
    const float alternate = info->alternateHdrHeadroomD
                                    ? static_cast<float>(info->alternateHdrHeadroomN) / info->alternateHdrHeadroomD
                                    : 0.0f;
    // Affects the log alone; the bytes are the same in either direction.
    ALOGD("%s", base < alternate ? "SDR" : "HDR");
    streamWriteU32(out, info->baseHdrHeadroomN);
    streamWriteU32(out, info->baseHdrHeadroomD);
    streamWriteU32(out, info->alternateHdrHeadroomN);
    streamWriteU32(out, info->alternateHdrHeadroomD);
    for (int c = 0; c < channels; ++c) {
        streamWriteS32(out, info->gainMapMinN[c]);
        streamWriteU32(out, info->gainMapMinD[c]);
        streamWriteS32(out, info->gainMapMaxN[c]);
        streamWriteU32(out, info->gainMapMaxD[c]);
        streamWriteU32(out, info->gainMapGammaN[c]);
        streamWriteU32(out, info->gainMapGammaD[c]);
        streamWriteS32(out, info->baseOffsetN[c]);
        streamWriteU32(out, info->baseOffsetD[c]);
        streamWriteS32(out, info->alternateOffsetN[c]);
        streamWriteU32(out, info->alternateOffsetD[c]);
    }
    return 0;
}

std::string TolvaGainmapISOInfo::generateISOForPrimary() {
    // The length is passed explicitly, since building the string from the bare pointer would stop
    // at the terminating zero and drop it. The identifier takes 28 bytes and the whole block 32.
    std::string block(kIsoUrn, sizeof(kIsoUrn));  // includes the terminating zero
    block.append(4, '\0');                        // minimum and writer version
    return block;
}

void TolvaGainmapISOInfo::dump() const {
    // Collected into one string and logged with a single call, so lines from other threads cannot
    // land between the values.
    std::string text = "GAIN MAP METADATA: \n";
    dumpLine(text, "min numerator:", gainMapMinN);
    dumpLine(text, "min denominator:", gainMapMinD);
    dumpLine(text, "max numerator:", gainMapMaxN);
    dumpLine(text, "max denominator:", gainMapMaxD);
    dumpLine(text, "gamma numerator:", gainMapGammaN);
    dumpLine(text, "gamma denominator:", gainMapGammaD);
    dumpLine(text, "SDR offset numerator:", baseOffsetN);
    dumpLine(text, "SDR offset denominator:", baseOffsetD);
    dumpLine(text, "HDR offset numerator:", alternateOffsetN);
    dumpLine(text, "HDR offset denominator:", alternateOffsetD);
    dumpLine(text, "base HDR head room numerator:", baseHdrHeadroomN);
    dumpLine(text, "base HDR head room denominator:", baseHdrHeadroomD);
    dumpLine(text, "alternate HDR head room numerator:", alternateHdrHeadroomN);
    dumpLine(text, "alternate HDR head room denominator:", alternateHdrHeadroomD);
    ALOGD("%s", text.c_str());
}

}  // namespace android
