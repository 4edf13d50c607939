// Stands in for the device's image-codec vendor library. For real: header parsing, decoding into the caller's block
// at a sample size (colour premultiplied by alpha), the scale/rotate/mirror transform over libyuv, animated-GIF
// frames over giflib and DNG previews over libtiff and libraw; every returned block is a new[] array freed with
// delete[].
#include <nuvra/NuvraImageCodec.h>

#include <libyuv.h>

#include <cstring>
#include <map>
#include <mutex>

#include "DngReader.h"
#include "ImageDecoders.h"

using imagecodec::Format;
using imagecodec::Header;
using imagecodec::Pixels;

namespace {

// Open animated-GIF handles by their number.
struct GifHandles {
    // Held for the whole of a handle call, frame decoding included, so two threads never decode
    // through the table at the same time.
    std::mutex lock;
    std::map<size_t, std::unique_ptr<imagecodec::GifComposer>> open;
    std::map<size_t, std::pair<int, int64_t>> counts;  // frames, total delay in ms
    // Starts at 1 because NuvraAGIFDecInitHandle returns 0 for failure. Finished numbers are not
    // handed out again, so a stale handle misses the table instead of reaching a newer GIF.
    size_t next = 1;
};

// Built on first use and not deleted, so a call made while the process shuts down still finds a
// live mutex and maps.
GifHandles& gifHandles() {
    static GifHandles* handles = new GifHandles();
    return *handles;
}

// Passes ownership to the caller: the Pixels is left empty and its destructor no longer frees the
// block.
uint8_t* release(Pixels& pixels) { return pixels.data.release(); }

bool validImage(const NuvraImageDescriptor& image) {
    // strideWidth counts pixels and strideHeight rows, not bytes. The size limit is asked of the
    // padded block, which is at least as large as the visible picture.
    return image.data != nullptr && image.colorFormat == NUVRA_COLOR_RGBA8888 && image.width > 0 && image.height > 0 &&
           image.strideWidth >= image.width && image.strideHeight >= image.height &&
           imagecodec::sizeAllowed(image.strideWidth, image.strideHeight);
}

// Rotates (clockwise) and mirrors a block in one pass: rotate-then-mirror equals rotating the upside-down source.
int orient(const uint8_t* src, int width, int height, int srcStride, uint8_t* dst, int rotation, bool mirror) {
    // width and height are the size before the turn. A quarter turn swaps them: a 40 x 30 source
    // gives output rows of 30 pixels.
    const int outWidth = (rotation == 90 || rotation == 270) ? height : width;
    const int dstStride = outWidth * imagecodec::kBytesPerPixel;
    if (rotation == 0) {
        return mirror ? libyuv::ARGBMirror(src, srcStride, dst, dstStride, width, height)
                      : libyuv::ARGBCopy(src, srcStride, dst, dstStride, width, height);
    }
    // A half turn reverses both axes and the mirror undoes the horizontal half, so a vertical flip
    // is left. A negative height tells libyuv to read the source from its last row up.
    if (rotation == 180 && mirror) return libyuv::ARGBCopy(src, srcStride, dst, dstStride, width, -height);
    const libyuv::RotationMode mode = rotation == 90 ? libyuv::kRotate90 : rotation == 180 ? libyuv::kRotate180
                                                                                        : libyuv::kRotate270;
    // For 90 degrees the turn takes pixel (x, y) to (height - 1 - y, x) and the mirror takes that
    // to (y, x). Turning the upside-down source gives (y, x) at once, so no second block is
    // needed.
    return libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, mirror ? -height : height, mode);
}

}  // namespace

