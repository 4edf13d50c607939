/*
 * Exercises the small value types of the edit model one at a time: what a default object holds,
 * what setters and constructors store, and how far a copy is detached from its source. No fixture
 * is shared; each test builds its own objects, and makeSegment supplies a filled audio segment to
 * the two tests that copy segments. Segments hold their regions through shared pointers, so those
 * copies are compared by pointer as well as by value.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "editmodel/AudioSegment.h"
#include "editmodel/Color4.h"
#include "editmodel/Panel.h"
#include "editmodel/Rect.h"
#include "editmodel/Region.h"
#include "editmodel/Transform.h"

namespace panel_and_segment_test {

using namespace ZUCore;

namespace {

TEST(Panel, DefaultIsIdentity) {
    Panel panel;
    EXPECT_EQ(panel.getMatrix(), ZUMath::Matrix::IDENTITY);
    EXPECT_EQ(panel.getPerspectiveMatrix(), ZUMath::Matrix::IDENTITY);
    EXPECT_EQ(panel.getPerspective(), ZUMath::Vector2(0.0f, 0.0f));
    EXPECT_EQ(panel.getPosition(), ZUMath::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(panel.getScale(), ZUMath::Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(panel.getRotation(), ZUMath::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(panel.getWidth(), 0.0f);
    EXPECT_FLOAT_EQ(panel.getHeight(), 0.0f);
}

TEST(Panel, SetMatrixCopiesAndLogsTheValuesInStorageOrder) {
    float values[16];
    // Sixteen different values make a swapped or transposed element visible; equal values would
    // hide it.
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<float>(i);
    }
    Panel panel;
    platform::ScopedLogCapture log;
    panel.setMatrix(ZUMath::Matrix(values));
    panel.setPerspectiveMatrix(ZUMath::Matrix(values));
    EXPECT_EQ(panel.getMatrix(), ZUMath::Matrix(values));
    // The log prints six decimals, with spaces inside a group of four and a comma between groups,
    // so element 4 opens the second group.
    const std::string data =
        " : data : 0.000000 1.000000 2.000000 3.000000, 4.000000 5.000000 6.000000 7.000000, 8.000000 9.000000 "
        "10.000000 11.000000, 12.000000 13.000000 14.000000 15.000000";
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] setMatrix" + data));
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] setPerspectiveMatrix" + data));
}

TEST(Panel, CopyIsIndependent) {
    Panel source;
    source.setSize(640.0f, 360.0f);
    source.setScale(ZUMath::Vector3(2.0f, 2.0f, 1.0f));
    Panel copy(source);
    // Only the source changes after the copy; the copy must still report 640, so it holds its own
    // width.
    source.setWidth(1.0f);
    EXPECT_FLOAT_EQ(copy.getWidth(), 640.0f);
    EXPECT_FLOAT_EQ(copy.getHeight(), 360.0f);
    EXPECT_EQ(copy.getScale(), ZUMath::Vector3(2.0f, 2.0f, 1.0f));
}

TEST(Region, Defaults) {
    Region region;
    EXPECT_EQ(region.getStartTime(), 0);
    EXPECT_EQ(region.getEndTime(), 0);
    EXPECT_FLOAT_EQ(region.getSpeed(), 1.0f);
    EXPECT_FALSE(region.isFrcOn());
    Region given(100, 900, 0.5f, true);
    EXPECT_EQ(given.getStartTime(), 100);
    EXPECT_EQ(given.getEndTime(), 900);
    EXPECT_FLOAT_EQ(given.getSpeed(), 0.5f);
    EXPECT_TRUE(given.isFrcOn());
}

TEST(AudioSegment, Defaults) {
    AudioRegion region;
    EXPECT_FLOAT_EQ(region.getVolume(), 100.0f);
    EXPECT_EQ(region.getStartTime() + region.getEndTime() + region.getFadeInDuration() +
                  region.getFadeOutDuration(),
              0);
    AudioSegment segment;
    EXPECT_TRUE(segment.isEnable());
    EXPECT_EQ(segment.getKey(), "");
    EXPECT_EQ(segment.getRegionList(), nullptr);
}

// Gives each field a value of its own (10, 20, 3, 4) so that a copy mixing two of them up fails.
// The flag is set to false because true is the default, and a copy that skipped it would otherwise
// pass.
std::shared_ptr<AudioSegment> makeSegment(const std::string& key, float volume) {
    auto segment = std::make_shared<AudioSegment>();
    segment->setKey(key);
    segment->setEnable(false);
    auto regions = std::make_shared<AudioRegionList>();
    auto region = std::make_shared<AudioRegion>();
    region->setStartTime(10);
    region->setEndTime(20);
    region->setFadeInDuration(3);
    region->setFadeOutDuration(4);
    region->setVolume(volume);
    regions->push_back(region);
    segment->setRegionList(regions);
    return segment;
}

TEST(AudioSegment, CopySharesNoRegion) {
    std::shared_ptr<AudioSegment> source = makeSegment("voice", 80.0f);
    AudioSegment copy(*source);
    EXPECT_EQ(copy.getKey(), "voice");
    EXPECT_FALSE(copy.isEnable());
    ASSERT_NE(copy.getRegionList(), nullptr);
    ASSERT_EQ(copy.getRegionList()->size(), 1u);
    EXPECT_NE(copy.getRegionList(), source->getRegionList());
    // A new list could still hold the same region pointers, so the elements are compared as well
    // as the lists.
    EXPECT_NE(copy.getRegionList()->front(), source->getRegionList()->front());
    const AudioRegion& region = *copy.getRegionList()->front();
    EXPECT_EQ(region.getStartTime(), 10);
    EXPECT_EQ(region.getEndTime(), 20);
    EXPECT_EQ(region.getFadeInDuration(), 3);
    EXPECT_EQ(region.getFadeOutDuration(), 4);
    // The region reference belongs to the copy, so setting 5 on the source must leave it at 80.
    source->getRegionList()->front()->setVolume(5.0f);
    EXPECT_FLOAT_EQ(region.getVolume(), 80.0f);

    // A default segment has a null list, yet its copy has an empty one, so null does not survive
    // copying.
    AudioSegment bare;
    AudioSegment bareCopy(bare);
    ASSERT_NE(bareCopy.getRegionList(), nullptr);
    EXPECT_TRUE(bareCopy.getRegionList()->empty());
}

TEST(AudioSegment, MapDeepCopyKeysByTheSegmentsOwnKey) {
    AudioSegmentMap source;
    // The map key and the segment's own key differ on purpose: the copy is filed under "ownKey",
    // and "javaKey" is dropped.
    source["javaKey"] = makeSegment("ownKey", 50.0f);
    AudioSegmentMap target;
    // This entry must be gone afterwards, which shows that the target is replaced and not merged
    // into.
    target["stale"] = makeSegment("stale", 1.0f);
    deepCopyAudioSegmentMap(&target, &source);
    ASSERT_EQ(target.size(), 1u);
    ASSERT_EQ(target.count("ownKey"), 1u);
    EXPECT_NE(target["ownKey"], source["javaKey"]);
    // Source and target are the same map here; clearing the target before reading the source would
    // leave it empty.
    deepCopyAudioSegmentMap(&target, &target);
    EXPECT_EQ(target.size(), 1u);
}

TEST(Color4, DefaultIsOpaqueWhite) {
    Color4 color;
    EXPECT_FLOAT_EQ(color.r, 1.0f);
    EXPECT_FLOAT_EQ(color.g, 1.0f);
    EXPECT_FLOAT_EQ(color.b, 1.0f);
    EXPECT_FLOAT_EQ(color.a, 1.0f);
    const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The array is read in the order r, g, b, a, so index 2 (0.3) lands in b.
    color.setColor(rgba);
    EXPECT_FLOAT_EQ(color.b, 0.3f);
    Color4 other(0.5f, 0.6f, 0.7f, 0.8f);
    color.setColor(other);
    EXPECT_FLOAT_EQ(color.a, 0.8f);
}

TEST(Transform, Defaults) {
    Transform transform;
    EXPECT_EQ(transform.getPosition(), ZUMath::Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(transform.getScale(), ZUMath::Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(transform.getAxis(), 2);
    EXPECT_FLOAT_EQ(transform.getDegree(), 0.0f);
    transform.setRotation(static_cast<Axis>(0), 45.0f);
    EXPECT_EQ(transform.getAxis(), 0);
    EXPECT_FLOAT_EQ(transform.getDegree(), 45.0f);
}

TEST(Rect, HoldsXYWidthHeight) {
    // Four different values pin the order x, y, width, height.
    const float values[4] = {1.0f, 2.0f, 30.0f, 40.0f};
    Rect<float> rect(values);
    EXPECT_FLOAT_EQ(rect.getX(), 1.0f);
    EXPECT_FLOAT_EQ(rect.getY(), 2.0f);
    EXPECT_FLOAT_EQ(rect.getWidth(), 30.0f);
    EXPECT_FLOAT_EQ(rect.getHeight(), 40.0f);
}

}  // namespace

}  // namespace panel_and_segment_test
