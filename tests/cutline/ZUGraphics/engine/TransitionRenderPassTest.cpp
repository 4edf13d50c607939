// The transition pass: the two flagged items of the render list drawn into "T1" and "T2", its refusals, the
// frame buffers following the viewport size, 10-bit textures for HDR output, and invisible items drawn; and
// dissolve frames drawn by the scene's renderer with and without folding, the same pixels either way.
#include "SceneTestSupport.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/TextureManager.h"
#include "ZUGraphics/engine/TransitionAnimation.h"
#include "ZUGraphics/engine/TransitionRenderPass.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/scene/Layer.h"
#include "ZUGraphics/scene/Scene.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>
#include <support/GlDrawCounter.h>

namespace transition_render_pass_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Two groups of tests run here, each test on the GL thread with a context of its own. The first
// fills a scene's render model list by hand through PassScene, calls TransitionRenderPass::render
// and then asks the frame buffer and texture managers by name for what was made. The second builds
// a layer with a dissolve in drawDissolve, renders one case with folding off and then on, and
// compares the pixels, the number of writes and whether "T1" exists. In both, set-up must be
// complete before the render call and read-back comes after it.
struct PassScene {
    explicit PassScene(GlScene& gl) : scene(gl.context->getSceneManager()->create("main")) {}

    // A flagged plane of the colour under the parent (a new layer when none is given).
    std::shared_ptr<Shape> add(GlScene& gl, const ZUMath::Color4& colour, std::shared_ptr<Node> parent = nullptr) {
        if (!parent) parent = Node::create(gl.context, "layer");
        // Keeps a shared reference, so a layer created here outlives the call along with its item.
        // A layer passed in several times is stored several times, which does no harm.
        layers.push_back(parent);
        auto item = Shape::create(gl.context, "item", SHAPE_TYPE_PLANE, 4, 4);
        item->setColor(colour);
        item->setMaterial(ColorMaterial::create(gl.context));
        item->setRenderFilter(RENDER_FILTER_TRANSITION, true);
        parent->attach(item, -1);
        // The item goes straight into the list the pass walks, since these scenes are never
        // updated. The order of the add calls is therefore the order that decides which item lands
        // in "T1" and which in "T2".
        scene->getRenderModelList()->push_back(item);
        return item;
    }

    std::shared_ptr<Scene> scene;
    std::vector<std::shared_ptr<Node>> layers;
};

// Leaves the given frame buffer bound, so a caller that needs another one afterwards must bind it.
// The size comes from the frame buffer itself, so a wrong size shows up as a vector of a different
// length.
std::vector<uint8_t> readFrameBuffer(const std::shared_ptr<FrameBuffer>& frameBuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer->getId());
    return testsupport::readRgba8(frameBuffer->getWidth(), frameBuffer->getHeight());
}

// Builds the expected bytes of a single-colour image: 16 pixels of four bytes give 64, the whole
// of a 4 × 4 target.
std::vector<uint8_t> filled(int pixels, std::vector<uint8_t> rgba) {
    std::vector<uint8_t> out;
    for (int i = 0; i < pixels; ++i) out.insert(out.end(), rgba.begin(), rgba.end());
    return out;
}

TEST(TransitionRenderPass, DrawsTheTwoItemsIntoT1AndT2EvenWhenInvisible) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        auto red = s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        // Hidden only after it was added, so the item stays in the list with its flag set. The red
        // expected in "T1" below then proves that the pass ignores visibility.
        red->setVisibility(false);
        s.add(gl, ZUMath::Color4(0, 1, 0, 1), layer);  // a third is not drawn
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), false, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        auto manager = gl.context->getFrameBufferManager();
        // These assertions stop the lambda on a null result, because readFrameBuffer dereferences
        // the pointer it is given.
        ASSERT_NE(manager->request("T1"), nullptr);
        ASSERT_NE(manager->request("T2"), nullptr);
        EXPECT_EQ(readFrameBuffer(manager->request("T1")), filled(16, {255, 0, 0, 255}));
        EXPECT_EQ(readFrameBuffer(manager->request("T2")), filled(16, {0, 0, 255, 255}));
        // Compares the objects and not their contents: the frame buffer must draw into the very
        // texture that others find under this name.
        EXPECT_EQ(manager->request("T1")->getFrameBufferTexture(),
                  gl.context->getTextureManager()->request2DTexture("texture_SDR_T1"));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    });
}