extern "C" {

// WebP and AVIF are reported as unknown even though readHeader recognises them. On that path width
// and height keep the values the caller put there.
int WzParserImageCodec(const char* path, int, int* width, int* height) {
    Header header;
    if (!imagecodec::readHeader(path, &header) || header.format == Format::Webp || header.format == Format::Avif) {
        return NUVRA_IMAGE_UNKNOWN;
    }
    if (width != nullptr) *width = header.width;
    if (height != nullptr) *height = header.height;
    // The enum's numbers are the codes callers see, so renumbering Format changes this function's
    // results.
    return static_cast<int>(header.format);
}

// No buffer size is passed in. The caller provides floor(width / sampleSize) x floor(height /
// sampleSize) pixels of 4 bytes: a 101 x 50 picture at 2 becomes 50 x 25 and fills 5000 bytes.
int NuvraDecodeFile_ICC(const char* path, uint8_t* buffer, int, int colorFormat, int sampleSize) {
    Header header;
    if (colorFormat != NUVRA_COLOR_RGBA8888 || !imagecodec::readHeader(path, &header)) return 0;
    return imagecodec::decodeScaled(path, header, sampleSize, true, buffer) ? NUVRA_DECODE_SUCCESS : 0;
}

int nuvra_image_transform2(const NuvraTransformDescriptor* d, int flip) {
    if (d == nullptr || !validImage(d->src) || !validImage(d->dst) ||
        (d->rotation != 0 && d->rotation != 90 && d->rotation != 180 && d->rotation != 270)) {
        return 0;
    }
    const int srcStride = d->src.strideWidth * imagecodec::kBytesPerPixel;
    // Other flip values leave the picture unmirrored; they are not refused.
    const bool mirror = flip == NUVRA_FLIP_HORIZONTAL;
    const uint8_t* source = d->src.data;
    int stride = srcStride;
    // Declared outside the branch because source may point into it until orient returns.
    Pixels scaled;
    if (d->src.width != d->dst.width || d->src.height != d->dst.height) {
        // Scaling straight into the output when nothing else is to do, else into a block of the output's size.
        if (d->rotation == 0 && !mirror) {
            return libyuv::ARGBScale(source, srcStride, d->src.width, d->src.height, d->dst.data,
                                     d->dst.strideWidth * imagecodec::kBytesPerPixel, d->dst.width, d->dst.height,
                                     libyuv::kFilterBox) == 0;
        }
        // ARGBScale can neither turn nor mirror, so the resized picture waits here as a tightly
        // packed block for orient to read.
        if (!scaled.allocate(d->dst.width, d->dst.height) ||
            libyuv::ARGBScale(source, srcStride, d->src.width, d->src.height, scaled.data.get(),
                              scaled.width * imagecodec::kBytesPerPixel, scaled.width, scaled.height,
                              libyuv::kFilterBox) != 0) {
            return 0;
        }
        source = scaled.data.get();
        stride = scaled.width * imagecodec::kBytesPerPixel;
    }
    // libyuv reports success as 0, while this function's callers expect 1.
    return orient(source, d->dst.width, d->dst.height, stride, d->dst.data, d->rotation, mirror) == 0 ? 1 : 0;
}

int NuvraAGIFGetImageInfo(const char* path, int, int* width, int* height, int* frameCount) {
    std::unique_ptr<imagecodec::GifComposer> gif = imagecodec::GifComposer::open(path);
    int frames = 0;
    int64_t delay = 0;
    // The scan runs before the outputs are written, so a GIF that cannot be read or has no frame
    // leaves them untouched.
    if (!gif || !gif->scan(0, &frames, &delay) || frames < 1) return 0;
    if (width != nullptr) *width = gif->width();
    if (height != nullptr) *height = gif->height();
    if (frameCount != nullptr) *frameCount = frames;
    return 1;
}

size_t NuvraAGIFDecInitHandle(const char* path) {
    // Frames are counted on a composer of their own. The one kept in the table is opened afresh
    // below, so the scan does not move its position.
    std::unique_ptr<imagecodec::GifComposer> counter = imagecodec::GifComposer::open(path);
    int frames = 0;
    int64_t delay = 0;
    if (!counter || !counter->scan(0, &frames, &delay) || frames < 1) return 0;
    std::unique_ptr<imagecodec::GifComposer> gif = imagecodec::GifComposer::open(path);
    if (!gif) return 0;
    GifHandles& handles = gifHandles();
    // Taken after both files have been opened and scanned, so slow file work does not hold up
    // calls on other handles.
    std::lock_guard<std::mutex> guard(handles.lock);
    const size_t handle = handles.next++;
    handles.open[handle] = std::move(gif);
    handles.counts[handle] = {frames, delay};
    return handle;
}

int NuvraAGIFDecGetNumOfFrame(size_t handle) {
    GifHandles& handles = gifHandles();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto found = handles.counts.find(handle);
    // A GIF without frames gets no handle, so 0 here means the handle is unknown or already
    // finished.
    return found != handles.counts.end() ? found->second.first : 0;
}

int NuvraAGIFDecGetDelayTime(size_t handle) {
    GifHandles& handles = gifHandles();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto found = handles.counts.find(handle);
    // This is the total over the frames, not the delay of one. The 64-bit sum is capped at
    // INT32_MAX milliseconds, about 24.8 days, so the cast cannot turn it negative.
    return found != handles.counts.end() ? static_cast<int>(std::min<int64_t>(found->second.second, INT32_MAX)) : 0;
}

// There is no frame index: successive calls step the handle's composer forward. The size must
// equal the GIF's canvas exactly, since the frame is written unscaled.
int NuvraAGIFDecDecodeFrame(size_t handle, uint8_t* buffer, int width, int height) {
    GifHandles& handles = gifHandles();
    std::lock_guard<std::mutex> guard(handles.lock);
    auto found = handles.open.find(handle);
    if (found == handles.open.end() || buffer == nullptr || width != found->second->width() ||
        height != found->second->height()) {
        return 0;
    }
    return found->second->nextFrame(buffer) ? 1 : 0;
}

void NuvraAGIFDecFinish(size_t handle) {
    GifHandles& handles = gifHandles();
    std::lock_guard<std::mutex> guard(handles.lock);
    // Erasing the entry destroys the composer. For an unknown handle, or one finished before, both
    // erases do nothing.
    handles.open.erase(handle);
    handles.counts.erase(handle);
}

uint8_t* NuvraAGIFDecodeSpecificFrame(const char* path, int index, int width, int height, int colorFormat, int) {
    std::unique_ptr<imagecodec::GifComposer> gif = imagecodec::GifComposer::open(path);
    if (!gif || index < 0 || colorFormat != NUVRA_COLOR_RGBA8888 || width != gif->width() || height != gif->height()) {
        return nullptr;
    }
    Pixels frame;
    if (!frame.allocate(width, height)) return nullptr;
    // Frames are composed on top of earlier ones, so they are played from the start into the same
    // block: index 3 takes four nextFrame calls. A failure on the way frees the block and gives
    // null.
    for (int i = 0; i <= index; ++i) {
        if (!gif->nextFrame(frame.data.get())) return nullptr;
    }
    return release(frame);
}

int WzParseMetadata(const char* path, WzMetadata* metadata) {
    std::string make, model;
    if (metadata == nullptr || !imagecodec::readDngMake(path, &make, &model)) return 0;
    // Zeroing first keeps both strings terminated: strncpy writes at most size - 1 bytes, so the
    // last byte stays 0 and longer text is cut.
    memset(metadata, 0, sizeof(*metadata));
    strncpy(metadata->make, make.c_str(), sizeof(metadata->make) - 1);
    strncpy(metadata->model, model.c_str(), sizeof(metadata->model) - 1);
    return 1;
}

char* WzGetDNGPravateDataFromFile(const char* path) {
    std::string text;
    if (!imagecodec::readDngPrivateData(path, &text)) return nullptr;
    // The extra byte takes the terminator that c_str() supplies. The length is not returned, so
    // the caller sees the text up to its first zero byte.
    char* copy = new char[text.size() + 1];
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int WzParseDNGPreview_FileName(const char* path, int* width, int* height) {
    imagecodec::DngPreview preview;
    if (!imagecodec::findDngPreview(path, &preview) || !imagecodec::sizeAllowed(preview.width, preview.height)) return 0;
    if (width != nullptr) *width = preview.width;
    if (height != nullptr) *height = preview.height;
    return 1;
}

uint8_t* WzGetDNGPreviewImageFromFile(const char* path, int* length) {
    std::vector<uint8_t> jpeg;
    // The length goes out through an int, so a larger preview is refused here and not cut short.
    if (!imagecodec::readDngPreview(path, &jpeg) || jpeg.size() > size_t(INT32_MAX)) return nullptr;
    // These are the compressed JPEG bytes as read, not pixels; decodeByteArray can turn them into
    // RGBA.
    uint8_t* copy = new uint8_t[jpeg.size()];
    memcpy(copy, jpeg.data(), jpeg.size());
    if (length != nullptr) *length = static_cast<int>(jpeg.size());
    return copy;
}

uint8_t* decodeByteArray(const uint8_t* data, int length, NuvraDecodeOptions* options) {
    if (options == nullptr || options->colorFormat != NUVRA_COLOR_RGBA8888 || length <= 0) return nullptr;
    Pixels pixels;
    // A sample size below 1 counts as 1. The output sizes in options are written after a
    // successful decode, so on null they still hold the caller's values.
    if (!imagecodec::decodeJpegMemory(data, size_t(length), options->sampleSize < 1 ? 1 : options->sampleSize, &pixels)) {
        return nullptr;
    }
    options->outWidth = pixels.width;
    options->outHeight = pixels.height;
    return release(pixels);
}

uint8_t* decodeFile(const char* path, NuvraDecodeOptions* options) {
    if (options == nullptr || options->colorFormat != NUVRA_COLOR_RGBA8888) return nullptr;
    Pixels pixels;
    // The path is developed as a camera raw file; no other decoder is tried when that fails.
    if (!imagecodec::developRaw(path, options->sampleSize < 1 ? 1 : options->sampleSize, &pixels)) return nullptr;
    options->outWidth = pixels.width;
    options->outHeight = pixels.height;
    return release(pixels);
}

}  // extern "C"
