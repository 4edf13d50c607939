// Shared pieces of the scene and drawing tests: a graphics context over the test GL context drawing into a small
// RGBA8 frame buffer, and doubles of a content (binds a given texture, counts updates) and of an animation
// (records what it is stepped with).
#pragma once

#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/engine/Animation.h"
#include "ZUGraphics/engine/Context.h"
#include "ZUGraphics/engine/FrameBuffer.h"
#include "ZUGraphics/engine/Texture.h"
#include "ZUGraphics/materials/Material.h"

#include <GLES3/gl32.h>
#include <memory>
#include <support/GlThread.h>
#include <utility>
#include <vector>

namespace scenetest {

// A context whose managers exist (no window: EGL set-up is refused and the test context stays current) and a
// width × height RGBA8 frame buffer bound as the target, which also sets the viewport and the projection.
struct GlScene {
    GlScene(int width, int height) : gl(false, width, height) {
        context = std::make_shared<ZUGraphics::Context>(nullptr);
        context->initialize();
        context->setViewport(ZUGraphics::RectInt{0, 0, width, height});
        target = std::make_shared<ZUGraphics::FrameBuffer>(context);
        if (target->create(width, height, true)) target->bind(nullptr);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~GlScene() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

    testsupport::GlContext gl;
    std::shared_ptr<ZUGraphics::Context> context;
    std::shared_ptr<ZUGraphics::FrameBuffer> target;
};

// An RGBA texture of the pixels (row 0 at the bottom) sampled nearest.
inline std::shared_ptr<ZUGraphics::Texture2D> makeTexture(int width, int height, std::vector<uint8_t> rgba) {
    auto texture = std::make_shared<ZUGraphics::Texture2D>();
    texture->loadTexture(width, height, true, rgba.data());
    texture->setFilterParam(GL_NEAREST);
    return texture;
}

class FakeContent : public ZUGraphics::Content {
public:
    explicit FakeContent(std::shared_ptr<ZUGraphics::Texture> texture)
        : Content(std::weak_ptr<ZUGraphics::Context>(), ZUGraphics::CONTENT_KIND_IMAGE), mTexture(std::move(texture)) {
        setFlipY(false);
    }
    void render(const std::shared_ptr<ZUGraphics::Material>& material, ZUGraphics::RenderTargetPoolType,
                ZUGraphics::DisplayColorType) override {
        ++renders;
        if (material) material->setTexture(mTexture);
    }
    void update(long) override { ++updates; }
    void hdrTextureExtract(ZUGraphics::DisplayColorType) override {}

    int renders = 0;
    int updates = 0;

private:
    std::shared_ptr<ZUGraphics::Texture> mTexture;
};

class RecordingAnimation : public ZUGraphics::Animation {
public:
    RecordingAnimation(ZUGraphics::AnimationType type, std::vector<std::pair<int, long>>* log, int id,
                       bool fboAnimation = false)
        : Animation(std::weak_ptr<ZUGraphics::Context>()), mLog(log) {
        mAnimationType = type;
        mIsFBOAnimation = fboAnimation;
        setId(id);
    }
    bool animate(long time, ZUGraphics::AnimationTypeSet& types) override {
        // Records whether a kind of this type already ran in the same update.
        mLog->emplace_back(getId() * (types.count(mAnimationType) ? -1 : 1), time);
        types.insert(mAnimationType);
        return true;
    }
    void setInterpolatedValue(long, const std::shared_ptr<VUVurevoruvo::Task>&) override {}

private:
    std::vector<std::pair<int, long>>* mLog;
};

}  // namespace scenetest
