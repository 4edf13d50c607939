// The video processor with real image and video tracks, its dispatchers and a recording graphics interface; a
// reader drains the layer's pool.
#include "ROVivazevazo/Media/Processor/VideoProcessor.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Dispatch/DispatchRig.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/Animation.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/InputMediaLayer.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/PlayerModel.h"
#include "cutline/ROVivazevazo/Media/EventRecorder.h"
#include "support/PortraitMedia.h"

namespace ROVivazevazo {
namespace video_processor_test {
namespace {

using namespace testrig;

constexpr SeekMode kExact = static_cast<SeekMode>(3);

struct ItemSpec {
    const char* clip;  // null: an image
    int64_t absoluteMs;
    int64_t paddingMs;
    int64_t durationMs;
};

// A video layer of the given items, attached to the context's player model, and its processor.
struct VideoLayer {
    std::shared_ptr<MultimediaContext> context = makeContext(4);
    std::shared_ptr<InputVideoLayer> layer = std::make_shared<InputVideoLayer>();
    std::vector<std::shared_ptr<InputVideoItem>> items;
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<FakeGraphics> graphics = std::make_shared<FakeGraphics>();
    std::shared_ptr<PoolReader> reader = PoolReader::Make(pool);
    std::shared_ptr<MediaProcessor> processor;

    VideoLayer(const std::vector<ItemSpec>& specs, int activeIndex, int64_t transitionMs = 0) {
        layer->setID(7);
        for (size_t i = 0; i < specs.size(); ++i) {
            auto item = std::make_shared<InputVideoItem>(context);
            std::shared_ptr<Content> content;
            if (specs[i].clip) {
                auto video = std::make_shared<Video>();
                video->setFilePath(testsupport::testMedia(specs[i].clip));
                content = video;
            } else {
                content = std::make_shared<Image>();
            }
            item->setContent(content);
            item->setID(static_cast<int32_t>(i) + 1);
            item->setStartContentTimeMs(0);
            item->setEndContentTimeMs(specs[i].durationMs);
            item->setDuration(specs[i].durationMs);
            item->setPadding(specs[i].paddingMs);
            item->updateAbsoluteTime(specs[i].absoluteMs);
            item->setLastItem(i + 1 == specs.size());
            item->setParent(layer);
            items.push_back(item);
        }
        layer->addMediaItem({items.begin(), items.end()}, -1);
        for (size_t i = 0; transitionMs > 0 && i + 1 < items.size(); ++i) {
            auto t = std::make_shared<TransitionAnimation>();
            t->setId(static_cast<int>(i) + 3);
            t->setTargets(items[i], items[i + 1]);
            t->setDurationMS(transitionMs);
            layer->attachTransitionAnimation(t);
        }
        context->getPlayerModel()->attachMediaLayer("L7", layer, 0);
        processor = MediaProcessor::Create(MediaProcessor::kProcessorVideo, context, layer, activeIndex, graphics,
                                           pool, nullptr);
    }
    ~VideoLayer() {
        processor->stop();
        processor.reset();
        reader->shutdown();
    }
    void prepare() {
        ASSERT_EQ(processor->initialize(), 0);
        processor->prepare();
    }
};

int idOf(const std::shared_ptr<GraphicBufferInfo>& info) {
    auto item = info ? info->mediaItem.lock() : nullptr;
    return item ? item->getID() : -1;
}

TEST(VideoProcessor, FramesOfAClipThenTheNextItemThenTheEnd) {
    platform::ScopedLogCapture logs;
    VideoLayer rig({{"idx30.mp4", 0, 0, 1000}, {nullptr, 1000, 0, 300}}, 0);
    rig.context->setViewMode(1);  // the end of an item switches to the next one
    rig.prepare();
    ASSERT_EQ(rig.processor->seekTo(0, kExact), 0);
    rig.reader->run();  // the seek's flush dropped the reader's wait
    // As the player does: start once the seek's frame is in the pool.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.reader->read().empty(); }));
    rig.processor->start();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto read = rig.reader->read();
            return !read.empty() && read.back()->mIsEos;
        },
        std::chrono::seconds(30)));
    const auto read = rig.reader->read();
    std::vector<int64_t> clipTimes;
    int64_t last = -1;
    bool ordered = true;
    for (const auto& info : read) {
        if (info->mIsEos) continue;
        ordered = ordered && info->seekTimeMs >= last;
        last = info->seekTimeMs;
        if (idOf(info) == 1) clipTimes.push_back(info->seekTimeMs);
    }
    EXPECT_TRUE(ordered);
    ASSERT_EQ(clipTimes.size(), 30u);
    for (size_t n = 0; n < clipTimes.size(); ++n) EXPECT_NEAR(clipTimes[n], n * 1000.0 / 30, 1.0) << n;
    EXPECT_GE(read[read.size() - 2]->seekTimeMs, 1000) << "the image follows the clip";
    EXPECT_EQ(idOf(read[read.size() - 2]), 2);
    EXPECT_FALSE(read.back()->mIsError);
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "new videoItem id = 2"));
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "no more item on the layer. real eos."));
}

