/*
 * Runs focus, key-frame and update calls on a BokehSolutionHandler from a second thread while the
 * test thread renders frame pairs and takes each frame out again. It checks that every frame still
 * arrives and that at least one key-frame report gets through. The handler is given its main video
 * track and initialised before the client starts, and is paused, flushed and finalised at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PortraitRig.h"
#include "ROVivazevazo/Media/Track/Group/BokehSolutionHandler.h"
#include "ROVivazevazo/Media/Track/Group/GroupTrackInfo.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"

namespace ROVivazevazo {
namespace bokeh_solution_handler_threads_test {
namespace {

using testing::PortraitRig;

// Focus and key-frame edits from the processor's thread while the client's callbacks and frame requests run.
TEST(BokehSolutionHandlerThreads, ParameterCallsWhileFramesAndAnswersArrive) {
    PortraitRig rig(testsupport::testMedia("hevc_svc2_zmf.mp4"));
    auto info = std::make_shared<GroupTrackInfo>();
    auto main = std::make_shared<VideoTrackInfo>();
    main->mTrackID = GroupTrackInfo::kMainVideoTrackId;
    main->mFramerate = 30;
    info->add(main->mTrackID, main);
    android::sp<BokehSolutionHandler> handler = new BokehSolutionHandler(rig.context, info, rig.item, rig.notices.task());
    handler->initialize();
    ASSERT_TRUE(rig.initClient());
    constexpr int kFrames = 20;
    constexpr int kEdits = 100;
    std::atomic<bool> done{false};
    std::thread processor([&] {
        auto list = std::make_shared<_tag_metaKeyFrame>();
        *list = _tag_metaKeyFrame{};
        list->count = 1;
        // Bounded: the client keeps every block it is given.
        for (int i = 0; i < kEdits && !done.load(); ++i) {
            handler->setFocusChange(i, i % 100, i % 50);
            handler->setKeyFrameList(list);
            handler->deleteKeyFrames(i % 3);
            handler->updateItem(true);
        }
    });
    int pulled = 0;
    for (int i = 0; i < kFrames; ++i) {
        // One pair at a time: the next is rendered once the previous frame has been taken, so a
        // lost frame shows up as a timeout.
        rig.renderPair(i * 33333);
        std::shared_ptr<OutputChunk> chunk;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (chunk = handler->getFrameOutput()) != nullptr; },
                                           std::chrono::milliseconds(20000)));
        ++pulled;
    }
    done.store(true);
    // Joined before the handler is paused and finalised, so no edit can run into the teardown.
    processor.join();
    EXPECT_EQ(pulled, kFrames);
    EXPECT_FALSE(rig.notices.waitFor('mPtv', 1).empty());
    handler->Pause();
    handler->flush();
    handler->finalize();
}

}  // namespace
}  // namespace bokeh_solution_handler_threads_test
}  // namespace ROVivazevazo
