/*
 * Checks what media extraction reports and delivers for short test clips, through the C++
 * extractor interfaces and through the NDK one. A test typically opens a clip, looks up a track by
 * MIME prefix, starts its source and reads samples until a status other than OK comes back. Many
 * of the damage tests load a clip into memory, patch or cut its bytes, write the result to the
 * temporary directory and open that copy. Most expected numbers rest on one clip with 60 video
 * frames at 30 fps, a sync sample every 15 frames, and 48 kHz AAC audio.
 */
#include <datasource/DataSourceFactory.h>
#include <media/IMediaExtractor.h>
#include <media/NdkMediaExtractor.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <vector>

#include "support/LargestAllocation.h"
#include "support/TestSupport.h"

namespace extractor_test {

using namespace android;

namespace {

// One frame at 30 fps, 1000000 / 30 rounded down. Multiples drift slightly: 59 frames give 1966647
// instead of 1966667, which the 1000 us tolerances in the tests absorb.
constexpr int64_t kFrameUs = 33333;
constexpr int64_t kDurationToleranceUs = 60000;

// Null stands for a failure of either stage, the data source or the extractor, so the bad-input
// tests need only one comparison.
sp<IMediaExtractor> openPath(const std::string& path) {
    sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str());
    return source == nullptr ? nullptr : MediaExtractorFactory::CreateFromService(source);
}

// Compares exactly six characters without regard to case, so a prefix has to be six long, as
// "video/" and "audio/" are. The first match wins. -1 means no match, and tests that cast the
// result straight to an index count on a clip that has such a track.
int findTrack(const sp<IMediaExtractor>& ex, const char* prefix) {
    for (size_t i = 0; i < ex->countTracks(); ++i) {
        const char* mime;
        sp<MetaData> meta = ex->getTrackMetaData(i);
        // `mime` is uninitialised until findCString succeeds, so the lookup has to stay on the
        // left of the &&.
        if (meta->findCString(kKeyMIMEType, &mime) && strncasecmp(mime, prefix, 6) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// One row of expectations. A nonzero `width` also selects the video branch of the test; with width
// 0 the audio track is looked up and the picture fields are not compared.
struct ClipCase {
    const char* file;
    const char* containerMime;
    const char* trackMime;  // of the first video track, else the first audio track
    int64_t durationUs;
    int csdCount;
    int32_t width;      // video only
    int32_t rotation;
    int32_t bits;
    int32_t standard;   // "color-standard" of the format, 0 when none
    int32_t transfer;
    int32_t channels;   // audio only
    int32_t sampleRate;
};

class ExtractorClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ExtractorClip, DescribesTheTrack) {
    const ClipCase& c = GetParam();
    sp<IMediaExtractor> ex = openPath(testsupport::testMedia(c.file));
    ASSERT_NE(ex, nullptr);
    const char* mime;
    sp<MetaData> fileMeta = ex->getMetaData();
    ASSERT_TRUE(fileMeta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, c.containerMime);
    // The same clip can be listed twice this way: h264_aac.mp4 has one row with width 320 for its
    // video and one with width 0 for its audio.
    int track = findTrack(ex, c.width ? "video/" : "audio/");
    ASSERT_GE(track, 0);
    sp<MetaData> meta = ex->getTrackMetaData(static_cast<size_t>(track));
    ASSERT_TRUE(meta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, c.trackMime);
    int64_t durationUs = 0;
    EXPECT_TRUE(meta->findInt64(kKeyDuration, &durationUs));
    EXPECT_NEAR(durationUs, c.durationUs, kDurationToleranceUs);

    sp<AMessage> format;
    ASSERT_EQ(convertMetaDataToMessage(meta, &format), OK);
    // Counts the consecutive keys csd-0, csd-1 and so on, stopping at the first gap. An AVC track
    // carries its SPS and PPS in two buffers and so gives 2; raw PCM has no csd-0 and gives 0.
    int csd = 0;
    while (format->contains(("csd-" + std::to_string(csd)).c_str())) ++csd;
    EXPECT_EQ(csd, c.csdCount);
    int32_t v = 0;
    if (c.width) {
        EXPECT_TRUE(format->findInt32("width", &v));
        EXPECT_EQ(v, c.width);
        EXPECT_TRUE(meta->findInt32(kKeyRotation, &v));
        EXPECT_EQ(v, c.rotation);
        EXPECT_TRUE(format->findInt32("bits-per-sample", &v));
        EXPECT_EQ(v, c.bits);
        int32_t l, t, r, b;
        EXPECT_TRUE(meta->findRect(kKeyCropRect, &l, &t, &r, &b));
        // The crop rectangle's right edge is inclusive: 0 to 319 is 320 pixels wide, hence the +
        // 1.
        EXPECT_EQ(r - l + 1, c.width);
        // Colour keys may be absent, and the lookup's result is ignored here. Without this reset
        // `v` would still hold the bit depth from above instead of the table's 0 for "none".
        v = 0;
        format->findInt32("color-standard", &v);
        EXPECT_EQ(v, c.standard);
        v = 0;
        format->findInt32("color-transfer", &v);
        EXPECT_EQ(v, c.transfer);
        sp<ABuffer> csd0;
        ASSERT_TRUE(format->findBuffer("csd-0", &csd0));
        // The size has to be known before the comparison below reads four bytes, so this check
        // ends the test rather than letting it go on.
        ASSERT_GE(csd0->size(), 4u);
        EXPECT_EQ(memcmp(csd0->data(), "\0\0\0\1", 4), 0) << "parameter sets in start-code form";
    } else {
        EXPECT_TRUE(format->findInt32("channel-count", &v));
        EXPECT_EQ(v, c.channels);
        EXPECT_TRUE(format->findInt32("sample-rate", &v));
        EXPECT_EQ(v, c.sampleRate);
    }
}

// Fields are positional, in the order of ClipCase. The two 10-bit HEVC rows share colour standard
// 6 and differ only in the transfer, 6 against 7, so a mix-up of the two transfers shows up.
INSTANTIATE_TEST_SUITE_P(
    Clips, ExtractorClip,
    ::testing::Values(
        ClipCase{"h264_aac.mp4", "video/mp4", "video/avc", 2000000, 2, 320, 0, 8, 1, 3, 0, 0},
        ClipCase{"h264_rot90.mp4", "video/mp4", "video/avc", 1000000, 2, 320, 90, 8, 0, 0, 0, 0},
        ClipCase{"hevc_main.mp4", "video/mp4", "video/hevc", 1000000, 1, 320, 0, 8, 0, 0, 0, 0},
        ClipCase{"hevc_pq10.mp4", "video/mp4", "video/hevc", 1000000, 1, 320, 0, 10, 6, 6, 0, 0},
        ClipCase{"hevc_hlg10.mp4", "video/mp4", "video/hevc", 1000000, 1, 320, 0, 10, 6, 7, 0, 0},
        ClipCase{"fragmented.mp4", "video/mp4", "video/avc", 1000000, 2, 320, 0, 8, 0, 0, 0, 0},
        ClipCase{"h264_aac.mp4", "video/mp4", "audio/mp4a-latm", 2000000, 1, 0, 0, 0, 0, 0, 2, 48000},
        ClipCase{"aac_51.m4a", "audio/mp4", "audio/mp4a-latm", 1000000, 1, 0, 0, 0, 0, 0, 6, 48000},
        ClipCase{"mp3_mono44.mp3", "audio/mpeg", "audio/mpeg", 1000000, 0, 0, 0, 0, 0, 0, 1, 44100},
        ClipCase{"vorbis_stereo48.ogg", "audio/ogg", "audio/vorbis", 1000000, 2, 0, 0, 0, 0, 0, 2, 48000},
        ClipCase{"opus_stereo.ogg", "audio/ogg", "audio/opus", 1000000, 3, 0, 0, 0, 0, 0, 2, 48000},
        ClipCase{"flac_stereo.flac", "audio/flac", "audio/flac", 1000000, 1, 0, 0, 0, 0, 0, 2, 44100},
        ClipCase{"pcm_stereo.wav", "audio/x-wav", "audio/raw", 1000000, 0, 0, 0, 0, 0, 0, 2, 48000}));

// What a full pass over a track produced. `end` is the status that stopped the reading, not an
// overall success flag.
struct ReadResult {
    int samples = 0;
    int syncs = 0;
    // A set folds duplicates, so a size equal to `samples` proves the times distinct. It is also
    // sorted, so begin() and rbegin() are the earliest and latest times whatever order the samples
    // came in.
    std::set<int64_t> times;
    // Stays true only while every sample begins with a start code. It is also true when no sample
    // was read, so check `samples` with it; for audio it has no meaning.
    bool startCodes = true;
    status_t end = OK;
};

// Reads until the source returns something other than OK, releasing each buffer before the next
// read. `first` is passed to the first read only. The source must already be started, and reading
// goes on from wherever it stands.
ReadResult readAll(const sp<IMediaSource>& source, MediaTrack::ReadOptions* first = nullptr) {
    ReadResult r;
    for (;;) {
        MediaBufferBase* buffer = nullptr;
        r.end = source->read(&buffer, first);
        // A seek request left in place would be repeated by the next read, and the loop would keep
        // landing on the same sample without reaching the end.
        first = nullptr;
        if (r.end != OK) break;
        ++r.samples;
        int32_t sync = 0;
        if (buffer->meta_data().findInt32(kKeyIsSyncFrame, &sync) && sync) ++r.syncs;
        // Samples without a time all fall on -1, which shows up as a first time below 0 or as
        // fewer distinct times than samples.
        int64_t t = -1;
        buffer->meta_data().findInt64(kKeyTime, &t);
        r.times.insert(t);
        // The valid bytes start at the range offset, not necessarily at the start of the
        // allocation.
        const auto* d = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
        // The length test comes before memcmp so that a short sample is not read past its end.
        // More than four bytes are required, so a bare start code with no payload fails too.
        r.startCodes = r.startCodes && buffer->range_length() > 4 && memcmp(d, "\0\0\0\1", 4) == 0;
        buffer->release();
    }
    return r;
}

TEST(ExtractorRead, EverySampleOnceWithSyncFlagsAndStartCodes) {
    sp<IMediaExtractor> ex = openPath(testsupport::testMedia("h264_aac.mp4"));
    ASSERT_NE(ex, nullptr);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    ReadResult r = readAll(video);
    EXPECT_EQ(r.end, ERROR_END_OF_STREAM);
    EXPECT_EQ(r.samples, 60);
    EXPECT_EQ(r.syncs, 4);  // a key frame every 15 frames
    // 60 distinct times for 60 samples: none is delivered twice under the same time.
    EXPECT_EQ(r.times.size(), 60u);
    EXPECT_EQ(*r.times.begin(), 0);
    EXPECT_NEAR(*r.times.rbegin(), 59 * kFrameUs, 1000);
    EXPECT_TRUE(r.startCodes);
    EXPECT_EQ(video->stop(), OK);
}

// Covers two promises about buffers. One that was altered and released must not leak its changes
// into the next sample, and one still held must keep its data and metadata after the source and
// extractor are dropped.
TEST(ExtractorRead, ReusedBuffersComeBackCleanAndOutliveTheirSource) {
    sp<IMediaExtractor> ex = openPath(testsupport::testMedia("h264_aac.mp4"));
    ASSERT_NE(ex, nullptr);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    MediaBufferBase* buffer = nullptr;
    ASSERT_EQ(video->read(&buffer), OK);
    // What a reader leaves on a buffer does not reach the next sample.
    buffer->meta_data().setInt32('rdr ', 7);
    // Moves the range two bytes in. If the buffer were reused without a reset, the next sample
    // would show offset 2 and a length below its size, which the checks after the second read look
    // for.
    buffer->set_range(2, buffer->range_length() - 2);
    buffer->release();
    ASSERT_EQ(video->read(&buffer), OK);
    EXPECT_FALSE(buffer->meta_data().hasData('rdr '));
    EXPECT_FALSE(buffer->meta_data().hasData(kKeyIsSyncFrame));  // the second frame is no key frame
    EXPECT_EQ(buffer->range_offset(), 0u);
    EXPECT_EQ(buffer->range_length(), buffer->size());
    EXPECT_EQ(memcmp(buffer->data(), "\0\0\0\1", 4), 0);
    // A buffer still held when its source is stopped and gone stays whole.
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(buffer->data()),
                                     static_cast<const uint8_t*>(buffer->data()) + buffer->range_length());
    int64_t before = -1;
    EXPECT_TRUE(buffer->meta_data().findInt64(kKeyTime, &before));
    EXPECT_GT(before, 0);
    // `buffer` is held on purpose through stop() and the clearing of both references. The bytes
    // and time saved above are what it is compared with afterwards.
    EXPECT_EQ(video->stop(), OK);
    video.clear();
    ex.clear();
    int64_t t = -1;
    EXPECT_TRUE(buffer->meta_data().findInt64(kKeyTime, &t));
    EXPECT_EQ(t, before);
    EXPECT_EQ(memcmp(buffer->data(), bytes.data(), bytes.size()), 0);
    // This release comes after the source is gone, so it also exercises handing back a buffer with
    // no live reference to its source here.
    buffer->release();
}

// A seek request and the sync sample it should reach. The clip's sync samples lie at 0, 500000,
// 1000000 and 1500000 us.
struct SeekCase {
    int64_t timeUs;
    MediaTrack::ReadOptions::SeekMode mode;
    int64_t expectedUs;
};

class ExtractorSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(ExtractorSeek, LandsOnTheSyncSampleTheModePicks) {
    sp<IMediaExtractor> ex = openPath(testsupport::testMedia("h264_aac.mp4"));
    ASSERT_NE(ex, nullptr);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    // Read a little first, so the seek moves back as well as forward.
    MediaBufferBase* buffer = nullptr;
    ASSERT_EQ(video->read(&buffer), OK);
    buffer->release();
    MediaTrack::ReadOptions options;
    // Setting the option moves nothing by itself; the seek happens in the read that receives these
    // options.
    options.setSeekTo(GetParam().timeUs, GetParam().mode);
    ASSERT_EQ(video->read(&buffer, &options), OK);
    int64_t t = -1;
    int32_t sync = 0;
    EXPECT_TRUE(buffer->meta_data().findInt64(kKeyTime, &t));
    EXPECT_TRUE(buffer->meta_data().findInt32(kKeyIsSyncFrame, &sync));
    EXPECT_EQ(sync, 1);
    EXPECT_NEAR(t, GetParam().expectedUs, 1000);
    buffer->release();
    // The seek is done by that read only.
    options.clearSeekTo();
    ASSERT_EQ(video->read(&buffer, &options), OK);
    buffer->meta_data().findInt64(kKeyTime, &t);
    // The sample after the sync sample may carry a time somewhat before it, since samples need not
    // come in time order. The bound allows three frames: after a landing at 500000, anything above
    // 400001 passes.
    EXPECT_GT(t, GetParam().expectedUs - 3 * kFrameUs);
    buffer->release();
}

using Mode = MediaTrack::ReadOptions;
// From 600000 the previous sync sample is 500000 and the next is 1000000; the closest is 500000,
// 100000 away against 400000. From 900000 the distances swap and 1000000 wins. A target that is
// itself a sync sample stays where it is in either direction, and one past the end, 5000000, falls
// back to the last sync sample.
INSTANTIATE_TEST_SUITE_P(Modes, ExtractorSeek,
                         ::testing::Values(SeekCase{600000, Mode::SEEK_PREVIOUS_SYNC, 500000},
                                           SeekCase{600000, Mode::SEEK_NEXT_SYNC, 1000000},
                                           SeekCase{600000, Mode::SEEK_CLOSEST_SYNC, 500000},
                                           SeekCase{900000, Mode::SEEK_CLOSEST_SYNC, 1000000},
                                           SeekCase{1500000, Mode::SEEK_PREVIOUS_SYNC, 1500000},
                                           SeekCase{0, Mode::SEEK_NEXT_SYNC, 0},
                                           SeekCase{5000000, Mode::SEEK_PREVIOUS_SYNC, 1500000}));

// A file that cannot be opened gives an empty vector, not an error, which is why several callers
// assert that the result is not empty before they use it.
std::vector<char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, destroyed at the end of its statement, so the data is flushed and the
// file closed before the path is returned and opened by a test. A file of the same name is
// replaced.
std::string writeFile(const std::string& name, const std::vector<char>& bytes) {
    std::string path = testsupport::tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The clip sits between 1000 bytes of filler in front and 777 behind. The sample offsets stored in
// the clip count from its own start, so reading works only if the source adds 1000 to each
// position.
TEST(ExtractorRead, ByDescriptorRangeInsideALargerFile) {
    std::vector<char> clip = fileBytes(testsupport::testMedia("h264_aac.mp4"));
    ASSERT_FALSE(clip.empty());
    std::vector<char> wrapped(1000, 'x');
    wrapped.insert(wrapped.end(), clip.begin(), clip.end());
    wrapped.insert(wrapped.end(), 777, 'y');
    std::string path = writeFile("wrapped.bin", wrapped);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    sp<DataSource> source =
        DataSourceFactory::getInstance()->CreateFromFd(fd, 1000, static_cast<int64_t>(clip.size()));
    close(fd);  // the source keeps its own descriptor
    ASSERT_NE(source, nullptr);
    off64_t size = 0;
    EXPECT_EQ(source->getSize(&size), OK);
    // The size has to be that of the range. The whole file is 1777 bytes longer.
    EXPECT_EQ(size, static_cast<off64_t>(clip.size()));
    sp<IMediaExtractor> ex = MediaExtractorFactory::Create(source);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->countTracks(), 2u);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    EXPECT_EQ(readAll(video).samples, 60);
    sp<IMediaSource> audio = ex->getTrack(static_cast<size_t>(findTrack(ex, "audio/")));
    ASSERT_EQ(audio->start(), OK);
    ReadResult a = readAll(audio);
    // 96000 samples / 1024 is 93.75 frames, so 90 leaves a little room while still catching a
    // track that stops early.
    EXPECT_GT(a.samples, 90);  // 2 s of 1024-sample frames at 48 kHz
    EXPECT_EQ(a.end, ERROR_END_OF_STREAM);
}

// Bad files, bad paths and a null source all have to come back as null pointers. The last part
// accepts a damaged file that opens, as long as reading it comes to an end.
TEST(ExtractorBadInput, GivesErrorsNotCrashes) {
    std::vector<char> clip = fileBytes(testsupport::testMedia("h264_aac.mp4"));
    // Half of this clip is expected not to open at all, while half of the faststart clip in
    // ExtractorFileEnd opens and fails only once its samples run out.
    std::vector<char> half(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() / 2));
    EXPECT_EQ(openPath(writeFile("truncated.mp4", half)), nullptr);
    EXPECT_EQ(openPath(writeFile("empty.mp4", {})), nullptr);
    std::string text = "this is not a media file at all, only some words of text\n";
    EXPECT_EQ(openPath(writeFile("text.mp4", std::vector<char>(text.begin(), text.end()))), nullptr);
    EXPECT_EQ(DataSourceFactory::getInstance()->CreateFromURI(nullptr, "/no/such/file.mp4"), nullptr);
    EXPECT_EQ(DataSourceFactory::getInstance()->CreateFromURI(nullptr, "http://host/clip.mp4"), nullptr);
    EXPECT_EQ(DataSourceFactory::getInstance()->CreateFromFd(-1, 0, 10), nullptr);
    EXPECT_EQ(MediaExtractorFactory::Create(nullptr), nullptr);

    // A file whose index survives but whose samples were cut: reads end with a status.
    std::vector<char> cut = fileBytes(testsupport::testMedia("fragmented.mp4"));
    // Multiplying before dividing keeps the integer result close to two thirds; 2 / 3 on its own
    // would be 0.
    cut.resize(cut.size() * 2 / 3);
    sp<IMediaExtractor> ex = openPath(writeFile("cut.mp4", cut));
    // Refusing the cut file and opening it with no tracks are both acceptable outcomes, so the
    // reads are checked only when there is a track.
    if (ex != nullptr && ex->countTracks() > 0) {
        sp<IMediaSource> track = ex->getTrack(0);
        ASSERT_EQ(track->start(), OK);
        // readAll leaves its loop only on a status other than OK, so merely getting here shows
        // that the reads do not go on forever.
        EXPECT_NE(readAll(track).end, OK);
    }
    // A track index far out of range gives null. The conditional keeps the check valid when the
    // cut file did not open.
    EXPECT_EQ(ex == nullptr ? nullptr : ex->getTrack(99), nullptr);
}

struct FileEndCase {
    const char* clip;
    double keptFraction;  // of the file's bytes
    status_t end;         // of every track
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter, so it must stay in the namespace of FileEndCase.
void PrintTo(const FileEndCase& c, std::ostream* os) { *os << c.clip << ", " << c.keptFraction << " of its bytes"; }

class ExtractorFileEnd : public ::testing::TestWithParam<FileEndCase> {};

// A track whose file ends before the samples its index lists is a read error; a whole file ends every track
// normally, whatever its tracks' lengths or its container.
TEST_P(ExtractorFileEnd, TracksEndAsTheBytesAllow) {
    const FileEndCase& c = GetParam();
    std::vector<char> bytes = fileBytes(testsupport::testMedia(c.clip));
    ASSERT_FALSE(bytes.empty());
    // The conversion back to size_t rounds down, and a fraction of 1.0 leaves the bytes as they
    // are.
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * c.keptFraction));
    // The clip name goes last to keep its extension. Cases on the same clip share one file, which
    // each of them rewrites before opening it.
    sp<IMediaExtractor> ex = openPath(writeFile(std::string("end-") + c.clip, bytes));
    ASSERT_NE(ex, nullptr);
    ASSERT_GT(ex->countTracks(), 0u);
    for (size_t i = 0; i < ex->countTracks(); ++i) {
        sp<IMediaSource> track = ex->getTrack(i);
        ASSERT_EQ(track->start(), OK);
        ReadResult r = readAll(track);
        // Even in a cut file each track has to deliver something first, so an error on the very
        // first read would not pass for a correct ending.
        EXPECT_GT(r.samples, 0) << "track " << i;
        EXPECT_EQ(r.end, c.end) << "track " << i;
        // The end stays what it is when read again.
        MediaBufferBase* buffer = nullptr;
        EXPECT_EQ(track->read(&buffer), c.end) << "track " << i;
        EXPECT_EQ(track->stop(), OK);
    }
}

