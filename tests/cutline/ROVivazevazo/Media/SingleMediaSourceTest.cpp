/*
 * Reads real clips through Source objects and checks the times, sync-frame answers and end status
 * they give. A test builds an item with videoItem(), opens a track with MediaExtractorWrapper, and
 * passes both to Source::Create. The speed map is set before start(), and the first read carries a
 * seek request. Sample times come back through the speed map, so they equal content time only
 * where no speed region applies. Some checks also look for a log line, because the returned value
 * alone does not tell which path produced it.
 */
#include "ROVivazevazo/Media/Track/SingleMediaSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <media/stagefright/MediaErrors.h>

#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Media/Track/SpeedTimeGenerator.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "platform/LogCapture.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace single_media_source_test {
namespace {

using android::IMediaSource;
using android::MediaBufferBase;
using android::sp;
using ReadOptions = android::MediaTrack::ReadOptions;

// A platform track without the sync-frame lookup, optionally without the average sync interval in its format.
class PlainTrack : public IMediaSource {
public:
    PlainTrack(const sp<IMediaSource>& inner, bool keepInterval) : mInner(inner), mKeepInterval(keepInterval) {}
    android::status_t start(android::MetaData* params) override { return mInner->start(params); }
    android::status_t stop() override { return mInner->stop(); }
    sp<android::MetaData> getFormat() override {
        sp<android::MetaData> f = mInner->getFormat();
        // Without this key the source has no sync interval to reason with, which is what the
        // NoInterval case needs.
        if (!mKeepInterval) f->remove(android::kKeyAvgSyncIntervalUs);
        return f;
    }
    android::status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        return mInner->read(buffer, options);
    }

private:
    sp<IMediaSource> mInner;
    bool mKeepInterval;
};

// Used for sound clips as well: the source kind and the track's MIME prefix choose what is read,
// not the item's class. The duration is the plain content length and takes no account of speed
// regions added later.
std::shared_ptr<InputVideoItem> videoItem(const std::string& clip, int64_t startMs, int64_t endMs) {
    auto item = std::make_shared<InputVideoItem>(std::weak_ptr<MultimediaContext>());
    auto content = std::make_shared<Video>();
    content->setFilePath(testsupport::testMedia(clip));
    item->setContent(content);
    item->setStartContentTimeMs(startMs);
    item->setEndContentTimeMs(endMs);
    item->setDuration(endMs - startMs);
    return item;
}

// Reads one sample and returns its time, or INT64_MIN when there is no sample or no time on it.
// That value cannot be mistaken for a real time, not even for the negative ones some tests guard
// against. The sample is released here, so callers never own it.
int64_t readTime(Source& source, ReadOptions* options = nullptr) {
    MediaBufferBase* sample = nullptr;
    ReadOptions none;
    EXPECT_EQ(android::OK, source.read(&sample, options ? options : &none));
    if (sample == nullptr) return INT64_MIN;
    int64_t t = INT64_MIN;
    sample->meta_data().findInt64(android::kKeyTime, &t);
    sample->release();
    return t;
}

TEST(SingleVideoSource, FirstFrameAtTheStartOffsetIsDeliveredAtZero) {
    auto item = videoItem("h264_delay.mp4", 0, 1000);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(item->getFilePath(), "video/", 0, 0, -1));
    auto source = Source::Create(Source::kSingleVideo, {extractor.getTrack()}, item);
    ASSERT_NE(nullptr, source);
    source->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    ASSERT_EQ(android::OK, source->start());
    const int64_t offset = source->getStartOffsetTimeUs();
    // About one frame at 29.97 fps, with 1 us left for rounding.
    EXPECT_NEAR(33366, offset, 1);
    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_PREVIOUS_SYNC);
    // Capturing starts before the first read so that the offset message is caught.
    platform::ScopedLogCapture logs;
    // The first frame comes out at 0 although the track starts at the offset; the second read
    // below shows that later frames are past that offset.
    EXPECT_EQ(0, readTime(*source, &options));
    int64_t seekUs = 0;
    ReadOptions::SeekMode seekMode;
    EXPECT_FALSE(options.getSeekTo(&seekUs, &seekMode));  // the source cleared the request
    const int64_t second = readTime(*source);
    EXPECT_GT(second, offset);
    EXPECT_TRUE(logs.containsSubstring("SingleMediaSource", "video track has " + std::to_string(offset) + " offsetTimeUs"));
    source->stop();
}

TEST(SingleAudioSource, SeeksBeforeTheEditListStartLandOnItsFirstSample) {
    // The encoder's priming sample lies before the edit list: a seek to the start, or before it, gives the
    // first sample the edit list keeps and never a negative time.
    auto item = videoItem("tone1k_10s.m4a", 0, 5000);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(item->getFilePath(), "audio/", 0, 0, -1));
    auto source = Source::Create(Source::kSingleAudio, {extractor.getTrack()}, item);
    source->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    ASSERT_EQ(android::OK, source->start());
    // A fresh request is built for each position, since a read clears the one it is given. The
    // second position lies before the start and must land on the same sample as 0.
    for (int64_t seekUs : {int64_t{0}, int64_t{-21333}}) {
        ReadOptions options;
        options.setSeekTo(seekUs, ReadOptions::SEEK_PREVIOUS_SYNC);
        EXPECT_EQ(0, readTime(*source, &options)) << seekUs;
        // The next sample follows after 21333 us, the length of 1024 samples at 48 kHz, so nothing
        // was skipped or repeated after the seek.
        EXPECT_EQ(21333, readTime(*source)) << seekUs;
    }
    source->stop();
}