// A sound put on a media layer has no picture: the layer plays it like an item without content, to its end.
TEST(VideoProcessor, ASoundOnTheLayerPlaysLikeAnItemWithoutContent) {
    VideoLayer rig({{nullptr, 0, 0, 300}}, 0);
    rig.items[0]->setContent(std::make_shared<Audio>());
    rig.context->setViewMode(1);
    rig.prepare();
    ASSERT_EQ(rig.processor->seekTo(0, kExact), 0);
    rig.reader->run();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.reader->read().empty(); }));
    rig.processor->start();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto read = rig.reader->read();
            return !read.empty() && read.back()->mIsEos;
        },
        std::chrono::seconds(30)));
    const auto read = rig.reader->read();
    ASSERT_GE(read.size(), 2u);
    EXPECT_EQ(idOf(read.front()), 1);
    EXPECT_FALSE(read.back()->mIsError);
}

TEST(VideoProcessor, SeekBeforePrepareIsRefused) {
    VideoLayer rig({{nullptr, 0, 0, 1000}}, 0);
    ASSERT_EQ(rig.processor->initialize(), 0);
    EXPECT_EQ(rig.processor->seekTo(0, kExact), VideoProcessor::kNotPrepared);
    rig.processor->prepare();
    EXPECT_EQ(rig.processor->seekTo(0, kExact), 0);
    rig.processor->updateMediaItem(0, true);
    EXPECT_EQ(rig.processor->seekTo(0, kExact), VideoProcessor::kNotPrepared) << "until the next prepare";
}

struct PaddingCase {
    int64_t seekMs;
    bool padding;
};
class VideoProcessorPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(VideoProcessorPadding, OnlyASeekIntoThePaddingQueuesPaddingFrames) {
    platform::ScopedLogCapture logs;
    VideoLayer rig({{nullptr, 1000, 300, 1000}}, 0);
    rig.prepare();
    ASSERT_EQ(rig.processor->seekTo(GetParam().seekMs, kExact), 0);
    rig.processor->getActiveMediaItem();  // the processor's tasks before it have run
    EXPECT_EQ(logs.containsSubstring("VideoProcessor", "user seeks to padding area"), GetParam().padding);
}

INSTANTIATE_TEST_SUITE_P(Edges, VideoProcessorPadding,
                         ::testing::Values(PaddingCase{999, false}, PaddingCase{1000, true}, PaddingCase{1299, true},
                                           PaddingCase{1300, false}));

TEST(VideoProcessor, SeekIntoTheOutgoingHalfDispatchesTheStartTransition) {
    platform::ScopedLogCapture logs;
    // Items of 1000 ms with a 400 ms transition: it starts at 800 ms.
    VideoLayer rig({{nullptr, 0, 0, 1000}, {nullptr, 1000, 0, 1000}}, 0, 400);
    rig.prepare();
    ASSERT_EQ(rig.processor->seekTo(800, kExact), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.pool->getStartTransitionBufferInfo() != nullptr; }));
    EXPECT_EQ(idOf(rig.pool->getStartTransitionBufferInfo()), 2) << "the next item's first frame";
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "prepare second target of transition[3]"));
    EXPECT_TRUE(logs.containsSubstring("TransitionDispatcher", "enter mode = 1"));
}

TEST(VideoProcessor, SeekToTheContentStartAfterATransitionDispatchesTheEndTransition) {
    platform::ScopedLogCapture logs;
    VideoLayer rig({{nullptr, 0, 0, 1000}, {nullptr, 1000, 0, 1000}}, 1, 400);
    rig.prepare();
    ASSERT_EQ(rig.processor->seekTo(1000, kExact), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.pool->getEndTransitionBufferInfo() != nullptr; }));
    EXPECT_EQ(idOf(rig.pool->getEndTransitionBufferInfo()), 1) << "the previous item's last frame";
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "prepare first target of transition[3]"));
    // Sought 1 ms before the active item's content, dispatched at the transition's centre.
    EXPECT_TRUE(logs.containsSubstring("ImageTrack", "seekTo seekTime = 999000"));
    // The dispatcher logs the frame's time after handing it to the pool.
    EXPECT_TRUE(testsupport::waitUntil([&] { return logs.containsSubstring("TransitionDispatcher", "timeMs = 1000"); }));
}

