// The doodle model on the Mesa context: the edit-mode cache in the layer's container, the stroke protocol,
// saving and loading through the doodle content, live replay and static drawing.
#include "../engine/SceneTestSupport.h"
#include "DoodleTestSupport.h"
#include "ZUGraphics/contents/Doodle.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>
#include <platform/LogCapture.h>

namespace doodle_model_test {

namespace {

using namespace ZUGraphics;
// Not the edit model's enumerations of the same names in the global namespace.
using ZUGraphics::DoodleType;
using ZUGraphics::PenType;
using doodletest::alphaAt;
using doodletest::dash;
using doodletest::DoodleTree;
using scenetest::GlScene;
using testsupport::runOnGlThread;

// Runs a DoodleModel through edit, live and static mode on a 64 by 32 surface and judges the
// result mostly by the alpha read back at stroke positions. In edit mode finished strokes are
// cached in the layer's container, and getRenderedStrokeIndex gives the index of the last one
// cached. Adding, finishing or removing a stroke changes the list at once, but the tests look for
// the effect on the cache only after the next frame, which is an update followed by a render. Live
// mode picks its points by the time passed to update, and static mode draws either the strokes or
// a captured file. All GL work stays inside runOnGlThread.
constexpr int kW = 64;
constexpr int kH = 32;

// Stroke k lies at x = −24 + 8k on the middle row.
int strokeX(int k) { return -24 + 8 * k; }

// Clears to zero alpha first, so a non-zero alpha in the readback comes from this frame's drawing
// and not from an earlier one. The update must precede the render, and its time is fixed at 0, so
// this helper does not suit the live replay test.
void frame(DoodleModel& model) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    model.update(0);
    model.render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
}

// Strokes 0 to 4 are added as finished and stroke 5 is only started, so the cache must stop at
// index 4. The container then lacks stroke 5 while the screen shows all six, which proves that the
// live stroke is drawn over the cached ones without entering the cache.
TEST(GraphicsDoodleModel, EditModeCachesFinishedStrokesAndDrawsTheLiveOneOnScreen) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        for (int k = 0; k < 5; ++k) tree.model->addStroke(dash(scene.context, strokeX(k), 0));
        tree.model->startDoodle(dash(scene.context, strokeX(5), 0));
        frame(*tree.model);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 4);
        std::vector<uint8_t> container = doodletest::readContainer(*tree.layer, kW, kH);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(4), 0), 255);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(5), 0), 0);
        std::vector<uint8_t> screen = testsupport::readRgba8(kW, kH);
        for (int k = 0; k < 6; ++k) EXPECT_GT(alphaAt(screen, kW, kH, strokeX(k), 0), 200) << k;
        EXPECT_EQ(alphaAt(screen, kW, kH, strokeX(7), 0), 0);
        // Finished: cached on the next frame.
        tree.model->finishDoodle();
        // finishDoodle alone is not expected to fill the container; this frame moves the rendered
        // index from 4 to 5.
        frame(*tree.model);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 5);
        container = doodletest::readContainer(*tree.layer, kW, kH);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(5), 0), 255);
    });
}

TEST(GraphicsDoodleModel, CachedStrokesAreDrawnOnceAcrossFrames) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        for (int k = 0; k < 3; ++k) tree.model->addStroke(dash(scene.context, strokeX(k), 0));
        frame(*tree.model);
        // The capture starts after the first frame, whose offscreen drawing is expected. From here
        // on, any offscreen draw or container clear means that the cache was rebuilt without a
        // change.
        platform::ScopedLogCapture log;
        frame(*tree.model);
        frame(*tree.model);
        EXPECT_FALSE(log.containsSubstring("DoodleModel", "draw offscreen"));
        EXPECT_FALSE(log.containsSubstring("DoodleLayer", "clearContainer DoodleLayer"));
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 2);
    });
}

TEST(GraphicsDoodleModel, RemovingTheLastStrokeRedrawsTheRest) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        for (int k = 0; k < 3; ++k) tree.model->addStroke(dash(scene.context, strokeX(k), 0));
        tree.model->startDoodle(dash(scene.context, strokeX(3), 0));
        EXPECT_EQ(tree.model->getCurrentStrokeIndex(), 3);
        tree.model->finishDoodle();
        frame(*tree.model);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 3);
        // The stroke is already in the container, so dropping it from the list is not enough: its
        // pixels must go too. The current index falls to 2 at once, while the rendered index and
        // the pixels are checked after the next frame.
        tree.model->removeStroke();
        EXPECT_EQ(tree.model->getCurrentStrokeIndex(), 2);
        frame(*tree.model);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 2);
        const std::vector<uint8_t> container = doodletest::readContainer(*tree.layer, kW, kH);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(2), 0), 255);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(3), 0), 0);
    });
}

