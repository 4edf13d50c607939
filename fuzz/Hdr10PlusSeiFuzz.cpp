// HDR10+ metadata on its way from an access unit to a tone curve, and the NAL unit parser of the pass-through
// export. The input is an HEVC access unit: its T.35 SEI payload is taken out and read as an ST 2094-40
// record, whose scene peak and frame curve are computed; the whole input is also read as a payload by both
// readers, and walked by the NAL unit parser for random access points and the static-metadata SEI range.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <hdr/ImageFormatConverter.h>

#include "ROVivazevazo/Common/HdrConverter.h"
#include "ROVivazevazo/Common/NalUnitParser.h"
#include "ROVivazevazo/Common/QOR_ST2094_40.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ZUGraphics/engine/Hdr10PlusToneCurve.h"

namespace {

constexpr size_t kPayloadCapacity = 1024;
constexpr int32_t kCodecHevc = 30;
constexpr int32_t kCodecAvc = 20;

void toneCurve(const uint8_t* payload, size_t size) {
    ZUCommon::QOR_ST2094_40 record{};
    if (!ROVivazevazo::VideoDecoder::getDynamicMetadata(payload, size, &record)) return;
    float scenePeak = 0.0f;
    ZUGraphics::frameToneCurve(record, scenePeak);
    ZUGraphics::scenePeakNits(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers get a copy of exactly the input's length, so a read past it is caught.
    const std::vector<uint8_t> input(data, data + size);
    const uint8_t* bytes = input.empty() ? nullptr : input.data();

    std::vector<uint8_t> payload(kPayloadCapacity);
    size_t offset = 0;
    const int32_t found =
        ROVivazevazo::VideoDecoder::getSeiMetaInfo(bytes, size, payload.data(), payload.size(), &offset);
    if (found > 0) {
        if (static_cast<size_t>(found) > payload.size() || offset > size) abort();
        payload.resize(static_cast<size_t>(found));
        toneCurve(payload.data(), payload.size());
        HDR10PLUS_DYNAMIC_INFO info{};
        ROVivazevazo::HdrConverter::dynamicMetadataParser(payload.data(), static_cast<uint32_t>(payload.size()),
                                                         &info);
    }
    toneCurve(bytes, size);
    HDR10PLUS_DYNAMIC_INFO info{};
    ROVivazevazo::HdrConverter::dynamicMetadataParser(bytes, static_cast<uint32_t>(size), &info);
    if (size >= 2) ROVivazevazo::HdrConverter::staticMetadataParser(static_cast<uint16_t>(data[0] << 8 | data[1]), &info);

    const ROVivazevazo::NalUnitParser parser{std::weak_ptr<ROVivazevazo::MultimediaContext>()};
    const uint32_t length = static_cast<uint32_t>(size);
    parser.IsIFrame(kCodecHevc, bytes, length);
    parser.IsIFrame(kCodecAvc, bytes, length);
    parser.FindH265IFrameWithoutNALStartCode(bytes, length);
    uint32_t start = 0, range = 0;
    if (parser.getHdrStaticMetaStream(start, range, bytes, length) &&
        (start > length || range > length - start)) {
        abort();
    }
    if (size >= 8) {
        float nits[2];
        memcpy(nits, data, sizeof nits);
        ZUGraphics::computeStaticToneCurve(nits[0], nits[1]);
    }
    return 0;
}
