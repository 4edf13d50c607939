// HDR10+ test data: ST 2094-40 payloads as ITU-T T.35 user data, and their insertion as prefix SEI units into
// HEVC start-code access units.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// The fields a payload is made of; the defaults give one HDR10+ window with tone mapping and one anchor.
struct Hdr10PlusFields {
    uint32_t frame = 0;  // varies the average maxRGB (1000 + frame) and the knee point (frame, 2 x frame)
    uint32_t countryCode = 0xB5;
    uint32_t providerCode = 0x003C;
    uint32_t orientedCode = 0x0001;
    uint32_t applicationId = 4;
    uint32_t windows = 1;
    uint32_t targetedPeakFlag = 0;
    uint32_t masteringPeakFlag = 0;
    uint32_t toneMapping = 1;
    uint32_t anchors = 1;  // Bezier anchors 512, 513, ...
};

// ST 2094-40 user data after the T.35 header. Many zero fields, so that the SEI unit needs emulation prevention.
std::vector<uint8_t> hdr10PlusPayload(const Hdr10PlusFields& fields);
inline std::vector<uint8_t> hdr10PlusPayload(uint32_t frame) {
    Hdr10PlusFields fields;
    fields.frame = frame;
    return hdr10PlusPayload(fields);
}

// A prefix SEI unit around `payload`, in start-code form.
std::vector<uint8_t> hdr10PlusSeiUnit(const std::vector<uint8_t>& payload);
// That unit placed before the first slice of the access unit; false when it has none.
bool insertHdr10PlusSei(std::vector<uint8_t>* au, const std::vector<uint8_t>& payload);

}  // namespace testsupport
