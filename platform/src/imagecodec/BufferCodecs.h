// Shared pieces of the buffer codecs: bounded JPEG segment walking, the colour-code output layouts and the
// conversion of an RGBA picture into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imagecodec {

// floor(w / s) x floor(h / s): the size every buffer decoder writes.
struct OutSize {
    int width = 0;
    int height = 0;
};
bool sampledSize(int64_t width, int64_t height, int sampleSize, OutSize* out);
// Bytes the colour code's layout takes at that size; 0 for an unknown code.
int64_t layoutBytes(int colorCode, OutSize size);

// Visits each JPEG marker segment before the scan: (marker, payload, payload length). The visitor returns false to
// stop. Every segment is checked to lie inside the data. False when the data is not a JPEG.
bool walkJpegSegments(const uint8_t* data, size_t size,
                      const std::function<bool(int marker, const uint8_t* payload, size_t length)>& visit);

// The planes of a YUV output layout (colour codes 2, 18, 19).
struct YuvPlanes {
    uint8_t* y;
    uint8_t* u;        // I420 U, or the interleaved chroma plane
    uint8_t* v;        // I420 V; null for interleaved
    int chromaWidth;   // ceil(W/2)
    int chromaHeight;  // ceil(H/2)
    bool crFirst;
};
YuvPlanes planesOf(uint8_t* out, OutSize size, int colorCode);
// Stores one chroma row of U and V samples (chromaWidth each) into the layout; an interleaved row is W bytes, so an
// odd width keeps only the first byte of the last pair.
void storeChromaRow(const YuvPlanes& planes, int width, int row, const uint8_t* u, const uint8_t* v);

// Writes a packed RGBA picture (size.width x size.height) into `out` in the colour code's layout.
bool rgbaToLayout(const uint8_t* rgba, OutSize size, int colorCode, uint8_t* out);

// Box-scales RGBA from (sw x sh) to (dw x dh); a copy when the sizes are equal.
bool scaleRgba(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);

// The ICC profile of a JPEG: its APP2 chunks joined in sequence order; false when absent or inconsistent.
bool jpegIccProfile(const uint8_t* data, size_t size, std::vector<uint8_t>* profile);

// Decodes a PNG, TIFF or DNG in memory at full size to packed RGBA.
bool decodeRasterRgba(const uint8_t* data, size_t size, std::vector<uint8_t>* rgba, int* width, int* height);
// A JPEG at sample size s as packed RGBA of floor(w/s) x floor(h/s).
bool decodeJpegRgba(const uint8_t* data, size_t size, int sampleSize, std::vector<uint8_t>* rgba, OutSize* size2);

}  // namespace imagecodec