// Only the faststart clip is cut, because its index comes before the media data and survives the
// cut. At 0.9 the loss is small, yet both the audio and the video track must still report it.
INSTANTIATE_TEST_SUITE_P(
    Files, ExtractorFileEnd,
    ::testing::Values(FileEndCase{"h264_aac_faststart.mp4", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"h264_aac_faststart.mp4", 0.5, ERROR_IO},
                      FileEndCase{"h264_aac_faststart.mp4", 0.9, ERROR_IO},
                      FileEndCase{"h264_aac.mp4", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"audio_short.mp4", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"audio_short.mkv", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"fragmented.mp4", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"h264_aac.ts", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"mp3_mono44.mp3", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"aac_51.m4a", 1.0, ERROR_END_OF_STREAM},
                      FileEndCase{"hevc_main.mp4", 1.0, ERROR_END_OF_STREAM}));

// The parameter is the fraction of the file left after the cut; 0.0 empties it.
class ExtractorFileCutWhileRead : public ::testing::TestWithParam<double> {};

// A file cut or emptied while a track is read: the samples already buffered come, then a read error.
TEST_P(ExtractorFileCutWhileRead, EndsWithAReadError) {
    constexpr int kSamplesBeforeTheCut = 3;
    std::vector<char> bytes = fileBytes(testsupport::testMedia("h264_aac_faststart.mp4"));
    ASSERT_FALSE(bytes.empty());
    const std::string path = writeFile("cut-while-read.mp4", bytes);
    sp<IMediaExtractor> ex = openPath(path);
    ASSERT_NE(ex, nullptr);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    for (int i = 0; i < kSamplesBeforeTheCut; ++i) {
        MediaBufferBase* buffer = nullptr;
        ASSERT_EQ(video->read(&buffer), OK);
        buffer->release();
    }
    // truncate() changes the existing file in place, so a source that already has it open sees the
    // shorter length. Deleting or replacing the file would leave an open descriptor with the old
    // contents.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(static_cast<double>(bytes.size()) * GetParam())), 0);
    ReadResult r = readAll(video);
    // At least one of the clip's 60 samples must be missing. The three read before the cut are
    // added because readAll counts only what follows them.
    EXPECT_LT(r.samples + kSamplesBeforeTheCut, 60);
    EXPECT_EQ(r.end, ERROR_IO);
}

