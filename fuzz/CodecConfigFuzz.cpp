// The codec-configuration converters on arbitrary bytes. The first byte chooses the converter:
// 0 ES descriptor, 1 avcC, 2 hvcC, 3 length-prefixed samples (second byte: the prefix size), 4 HDR10+ search
// in a start-code access unit, 5 an AudioSpecificConfig wrapped into an ES descriptor, which must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/FFmpegUtils.h"

namespace media = platform::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    std::vector<uint8_t> a, b;
    switch (data[0] % 6) {
        case 0: media::parseEsds(body, length, &a); break;
        case 1: media::avccToCsd(body, length, &a, &b); break;
        case 2: media::hvccToCsd(body, length, &a); break;
        case 3: media::lengthPrefixedToAnnexB(body + 1, length - 1, 1 + body[0] % 4, &a); break;
        case 4: media::findHdr10PlusPayload(body, length, &a); break;
        case 5: {
            const std::vector<uint8_t> esds = media::makeEsds(body, length, 128000);
            if (media::parseEsds(esds.data(), esds.size(), &a) && a != std::vector<uint8_t>(body, body + length)) {
                abort();  // what the writer wrapped did not read back
            }
            break;
        }
    }
    return 0;
}
