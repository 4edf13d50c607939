/*
 * Reads timed metadata samples through a track made by the factory and checks which sample comes
 * first. A rig supplies the item, the context and a metadata track with a chosen number of
 * samples; tests adjust the item, open the track and then pull chunks. Expected times are whole
 * multiples of the sample interval, so sample n lies at n steps. Covered are the first read, the
 * end of the stream and the first read after a seek.
 */
#include <gtest/gtest.h>

#include "PortraitRig.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Media/Track/Group/MetadataTrack.h"
#include "support/PortraitMedia.h"

namespace ROVivazevazo {
namespace metadata_track_test {
namespace {

using testing::PortraitRig;
using testsupport::PortraitMetadataTrack;

constexpr int64_t kStepUs = PortraitMetadataTrack::kSampleIntervalUs;

// The cast is unchecked and holds because the rig creates the track with kTypeMetadata. A null
// chunk stays null.
std::shared_ptr<MetadataOutputChunk> next(MediaTrack& track) {
    return std::static_pointer_cast<MetadataOutputChunk>(track.getFrameOutput());
}

struct MetadataRig : PortraitRig {
    explicit MetadataRig(int32_t samples) : PortraitRig(testsupport::portraitClip()), meta(samples) {}
    // Item times and padding have to be set before this call, as prepare is given the item here. A
    // failed prepare also drops the track, so callers need to check only for null.
    std::shared_ptr<MediaTrack> open() {
        track = MediaTrack::Create(MediaTrack::kTypeMetadata, context, notices.task(), item);
        if (track && track->prepare(item, -1) != 0) track.reset();
        return track;
    }
    ~MetadataRig() {
        // The destructor body runs before the members and the base are destroyed, so the track is
        // released while the metadata and the rig's context still exist.
        if (track) track->release();
    }
    PortraitMetadataTrack meta;
    std::shared_ptr<MediaTrack> track;
};

TEST(MetadataTrack, FirstReadStartsAtTheItemsContentStartWithoutSkipping) {
    MetadataRig rig(30);
    rig.item->setStartContentTimeMs(200);
    rig.item->setEndContentTimeMs(1000);
    ASSERT_NE(rig.open(), nullptr);
    ASSERT_NE(rig.track->getTrackInfo(), nullptr);
    EXPECT_EQ(rig.track->getTrackInfo()->mTrackID, 4);
    EXPECT_NE(rig.track->getObserver(), nullptr);
    std::shared_ptr<MetadataOutputChunk> chunk = next(*rig.track);
    ASSERT_NE(chunk, nullptr);
    ASSERT_NE(chunk->mBuffer, nullptr);
    // Sample 6 lies just before 200 ms. The first read gives it as it is, where a skip up to the
    // target would have passed over it to sample 7.
    EXPECT_EQ(chunk->timeUs, 6 * kStepUs) << "the sample closest to 200 ms, before it";
    // The content start isn't subtracted: the absolute time is the sample's own time cut to whole
    // milliseconds.
    EXPECT_EQ(chunk->absoluteTimeMs, 6 * kStepUs / 1000);
    ASSERT_EQ(chunk->mBuffer->size(), PortraitMetadataTrack::kSampleBytes);
    // This byte has to match sample number 6, which ties the bytes to the time checked above.
    EXPECT_EQ(chunk->mBuffer->data()[4], 6);
    EXPECT_EQ(chunk->getOutputChunkType(), OutputChunk::kTypeMetadata);
}

TEST(MetadataTrack, EndOfStreamWithoutASeekGivesAChunkWithoutBytes) {
    MetadataRig rig(2);
    ASSERT_NE(rig.open(), nullptr);
    EXPECT_NE(next(*rig.track)->mBuffer, nullptr);
    EXPECT_NE(next(*rig.track)->mBuffer, nullptr);
    // Both samples are used up by now. The end is told by a chunk whose buffer is null, not by a
    // null chunk, so callers must check the two separately.
    std::shared_ptr<MetadataOutputChunk> end = next(*rig.track);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->mBuffer, nullptr);
}

struct SeekCase {
    const char* name;
    int32_t samples;
    int64_t absoluteMs;
    int64_t paddingMs;
    int64_t seekUs;
    int64_t firstUs;  // time of the first sample after the seek
};

class MetadataTrackSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(MetadataTrackSeek, FirstSampleAfterTheSeek) {
    const SeekCase c = GetParam();
    MetadataRig rig(c.samples);
    rig.item->updateAbsoluteTime(c.absoluteMs);
    rig.item->setPadding(c.paddingMs);
    ASSERT_NE(rig.open(), nullptr);
    // One sample is read before the seek, so the seek meets a track that is already past its first
    // read.
    ASSERT_NE(next(*rig.track)->mBuffer, nullptr);
    EXPECT_TRUE(rig.track->seekTo(c.seekUs, kSeekExact));
    std::shared_ptr<MetadataOutputChunk> chunk = next(*rig.track);
    ASSERT_NE(chunk, nullptr);
    ASSERT_NE(chunk->mBuffer, nullptr);
    EXPECT_EQ(chunk->timeUs, c.firstUs);
}

// With 1000 ms absolute time and 500 ms padding the content begins at 1500 ms, so a seek to 1200
// ms gives sample 0. With 20 samples the last is number 19, which lies before 640 ms; the skip
// runs out of data and that last sample is given instead of an empty chunk. At 990 ms the target
// is past sample 29, the last of 30, yet reading resumes at sample 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataTrackSeek,
    ::testing::Values(SeekCase{"IntoThePadding", 30, 1000, 500, 1200000, 0},
                      SeekCase{"SkipsToTheTarget", 30, 0, 0, 500000, 16 * kStepUs},
                      SeekCase{"NearTheEndReadsFrom100msBefore", 30, 0, 0, 990000, 28 * kStepUs},
                      SeekCase{"EndOfStreamDuringTheSkipGivesTheLastSample", 20, 0, 0, 640000, 19 * kStepUs}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.name; });

}  // namespace
}  // namespace metadata_track_test
}  // namespace ROVivazevazo