TEST(GraphicsDoodleModel, RemoveThenAddBeforeTheNextFrameReplacesTheCachedStroke) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        for (int k = 0; k < 3; ++k) tree.model->addStroke(dash(scene.context, strokeX(k), 0));
        frame(*tree.model);
        // One removal and one addition leave three strokes, as before, and the last index is 2
        // both times. A cache that only compared counts or indices would keep showing the old
        // stroke 2, so the pixels at both positions are checked.
        tree.model->removeStroke();
        tree.model->addStroke(dash(scene.context, strokeX(6), 0));
        frame(*tree.model);
        const std::vector<uint8_t> container = doodletest::readContainer(*tree.layer, kW, kH);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(2), 0), 0);
        EXPECT_EQ(alphaAt(container, kW, kH, strokeX(6), 0), 255);
        EXPECT_EQ(tree.model->getRenderedStrokeIndex(), 2);
    });
}

TEST(GraphicsDoodleModel, DrawingOutsideStartAndFinishChangesNothing) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        auto stroke = dash(scene.context, 0, 0);
        tree.model->addStroke(stroke);
        // The batch holds one point and one null entry, and the null must not count as a point.
        auto batch = std::make_shared<DoodleModel::PointBatch>(
            DoodleModel::PointBatch{doodletest::point(9, 9, 5000), nullptr});
        tree.model->drawDoodle(batch);
        EXPECT_EQ(stroke->getPointListSize(), 3u);
        // The new stroke starts without points, so its size later shows exactly what drawDoodle
        // added to it.
        tree.model->startDoodle(DoodleStroke::create(scene.context, "", PenType::NORMAL, ZUMath::Color4::RED, 6,
                                                     2500, false));
        tree.model->drawDoodle(batch);
        EXPECT_EQ(tree.model->getCurrentStrokeIndex(), 1);
        tree.model->finishDoodle();
        tree.model->drawDoodle(batch);
        auto* live = static_cast<DoodleStroke*>(tree.model->getChildren()[1].get());
        // Three calls passed the same batch, but only the one between start and finish may add its
        // point: one point, not two or three.
        EXPECT_EQ(live->getPointListSize(), 1u);
        tree.model->removeStroke();
        tree.model->removeStroke();
        // Two strokes exist, so this third removal meets an empty list and must leave it at zero.
        tree.model->removeStroke();
        EXPECT_EQ(tree.model->getStrokeListSize(), 0u);
    });
}

// One model set-up and the answer expected from it. The pen types are plain integers, cast to
// PenType when the strokes are added, and an empty list means a model without strokes.
struct BackgroundCase {
    const char* label;
    DoodleType type;
    std::vector<int> penTypes;
    bool used;
};
class GraphicsDoodleModelBackground : public ::testing::TestWithParam<BackgroundCase> {};

// No frame is drawn, so the answer has to come from the doodle type and the stroke list alone. One
// stroke that needs the background is enough, as in {0, 4}, and a static doodle needs it even with
// no strokes.
TEST_P(GraphicsDoodleModelBackground, NeededForStaticEraserAndMosaic) {
    const BackgroundCase c = GetParam();
    runOnGlThread([c] {
        GlScene scene(8, 8);
        auto model = DoodleModel::create(scene.context, "I1", 8, 8);
        model->setDoodleType(c.type);
        for (int type : c.penTypes) model->addStroke(dash(scene.context, 0, 0, PenType(type)));
        EXPECT_EQ(model->isBackgroundUsed(), c.used);
    });
}

// The labels become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsDoodleModelBackground,
    ::testing::Values(BackgroundCase{"EditNormalAndPattern", DOODLE_TYPE_EDIT, {0, 5, 1}, false},
                      BackgroundCase{"LiveNormal", DOODLE_TYPE_LIVE, {0}, false},
                      BackgroundCase{"EditEraser", DOODLE_TYPE_EDIT, {0, 4}, true},
                      BackgroundCase{"LiveMosaic", DOODLE_TYPE_LIVE, {7}, true},
                      BackgroundCase{"StaticWithoutStrokes", DOODLE_TYPE_STATIC, {}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GraphicsDoodleModel, SaveThenLoadKeepsTheSameStrokesInOrder) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        tree.model->saveDoodle();  // without content: logged only
        auto doodle = std::make_shared<Doodle>(scene.context);
        tree.model->setContent(doodle);
        std::vector<std::shared_ptr<DoodleStroke>> strokes;
        for (int k = 0; k < 3; ++k) {
            strokes.push_back(dash(scene.context, strokeX(k), 0));
            tree.model->addStroke(strokes.back());
        }
        // The content already holds the first stroke before the save. The saved list must still
        // have three entries, not four with the first one twice.
        doodle->addStroke(strokes[0]);
        tree.model->saveDoodle();
        // The lists hold shared pointers, so this compares identity: the content must keep the
        // same stroke objects, not equal copies.
        EXPECT_EQ(doodle->getStrokeList(), strokes);
        // Empties the model only; the content still holds the strokes, and loadDoodle brings them
        // back from there.
        tree.model->clearStrokeList();
        tree.model->loadDoodle();
        ASSERT_EQ(tree.model->getStrokeListSize(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(tree.model->getChildren()[k], strokes[k]);
        EXPECT_EQ(tree.model->getCurrentStrokeIndex(), 2);
    });
}