INSTANTIATE_TEST_SUITE_P(KeptFractions, ExtractorFileCutWhileRead, ::testing::Values(0.5, 0.0));

// Big-endian, as MP4 stores its integers: the bytes 00 00 01 00 give 256. The uint8_t view matters
// because char may be signed, and a byte such as 0x80 would then spread ones into the higher bits.
// Four bytes from `at` must exist.
uint32_t be32At(const std::vector<char>& file, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The offset of the body of the first box of `type`, looking inside the boxes that hold sample tables; 0 when
// there is none. 32-bit box sizes, as the tests' clips have.
size_t firstBoxBody(const std::vector<char>& file, size_t from, size_t to, const char* type) {
    // Only these types are searched inside. A box nested in any other type is not found until that
    // type is added here.
    static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "stbl", "moof", "traf"};
    for (size_t at = from; at + 8 <= to;) {
        const size_t size = be32At(file, at);
        // A size below 8 could not cover its own header, and a size of 0 would keep the loop in
        // place. Comparing with `to - at` instead of adding to `at` avoids an overflow.
        if (size < 8 || size > to - at) return 0;
        const std::string name(file.data() + at + 4, 4);
        // The body follows four bytes of size and four of type. A match therefore lies at 8 or
        // later, which leaves 0 free to mean "not found".
        if (name == type) return at + 8;
        if (kContainers.count(name) != 0) {
            // An inner result of 0 must not end the search, since a later sibling, such as a
            // second 'trak', may hold the box.
            if (const size_t inner = firstBoxBody(file, at + 8, at + size, type)) return inner;
        }
        at += size;
    }
    return 0;
}

