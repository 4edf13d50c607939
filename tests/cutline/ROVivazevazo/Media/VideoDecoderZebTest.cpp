/*
 * Exercises the processing client that can sit between the decoder and its consumer: first the
 * helpers that set its format and fill its input buffer, then whole tracks that decode through it.
 * The track tests switch processing on in the item before VideoRig::prepare() builds the track,
 * then pull chunks and compare picture index and time. Captured log lines tell which path ran,
 * since an unprocessed frame can show the same picture. Portrait items send their frames through a
 * handler registered under the item's ID, so those tests check the chosen surface instead of
 * pulled pictures.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <platform/MediaTestHooks.h>
#include <ui/GraphicBuffer.h>

#include <cstring>

#include "ROVivazevazo/Media/Track/ZebUtility.h"
#include "ROVivazevazo/Common/ZebHandlerManager.h"
#include "ROVivazevazo/Storage/Item/InputPortraitVideoItem.h"
#include "ROVivazevazo/Storage/Item/Region.h"
#include "VideoTrackRig.h"

namespace ROVivazevazo {
namespace video_decoder_zeb_test {
namespace {

using android::ABuffer;
using android::AMessage;
using android::GraphicBuffer;
using android::sp;
using android::ZebWrapper;
using testing::Frame;
using testing::VideoRig;

struct InitCase {
    const char* name;
    int32_t type;
    // Filled by position: the first four values are width, height, stride and elevation, as the
    // copy test below spells them out.
    ZebWrapperParams params;
    int32_t elevation;
    int32_t inputFormat;
    int32_t outputFormat;
};

class ZebUtilityInit : public ::testing::TestWithParam<InitCase> {};

// The stride must pass through unchanged, while elevation and formats depend on the case. Type 2
// turns 1088 into 720 but leaves 480 alone; type 7 keeps 1088. With 8 bits and a stride above the
// width (1920 for 1900), the expected input format is 4 while the output stays 2.
TEST_P(ZebUtilityInit, FormatOfTheClient) {
    const InitCase c = GetParam();
    sp<ZebWrapper> client = ZebWrapper::CreateByType(static_cast<ZebWrapper::ProcessingType>(c.type));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(ZebUtility::initZebWrapper(client, new AMessage, c.params, c.type, 1, nullptr, nullptr), android::OK);
    sp<AMessage> format = client->getInputFormat();
    ASSERT_NE(format, nullptr);
    int32_t elevation = 0, input = 0, output = 0, stride = 0;
    EXPECT_TRUE(format->findInt32(ZebWrapper::kKeyElevation, &elevation));
    EXPECT_TRUE(format->findInt32(ZebWrapper::kKeyInputColorFormat, &input));
    EXPECT_TRUE(format->findInt32(ZebWrapper::kKeyOutputColorFormat, &output));
    EXPECT_TRUE(format->findInt32(ZebWrapper::kKeyStride, &stride));
    EXPECT_EQ(elevation, c.elevation);
    EXPECT_EQ(input, c.inputFormat);
    EXPECT_EQ(output, c.outputFormat);
    EXPECT_EQ(stride, c.params.stride);
    client->reset();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZebUtilityInit,
    ::testing::Values(InitCase{"DeflickerTall", 2, {1920, 1080, 1920, 1088, 0, 0, 8}, 720, 2, 2},
                      InitCase{"DeflickerShort", 2, {640, 480, 640, 480, 0, 0, 8}, 480, 2, 2},
                      InitCase{"FrcTall", 7, {1920, 1080, 1920, 1088, 0, 0, 8}, 1088, 2, 2},
                      InitCase{"Frc10BitHdr10", 7, {1920, 1080, 3840, 1088, 0, 1, 10}, 1088, 3, 3},
                      InitCase{"FrcPaddedStride", 7, {1900, 1080, 1920, 1080, 0, 0, 8}, 1080, 4, 2}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

struct CopyCase {
    const char* name;
    android::PixelFormat format;
};

class ZebUtilityCopy : public ::testing::TestWithParam<CopyCase> {};

// Luma rows, then Cb/Cr pairs in Cb-first order, whatever the source's chroma layout.
TEST_P(ZebUtilityCopy, SemiPlanarCbFirstWithTheDestinationStride) {
    // The destination stride exceeds the width, so each row has 16 bytes of padding and a copy
    // that ignored the stride would misplace the rows after the first.
    constexpr int kW = 32, kH = 16, kDstStride = 48, kElevation = 16;
    sp<GraphicBuffer> gb = new GraphicBuffer(kW, kH, GetParam().format, GraphicBuffer::USAGE_SW_WRITE_OFTEN);
    ASSERT_EQ(gb->initCheck(), android::OK);
    android_ycbcr ycbcr{};
    ASSERT_EQ(gb->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr), android::OK);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) static_cast<uint8_t*>(ycbcr.y)[y * ycbcr.ystride + x] = static_cast<uint8_t>(y * 8 + x);
    }
    for (int y = 0; y < kH / 2; ++y) {
        for (int x = 0; x < kW / 2; ++x) {
            // Cb varies with the column only and Cr with the row only, in ranges that do not meet,
            // so swapped planes or swapped axes give a wrong value. Stepping by chroma_step lets
            // one loop fill both interleaved and separate planes.
            static_cast<uint8_t*>(ycbcr.cb)[y * ycbcr.cstride + x * ycbcr.chroma_step] = static_cast<uint8_t>(100 + x);
            static_cast<uint8_t*>(ycbcr.cr)[y * ycbcr.cstride + x * ycbcr.chroma_step] = static_cast<uint8_t>(200 + y);
        }
    }
    gb->unlock();
    sp<ABuffer> input = new ABuffer(kDstStride * (kElevation + kH / 2));
    // Luma reaches at most 15 * 8 + 31 = 151 and chroma 207, so 0xEE (238) cannot come from the
    // source; a byte holding it was not written.
    memset(input->base(), 0xEE, input->capacity());
    ZebWrapperParams params{kW, kH, kDstStride, kElevation, 0, 0, 8};
    ASSERT_EQ(ZebUtility::createZebWrapperInputBuffer(gb, input, params), android::OK);
    const uint8_t* d = input->base();
    EXPECT_EQ(d[3 * kDstStride + 5], 3 * 8 + 5);
    EXPECT_EQ(d[3 * kDstStride + kW], 0xEE);  // past the row, the destination keeps its bytes
    const uint8_t* chroma = d + kDstStride * kElevation;
    EXPECT_EQ(chroma[2 * kDstStride + 2 * 4], 104);      // Cb
    EXPECT_EQ(chroma[2 * kDstStride + 2 * 4 + 1], 202);  // Cr
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZebUtilityCopy,
                         ::testing::Values(CopyCase{"Nv12", HAL_PIXEL_FORMAT_YCBCR_420_888},
                                           CopyCase{"Nv21", HAL_PIXEL_FORMAT_YCRCB_420_SP},
                                           CopyCase{"Yv12", HAL_PIXEL_FORMAT_YV12}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(ZebUtilityCopy, RefusesAClientBufferTooSmall) {
    sp<GraphicBuffer> gb = new GraphicBuffer(32, 16, HAL_PIXEL_FORMAT_YCBCR_420_888, GraphicBuffer::USAGE_SW_WRITE_OFTEN);
    // Room for the luma only: 32 * 16 = 512 bytes, where 32 * (16 + 8) = 768 are needed.
    sp<ABuffer> input = new ABuffer(32 * 16);
    ZebWrapperParams params{32, 16, 32, 16, 0, 0, 8};
    EXPECT_NE(ZebUtility::createZebWrapperInputBuffer(gb, input, params), android::OK);
}

// Frame-rate conversion over a half-speed item: each decoded frame is followed by the client's repeat of it at
// the time between, both handed out in time order.
std::shared_ptr<InputVideoItem> halfSpeedFrcItem(VideoRig& rig) {
    std::shared_ptr<InputVideoItem> item = rig.makeItem("idx30.mp4", 0, 1000);
    // 1000 ms of clip at speed 0.5 fill 2000 ms of timeline, so the duration has to be doubled
    // along with the region.
    item->setDuration(2000);
    item->setRegionList(std::make_shared<RegionList>(RegionList{std::make_shared<Region>(0, 1000, 0.5f)}));
    item->setFrcOn(true);
    return item;
}

TEST(VideoDecoderFrcThreads, ClientFramesComeBetweenDecodedFramesInTimeOrder) {
    VideoRig rig;
    halfSpeedFrcItem(rig);
    platform::ScopedLogCapture log;
    ASSERT_EQ(rig.prepare(), 0);
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i) {
        std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
        ASSERT_TRUE(chunk) << i;
        frames.push_back(VideoRig::take(chunk));
    }
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Half speed puts decoded frames about 66666 µs apart, with the repeat in the middle. Pull
        // 3 is thus the repeat of frame 1: 3 / 2 = 1, at 3 * 100000 / 3 = 100000 µs.
        EXPECT_EQ(frames[i].index, i / 2);
        EXPECT_NEAR(frames[i].timeUs, i * 100000 / 3, 2);
    }
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "singleQ already have this buffer(0)"));
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "singleQ already have this buffer(66666)"));
    EXPECT_EQ(rig.track->errors.load(), 0);
}

// Deflicker: the client's output replaces each decoded frame, same time and picture.
TEST(VideoDecoderDeflickerThreads, EachFrameIsHandedOutFromTheClient) {
    VideoRig rig;
    rig.makeItem("idx30.mp4", 0, 1000)->setDeflickerOn(true);
    platform::ScopedLogCapture log;
    ASSERT_EQ(rig.prepare(), 0);
    for (int i = 0; i < 10; ++i) {
        std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
        ASSERT_TRUE(chunk) << i;
        Frame f = VideoRig::take(chunk);
        EXPECT_EQ(f.index, i);
        EXPECT_NEAR(f.timeUs, i * 100000 / 3, 1);
    }
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "release decoder output buffer"));
    // The frame-rate test above expects this message, as decoded frames go out there along with
    // the client's. Here the client's output stands in for the decoded frame, so the message must
    // be absent.
    EXPECT_FALSE(log.containsSubstring("VideoDecoder", "singleQ already have this buffer"));
    EXPECT_EQ(rig.track->errors.load(), 0);
}

// Input buffers the client fails to give: those frames go out unprocessed and the ids are tried again, so every
// frame still comes out in order and the client keeps its inputs.
TEST(VideoDecoderDeflickerThreads, AFailedClientInputIsRetriedAndItsFrameGoesOutUnprocessed) {
    VideoRig rig;
    rig.makeItem("idx30.mp4", 0, 1000)->setDeflickerOn(true);
    platform::ScopedLogCapture log;
    platform::failZebInputBufferFetches(6);  // more than the client has inputs
    ASSERT_EQ(rig.prepare(), 0);
    for (int i = 0; i < 20; ++i) {
        std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
        ASSERT_TRUE(chunk) << i;
        // Index i at each pull rules out a lost, doubled or reordered frame across the change from
        // unprocessed to processed output.
        EXPECT_EQ(VideoRig::take(chunk).index, i);
    }
    // Clears whatever failures are left, so they cannot reach a later test.
    platform::failZebInputBufferFetches(0);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "in zeb dequeueInputBuffer"));
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "release decoder output buffer"));
    EXPECT_EQ(rig.track->errors.load(), 0);
}

TEST(VideoDecoderFrcThreads, AClientErrorFlushesTheFeedStateAndFailsTheItem) {
    VideoRig rig;
    halfSpeedFrcItem(rig);
    ASSERT_EQ(rig.prepare(), 0);
    ASSERT_TRUE(rig.pull());
    platform::ScopedLogCapture log;
    // The callback as the client posts it.
    sp<AMessage> notify = new AMessage(MediaDecoder::kWhatZebWrapperNotify, rig.track->decoder());
    // The message is addressed to the track's decoder, so it takes the decoder's own handling
    // path. post() only queues it, hence the wait below.
    notify->setInt32(ZebWrapper::kKeyCallbackID, ZebWrapper::CB_ERROR);
    notify->post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.track->errors.load() > 0; }));
    EXPECT_EQ(rig.track->lastError.load(), MediaDecoder::kUnknownError);
    EXPECT_TRUE(log.containsSubstring(nullptr, "kWhatZebWrapperNotify - CB_ERROR"));
    EXPECT_TRUE(log.contains("VideoDecoder", "[ZU M/M] flushZebBuffers"));
    EXPECT_EQ(rig.track->getDecoderState(), MediaDecoder::kStateError);
}

TEST(VideoDecoderPortrait, ANarrowPortraitVideoDecodesIntoTheDepthSurfaceOfItsHandler) {
    VideoRig rig;
    rig.context->initialize();
    auto item = std::make_shared<InputPortraitVideoItem>(rig.context);
    auto content = std::make_shared<PortraitVideo>();
    content->setFilePath(testsupport::testMedia("idx30.mp4"));
    item->setContent(content);
    // The ID is the link to the handler: create() below has to be given the same number.
    item->setID(12);
    item->setEndContentTimeMs(1000);
    item->setDuration(1000);
    // makeItem() would build a plain InputVideoItem, so the portrait item is assigned to the rig
    // directly, where prepare() picks it up.
    rig.item = item;
    platform::ScopedLogCapture log;
    EXPECT_NE(rig.prepare(), 0);  // no handler registered for the item
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "CreateByType failed to create ZebWrapper"));
    // prepare() replaces the track, so the failed one is stopped first.
    rig.track->stop();
    ASSERT_TRUE(rig.context->getZebHandlerManager()->create(12, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true));
    log.clear();
    ASSERT_EQ(rig.prepare(), 0);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", "set depth surface"));
    // Portrait frames leave through the handler, never through this decoder.
    EXPECT_EQ(rig.track->getFrameOutput(), nullptr);
    // The track goes first: its decoder was given a surface of the handler, so the handler has to
    // outlive it. Leaving this to the rig's destructor would close the track only after destory().
    rig.close();
    rig.context->getZebHandlerManager()->destory(12);
}

// Portrait tracks up to 640 pixels wide decode into the handler's depth surface, wider ones into its main one.
struct PortraitWidthCase {
    const char* clip;
    const char* surfaceLog;
};

class VideoDecoderPortraitWidth : public ::testing::TestWithParam<PortraitWidthCase> {};

TEST_P(VideoDecoderPortraitWidth, ChoosesTheHandlersInputSurface) {
    VideoRig rig;
    rig.context->initialize();
    auto item = std::make_shared<InputPortraitVideoItem>(rig.context);
    auto content = std::make_shared<PortraitVideo>();
    content->setFilePath(testsupport::testMedia(GetParam().clip));
    item->setContent(content);
    item->setID(13);
    // A short item is enough, as no frame is pulled and the surface is already chosen when
    // prepare() returns.
    item->setEndContentTimeMs(60);
    item->setDuration(60);
    rig.item = item;
    ASSERT_TRUE(rig.context->getZebHandlerManager()->create(13, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true));
    platform::ScopedLogCapture log;
    ASSERT_EQ(rig.prepare(), 0);
    EXPECT_TRUE(log.containsSubstring("VideoDecoder", GetParam().surfaceLog));
    rig.close();
    rig.context->getZebHandlerManager()->destory(13);
}

// 640 and 642 sit on either side of the limit, so the first case also pins that 640 itself counts
// as narrow.
INSTANTIATE_TEST_SUITE_P(Widths, VideoDecoderPortraitWidth,
                         ::testing::Values(PortraitWidthCase{"w640.mp4", "set depth surface"},
                                           PortraitWidthCase{"w642.mp4", "set original surface"}),
                         [](const ::testing::TestParamInfo<PortraitWidthCase>& info) {
                             // Cuts "w640.mp4" to "w640", since gtest does not accept a dot in a
                             // test name. Clips added here must therefore differ within their
                             // first four characters.
                             return std::string(info.param.clip).substr(0, 4);
                         });

}  // namespace
}  // namespace video_decoder_zeb_test
}  // namespace ROVivazevazo
