// One drawing step of a frame: draws every visible model of the scene's render list that carries the pass's
// filter, with one blend function, optionally clearing first, into the bound frame buffer or into its own
// output frame buffer. Leaves blending off. The derived passes reuse its fields, clear and GL set-up.
// "ZuGraphics" thread only.
#pragma once

#include "EngineTypes.h"
#include "ZUGraphics/Interface/ZuGraphicsTypes.h"
#include "math/Color4.h"

#include <memory>

namespace ZUGraphics {

class Context;
class FrameBuffer;
class Scene;

enum RenderOutputType : int32_t {
    RENDER_OUTPUT_SCREEN = 0,
    RENDER_OUTPUT_FRAMEBUFFER = 1,
};

enum RenderInputType : int32_t {
    RENDER_INPUT_SCENE = 0,
};

// A GL blend factor, passed to glBlendFunc unchanged.
using BlendMode = uint32_t;

class RenderPass {
public:
    explicit RenderPass(const std::weak_ptr<Context>& context);
    virtual ~RenderPass();
    virtual void render(Scene* scene, bool clear, RenderFilterType filter, DisplayColorType colorType);
    virtual void setRenderInputType(RenderInputType type) { mRenderInputType = type; }
    virtual void setRenderOutputType(RenderOutputType type) { mRenderOutputType = type; }
    virtual RenderInputType getRenderInputType() { return mRenderInputType; }
    virtual RenderOutputType getRenderOutputType() { return mRenderOutputType; }
    virtual void setBlendMode(BlendMode source, BlendMode destination);

    void setOutputFrameBuffer(const std::weak_ptr<FrameBuffer>& frameBuffer) { mOutputFrameBuffer = frameBuffer; }
    std::weak_ptr<FrameBuffer> getOutputFrameBuffer() const { return mOutputFrameBuffer; }
    void setClear(const ZUMath::Color4& color) { mClearColor = color; }
    // Clears the colour only.
    void clear() const;

protected:
    std::weak_ptr<Context> mContext;
    RenderInputType mRenderInputType = RENDER_INPUT_SCENE;
    RenderOutputType mRenderOutputType = RENDER_OUTPUT_SCREEN;
    ZUMath::Color4 mClearColor = ZUMath::Color4::BLACK;
    BlendMode mBlendSource;
    BlendMode mBlendDestination;
    std::weak_ptr<FrameBuffer> mOutputFrameBuffer;
};

}  // namespace ZUGraphics
