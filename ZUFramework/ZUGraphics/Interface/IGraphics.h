// The graphics engine's drawing interface used by the multimedia side for every frame. The graphics front
// object implements it; the engine adds its frame conversion and export-buffer operations here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <ui/GraphicBuffer.h>
#include <utils/StrongPointer.h>

namespace ZUCommon {
struct ColorAspect;
}

namespace ZUGraphics {

// 0 the primary pool; every other value names the secondary pool of a transition's other item.
enum RenderTargetPoolType : int32_t {
    RENDER_TARGET_POOL_PRIMARY = 0,
    RENDER_TARGET_POOL_SECONDARY = 1,
};

struct RenderTargetInfo {
    static constexpr int kKeepPreviousFrame = -1;
    static constexpr int kBlackFrame = -2;

    RenderTargetPoolType pool;
    int index;
};

class IGraphics {
public:
    // Scene time that keeps the previous frame's time.
    static constexpr int64_t kSameFrameTimeMs = 999999;

    virtual ~IGraphics() = default;

    // Draws the scene at seekTime (ms) with the listed render targets; waits for the frame only when enableBlock.
    virtual void render(int64_t seekTime, const std::shared_ptr<std::vector<RenderTargetInfo>>& renderTargetList,
                        bool enableBlock) = 0;
    // Draws the decoded frame into a render target of the pool on the graphics thread and waits: the target's
    // index, or -1 on failure. The caller's reference keeps the buffer alive for the call.
    virtual int convert(RenderTargetPoolType pool, int width, int height, int cropWidth, int cropHeight,
                        int orientation, int64_t seekTime, android::sp<android::GraphicBuffer>* graphicBuffer,
                        const std::shared_ptr<ZUCommon::ColorAspect>& colorAspect, int bitDepth) = 0;
    // The 10-bit YUV buffer an HDR export frame is written into; null on failure.
    virtual android::sp<android::GraphicBuffer> requestExportOutputBuffer() = 0;
};

}  // namespace ZUGraphics