TEST(TransitionRenderPass, OneFlaggedItemDrawsNothingAndMakesNoFrameBuffer) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        // One item is below the two the pass needs. The checks below rely on request returning
        // null for a name nobody has made, so asking does not itself create a frame buffer.
        s.add(gl, ZUMath::Color4(1, 0, 0, 1));
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T1"), nullptr);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T2"), nullptr);
    });
}

TEST(TransitionRenderPass, ItemsUnderTwoLayersAreRefused) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        PassScene s(gl);
        // No parent is passed, so each add call makes its own layer. The scene holds two flagged
        // items as the drawing test does, and only the differing parents can cause the refusal.
        s.add(gl, ZUMath::Color4(1, 0, 0, 1));
        s.add(gl, ZUMath::Color4(0, 0, 1, 1));
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        EXPECT_EQ(gl.context->getFrameBufferManager()->request("T1"), nullptr);
    });
}

TEST(TransitionRenderPass, AResizeRemakesTheFrameBuffersUnderTheSameNames) {
    runOnGlThread([] {
        // The surface is 8 × 8 so that both viewports used below, 4 × 4 and 8 × 6, fit inside it.
        GlScene gl(8, 8);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        TransitionRenderPass pass(gl.context);
        gl.context->setViewport(RectInt{0, 0, 4, 4});
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        // Holding this pointer until the end keeps the first frame buffer alive. Otherwise a new
        // one could be allocated at the same address and the last comparison would mean nothing.
        auto before = gl.context->getFrameBufferManager()->request("T1");
        ASSERT_NE(before, nullptr);
        // Width and height differ, so swapping them would fail the size checks.
        gl.context->setViewport(RectInt{0, 0, 8, 6});
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_SDR);
        for (const char* name : {"T1", "T2"}) {
            auto after = gl.context->getFrameBufferManager()->request(name);
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after->getWidth(), 8);
            EXPECT_EQ(after->getHeight(), 6);
            // The texture is looked up by name again after the resize. It must have the new width
            // and also be the one attached to the new frame buffer, so a stale texture under the
            // old name fails.
            auto texture = gl.context->getTextureManager()->request2DTexture(std::string("texture_SDR_") + name);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getWidth(), 8);
            EXPECT_EQ(after->getFrameBufferTexture(), texture);
        }
        EXPECT_NE(gl.context->getFrameBufferManager()->request("T1"), before);
    });
}

TEST(TransitionRenderPass, HdrOutputGivesTenBitTextures) {
    runOnGlThread([] {
        GlScene gl(4, 4);
        // The context is switched to HDR before the pass is created, and render is given the same
        // colour type.
        gl.context->setDisplayColorType(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HDR10);
        PassScene s(gl);
        auto layer = Node::create(gl.context, "layer");
        s.add(gl, ZUMath::Color4(1, 0, 0, 1), layer);
        s.add(gl, ZUMath::Color4(0, 0, 1, 1), layer);
        TransitionRenderPass pass(gl.context);
        pass.render(s.scene.get(), true, RENDER_FILTER_TRANSITION, DISPLAY_COLOR_HDR10);
        for (const char* name : {"texture_HDR_T1", "texture_HDR_T2"}) {
            auto texture = gl.context->getTextureManager()->request2DTexture(name);
            ASSERT_NE(texture, nullptr) << name;
            glBindTexture(GL_TEXTURE_2D, texture->getId());
            // Starts at 0, which is not the expected format, so a query that fails and writes
            // nothing cannot pass.
            GLint internalFormat = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
            EXPECT_EQ(internalFormat, GL_RGB10_A2) << name;
        }
        // The HDR textures have names of their own, and the SDR name must stay unused when only
        // HDR was drawn.
        EXPECT_EQ(gl.context->getTextureManager()->request2DTexture("texture_SDR_T1"), nullptr);
    });
}

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 36;
constexpr long kItemMs = 5000;
constexpr long kDissolveMs = 1000;
// The time only has to make the dissolve active. The weight it would give is replaced in
// drawDissolve, so the pixels follow the case's weight.
constexpr long kOutgoingHalfMs = 4750;  // inside the dissolve's first half
constexpr int kCompositionWrites = 3;   // each item into its frame buffer, then the composition

