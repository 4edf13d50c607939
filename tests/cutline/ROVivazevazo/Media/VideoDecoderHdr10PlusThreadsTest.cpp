/*
 * Checks that HDR10+ metadata from the stream reaches the decoded frames as separate records. A
 * source wrapper adds a payload to the first two access units as the decoder reads them, and the
 * test runs a real decoder on a looper thread and collects the record attached to each of three
 * frames. Setup goes from extractor to source, format, looper and decoder, and teardown runs the
 * other way, so nothing is stopped while the decoder still uses it.
 */
#include <gtest/gtest.h>

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/Utils.h>

#include <atomic>
#include <cstring>

#include "DecoderRig.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Media/Track/SingleMediaSource.h"
#include "ROVivazevazo/Media/Track/VideoDecoder.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "support/Hdr10PlusSei.h"

namespace ROVivazevazo {
namespace video_decoder_hdr10_plus_threads_test {
namespace {

// The clip's source with an HDR10+ SEI put into the access units of the first two frames.
class SeiSource : public SingleMediaSource {
public:
    using SingleMediaSource::SingleMediaSource;
    android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) override {
        const android::status_t err = SingleMediaSource::read(buffer, options);
        if (err != android::OK || *buffer == nullptr) return err;
        int64_t timeUs = 0;
        (*buffer)->meta_data().findInt64(android::kKeyTime, &timeUs);
        // Rounds to the nearest frame at 30 frames a second, because times are cut to whole
        // microseconds: 33333 gives 1499990 / 1000000 = 1, where plain division would give 0.
        const uint32_t frame = static_cast<uint32_t>((timeUs * 30 + 500000) / 1000000);
        if (frame > 1) return err;
        const auto* data = static_cast<const uint8_t*>((*buffer)->data()) + (*buffer)->range_offset();
        // Works on a copy, since the payload makes the unit longer than the buffer it came in. If
        // the insertion fails, the original buffer is passed on untouched.
        std::vector<uint8_t> au(data, data + (*buffer)->range_length());
        testsupport::Hdr10PlusFields fields;
        fields.frame = frame;
        fields.anchors = 3;
        if (!testsupport::insertHdr10PlusSei(&au, testsupport::hdr10PlusPayload(fields))) return err;
        auto* rewritten = new android::MediaBuffer(au.size());
        memcpy(rewritten->data(), au.data(), au.size());
        // The metadata, with the frame's time, must be copied before the old buffer is released.
        // The caller then owns the new buffer in its place.
        rewritten->meta_data() = (*buffer)->meta_data();
        (*buffer)->release();
        *buffer = rewritten;
        return err;
    }
};

TEST(VideoDecoderHdr10PlusThreads, EachPayloadGetsItsOwnRecordAndAFrameWithoutOneKeepsThePrevious) {
    auto context = std::make_shared<MultimediaContext>();
    context->setNumOfGraphicBuffers(4);
    auto item = std::make_shared<InputVideoItem>(context);
    auto content = std::make_shared<Video>();
    content->setFilePath(testsupport::testMedia("hevc_pq10.mp4"));
    item->setContent(content);
    item->setEndContentTimeMs(1000);
    item->setDuration(1000);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(item->getFilePath(), "video/", 0, 0, -1));
    // The wrapper stands between extractor and decoder, so every read by the decoder passes
    // through the rewriting.
    auto source = std::make_shared<SeiSource>(std::vector<android::sp<android::IMediaSource>>{extractor.getTrack()}, item);
    ASSERT_EQ(source->start(), android::OK);
    android::sp<android::AMessage> format;
    ASSERT_EQ(android::convertMetaDataToMessage(source->getFormat(), &format), android::OK);
    auto info = std::make_shared<VideoTrackInfo>();
    info->mWidth = 320;
    info->mHeight = 240;
    info->mFramerate = 30;
    info->mDuration = 1000;
    info->mBitDepth = 10;
    info->mIsHDRVideo = true;
    info->mDisplayColorType = 1;
    android::sp<android::ALooper> looper = new android::ALooper;
    // The first argument keeps the loop off the calling thread: the decoder's messages are handled
    // on the looper's own thread while the test polls for output.
    looper->start(false, false, 0);
    android::sp<MediaDecoder> decoder = MediaDecoder::Create(MediaDecoder::kVideoDecoder, context, source, info, item);
    auto track = std::make_shared<testing::RecordingTrack>();
    decoder->setMediaTrack(track);
    ASSERT_EQ(decoder->init(looper, "video/hevc"), android::OK);
    ASSERT_EQ(decoder->configure(format), android::OK);

    std::vector<std::shared_ptr<ZUCommon::QOR_ST2094_40>> records;
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<OutputChunk> chunk;
        ASSERT_TRUE(testsupport::waitUntil([&] { return (chunk = decoder->getOutputBuffer()) != nullptr; }));
        auto video = std::static_pointer_cast<VideoOutputChunk>(chunk);
        std::shared_ptr<ZUCommon::ColorAspect> aspect = video->colorAspect.lock();
        ASSERT_TRUE(aspect);
        // Loaded atomically, as the pointer may be replaced from another thread while it is read
        // here. The copy also keeps the record alive, so the comparisons below are between
        // existing objects and not reused addresses.
        records.push_back(std::atomic_load(&aspect->mDynamicMeta));
    }
    ASSERT_TRUE(records[0]);
    ASSERT_TRUE(records[1]);
    EXPECT_NE(records[0], records[1]);
    EXPECT_EQ(records[0]->statistics.averageMaxrgb, 1000u);  // the first record is not changed by the second
    // The two payloads differ by their frame number, 1000 for frame 0 and 1001 for frame 1, which
    // shows that each frame got its own.
    EXPECT_EQ(records[1]->statistics.averageMaxrgb, 1001u);
    EXPECT_EQ(records[1]->curve.numBezierCurveAnchors, 3);
    EXPECT_EQ(records[1]->curve.bezierCurveAnchors[2], 514);
    // Only three anchors were sent, so the entry after them must still be zero.
    EXPECT_EQ(records[1]->curve.bezierCurveAnchors[3], 0);
    // Frame 2 carried no payload, so it must share the very record of frame 1, not an equal copy.
    EXPECT_EQ(records[2], records[1]);
    EXPECT_EQ(track->errors.load(), 0);
    decoder->stop();
    looper->stop();
    source->stop();
    extractor.release();
}

}  // namespace
}  // namespace video_decoder_hdr10_plus_threads_test
}  // namespace ROVivazevazo
