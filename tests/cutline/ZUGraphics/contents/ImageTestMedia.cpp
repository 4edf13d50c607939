/*
 * Makes small test pictures, writes them out as JPEG, PNG, WBMP, HEIF, AVIF, GIF and DNG, and
 * decodes such files back into reference pixels. Pictures travel as an Image: a width, a height
 * and 8-bit RGBA rows packed without padding, top row first. The writers take or build such
 * pixels, the reference decoders return them, and maxDifference compares two results. Separately,
 * javaVm provides one Java VM for the process; the HEIF codec jar can be added to it later, and
 * text it prints through vmPrint collects in a locked string until takeVmOutput empties it.
 */
#include "ImageTestMedia.h"

#include "support/JavaVmStart.h"

#include <gif_lib.h>
#include <jvmti.h>
#include <libexif/exif-data.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
// jpeglib needs FILE and size_t declared first.
#include <jpeglib.h>

#include "support/TestSupport.h"

namespace imagetest {

// The colours behind the values in GifFrame::indices: 0 is red, 1 green, 2 blue and 3 white.
// writeGif stores them as the palette shared by every frame.
const uint8_t kGifPalette[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Four differently coloured corner squares on a gradient make any flip or quarter turn visible.
// Clockwise from the top left they are red, green, blue and white.
Image markerPicture(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * height * 4);
    // A sixth of the shorter side, but at least 2 pixels: 120 x 60 gives squares of 10, and 6 x 6
    // gives 2.
    const int marker = std::max(2, std::min(width, height) / 6);
    static const uint8_t kCorners[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[(size_t(y) * width + x) * 4];
            // Red grows to the right and green grows downwards, from 40 to just under 160. At
            // width 120 the last column gets 40 + 119 = 159, so the gradient never reaches the 0
            // and 255 used by the corners.
            p[0] = uint8_t(40 + 120 * x / width);
            p[1] = uint8_t(40 + 120 * y / height);
            p[2] = 100;
            p[3] = 255;
            const bool left = x < marker, right = x >= width - marker, top = y < marker, bottom = y >= height - marker;
            int corner = -1;
            // On very small pictures the squares overlap and the last match wins. At width 3 the
            // middle column of the top row is both left and right, and takes the top right colour.
            if (top && left) corner = 0;
            if (top && right) corner = 1;
            if (bottom && right) corner = 2;
            if (bottom && left) corner = 3;
            if (corner >= 0) memcpy(p, kCorners[corner], 3);
        }
    }
    return image;
}

// Applies an EXIF orientation by walking the output and looking up the source pixel for each
// position, so no output pixel is left unset. Values 5 to 8 exchange width and height; 1 and
// values outside 1 to 8 give a plain copy.
Image orientReference(const Image& in, int orientation) {
    const int w = in.width, h = in.height;
    const bool swap = orientation >= 5 && orientation <= 8;
    Image out;
    out.width = swap ? h : w;
    out.height = swap ? w : h;
    out.rgba.resize(in.rgba.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                // A quarter turn clockwise. With a 4 x 2 source the output is 2 x 4: output (1, 0)
                // reads source (0, 0), so the old top left corner lands at the top right.
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
                default: break;
            }
            memcpy(&out.rgba[(size_t(y) * out.width + x) * 4], in.pixel(sx, sy), 4);
        }
    }
    return out;
}

std::string tempPath(const std::string& name) { return testsupport::tempDir() + "/" + name; }

