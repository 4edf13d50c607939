// The content manager: registration by id, cache capacities by view, and which contents the cache operations load,
// keep and free as the layer update drives them.
#include "ZUGraphics/contents/Content.h"
#include "ZUGraphics/contents/ContentManager.h"
#include "ZUGraphics/engine/Context.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

namespace content_manager_test {

namespace {

using namespace ZUGraphics;

// A content whose load succeeds or fails as told, with the SDR loaded flag as its only state.
class CountingContent : public Content {
public:
    // Passes the kind to the base and sets the id separately. The context is an empty weak_ptr, so
    // this content cannot reach one and its behaviour depends on its arguments alone.
    CountingContent(int id, int kind, bool loads = true) : Content(std::weak_ptr<Context>(), kind), mLoads(loads) {
        setId(id);
    }
    void load(DisplayColorType type) override {
        // Counts calls, not successes: a content built with loads = false still raises it, which
        // lets a test see that a failed load was attempted.
        ++loads;
        // Writes just the entry of the requested colour type, so a load for HLG leaves the SDR
        // flag as it was.
        mLoaded[type] = mLoads;
    }
    void unload(DisplayColorType type) override {
        ++unloads;
        mLoaded[type] = false;
    }
    // The size follows the SDR flag alone: 64 after an SDR load, 0 before one, after an unload, or
    // when loaded for HLG only.
    int getCacheTargetSize() override { return isLoaded(DISPLAY_COLOR_SDR) ? 64 : 0; }
    void hdrTextureExtract(DisplayColorType) override {}