TEST(SingleMediaSource, SpeedRegionsRewriteSampleTimes) {
    auto item = videoItem("tone1k_10s.m4a", 1000, 6000);
    auto regions = std::make_shared<RegionList>();
    // Content from 2000 to 3000 ms plays at half speed, so that second takes two seconds of
    // adjusted time.
    regions->push_back(std::make_shared<Region>(2000, 3000, 0.5f));
    item->setRegionList(regions);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(item->getFilePath(), "audio/", 0, 0, -1));
    auto source = Source::Create(Source::kSingleAudio, {extractor.getTrack()}, item);
    // The test keeps the map it gives to the source, so that the returned time can be checked
    // against the same conversion.
    auto map = std::make_shared<SpeedTimeGenerator>(item);
    source->setSpeedTimeGenerator(map);
    ASSERT_EQ(android::OK, source->start());
    ReadOptions options;
    // The request is in content time, while the sample that comes back is stamped in adjusted
    // time.
    options.setSeekTo(2500000, ReadOptions::SEEK_PREVIOUS_SYNC);
    const int64_t t = readTime(*source, &options);
    // Content 2.5 s lies in the half-speed region: 2 s + 0.5 s / 0.5.
    EXPECT_NEAR(3000000, t, 4 * 21334);  // within two AAC frames of content time, at half speed
    // Converting to content time and back must return exactly the same value; rounding in either
    // direction would show here.
    EXPECT_EQ(map->getAdjustedSpeedTimeUs(map->getOriginalTimeUs(t)), t);
    source->stop();
}

struct SyncCase {
    const char* name;
    bool platformLookup;
    bool keepInterval;
    int64_t readUntilUs;  // content time up to which samples are read first
    int64_t askUs;
    int64_t expected;     // -2: the platform's answer, checked against the index
};

class SingleVideoSourceSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SingleVideoSourceSync, PreviousSyncFrame) {
    const SyncCase& c = GetParam();
    auto item = videoItem("h264_aac.mp4", 0, 2000);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(item->getFilePath(), "video/", 0, 0, -1));
    sp<IMediaSource> track = extractor.getTrack();
    // The wrapper exposes only start, stop, format and read, so the source must answer from the
    // samples it has read and the sync interval.
    if (!c.platformLookup) track = new PlainTrack(track, c.keepInterval);
    auto source = Source::Create(Source::kSingleVideo, {track}, item);
    source->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    ASSERT_EQ(android::OK, source->start());
    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_PREVIOUS_SYNC);
    // The same options go into each read without seeking again, because the source clears the
    // request on the first one. The reads matter for their side effect: they decide which sync
    // frames the source has seen before it is asked.
    for (;;) {
        MediaBufferBase* sample = nullptr;
        if (source->read(&sample, &options) != android::OK || sample == nullptr) break;
        int64_t t = 0;
        sample->meta_data().findInt64(android::kKeyTime, &t);
        sample->release();
        if (t >= c.readUntilUs) break;
    }
    // Started after the reads, so the messages checked below come from the lookup itself.
    platform::ScopedLogCapture logs;
    const int64_t answer = source->getPreviousSyncFrameTimeUs(c.askUs);
    if (c.expected == -2) {
        // Key frames every 15 frames at 30 fps.
        EXPECT_NEAR(500000, answer, 34000);
        // The interval rule could give the same 500000, so the log line is what proves that the
        // platform was asked.
        EXPECT_TRUE(logs.containsSubstring("SingleMediaSource", "getSyncFrameTime timeUs " + std::to_string(c.askUs)));
    } else if (c.expected == -1) {
        EXPECT_EQ(-1, answer);
        EXPECT_TRUE(logs.containsSubstring("SingleMediaSource", "couldn't find closest previous sync frame"));
    } else {
        // The tolerance is about one frame at 30 fps, far less than the 500 ms between key frames,
        // so a neighbouring key frame cannot pass.
        EXPECT_NEAR(c.expected, answer, 34000);
    }
    source->stop();
}