// An orientation of 0 or less leaves the EXIF block out altogether. There is no error result,
// because libjpeg's standard error handler ends the process on a fatal error.
std::vector<uint8_t> encodeJpegWithExif(const Image& image, int quality, int exifOrientation) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and may replace it as it grows, so out and size are final only
    // after jpeg_finish_compress. The buffer then belongs to the caller, hence the copy and free
    // at the end.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = unsigned(image.width);
    info.image_height = unsigned(image.height);
    info.input_components = 4;
    // The fourth byte of each pixel is skipped, as JPEG has no alpha. The colour space must be set
    // before jpeg_set_defaults, which derives the stored format from it.
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    // Must follow jpeg_set_defaults, which would otherwise put the default quality back.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline, so the
    // EXIF block has to be built and written here.
    if (exifOrientation > 0) {
        ExifData* exif = exif_data_new();
        exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
        ExifEntry* entry = exif_entry_new();
        // The entry must join its directory before it is initialised, because libexif takes the
        // byte order from the parent.
        exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(exifOrientation));
        unsigned char* bytes = nullptr;
        unsigned int length = 0;
        exif_data_save_data(exif, &bytes, &length);
        // The saved bytes already start with the Exif signature, so they form the complete body of
        // an APP1 marker.
        jpeg_write_marker(&info, JPEG_APP0 + 1, bytes, length);
        free(bytes);
        // The directory holds its own reference to the entry. This drops the local one, and
        // releasing the data frees the rest.
        exif_entry_unref(entry);
        exif_data_unref(exif);
    }
    for (int y = 0; y < image.height; ++y) {
        JSAMPROW row = const_cast<uint8_t*>(image.pixel(0, y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

std::vector<uint8_t> encodeJpeg(const Image& image, int quality) { return encodeJpegWithExif(image, quality, 0); }

// An empty vector gives an empty file and counts as success.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result matters too, since buffered data may fail to reach the disk only at that point.
    return fclose(file) == 0 && ok;
}

bool writeJpeg(const std::string& path, const Image& image, int quality, int exifOrientation) {
    return writeBytes(path, encodeJpegWithExif(image, quality, exifOrientation));
}

// Alpha is stored straight, not premultiplied. The zero row stride tells libpng that the rows are
// packed without padding.
bool writePng(const std::string& path, const Image& image) {
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

// Writes a two-byte zero header, the size as variable-length numbers, then one bit per pixel with
// each row padded to a whole byte.
bool writeWbmp(const std::string& path, const Image& image) {
    std::vector<uint8_t> bytes = {0, 0};
    // Splits a number into 7-bit groups, highest first, with the top bit set on all but the last.
    // 300 becomes the groups 2 and 44, written as 0x82 0x2C. The do loop gives zero its one byte;
    // the value must not be negative.
    auto varint = [&bytes](int value) {
        std::vector<uint8_t> groups;
        do {
            groups.insert(groups.begin(), uint8_t(value & 0x7F));
            value >>= 7;
        } while (value != 0);
        for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
        bytes.insert(bytes.end(), groups.begin(), groups.end());
    };
    varint(image.width);
    varint(image.height);
    const int rowBytes = (image.width + 7) / 8;
    for (int y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row(size_t(rowBytes), 0);
        for (int x = 0; x < image.width; ++x) {
            // Only red decides: 128 or more sets the bit, which means white. The leftmost pixel
            // takes the top bit, so x = 10 sets 0x20 in byte 1 of the row.
            if (image.pixel(x, y)[0] >= 128) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return writeBytes(path, bytes);
}

// Needs ffmpeg on the search path. The arguments stay unquoted so that the shell splits them into
// separate options, and they follow the input so that they apply to the output file. An existing
// output is overwritten, and -nostdin keeps ffmpeg from waiting for input.
bool ffmpegConvert(const std::string& png, const std::string& out, const std::string& arguments) {
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + png + "' " + arguments + " '" + out + "'";
    return std::system(cmd.c_str()) == 0;
}

// Each stage runs only if the earlier ones succeeded, and all paths meet at the releases at the
// end. The pointers start as null so that the cleanup knows what was created.
bool writeHeif(const std::string& path, const Image& image, bool avif) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    // This fails when the installed libheif has no encoder for the chosen format, and the function
    // then returns false without writing a file.
    bool ok = heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC,
                                                  &encoder).code == heif_error_Ok;
    heif_image* picture = nullptr;
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &picture)
                     .code == heif_error_Ok &&
             heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8).code == heif_error_Ok;
    }
    if (ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        // libheif may pad its rows, so stride can exceed width * 4 and the rows must be copied one
        // at a time.
        for (int y = 0; y < image.height; ++y) memcpy(plane + size_t(y) * stride, image.pixel(0, y), size_t(image.width) * 4);
        ok = heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (picture != nullptr) heif_image_release(picture);
    if (encoder != nullptr) heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// Every frame supplies width * height palette indices for its own rectangle, which may be smaller
// than the screen.
bool writeGif(const std::string& path, int width, int height, const std::vector<GifFrame>& frames) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    GifColorType colors[4];
    for (int i = 0; i < 4; ++i) colors[i] = {kGifPalette[i][0], kGifPalette[i][1], kGifPalette[i][2]};
    // The number of colours must be a power of two for giflib to accept the map.
    ColorMapObject* map = GifMakeMapObject(4, colors);
    // Graphics control blocks belong to GIF89a. The version has to be chosen before the screen
    // descriptor, because that call writes the file header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    for (const GifFrame& frame : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = frame.disposal;
        // GIF counts delays in hundredths of a second, so 10 means 100 ms.
        gcb.DelayTime = frame.delayCs;
        gcb.TransparentColor = frame.transparentIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // A control block applies to the image that follows it, so it goes directly before the
        // descriptor. The null colour map makes the frame use the shared palette. After a first
        // failure the remaining frames write nothing.
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
             EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < frame.height; ++y) {
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(&frame.indices[size_t(y) * frame.width]), frame.width) == GIF_OK;
        }
    }
    // The close stands before ok so that it runs after a failure too; it ends the stream and
    // releases gif. giflib keeps its own copy of the palette, so map is still freed here.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

