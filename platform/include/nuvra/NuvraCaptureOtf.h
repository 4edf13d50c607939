// The vendor's on-the-fly capture JPEG encoder: a picture handed over in horizontal parts, then its EXIF thumbnail;
// the file is laid out at finish.
#pragma once

#include <cstdint>

extern "C" {

// A picture or a part of one: geometry, colour code (2 I420, 7 RGBA, 18 NV21, 19 NV12), quality, pixels (planes
// one after the other: luma stride x elevation, then chroma), EXIF and ICC.
struct Jpeg_capture_image {
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t elevation;
    int32_t code;
    int32_t quality;
    void* pixels;
    int32_t size;
    int32_t reserved0;
    void* exif;
    int32_t exifSize;
    int32_t reserved1;
    void* icc;
    int32_t iccSize;
    int32_t reserved2;
};
static_assert(sizeof(Jpeg_capture_image) == 72, "Jpeg_capture_image is 72 bytes");

struct Jpeg_user_data {
    void* data;  // camera information, written as an APP4 segment (or as it is when it is one already)
    int32_t length;
    int32_t reserved;
};
static_assert(sizeof(Jpeg_user_data) == 16, "Jpeg_user_data is 16 bytes");

// A handle for the picture (its size, colour code, quality, EXIF and ICC) writing into out[0, size), or null.
void* initJpegCaptureOTF(const Jpeg_capture_image* image, void* out, int size);
void* initJpegCaptureOTF2(const Jpeg_capture_image* image, const Jpeg_user_data* user, void* out, int size);
// The next rows of the picture (the part's height); `last` is set once the picture's last row is in. < 0 on failure.
int storeJpegCaptureOTF(void* handle, const Jpeg_capture_image* part, bool& last);
// The EXIF thumbnail, encoded as JPEG into IFD1. < 0 on failure.
int storeThumbJpegCaptureOTF(void* handle, const Jpeg_capture_image* thumbnail);
// Lays out SOI, EXIF, ICC, user data and the scan in the output; its length, or < 0 (incomplete, too small).
int finishJpegCaptureOTF(void* handle);
void deinitJpegCaptureOTF(void* handle);

}  // extern "C"