// Overwrites fields of one box in a clip. `name` becomes both the output file name and the
// GoogleTest case name, so it may hold only characters GoogleTest accepts there and has to be
// unique.
struct SampleTableCase {
    const char* name;
    const char* clip;
    const char* box;
    std::vector<std::pair<size_t, uint32_t>> fields;  // offset in the box body, new value
};

class ExtractorSampleTables : public ::testing::TestWithParam<SampleTableCase> {};

// Counts that claim more entries than their box holds, or more samples than the file has bytes, are refused
// before the demuxer sizes an index or a table by them.
TEST_P(ExtractorSampleTables, CountsPastTheFileAreRefusedWithoutAllocatingForThem) {
    const SampleTableCase& c = GetParam();
    std::vector<char> file = fileBytes(testsupport::testMedia(c.clip));
    const size_t body = firstBoxBody(file, 0, file.size(), c.box);
    ASSERT_NE(body, 0u);
    for (const auto& [offset, value] : c.fields) {
        // Writes the value most significant byte first: 1 << 26 becomes 04 00 00 00. The file's
        // length and the box sizes stay as they were, so only the claimed count is false.
        for (int i = 0; i < 4; ++i) file[body + offset + size_t(i)] = char(value >> (24 - 8 * i));
    }
    const std::string path = writeFile(std::string(c.name) + ".mp4", file);
    // Created after the clip has been loaded and written, right before the open, so that the
    // test's own file handling stays outside its scope.
    testsupport::LargestAllocation largest;
    EXPECT_EQ(openPath(path), nullptr);
    if (testsupport::LargestAllocation::available()) {
        // The limit is 64 MiB, or 2^26 bytes. One four-byte entry per claimed sample would need
        // 256 MiB, and 128 MiB for the case with half the count. Where the measurement is not
        // available, only the refusal is checked.
        EXPECT_LT(largest.bytes(), size_t{64} << 20);
    }
}

constexpr uint32_t kManySamples = 1u << 26;

// Offsets count from the box body, whose first four bytes are version and flags. In 'trun' and
// 'stco' the count follows at 4; in 'stsz' the common sample size is at 4 and the count at 8. A
// common size of 1 means that no sizes are listed, so that count cannot be checked against the box
// length, only against the file.
INSTANTIATE_TEST_SUITE_P(
        Cases, ExtractorSampleTables,
        ::testing::Values(
                SampleTableCase{"FragmentRunPastItsBox", "fragmented.mp4", "trun", {{4, kManySamples}}},
                // Only a data offset: the samples take the fragment's default size, none is listed.
                SampleTableCase{"FragmentSamplesPastTheFile", "fragmented.mp4", "trun", {{0, 1}, {4, kManySamples}}},
                // Under the demuxer's own limit on size tables, which refuses 2^26 entries.
                SampleTableCase{"SampleSizesPastTheBox", "h264_aac.mp4", "stsz", {{8, kManySamples / 2}}},
                SampleTableCase{"OneSizeSamplesPastTheFile", "h264_aac.mp4", "stsz", {{4, 1}, {8, kManySamples}}},
                SampleTableCase{"ChunkOffsetsPastTheBox", "h264_aac.mp4", "stco", {{4, kManySamples}}}),
        [](const ::testing::TestParamInfo<SampleTableCase>& info) { return std::string(info.param.name); });

// Writes in the byte order be32At reads. It replaces four existing bytes and does not extend the
// file.
void setBe32(std::vector<char>* file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*file)[at + size_t(i)] = char(value >> (24 - 8 * i));
}

// Calls `visit` with the body offset of every box of `type`, inside the boxes that hold sample tables too.
void forEachBoxBody(const std::vector<char>& file, size_t from, size_t to, const char* type,
                    const std::function<void(size_t)>& visit) {
    // Unlike the list in firstBoxBody, this one includes 'edts', needed to reach 'elst', and
    // leaves out the fragment boxes 'moof' and 'traf'.
    static const std::set<std::string> kContainers = {"moov", "trak", "mdia", "minf", "stbl", "edts"};
    for (size_t at = from; at + 8 <= to;) {
        const size_t size = be32At(file, at);
        // A malformed size ends the walk at this level only; boxes already visited stay visited,
        // and the caller's level goes on with its next box.
        if (size < 8 || size > to - at) return;
        const std::string name(file.data() + at + 4, 4);
        // `size` was read before the visit, so `visit` may change bytes in a box body through its
        // own pointer to the file. It must not resize the file, as `to` was fixed beforehand.
        if (name == type) visit(at + 8);
        if (kContainers.count(name) != 0) forEachBoxBody(file, at + 8, at + size, type, visit);
        at += size;
    }
}

