// Streaming GIF frames over giflib, composited onto the full canvas: frames start transparent, disposal 2 clears
// the frame's rectangle, 3 restores the canvas from before the frame, transparent indices leave the canvas as is.
#include <algorithm>
#include <cstring>

#include <platform/RegularFile.h>

#include "ImageDecoders.h"

namespace imagecodec {
namespace {

// Walks a GIF's records in file order, either to count images and add up their delays or to draw
// one image at a time onto a canvas kept between calls. Both scan and nextFrame advance the same
// giflib handle and nothing here rewinds it, so frames passed by a scan can't be drawn by that
// object afterwards. How a frame is to be disposed of is remembered when it is delivered and
// carried out only once the next image arrives.
constexpr int kCentisecondMs = 10;
constexpr int kDisposeBackground = 2;
constexpr int kDisposePrevious = 3;

}  // namespace

GifComposer::~GifComposer() {
    if (mGif != nullptr) DGifCloseFile(mGif, nullptr);
}

std::unique_ptr<GifComposer> GifComposer::open(const char* path) {
    int error = 0;
    const int fd = platform::openRegularFile(path);
    if (fd < 0) return nullptr;
    GifFileType* gif = DGifOpenFileHandle(fd, &error);  // owns the descriptor, also when it fails
    if (gif == nullptr) return nullptr;
    std::unique_ptr<GifComposer> composer(new GifComposer());
    // From here the composer owns the handle, so the size check's early return closes it through
    // the destructor.
    composer->mGif = gif;
    if (!sizeAllowed(gif->SWidth, gif->SHeight)) return nullptr;
    composer->mWidth = gif->SWidth;
    composer->mHeight = gif->SHeight;
    return composer;
}

// Returns true at the trailer or once maxImages is reached, false on broken data; the outputs then
// hold what was counted up to that point.
bool GifComposer::scan(int maxImages, int* images, int64_t* delayMs) {
    *images = 0;
    *delayMs = 0;
    int delay = 0;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(mGif, &type) != GIF_OK) return false;
        if (type == TERMINATE_RECORD_TYPE) return true;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(mGif, &code, &ext) != GIF_OK) return false;
            // ext[0] is the block's length and the data starts at ext + 1; a graphics control
            // block has 4 data bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) delay = gcb.DelayTime;
            }
            // The remaining sub-blocks have to be read to the end before the next record can be
            // asked for.
            while (ext != nullptr) {
                if (DGifGetExtensionNext(mGif, &ext) != GIF_OK) return false;
            }
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(mGif) != GIF_OK) return false;
            int codeSize = 0;
            GifByteType* block = nullptr;
            // Steps over the compressed data block by block without decoding it, so a scan does
            // not notice damaged pixel data.
            if (DGifGetCode(mGif, &codeSize, &block) != GIF_OK) return false;
            while (block != nullptr) {
                if (DGifGetCodeNext(mGif, &block) != GIF_OK) return false;
            }
            ++*images;
            *delayMs += int64_t(delay) * kCentisecondMs;
            // A control block applies to the one image after it. A delay of 7 adds 70 ms for that
            // image, and a following image without its own block adds 0.
            delay = 0;
            if (maxImages > 0 && *images >= maxImages) return true;
        }
    }
}

// Applies the previous frame's disposal to the canvas. Other modes leave the canvas as it is, and
// so does the first frame, for which mLastDisposal is still 0.
void GifComposer::dispose() {
    if (mLastDisposal == kDisposeBackground) {
        for (int y = mLastTop; y < mLastTop + mLastHeight; ++y) {
            memset(&mCanvas[(size_t(y) * mWidth + mLastLeft) * kBytesPerPixel], 0, size_t(mLastWidth) * kBytesPerPixel);
        }
    } else if (mLastDisposal == kDisposePrevious && !mSaved.empty()) {
        mCanvas = mSaved;
    }
    // Reset so that a disposal is carried out once, even if decoding the next image fails halfway.
    mLastDisposal = 0;
}

// Needs room in out for the whole canvas, whatever the size of the frame's own rectangle. On
// false, out has not been written, though the canvas may already hold part of the broken frame.
bool GifComposer::nextFrame(uint8_t* out) {
    if (mCanvas.empty()) mCanvas.assign(size_t(mWidth) * mHeight * kBytesPerPixel, 0);
    GraphicsControlBlock gcb{};
    // A zeroed block would make colour index 0 transparent in images that have no control block.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(mGif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(mGif, &code, &ext) != GIF_OK) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            while (ext != nullptr) {
                if (DGifGetExtensionNext(mGif, &ext) != GIF_OK) return false;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(mGif) != GIF_OK) return false;
        const GifImageDesc& desc = mGif->Image;
        // An image's own colour table wins over the file's shared one; with neither, the indices
        // have no colours and the frame fails.
        const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : mGif->SColorMap;
        if (map == nullptr || desc.Width <= 0 || desc.Height <= 0 || !sizeAllowed(desc.Width, desc.Height)) return false;
        dispose();
        // Has to follow dispose() and precede drawing: the saved copy is the canvas this frame
        // starts from, without the previous frame's leftovers.
        if (gcb.DisposalMode == kDisposePrevious) mSaved = mCanvas;
        mLine.resize(size_t(desc.Width));
        // Interlaced images come in four passes of rows.
        static const int kPassStart[] = {0, 4, 2, 1};
        // With a height of 10 the passes read rows 0 8, then 4, then 2 6, then 1 3 5 7 9, so each
        // row is met once.
        static const int kPassStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = desc.Interlace ? kPassStart[pass] : 0;
            const int step = desc.Interlace ? kPassStep[pass] : 1;
            for (int row = start; row < desc.Height; row += step) {
                // Lines come out of the decoder strictly in sequence, so a row outside the canvas
                // must still be read before it is skipped.
                if (DGifGetLine(mGif, mLine.data(), desc.Width) != GIF_OK) return false;
                const int64_t y = int64_t(desc.Top) + row;
                if (y < 0 || y >= mHeight) continue;
                for (int column = 0; column < desc.Width; ++column) {
                    const int64_t x = int64_t(desc.Left) + column;
                    const int index = mLine[size_t(column)];
                    // Skipped pixels keep what the canvas already shows; an index beyond the
                    // colour table is treated like a transparent one.
                    if (x < 0 || x >= mWidth || index == gcb.TransparentColor || index >= map->ColorCount) continue;
                    uint8_t* pixel = &mCanvas[(size_t(y) * mWidth + size_t(x)) * kBytesPerPixel];
                    pixel[0] = map->Colors[index].Red;
                    pixel[1] = map->Colors[index].Green;
                    pixel[2] = map->Colors[index].Blue;
                    pixel[3] = 0xFF;
                }
            }
        }
        memcpy(out, mCanvas.data(), mCanvas.size());
        // The rectangle a later disposal touches, clipped to the canvas.
        mLastLeft = std::max(0, desc.Left);
        mLastTop = std::max(0, desc.Top);
        // On a canvas 100 wide, a frame at left 90 with width 20 gives min(100, 110) - 90 = 10. A
        // frame wholly outside gives 0 rather than a negative width.
        mLastWidth = std::max(0, std::min(mWidth, desc.Left + desc.Width) - mLastLeft);
        mLastHeight = std::max(0, std::min(mHeight, desc.Top + desc.Height) - mLastTop);
        mLastDisposal = gcb.DisposalMode;
        return true;
    }
}

}  // namespace imagecodec
