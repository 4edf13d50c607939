// HDR10+ test data: ST 2094-40 payloads as ITU-T T.35 user data, and their insertion as prefix SEI units into
// HEVC start-code access units.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// One window; `frame` varies the average maxRGB and the knee point. Many zero fields, so that the SEI unit
// needs emulation prevention. `anchors` Bezier anchors (512, 513, ...).
std::vector<uint8_t> hdr10PlusPayload(uint32_t frame, uint32_t anchors = 1);

// A prefix SEI unit around `payload`, placed before the first slice of the access unit; false when it has none.
bool insertHdr10PlusSei(std::vector<uint8_t>* au, const std::vector<uint8_t>& payload);

}  // namespace testsupport
