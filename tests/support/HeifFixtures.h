// HEIF files made at test time: pictures coded by the ffmpeg tool with libx265, wrapped by our box writer into a
// HEIF with a grid or single primary picture, an HEVC or JPEG thumbnail, a gain-map auxiliary picture, Exif and XMP.
#pragma once

#include <string>
#include <vector>

#include "support/HeifBoxWriter.h"

namespace heiftest {

// Coded pictures of one x265 run: the parameter sets and, per picture, its VCL NAL units behind 4-byte lengths.
struct HevcPictures {
    Bytes vps, sps, pps;
    std::vector<Bytes> pictures;
};
// `count` pictures of w x h (none when the tool fails) from an ffmpeg test source ("testsrc2", "mandelbrot", ...) in pixel format `pixfmt`.
HevcPictures encodeHevc(int width, int height, int count, const std::string& source = "testsrc2",
                        const std::string& pixfmt = "yuv420p");
// The hvcC box of the parameter sets (NAL length size 4).
Box hvcCOf(const HevcPictures& coded);

struct HeifShape {
    bool grid = true;
    int tileWidth = 512, tileHeight = 512;
    int rows = 2, columns = 3;
    int width = 1500, height = 1000;  // the grid's output size, or the single picture's size
    int irot = 1;
    int thumbnail = 1;                // 0 none, 1 HEVC, 2 JPEG (the bytes of jpegThumbnail)
    int thumbWidth = 320, thumbHeight = 240;
    bool gainmap = true;
    int gainWidth = 384, gainHeight = 256;
    size_t exifBytes = 1000;
    std::string coverXmp;
    std::string gainXmp;
    std::string pixfmt = "yuv420p";
    Bytes jpegThumbnail;
    Bytes gridData;  // when not empty, the ImageGrid bytes written instead of the ones of rows, columns and size
};
// The file (empty when a picture cannot be made); the primary picture's coded pictures (the tiles, in grid order) in *primary when given.
Bytes makeHeif(const HeifShape& shape, HevcPictures* primary = nullptr);
// The pictures decoded by the ffmpeg tool (libavcodec), each as its planes Y, U, V packed one after the other.
std::vector<Bytes> decodeWithFfmpeg(const HevcPictures& coded);

// XMP texts of a gain-map picture pair: the primary's (declaring the gain-map namespace) and the gain map's.
std::string primaryGainmapXmp();
std::string gainmapXmp(double gainMapMax);

}  // namespace heiftest