TEST(GraphicsDoodleModel, LiveModeDrawsThePointsDueByTheTime) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        tree.model->setDoodleType(DOODLE_TYPE_LIVE);
        tree.model->setDuration(10000);
        auto stroke = DoodleStroke::create(scene.context, "", PenType::NORMAL, ZUMath::Color4::RED, 6, 2500, true);
        // Five points run from x = -20 to x = 20 in steps of 10, due at 1000, 2000 and so on up to
        // 5000.
        for (int i = 0; i < 5; ++i) {
            auto p = doodletest::point(-20.0f + 10 * i, 0, 1000L * (i + 1));
            i == 0 ? stroke->addFirstPoint(p, true) : stroke->addPoint(p, true);
        }
        tree.model->addStroke(stroke);
        // At 0 no point is due. At 2500 the points of 1000 and 2000 are, so the stroke has reached
        // x = -10 and the right end is still empty. At 9000 all five are due and both ends show.
        for (long time : {0L, 2500L, 9000L}) {
            glClear(GL_COLOR_BUFFER_BIT);
            tree.model->update(time);
            tree.model->render(nullptr, false, MODEL_RENDER_LOCAL, DISPLAY_COLOR_SDR);
            const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
            EXPECT_EQ(alphaAt(px, kW, kH, -20, 0) > 0, time >= 1000) << time;
            EXPECT_EQ(alphaAt(px, kW, kH, 20, 0) > 0, time >= 5000) << time;
        }
    });
}

TEST(GraphicsDoodleModel, StaticModeWithoutCapturedImageDrawsEveryStroke) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        tree.model->setDoodleType(DOODLE_TYPE_STATIC);
        // This content has no captured image path, so the strokes themselves must be drawn.
        tree.model->setContent(std::make_shared<Doodle>(scene.context));
        for (int k = 0; k < 3; ++k) tree.model->addStroke(dash(scene.context, strokeX(k), 0));
        frame(*tree.model);
        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(alphaAt(px, kW, kH, strokeX(k), 0), 255) << k;
    });
}

TEST(GraphicsDoodleModel, StaticModeBlendsTheCapturedImage) {
    runOnGlThread([] {
        GlScene scene(kW, kH);
        DoodleTree tree(scene.context);
        tree.model->setDoodleType(DOODLE_TYPE_STATIC);
        // The captured file: the left half opaque (30, 60, 90), the right half the legacy mosaic mark, then a
        // mask of 0 (no mosaic by mask).
        std::vector<uint8_t> file;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool left = x < kW / 2;
                file.insert(file.end(), {uint8_t(left ? 30 : 0), uint8_t(left ? 60 : 0), uint8_t(left ? 90 : 0),
                                         uint8_t(left ? 255 : 104)});
            }
        }
        // The colour part takes 64 * 32 * 4 = 8192 bytes, and this appends one zero byte per
        // pixel, 2048 more, for a file of 10240 bytes.
        file.resize(file.size() + kW * kH, 0);
        // The process id keeps test processes running at the same time from overwriting each
        // other's file.
        const std::string path = "/tmp/doodle-static-" + std::to_string(getpid()) + ".raw";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        auto doodle = std::make_shared<Doodle>(scene.context);
        // The raw file has no header, so the picture's size has to be given through the content.
        doodle->setWidth(kW);
        doodle->setHeight(kH);
        doodle->setCapturedImagePath(path);
        tree.model->setContent(doodle);
        frame(*tree.model);
        const std::vector<uint8_t> px = testsupport::readRgba8(kW, kH);
        // Column 16 of row 16, the middle of the opaque left half and well away from the border at
        // column 32.
        const uint8_t* left = &px[4 * (kH / 2 * kW + kW / 4)];
        EXPECT_NEAR(left[0], 30, 1);
        EXPECT_NEAR(left[1], 60, 1);
        EXPECT_NEAR(left[2], 90, 1);
        // Without a mask flag the mark alone names the mosaic: the capture is not shown as black there.
        doodle->setHasCapturedMask(false);
        // Draws again with the same model and content, so the changed flag has to take effect
        // without setting the content anew.
        frame(*tree.model);
        const std::vector<uint8_t> marked = testsupport::readRgba8(kW, kH);
        // Column 48 lies in the marked right half. An alpha of 104 there would mean that the
        // file's pixel was copied to the screen as it is.
        EXPECT_NE(marked[4 * (kH / 2 * kW + 3 * kW / 4) + 3], 104);
        remove(path.c_str());
    });
}

}  // namespace

}  // namespace doodle_model_test