namespace {

// Reads four bytes, lowest first. The caller must make sure that at + 4 is within the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// The value field of a tag in the little-endian IFD at `ifd`; 0 when absent.
size_t tagValueAt(const std::vector<uint8_t>& b, size_t ifd, uint16_t tag) {
    if (ifd + 2 > b.size()) return 0;
    const size_t count = b[ifd] | (b[ifd + 1] << 8);
    // A directory is a 2-byte count followed by 12-byte entries, whose last 4 bytes are the value.
    // With ifd at 8, the second entry starts at 22 and its value at 30. The size test stops the
    // search at the first entry that is cut off. The result is a position in the file, not the
    // value itself.
    for (size_t i = 0; i < count && ifd + 2 + (i + 1) * 12 <= b.size(); ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if ((b[entry] | (b[entry + 1] << 8)) == tag) return entry + 8;
    }
    return 0;
}

// Moves the preview's one strip offset by `shift` bytes, in place.
bool shiftPreviewOffset(const std::string& path, uint64_t shift) {
    std::vector<uint8_t> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    // Only little-endian files are handled, since le32 and tagValueAt assume that order. Bytes 4
    // to 7 of the header give the position of the first directory.
    if (bytes.size() < 8 || bytes[0] != 'I') return false;
    // Follows the header to the main directory, its SubIFD tag to the preview's directory, and the
    // strip offset there. With one sub-directory and one strip, each value sits in the entry
    // itself and not in a separate array.
    const size_t sub = tagValueAt(bytes, le32(bytes, 4), TIFFTAG_SUBIFD);
    const size_t strip = sub != 0 ? tagValueAt(bytes, le32(bytes, sub), TIFFTAG_STRIPOFFSETS) : 0;
    if (strip == 0) return false;
    // The sum is cut to the 32 bits of the field, so a shift can also go backwards: offset 100
    // with a shift of 2^64 - 16 becomes 84.
    const uint32_t moved = uint32_t(le32(bytes, strip) + shift);
    for (int i = 0; i < 4; ++i) bytes[strip + size_t(i)] = uint8_t(moved >> (8 * i));
    return writeBytes(path, bytes);
}

}  // namespace

// Writes a 16-bit, three-channel raw image as the main directory and, if previewJpeg is given, the
// JPEG as its sub-directory. Null previewJpeg or privateData leaves that part out. A non-zero
// previewOffsetShift makes the preview's offset point elsewhere once the file is complete; without
// a preview it makes the call return false.
bool writeDng(const std::string& path, const char* make, const char* privateData, const std::vector<uint8_t>* previewJpeg,
              int previewWidth, int previewHeight, int rawWidth, int rawHeight, uint64_t previewOffsetShift) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) return false;
    static const uint8_t kVersion[4] = {1, 4, 0, 0};
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float kNeutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rawWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rawHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the entire image, so a single write to strip 0 is enough.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rawHeight);
    TIFFSetField(tiff, TIFFTAG_MAKE, make);
    TIFFSetField(tiff, TIFFTAG_MODEL, "test");
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, kVersion);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "test camera");
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, kIdentity);
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    if (privateData != nullptr) {
        // The count includes the closing zero byte, so "abc" is stored as 4 bytes.
        TIFFSetField(tiff, 50740, uint16_t(strlen(privateData) + 1), privateData);
    }
    uint64_t subOffset = 0;
    // Announcing one sub-directory makes libtiff treat the next directory written as a child of
    // this one and fill in its offset, so the zero is a placeholder. It must be set before the
    // first TIFFWriteDirectory.
    if (previewJpeg != nullptr) TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &subOffset);
    std::vector<uint16_t> raw(size_t(rawWidth) * rawHeight * 3);
    // A repeatable pattern that wraps below 65535: sample 675 is 65475, and sample 676 is 65572 -
    // 65535 = 37.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint16_t((i * 97) % 65535);
    bool ok = TIFFWriteEncodedStrip(tiff, 0, raw.data(), tmsize_t(raw.size() * 2)) >= 0 && TIFFWriteDirectory(tiff);
    if (ok && previewJpeg != nullptr) {
        // TIFFWriteDirectory has started an empty directory, so the preview needs its own full set
        // of tags; nothing carries over from the raw image.
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, previewWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, previewHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, 7);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, previewHeight);
        // The raw call stores the finished JPEG bytes unchanged, without passing them through a
        // codec. previewWidth and previewHeight must therefore describe that JPEG.
        ok = TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(previewJpeg->data()), tmsize_t(previewJpeg->size())) >= 0 &&
             TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
    // The patch reads and rewrites the file by path, so it has to wait until TIFFClose has written
    // everything out.
    if (ok && previewOffsetShift != 0) ok = shiftPreviewOffset(path, previewOffsetShift);
    return ok;
}

