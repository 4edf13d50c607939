// The platform's Codec2 buffers, as far as codec output is read through them: a buffer whose data is
// a list of graphic blocks, each with the handle of its graphics buffer. Our codecs give decoded video
// frames as one graphic block (see MediaCodecBuffer::asC2Buffer); other buffers have no blocks.
#pragma once

#include <cstdint>
#include <cutils/native_handle.h>
#include <memory>
#include <vector>

// A Codec2 handle: a native handle whose last integers describe the buffer (see C2AllocatorGralloc.h).
typedef native_handle_t C2Handle;

class C2ConstGraphicBlock {
public:
    // `handle` is kept (not copied) and `owner` keeps what it names alive.
    C2ConstGraphicBlock(std::shared_ptr<const C2Handle> handle, std::shared_ptr<const void> owner, uint32_t width,
                        uint32_t height);

    const C2Handle* handle() const { return mHandle.get(); }
    uint32_t width() const { return mWidth; }
    uint32_t height() const { return mHeight; }

private:
    std::shared_ptr<const C2Handle> mHandle;
    std::shared_ptr<const void> mOwner;
    uint32_t mWidth;
    uint32_t mHeight;
};

class C2BufferData {
public:
    enum type_t : uint32_t { INVALID, LINEAR, LINEAR_CHUNKS, GRAPHIC, GRAPHIC_CHUNKS };

    explicit C2BufferData(std::vector<C2ConstGraphicBlock> blocks) : mGraphicBlocks(std::move(blocks)) {}
    type_t type() const { return mGraphicBlocks.empty() ? INVALID : GRAPHIC; }
    const std::vector<C2ConstGraphicBlock> graphicBlocks() const { return mGraphicBlocks; }

private:
    std::vector<C2ConstGraphicBlock> mGraphicBlocks;
};

class C2Buffer {
public:
    static std::shared_ptr<C2Buffer> CreateGraphicBuffer(const C2ConstGraphicBlock& block);

    const C2BufferData data() const { return mData; }

private:
    explicit C2Buffer(C2BufferData data) : mData(std::move(data)) {}
    C2BufferData mData;
};