void cutAtHalf(std::vector<char>* file) { file->resize(file->size() / 2); }

// The file's, the tracks' and the edits' durations (version 0 boxes) doubled; the samples stay.
void claimTwiceTheDuration(std::vector<char>* file) {
    // Doubles in 32 bits, so a duration of 2^31 or more would wrap; the short clips stay far below
    // that.
    auto twice = [file](size_t at) { setBe32(file, at, be32At(*file, at) * 2); };
    // In version 0 the body holds flags, creation time, modification time and time scale, four
    // bytes each, which puts the duration at 16. The same layout holds for 'mdhd'.
    forEachBoxBody(*file, 0, file->size(), "mvhd", [&](size_t body) { twice(body + 16); });
    // The track header has the track id at 12 and a reserved word at 16, so its duration comes
    // four bytes later than in the other two headers.
    forEachBoxBody(*file, 0, file->size(), "tkhd", [&](size_t body) { twice(body + 20); });
    forEachBoxBody(*file, 0, file->size(), "mdhd", [&](size_t body) { twice(body + 16); });
    // The entry count is at 4 and the entries start at 8, 12 bytes each with the segment duration
    // first: entry 0 is at 8, entry 1 at 20.
    forEachBoxBody(*file, 0, file->size(), "elst", [&](size_t body) {
        for (uint32_t i = 0; i < be32At(*file, body + 4); ++i) twice(body + 8 + 12 * i);
    });
}

// A quarter of the way into the first track, one sample claims 2 GB.
void claimAHugeSample(std::vector<char>* file) {
    constexpr uint32_t kHugeSampleBytes = 0x7fffffff;
    const size_t body = firstBoxBody(*file, 0, file->size(), "stsz");
    // A file without the box stays untouched.
    if (body == 0) return;
    // The listed sizes start at 12, after flags, common size and count. With 60 samples, 60 / 4
    // picks entry 15, whose size is at 12 + 4 * 15 = 72 in the body.
    setBe32(file, body + 12 + 4 * (be32At(*file, body + 8) / 4), kHugeSampleBytes);
}

// `damage` edits the clip in memory before it is written. Video and audio have separate expected
// endings because damage to one track's index need not shorten the other.
struct StatedEndCase {
    const char* name;
    const char* clip;
    void (*damage)(std::vector<char>*);
    status_t videoEnd;
    status_t audioEnd;
};

class ExtractorStatedEnd : public ::testing::TestWithParam<StatedEndCase> {};

// A track whose samples end more than a sample before the end its container states (its own, or the file's
// where the file claims more than every track) ends with a read error, whatever cut it short.
TEST_P(ExtractorStatedEnd, TracksShortOfTheirStatedEndEndWithAReadError) {
    const StatedEndCase& c = GetParam();
    std::vector<char> bytes = fileBytes(testsupport::testMedia(c.clip));
    ASSERT_FALSE(bytes.empty());
    c.damage(&bytes);
    sp<IMediaExtractor> ex = openPath(writeFile(std::string(c.name) + "-" + c.clip, bytes));
    ASSERT_NE(ex, nullptr);
    // Looks the tracks up by type instead of by index, so the expectations do not depend on the
    // order in which a container lists them.
    for (const auto& [prefix, end] : {std::make_pair("video/", c.videoEnd), std::make_pair("audio/", c.audioEnd)}) {
        const int index = findTrack(ex, prefix);
        ASSERT_GE(index, 0) << prefix;
        sp<IMediaSource> track = ex->getTrack(static_cast<size_t>(index));
        ASSERT_EQ(track->start(), OK);
        ReadResult r = readAll(track);
        EXPECT_GT(r.samples, 0) << prefix;
        EXPECT_EQ(r.end, end) << prefix;
        EXPECT_EQ(track->stop(), OK);
    }
}

// The first two rows leave both tracks short of their stated ends. The last damages only the
// video's size table, so the audio has to end normally beside it.
INSTANTIATE_TEST_SUITE_P(
        Cases, ExtractorStatedEnd,
        ::testing::Values(
                // Its index is at the end, its tracks state their ends in tags, the file its duration.
                StatedEndCase{"MatroskaCutAtHalf", "h264_aac.mkv", cutAtHalf, ERROR_IO, ERROR_IO},
                StatedEndCase{"HeadersClaimTwiceTheSamples", "h264_aac.mp4", claimTwiceTheDuration, ERROR_IO, ERROR_IO},
                // libavformat drops the video's sample table from that sample on.
                StatedEndCase{"IndexDroppedAtAHugeSample", "h264_aac.mp4", claimAHugeSample, ERROR_IO,
                              ERROR_END_OF_STREAM}),
        [](const ::testing::TestParamInfo<StatedEndCase>& info) { return std::string(info.param.name); });

// Either the header box is hidden under another type or its track id is replaced. When `renamedTo`
// is set, `trackId` is ignored.
struct TrackHeaderCase {
    const char* name;
    const char* clip;
    const char* renamedTo;  // the first 'tkhd' box's new type, or null to keep it
    uint32_t trackId;        // with the box kept: its track id (version 0)
};

class ExtractorTrackHeader : public ::testing::TestWithParam<TrackHeaderCase> {};

// A track without its header, or whose id libavformat cannot hold, is refused before libavformat parses the file
// (which spends seconds on such a fragmented file).
TEST_P(ExtractorTrackHeader, ATrackWithoutAnUsableHeaderIsRefused) {
    constexpr size_t kTypeBeforeBody = 4;
    // Version and flags, creation time and modification time take four bytes each before the id.
    constexpr size_t kVersion0TrackIdAt = 12;
    const TrackHeaderCase& c = GetParam();
    std::vector<char> file = fileBytes(testsupport::testMedia(c.clip));
    const size_t body = firstBoxBody(file, 0, file.size(), "tkhd");
    ASSERT_NE(body, 0u);
    if (c.renamedTo != nullptr) {
        // The new name is also four characters long, so no box moves and sample offsets stay
        // valid. Only the lookup of 'tkhd' fails.
        memcpy(&file[body - kTypeBeforeBody], c.renamedTo, 4);
    } else {
        // Version 1 stores 64-bit times, which would move the id; writing at 12 would then damage
        // a time instead.
        ASSERT_EQ(file[body], 0) << "a version 0 track header";
        setBe32(&file, body + kVersion0TrackIdAt, c.trackId);
    }
    EXPECT_EQ(openPath(writeFile(std::string(c.name) + ".mp4", file)), nullptr);
}

// 0x80000000 is the first value past the largest signed 32-bit integer, and 0xFFFFFFFF is the
// largest id the field can hold.
INSTANTIATE_TEST_SUITE_P(
        Cases, ExtractorTrackHeader,
        ::testing::Values(TrackHeaderCase{"FragmentedWithoutHeader", "fragmented.mp4", "tkhl", 0},
                          TrackHeaderCase{"WithoutHeader", "h264_aac.mp4", "free", 0},
                          TrackHeaderCase{"FragmentedIdPastTheIntRange", "fragmented.mp4", nullptr, 0x80000000u},
                          TrackHeaderCase{"IdOfAllOnes", "h264_aac.mp4", nullptr, 0xFFFFFFFFu}),
        [](const ::testing::TestParamInfo<TrackHeaderCase>& info) { return std::string(info.param.name); });

