// Stands in for the buffer calls of the device's image-codec vendor library: JPEG information, ICC, EXIF and
// thumbnail extraction, JPEG decoding at a sample size into four colour codes, a JPEG region decoder, and PNG, TIFF
// and DNG decoding from memory. Here they do the work for real over libjpeg-turbo, libpng, libtiff, libraw and
// libyuv. Blocks these calls return are malloc'd and freed by the caller with free().
#pragma once

#include <stddef.h>
#include <stdint.h>

// Output colour codes of the buffer decoders. Every output is packed at floor(w/s) x floor(h/s) (W x H):
// 2: three planes Y (W x H), U and V (ceil(W/2) x ceil(H/2));
// 7: RGBA bytes, W x 4 a row;
// 18: Y, then ceil(H/2) rows of W bytes of interleaved Cr, Cb (the chroma order of a frame of format 3);
// 19: the same with Cb, Cr.
enum {
    WZ_COLOR_I420 = 2,
    WZ_COLOR_GREY = 4,  // encoding only: the first plane as a single-channel picture
    WZ_COLOR_RGBA8888 = 7,
    WZ_COLOR_NV21 = 18,
    WZ_COLOR_NV12 = 19,
};

// Format codes of NuvraGetImageInfoFromBuffer (a code space of its own, apart from WzParserImageCodec's).
enum {
    NUVRA_BUFFER_UNKNOWN = 0,
    NUVRA_BUFFER_JPEG = 1,
    NUVRA_BUFFER_PNG = 3,
    NUVRA_BUFFER_TIFF = 8,
};

// Region decoder options (72 bytes; the JPEG decoder passes the first 64): all zero but these two fields.
struct WzDecodeOptions {
    uint8_t reserved0[24];
    int32_t sampleSize;  // bytes 24-27
    int32_t colorCode;   // bytes 28-31: 7 for regions
    uint8_t reserved1[40];
};
static_assert(sizeof(WzDecodeOptions) == 72, "WzDecodeOptions is 72 bytes");

// A (low, high) pair of the region decoder, low in the low half.
inline int64_t WzPackPair(int32_t low, int32_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                                static_cast<uint32_t>(low));
}

extern "C" {

// JPEG size from its header; non-zero on success.
int WzjpgGetImageInfoFromBuffer(const unsigned char* data, int flags, int size, int* width, int* height);
// The ICC profile of a JPEG (APP2 chunks joined in sequence order), PNG (iCCP) or TIFF (tag 34675), or null.
unsigned char* WzGetICCProfile(const unsigned char* data, int size, int* iccSize);
// The payload of a JPEG's EXIF APP1 segment ("Exif\0\0" and the TIFF structure), or null.
unsigned char* WzGetExifData(const unsigned char* data, int size, int* length);
// The IFD1 thumbnail's offset inside the EXIF data and its size, bounded by the data; 1 on success.
int WzGetThumbnailPos(const unsigned char* exif, int length, int* offset, int* size);
// Decodes a JPEG at sample size s into `pixels` in the colour code's layout; non-zero on success. Sizes 1, 2, 4
// and 8 use libjpeg-turbo's scaling, others the next finer scale and a box filter.
int WzjpgDecodeBuffer(const unsigned char* data, unsigned char* pixels, int size, int colorCode, int sampleSize);

// Region decoder over a JPEG, PNG, TIFF or DNG in memory (the data must outlive the handle); null on failure.
void* newInstanceByteArray(const unsigned char* data, int size, const void* options);
// Decodes columns [left, right) and rows [top, bottom) at the options' sample size as RGBA into width x height
// pixels; parts outside the picture are left zero. Non-zero on success.
int decodeRegion2(void* handle, unsigned char* pixels, int width, int height, int64_t leftRight, int64_t topBottom,
                  const void* options);
void recycle(void* handle);

// PNG, TIFF or JPEG size; the format code (NUVRA_BUFFER_*), 0 when unknown or unreadable.
int NuvraGetImageInfoFromBuffer(const unsigned char* data, int flags, int size, int* width, int* height);
// Decodes a PNG, TIFF or JPEG at sample size s into `pixels` in the colour code's layout; non-zero on success.
int NuvraDecodeBuffer(const unsigned char* data, unsigned char* pixels, int size, int colorCode, int sampleSize);
// Develops a DNG (libraw defaults; half size for sample size 2) into `pixels` of `capacity` bytes; > 0 on
// success, a negative error code otherwise.
int WzDecodeDNGByteArray(const unsigned char* data, int size, unsigned char* pixels, int capacity, int colorCode,
                         const void* options);

// Encodes a picture into *out (capacity *size in, JPEG length out) from up to three planes with byte strides:
// code 2 I420, 18 NV21, 19 NV12, 7 RGBA, 4 plane 0 alone as a greyscale JPEG. No JFIF segment: the app block (whole
// APP segments) follows SOI byte for byte. Quality 0 takes `tables` (two 64-byte tables in natural order, luma
// first), or 90 without them. 1 on success; 0 for bad arguments, a failed encode or too small a buffer.
int WzjpgEncodeToBuffer7(unsigned char** out, int* size, void* const planes[3], const int strides[3], int width,
                         int height, int colorCode, int quality, const unsigned char* app, int appLength,
                         const unsigned char* tables);

}  // extern "C"

// The buffer form of the format parser, in the path form's codes (7 DNG, 1 JPEG, 3 PNG, 8 HEIF, 0 unknown).
int WzParserImageCodec(const unsigned char* data, int size, int* width, int* height);