// Expects info to be created and its source attached. It leaves info alive, because the callers
// still need the stored size, and they destroy it afterwards.
Image decodeJpeg(jpeg_decompress_struct& info, int scaleDenom) {
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    // libjpeg scales while decoding and rounds the size up: a width of 101 at 1/4 comes out as 26.
    info.scale_denom = unsigned(scaleDenom);
    jpeg_start_decompress(&info);
    Image full;
    full.width = int(info.output_width);
    full.height = int(info.output_height);
    full.rgba.resize(size_t(full.width) * full.height * 4);
    // The library advances output_scanline with each row read, so it serves as both the row index
    // and the loop condition.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &full.rgba[size_t(info.output_scanline) * full.width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return full;
}

// Cropped to floor(w / s) x floor(h / s), the sampled size.
Image cropTo(const Image& image, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    // Keeps the top left part. The requested size must fit inside the source, which holds here
    // because the decoder rounds up where the callers round down.
    for (int y = 0; y < height; ++y) memcpy(&out.rgba[size_t(y) * width * 4], image.pixel(0, y), size_t(width) * 4);
    return out;
}

// Returns an empty Image when the file cannot be opened.
Image decodeJpegReference(const std::string& path, int scaleDenom) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    Image full = decodeJpeg(info, scaleDenom);
    // image_width and image_height are the stored size, before scaling, and must be read before
    // info is destroyed. A 101 x 67 file at 1/2 decodes to 51 x 34 and is cropped to 50 x 33.
    const int w = int(info.image_width) / scaleDenom, h = int(info.image_height) / scaleDenom;
    jpeg_destroy_decompress(&info);
    fclose(file);
    return cropTo(full, w, h);
}

Image decodeJpegReference(const std::vector<uint8_t>& jpeg, int scaleDenom) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    // libjpeg reads straight from the vector, so it must stay unchanged until decoding ends.
    jpeg_mem_src(&info, jpeg.data(), jpeg.size());
    Image full = decodeJpeg(info, scaleDenom);
    const int w = int(info.image_width) / scaleDenom, h = int(info.image_height) / scaleDenom;
    jpeg_destroy_decompress(&info);
    return cropTo(full, w, h);
}

Image decodePngReference(const std::string& path) {
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    Image image;
    // This step reads only the header, which supplies the size. If it fails, the returned Image is
    // empty.
    if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
    // The format must be set before PNG_IMAGE_SIZE, which uses it to count 4 bytes per pixel.
    // libpng converts other layouts, such as palette or grey, to RGBA.
    png.format = PNG_FORMAT_RGBA;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr);
    return image;
}

// Any failing step ends the condition early and leaves the Image empty.
Image decodeHeifReference(const std::string& path) {
    Image image;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* decoded = nullptr;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code ==
                heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        image.width = heif_image_get_width(decoded, heif_channel_interleaved);
        image.height = heif_image_get_height(decoded, heif_channel_interleaved);
        image.rgba.resize(size_t(image.width) * image.height * 4);
        for (int y = 0; y < image.height; ++y) {
            // Copying by rows drops the padding that libheif may keep at the end of each row.
            memcpy(&image.rgba[size_t(y) * image.width * 4], plane + size_t(y) * stride, size_t(image.width) * 4);
        }
        heif_image_release(decoded);
    }
    // The handle is released outside the block because it can exist even when decoding failed.
    if (handle != nullptr) heif_image_handle_release(handle);
    heif_context_free(context);
    return image;
}

// Covers the alpha cases: half-transparent white, red that is fully transparent, opaque blue and a
// mixed colour at low alpha. Premultiplying must turn the hidden red into 0.
const std::vector<Rgba8> kAlphaStripes = {{255, 255, 255, 128}, {255, 0, 0, 0}, {0, 0, 255, 255}, {200, 40, 120, 64}};

