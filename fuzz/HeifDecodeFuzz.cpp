// The HEIF decoder on arbitrary bytes: open, report, decode every picture whole, by regions and the Exif block.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "TolvaDecoderHeif.h"

// The input must pass init before anything else runs; getInfo then fills the sizes that decide
// which pictures are decoded and where the second region lies.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    constexpr int kMaxSide = 4096;
    android::sp<android::TolvaDecoderHeif> d = new android::TolvaDecoderHeif();
    if (!d->init(data, int(size))) return 0;
    d->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_YUV420);
    android::TolvaInfo info;
    d->getInfo(&info);
    d->hasGainmap();
    // Parallel to modes: the same index must mean the same picture in both arrays.
    const android::TolvaPictureInfo* pictures[] = {&info.cover, &info.thumbnail, &info.gainmap};
    const android::TolvaDecodeMode modes[] = {android::TOLVA_DECODE_MODE_PRIMARY, android::TOLVA_DECODE_MODE_THUMBNAIL,
                                              android::TOLVA_DECODE_MODE_GAINMAP};
    for (int i = 0; i < 3; ++i) {
        // Only sides above 4096 are skipped; a picture reported as 0 by 0 is still decoded.
        if (pictures[i]->width > kMaxSide || pictures[i]->height > kMaxSide) continue;
        d->process(modes[i]);
        // One region has negative coordinates; the other follows the width, 50 for a width of 100.
        const android::TolvaRegion regions[] = {{-5, -5, 40, 40}, {pictures[i]->width / 2, 0, 64, 64}};
        for (const android::TolvaRegion& r : regions) d->processRegion(modes[i], &r);
    }
    // Outside the loop, so it runs even when every picture was skipped as too large.
    d->process(android::TOLVA_DECODE_MODE_EXIF);
    return 0;
}