    int loads = 0;
    int unloads = 0;

private:
    // The outcome that load() reports, fixed at construction. Not to be confused with the public
    // loads, which is the call counter.
    bool mLoads;
};

// Sets the view mode before handing the context out, so a manager built from it finds the mode in
// place when it sizes its caches.
std::shared_ptr<Context> contextIn(ViewMode mode) {
    auto context = std::make_shared<Context>(nullptr);
    context->setViewMode(mode);
    return context;
}

// The expected media capacity is a number of entries, since the test also requires both caches to
// be of the counting type.
struct CapacityCase {
    ViewMode mode;
    int media;
};

class ContentManagerCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(ContentManagerCapacity, FollowsTheViewMode) {
    auto context = contextIn(GetParam().mode);
    ContentManager manager(context);
    EXPECT_EQ(manager.getMediaCache()->getCapacity(), GetParam().media);
    // The decoration capacity is 100 in both view modes, which is why CapacityCase has no field
    // for it.
    EXPECT_EQ(manager.getDecorationCache()->getCapacity(), 100);
    EXPECT_EQ(manager.getMediaCache()->getCacheType(), CACHE_TYPE_COUNT);
    EXPECT_EQ(manager.getDecorationCache()->getCacheType(), CACHE_TYPE_COUNT);
    // The context's own manager, made by its initialisation (which fails here for want of a window).
    context->initialize();
    // Must be an ASSERT, because the next line dereferences the manager. It also fixes that a
    // failed initialisation still leaves a manager behind.
    ASSERT_NE(context->getContentManager(), nullptr);
    EXPECT_EQ(context->getContentManager()->getMediaCache()->getCapacity(), GetParam().media);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentManagerCapacity,
                         ::testing::Values(CapacityCase{VIEW_MODE_PREVIEW, 60}, CapacityCase{VIEW_MODE_EXPORT, 5}));

TEST(ContentManager, AddKeepsTheFirstContentOfAnId) {
    // The braces matter: with parentheses this line would declare a function taking a function
    // parameter, not create a manager.
    ContentManager manager{std::weak_ptr<Context>()};
    auto first = std::make_shared<CountingContent>(3, CONTENT_KIND_IMAGE);
    manager.add(first);
    // A different kind under the same id makes the two contents distinct, yet the second add is
    // dropped without replacing the first.
    manager.add(std::make_shared<CountingContent>(3, CONTENT_KIND_VIDEO));
    EXPECT_EQ(manager.get(3), first);
    EXPECT_EQ(manager.get(4), nullptr);
    EXPECT_TRUE(manager.remove(3));
    EXPECT_FALSE(manager.remove(3));
}

TEST(ContentManager, EvictedImageStaysLoadedUntilUnloadedOffScreen) {
    auto context = contextIn(VIEW_MODE_PREVIEW);
    ContentManager manager(context);
    std::vector<std::shared_ptr<CountingContent>> images;
    // Ids 0 to 60 are 61 contents for 60 places, so the last insertion pushes out id 0. Even ids
    // are animated images and odd ids still images, so both kinds take places in the same cache.
    for (int id = 0; id <= 60; ++id) {
        images.push_back(std::make_shared<CountingContent>(id, id % 2 ? CONTENT_KIND_IMAGE : CONTENT_KIND_ANIMATED_IMAGE));
        manager.loadMediaCache(images.back());
    }
    const auto& oldest = images[0];
    EXPECT_FALSE(manager.getMediaCache()->contains(0));
    // Eviction drops the cache entry but does not unload the content, which may still be on
    // screen. Freeing it takes a later unloadMediaCache call.
    EXPECT_TRUE(oldest->isLoaded(DISPLAY_COLOR_SDR));
    // Still cached: an off-screen unload keeps it.
    manager.unloadMediaCache(images[1]);
    // Id 1 is among the 60 entries still held (1 to 60), so the call leaves it loaded for reuse.
    EXPECT_EQ(images[1]->unloads, 0);
    manager.unloadMediaCache(oldest);
    EXPECT_EQ(oldest->unloads, 1);
    EXPECT_FALSE(oldest->isLoaded(DISPLAY_COLOR_SDR));
    // Back on screen: loaded again, a cached one is not.
    manager.loadMediaCache(oldest);
    manager.loadMediaCache(images[60]);
    // One load came from the loop and one from the reload after its unload. Id 60 was still
    // cached, so its second request did not call load() again.
    EXPECT_EQ(oldest->loads, 2);
    EXPECT_EQ(images[60]->loads, 1);
    EXPECT_EQ(manager.getMediaCache()->get(0)->getMemorySize(), 64);
}

TEST(ContentManager, LoadsForTheContextsInputType) {
    auto context = contextIn(VIEW_MODE_PREVIEW);
    // The two types differ on purpose: with HLG first and SDR second, the flags checked below show
    // that the first one decides what is loaded.
    context->setDisplayColorType(DISPLAY_COLOR_HLG, DISPLAY_COLOR_SDR);
    ContentManager manager(context);
    auto image = std::make_shared<CountingContent>(5, CONTENT_KIND_IMAGE);
    manager.loadDecorationCache(image);
    EXPECT_TRUE(image->isLoaded(DISPLAY_COLOR_HLG));
    EXPECT_FALSE(image->isLoaded(DISPLAY_COLOR_SDR));
    // The two caches are separate: a decoration load leaves no entry in the media cache.
    EXPECT_TRUE(manager.getDecorationCache()->contains(5));
    EXPECT_FALSE(manager.getMediaCache()->contains(5));
}

class ContentManagerIgnores : public ::testing::TestWithParam<int> {};

TEST_P(ContentManagerIgnores, VideoAndDoodleContents) {
    ContentManager manager{contextIn(VIEW_MODE_PREVIEW)};
    auto content = std::make_shared<CountingContent>(8, GetParam());
    platform::ScopedLogCapture capture;
    manager.loadMediaCache(content);
    manager.loadDecorationCache(content);
    manager.unloadMediaCache(content);
    manager.unloadDecorationCache(content);
    // Both counters only ever rise, so a zero sum proves that neither load nor unload was called.
    EXPECT_EQ(content->loads + content->unloads, 0);
    EXPECT_FALSE(manager.getMediaCache()->contains(8));
    EXPECT_FALSE(manager.getDecorationCache()->contains(8));
    EXPECT_FALSE(capture.containsSubstring("ContentManager", ""));
    EXPECT_FALSE(manager.isValidContent(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContentManagerIgnores, ::testing::Values(CONTENT_KIND_VIDEO, CONTENT_KIND_DOODLE));

TEST(ContentManager, FailedLoadIsNotCachedAndNamesTheId) {
    ContentManager manager{contextIn(VIEW_MODE_PREVIEW)};
    auto broken = std::make_shared<CountingContent>(42, CONTENT_KIND_IMAGE, false);
    platform::ScopedLogCapture capture;
    manager.loadMediaCache(broken);
    EXPECT_FALSE(manager.getMediaCache()->contains(42));
    EXPECT_TRUE(capture.contains("ContentManager", "[ZU Graphics] loadMediaCache : id -> 42 is not loaded"));
    manager.loadDecorationCache(broken);
    EXPECT_TRUE(capture.contains("ContentManager", "[ZU Graphics] loadDecorationCache : id -> 42 is not loaded"));
    // One call from each cache operation. The first failure is not remembered, so the second
    // operation tries the load again.
    EXPECT_EQ(broken->loads, 2);
}

}  // namespace

}  // namespace content_manager_test
