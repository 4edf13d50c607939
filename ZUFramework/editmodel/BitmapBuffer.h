// Pixels handed over from a Java bitmap (RGBA, width x height x 4 bytes): the buffer owns the array and frees
// it with itself.
#pragma once

#include <cstdint>
#include <memory>

namespace ZUCore {

struct BitmapBuffer {
    // Takes ownership of an array made with new[].
    explicit BitmapBuffer(uint8_t* pixels) : mPixels(pixels) {}
    BitmapBuffer(const BitmapBuffer&) = delete;
    BitmapBuffer& operator=(const BitmapBuffer&) = delete;

    uint8_t* getPixels() const { return mPixels.get(); }

    std::unique_ptr<uint8_t[]> mPixels;
};

}  // namespace ZUCore