// Reads that reach a source, counted.
class CountingSource : public DataSource {
public:
    explicit CountingSource(const sp<DataSource>& inner) : mInner(inner) {}
    status_t initCheck() const override { return mInner->initCheck(); }
    ssize_t readAt(off64_t offset, void* data, size_t size) override {
        // Counts calls, not bytes, and counts them before forwarding, so a failing read is
        // included.
        ++mReads;
        return mInner->readAt(offset, data, size);
    }
    status_t getSize(off64_t* size) override { return mInner->getSize(size); }
    int reads() const { return mReads; }

private:
    const sp<DataSource> mInner;
    // Atomic so that the count holds even when reads arrive on a thread other than the test's.
    std::atomic<int> mReads{0};
};

// The first track source started reads through the demuxer the factory opened: starting it reads nothing again.
// Later ones open the file for themselves, and every track reads all its samples either way.
TEST(ExtractorParse, TheFirstTrackStartedTakesOverTheFactorysParse) {
    sp<CountingSource> source = new CountingSource(
            DataSourceFactory::getInstance()->CreateFromURI(nullptr, testsupport::testMedia("h264_aac.mp4").c_str()));
    sp<IMediaExtractor> ex = MediaExtractorFactory::Create(source);
    ASSERT_NE(ex, nullptr);
    ASSERT_EQ(ex->countTracks(), 2u);
    // Everything read up to here belongs to opening the file and listing its tracks. The later
    // checks compare with this number.
    const int parsed = source->reads();
    sp<IMediaSource> audio = ex->getTrack(static_cast<size_t>(findTrack(ex, "audio/")));
    ASSERT_EQ(audio->start(), OK);
    // Exact equality: starting the first track may not read even once. The check has to precede
    // the video's start, which does read.
    EXPECT_EQ(source->reads(), parsed);
    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(video->start(), OK);
    EXPECT_GT(source->reads(), parsed);
    // The video is read to its end before the audio, with both started. The audio must still
    // deliver all its samples, which shows that the two tracks do not share a read position.
    ReadResult v = readAll(video);
    ReadResult a = readAll(audio);
    EXPECT_EQ(v.samples, 60);
    EXPECT_GT(a.samples, 90);
    EXPECT_EQ(v.end, ERROR_END_OF_STREAM);
    EXPECT_EQ(a.end, ERROR_END_OF_STREAM);
}

TEST(ExtractorSampleTables, MaxInputSizeFollowsTheFileNotTheClaimedSampleSizes) {
    // Every sample of the first video track claims 64 MiB: the sizes are listed, the file is small.
    std::vector<char> file = fileBytes(testsupport::testMedia("h264_aac.mp4"));
    const size_t body = firstBoxBody(file, 0, file.size(), "stsz");
    ASSERT_NE(body, 0u);
    const uint32_t count = be32At(file, body + 8);
    for (uint32_t i = 0; i < count; ++i) {
        // 64 << 20 is 0x04000000, written big-endian into each four-byte entry after the 12 bytes
        // of flags, common size and count.
        for (int b = 0; b < 4; ++b) file[body + 12 + 4 * i + size_t(b)] = char((64u << 20) >> (24 - 8 * b));
    }
    sp<IMediaExtractor> ex = openPath(writeFile("huge-samples.mp4", file));
    ASSERT_NE(ex, nullptr);
    int32_t maxInput = 0;
    ASSERT_TRUE(ex->getTrackMetaData(0)->findInt32(kKeyMaxInputSize, &maxInput));
    // A buffer size taken straight from the table would be at least 64 MiB, so a smaller one shows
    // that the claim was limited.
    EXPECT_LT(maxInput, int32_t{64} << 20);
}

TEST(NdkExtractor, ReadsSelectedTracksAndSeeks) {
    int fd = open(testsupport::testMedia("h264_aac.mp4").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    AMediaExtractor* ex = AMediaExtractor_new();
    // INT64_MAX as the length stands for everything from the offset on; the caller does not need
    // to know the file's size.
    ASSERT_EQ(AMediaExtractor_setDataSourceFd(ex, fd, 0, INT64_MAX), AMEDIA_OK);
    // Closed before any sample is read, so the extractor has to go on without the caller's
    // descriptor.
    close(fd);
    ASSERT_EQ(AMediaExtractor_getTrackCount(ex), 2u);
    int video = -1;
    for (size_t i = 0; i < 2; ++i) {
        AMediaFormat* f = AMediaExtractor_getTrackFormat(ex, i);
        const char* mime = nullptr;
        ASSERT_TRUE(AMediaFormat_getString(f, AMEDIAFORMAT_KEY_MIME, &mime));
        if (strncmp(mime, "video/", 6) == 0) {
            video = static_cast<int>(i);
            int32_t count = 0;
            EXPECT_TRUE(AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_FRAME_COUNT, &count));
            EXPECT_EQ(count, 60);
            int64_t durationUs = 0;
            EXPECT_TRUE(AMediaFormat_getInt64(f, AMEDIAFORMAT_KEY_DURATION, &durationUs));
        }
        // `mime` points into the format, so the format may be deleted only after the comparison
        // above.
        AMediaFormat_delete(f);
    }
    ASSERT_GE(video, 0);
    EXPECT_EQ(AMediaExtractor_getTrackFormat(ex, 2), nullptr);
    ASSERT_EQ(AMediaExtractor_selectTrack(ex, static_cast<size_t>(video)), AMEDIA_OK);
    // Selecting a track again succeeds and changes nothing. If it were added twice, the count of
    // 60 below would not hold.
    ASSERT_EQ(AMediaExtractor_selectTrack(ex, static_cast<size_t>(video)), AMEDIA_OK);
    std::vector<uint8_t> buf(1 << 20);
    int samples = 0;
    // The first sample is current as soon as a track is selected, so it is read before the first
    // advance. advance() returns false once no sample is left, which ends the loop after the last
    // one was counted.
    do {
        ASSERT_EQ(AMediaExtractor_getSampleTrackIndex(ex), video);
        ASSERT_GT(AMediaExtractor_readSampleData(ex, buf.data(), buf.size()), 0);
        ++samples;
    } while (AMediaExtractor_advance(ex));
    EXPECT_EQ(samples, 60);
    EXPECT_EQ(AMediaExtractor_readSampleData(ex, buf.data(), buf.size()), -1);
    EXPECT_EQ(AMediaExtractor_getSampleTime(ex), -1);

    // The extractor stands at its end here, so this also shows that a seek brings it back. 1100000
    // is 100000 from the sync sample at 1000000 and 400000 from the next.
    ASSERT_EQ(AMediaExtractor_seekTo(ex, 1100000, AMEDIAEXTRACTOR_SEEK_CLOSEST_SYNC), AMEDIA_OK);
    EXPECT_NEAR(AMediaExtractor_getSampleTime(ex), 1000000, 1000);
    EXPECT_EQ(AMediaExtractor_getSampleFlags(ex) & AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC,
              static_cast<uint32_t>(AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC));
    ASSERT_EQ(AMediaExtractor_seekTo(ex, 1100000, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC), AMEDIA_OK);
    EXPECT_NEAR(AMediaExtractor_getSampleTime(ex), 1000000, 1000);
    AMediaExtractor_delete(ex);

    AMediaExtractor* bad = AMediaExtractor_new();
    // A failed open must leave an object that still answers: no tracks, -1 for a read, and it
    // still has to be deleted.
    EXPECT_NE(AMediaExtractor_setDataSource(bad, "/no/such/file.mp4"), AMEDIA_OK);
    EXPECT_EQ(AMediaExtractor_getTrackCount(bad), 0u);
    EXPECT_EQ(AMediaExtractor_readSampleData(bad, buf.data(), buf.size()), -1);
    AMediaExtractor_delete(bad);
}

