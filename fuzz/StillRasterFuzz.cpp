// The PNG, TIFF and DNG decoders on arbitrary bytes (the first byte picks the decoder): parsing, a whole decode,
// a region and a bitmap.
#include <android/graphics/bitmap.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "TolvaDecoderRaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > INT_MAX) return 0;
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
    if (size) memcpy(input.get(), data, size);
    android::sp<android::TolvaDecoderRaster> decoder;
    if (kind == 0) decoder = new android::TolvaDecoderPng();
    if (kind == 1) decoder = new android::TolvaDecoderTiff();
    if (kind == 2) decoder = new android::TolvaDecoderDng();
    if (!decoder->init(input.get(), static_cast<int>(size))) return 0;
    decoder->setPreferredOutputColorFormat(android::TOLVA_COLOR_FORMAT_RGBA8888);
    android::TolvaInfo info;
    decoder->getInfo(&info);
    // Large pictures are only parsed: the decoders' sizes are bounded, but a fuzz run should stay quick.
    constexpr int64_t kMaxFuzzPixels = 1 << 20;
    if (int64_t(info.cover.width) * info.cover.height > kMaxFuzzPixels) return 0;
    decoder->process(android::TOLVA_DECODE_MODE_PRIMARY);
    android::TolvaRegion region{-2, -2, 12, 12};
    decoder->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region);
    std::vector<uint8_t> pixels(size_t(4) * 4 * 4);
    android::graphics::Bitmap bitmap{ABitmap_wrapNativePixels(4, 4, 4 * 4, pixels.data())};
    decoder->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, &bitmap, 1, false);
    ABitmap_releaseRef(bitmap.handle);
    return 0;
}
