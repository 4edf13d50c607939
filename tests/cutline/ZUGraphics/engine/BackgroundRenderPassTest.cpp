// The doodle background pass on the Mesa context: what the copy holds, which doodle model decides, and the frame
// buffer and texture it keeps.
#include "../doodle/DoodleTestSupport.h"
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/BackgroundRenderPass.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>

namespace background_render_pass_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumeration of the same name in the global namespace.
using ZUGraphics::PenType;
using doodletest::DoodleTree;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// The planes, the doodle models and the readback in halves() all use this size, so the sample
// points stay at the centres of the two halves.
constexpr int kW = 32;
constexpr int kH = 16;

// Asks the driver for the format of mip level 0 and leaves the texture bound. A driver may report
// the unsized GL_RGBA as it was given, so that answer is folded into GL_RGBA8 and callers compare
// against one value.
GLint internalFormat(const std::shared_ptr<Texture2D>& texture) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    return format == GL_RGBA ? GL_RGBA8 : format;
}

// A plane of half the screen on the left (x < 0) or the right, in one colour.
std::shared_ptr<Shape> half(const std::shared_ptr<Context>& context, const char* name, bool left,
                            const ZUMath::Color4& colour, std::vector<std::shared_ptr<Material>>& keep) {
    // The plane is 16 wide and its centre sits at −8 or +8, so it covers x from −16 to 0 or from 0
    // to 16 and the two halves meet at the middle without overlapping.
    auto plane = Shape::create(context, name, SHAPE_TYPE_PLANE, kW / 2.0f, kH);
    plane->setPosition(left ? -kW / 4.0f : kW / 4.0f, 0.0f, 0.0f, TRANSFORM_SPACE_LOCAL);
    plane->setColor(colour);
    // The caller's vector shares ownership, so the material lives until the end of the test
    // however the plane holds it.
    keep.push_back(ColorMaterial::create(context));
    plane->setMaterial(keep.back());
    return plane;
}

struct Fixture {
    explicit Fixture(GlScene& gl) : scene(gl.context->getSceneManager()->create("main")), pass(gl.context) {}
    // Replaces the scene's render list directly instead of attaching the models and letting the
    // scene collect them. The pass therefore meets the models in exactly the order given here,
    // which is what decides what lands in the copy.
    void list(std::vector<std::shared_ptr<Node>> models) {
        scene->getRenderModelList() = std::make_shared<Node::NodeList>(std::move(models));
    }
    std::shared_ptr<Scene> scene;
    BackgroundRenderPass pass;
};