TEST(NdkExtractor, VorbisSamplesCarryTheValidSampleTrailer) {
    AMediaExtractor* ex = AMediaExtractor_new();
    ASSERT_EQ(AMediaExtractor_setDataSource(ex, testsupport::testMedia("vorbis_stereo48.ogg").c_str()), AMEDIA_OK);
    ASSERT_EQ(AMediaExtractor_selectTrack(ex, 0), AMEDIA_OK);
    std::vector<uint8_t> buf(65536);
    ssize_t n = AMediaExtractor_readSampleData(ex, buf.data(), buf.size());
    // Requires more than the four trailer bytes, so there is Vorbis data in front of them and `n -
    // 4` is a valid offset.
    ASSERT_GT(n, 4);
    int32_t trailer = 0;
    // Copied because the trailer follows data of any length and may be unaligned for an int32_t.
    // All bits set reads as -1 in either byte order.
    memcpy(&trailer, buf.data() + n - 4, 4);
    EXPECT_EQ(trailer, -1);
    AMediaExtractor_delete(ex);
}

// The counterpart of be32At for a std::string. Each char goes through uint8_t first, so that bytes
// from 0x80 up are not sign-extended.
uint32_t readBe32(const std::string& d, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 | static_cast<uint8_t>(d[at + 3]);
}

void writeBe32(std::string* d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*d)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A copy of an MP4 whose 'moov' is its last box, with a spherical-video 'uuid' box holding `xml` appended
// to its first 'trak' (no sample offset moves).
std::string withSphericalXml(const std::string& from, const std::string& xml) {
    std::ifstream in(from, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Steps from one top-level box to the next by adding its size, until the four characters after
    // the size read "moov".
    size_t moov = 0;
    while (moov + 8 <= d.size() && d.compare(moov + 4, 4, "moov") != 0) moov += readBe32(d, moov);
    // ASSERT macros work only in functions returning void, so EXPECT is used here and the function
    // goes on after a failure.
    EXPECT_LT(moov + 8, d.size());
    // Sample tables hold absolute file offsets. Growing the last box leaves all media data in
    // front of it in place, so those offsets stay right.
    EXPECT_EQ(moov + readBe32(d, moov), d.size()) << "moov must be the last box";
    size_t trak = moov + 8;
    while (trak + 8 <= d.size() && d.compare(trak + 4, 4, "trak") != 0) trak += readBe32(d, trak);
    EXPECT_LT(trak + 8, d.size());
    static const char kUuid[] = "\xff\xcc\x82\x63\xf8\x55\x4a\x93\x88\x14\x58\x7a\x02\x52\x1f\xdd";
    // Eight placeholder bytes for size and type, filled in once the content is known. With 100
    // bytes of XML the size becomes 8 + 16 + 100 = 124.
    std::string box(8, '\0');
    box.append(kUuid, 16);
    box += xml;
    writeBe32(&box, 0, static_cast<uint32_t>(box.size()));
    box.replace(4, 4, "uuid");
    const uint32_t trakSize = readBe32(d, trak);
    // Inserted right at the old end of the 'trak'. Both `moov` and `trak` lie before that point
    // and stay valid.
    d.insert(trak + trakSize, box);
    // Both enclosing boxes have to grow by the same amount. Without the new 'trak' size the box
    // would count as its sibling, and without the new 'moov' size the boxes at the end would fall
    // outside it.
    writeBe32(&d, trak, trakSize + static_cast<uint32_t>(box.size()));
    writeBe32(&d, moov, readBe32(d, moov) + static_cast<uint32_t>(box.size()));
    const std::string path = testsupport::tempDir() + "/spherical.mp4";
    std::ofstream(path, std::ios::binary) << d;
    return path;
}

TEST(ExtractorMetadata, SyncIntervalTimeScalesAndActualCounts) {
    sp<IMediaExtractor> ex = openPath(testsupport::testMedia("h264_aac.mp4"));
    ASSERT_NE(ex, nullptr);
    sp<MetaData> video = ex->getTrackMetaData(static_cast<size_t>(findTrack(ex, "video/")));
    sp<MetaData> audio = ex->getTrackMetaData(static_cast<size_t>(findTrack(ex, "audio/")));
    int64_t interval = 0, duration = 0, count = 0;
    int32_t videoScale = 0, audioScale = 0;
    EXPECT_TRUE(video->findInt64(kKeyAvgSyncIntervalUs, &interval));
    // 15 frames at 30 fps last half a second.
    EXPECT_EQ(interval, 500000) << "a sync sample every 15 frames at 30 fps";
    EXPECT_TRUE(video->findInt64(kKeyActualDuration, &duration));
    EXPECT_NEAR(duration, 2000000, kFrameUs);
    EXPECT_TRUE(video->findInt64(kKeyActualFrameCount, &count));
    EXPECT_EQ(count, 60);
    EXPECT_TRUE(video->findInt32(kKeyTimeScale, &videoScale));
    EXPECT_GT(videoScale, 0);
    EXPECT_TRUE(audio->findInt32(kKeyTimeScale, &audioScale));
    EXPECT_EQ(audioScale, 48000);
    EXPECT_FALSE(audio->findInt64(kKeyActualFrameCount, &count)) << "video tracks only";
    // The plain clip has no such box, so the key must be absent; the next test checks the opposite
    // case.
    EXPECT_FALSE(video->hasData(kKey360VideoXml));
    // Other containers have no MP4 time scale.
    sp<IMediaExtractor> mp3 = openPath(testsupport::testMedia("mp3_mono44.mp3"));
    ASSERT_NE(mp3, nullptr);
    EXPECT_FALSE(mp3->getTrackMetaData(0)->findInt32(kKeyTimeScale, &audioScale));
}

TEST(ExtractorMetadata, SphericalVideoXmlOfTheTrack) {
    const std::string xml =
        "<?xml version=\"1.0\"?><rdf:SphericalVideo xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\"><GSpherical:Spherical>true"
        "</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched><GSpherical:ProjectionType>"
        "equirectangular</GSpherical:ProjectionType></rdf:SphericalVideo>";
    sp<IMediaExtractor> ex = openPath(withSphericalXml(testsupport::testMedia("hevc_main.mp4"), xml));
    ASSERT_NE(ex, nullptr);
    sp<MetaData> video = ex->getTrackMetaData(static_cast<size_t>(findTrack(ex, "video/")));
    uint32_t type = 0;
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(video->findData(kKey360VideoXml, &type, &data, &size));
    // The string is built with the returned size, so a terminator or padding counted in the data
    // would make the comparison fail.
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), xml);
    // The file still reads.
    sp<IMediaSource> track = ex->getTrack(static_cast<size_t>(findTrack(ex, "video/")));
    ASSERT_EQ(track->start(), OK);
    MediaBufferBase* sample = nullptr;
    ASSERT_EQ(track->read(&sample), OK);
    sample->release();
}

