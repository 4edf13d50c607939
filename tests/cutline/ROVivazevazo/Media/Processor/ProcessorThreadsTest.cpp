// Player-thread commands against running processors: their tracks report and their dispatchers and pools run
// meanwhile; another thread reads the decoder state. Stopping and dropping a processor leaves none of its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../Dispatch/DispatchRig.h"
#include "ROVivazevazo/Media/Dispatch/AudioBufferPool.h"
#include "ROVivazevazo/Media/Processor/AudioProcessor.h"
#include "ROVivazevazo/Media/Processor/VideoProcessor.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {
namespace processor_threads_test {
namespace {

using namespace testrig;

// Drives a video and an audio processor through the same run of player commands while a second
// thread polls the decoder state and drains the pool. twoItems builds the layer, each test creates
// the processor and its pool, and exercise issues the commands, passing the test's callbacks to
// the reader thread. What matters is that the calls overlap without a hang or a refused seek, so
// frame contents go unchecked. Each test then drops its processor and waits until no thread of
// that name is left.
constexpr SeekMode kExact = static_cast<SeekMode>(3);

// Two items of 1000 ms: a clip (null path: an image) then an image.
template <typename Layer, typename Item, typename Media>
std::shared_ptr<Layer> twoItems(const std::shared_ptr<MultimediaContext>& context, const char* clip) {
    auto layer = std::make_shared<Layer>();
    layer->setID(7);
    std::vector<std::shared_ptr<InputMediaItem>> items;
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_shared<Item>(context);
        std::shared_ptr<Content> content = std::make_shared<Image>();
        // Only the first item can be a clip; the second is an image in either case, so the switch
        // between items also changes the kind of content.
        if (i == 0 && clip) {
            auto media = std::make_shared<Media>();
            media->setFilePath(testsupport::testMedia(clip));
            media->setSampleRate(48000);
            media->setChannelCount(2);
            media->setPcmSize(2);
            content = media;
        }
        item->setContent(content);
        item->setID(i + 1);
        item->setStartContentTimeMs(0);
        item->setEndContentTimeMs(1000);
        item->setDuration(1000);
        // Item 0 starts at 0 ms and item 1 at 1000 ms, just where the first one ends, so the layer
        // has no gap.
        item->updateAbsoluteTime(i * 1000);
        item->setLastItem(i == 1);
        item->setParent(layer);
        items.push_back(item);
    }
    layer->addMediaItem(items, -1);
    return layer;
}

// The player's command sequence, several times over, with a reader of the decoder state beside it.
void exercise(const std::shared_ptr<MediaProcessor>& processor, const std::function<void()>& consume,
              const std::function<int64_t()>& extra) {
    // A fatal assertion returns from here, which is harmless only before the reader exists:
    // leaving with a joinable std::thread would terminate the process. The checks in the loop are
    // therefore EXPECTs.
    ASSERT_EQ(processor->initialize(), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            processor->getDecoderState();
            extra();
            consume();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 6; ++round) {
        // Needed in every round, since the video processor refuses seeks after updateMediaItem
        // until it is prepared again.
        processor->prepare();
        EXPECT_EQ(processor->seekTo(round % 2 == 0 ? 100 : 900, kExact), 0);
        processor->start();
        processor->getActiveMediaItem();
        processor->pause();
        EXPECT_EQ(processor->seekTo(500, kExact), 0);
        processor->start();
        processor->updateMediaItem(round % 2, true);
        processor->pause();
    }
    // Stopped while the reader still runs, so that stop overlaps with its calls too. The join must
    // come before the return because the thread uses this function's locals by reference.
    processor->stop();
    done.store(true);
    reader.join();
}

TEST(ProcessorThreads, VideoProcessorCommandsWhileDispatching) {
    auto context = makeContext(4);
    auto layer = twoItems<InputVideoLayer, InputVideoItem, Video>(context, "idx30.mp4");
    context->getPlayerModel()->attachMediaLayer("L7", layer, 0);
    auto pool = std::make_shared<VideoBufferPool>();
    auto graphics = std::make_shared<FakeGraphics>();
    auto processor = std::static_pointer_cast<VideoProcessor>(MediaProcessor::Create(
        MediaProcessor::kProcessorVideo, context, layer, 0, graphics, pool, nullptr));
    exercise(
        processor,
        [&] {
            if (pool->size() > 0) pool->pop();
        },
        [&] { return processor->getStartSyncTime(); });
    // The copy made for exercise's parameter is gone by now, so this gives up the test's last
    // reference before the threads are counted.
    processor.reset();
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUVideoProcessor", 0));
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUDispatcher", 0));
}

TEST(ProcessorThreads, AudioProcessorCommandsWhileProducing) {
    auto context = makeContext(4);
    auto layer = twoItems<InputAudioLayer, InputAudioItem, Audio>(context, "pcm_stereo.wav");
    auto pool = std::make_shared<AudioBufferPool>();
    auto processor = MediaProcessor::Create(MediaProcessor::kProcessorAudio, context, layer, 0, {}, nullptr, pool);
    exercise(
        processor,
        [&] {
            AudioBufferPool::Buffer buffer;
            // Released in the same pass, so the processor gets the buffer back to fill again.
            if (pool->acquireBuffer(&buffer) == 0) pool->releaseBuffer(buffer);
        },
        [] { return int64_t{0}; });
    processor.reset();
    EXPECT_TRUE(testsupport::waitForThreadsNamed("ZUAudioProcessor", 0));
}

}  // namespace
}  // namespace processor_threads_test
}  // namespace ROVivazevazo