TEST(VideoProcessor, ADispatcherWithoutFramesEndsTheLayerAsAnError) {
    EventRecorder<VideoProcessorEvent> events([](const VideoProcessorEvent& e) { return e.layerId == 7; });
    VideoLayer rig({{nullptr, 0, 0, 1000}}, 0);
    rig.prepare();
    rig.reader->run();
    auto report = std::make_shared<VUVurevoruvo::Task>(VideoProcessor::kWhatDispatcherNotify, rig.processor);
    report->setInt("type", VideoProcessor::kDispatcherNoFrame);
    report->post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.reader->read().empty(); }));
    const auto record = rig.reader->read().back();
    EXPECT_TRUE(record->mIsEos);
    EXPECT_TRUE(record->mIsError) << "not a normal end of the layer";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !events.get().empty(); }));
    EXPECT_EQ(events.get(), (std::vector<std::pair<int, int>>{{100, VideoProcessor::kDetailVideoProcessors}}));
}

// A portrait video alone on layer 7, played by its processor through the item's track group and post-processing
// client; the reader drains the pool.
struct PortraitLayer {
    static constexpr int32_t kItemId = 1;
    testsupport::PortraitMetadataTrack meta;
    std::shared_ptr<MultimediaContext> context = makeContext(4);
    std::shared_ptr<InputVideoLayer> layer = std::make_shared<InputVideoLayer>();
    std::shared_ptr<InputPortraitVideoItem> item = std::make_shared<InputPortraitVideoItem>(context);
    std::shared_ptr<VideoBufferPool> pool = std::make_shared<VideoBufferPool>();
    std::shared_ptr<FakeGraphics> graphics = std::make_shared<FakeGraphics>();
    std::shared_ptr<PoolReader> reader = PoolReader::Make(pool);
    std::shared_ptr<MediaProcessor> processor;

    PortraitLayer() {
        layer->setID(7);
        auto content = std::make_shared<PortraitVideo>();
        content->setFilePath(testsupport::portraitClip());
        item->setContent(content);
        item->setID(kItemId);
        item->setStartContentTimeMs(0);
        item->setEndContentTimeMs(1000);
        item->setDuration(1000);
        item->updateAbsoluteTime(0);
        item->setLastItem(true);
        item->setParent(layer);
        layer->addMediaItem({item}, -1);
        context->getPlayerModel()->attachMediaLayer("L7", layer, 0);
        processor = MediaProcessor::Create(MediaProcessor::kProcessorVideo, context, layer, 0, graphics, pool,
                                           nullptr);
    }
    ~PortraitLayer() {
        processor->stop();
        processor.reset();
        reader->shutdown();
    }
    void prepare() {
        ASSERT_EQ(processor->initialize(), 0);
        processor->prepare();
    }
    android::sp<android::ZebWrapper> client() const {
        return context->getZebHandlerManager()->getZebWrapper(kItemId);
    }
    // The parameter blocks the client has received, once there are at least n.
    std::vector<android::ZebWrapper::RecordedParameter> blocks(size_t n) const {
        testsupport::waitUntil([&] { return client() && client()->getRecordedParameters().size() >= n; });
        return client() ? client()->getRecordedParameters() : std::vector<android::ZebWrapper::RecordedParameter>{};
    }
    // Seeks and waits for the first frame in the pool after the seek; null when none comes.
    std::shared_ptr<GraphicBufferInfo> frameAfterSeek(int64_t seekMs) {
        const size_t before = reader->read().size();
        EXPECT_EQ(processor->seekTo(seekMs, kExact), 0);
        reader->run();  // the seek's flush dropped the reader's wait
        if (!reader->waitFor(before + 1)) return nullptr;
        return reader->read()[before];
    }
    // The processor's task of that code with the request in "data", as the player hands it on.
    void post(uint32_t what, const std::shared_ptr<VUVurevoruvo::Task>& request) {
        static_cast<VideoProcessor&>(*processor).postPortraitRequest(what, request);
    }
    // A focus point on the item at its start.
    void changeFocus(int32_t x, int32_t y) {
        auto focus = std::make_shared<VUVurevoruvo::Task>();
        focus->setInt("itemId", kItemId);
        focus->setInt("focusX", x);
        focus->setInt("focusY", y);
        focus->setLong("seekTimeMs", 0);
        post(VideoProcessor::kWhatChangePortraitVideoFocus, focus);
    }
};

