/*
 * Builds HDR10+ metadata bit by bit, wraps it in an HEVC SEI unit and splices that into an access
 * unit. The payload comes first, as plain bytes; the unit adds the header, the size and the
 * emulation prevention, and insertion works on the finished unit.
 */
#include "support/Hdr10PlusSei.h"

#include <cstddef>

namespace testsupport {

std::vector<uint8_t> hdr10PlusPayload(const Hdr10PlusFields& f) {
    const uint32_t frame = f.frame;
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    // Appends the low n bits of value, highest first, and emits a byte whenever eight have
    // gathered.
    auto put = [&](uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++bits == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
    };
    put(f.countryCode, 8);
    put(f.providerCode, 16);
    put(f.orientedCode, 16);
    put(f.applicationId, 8);
    put(1, 8);  // application version
    put(f.windows, 2);
    put(400, 27);  // targeted system display maximum luminance
    put(f.targetedPeakFlag, 1);
    for (int i = 0; i < 3; ++i) put(0, 17);  // maxscl
    put(1000 + frame, 17);                    // average maxrgb
    put(2, 4);                                // two percentiles
    put(50, 7), put(400, 17);
    put(99, 7), put(900, 17);
    put(0, 10);        // fraction of bright pixels
    put(f.masteringPeakFlag, 1);
    put(f.toneMapping, 1);
    if (f.toneMapping) {
        put(frame, 12), put(2 * frame, 12);  // knee point
        put(f.anchors, 4);
        for (uint32_t i = 0; i < f.anchors; ++i) put(512 + i, 10);
    }
    put(0, 1);         // no colour saturation mapping
    // Fills the last byte with zeros. The default fields make 257 bits, so 7 are added and the
    // payload is 33 bytes.
    if (bits) put(0, 8 - bits);
    return out;
}

std::vector<uint8_t> hdr10PlusSeiUnit(const std::vector<uint8_t>& payload) {
    // The size is written as a single byte, so the payload has to be shorter than 255 bytes.
    std::vector<uint8_t> rbsp = {4, static_cast<uint8_t>(payload.size())};  // user data registered by T.35
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    rbsp.push_back(0x80);
    std::vector<uint8_t> nal = {0, 0, 0, 1, 39 << 1, 1};
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Two zeros followed by a byte of 0 to 3 could pass for a start code, so 0 0 1 becomes 0 0
        // 3 1.
        if (zeros == 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}

bool insertHdr10PlusSei(std::vector<uint8_t>* au, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> nal = hdr10PlusSeiUnit(payload);
    for (size_t i = 0; i + 4 < au->size(); ++i) {
        if ((*au)[i] == 0 && (*au)[i + 1] == 0 && (*au)[i + 2] == 1 && (((*au)[i + 3] >> 1) & 0x3F) < 32) {
            // In 0 0 0 1 the match is at the second zero; stepping back keeps the four-byte start
            // code whole.
            const size_t at = i > 0 && (*au)[i - 1] == 0 ? i - 1 : i;
            au->insert(au->begin() + static_cast<std::ptrdiff_t>(at), nal.begin(), nal.end());
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