// Draws vertical stripes in list order, the same in every row. Four colours at stripe width 8 give
// a width of 32, and x = 17 falls in stripe 2.
Image stripePicture(const std::vector<Rgba8>& colours, int stripeWidth, int height) {
    Image image;
    image.width = stripeWidth * int(colours.size());
    image.height = height;
    image.rgba.resize(size_t(image.width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            memcpy(&image.rgba[(size_t(y) * image.width + x) * 4], colours[x / stripeWidth].data(), 4);
        }
    }
    return image;
}

Image premultipliedReference(const Image& straight) {
    Image out = straight;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // Rounds to the nearest value and leaves alpha alone. Red 200 at alpha 64 is 200 * 64
            // / 255 = 50.2, stored as 50.
            out.rgba[i + c] = uint8_t(std::lround(straight.rgba[i + c] * straight.rgba[i + 3] / 255.0));
        }
    }
    return out;
}

// Returns the largest gap in any single channel, alpha included. Different shapes give -1, which a
// bare upper-limit check would accept, so callers must also rule out negative results.
int maxDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

// Copies the pixels, so the block need not outlive the call; it must hold width * height * 4
// bytes. For a null block the size is kept but the pixels stay empty, and a comparison with a
// filled picture gives -1.
Image fromBlock(const uint8_t* block, int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    if (block != nullptr && width > 0 && height > 0) image.rgba.assign(block, block + size_t(width) * height * 4);
    return image;
}

namespace {

// Guards gVmOutput, since VM threads may print while a test is collecting the text.
std::mutex gVmOutputLock;
std::string gVmOutput;

jint JNICALL vmPrint(FILE*, const char* format, va_list args) {
    char text[2048];
    const int n = vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> guard(gVmOutputLock);
    // vsnprintf returns the length it needed, not what it stored, so the count is capped: a
    // message of 3000 characters keeps its first 2047. A negative result, meaning a format error,
    // adds nothing.
    gVmOutput.append(text, n > 0 ? std::min<size_t>(size_t(n), sizeof(text) - 1) : 0);
    return n;
}

const std::string kJavaDir = std::string(CUTLINE_TEST_BINARY_DIR) + "/java/";

bool addToClassPath(JavaVM* vm, const std::string& jar) {
    jvmtiEnv* jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_2) != JNI_OK || jvmti == nullptr) return false;
    const bool ok = jvmti->AddToSystemClassLoaderSearch(jar.c_str()) == JVMTI_ERROR_NONE;
    // This ends only the JVMTI connection; the jar stays on the class path.
    jvmti->DisposeEnvironment();
    return ok;
}

}  // namespace

// The static runs its initialiser once, even with concurrent first callers. A null result is kept
// as well, so a failed start is not tried again.
JavaVM* javaVm() {
    static JavaVM* vm = [] {
        JavaVM* existing = nullptr;
        jsize count = 0;
        // JNI allows one VM per process, so an existing one has to be joined rather than replaced.
        if (JNI_GetCreatedJavaVMs(&existing, 1, &count) == JNI_OK && count == 1) {
            // Another test made the process's VM: the kit's classes join its class path.
            return addToClassPath(existing, kJavaDir + "cutline_kit.jar") ? existing : nullptr;
        }
        std::string classPath = "-Djava.class.path=" + kJavaDir + "cutline_kit.jar";
        std::string libraryPath = std::string("-Djava.library.path=") + CUTLINE_TEST_BINARY_DIR + "/lib";
        // The checking option makes the VM report misuse of JNI. vmPrint is handed over only on
        // this path, so a VM joined above adds nothing to gVmOutput.
        return testsupport::startJavaVm({classPath, libraryPath, "-Xcheck:jni", "-Xmx256m"},
                                        reinterpret_cast<void*>(vmPrint));
    }();
    return vm;
}

namespace {
// Set only by a successful add, so a failed attempt can be repeated. It is a plain bool, so calls
// that use it must not overlap between threads.
bool gHeifCodecAdded = false;
}

// Starts the VM if needed, and does nothing more once the jar is in. The jar cannot be taken off
// the class path again, so checks that need the codec to be absent must come first.
bool addHeifCodecJar() {
    if (!gHeifCodecAdded) gHeifCodecAdded = javaVm() != nullptr && addToClassPath(javaVm(), kJavaDir + "cutline_heif_codec.jar");
    return gHeifCodecAdded;
}

// Only reports the state and does not start the VM.
bool heifCodecJarAdded() { return gHeifCodecAdded; }

std::string takeVmOutput() {
    std::lock_guard<std::mutex> guard(gVmOutputLock);
    std::string text;
    // Taking the text and emptying the store happen under one lock, so no output is lost or
    // returned twice. A call before the step under test discards earlier text.
    text.swap(gVmOutput);
    return text;
}

}  // namespace imagetest