// Key frames lie about 500 ms apart. Reading to 1100000 passes the one near 1000000, so for 700000
// the previous one is 500000. Reading to 600000 leaves 500000 as the last one seen: 700000 is
// within one interval of it and gets 500000, but 1900000 is 1.4 s past it and gets -1, as does
// 700000 when the interval is missing.
INSTANTIATE_TEST_SUITE_P(
    Lookups, SingleVideoSourceSync,
    ::testing::Values(SyncCase{"Platform", true, true, 0, 700000, -2},
                      SyncCase{"SeenSyncAfter", false, true, 1100000, 700000, 500000},
                      SyncCase{"IntervalRule", false, true, 600000, 700000, 500000},
                      SyncCase{"NoInterval", false, false, 600000, 700000, -1},
                      SyncCase{"BeyondInterval", false, true, 600000, 1900000, -1}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

struct TrackEndCase {
    const char* name;
    const char* clip;
    const char* mime;
    double keptFraction;  // of the file's bytes
    int64_t itemEndMs;
    android::status_t end;
};

class SingleMediaSourceEnd : public ::testing::TestWithParam<TrackEndCase> {};

// The item's end decides how a track ends: short of it by more than a sample, the end of the file's samples is a
// read error; with the item's content all read, a read error after it is the track's end.
TEST_P(SingleMediaSourceEnd, TrackEndsAsTheItemNeedsIt) {
    const TrackEndCase& c = GetParam();
    std::string path = testsupport::testMedia(c.clip);
    if (c.keptFraction < 1.0) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keptFraction));
        // The case name keeps the two cases cut from the same clip from sharing a file.
        path = testsupport::tempDir() + "/" + c.name + "-" + c.clip;
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the extractor opens the path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The item names the uncut clip even when a shortened copy is read: the samples come from the
    // extractor's track, and the item supplies the end that the track is measured against.
    auto item = videoItem(c.clip, 0, c.itemEndMs);
    MediaExtractorWrapper extractor;
    ASSERT_TRUE(extractor.create(path, c.mime, 0, 0, -1));
    auto source = Source::Create(strncmp(c.mime, "video/", 6) == 0 ? Source::kSingleVideo : Source::kSingleAudio,
                                 {extractor.getTrack()}, item);
    source->setSpeedTimeGenerator(std::make_shared<SpeedTimeGenerator>(item));
    int64_t fileDurationUs = -1;
    // The container's length is handed over before start(), and only if the file states one.
    if (extractor.getFileMeta()->findInt64(android::kKeyDuration, &fileDurationUs)) {
        source->setContainerDurationUs(fileDurationUs);
    }
    ASSERT_EQ(android::OK, source->start());
    ReadOptions options;
    options.setSeekTo(0, ReadOptions::SEEK_PREVIOUS_SYNC);
    int samples = 0;
    android::status_t end = android::OK;
    // Only the first read carries the seek; later reads pass null and continue from there. The
    // loop leaves the final status in end.
    for (ReadOptions* first = &options;; first = nullptr) {
        MediaBufferBase* sample = nullptr;
        end = source->read(&sample, first);
        if (end != android::OK || sample == nullptr) break;
        sample->release();
        ++samples;
    }
    // Without this, a source that failed on its very first read would pass the cases that expect
    // ERROR_IO.
    EXPECT_GT(samples, 0);
    EXPECT_EQ(c.end, end);
    source->stop();
}

// The same data ends differently depending on the item. The whole h264_aac.mp4 ends normally for
// an item of 2000 ms but with ERROR_IO for one of 3000 ms. Half of the faststart clip is enough
// for 500 ms and not for 2000 ms; that clip can be cut because a faststart file has its index
// ahead of the samples, so the shortened copy still opens.
INSTANTIATE_TEST_SUITE_P(
    Ends, SingleMediaSourceEnd,
    ::testing::Values(TrackEndCase{"VideoToTheItemsEnd", "h264_aac.mp4", "video/", 1.0, 2000, android::ERROR_END_OF_STREAM},
                      TrackEndCase{"VideoShortOfTheItem", "h264_aac.mp4", "video/", 1.0, 3000, android::ERROR_IO},
                      TrackEndCase{"SoundToTheItemsEnd", "tone1k_10s.m4a", "audio/", 1.0, 10000,
                                   android::ERROR_END_OF_STREAM},
                      TrackEndCase{"SoundShortOfTheItem", "tone1k_10s.m4a", "audio/", 1.0, 10500, android::ERROR_IO},
                      TrackEndCase{"SoundShorterThanThePicture", "audio_short.mp4", "audio/", 1.0, 2000,
                                   android::ERROR_END_OF_STREAM},
                      TrackEndCase{"CutAfterTheItemsEnd", "h264_aac_faststart.mp4", "video/", 0.5, 500,
                                   android::ERROR_END_OF_STREAM},
                      TrackEndCase{"CutBeforeTheItemsEnd", "h264_aac_faststart.mp4", "video/", 0.5, 2000,
                                   android::ERROR_IO}),
    [](const ::testing::TestParamInfo<TrackEndCase>& info) { return std::string(info.param.name); });

TEST(Source, CreateRefusesUnknownKindsAndWrongTrackCounts) {
    auto item = videoItem("h264_aac.mp4", 0, 1000);
    platform::ScopedLogCapture logs;
    // The value 5 is no known kind, and the next call names a valid kind but gives it no track.
    // Both must return null instead of a source that cannot be read.
    EXPECT_EQ(nullptr, Source::Create(static_cast<Source::SourceType>(5), {}, item));
    EXPECT_EQ(nullptr, Source::Create(Source::kSingleVideo, {}, item));
    EXPECT_TRUE(logs.contains("Source", "[ZU M/M] Create failed"));
}

}  // namespace
}  // namespace single_media_source_test
}  // namespace ROVivazevazo
