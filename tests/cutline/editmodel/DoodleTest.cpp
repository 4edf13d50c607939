/*
 * Exercises the strokes of a DoodleItem, the current index that goes with them, and their exchange
 * with the Doodle content the item names by id. Step scripts drive the index through add, remove,
 * clear and set, checking the state after every step. For saving and loading, the content is first
 * registered with the manager of the context singleton; saveDoodle() then replaces the content's
 * strokes with the item's, and loadDoodle() does the reverse. Stroke objects are shared by pointer
 * in that exchange, whereas copying a DoodleStroke makes new points.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Manager.h"
#include "editmodel/ZuCoreContext.h"

namespace doodle_test {

using namespace ZUCore;

namespace {

using editmodeltest::EditModelTest;

// The colour serves as a label to tell strokes apart, and the point values follow from the
// position. With three points they are (0, 1), (1, 2) and (2, 3) at times 0, 1000 and 2000; with
// zero points the stroke is empty but still valid to add.
std::shared_ptr<DoodleStroke> makeStroke(int color, int points) {
    auto stroke = std::make_shared<DoodleStroke>(static_cast<PenType>(1), color, 12, false);
    for (int i = 0; i < points; ++i) {
        stroke->addPoint(std::make_shared<DoodlePoint>(i, i + 1.0f, 0.5f, 0.0f, 1.0f, 1000 * i));
    }
    return stroke;
}

TEST(DoodleItem, Defaults) {
    DoodleItem item;
    EXPECT_EQ(item.getType(), ITEM_DOODLE);
    EXPECT_EQ(item.getStrokeListSize(), 0u);
    EXPECT_EQ(item.getCurrentStrokeIndex(), -1);
    EXPECT_EQ(item.getDoodleType(), 2);
    EXPECT_FLOAT_EQ(item.getOpacity(), 1.0f);
    // With the index at -1 the item answers null instead of reading its list, so callers have to
    // check the result.
    EXPECT_EQ(item.getCurrentStroke(), nullptr);
}

// The current index follows the list by steps: add +1, remove -1 (not on an empty list), clear -1.
enum class StrokeOp { kAdd, kRemove, kClear, kSetIndex };

struct StrokeStep {
    StrokeOp op;
    int value;           // index for kSetIndex
    size_t strokes;      // list size after the step
    int index;           // current index after the step
    int currentColor;    // colour of the current stroke, -1 for none
};

// The name becomes part of the test name, so it has to be unique in the suite and may hold only
// letters, digits and underscores.
struct StrokeScript {
    const char* name;
    std::vector<StrokeStep> steps;
};

class DoodleStrokeIndex : public ::testing::TestWithParam<StrokeScript> {};

TEST_P(DoodleStrokeIndex, FollowsTheSteps) {
    DoodleItem item;
    // Colours count up from 0 in the order of the adds. The colour therefore tells which add made
    // the stroke, and -1 stays free to mean that there is no current stroke.
    int nextColor = 0;
    for (const StrokeStep& step : GetParam().steps) {
        switch (step.op) {
            case StrokeOp::kAdd: item.addStroke(makeStroke(nextColor++, 1)); break;
            case StrokeOp::kRemove: item.removeStroke(); break;
            case StrokeOp::kClear: item.clearStrokeList(); break;
            case StrokeOp::kSetIndex: item.setCurrentStrokeIndex(step.value); break;
        }
        EXPECT_EQ(item.getStrokeListSize(), step.strokes);
        EXPECT_EQ(item.getCurrentStrokeIndex(), step.index);
        std::shared_ptr<DoodleStroke> current = item.getCurrentStroke();
        EXPECT_EQ(current ? current->getStrokeColor() : -1, step.currentColor);
    }
}

// The index is a plain counter and is not held within the list. In the last script, setting 5 with
// one stroke is kept as 5 and gives no current stroke; the next add makes it 6 with two strokes,
// and from -4 a remove makes it -5. RemoveOnEmptyKeepsIndex needs its second step: had the remove
// lowered the index to -2, the add would reach only -1 instead of 0.
INSTANTIATE_TEST_SUITE_P(
    Scripts, DoodleStrokeIndex,
    ::testing::Values(
        StrokeScript{"ThreeAddsThenRemove",
                     {{StrokeOp::kAdd, 0, 1, 0, 0},
                      {StrokeOp::kAdd, 0, 2, 1, 1},
                      {StrokeOp::kAdd, 0, 3, 2, 2},
                      {StrokeOp::kRemove, 0, 2, 1, 1}}},
        StrokeScript{"RemoveOnEmptyKeepsIndex", {{StrokeOp::kRemove, 0, 0, -1, -1}, {StrokeOp::kAdd, 0, 1, 0, 0}}},
        StrokeScript{"ClearResets",
                     {{StrokeOp::kAdd, 0, 1, 0, 0}, {StrokeOp::kAdd, 0, 2, 1, 1}, {StrokeOp::kClear, 0, 0, -1, -1}}},
        StrokeScript{"SetIndexCountsOnFromThere",
                     {{StrokeOp::kAdd, 0, 1, 0, 0},
                      {StrokeOp::kSetIndex, 5, 1, 5, -1},
                      {StrokeOp::kAdd, 0, 2, 6, -1},
                      {StrokeOp::kSetIndex, -4, 2, -4, -1},
                      {StrokeOp::kRemove, 0, 1, -5, -1}}}),
    [](const ::testing::TestParamInfo<StrokeScript>& info) { return info.param.name; });

// Unlike Doodle, an item does not take strokes over in update(). The source has one stroke and the
// target two; type, opacity and duration change, while the list object, its two strokes and the
// index 1 stay. Strokes reach another item through saveDoodle() and loadDoodle() instead.
TEST(DoodleItem, UpdateKeepsStrokesAndIndex) {
    auto source = std::make_shared<DoodleItem>();
    source->setDoodleType(static_cast<DoodleType>(1));
    source->setOpacity(0.3f);
    source->addStroke(makeStroke(1, 1));
    source->setDurationMS(900);
    DoodleItem stored;
    stored.addStroke(makeStroke(2, 1));
    stored.addStroke(makeStroke(3, 1));
    const auto strokes = stored.getStrokeList();
    stored.update(source);
    EXPECT_EQ(stored.getDoodleType(), 1);
    EXPECT_FLOAT_EQ(stored.getOpacity(), 0.3f);
    EXPECT_EQ(stored.getDuration(), 900);
    EXPECT_EQ(stored.getStrokeList(), strokes);
    EXPECT_EQ(stored.getStrokeListSize(), 2u);
    EXPECT_EQ(stored.getCurrentStrokeIndex(), 1);
}

class DoodleSaveLoad : public EditModelTest {
protected:
    void SetUp() override {
        // The base SetUp releases the context singleton, so it must run first; a content
        // registered before it would be lost with the old context.
        EditModelTest::SetUp();
        mDoodle = std::make_shared<Doodle>();
        ZuCoreContext::getInstance()->getContentManager()->add(kContentId, mDoodle);
        mItem = std::make_shared<DoodleItem>();
        // The item is given only the id, so saving and loading look the content up in the manager
        // at the time of the call.
        mItem->setContent(kContentId);
    }

    static constexpr int kContentId = 17;
    std::shared_ptr<Doodle> mDoodle;
    std::shared_ptr<DoodleItem> mItem;
};

// The strokes have 3, 0 and 5 points, so an empty stroke in the middle must survive and the last
// one can be recognised by its count. The saved list has three entries and not four, because the
// stroke the content held before is replaced.
TEST_F(DoodleSaveLoad, RoundTripKeepsTheSameStrokesInOrder) {
    const auto a = makeStroke(1, 3);
    const auto b = makeStroke(2, 0);
    const auto c = makeStroke(3, 5);
    mItem->addStroke(a);
    mItem->addStroke(b);
    mItem->addStroke(c);
    mDoodle->addStroke(makeStroke(9, 1));  // whatever the content held before
    mItem->saveDoodle();
    ASSERT_EQ(mDoodle->getStrokeListSize(), 3u);
    EXPECT_EQ((*mDoodle->getStrokeList())[0], a);
    EXPECT_EQ((*mDoodle->getStrokeList())[1], b);
    EXPECT_EQ((*mDoodle->getStrokeList())[2], c);
    EXPECT_EQ(mItem->getStrokeListSize(), 3u);
    EXPECT_EQ(mItem->getCurrentStrokeIndex(), 2);

    // Load into a fresh item on the same content: the same objects, index on the last one.
    auto other = std::make_shared<DoodleItem>();
    other->setContent(kContentId);
    other->addStroke(makeStroke(8, 1));
    const auto otherList = other->getStrokeList();
    other->loadDoodle();
    // Loading refills the vector the item already has, so a list pointer fetched earlier stays
    // current. The item's former stroke is gone and the index moves to the last loaded one, 2 for
    // three strokes.
    EXPECT_EQ(other->getStrokeList(), otherList);
    ASSERT_EQ(other->getStrokeListSize(), 3u);
    EXPECT_EQ((*otherList)[0], a);
    EXPECT_EQ((*otherList)[2], c);
    EXPECT_EQ(other->getCurrentStrokeIndex(), 2);
    EXPECT_EQ(other->getCurrentStroke()->getPointListSize(), 5u);

    // Loading the item's own saved strokes back keeps them.
    mItem->loadDoodle();
    // Item and content hold the same stroke objects here, so a load that emptied a vector common
    // to both would lose them. Three strokes and index 2 show that the lists are separate.
    EXPECT_EQ(mItem->getStrokeListSize(), 3u);
    EXPECT_EQ(mItem->getCurrentStrokeIndex(), 2);
}

// A doodle content without strokes counts as a valid source: the item is emptied and its index
// returns to -1. That differs from a missing content, which leaves the item as it was.
TEST_F(DoodleSaveLoad, LoadFromAnEmptyContentEmptiesTheItem) {
    mItem->addStroke(makeStroke(1, 1));
    mItem->loadDoodle();
    EXPECT_EQ(mItem->getStrokeListSize(), 0u);
    EXPECT_EQ(mItem->getCurrentStrokeIndex(), -1);
}

TEST_F(DoodleSaveLoad, WithoutADoodleContentNothingChanges) {
    const auto stroke = makeStroke(1, 1);
    mItem->addStroke(stroke);

    // No content under the id.
    mItem->setContent(99);
    platform::ScopedLogCapture log;
    mItem->saveDoodle();
    mItem->loadDoodle();
    EXPECT_TRUE(log.contains("DoodleItem", "[ZUCore] saveDoodle doodle content is nullptr"));
    EXPECT_TRUE(log.contains("DoodleItem", "[ZUCore] loadDoodle doodle content is nullptr"));
    EXPECT_EQ(mItem->getStrokeListSize(), 1u);
    EXPECT_EQ(mItem->getCurrentStrokeIndex(), 0);

    // Content id -1: the manager's own message first.
    mItem->setContent(-1);
    // The same saveDoodle message was already logged in the first part. Without clearing, the
    // check below would find the old line and pass even if this call logged nothing.
    log.clear();
    mItem->saveDoodle();
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] get Cannot get id:-1 element from Manager"));
    EXPECT_TRUE(log.contains("DoodleItem", "[ZUCore] saveDoodle doodle content is nullptr"));

    // A content of another kind under the id is refused, not reinterpreted.
    auto video = std::make_shared<Video>();
    ZuCoreContext::getInstance()->getContentManager()->add(18, video);
    mItem->setContent(18);
    log.clear();
    mItem->saveDoodle();
    mItem->loadDoodle();
    EXPECT_TRUE(log.contains("DoodleItem", "[ZUCore] saveDoodle content 18 is not a doodle"));
    EXPECT_TRUE(log.contains("DoodleItem", "[ZUCore] loadDoodle content 18 is not a doodle"));
    EXPECT_EQ(mItem->getStrokeListSize(), 1u);
    // The doodle is still registered under its own id, and none of the saves was addressed to it,
    // so it has received no stroke.
    EXPECT_EQ(mDoodle->getStrokeListSize(), 0u);
}

TEST(DoodlePoint, ConstructorTakesPressureBeforeTheTangent) {
    // The first five arguments all have the same type, so the compiler would accept them in a
    // wrong order. Different values for each make a swap visible: pressure is third, ahead of the
    // two tangent parts.
    DoodlePoint point(1.0f, 2.0f, 0.5f, 3.0f, 4.0f, 1000);
    EXPECT_FLOAT_EQ(point.getPointX(), 1.0f);
    EXPECT_FLOAT_EQ(point.getPointY(), 2.0f);
    EXPECT_FLOAT_EQ(point.getPressure(), 0.5f);
    EXPECT_FLOAT_EQ(point.getTanX(), 3.0f);
    EXPECT_FLOAT_EQ(point.getTanY(), 4.0f);
    EXPECT_EQ(point.getTimeStampUS(), 1000);
    DoodlePoint zero;
    EXPECT_FLOAT_EQ(zero.getPointX() + zero.getPressure() + zero.getTanY(), 0.0f);
    EXPECT_EQ(zero.getTimeStampUS(), 0);
}

// A copied stroke shares nothing that can be changed through its points: both the list and the
// point objects are new. Adding to the copy leaves the source at two points, and moving the
// source's first point to x 50 leaves the copy's at 0.
TEST(DoodleStroke, CopyHasItsOwnPoints) {
    std::shared_ptr<DoodleStroke> source = makeStroke(0xff00ff, 2);
    std::string uri = "pattern://dots";
    source->setPatternUri(uri);
    source->setMosaicStrength(6);
    DoodleStroke copy(*source);
    EXPECT_EQ(copy.getPenType(), 1);
    EXPECT_EQ(copy.getStrokeColor(), 0xff00ff);
    EXPECT_EQ(copy.getStrokeSize(), 12);
    EXPECT_EQ(copy.getPatternUri(), "pattern://dots");
    EXPECT_EQ(copy.getMosaicStrength(), 6);
    EXPECT_FALSE(copy.getIsAuto());
    ASSERT_EQ(copy.getPointListSize(), 2u);
    EXPECT_NE(copy.getPointList()[1], source->getPointList()[1]);
    // The second point was made with i = 1, so its y is 1 + 1 = 2.
    EXPECT_FLOAT_EQ(copy.getPointList()[1]->getPointY(), 2.0f);
    copy.addPoint(std::make_shared<DoodlePoint>());
    EXPECT_EQ(source->getPointListSize(), 2u);
    source->getPointList()[0]->setPoint(50.0f, 60.0f);
    EXPECT_FLOAT_EQ(copy.getPointList()[0]->getPointX(), 0.0f);
    copy.clearPointList();
    EXPECT_EQ(copy.getPointListSize(), 0u);

    DoodleStroke fresh;
    EXPECT_EQ(fresh.getPenType(), 0);
    EXPECT_EQ(fresh.getStrokeColor(), 0);
    EXPECT_EQ(fresh.getStrokeSize(), 0);
    EXPECT_EQ(fresh.getMosaicStrength(), 0);
    EXPECT_EQ(fresh.getPatternUri(), "");
    EXPECT_FALSE(fresh.getIsAuto());
}

}  // namespace

}  // namespace doodle_test
