// Stands in for the device's image-codec vendor library (parser, decoder, transform, animated GIF and DNG calls).
// Here it does the work for real over libjpeg-turbo, libpng, giflib, libtiff, libraw, libheif and libyuv, with
// small BMP and WBMP readers of its own. Every block it returns is a new[] array the caller frees with delete[].
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Image formats as the parser reports them.
enum NuvraImageFormat {
    NUVRA_IMAGE_UNKNOWN = 0,
    NUVRA_IMAGE_JPEG = 1,
    NUVRA_IMAGE_BMP = 2,
    NUVRA_IMAGE_PNG = 3,
    NUVRA_IMAGE_GIF = 4,
    NUVRA_IMAGE_WBMP = 5,
    NUVRA_IMAGE_ANIMATED_GIF = 6,
    NUVRA_IMAGE_DNG = 7,
    NUVRA_IMAGE_HEIF = 8,
    NUVRA_IMAGE_WEBP = 9,
    NUVRA_IMAGE_AVIF = 10,
};

// Colour format of 4-byte RGBA pixels (R first in memory), the only one the decoders write.
enum { NUVRA_COLOR_RGBA8888 = 7 };
// What a successful decode returns.
enum { NUVRA_DECODE_SUCCESS = 1 };

// The format of the file and its size from its header; 0 (size untouched) when unknown or unreadable.
// WEBP and AVIF are not parsed (0).
int WzParserImageCodec(const char* path, int flags, int* width, int* height);

// Decodes the file at sample size s into `buffer`, which holds floor(w/s) x floor(h/s) RGBA pixels of the
// parsed size, colour premultiplied by alpha: JPEG, PNG, BMP, WBMP and the first frame of a GIF. 1 on success, 0 on
// failure.
int NuvraDecodeFile_ICC(const char* path, uint8_t* buffer, int flags, int colorFormat, int sampleSize);

// Scale, clockwise rotation, then the flip. Strides are in pixels.
struct NuvraImageDescriptor {
    uint8_t* data;
    int width;
    int height;
    int strideWidth;
    int strideHeight;
    int colorFormat;
};
struct NuvraTransformDescriptor {
    NuvraImageDescriptor src;
    NuvraImageDescriptor dst;  // the size before the rotation; 90 and 270 write dst.height x dst.width pixels
    int rotation;              // 0, 90, 180 or 270
};
enum { NUVRA_FLIP_NONE = 0, NUVRA_FLIP_HORIZONTAL = 2 };
// 1 on success, 0 for a bad descriptor.
int nuvra_image_transform2(const NuvraTransformDescriptor* descriptor, int flip);

// Animated GIF: the canvas size and frame count; non-zero on success.
int NuvraAGIFGetImageInfo(const char* path, int flags, int* width, int* height, int* frameCount);
// A decoding handle (0 on failure) delivering full-canvas frames composited in order.
size_t NuvraAGIFDecInitHandle(const char* path);
int NuvraAGIFDecGetNumOfFrame(size_t handle);
// The sum of the frame delays in milliseconds.
int NuvraAGIFDecGetDelayTime(size_t handle);
// Decodes the next frame into width x height RGBA pixels (the canvas size); non-zero on success.
int NuvraAGIFDecDecodeFrame(size_t handle, uint8_t* buffer, int width, int height);
void NuvraAGIFDecFinish(size_t handle);
// Frame `index` at the canvas size (width and height must be the canvas size) as a new block, or null.
uint8_t* NuvraAGIFDecodeSpecificFrame(const char* path, int index, int width, int height, int colorFormat, int flags);

// DNG metadata of the file's first IFD.
struct WzMetadata {
    char make[64];
    char model[64];
};
// 1 on success.
int WzParseMetadata(const char* path, WzMetadata* metadata);
// The DNG private data (tag 0xC634) as text, or null.
char* WzGetDNGPravateDataFromFile(const char* path);
// Size of the embedded preview JPEG; 1 on success.
int WzParseDNGPreview_FileName(const char* path, int* width, int* height);
// The embedded preview JPEG's bytes, or null.
uint8_t* WzGetDNGPreviewImageFromFile(const char* path, int* length);

// Decode options: sample size and colour format in; the produced size out.
struct NuvraDecodeOptions {
    int sampleSize;
    int colorFormat;
    int outWidth;
    int outHeight;
};
// A JPEG in memory at the sample size, as a block of outWidth x outHeight RGBA pixels, or null.
uint8_t* decodeByteArray(const uint8_t* data, int length, NuvraDecodeOptions* options);
// A raw (DNG) file developed at the sample size, as a block of outWidth x outHeight RGBA pixels, or null.
uint8_t* decodeFile(const char* path, NuvraDecodeOptions* options);

}  // extern "C"
