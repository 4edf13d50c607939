// Models: timeline activity, collection for the passes, the choice of material, buffer objects, update order,
// the GL state left after a draw and no draw for a content that failed to load; the model registry.
#include "SceneTestSupport.h"
#include "ZUGraphics/contents/AnimatedImage.h"
#include "ZUGraphics/contents/Filter.h"
#include "ZUGraphics/contents/Image.h"
#include "ZUGraphics/engine/Model.h"
#include "ZUGraphics/engine/Renderer.h"
#include "ZUGraphics/materials/ColorMaterial.h"
#include "ZUGraphics/materials/MaterialManager.h"
#include "ZUGraphics/materials/TextureMaterial.h"
#include "ZUGraphics/materials/ToneMaterial.h"
#include "ZUGraphics/scene/Shape.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace model_test {

namespace {

using namespace ZUGraphics;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Exercises models at two levels. Timeline, tree and registry tests use this helper, whose empty
// context leaves the model without a renderer, so they need no GL thread. Tests that choose
// materials, upload buffers or draw first build a GlScene on the GL thread and take its context.
// They then compare material pointers, buffer names, GL state or pixels with what is expected. The
// parameterised tests feed small case structs through one shared body.
std::shared_ptr<Model> plainModel(const char* name = "m") { return Model::create(std::weak_ptr<Context>(), name); }

// One question to checkActive. A model is active from 0 up to but not including its duration;
// endsTimeline adds the final instant, so 5000 of 5000 counts only with that flag.
struct ActiveCase {
    long duration;
    long time;
    bool active;
    bool endsTimeline = false;
};

class ModelCheckActive : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(ModelCheckActive, FollowsTheDuration) {
    auto model = plainModel();
    model->setDuration(GetParam().duration);
    model->setEndsTimeline(GetParam().endsTimeline);
    EXPECT_EQ(model->checkActive(GetParam().time), GetParam().active);
    // checkActive also stores its answer as the model's visibility, so both must agree after one
    // call.
    EXPECT_EQ(model->isVisible(), GetParam().active);
}

// Covers both sides of each limit. A duration of 0 is never active at time 0, even with
// endsTimeline, so the inclusive end does not bring an empty model to life.
INSTANTIATE_TEST_SUITE_P(Cases, ModelCheckActive,
                         ::testing::Values(ActiveCase{5000, -1, false}, ActiveCase{5000, 0, true},
                                           ActiveCase{5000, 4999, true}, ActiveCase{5000, 5000, false},
                                           ActiveCase{5000, 5001, false}, ActiveCase{1, 0, true},
                                           ActiveCase{0, 0, false}, ActiveCase{-1, 0, false},
                                           ActiveCase{-1, -1, false}, ActiveCase{5000, 5000, true, true},
                                           ActiveCase{5000, 5001, false, true}, ActiveCase{0, 0, false, true},
                                           ActiveCase{5000, -1, false, true}));

TEST(Model, CollectsVisibleAndTransitionModelsOnly) {
    auto root = Node::create(std::weak_ptr<Context>(), "root");
    auto transition = plainModel("transition"), hidden = plainModel("hidden"), below = plainModel("below"),
         shown = plainModel("shown");
    transition->setVisibility(false);
    // The transition filter lets an invisible model be collected all the same, while hidden, which
    // lacks it, is skipped.
    transition->setRenderFilter(RENDER_FILTER_TRANSITION, true);
    hidden->setVisibility(false);
    // below is visible in its own right, so its absence from the list shows that an invisible
    // parent cuts off its whole subtree.
    hidden->attach(below, -1);
    for (auto& m : {transition, hidden, shown}) root->attach(m, -1);
    auto list = std::make_shared<Node::NodeList>();
    root->collectRenderModels(list);
    ASSERT_EQ(list->size(), 2u);
    // The list keeps the order of attachment, and the root, a plain Node, does not appear in it.
    EXPECT_EQ((*list)[0], transition);
    EXPECT_EQ((*list)[1], shown);
    // A new model takes part in the main pass without being asked to, but not in the blur pass.
    EXPECT_TRUE(shown->getRenderFilter(RENDER_FILTER_MAIN));
    EXPECT_FALSE(shown->getRenderFilter(RENDER_FILTER_BLUR));
}

TEST(Model, UpdateStepsContentAnimationsAndChildren) {
    auto model = plainModel("m"), child = plainModel("c");
    model->attach(child, -1);
    model->setDuration(100);
    child->setDuration(100);
    auto content = std::make_shared<scenetest::FakeContent>(nullptr);
    model->setContent(content);
    // Each entry is an animation's id and the time it was given; the id is negated when an
    // animation of the same type had already left its mark in that update.
    std::vector<std::pair<int, long>> log;
    model->attachAnimation(std::make_shared<scenetest::RecordingAnimation>(ANIMATION_TYPE_ALPHA, &log, 1));
    model->attachAnimation(std::make_shared<scenetest::RecordingAnimation>(ANIMATION_TYPE_ALPHA, &log, 2));
    model->update(50);
    // 200 lies past the duration of 100. The content is no longer stepped and the child becomes
    // invisible, yet the animations still run, as the two entries for 200 show.
    model->update(200);
    EXPECT_EQ(content->updates, 1);  // not while inactive
    EXPECT_FALSE(child->isVisible());
    // The second animation of a kind sees the first's mark; every update starts with an empty set.
    const std::vector<std::pair<int, long>> expected = {{1, 50}, {-2, 50}, {1, 200}, {-2, 200}};
    EXPECT_EQ(log, expected);
    auto first = model->getAnimations()[0];
    // Detaching goes by object identity: a different animation with the same type and id removes
    // nothing.
    model->detachAnimation(std::make_shared<scenetest::RecordingAnimation>(ANIMATION_TYPE_ALPHA, &log, 1));
    EXPECT_EQ(model->getAnimations().size(), 2u);
    model->detachAnimation(first);
    EXPECT_EQ(model->getAnimations().size(), 1u);
}

TEST(Model, PlainModelLogsItsMissingRenderer) {
    platform::ScopedLogCapture capture;
    auto model = plainModel();
    // With no renderer the call must log and return, which is why this test can run without a GL
    // context.
    model->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
    EXPECT_TRUE(capture.contains("Model", "[ZU Graphics] render renderer is null"));
}

TEST(Model, SetSizeIgnoresADepthOnlyChange) {
    auto model = plainModel();
    model->setSize(4, 2, 0);
    // Width and height are unchanged, so the call returns before it stores the depth, which stays
    // 0 rather than 7.
    model->setSize(4, 2, 7);
    EXPECT_EQ(model->getDepth(), 0.0f);
}

TEST(ModelManager, KeepsTheFirstModelOfAName) {
    ModelManager manager{std::weak_ptr<Context>()};
    auto a = plainModel("a"), b = plainModel("b");
    manager.add("k", a);
    // Adding under a taken name is ignored rather than replacing the entry, so a holder of the
    // name keeps getting the first model.
    manager.add("k", b);
    EXPECT_EQ(manager.get("k"), a);
    EXPECT_TRUE(manager.remove("k"));
    // remove gives true even when the name is already gone, so its result does not tell whether
    // something was removed.
    EXPECT_TRUE(manager.remove("k"));
    EXPECT_EQ(manager.get("k"), nullptr);
}

// Which material a model is left with, by what it was given.
enum class Choice { Explicit, NullRestoresBase, Filter, Tone, ToneOff, ToneUnderFilter, PlainNoFilter, Plane, Sphere };

// Pairs a way of setting up the model with the material it should end up using. An empty key means
// that the switch in the test body supplies the expected object itself.
struct ChoiceCase {
    const char* label;
    Choice choice;
    const char* key;  // material-manager key of the expected material; empty: see the test
};

class ModelMaterialChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ModelMaterialChoice, PicksTheSharedMaterialOfItsKey) {
    const ChoiceCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(4, 4);
        auto context = scene.context;
        auto materials = context->getMaterialManager();
        std::shared_ptr<Model> model = c.choice == Choice::Sphere ? Shape::create(context, "s", SHAPE_TYPE_SPHERE, 4, 4)
                                       : c.choice == Choice::Plane
                                           ? std::static_pointer_cast<Model>(Shape::create(context, "p", SHAPE_TYPE_PLANE, 4, 4))
                                           : Model::create(context, "m");
        // Taken before any setter runs, because NullRestoresBase must get exactly this object
        // back.
        const std::shared_ptr<Material> base = model->getMaterial();
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->getName(), "TextureMaterial2");
        auto lut = ToneMaterial::create(context, DISPLAY_COLOR_SDR);
        // Registered before the filter picks its material, so that the filter finds this very
        // object under the key and the test can compare pointers.
        materials->attach("LUTFilterMaterial_SDR", lut);
        auto filter = std::make_shared<Filter>(context);
        filter->setMaterial(DISPLAY_COLOR_SDR);
        std::shared_ptr<Material> expected;
        switch (c.choice) {
            case Choice::Explicit: {
                auto color = ColorMaterial::create(context);
                model->setMaterial(color);
                expected = color;
                break;
            }
            case Choice::NullRestoresBase:
                model->setMaterial(ColorMaterial::create(context));
                // Passing null drops the explicit colour material and returns to the one the model
                // was created with, not to the shared video material.
                model->setMaterial(nullptr);
                expected = base;
                break;
            case Choice::Filter: model->setFilter(filter); expected = lut; break;
            // Leaves expected empty, so the material is looked up by the case's key after the
            // switch.
            case Choice::Tone: model->setEnableTone(true); break;
            case Choice::ToneOff:
                model->setEnableTone(true);
                // Switching tone off does not restore the initial TextureMaterial2; the model
                // moves to the shared VideoMaterial1.
                model->setEnableTone(false);
                break;
            // The tone flag is stored, but a filter that is already set keeps its own material in
            // place.
            case Choice::ToneUnderFilter:
                model->setFilter(filter);
                model->setEnableTone(true);
                EXPECT_TRUE(model->isEnableTone());
                expected = lut;
                break;
            case Choice::PlainNoFilter:
            case Choice::Plane:
            // Setting a null filter is not a no-op: it moves the model from TextureMaterial2 to
            // the video material, in the medium precision variant for a sphere.
            case Choice::Sphere: model->setFilter(nullptr); break;
        }
        // Pointer equality below then proves that the model uses the manager's shared instance and
        // not a second material of the same kind.
        if (!expected) expected = materials->request(c.key);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(model->getMaterial(), expected);
        if (model->getRenderer()) {
            // The renderer holds its material weakly and must be kept in step with the model, or
            // it would draw with the previous one.
            EXPECT_EQ(model->getRenderer()->getMaterial().lock(), expected);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelMaterialChoice,
    ::testing::Values(ChoiceCase{"Explicit", Choice::Explicit, ""},
                      ChoiceCase{"NullRestoresBase", Choice::NullRestoresBase, ""},
                      ChoiceCase{"Filter", Choice::Filter, ""},
                      ChoiceCase{"Tone", Choice::Tone, "ToneMaterial_SDR"},
                      ChoiceCase{"ToneOff", Choice::ToneOff, "VideoMaterial1"},
                      ChoiceCase{"ToneUnderFilter", Choice::ToneUnderFilter, ""},
                      ChoiceCase{"PlainNoFilter", Choice::PlainNoFilter, "VideoMaterial1"},
                      ChoiceCase{"Plane", Choice::Plane, "VideoMaterial1"},
                      ChoiceCase{"Sphere", Choice::Sphere, "VideoMaterial1_MediumPrecision"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Model, ToneMaterialFollowsTheInputColourType) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        // With HDR10 and HLG set on the context, enabling tone must give the HDR material, where
        // the default scene above gives ToneMaterial_SDR.
        scene.context->setDisplayColorType(DISPLAY_COLOR_HDR10, DISPLAY_COLOR_HLG);
        auto model = Model::create(scene.context, "m");
        model->setEnableTone(true);
        EXPECT_EQ(model->getMaterial()->getName(), "ToneMaterial_HDR");
        EXPECT_EQ(scene.context->getMaterialManager()->request("ToneMaterial_HDR"), model->getMaterial());
    });
}