// Red and green at the centres of the copy's left and right halves.
std::pair<std::array<int, 4>, std::array<int, 4>> halves(const std::shared_ptr<Context>& context) {
    // Fetches the pass's own frame buffer by name, so prepare() must have run before. The buffer
    // stays bound on return.
    std::shared_ptr<FrameBuffer> copy = context->getFrameBufferManager()->request("DoodleBackgroundFrameBuffer");
    glBindFramebuffer(GL_FRAMEBUFFER, copy->getId());
    const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
    auto at = [&](int x) {
        // Four bytes a pixel, row 8 of 16: the left sample at x = 8 starts at byte 4 * (8 * 32 +
        // 8) = 1056, the right one at x = 24 at byte 1120.
        const uint8_t* p = &px[4 * (kH / 2 * kW + x)];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    return {at(kW / 4), at(3 * kW / 4)};
}

// The doodle stands between A and B in the list, so the right half tells whether the copy stopped
// at it: black when B was left out, green when it was drawn.
TEST(BackgroundRenderPass, CopyHoldsTheModelsBeforeTheDoodleOnly) {
    runOnGlThread([] {
        GlScene gl(kW, kH);
        Fixture f(gl);
        DoodleTree tree(gl.context);
        std::vector<std::shared_ptr<Material>> keep;
        f.list({half(gl.context, "A", true, ZUMath::Color4::RED, keep), tree.model,
                half(gl.context, "B", false, ZUMath::Color4::GREEN, keep)});
        // The doodle has no stroke yet, so nothing needs the background; render() below still
        // makes the copy when called.
        EXPECT_FALSE(f.pass.isBackgroundUsed(f.scene.get()));
        f.pass.prepare();
        f.pass.render(f.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        const auto [left, right] = halves(gl.context);
        EXPECT_EQ(left, (std::array<int, 4>{255, 0, 0, 255}));
        // No model covers this half in the first copy, so it shows the opaque black the copy
        // starts from.
        EXPECT_EQ(right, (std::array<int, 4>{0, 0, 0, 255}));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // A doodle model without the main filter does not stop the copy, but still answers.
        tree.model->setRenderFilter(RENDER_FILTER_MAIN, false);
        // An eraser stroke needs the picture behind the doodle, which turns the answer to true.
        tree.model->addStroke(doodletest::dash(gl.context, 0, 0, PenType::ERASER));
        EXPECT_TRUE(f.pass.isBackgroundUsed(f.scene.get()));
        f.pass.render(f.scene.get(), true, RENDER_FILTER_MAIN, DISPLAY_COLOR_SDR);
        EXPECT_EQ(halves(gl.context).second, (std::array<int, 4>{0, 255, 0, 255}));
    });
}

TEST(BackgroundRenderPass, FirstVisibleDoodleDecidesAndSwitchesTheContainerOnce) {
    runOnGlThread([] {
        GlScene gl(kW, kH);
        Fixture f(gl);
        DoodleTree tree(gl.context, "I1");
        auto second = DoodleModel::create(gl.context, "I2", kW, kH);
        // Both doodle models hang on one layer and so share its stroke container; this is why a
        // change of the current model has to empty it.
        tree.layer->attach(second, -1);
        second->addStroke(doodletest::dash(gl.context, 0, 0, PenType::MOSAIC));
        tree.model->addStroke(doodletest::dash(gl.context, 0, 0));
        f.list({tree.model, second});
        // D1 current: its first frame caches its stroke.
        EXPECT_FALSE(f.pass.isBackgroundUsed(f.scene.get()));
        // The query has a side effect: it makes the deciding model the layer's current one.
        EXPECT_EQ(tree.layer->getCurrentDoodleModelName(), "I1");
        tree.model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 0);
        // The same model again: the container is not cleared.
        EXPECT_FALSE(f.pass.isBackgroundUsed(f.scene.get()));
        // An index still at 0 shows that the cached stroke survived; a cleared container would
        // have put it back to −1, as the switch below does.
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 0);
        // D1 invisible: D2 decides and becomes current.
        second->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
        tree.model->setVisibility(false);
        EXPECT_TRUE(f.pass.isBackgroundUsed(f.scene.get()));
        EXPECT_EQ(tree.layer->getCurrentDoodleModelName(), "I2");
        EXPECT_EQ(second->getRenderedStrokeIndex(), -1);
        const std::vector<uint8_t> container = doodletest::readContainer(*tree.layer, kW, kH);
        // The dashes were placed at this same point, so alpha 0 here shows that the container's
        // pixels were wiped too, not just the stroke index.
        EXPECT_EQ(doodletest::alphaAt(container, kW, kH, 0, 0), 0);
    });
}

TEST(BackgroundRenderPass, FollowsTheScreenSizeAndTheInputColourType) {
    runOnGlThread([] {
        GlScene gl(kW, kH);
        Fixture f(gl);
        // Far larger than the 32 × 16 scene: the pass takes its size from the context's viewport.
        gl.context->setViewport(RectInt{0, 0, 1080, 2340});
        f.pass.prepare();
        auto manager = gl.context->getFrameBufferManager();
        std::shared_ptr<FrameBuffer> first = manager->request("DoodleBackgroundFrameBuffer");
        std::shared_ptr<Texture2D> texture = gl.context->getTextureManager()->request2DTexture("DoodleBackgroundTexture");
        ASSERT_TRUE(first && texture);
        EXPECT_EQ(first->getFrameBufferTexture(), texture);
        EXPECT_EQ(internalFormat(texture), GL_RGBA8);
        // Nothing changed since the last call, so the same frame buffer must come back.
        f.pass.prepare();
        EXPECT_EQ(manager->request("DoodleBackgroundFrameBuffer"), first);
        gl.context->setViewport(RectInt{0, 0, 1440, 3120});
        // Size and colour type change before a single prepare(), so one rebuild has to pick up
        // both.
        gl.context->setDisplayColorType(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10);
        f.pass.prepare();
        std::shared_ptr<FrameBuffer> resized = manager->request("DoodleBackgroundFrameBuffer");
        texture = gl.context->getTextureManager()->request2DTexture("DoodleBackgroundTexture");
        // The test still holds the first buffer, so its address cannot be reused and unequal
        // pointers do mean a new object.
        EXPECT_NE(resized, first);
        EXPECT_EQ(resized->getWidth(), 1440);
        EXPECT_EQ(texture->getHeight(), 3120);
        EXPECT_EQ(resized->getFrameBufferTexture(), texture);
        // Made anew at the resize, so in the HDR input's 10-bit format.
        EXPECT_EQ(internalFormat(texture), GL_RGB10_A2);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

}  // namespace

}  // namespace background_render_pass_test
