// The image decoders behind the vendor codec stand-in and the Java BitmapFactory stand-in: header reading, decoding
// to RGBA (R first), box scaling and the animated-GIF compositor. Sizes are checked against kMaxImagePixels before
// anything is allocated. Decoders that can meet partial alpha take a `premultiplied` switch: with it, colour is
// multiplied by alpha before any scaling, as the platform's decoders deliver by default.
#pragma once

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagecodec {

// Largest picture any decoder allocates for: 2^28 pixels (1 GiB of RGBA).
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
constexpr int kBytesPerPixel = 4;

// Formats, numbered as the vendor parser numbers them; TIFF only for DNG detection.
enum class Format { Unknown = 0, Jpeg = 1, Bmp = 2, Png = 3, Gif = 4, Wbmp = 5, AnimatedGif = 6, Dng = 7, Heif = 8,
                    Webp = 9, Avif = 10 };

struct Header {
    Format format = Format::Unknown;
    int width = 0;
    int height = 0;
};

// True when width x height is a picture the decoders accept.
bool sizeAllowed(int64_t width, int64_t height);

// An RGBA block with its size.
struct Pixels {
    std::unique_ptr<uint8_t[]> data;
    int width = 0;
    int height = 0;
    bool allocate(int64_t w, int64_t h);
};

// The format and size from the file's header. Reads headers only; false when the format is unknown or the header
// is broken. A GIF with more than one image is AnimatedGif.
bool readHeader(const char* path, Header* header);
const char* mimeTypeOf(Format format);

// Multiplies the colour of `count` RGBA pixels by their alpha, rounded to nearest.
void premultiply(uint8_t* rgba, int64_t count);

// Decodes JPEG, PNG, BMP, WBMP and a GIF's first frame at sample size s into `out`, which holds exactly
// floor(w/s) x floor(h/s) pixels of the header's size. JPEG uses the decoder's own scaling for 1, 2, 4 and 8.
bool decodeScaled(const char* path, const Header& header, int sampleSize, bool premultiplied, uint8_t* out);
// A JPEG in memory (or a file) at sample size s, as floor(w/s) x floor(h/s) pixels.
bool decodeJpegMemory(const uint8_t* data, size_t size, int sampleSize, Pixels* out);
// Raw camera files through libraw, HEIF and AVIF through libheif, WEBP through libwebp: full size, then box scale.
bool developRaw(const char* path, int sampleSize, Pixels* out);
bool decodeHeif(const char* path, int sampleSize, bool premultiplied, Pixels* out);
bool decodeWebp(const char* path, int sampleSize, bool premultiplied, Pixels* out);

// Box-scales an RGBA block to dstWidth x dstHeight.
bool boxScale(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight);
// Box-scales `in` to floor(w/s) x floor(h/s) (moves it when s is 1).
bool sampleDown(Pixels&& in, int sampleSize, Pixels* out);

// Reads a whole file of at most maxBytes.
bool readFile(const char* path, size_t maxBytes, std::vector<uint8_t>* bytes);

// Streams the frames of a GIF, composited onto the full canvas (disposal 0 to 3 and transparency). Every pixel is
// opaque or (0, 0, 0, 0), so frames are straight and premultiplied at once.
class GifComposer {
public:
    ~GifComposer();
    static std::unique_ptr<GifComposer> open(const char* path);
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Counts images (stopping after maxImages when above 0) and sums their delays in ms, from the current position.
    bool scan(int maxImages, int* images, int64_t* delayMs);
    // Composites the next image and copies the canvas into `out` (width x height pixels); false at the end or on
    // broken data.
    bool nextFrame(uint8_t* out);

private:
    GifComposer() = default;
    void dispose();
    GifFileType* mGif = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    std::vector<uint8_t> mCanvas;
    std::vector<uint8_t> mSaved;
    std::vector<GifByteType> mLine;
    int mLastDisposal = 0;
    int mLastLeft = 0, mLastTop = 0, mLastWidth = 0, mLastHeight = 0;
};

}  // namespace imagecodec
