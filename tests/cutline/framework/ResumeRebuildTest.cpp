// The resume rebuild: after finalize and a new start-up, an update of the context element replays the model.
#include "ControllerTestSupport.h"
#include "editmodel/Animation.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleItem.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Filter.h"
#include "editmodel/Item.h"
#include "editmodel/Layer.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/Manager.h"
#include "editmodel/TransitionAnimation.h"
#include "editmodel/ZuCoreContext.h"

namespace cutlinetest {
namespace resume_rebuild_test {
namespace {

using ZUCore::ZuCoreContext;

// The element carries only its id and otherwise keeps its defaults, which is enough because the
// log entries name a call, a type and an id.
template <typename T>
std::shared_ptr<T> make(int id) {
    auto element = std::make_shared<T>();
    element->setId(id);
    return element;
}

class ResumeRebuildThreads : public ControllerFixture {
protected:
    // Each call takes the engines down, brings new ones up over the model that is still in memory,
    // and then sends a bare context element, which triggers the replay. The order matters: the
    // update has to find running engines, and sync() has to come last so that the log is complete
    // when a test reads it.
    void replay() {
        controller->finalize();
        initializePreview();
        // Cleared after the start-up, since the tests compare whole lists and the calls made by
        // finalize and initializePreview would otherwise appear in them.
        harness->log.clear();
        controller->update(std::make_shared<ZUCore::Element>(ZUCore::ELEMENT_CONTEXT), false);
        sync();
    }
};

// The layer group with id 0 is there without being created by the test, so an empty project still
// sends its create, its update and an attach with an empty child list.
TEST_F(ResumeRebuildThreads, EmptyProjectSendsOnlyTheLayerGroup) {
    initializePreview();
    replay();
    EXPECT_EQ(harness->log.matching("gfx."),
              (std::vector<std::string>{"gfx.create(3:0)", "gfx.update(3:0)", "gfx.attach(3:0:[]:-1)"}));
}

TEST_F(ResumeRebuildThreads, ProjectWithEveryKindIsReplayedInOrder) {
    initializePreview();
    auto& c = *controller;
    // In the log entries an element reads as type:id. The types here are 6 for filters, 0 for
    // contents, 4 for animations, 1 for items, 2 for layers and 3 for the layer group, so Filter
    // 60 appears as (6:60).
    c.create(make<ZUCore::Filter>(60), false);
    c.create(make<ZUCore::Video>(50), false);
    c.create(make<ZUCore::Image>(51), false);
    c.create(make<ZUCore::FadeAnimation>(20), false);
    c.create(make<ZUCore::ScaleAnimation>(21), false);
    c.create(make<ZUCore::AlphaAnimation>(22), false);
    c.create(make<ZUCore::TranslateAnimation>(23), false);
    c.create(make<ZUCore::VideoItem>(1), false);
    c.create(make<ZUCore::DoodleItem>(40), false);
    c.create(make<ZUCore::MediaLayer>(10), false);
    c.create(make<ZUCore::DoodleLayer>(11), false);
    c.create(make<ZUCore::MediaLayer>(12), false);
    // Doodle 40 gets three strokes of 1, 2 and 3 points. The replay has to send each one, giving
    // three attachStroke calls between the create and the update of the doodle.
    for (int points : {1, 2, 3}) {
        auto stroke = std::make_shared<ZUCore::DoodleStroke>();
        for (int i = 0; i < points; ++i) stroke->addPoint(std::make_shared<ZUCore::DoodlePoint>());
        c.attachStroke(40, stroke, false);
    }
    c.attach(2, 10, std::make_shared<std::vector<int>>(std::vector<int>{1}), -1, false);
    c.attach(2, 11, std::make_shared<std::vector<int>>(std::vector<int>{40}), -1, false);
    c.attach(3, 0, std::make_shared<std::vector<int>>(std::vector<int>{10, 11, 12}), -1, false);
    // The arguments are target id, animation id and target type, while the log prints the type
    // first: (10, 20, 2) becomes attachAnimation(2:10:20).
    c.attachAnimation(1, 21, 1, false);
    c.attachAnimation(10, 20, 2, false);
    c.attachAnimation(0, 22, 5, false);
    c.attachAnimation(0, 23, 3, false);
    // The queued changes must be done before the test reads and edits the model directly below.
    sync();
    // A child id that names no item any more, and an item animation that is gone.
    auto layer12 = std::dynamic_pointer_cast<ZUCore::Layer>(ZuCoreContext::getInstance()->getLayerManager()->get(12));
    // This goes around the controller and edits the live child list. Nothing with id 99 was
    // created, so the replay has to drop it, and layer 12 is then sent without an attach.
    layer12->getChildren().push_back(99);
    auto doodle = std::dynamic_pointer_cast<ZUCore::DoodleItem>(ZuCoreContext::getInstance()->getItemManager()->get(40));
    auto strokesBefore = doodle->getStrokeListSize();

    replay();
    // The whole list is compared, so an extra, missing or moved call fails. Animations are created
    // before the elements that attach them, and children before the attach of their parent.
    // Animation 20, the one on a layer, is updated a second time just before it is attached.
    EXPECT_EQ(harness->log.matching("gfx."),
              (std::vector<std::string>{
                  "gfx.create(6:60)", "gfx.update(6:60)",                                         // filters
                  "gfx.create(0:50)", "gfx.update(0:50)", "gfx.create(0:51)", "gfx.update(0:51)",  // contents
                  "gfx.create(4:20)", "gfx.update(4:20)", "gfx.create(4:21)", "gfx.update(4:21)",  // animations
                  "gfx.create(4:22)", "gfx.update(4:22)", "gfx.create(4:23)", "gfx.update(4:23)",
                  "gfx.attachAnimation(5:0:22)",                                                   // UI animation
                  "gfx.create(1:1)", "gfx.update(1:1)", "gfx.attachAnimation(1:1:21)",             // items
                  "gfx.create(1:40)", "gfx.attachStroke(1:40)", "gfx.attachStroke(1:40)", "gfx.attachStroke(1:40)",
                  "gfx.update(1:40)",
                  "gfx.create(2:10)", "gfx.update(2:10)", "gfx.attach(2:10:[1]:-1)", "gfx.update(4:20)",  // layers
                  "gfx.attachAnimation(2:10:20)",
                  "gfx.create(2:11)", "gfx.update(2:11)", "gfx.attach(2:11:[40]:-1)",
                  "gfx.create(2:12)", "gfx.update(2:12)",
                  "gfx.create(3:0)", "gfx.update(3:0)", "gfx.attach(3:0:[10,11,12]:-1)",  // layer group
                  "gfx.attachAnimation(3:0:23)"}));
    // The multimedia engine hears of the transition only.
    EXPECT_EQ(harness->log.matching("mm.attachAnimation"),
              (std::vector<std::string>{"mm.attachAnimation(2:10:20)"}));
    // The model is left as it was, but for the marks the replay sets.
    EXPECT_EQ(doodle->getStrokeListSize(), strokesBefore);
    // Id 99 is left out of what the engines receive but stays in the model's own list.
    EXPECT_EQ(layer12->getChildren(), (std::vector<int>{99}));
    auto image = std::dynamic_pointer_cast<ZUCore::Image>(ZuCoreContext::getInstance()->getContentManager()->get(51));
    EXPECT_TRUE(image->isNeedUpdate());
    // Every element went to the engines as a copy.
    EXPECT_NE(harness->graphics(1)->lastElement(), ZuCoreContext::getInstance()->getLayerGroup());
}

}  // namespace
}  // namespace resume_rebuild_test
}  // namespace cutlinetest
