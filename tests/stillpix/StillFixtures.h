// Still pictures made at test time with the real libraries: JPEGs (libjpeg-turbo) with spliced APP segments, EXIF
// with an IFD1 thumbnail (libexif), ICC chunks, gain-map JPEGs with MPF, PNGs (libpng), TIFFs and a LinearRaw DNG
// (libtiff), and exactly sized copies for bounds checking.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TolvaDecoder.h"
#include "TolvaFrame.h"
#include "TolvaGainmapInfo.h"

namespace stilltest {

using Bytes = std::vector<uint8_t>;

enum class Subsampling { S420, S422, S444, Grey };

struct JpegShape {
    int width = 64;
    int height = 48;
    Subsampling subsampling = Subsampling::S420;
    bool progressive = false;
    int quality = 90;
    std::vector<Bytes> segments;  // whole APP segments, spliced in right after SOI
};

// A deterministic test pattern (R, G, B per pixel).
Bytes pattern(int width, int height, int channels, int seed = 0);
Bytes makeJpeg(const JpegShape& shape);
// FF <marker>, the big-endian length, the payload.
Bytes segment(int marker, const Bytes& payload);
Bytes bytesOf(const std::string& text);
// The profile as APP2 ICC_PROFILE segments of at most chunk bytes; reversed puts the last chunk first.
std::vector<Bytes> iccSegments(const Bytes& profile, size_t chunk, bool reversed);
// An APP1 EXIF payload ("Exif\0\0" and TIFF) with an IFD1 thumbnail, made by libexif.
Bytes exifWithThumbnail(const Bytes& thumbnail);
// An APP1 EXIF payload of exactly `size` bytes with no thumbnail.
Bytes exifOfSize(size_t size);
// An APP1 XMP payload: the namespace, its zero byte, the text and `padding` spaces.
Bytes xmpPayload(const std::string& text, size_t padding = 0);

enum class GainmapLayout { Writers, Xpacket, Seq, Ampf };
struct GainmapJpeg {
    Bytes file;
    int primarySize = 0;
    int gainmapSize = 0;
    android::TolvaGainmapInfo info;
};
// A primary JPEG with XMP and MPF followed by a gain-map JPEG described in the layout's XMP.
GainmapJpeg makeGainmapJpeg(int width, int height, int gainmapWidth, int gainmapHeight, GainmapLayout layout);

// A minimal well-formed RGB display ICC profile of `size` bytes (a multiple of 4, at least 132) with no tags.
Bytes iccProfile(size_t size);

// A ZMF extension block (an MP4 'free' box of named units, the unit count, its size and "ZMF1") to append to a file.
Bytes zmfBlock(const std::vector<std::pair<std::string, Bytes>>& units);

Bytes makePng(int width, int height, bool alpha, const Bytes& icc = {});
Bytes makeTiff(int width, int height, const Bytes& icc = {});
Bytes makeDng(int width, int height);

// An exactly sized heap copy (ASan catches any read past it).
struct Exact {
    explicit Exact(const Bytes& bytes);
    const uint8_t* data() const { return mData.get(); }
    int size() const { return int(mSize); }

private:
    size_t mSize;
    std::unique_ptr<uint8_t[]> mData;
};

// Writes the bytes to a fresh file in the test folder; its path.
std::string writeTemp(const std::string& name, const Bytes& bytes);
// What a shell command prints on standard output.
std::string commandOutput(const std::string& command);
// The JPEG's luma as djpeg decodes it (a grey PGM), written to `name` in the test folder first; empty on failure.
Bytes djpegLuma(const Bytes& jpeg, const std::string& name, int* width, int* height);

}  // namespace stilltest

#include <android/graphics/bitmap.h>

namespace stilltest {

// A platform bitmap over native RGBA memory, followed by canary bytes.
class NativeBitmap {
public:
    static constexpr size_t kCanaryBytes = 64;
    static constexpr uint8_t kCanary = 0xC3;
    NativeBitmap(uint32_t width, uint32_t height, uint32_t stride = 0);
    ~NativeBitmap();
    NativeBitmap(const NativeBitmap&) = delete;
    NativeBitmap& operator=(const NativeBitmap&) = delete;
    const android::graphics::Bitmap* get() const { return &mBitmap; }
    uint8_t* pixels() { return mMemory.data(); }
    size_t pixelBytes() const { return mMemory.size() - kCanaryBytes; }
    bool canaryIntact() const;

private:
    Bytes mMemory;
    android::graphics::Bitmap mBitmap;
};

// A smooth I420 picture of quality 95 (so coding, not noise, sets the PSNR of a round trip).
android::sp<android::TolvaFrame> smoothYuvFrame(int width, int height, int seed = 0);
double psnr(const uint8_t* a, const uint8_t* b, size_t n);
// The luma rows of a frame, packed.
Bytes lumaOf(const android::sp<android::TolvaFrame>& frame);
// The file's primary picture decoded as I420 by our decoder (null on failure), with its info when asked.
android::sp<android::TolvaFrame> decodePrimary(const Bytes& file, android::TolvaInfo* info = nullptr);

}  // namespace stilltest