// The same H.264 and AAC streams copied into containers without edit lists: their muxer moved both tracks by the
// AAC priming, which the extractor takes back as an MP4 edit list does. The video starts at 0, also after a seek
// to the start; a seek lands on the sync sample it asks for; the priming before 0 is the audio's encoder delay.
struct StartCase {
    const char* name;
    const char* extension;  // "" for the MP4 itself
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
class ExtractorStart : public ::testing::TestWithParam<StartCase> {};

// Reads one sample and returns its time. INT64_MIN reports a failed read or a missing time,
// because -1 and other negative times can be real ones here. It is the first sample only on a
// fresh source or with a seek; a second call returns the following one.
int64_t firstTime(const sp<IMediaSource>& source, MediaTrack::ReadOptions* options) {
    MediaBufferBase* buffer = nullptr;
    if (source->read(&buffer, options) != OK) return INT64_MIN;
    int64_t t = INT64_MIN;
    buffer->meta_data().findInt64(kKeyTime, &t);
    buffer->release();
    return t;
}

TEST_P(ExtractorStart, VideoStartsAtZeroAfterTheAudioPriming) {
    // 1024 samples at 48 kHz last about 21.333 ms. A container that keeps milliseconds stores 21
    // ms, which is 1008 samples; that is 16 off and within the 48 allowed.
    constexpr int32_t kAacPrimingSamples = 1024;
    constexpr int32_t kMillisecondSamples = 48;  // a Matroska time is rounded to the millisecond
    const StartCase& c = GetParam();
    std::string path = testsupport::testMedia("h264_aac.mp4");
    if (c.extension[0] != '\0') {
        const std::string copy = testsupport::tempDir() + "/start." + c.extension;
        // Needs an ffmpeg on the path. `-c copy` repacks the encoded streams without encoding them
        // again, so only the container differs, and `-y` replaces a copy left by an earlier run.
        ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -i " + path + " -c copy " + copy).c_str()));
        path = copy;
    }
    sp<IMediaExtractor> ex = openPath(path);
    ASSERT_NE(ex, nullptr);
    const int videoTrack = findTrack(ex, "video/"), audioTrack = findTrack(ex, "audio/");
    ASSERT_GE(videoTrack, 0);
    ASSERT_GE(audioTrack, 0);
    int32_t delay = 0;
    EXPECT_TRUE(ex->getTrackMetaData(static_cast<size_t>(audioTrack))->findInt32(kKeyEncoderDelay, &delay));
    EXPECT_NEAR(delay, kAacPrimingSamples, kMillisecondSamples);

    sp<IMediaSource> video = ex->getTrack(static_cast<size_t>(videoTrack));
    ASSERT_EQ(video->start(), OK);
    EXPECT_EQ(firstTime(video, nullptr), 0);
    MediaTrack::ReadOptions toStart;
    toStart.setSeekTo(0, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    EXPECT_EQ(firstTime(video, &toStart), 0);
    // The sync sample before 1.2 s, with one each 0.5 s.
    MediaTrack::ReadOptions toMiddle;
    toMiddle.setSeekTo(1200000, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    EXPECT_NEAR(firstTime(video, &toMiddle), 1000000, 1000);
    EXPECT_EQ(video->stop(), OK);

    // The audio's first sample is the priming, before 0.
    sp<IMediaSource> audio = ex->getTrack(static_cast<size_t>(audioTrack));
    ASSERT_EQ(audio->start(), OK);
    // -1024 * 1000000 / 48000 is -21333 us. A time rounded to -21000 still passes.
    EXPECT_NEAR(firstTime(audio, nullptr), -int64_t{kAacPrimingSamples} * 1000000 / 48000, 1000);
    EXPECT_EQ(audio->stop(), OK);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExtractorStart,
                         ::testing::Values(StartCase{"Mp4", ""}, StartCase{"Matroska", "mkv"},
                                           StartCase{"TransportStream", "ts"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opus outside MP4 comes at its stored times, its first packet (which holds the codec delay the decoder skips)
// at 0, not moved before 0 by the codec delay.
class ExtractorOpus : public ::testing::TestWithParam<StartCase> {};

TEST_P(ExtractorOpus, FirstPacketAtZero) {
    constexpr int64_t kOpusFrameUs = 20000;
    const StartCase& c = GetParam();
    std::string path = testsupport::testMedia("opus_stereo.ogg");
    if (c.extension[0] != '\0') {
        const std::string copy = testsupport::tempDir() + "/opus." + c.extension;
        ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -i " + path + " -c copy " + copy).c_str()));
        path = copy;
    }
    sp<IMediaExtractor> ex = openPath(path);
    ASSERT_NE(ex, nullptr);
    const int track = findTrack(ex, "audio/");
    ASSERT_GE(track, 0);
    sp<IMediaSource> audio = ex->getTrack(static_cast<size_t>(track));
    ASSERT_EQ(audio->start(), OK);
    EXPECT_EQ(firstTime(audio, nullptr), 0);
    // The source was not sought back, so this second call reads the second packet, one 20 ms frame
    // later.
    EXPECT_NEAR(firstTime(audio, nullptr), kOpusFrameUs, 1000);  // Matroska keeps milliseconds
    EXPECT_EQ(audio->stop(), OK);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExtractorOpus,
                         ::testing::Values(StartCase{"Ogg", ""}, StartCase{"Matroska", "mka"}),
                         [](const auto& info) { return std::string(info.param.name); });

// AMR files in the storage format (no AMR encoder is at hand: random speech frames of one mode), as the platform
// names them: the file and track types, and a sample each 20 ms.
struct AmrCase {
    const char* name;
    const char* magic;
    int mode;
    // Must match the mode: no frame length is stored in the file, so a reader derives it from the
    // header byte, and a wrong value here would put the next header in the wrong place.
    int frameBytes;  // after the header byte
    const char* fileMime;
    const char* trackMime;
    int32_t sampleRate;
};
void PrintTo(const AmrCase& c, std::ostream* os) { *os << c.name; }
class ExtractorAmr : public ::testing::TestWithParam<AmrCase> {};

TEST_P(ExtractorAmr, ReadsEveryFrame) {
    constexpr int kFrames = 50;
    constexpr int64_t kAmrFrameUs = 20000;
    const AmrCase& c = GetParam();
    std::string bytes = c.magic;
    // A fixed start value makes the file the same on every run. The unsigned arithmetic below
    // wraps, which is well defined.
    uint32_t noise = 12345;
    for (int i = 0; i < kFrames; ++i) {
        // The frame header holds the mode from bit 3 up and the quality bit 0x4: mode 7 gives
        // 0x3C, mode 8 gives 0x44.
        bytes.push_back(static_cast<char>((c.mode << 3) | 0x4));
        for (int b = 0; b < c.frameBytes; ++b) {
            noise = noise * 1103515245u + 12345u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // cycles.
            bytes.push_back(static_cast<char>(noise >> 24));
        }
    }
    const std::string path = testsupport::tempDir() + "/" + c.name + ".amr";
    std::ofstream(path, std::ios::binary) << bytes;
    sp<IMediaExtractor> ex = openPath(path);
    ASSERT_NE(ex, nullptr);
    const char* mime = nullptr;
    sp<MetaData> fileMeta = ex->getMetaData();
    ASSERT_TRUE(fileMeta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, c.fileMime);
    ASSERT_EQ(ex->countTracks(), 1u);
    sp<MetaData> meta = ex->getTrackMetaData(0);
    ASSERT_TRUE(meta->findCString(kKeyMIMEType, &mime));
    EXPECT_STREQ(mime, c.trackMime);
    int32_t rate = 0;
    EXPECT_TRUE(meta->findInt32(kKeySampleRate, &rate));
    EXPECT_EQ(rate, c.sampleRate);
    sp<IMediaSource> audio = ex->getTrack(0);
    ASSERT_EQ(audio->start(), OK);
    ReadResult r = readAll(audio);
    EXPECT_EQ(r.end, ERROR_END_OF_STREAM);
    EXPECT_EQ(r.samples, kFrames);
    ASSERT_FALSE(r.times.empty());
    EXPECT_EQ(*r.times.begin(), 0);
    // The last of 50 frames starts 49 * 20000 = 980000 us in; the duration of that frame itself is
    // not counted.
    EXPECT_EQ(*r.times.rbegin(), (kFrames - 1) * kAmrFrameUs);
    EXPECT_EQ(audio->stop(), OK);
}

// The magic includes its newline. A narrowband frame takes 1 + 31 bytes, so that file has 6 + 50 *
// 32 = 1606 bytes; the wideband one has 9 + 50 * 61 = 3059.
INSTANTIATE_TEST_SUITE_P(Files, ExtractorAmr,
                         ::testing::Values(AmrCase{"Narrowband", "#!AMR\n", 7, 31, "audio/amr", "audio/3gpp", 8000},
                                           AmrCase{"Wideband", "#!AMR-WB\n", 8, 60, "audio/amr-wb", "audio/amr-wb",
                                                   16000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace extractor_test
