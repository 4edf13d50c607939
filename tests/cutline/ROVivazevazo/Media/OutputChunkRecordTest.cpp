/*
 * Checks what a decoded video chunk hands on and what it does when its last owner lets go. One
 * group of tests fills a chunk by hand, builds a GraphicBufferInfo from it and compares times,
 * flags, frame rate and the portrait record. The threaded test gives a chunk a release message
 * bound to a handler on a named looper, drops the references on two other threads, and reads back
 * from the handler how many messages came and on which thread. The handler's counter and name are
 * shared between the looper and the test thread.
 */
#include <gtest/gtest.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "ROVivazevazo/Media/Track/GraphicBufferInfo.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/PortraitVideoInfo.h"
#include "support/TestSupport.h"

namespace output_chunk_record_test {

using ROVivazevazo::GraphicBufferInfo;
using ROVivazevazo::OutputChunk;
using ROVivazevazo::PVFrameInfo;
using ROVivazevazo::VideoOutputChunk;

namespace {

// The first two fields go into the chunk; the other three are what the built info must then hold.
struct ChunkRecordCase {
    uint32_t flags;
    float targetFrameRate;
    bool eos;
    bool error;
    float frameRate;
};

class GraphicBufferInfoFromChunk : public ::testing::TestWithParam<ChunkRecordCase> {};

TEST_P(GraphicBufferInfoFromChunk, CopiesTimesFlagsAndRate) {
    const ChunkRecordCase& c = GetParam();
    // Each copied field gets its own value, so two fields swapped in the copy would show up as a
    // mismatch.
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->flags = c.flags;
    chunk->absoluteTimeMs = 1234;
    chunk->durationUs = 33333;
    chunk->layerIndex = 2;
    chunk->targetFrameRate = c.targetFrameRate;
    auto info = GraphicBufferInfo::BuildFromOutputChunk(chunk, 7, true);
    EXPECT_EQ(info->graphicBufferIndex, 7);
    EXPECT_EQ(info->seekTimeMs, 1234);
    EXPECT_EQ(info->durationUs, 33333);
    EXPECT_EQ(info->layerIndex, 2);
    EXPECT_TRUE(info->seekCompleted);
    EXPECT_EQ(info->mIsEos, c.eos);
    EXPECT_EQ(info->mIsError, c.error);
    EXPECT_FLOAT_EQ(info->frameRate, c.frameRate);
    // The chunk was given no portrait record, so the info must hold null and not an empty record.
    EXPECT_EQ(info->pvFrameInfo, nullptr);
}

// Flag 4 alone must give end of stream and 4096 alone an error; 1024, 2048 and 0 give neither. A
// rate of 0 or -5 falls back to 30, while 24, 25 and 60 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, GraphicBufferInfoFromChunk,
                         ::testing::Values(ChunkRecordCase{4, 25.0f, true, false, 25.0f},
                                           ChunkRecordCase{4096, 60.0f, false, true, 60.0f},
                                           ChunkRecordCase{1024, 0.0f, false, false, 30.0f},
                                           ChunkRecordCase{0, -5.0f, false, false, 30.0f},
                                           ChunkRecordCase{2048, 24.0f, false, false, 24.0f}));

TEST(GraphicBufferInfo, PortraitRecordIsCopiedAndOutlivesTheChunk) {
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->pvFrameInfo = std::make_shared<PVFrameInfo>();
    chunk->pvFrameInfo->mData.objectCount = 3;
    auto info = GraphicBufferInfo::BuildFromOutputChunk(chunk, -1, false);
    ASSERT_NE(info->pvFrameInfo, nullptr);
    EXPECT_NE(info->pvFrameInfo.get(), chunk->pvFrameInfo.get());
    // The weak pointer watches the chunk's record without owning it. If the info shared the record
    // and had not copied it, the record would survive the chunk's reset and expired() would be
    // false.
    std::weak_ptr<PVFrameInfo> original = chunk->pvFrameInfo;
    chunk.reset();
    EXPECT_TRUE(original.expired());
    EXPECT_EQ(info->pvFrameInfo->mData.objectCount, 3);
}

TEST(VideoOutputChunk, DefaultsAndKind) {
    VideoOutputChunk chunk;
    EXPECT_EQ(chunk.getOutputChunkType(), OutputChunk::kTypeVideo);
    EXPECT_EQ(chunk.absoluteTimeMs, -1);
    EXPECT_EQ(chunk.timeUs, -1);
    EXPECT_EQ(chunk.layerIndex, -1);
    EXPECT_EQ(chunk.bitDepth, 8);
    EXPECT_FLOAT_EQ(chunk.targetFrameRate, 30.0f);
}

// Counts the release messages and remembers the thread they arrive on.
struct ReleaseCounter : public android::AHandler {
    std::atomic<int> count{0};
    std::mutex lock;
    std::string threadName;

protected:
    void onMessageReceived(const android::sp<android::AMessage>&) override {
        // Linux thread names take at most 16 bytes with the terminator, so "ChunkDecoder" fits
        // whole.
        char name[16] = {0};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        {
            std::lock_guard<std::mutex> l(lock);
            threadName = name;
        }
        // Counted only after the name is stored, so a test thread that sees the new count also
        // finds the name written.
        count.fetch_add(1);
    }
};

struct DecoderLooper {
    android::sp<android::ALooper> looper = new android::ALooper;
    android::sp<ReleaseCounter> handler = new ReleaseCounter;
    DecoderLooper() {
        // The name is set before start() because the looper's thread takes it when it is created,
        // and the test later compares it.
        looper->setName("ChunkDecoder");
        looper->registerHandler(handler);
        // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(looper->start(false, false, android::PRIORITY_DEFAULT), android::OK);
    }
    ~DecoderLooper() {
        looper->unregisterHandler(handler->id());
        looper->stop();
    }
    android::sp<android::AMessage> releaseMessage() { return new android::AMessage('mrel', handler); }
};

// The last reference dropped off the decoder's looper posts one release,
// delivered on that looper; frames without a picture post nothing.
TEST(VideoOutputChunkThreads, LastOwnerOnAnotherThreadReleasesOnceOnTheDecoderLooper) {
    DecoderLooper decoder;
    auto chunk = std::make_shared<VideoOutputChunk>();
    chunk->mReleaseMessage = decoder.releaseMessage();
    auto padding = std::make_shared<VideoOutputChunk>();
    padding->flags = OutputChunk::kFlagPadding;

    std::shared_ptr<VideoOutputChunk> a = chunk;
    std::shared_ptr<VideoOutputChunk> b = chunk;
    // From here only the two copies own the chunk, so whichever thread resets last destroys it;
    // the result must be the same either way.
    chunk.reset();
    std::thread first([held = std::move(a)]() mutable { held.reset(); });
    std::thread second([held = std::move(b), pad = std::move(padding)]() mutable {
        held.reset();
        pad.reset();
    });
    // After both joins no owner is left, so a release posted by the chunk's destruction is already
    // on the looper before the marker is sent.
    first.join();
    second.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return decoder.handler->count.load() >= 1; }));
    // A second release would be queued behind a marker message; send one and wait
    // for it.
    android::sp<android::AMessage> marker = new android::AMessage('mark', decoder.handler);
    marker->post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return decoder.handler->count.load() >= 2; }));
    // One for the chunk's release and one for the marker; the padding chunk adds nothing.
    EXPECT_EQ(decoder.handler->count.load(), 2);
    std::lock_guard<std::mutex> l(decoder.handler->lock);
    EXPECT_EQ(decoder.handler->threadName, "ChunkDecoder");
}

}  // namespace

}  // namespace output_chunk_record_test
