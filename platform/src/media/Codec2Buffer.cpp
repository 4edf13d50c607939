// Stands in for the platform's Codec2 buffer classes and gralloc handle helpers, for the graphic
// blocks our video decoders hand out.
#include <C2AllocatorGralloc.h>
#include <C2Buffer.h>
#include <media/stagefright/Codec2GraphicBuffer.h>
#include <ui/GraphicBuffer.h>

#include <cstring>
#include <unistd.h>

namespace {

// Integers after the native handle's own: the layout, then this mark.
enum : int {
    // Positions are relative to the start of the appended block, not of the handle. The wrapper
    // writes and the metadata reader reads through these same names, so the two stay in step when
    // an entry moves. A 64-bit value takes a low and a high entry.
    kWidth,
    kHeight,
    kFormat,
    kUsageLow,
    kUsageHigh,
    kStride,
    kGeneration,
    kIgbpIdLow,
    kIgbpIdHigh,
    kIgbpSlot,
    kMark,
    // Counts the entries above it, 11 with the mark. The mark has to stay right before it, so that
    // it is the last integer of a wrapped handle.
    kLayoutInts,
};
constexpr int kGrallocMark = 0x63326761;

// The layout integers of a Codec2 gralloc handle, or null.
const int* layoutOf(const C2Handle* handle) {
    // The count is tested before the index is formed: with fewer integers the block would start
    // among the descriptors or before the array. With 2 descriptors and 15 integers it starts at
    // data[2 + 15 - 11] = data[6].
    if (!handle || handle->numInts < kLayoutInts) return nullptr;
    const int* layout = &handle->data[handle->numFds + handle->numInts - kLayoutInts];
    // A plain handle can also have 11 or more integers, so only the mark tells a wrapped one.
    return layout[kMark] == kGrallocMark ? layout : nullptr;
}

int lowHalf(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }
int highHalf(uint64_t v) { return static_cast<int>(static_cast<uint32_t>(v >> 32)); }
uint64_t join(int low, int high) {
    // Each half goes through uint32_t first. A low half of 0x80000000 is a negative int, and
    // widening it directly would set all upper 32 bits and drown the high half.
    return static_cast<uint32_t>(low) | (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
}

}  // namespace

C2ConstGraphicBlock::C2ConstGraphicBlock(std::shared_ptr<const C2Handle> handle, std::shared_ptr<const void> owner,
                                         uint32_t width, uint32_t height)
    : mHandle(std::move(handle)), mOwner(std::move(owner)), mWidth(width), mHeight(height) {}

std::shared_ptr<C2Buffer> C2Buffer::CreateGraphicBuffer(const C2ConstGraphicBlock& block) {
    return std::shared_ptr<C2Buffer>(new C2Buffer(C2BufferData({block})));
}

namespace android {

// The result is a new handle with descriptors of its own, which the caller has to close and
// delete; the handle passed in stays the caller's and is unchanged. Null means a null input or a
// failed allocation or clone.
C2Handle* WrapNativeCodec2GrallocHandle(const native_handle_t* handle, uint32_t width, uint32_t height,
                                        uint32_t format, uint64_t usage, uint32_t stride, uint32_t generation,
                                        uint64_t igbpId, uint32_t igbpSlot) {
    if (!handle) return nullptr;
    native_handle_t* copy = native_handle_clone(handle);
    if (!copy) return nullptr;
    C2Handle* out = native_handle_create(copy->numFds, copy->numInts + kLayoutInts);
    if (!out) {
        // Deleting a native handle frees only its memory, so the cloned descriptors must be closed
        // first or they would leak.
        native_handle_close(copy);
        native_handle_delete(copy);
        return nullptr;
    }
    // Descriptors come first in data, then integers, so one copy moves both. For 2 descriptors and
    // 4 integers it fills data[0] to data[5], and the block follows in data[6] to data[16].
    memcpy(out->data, copy->data, sizeof(int) * static_cast<size_t>(copy->numFds + copy->numInts));
    native_handle_delete(copy);  // its descriptors now belong to `out`
    int* layout = &out->data[out->numFds + out->numInts - kLayoutInts];
    layout[kWidth] = static_cast<int>(width);
    layout[kHeight] = static_cast<int>(height);
    layout[kFormat] = static_cast<int>(format);
    layout[kUsageLow] = lowHalf(usage);
    layout[kUsageHigh] = highHalf(usage);
    layout[kStride] = static_cast<int>(stride);
    layout[kGeneration] = static_cast<int>(generation);
    layout[kIgbpIdLow] = lowHalf(igbpId);
    layout[kIgbpIdHigh] = highHalf(igbpId);
    layout[kIgbpSlot] = static_cast<int>(igbpSlot);
    layout[kMark] = kGrallocMark;
    return out;
}

// Gives back the handle as it was before wrapping, with duplicated descriptors that the caller
// owns. A handle without the mark gives null.
native_handle_t* UnwrapNativeCodec2GrallocHandle(const C2Handle* handle) {
    if (!layoutOf(handle)) return nullptr;
    native_handle_t* out = native_handle_create(handle->numFds, handle->numInts - kLayoutInts);
    if (!out) return nullptr;
    for (int i = 0; i < handle->numFds; ++i) {
        out->data[i] = dup(handle->data[i]);
    }
    // The shorter count of the new handle leaves the block out: 15 integers become 4.
    memcpy(&out->data[out->numFds], &handle->data[handle->numFds], sizeof(int) * static_cast<size_t>(out->numInts));
    return out;
}

// Each output may be null when the caller does not need it. On false none of them has been
// written.
bool UnwrapNativeCodec2GrallocMetadata(const C2Handle* handle, uint32_t* width, uint32_t* height, uint32_t* format,
                                       uint64_t* usage, uint32_t* stride, uint32_t* generation, uint64_t* igbpId,
                                       uint32_t* igbpSlot) {
    const int* layout = layoutOf(handle);
    if (!layout) return false;
    if (width) *width = static_cast<uint32_t>(layout[kWidth]);
    if (height) *height = static_cast<uint32_t>(layout[kHeight]);
    if (format) *format = static_cast<uint32_t>(layout[kFormat]);
    if (usage) *usage = join(layout[kUsageLow], layout[kUsageHigh]);
    if (stride) *stride = static_cast<uint32_t>(layout[kStride]);
    if (generation) *generation = static_cast<uint32_t>(layout[kGeneration]);
    if (igbpId) *igbpId = join(layout[kIgbpIdLow], layout[kIgbpIdHigh]);
    if (igbpSlot) *igbpSlot = static_cast<uint32_t>(layout[kIgbpSlot]);
    return true;
}

void getGraphicBufferFromC2Buffer(const sp<AMessage>& msg, const std::shared_ptr<C2Buffer>& buffer) {
    // Set first, so that each early return below leaves format 0 and adds no picture to the
    // message.
    msg->setInt32("graphic-buffer-format", 0);
    if (buffer == nullptr) return;
    const std::vector<C2ConstGraphicBlock> blocks = buffer->data().graphicBlocks();
    if (blocks.empty()) return;
    uint32_t width = 0, height = 0, format = 0, stride = 0, generation = 0, slot = 0;
    uint64_t usage = 0, igbpId = 0;
    if (!UnwrapNativeCodec2GrallocMetadata(blocks[0].handle(), &width, &height, &format, &usage, &stride, &generation,
                                           &igbpId, &slot)) {
        return;
    }
    native_handle_t* handle = UnwrapNativeCodec2GrallocHandle(blocks[0].handle());
    if (handle == nullptr) return;
    // The picture takes over the unwrapped handle and its descriptors, so no path after this
    // closes or deletes them here. The 1 is the layer count.
    sp<GraphicBuffer> picture = new GraphicBuffer(handle, GraphicBuffer::TAKE_HANDLE, width, height,
                                                  static_cast<PixelFormat>(format), 1, usage, stride);
    if (picture->initCheck() != OK) return;
    msg->setObject("graphic-buffer", picture);
    msg->setInt32("graphic-buffer-format", static_cast<int32_t>(format));
}

}  // namespace android
