// The JPEG decoder on arbitrary bytes: the factory, parsing, the gain-map search through MPF and XMP, every decode
// mode, a region and a bitmap; and the vendor codec's EXIF, thumbnail and ICC readers.
#include <android/graphics/bitmap.h>
#include <nuvra/NuvraBufferCodec.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TolvaDecoder.h"
#include "TolvaJpegMpf.h"
#include "TolvaJpegXmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX) return 0;
    const int length = static_cast<int>(size);
    // An exactly sized copy, so that a read past the input is caught.
    std::unique_ptr<uint8_t[]> input(new uint8_t[size ? size : 1]);
    if (size) memcpy(input.get(), data, size);

    int exifLength = 0, offset = 0, thumbSize = 0, iccSize = 0;
    unsigned char* exif = WzGetExifData(input.get(), length, &exifLength);
    if (exif != nullptr) WzGetThumbnailPos(exif, exifLength, &offset, &thumbSize);
    free(exif);
    free(WzGetICCProfile(input.get(), length, &iccSize));

    android::sp<android::TolvaJpegMpf> mpf = new android::TolvaJpegMpf();
    android::TolvaGainmapInfo info;
    int gainmapOffset = 0, gainmapSize = 0;
    mpf->findOffsetForGainmap(input.get(), length, &gainmapOffset, &gainmapSize, info);
    android::sp<android::TolvaJpegXmp> xmp = new android::TolvaJpegXmp();
    xmp->hasGainmapFromPrimaryXmp(input.get(), length);

    android::sp<android::TolvaDecoder> decoder = android::TolvaDecoder::Create(input.get(), length);
    if (decoder == nullptr || !decoder->init(input.get(), length)) return 0;
    decoder->setPreferredOutputColorFormat(size % 2 ? android::TOLVA_COLOR_FORMAT_YUV420
                                                    : android::TOLVA_COLOR_FORMAT_RGBA8888);
    android::TolvaInfo parsed;
    decoder->getInfo(&parsed);
    // Large pictures are only parsed: the decoders' sizes are bounded, but a fuzz run should stay quick.
    constexpr int64_t kMaxFuzzPixels = 1 << 20;
    if (int64_t(parsed.cover.width) * parsed.cover.height > kMaxFuzzPixels) return 0;
    decoder->hasGainmap();
    for (android::TolvaDecodeMode mode : {android::TOLVA_DECODE_MODE_PRIMARY, android::TOLVA_DECODE_MODE_THUMBNAIL,
                                          android::TOLVA_DECODE_MODE_GAINMAP, android::TOLVA_DECODE_MODE_EXIF}) {
        decoder->process(mode);
    }
    android::TolvaRegion region{-3, 5, 24, 16};
    decoder->processRegion(android::TOLVA_DECODE_MODE_PRIMARY, &region);
    std::vector<uint8_t> pixels(size_t(8) * 8 * 4);
    android::graphics::Bitmap bitmap{ABitmap_wrapNativePixels(8, 8, 8 * 4, pixels.data())};
    decoder->processToBitmap(android::TOLVA_DECODE_MODE_PRIMARY, &bitmap, 4, false);
    ABitmap_releaseRef(bitmap.handle);
    return 0;
}
