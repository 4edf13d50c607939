// Decoded-frame stand-ins for the conversion tests: NV12 or P010 graphic buffers filled from a code function,
// an engine context on a small preview window, and read-backs of render-target textures.
#pragma once

#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/StorageManager.h"
#include "ZUGraphics/engine/Texture.h"

#include <GLES3/gl32.h>
#include <array>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <platform/PreviewSurface.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <vector>

namespace yuvtest {

using Codes = std::array<int, 3>;  // Y, Cb, Cr

constexpr uint32_t kUsage = 0x333;

// Luma per pixel; chroma of each 2×2 block from its top-left pixel. Rows from the top.
inline android::sp<android::GraphicBuffer> makeFrame(int width, int height, bool tenBit,
                                                     const std::function<Codes(int x, int y)>& codes) {
    android::sp<android::GraphicBuffer> b = new android::GraphicBuffer(
        width, height, tenBit ? HAL_PIXEL_FORMAT_YCBCR_P010 : HAL_PIXEL_FORMAT_YCBCR_420_888, kUsage);
    android_ycbcr c;
    if (b->lockYCbCr(android::GraphicBuffer::USAGE_SW_WRITE_OFTEN, &c) != android::OK) return nullptr;
    auto put = [&](void* base, size_t offset, int code) {
        uint8_t* p = static_cast<uint8_t*>(base) + offset;
        if (tenBit) {
            const uint16_t v = static_cast<uint16_t>(code << 6);
            std::memcpy(p, &v, 2);
        } else {
            *p = static_cast<uint8_t>(code);
        }
    };
    const size_t sample = tenBit ? 2 : 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Codes k = codes(x, y);
            put(c.y, c.ystride * y + sample * x, k[0]);
            if (x % 2 == 0 && y % 2 == 0) {
                put(c.cb, c.cstride * (y / 2) + c.chroma_step * (x / 2), k[1]);
                put(c.cr, c.cstride * (y / 2) + c.chroma_step * (x / 2), k[2]);
            }
        }
    }
    b->unlock();
    return b;
}

// RGBA of the pool's texture at index, rows bottom-up, channels 0..1 (10 bits for RGB10_A2 targets).
inline std::vector<std::array<double, 4>> readPool(ZUGraphics::StorageManager& storage,
                                                   ZUGraphics::RenderTargetPoolType pool, int index, int width,
                                                   int height, bool tenBit) {
    storage.setCurrentRenderTarget(pool, index);
    std::shared_ptr<ZUGraphics::Texture2D> texture = storage.getCurrentRenderTargetTexture(pool);
    std::vector<std::array<double, 4>> out;
    if (!texture) return out;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getId(), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    glReadPixels(0, 0, width, height, GL_RGBA, tenBit ? GL_UNSIGNED_INT_2_10_10_10_REV : GL_UNSIGNED_BYTE,
                 words.data());
    for (uint32_t w : words) {
        if (tenBit) {
            out.push_back({(w & 0x3FF) / 1023.0, (w >> 10 & 0x3FF) / 1023.0, (w >> 20 & 0x3FF) / 1023.0,
                           (w >> 30) / 3.0});
        } else {
            out.push_back({(w & 0xFF) / 255.0, (w >> 8 & 0xFF) / 255.0, (w >> 16 & 0xFF) / 255.0, (w >> 24) / 255.0});
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return out;
}

// A context set up on a preview window with a pool of `count` render targets of width × height. Call on the GL
// thread; the context stays current there until finalize.
struct Engine {
    Engine(int width, int height, int count, ZUGraphics::DisplayColorType input, ZUGraphics::DisplayColorType output)
        : preview(new platform::PreviewSurface(16, 16)) {
        context = std::make_shared<ZUGraphics::Context>(preview->window());
        context->setDisplayColorType(input, output);
        context->setGraphicBufferSize(width, height);
        context->setNumOfGraphicBuffers(count);
        ok = context->initialize();
        storage = context->getStorageManager();
    }
    ~Engine() { context->finalize(); }

    std::vector<std::array<double, 4>> read(ZUGraphics::RenderTargetPoolType pool, int index, int width, int height,
                                            bool tenBit);

    android::sp<platform::PreviewSurface> preview;
    std::shared_ptr<ZUGraphics::Context> context;
    std::shared_ptr<ZUGraphics::StorageManager> storage;
    bool ok = false;
};

inline std::vector<std::array<double, 4>> Engine::read(ZUGraphics::RenderTargetPoolType pool, int index, int width,
                                                      int height, bool tenBit) {
    return readPool(*storage, pool, index, width, height, tenBit);
}

}  // namespace yuvtest
