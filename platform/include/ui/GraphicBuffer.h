// The platform's graphics buffer, held in CPU memory. Layouts: RGBA 8888 (and RGBX/BGRA), RGB 565,
// RGB 888, RGBA 10:10:10:2, RGBA FP16 (rows of `stride` pixels); YCbCr 4:2:0 8-bit as NV12 (formats 34, 35),
// NV21 (17) or YV12; 10-bit 4:2:0 as P010 (54 and the vendor's 0x7FA30C0A): 16-bit samples, the
// interleaved CbCr rows after the luma rows with the luma stride. Each buffer has a native handle
// (integers only) by which another GraphicBuffer can be made over the same memory while one exists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cutils/native_handle.h>
#include <memory>
#include <string>
#include <system/graphics.h>
#include <system/window.h>
#include <ui/PixelFormat.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class GraphicBuffer : public ANativeWindowBuffer, public RefBase {
public:
    enum {
        USAGE_SW_READ_NEVER = 0x0,
        USAGE_SW_READ_RARELY = 0x2,
        USAGE_SW_READ_OFTEN = 0x3,
        USAGE_SW_READ_MASK = 0xF,
        USAGE_SW_WRITE_NEVER = 0x0,
        USAGE_SW_WRITE_RARELY = 0x20,
        USAGE_SW_WRITE_OFTEN = 0x30,
        USAGE_SW_WRITE_MASK = 0xF0,
        USAGE_HW_TEXTURE = 0x100,
        USAGE_HW_RENDER = 0x200,
        USAGE_HW_COMPOSER = 0x800,
        USAGE_HW_VIDEO_ENCODER = 0x10000,
    };

    GraphicBuffer(uint32_t width, uint32_t height, PixelFormat format, uint32_t layerCount, uint64_t usage,
                  std::string requestorName = "<Unknown>");
    GraphicBuffer(uint32_t width, uint32_t height, PixelFormat format, uint64_t usage);

    enum HandleWrapMethod {
        WRAP_HANDLE,               // the caller keeps the handle
        TAKE_HANDLE,               // the buffer takes (and frees) the handle
        TAKE_UNREGISTERED_HANDLE,  // as TAKE_HANDLE
        CLONE_HANDLE,              // the caller keeps the handle
    };
    // Over the memory of the buffer the handle names, with this layout. initCheck() is BAD_VALUE when
    // the handle names no living buffer or the layout needs more memory than it has.
    GraphicBuffer(const native_handle_t* handle, HandleWrapMethod method, uint32_t width, uint32_t height,
                  PixelFormat format, uint32_t layerCount, uint64_t usage, uint32_t stride);

    static GraphicBuffer* from(ANativeWindowBuffer* buffer) { return static_cast<GraphicBuffer*>(buffer); }
    ANativeWindowBuffer* getNativeBuffer() const { return const_cast<GraphicBuffer*>(this); }
    const native_handle_t* getNativeHandle() const { return handle; }

    // NO_MEMORY when the buffer could not be made (unknown format, no memory, zero size).
    status_t initCheck() const { return mInitCheck; }

    uint32_t getWidth() const { return static_cast<uint32_t>(width); }
    uint32_t getHeight() const { return static_cast<uint32_t>(height); }
    uint32_t getStride() const { return static_cast<uint32_t>(stride); }  // pixels
    uint64_t getUsage() const { return usage; }
    PixelFormat getPixelFormat() const { return format; }
    uint32_t getLayerCount() const { return 1; }
    uint64_t getId() const { return mId; }

    // The start of the pixels (of the first plane).
    status_t lock(uint32_t usage, void** vaddr, int32_t* outBytesPerPixel = nullptr,
                  int32_t* outBytesPerStride = nullptr);
    status_t lock(uint32_t usage, const Rect& rect, void** vaddr, int32_t* outBytesPerPixel = nullptr,
                  int32_t* outBytesPerStride = nullptr);
    // YCbCr formats only (BAD_VALUE otherwise).
    status_t lockYCbCr(uint32_t usage, android_ycbcr* ycbcr);
    status_t lockYCbCr(uint32_t usage, const Rect& rect, android_ycbcr* ycbcr);
    status_t unlock();

    // Platform-layer extension: the CPU memory behind the buffer, for the GL side to upload or fill.
    uint8_t* cpuData() const { return mData; }
    size_t cpuSize() const { return mSize; }

    static bool isYuvFormat(PixelFormat format);

protected:
    ~GraphicBuffer() override;

private:
    void publish();

    status_t mInitCheck;
    std::shared_ptr<uint8_t> mMemory;  // shared with the buffers made over this one's handle
    uint8_t* mData;
    size_t mSize;
    uint64_t mId;
    native_handle_t* mHandle = nullptr;

    GraphicBuffer(const GraphicBuffer&) = delete;
    GraphicBuffer& operator=(const GraphicBuffer&) = delete;
};

}  // namespace android