enum ItemForm {
    ITEM_FULL,          // an opaque picture over the whole frame
    ITEM_HALF_SIZE,     // the same at half the frame's width and height
    ITEM_HALF_OPACITY,  // at opacity 0.5
    ITEM_NOT_OPAQUE,    // a picture whose alpha varies
};

// One dissolve to draw both ways. The expected writes are 1 when the weight is 0 or 1, 2 for a
// weight in between, and kCompositionWrites when either item is anything but ITEM_FULL.
struct FoldCase {
    const char* label;
    float weight;
    ItemForm outgoing;
    ItemForm incoming;
    int foldedWrites;  // draws and blits of the frame when folding is allowed
};

// Every channel varies across the picture, differently for each seed (differences up to 255 between two).
std::vector<uint8_t> picture(int seed, bool opaque) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The sum is cut to its low 8 bits and so wraps across the picture. For seed 1, x
                // = 10, y = 0 and the first channel it is 50 * 10 + 97 = 597, stored as 85. At x =
                // 1, y = 0 the same channel is 37 for seed 0 and 147 for seed 1.
                const int value = x * (37 + 13 * seed + 7 * c) + y * (11 + 5 * c) + 97 * seed;
                rgba.push_back(static_cast<uint8_t>(value & 0xFF));
            }
            // The varying alpha runs from 64 to 255, so such a picture is partly see-through but
            // has no pixel that vanishes.
            rgba.push_back(opaque ? 255 : static_cast<uint8_t>(64 + (x * 3 + y) % 192));
        }
    }
    return rgba;
}

struct Frame {
    std::vector<uint8_t> pixels;  // the screen, bottom row first
    uint64_t writes = 0;
    bool madeFrameBuffers = false;
};

// A media layer of the two items joined by a dissolve, stepped into its first half, given the case's weight and
// drawn by the scene's renderer into the screen, as the export's render task does.
Frame drawDissolve(const FoldCase& c, bool folding) {
    Frame frame;
    // Each call has a fresh context, so a "T1" made by an earlier frame cannot be mistaken for one
    // made by this frame.
    GlScene gl(kFrameWidth, kFrameHeight);
    gl.context->setFoldedDissolves(folding);
    std::shared_ptr<Scene> scene = gl.context->getSceneManager()->create("main");
    auto layer = Layer::create(gl.context, "L1");
    layer->setLayerType(LAYER_TYPE_MEDIA);
    layer->setSize(kFrameWidth, kFrameHeight, 0);
    std::shared_ptr<Shape> items[2];
    for (int i = 0; i < 2; ++i) {
        const ItemForm form = i ? c.incoming : c.outgoing;
        auto texture = scenetest::makeTexture(kFrameWidth, kFrameHeight, picture(i, form != ITEM_NOT_OPAQUE));
        // The flag is set to agree with the alpha bytes uploaded above. The half-size and
        // half-opacity forms keep an opaque texture, so folding them can be ruled out only by
        // looking at the item and not at its texture.
        texture->setOpaque(form != ITEM_NOT_OPAQUE);
        auto material = TextureMaterial::create(gl.context, PRECISION_HIGH);
        material->setTexture(texture);
        // Only the plane shrinks, to 32 × 18; the texture keeps the full 64 × 36 picture.
        const int divisor = form == ITEM_HALF_SIZE ? 2 : 1;
        items[i] = Shape::create(gl.context, i ? "I2" : "I1", SHAPE_TYPE_PLANE, kFrameWidth / divisor,
                                 kFrameHeight / divisor);
        items[i]->setMaterial(material);
        items[i]->setDuration(kItemMs);
        if (form == ITEM_HALF_OPACITY) items[i]->setOpacity(0.5f);
        layer->attach(items[i], -1);
    }
    auto dissolve = std::make_shared<DissolveAnimation>(gl.context);
    dissolve->setDuration(kDissolveMs);
    dissolve->addKeyFrame(0.0f, 0, ZUUtils::INTERPOLATION_LINEAR);
    dissolve->addKeyFrame(1.0f, kDissolveMs, ZUUtils::INTERPOLATION_LINEAR);
    dissolve->setTargets(items[0], items[1]);
    layer->attachTransitionAnimation(dissolve);
    scene->attach(layer);
    gl.context->getScreenBuffer()->bind(nullptr);
    scene->update(kOutgoingHalfMs);
    // ASSERT macros return without a value and cannot be used in a function that returns a Frame,
    // so a failure is recorded here and the drawing goes on.
    EXPECT_TRUE(dissolve->isAnimating());
    // Has to follow scene->update, so that the case's weight is the one in force when the scene is
    // rendered.
    dissolve->setInterpolatedValue(0, c.weight, 0.0f, 1.0f, nullptr);
    {
        // The counter lives only around the render call, so uploads and other set-up are not
        // counted. Blits are added because a frame buffer copy writes the frame just as a draw
        // does.
        testsupport::GlDrawCounter counter;
        scene->render();
        frame.writes = counter.draws() + counter.blits();
    }
    // Rendering may leave another frame buffer bound, and the read-back takes whichever is
    // current.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    frame.pixels = testsupport::readRgba8(kFrameWidth, kFrameHeight);
    frame.madeFrameBuffers = gl.context->getFrameBufferManager()->request("T1") != nullptr;
    return frame;
}