// Reads n floats of a buffer object.
std::vector<float> readBuffer(GLuint buffer, size_t n) {
    // Starts as zeros, so a failed mapping yields 0 and fails the callers' checks for −0.5 and −1
    // instead of passing unnoticed.
    std::vector<float> out(n);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(n * sizeof(float));
    if (const void* p = glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
        // The copy has to be finished before the unmap, after which the mapped pointer is no
        // longer valid.
        std::copy_n(static_cast<const float*>(p), n, out.begin());
        glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

TEST(Model, BufferObjectsAreMadeRenewedAndDeleted) {
    runOnGlThread([] {
        GlScene scene(4, 4);  // world units: pixels / 4
        auto shape = Shape::create(scene.context, "p", SHAPE_TYPE_PLANE, 4, 4);
        ASSERT_TRUE(shape->isVbo());
        const GLuint names[] = {shape->getVertexVbo(), shape->getUVVbo(), shape->getIndexVbo()};
        // glIsBuffer accepts a name only after it has been bound once, so this checks more than
        // that a name was generated.
        for (GLuint name : names) EXPECT_TRUE(glIsBuffer(name));
        // The plane is centred on the origin: 4 pixels / 4 = 1 unit wide, so the first vertex lies
        // at x = −0.5.
        EXPECT_FLOAT_EQ(readBuffer(shape->getVertexVbo(), 3)[0], -0.5f);
        shape->setVbo(true);  // already made: same buffers
        EXPECT_EQ(shape->getVertexVbo(), names[0]);
        shape->setWidth(8);  // rebuilt and uploaded again
        ASSERT_TRUE(shape->isVbo());
        // 8 / 4 = 2 units wide puts the left edge at −1, and reading it from the buffer proves
        // that the new vertices reached GL.
        EXPECT_FLOAT_EQ(readBuffer(shape->getVertexVbo(), 3)[0], -1.0f);
        // Names are read again because the rebuild may have replaced the buffers; the deletion
        // check must look at the current ones.
        const GLuint renewed[] = {shape->getVertexVbo(), shape->getUVVbo(), shape->getIndexVbo()};
        shape->setVbo(false);
        EXPECT_FALSE(shape->isVbo());
        EXPECT_EQ(shape->getVertexVbo(), 0u);
        for (GLuint name : renewed) EXPECT_FALSE(glIsBuffer(name));
        // Dropping the buffer objects keeps the four corner vertices in main memory; only
        // clearGeometry discards those.
        EXPECT_EQ(shape->getVertices().size(), 4u);
        shape->clearGeometry();
        EXPECT_TRUE(shape->getVertices().empty());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

// Snapshot of the GL state that a draw may change and that would otherwise leak into the next
// draw.
struct GlStateAfterDraw {
    GLboolean blend, cull;
    GLint equationRgb, equationAlpha, srcRgb, dstRgb, srcAlpha, dstAlpha, activeTexture;
};

GlStateAfterDraw readState() {
    GlStateAfterDraw s{};
    s.blend = glIsEnabled(GL_BLEND);
    s.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &s.equationAlpha);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    return s;
}

// Expects blending and culling off, with the equations and factors back at ordinary alpha
// blending. These factors differ from GL's initial ONE and ZERO, so an untouched context would not
// pass. The active unit is a parameter because it depends on how many textures the draw bound.
void expectDefaultBlendOff(const GlStateAfterDraw& s, GLint activeTexture) {
    EXPECT_FALSE(s.blend);
    EXPECT_FALSE(s.cull);
    EXPECT_EQ(s.equationRgb, GL_FUNC_ADD);
    EXPECT_EQ(s.equationAlpha, GL_FUNC_ADD);
    EXPECT_EQ(s.srcRgb, GL_SRC_ALPHA);
    EXPECT_EQ(s.srcAlpha, GL_SRC_ALPHA);
    EXPECT_EQ(s.dstRgb, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(s.dstAlpha, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(s.activeTexture, activeTexture);
}

TEST(Model, LeavesBlendingAndCullingOffAndLendsMaterialsForOneDraw) {
    runOnGlThread([] {
        GlScene scene(4, 4);
        auto context = scene.context;
        auto shape = Shape::create(context, "s", SHAPE_TYPE_SPHERE, 4, 4);
        shape->setEnablePreMultipliedAlpha(true);
        // Premultiplied alpha and the MAX and MIN equations all differ from the expected end
        // state, so a draw that failed to reset them would be noticed.
        shape->setBlendEquationSeparate(GL_MAX, GL_MIN);
        auto texture = scenetest::makeTexture(1, 1, {10, 20, 30, 255});
        shape->setContent(std::make_shared<scenetest::FakeContent>(texture));
        auto color = ColorMaterial::create(context);
        // A material passed to render serves this draw only. Afterwards the renderer must point at
        // the model's own material again, or later draws would keep the borrowed one.
        shape->render(color, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        expectDefaultBlendOff(readState(), GL_TEXTURE0);
        EXPECT_EQ(shape->getRenderer()->getMaterial().lock(), shape->getMaterial());
        EXPECT_EQ(shape->getMaterial()->getName(), "TextureMaterial2");

        // Tone under a filter: the filter's material draws and gets the blur frame buffer's texture on unit 1.
        auto lut = ToneMaterial::create(context, DISPLAY_COLOR_SDR);
        context->getMaterialManager()->attach("LUTFilterMaterial_SDR", lut);
        auto blur = context->getFrameBufferManager()->request("BlurFrameBuffers", 2, 2, true);
        ASSERT_NE(blur, nullptr);
        // Creating the blur buffer with its texture can leave it bound, so the scene's target is
        // bound again before drawing.
        scene.target->bind(nullptr);
        shape->setFilter(std::make_shared<Filter>(context));
        shape->setEnableTone(true);
        shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        // Both inputs must arrive at the filter's material: the blur texture and the content's own
        // picture.
        EXPECT_EQ(lut->getBlurTexture(), blur->getFrameBufferTexture());
        EXPECT_EQ(lut->getTexture(), texture);
        // Unit 1 is still active because the blur texture was bound there; the one-texture draw
        // above ended on unit 0.
        expectDefaultBlendOff(readState(), GL_TEXTURE1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
}

// A picture whose source cannot be read draws nothing in its place: the target keeps what it held, whatever
// texture an earlier draw left bound on the unit the material samples.
struct FailedContentCase {
    // Names the case and holds a function that builds its content. A function is stored instead of
    // an object because the parameters are created before the test body has made a scene and its
    // context.
    const char* name;
    std::shared_ptr<Content> (*make)(const std::shared_ptr<Context>& context, const std::string& missing);
};

// Gives the animation a list of one unreadable path, so there is no other frame it could fall back
// on.
std::shared_ptr<Content> animatedPicture(const std::shared_ptr<Context>& context, const std::string& missing) {
    auto animation = std::make_shared<AnimatedImage>(context);
    animation->setFilePathList({missing});
    return animation;
}

// Sets source and target sizes to valid values, which leaves the path as the only bad input.
std::shared_ptr<Content> stillPicture(const std::shared_ptr<Context>& context, const std::string& missing) {
    auto image = std::make_shared<Image>(context);
    image->setWidth(4);
    image->setHeight(4);
    image->setTargetWidth(4);
    image->setTargetHeight(4);
    image->setFilePath(missing);
    return image;
}

class ModelFailedContent : public ::testing::TestWithParam<FailedContentCase> {};

TEST_P(ModelFailedContent, DrawsNothingWhateverTextureIsBound) {
    constexpr int kSize = 4;
    // Opaque green is the target's starting colour and must still be there in every pixel at the
    // end.
    const std::vector<uint8_t> kGreen = {0, 255, 0, 255};
    runOnGlThread([&] {
        GlScene scene(kSize, kSize);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // A red texture is left on unit 0, as an earlier draw might do. If the model drew without
        // a texture of its own, it would sample this one and the pixels would turn red.
        auto stale = scenetest::makeTexture(1, 1, {255, 0, 0, 255});
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, stale->getId());
        auto shape = Shape::create(scene.context, "sticker", SHAPE_TYPE_PLANE, kSize, kSize);
        // With blending off, any fragment drawn replaces the green outright, so even a transparent
        // one would show up in the comparison.
        shape->setEnableBlend(false);
        shape->setMaterial(TextureMaterial::create(scene.context, PRECISION_HIGH));
        shape->setContent(GetParam().make(scene.context, "/nonexistent/picture.png"));
        // Draws twice, so that the model is also rendered when the failure is already known from
        // the frame before.
        for (int frame = 0; frame < 2; ++frame) {
            shape->render(nullptr, false, MODEL_RENDER_WORLD, DISPLAY_COLOR_SDR);
        }
        // Confirms that the load really failed; otherwise unchanged pixels could have some other
        // cause.
        EXPECT_TRUE(shape->getContent()->hasFailedToLoad());
        const std::vector<uint8_t> pixels = testsupport::readRgba8(kSize, kSize);
        // Steps by four bytes, one RGBA pixel at a time, and i / 4 turns the byte offset into the
        // pixel number: byte 20 is pixel 5, the second in the second row.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            ASSERT_EQ(std::vector<uint8_t>(pixels.begin() + i, pixels.begin() + i + 4), kGreen) << "pixel " << i / 4;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelFailedContent,
                         ::testing::Values(FailedContentCase{"AnimatedPicture", animatedPicture},
                                           FailedContentCase{"StillPicture", stillPicture}),
                         [](const ::testing::TestParamInfo<FailedContentCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace model_test