int32_t blockInt(const android::ZebWrapper::RecordedParameter& p, size_t offset) {
    int32_t v = 0;
    if (p.block.size() >= offset + sizeof v) memcpy(&v, p.block.data() + offset, sizeof v);
    return v;
}

// Each portrait-video request reaches the item's post-processing client through the track group, in order.
TEST(VideoProcessor, PortraitRequestsReachTheTrackGroup) {
    platform::ScopedLogCapture logs;
    PortraitLayer rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());
    ASSERT_NE(rig.frameAfterSeek(0), nullptr);
    const size_t before = rig.blocks(0).size();

    rig.changeFocus(30, 40);
    auto one = std::make_shared<VUVurevoruvo::Task>();
    one->setInt("itemId", PortraitLayer::kItemId);
    one->setSharedPtr("keyFrames", std::make_shared<_tag_KeyFrame>());
    rig.post(VideoProcessor::kWhatChangePortraitVideoFrame, one);
    auto list = std::make_shared<VUVurevoruvo::Task>();
    auto table = std::make_shared<_tag_metaKeyFrame>();
    *table = _tag_metaKeyFrame{};
    table->count = 2;
    list->setInt("itemId", PortraitLayer::kItemId);
    list->setSharedPtr("keyFrameList", table);
    rig.post(VideoProcessor::kWhatChangePortraitVideoFrameList, list);
    auto remove = std::make_shared<VUVurevoruvo::Task>();
    remove->setInt("itemId", PortraitLayer::kItemId);
    remove->setInt("keyFrameId", 1);
    rig.post(VideoProcessor::kWhatDeletePortraitVideoFrame, remove);
    // A code that is no portrait-video request is refused and reaches nothing.
    rig.post(VideoProcessor::kWhatDispatcherNotify, remove);

    // Point focus (1), key-frame table (6), deletion (7); a single key frame sends no block of its own.
    const auto blocks = rig.blocks(before + 3);
    ASSERT_GE(blocks.size(), before + 3);
    std::vector<std::pair<int32_t, int32_t>> sent;
    for (size_t i = before; i < blocks.size(); ++i) sent.emplace_back(blockInt(blocks[i], 0), blockInt(blocks[i], 4));
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, int32_t>>{{1, 30}, {6, 2}, {7, 1}}));
    EXPECT_TRUE(logs.containsSubstring("BokehSolutionHandler", "setKeyFrames enter"));
    EXPECT_FALSE(logs.containsSubstring("VideoProcessor", "without a track group"));
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "is no portrait-video request"));
}

// A focus change shows in the frames made after it: the first frame after the next seek carries the new point.
TEST(VideoProcessor, APortraitFocusChangeShowsInTheNextFrame) {
    PortraitLayer rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());
    const auto first = rig.frameAfterSeek(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->pvFrameInfo, nullptr);
    EXPECT_NE(first->pvFrameInfo->mData.focusX, 30);
    const size_t before = rig.blocks(0).size();
    rig.changeFocus(30, 40);
    ASSERT_GT(rig.blocks(before + 1).size(), before) << "the focus never reached the client";
    const auto next = rig.frameAfterSeek(100);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->pvFrameInfo, nullptr);
    EXPECT_EQ(next->pvFrameInfo->mData.focusX, 30);
    EXPECT_EQ(next->pvFrameInfo->mData.focusY, 40);
}

// On a layer whose active track is no track group the requests are dropped with a note.
TEST(VideoProcessor, PortraitRequestsWithoutATrackGroupAreDropped) {
    platform::ScopedLogCapture logs;
    VideoLayer rig({{nullptr, 0, 0, 1000}}, 0);
    rig.prepare();
    auto focus = std::make_shared<VUVurevoruvo::Task>();
    focus->setInt("focusX", 30);
    focus->setInt("focusY", 40);
    static_cast<VideoProcessor&>(*rig.processor).postPortraitRequest(VideoProcessor::kWhatChangePortraitVideoFocus,
                                                                     focus);
    rig.processor->getActiveMediaItem();  // the processor's tasks before it have run
    EXPECT_TRUE(logs.containsSubstring("VideoProcessor", "without a track group"));
}

}  // namespace
}  // namespace video_processor_test
}  // namespace ROVivazevazo
