/*
 * Plays clips through a RewriteTrack and compares its chunks with samples read from the same clips
 * by a separate extractor. Rig builds the item and gets the track from the MediaTrack factory,
 * pullAll drains it, and extractorSamples supplies the expected list. The layout checked is one
 * codec configuration chunk, then the samples, then one end-of-stream chunk, so sample i sits at
 * chunks[i + 1]. A track is prepared before it is pulled and stopped at the end. Other cases cover
 * a byte range inside a larger file, a cut file, HDR10 metadata and the factory's choice of track
 * type.
 */
#include "ROVivazevazo/Media/Track/Rewrite/RewriteTrack.h"

#include <gtest/gtest.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MetaData.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DispatchRig.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/Rewrite/RewriteVideoOutputChunk.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace rewrite_track_test {
namespace {

using testrig::makeRewritable;

struct Sample {
    int64_t timeUs;
    bool sync;
    std::vector<uint8_t> bytes;
};

// The extractor's own samples of the file's video from the sync sample at or before startUs to endUs.
std::vector<Sample> extractorSamples(const std::string& path, int64_t startUs, int64_t endUs) {
    MediaExtractorWrapper extractor;
    std::vector<Sample> samples;
    // If the file cannot be opened the list is empty. A caller that compares sample by sample has
    // to rule that out, because a loop over no samples checks nothing.
    if (!extractor.create(path, "video/", 0, 0, -1)) return samples;
    android::sp<android::IMediaSource> track = extractor.getTrack();
    track->start();
    android::MediaTrack::ReadOptions options;
    options.setSeekTo(startUs, android::MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC);
    for (;;) {
        android::MediaBufferBase* buffer = nullptr;
        // Any status other than OK ends the list, the normal end of the stream as well as a real
        // read error.
        if (track->read(&buffer, &options) != android::OK || !buffer) break;
        // The seek is meant for the first read only. Left in the options, it would send the
        // following reads back to the same sync sample and the loop would not advance.
        options.clearSeekTo();
        int64_t timeUs = 0;
        int32_t sync = 0;
        buffer->meta_data().findInt64(android::kKeyTime, &timeUs);
        buffer->meta_data().findInt32(android::kKeyIsSyncFrame, &sync);
        const auto* data = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
        // The end is exclusive: with endUs 1000000 a sample at exactly 1000000 is left out. The
        // bytes are copied here because the buffer goes back to the extractor with release() just
        // below.
        if (timeUs < endUs) samples.push_back({timeUs, sync != 0, std::vector<uint8_t>(data, data + buffer->range_length())});
        buffer->release();
        // Reading stops at the first sample at or past the end, in the order the extractor
        // delivers them, which need not be the order of their times.
        if (timeUs >= endUs) break;
    }
    track->stop();
    return samples;
}

// Holds what a track needs in order to run. The members are destroyed in reverse order, so the
// track's reference is dropped before those to the item and the context.
struct Rig {
    std::shared_ptr<MultimediaContext> context = testrig::makeContext(4);
    std::shared_ptr<InputVideoItem> item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    std::shared_ptr<RewriteTrack> track;
    Rig(const std::string& path, int32_t codecType, const char* file, int64_t startMs, int64_t durationMs,
        int64_t offset = 0, int64_t length = 0, const std::shared_ptr<VUVurevoruvo::Task>& notify = nullptr) {
        // The context has to be set up before Create() below, since the factory picks the track
        // type from the context's state at the moment of the call.
        makeRewritable(*context, codecType, file);
        auto content = std::make_shared<Video>();
        content->setFilePath(path);
        content->setFileOffset(offset);
        content->setFileLength(length);
        item->setContent(content);
        item->setID(3);
        item->setStartContentTimeMs(startMs);
        // The item's end is a position in the content, not a length: start 500 with duration 1000
        // gives 1500.
        item->setEndContentTimeMs(startMs + durationMs);
        item->setDuration(durationMs);
        // The cast leaves track null when the factory makes another type of track, so a wrong
        // choice shows up as a null pointer in the test.
        track = std::dynamic_pointer_cast<RewriteTrack>(MediaTrack::Create(MediaTrack::kTypeVideo, context, notify, item));
    }
    // Every chunk up to and including the end of stream.
    std::vector<std::shared_ptr<RewriteVideoOutputChunk>> pullAll() {
        std::vector<std::shared_ptr<RewriteVideoOutputChunk>> chunks;
        // The bound keeps a track that never signals its end from hanging the test. A null chunk
        // also stops the loop, so callers check the last chunk's flags to know that the end was
        // really reached.
        for (int guard = 0; guard < 1000; ++guard) {
            auto chunk = std::static_pointer_cast<RewriteVideoOutputChunk>(track->getFrameOutput());
            if (!chunk) break;
            chunks.push_back(chunk);
            if (chunk->flags & OutputChunk::kFlagEos) break;
        }
        return chunks;
    }
};

// Copies the payload into a vector so that one comparison covers both its length and its content.
std::vector<uint8_t> bytesOf(const RewriteVideoOutputChunk& chunk) {
    return std::vector<uint8_t>(chunk.streamData.get(), chunk.streamData.get() + chunk.streamSize);
}

// One clip and the part of it to pass. Times are in milliseconds, while the extractor and the
// chunks use microseconds.
struct PassCase {
    const char* file;
    int32_t codecType;
    int64_t startMs;
    int64_t durationMs;
};
class RewriteTrackPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(RewriteTrackPass, CsdThenTheExtractorsSamplesThenEndOfStream) {
    const PassCase& c = GetParam();
    const std::string path = testsupport::testMedia(c.file);
    Rig rig(path, c.codecType, c.file, c.startMs, c.durationMs);
    ASSERT_NE(rig.track, nullptr);
    ASSERT_EQ(rig.track->prepare(rig.item, -1), 0);
    // Milliseconds become microseconds here: start 500 with duration 1000 asks for 500000 up to
    // 1500000.
    const auto expected = extractorSamples(path, c.startMs * 1000, (c.startMs + c.durationMs) * 1000);
    ASSERT_FALSE(expected.empty());
    auto chunks = rig.pullAll();
    // The two extra chunks are the codec configuration in front and the end of stream behind. This
    // must hold before the loop below indexes chunks[i + 1].
    ASSERT_EQ(chunks.size(), expected.size() + 2);
    EXPECT_EQ(chunks.front()->flags, RewriteTrack::kFlagsCsd);
    EXPECT_EQ(chunks.front()->timeUs, 0);
    EXPECT_GT(chunks.front()->streamSize, 0u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& chunk = *chunks[i + 1];
        EXPECT_EQ(chunk.timeUs, expected[i].timeUs) << i;
        // The whole flags value is compared, not a single bit, so an extra flag on a sample fails
        // as well.
        EXPECT_EQ(chunk.flags, expected[i].sync ? RewriteTrack::kFlagsSyncSample : RewriteTrack::kFlagsSample) << i;
        EXPECT_EQ(bytesOf(chunk), expected[i].bytes) << "sample " << i;
        EXPECT_EQ(chunk.codecType, c.codecType);
    }
    EXPECT_EQ(chunks.back()->flags, RewriteTrack::kFlagsEos);
    // Once the end of stream has been handed out the track gives nothing more until a seek.
    EXPECT_EQ(rig.track->getFrameOutput(), nullptr);
    // The first frame is the first real sample, not the configuration chunk, and it is the same
    // object that was pulled earlier, still available after the stream has been drained.
    EXPECT_EQ(rig.track->getFirstFrameOutput().get(), chunks[1].get());
    // A seek sends the codec configuration again and restarts at the sync sample.
    ASSERT_TRUE(rig.track->seekTo(c.startMs * 1000 + 100000, kDefaultSeekMode));
    auto again = rig.pullAll();
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again.front()->flags, RewriteTrack::kFlagsCsd);
    EXPECT_EQ(again[1]->flags, RewriteTrack::kFlagsSyncSample);
    rig.track->stop();
}

