/*
 * Runs real clips through video tracks, so the pictures checked are decoded ones. In the first
 * test frames go from the track through the Dispatcher and a fake conversion into the pool, where
 * a PoolReader takes them out, and the index drawn into a picture tells which frame was converted.
 * The second test leaves the dispatcher out and checks that a depth track decodes the track index
 * given to prepare().
 */
#include <gtest/gtest.h>

#include <gui/BufferItem.h>
#include <ui/GraphicBuffer.h>

#include "../VideoTrackRig.h"
#include "DispatchRig.h"
#include "ROVivazevazo/Media/Track/Group/DepthTrack.h"

namespace ROVivazevazo {
namespace video_dispatch_threads_test {
namespace {

using namespace testrig;

// The frame index drawn into the clip's top rows, read from the graphic buffer handed to the conversion.
int pictureIndex(const android::sp<android::GraphicBuffer>& buffer) {
    // readFrameIndex takes an output chunk, so the bare graphic buffer is wrapped in a temporary
    // item and chunk.
    android::BufferItem item;
    item.mGraphicBuffer = buffer;
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->bufferItem = &item;
    const int index = ROVivazevazo::testing::readFrameIndex(chunk);
    // The chunk does not own this local item, so the pointer is cleared before the chunk is
    // destroyed.
    chunk->bufferItem = nullptr;
    return index;
}

// A clip whose frames carry their index, through a video track and the dispatcher into the pool.
TEST(VideoDispatchThreads, EveryFrameOnceInOrderAndTheSeekTargetMarkedOnce) {
    ROVivazevazo::testing::VideoRig video;
    ASSERT_TRUE(video.open("idx30.mp4", 0, 1000));
    ASSERT_TRUE(video.track->seekTo(0, kDefaultSeekMode));
    auto pool = std::make_shared<VideoBufferPool>();
    auto graphics = std::make_shared<FakeGraphics>();
    // Set before the dispatcher starts, so that the first conversion already has its picture index
    // read.
    graphics->readPictures(pictureIndex);
    Owner owner;
    auto dispatcher = std::make_shared<Timed<Dispatcher>>(video.context, video.track, pool, owner.task(), graphics);
    dispatcher->initialize();
    auto reader = PoolReader::Make(pool);
    // The reader runs before the dispatcher starts, so frames are taken out of the pool from the
    // beginning.
    reader->run();
    dispatcher->seekTo(500);
    ASSERT_EQ(dispatcher->start(), 0);
    // Playback resumes only after the reader has received the frame marked as the seek target.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto read = reader->read();
            return !read.empty() && read.back()->seekCompleted;
        },
        std::chrono::milliseconds(20000)));
    dispatcher->resume();
    ASSERT_TRUE(owner.handler->waitForCount(1)) << "end of stream reported";
    EXPECT_EQ(owner.types(), (std::vector<int32_t>{Dispatcher::kNotifyEos}));
    const auto calls = graphics->calls();
    std::vector<int> pictures;
    for (const auto& call : calls) pictures.push_back(call.picture);
    std::vector<int> expected;
    for (int i = 0; i < 30; ++i) expected.push_back(i);
    // Comparing the whole list catches a missing, repeated or misplaced frame. Frames before the
    // 500 ms target are expected too.
    EXPECT_EQ(pictures, expected);
    // The reader takes the pool's last frames on its own thread, possibly after the end was reported.
    EXPECT_TRUE(testsupport::waitUntil([&] { return reader->read().size() >= 30; }));
    const auto read = reader->read();
    ASSERT_EQ(read.size(), 30u);
    int marks = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        // Counts runs of marked entries, since the reader may see the mark on several in a row:
        // no, yes, yes, no counts as one, while no, yes, no, yes counts as two.
        if (read[i]->seekCompleted && (i == 0 || !read[i - 1]->seekCompleted)) {
            ++marks;
            EXPECT_EQ(read[i]->seekTimeMs, 500);
        }
    }
    EXPECT_EQ(marks, 1);
    // The dispatcher stops first, while the reader is still there to take frames from the pool.
    dispatcher->stop();
    reader->shutdown();
}

TEST(DepthTrack, DecodesTheTrackOfTheGivenIndex) {
    ROVivazevazo::testing::VideoRig video;
    auto item = video.makeItem("four_track.mp4", 0, 1000);
    auto context = video.context;
    auto track = std::dynamic_pointer_cast<DepthTrack>(MediaTrack::Create(MediaTrack::kTypeDepth, context, nullptr, item));
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->prepare(item, 3), 0);
    auto info = std::dynamic_pointer_cast<VideoTrackInfo>(track->getTrackInfo());
    ASSERT_NE(info, nullptr);
    // The track ID and the 64x48 size together show that the requested track was opened.
    EXPECT_EQ(info->mTrackID, 3);
    EXPECT_EQ(info->mWidth, 64);
    EXPECT_EQ(info->mHeight, 48);
    ASSERT_TRUE(track->seekTo(0, kDefaultSeekMode));
    std::shared_ptr<OutputChunk> chunk;
    // Decoding takes time and getFrameOutput() returns null until a frame is ready. The assignment
    // inside the condition keeps the frame that ends the wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (chunk = track->getFrameOutput()) != nullptr; },
                                       std::chrono::milliseconds(20000)));
    auto frame = std::static_pointer_cast<VideoOutputChunk>(chunk);
    EXPECT_EQ(frame->width, 64);
    // Both pointers share the same frame, so both must be dropped to release it before the track
    // stops.
    chunk.reset();
    frame.reset();
    track->stop();
}

}  // namespace
}  // namespace video_dispatch_threads_test
}  // namespace ROVivazevazo