class TransitionRenderPassFold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(TransitionRenderPassFold, DrawsTheComposedPixels) {
    const FoldCase c = GetParam();
    runOnGlThread([&c] {
        const Frame composed = drawDissolve(c, false);
        const Frame folded = drawDissolve(c, true);
        EXPECT_EQ(composed.writes, static_cast<uint64_t>(kCompositionWrites));
        EXPECT_EQ(folded.writes, static_cast<uint64_t>(c.foldedWrites));
        // Frame buffers and the full three writes go together: a folded frame must not create
        // "T1", and a case that cannot fold must.
        EXPECT_EQ(folded.madeFrameBuffers, c.foldedWrites == kCompositionWrites);
        // The loop below indexes both vectors by the same i, so different sizes have to stop the
        // test here.
        ASSERT_EQ(composed.pixels.size(), folded.pixels.size());
        const bool plain = c.outgoing == ITEM_FULL && c.incoming == ITEM_FULL;
        const std::vector<uint8_t> a = picture(0, true), b = picture(1, true);
        for (size_t i = 0; i < folded.pixels.size(); ++i) {
            EXPECT_NEAR(folded.pixels[i], composed.pixels[i], 1) << "pixel " << i / 4 << " channel " << i % 4;
            // Two opaque full-frame pictures: the composition is the dissolve's own formula.
            if (plain) {
                // The bytes are promoted to int before subtraction, so a darker incoming picture
                // gives a negative difference and not a wrapped one. With a = 37, b = 147 and
                // weight 0.25 the result is 64.5, and the tolerance accepts both 64 and 65. Each
                // fourth byte is alpha and stays 255.
                const double mixed = i % 4 == 3 ? 255.0 : a[i] + (b[i] - a[i]) * static_cast<double>(c.weight);
                EXPECT_NEAR(composed.pixels[i], mixed, 1.0) << "pixel " << i / 4 << " channel " << i % 4;
            }
        }
    });
}

// The four full-frame cases cover both ends of the weight and two values between. The remaining
// three each change one property of one item, size, opacity or opaqueness, and expect the same
// three writes as the composition.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionRenderPassFold,
    ::testing::Values(FoldCase{"Weight0", 0.0f, ITEM_FULL, ITEM_FULL, 1},
                      FoldCase{"Weight025", 0.25f, ITEM_FULL, ITEM_FULL, 2},
                      FoldCase{"Weight05", 0.5f, ITEM_FULL, ITEM_FULL, 2},
                      FoldCase{"Weight1", 1.0f, ITEM_FULL, ITEM_FULL, 1},
                      FoldCase{"IncomingHalfSize", 0.5f, ITEM_FULL, ITEM_HALF_SIZE, kCompositionWrites},
                      FoldCase{"OutgoingHalfOpacity", 0.25f, ITEM_HALF_OPACITY, ITEM_FULL, kCompositionWrites},
                      FoldCase{"IncomingNotOpaque", 0.5f, ITEM_FULL, ITEM_NOT_OPAQUE, kCompositionWrites}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

}  // namespace transition_render_pass_test