// The cases cover both codecs, and both an item that starts at the beginning of its clip and items
// that start 500 ms into it.
INSTANTIATE_TEST_SUITE_P(Clips, RewriteTrackPass,
                         ::testing::Values(PassCase{"h264_plain.mp4", CODEC_TYPE_AVC, 0, 1000},
                                           PassCase{"h264_aac.mp4", CODEC_TYPE_AVC, 500, 1000},
                                           PassCase{"hevc_main.mp4", CODEC_TYPE_HEVC, 500, 400}));

// The clip stored at an offset inside a larger file passes the same samples as the clip itself.
TEST(RewriteTrack, ReadsTheItemsByteRangeOfALargerFile) {
    const std::string clip = testsupport::testMedia("h264_plain.mp4");
    std::ifstream in(clip, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = ::testing::TempDir() + "rewrite_embedded.bin";
    {
        // The inner scope closes the stream, so the whole file is written before the track opens
        // it.
        std::ofstream out(path, std::ios::binary);
        // With junk on both sides the clip neither starts nor ends with the file, so it takes both
        // the offset of 4096 and the length to describe it.
        const std::vector<char> junk(4096, 'x');
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    Rig rig(path, CODEC_TYPE_AVC, "h264_plain.mp4", 0, 1000, 4096, static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(rig.track->prepare(rig.item, -1), 0);
    // The expected samples come from the original clip, which the extractor can read without any
    // offset.
    const auto expected = extractorSamples(clip, 0, 1000000);
    auto chunks = rig.pullAll();
    ASSERT_EQ(chunks.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bytesOf(*chunks[i + 1]), expected[i].bytes) << i;
    rig.track->stop();
    std::filesystem::remove(path);
}

// A file cut short: the samples it still holds pass, then the item's stream ends and its read error is reported
// to the track's owner.
TEST(RewriteTrack, AReadErrorEndsTheItemsStreamAndIsReported) {
    const std::string clip = testsupport::testMedia("h264_aac_faststart.mp4");
    std::ifstream in(clip, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first half is kept. The clip must have its headers in that half, or prepare() below
    // would have nothing to open.
    bytes.resize(bytes.size() / 2);
    const std::string path = ::testing::TempDir() + "rewrite_cut.mp4";
    // The temporary stream is closed at the end of this statement, so the cut file is complete on
    // disk before the rig uses it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Declared before the rig so that it outlives the track that reports to it.
    testrig::Owner owner;
    Rig rig(path, CODEC_TYPE_AVC, "h264_aac_faststart.mp4", 0, 2000, 0, 0, owner.task());
    ASSERT_EQ(rig.track->prepare(rig.item, -1), 0);
    auto chunks = rig.pullAll();
    // Three is the least that proves samples passed before the error: the configuration, one
    // sample and the end of stream.
    ASSERT_GE(chunks.size(), 3u);
    // By the layout of configuration, samples and end, 62 chunks would mean 60 samples.
    EXPECT_LT(chunks.size(), 62u) << "more samples than the cut file holds";
    EXPECT_EQ(chunks.back()->flags, RewriteTrack::kFlagsEos);
    EXPECT_EQ(rig.track->getFrameOutput(), nullptr);
    // The report may reach the owner after the last chunk has been pulled, so the test polls for
    // it. The count must be exactly one; a repeated report does not satisfy the condition.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const std::vector<int32_t> types = owner.types();
        return std::count(types.begin(), types.end(), MediaTrack::kWhatReadError) == 1;
    }));
    rig.track->stop();
    std::filesystem::remove(path);
}

// An HDR10 stream: the static-metadata unit goes in front of the first sync sample that lacks it, once.
TEST(RewriteTrack, Hdr10StaticMetadataIsAddedOnceToASyncSampleThatLacksIt) {
    const std::string path = testsupport::testMedia("hevc_pq10.mp4");
    Rig rig(path, CODEC_TYPE_HEVC, "hevc_pq10.mp4", 0, 1000);
    ASSERT_EQ(rig.track->prepare(rig.item, -1), 0);
    ASSERT_TRUE(rig.track->getTrackInfo() != nullptr);
    std::vector<uint8_t> unit(24);
    // The bytes rise from 0xA0 to 0xB7, all different, so a shifted or reordered copy of the unit
    // cannot compare equal.
    for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(0xA0 + i);
    rig.track->updateStaticMetaFromStream(unit.data(), unit.size());
    // A coded slice without any SEI.
    std::vector<uint8_t> slice(5000, 0x5A);
    const uint8_t header[] = {0, 0, 0, 1, 0x26, 0x01};
    // The header overwrites the first six filler bytes, so the slice stays 5000 bytes long.
    std::memcpy(slice.data(), header, sizeof(header));
    auto first = rig.track->createFrameOutputChunk(slice.data(), slice.size(), 0, RewriteTrack::kFlagsSyncSample);
    // 24 bytes of metadata and 5000 bytes of slice.
    ASSERT_EQ(first->streamSize, 5024u);
    std::vector<uint8_t> want = unit;
    want.insert(want.end(), slice.begin(), slice.end());
    EXPECT_EQ(bytesOf(*first), want);
    // This is the same slice, which still lacks the unit. It stays unchanged only because the unit
    // has already been sent once.
    auto later = rig.track->createFrameOutputChunk(slice.data(), slice.size(), 500000, RewriteTrack::kFlagsSyncSample);
    EXPECT_EQ(bytesOf(*later), slice) << "later sync samples are copied unchanged";
    rig.track->stop();
}

// A stream whose first sample holds no unit the parser finds passes its samples unchanged.
TEST(RewriteTrack, Hdr10StreamWithoutAUnitPassesItsSamplesUnchanged) {
    const std::string path = testsupport::testMedia("hevc_pq10.mp4");
    Rig rig(path, CODEC_TYPE_HEVC, "hevc_pq10.mp4", 500, 500);
    ASSERT_EQ(rig.track->prepare(rig.item, -1), 0);
    const auto expected = extractorSamples(path, 500000, 1000000);
    auto chunks = rig.pullAll();
    ASSERT_EQ(chunks.size(), expected.size() + 2);
    // The comparison includes the length, so even one byte put in front of a sample would fail.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bytesOf(*chunks[i + 1]), expected[i].bytes) << i;
    rig.track->stop();
}

TEST(RewriteTrack, FactoryDecodesWhenTheModeDoesNotAllowPassThrough) {
    auto context = testrig::makeContext(4);
    makeRewritable(*context);
    // Checked before the framework type changes, so that the type alone accounts for the different
    // track below.
    ASSERT_TRUE(context->isRewritable());
    context->setFrameworkType(1);
    auto track = MediaTrack::Create(MediaTrack::kTypeVideo, context, nullptr, nullptr);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RewriteTrack>(track), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VideoTrack>(track), nullptr);
    // The same context gives a RewriteTrack again, which shows that the factory reads the type on
    // each call and does not keep its earlier choice.
    context->setFrameworkType(0);
    EXPECT_NE(std::dynamic_pointer_cast<RewriteTrack>(MediaTrack::Create(MediaTrack::kTypeVideo, context, nullptr,
                                                                         nullptr)),
              nullptr);
}

}  // namespace
}  // namespace rewrite_track_test
}  // namespace ROVivazevazo
