// Turns image files into blocks of RGBA pixels (4 bytes a pixel, rows of width x 4 bytes) for textures: finds the
// format and size, decodes through the vendor codec, the device's HEIF codec class or BitmapFactory, applies the
// sample size and the EXIF orientation, decodes animated GIF frames and reads raw pixel files. Blocks are new[]
// arrays the caller frees with delete[]; on failure no block is left. Stateless; called on the "ZuGraphics" thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZUGraphics {

// Numbered as the vendor parser numbers formats; 6 is an animated GIF.
enum ImageFormat {
    kUnsupported = 0,
    kJPEG = 1,
    kBMP = 2,
    kPNG = 3,
    kGIF = 4,
    kWBMP = 5,
    kAnimatedGIF = 6,
    kDNG = 7,
    kHEIF = 8,
    kWEBP = 9,
    kAVIF = 10,
};

class ImageLoader {
public:
    // Full-size decode; width and height come back as the image's size.
    static bool loadImage(uint8_t*& buffer, const std::string& path, int& width, int& height);
    // Decode towards targetWidth x targetHeight with the orientation; the targets come back as the produced size.
    static bool loadImage(uint8_t*& buffer, const std::string& path, int width, int height, int orientation,
                          int& targetWidth, int& targetHeight);
    static ImageFormat parseImage(const std::string& path, int& width, int& height, int = 0);
    static bool decodeImage(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                            ImageFormat format);
    static bool decodeImage(uint8_t*& buffer, const std::string& path, int width, int height, int orientation,
                            ImageFormat format, int& targetWidth, int& targetHeight);

    // Decode routes: width and height hold the image's size on entry and the produced size on return.
    static bool decodeNuvra(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                            int sampleSize);
    static bool decodeDNG(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                          int sampleSize);
    static bool decodeHEIF(uint8_t*& buffer, const std::string& path, int& width, int& height, int orientation,
                           int sampleSize);
    static bool decodeBitmapFactory(uint8_t*& buffer, const std::string& path, int& width, int& height,
                                    int orientation, int sampleSize);

    // Scales `in` to outWidth x outHeight and orients it into `out`; returns the vendor transform's result (1 is
    // success). outRotation receives the rotation; the caller swaps the size for 90 and 270.
    static int transformImage(uint8_t*& out, uint8_t*& in, int inWidth, int inHeight, int orientation, int outWidth,
                              int outHeight, int& outRotation);
    static ImageFormat getImageFormat(const char* mime);
    static ImageFormat readBitmapFactoryHeaderInfo(const std::string& path, int& width, int& height, int = 0);

    // Every frame of an animated GIF at the canvas size; the caller frees the blocks.
    static bool loadGIFImage(std::vector<uint8_t*>& frames, const std::string& path, int& width, int& height,
                             int& frameCount, int& delayTime);
    // bytesPerPixel x width x height raw bytes from `offset`.
    static bool loadRawImage(uint8_t*& buffer, const std::string& path, int width, int height, int bytesPerPixel,
                             long offset);

private:
    static int transformImage(uint8_t* out, const uint8_t* in, int inWidth, int inHeight, int inStrideWidth,
                              int orientation, int outWidth, int outHeight, int& outRotation);
};

}  // namespace ZUGraphics
