// The frame source on clips the ffmpeg tool makes at test time: preparation, reading against libavformat's
// packets, seeking, previous sync frames and the ZMF step.
#include "source/GenericFrameSource.h"

#include <gtest/gtest.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/LogCapture.h>
#include <platform/MediaTestHooks.h>
#include <platform/PropertyStore.h>
#include <platform/ServiceRegistry.h>
#include <zmf/ZmfStream.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

namespace generic_frame_source_test {

namespace {

using namespace android;
using SeekMode = MediaTrack::ReadOptions::SeekMode;

// The bound covers the wait for the prepared notification and the retry loop in take. Both return
// as soon as they have an answer, so the full time passes only in a failing test.
constexpr auto kWait = std::chrono::seconds(20);
// Follows from clip10s: 30 frames a group at 30 fps make 1 s, or 1000000 us. It has to change
// together with -g there.
constexpr int64_t kClipGopUs = 1000000;

// The file name is the only cache key. An existing file is returned without a look at args, so
// different arguments need a different name. A failing ffmpeg is recorded as a non-fatal failure
// and the path is returned all the same.
std::string run(const std::string& name, const std::string& args) {
    const std::string path = testsupport::tempDir() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " " + path;
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return path;
}

// 10 s, 160 x 120 at 30 fps, a sync frame every second, B frames.
std::string clip10s() {
    // The fixed -g and -keyint_min together with -sc_threshold 0 keep the encoder from placing
    // sync frames anywhere but at whole seconds, which the seek and previous-sync tests count on.
    // 10 s at 30 fps give the 300 packets that the reading test expects.
    return run("clip10s.mp4", "-f lavfi -i testsrc=size=160x120:rate=30 -t 10 -c:v libx264 -preset veryfast -g 30 "
                              "-keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p");
}

// The media lies at offset before and runs for *length bytes: with 1000 and 777 the whole file has
// *length + 1777 bytes. The output name is fixed and the file is truncated, so a second call
// replaces what the first one wrote.
std::string withBytesAround(const std::string& clip, size_t before, size_t after, int64_t* length) {
    const std::string path = testsupport::tempDir() + "/windowed.bin";
    std::ifstream in(clip, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(before, 'x') << body << std::string(after, 'y');
    *length = static_cast<int64_t>(body.size());
    return path;
}

// A recording of our camera: the metadata items, and a ZMF trailer when units are given.
std::string recorded(const std::string& name, int pdex, int mode,
                     const std::vector<std::pair<std::string, std::string>>& units, bool originalDuration) {
    // The streams are copied, not encoded again, so sync frames and times stay those of clip10s.
    // The use_metadata_tags flag makes the MP4 muxer write the custom keys. Each recording needs a
    // name of its own, because run returns an existing file whatever metadata was asked for.
    std::string args = "-i " + clip10s() + " -c copy -movflags use_metadata_tags -metadata com.cutline.author=" +
                       std::to_string(pdex) + " -metadata com.cutline.kvtl=" + std::to_string(mode) +
                       " -metadata com.cutline.kwbn=3";
    if (originalDuration) args += " -metadata com.cutline.original-duration=40000000";
    const std::string path = run(name, args);
    if (!units.empty()) {
        std::vector<uint8_t> trailer = platform::zmf::makeTrailer(units);
        // Append mode puts the trailer after the last byte of the finished MP4, so the end of the
        // trailer is the end of the recording. The window test depends on this.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    }
    return path;
}

// One expected access unit. The time is the presentation time in microseconds, and sync is the
// container's key frame flag.
struct Packet {
    std::vector<uint8_t> bytes;
    int64_t timeUs;
    bool sync;
};

// The video packets in file order, length prefixes turned into start codes as the platform extractor gives them.
std::vector<Packet> libavformatPackets(const std::string& path) {
    std::vector<Packet> packets;
    AVFormatContext* fmt = nullptr;
    // A file that can't be opened gives an empty list, which the check for 300 packets then
    // reports.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return packets;
    avformat_find_stream_info(fmt, nullptr);
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    // Packets come in the order they are stored, which is decoding order. With B frames the times
    // therefore do not rise from one packet to the next. A negative result, at the end or on an
    // error, ends the loop.
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == video) {
            Packet p;
            // Each NAL unit is preceded by its length in four big-endian bytes. For example 00 00
            // 00 05 and five bytes become 00 00 00 01 and the same five bytes, so the packet keeps
            // its size. The loop ends when fewer than four bytes are left for a length.
            for (int pos = 0; pos + 4 <= pkt->size;) {
                const int len = (pkt->data[pos] << 24) | (pkt->data[pos + 1] << 16) | (pkt->data[pos + 2] << 8) |
                                pkt->data[pos + 3];
                pos += 4;
                p.bytes.insert(p.bytes.end(), {0, 0, 0, 1});
                p.bytes.insert(p.bytes.end(), pkt->data + pos, pkt->data + pos + len);
                pos += len;
            }
            // Converts from the stream's own time base, rounding to the nearest microsecond: at a
            // time base of 1/15360 a pts of 512 becomes 33333. The tests compare these times
            // exactly, without a tolerance.
            p.timeUs = av_rescale_q(pkt->pts, fmt->streams[video]->time_base, AVRational{1, 1000000});
            p.sync = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            packets.push_back(std::move(p));
        }
        // The same AVPacket is filled again in each round, so its buffer reference is given back
        // here for skipped streams too.
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return packets;
}

// Records the source's notifications on a looper of its own.
struct NotifyRecorder : public AHandler {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<sp<AMessage>> messages;

    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> l(lock);
        messages.push_back(msg);
        cond.notify_all();
    }
    // The "err" of the prepared notification, or 1 when none came in time.
    int32_t waitPrepared() {
        std::unique_lock<std::mutex> l(lock);
        int32_t err = 1;
        // The predicate searches the whole list and is tested before the first wait, so a
        // notification that came before this call is found as well. The first prepared message
        // decides.
        cond.wait_for(l, kWait, [&] {
            for (const auto& m : messages) {
                int32_t what;
                if (m->findInt32("what", &what) && what == FrameSource::kWhatPrepared) {
                    m->findInt32("err", &err);
                    return true;
                }
            }
            return false;
        });
        return err;
    }
    // Looks only at what has been delivered so far and does not wait. Call it after waitPrepared,
    // so that a false answer means the notification did not come before the prepared one.
    bool saw(int32_t what) {
        std::lock_guard<std::mutex> l(lock);
        for (const auto& m : messages) {
            int32_t w;
            if (m->findInt32("what", &w) && w == what) return true;
        }
        return false;
    }
};

// Every test gets a looper and a recorder of its own, while the service registry, the MIME renames
// and the ZMF records are shared by the process and have to be reset between tests.
class FrameSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper = new ALooper;
        mLooper->setName("FrameSourceTestNotify");
        mLooper->start();
        mRecorder = new NotifyRecorder;
        // Registration has to come before makeSource, because an AMessage picks up its target's
        // looper when it is constructed.
        mLooper->registerHandler(mRecorder);
    }
    void TearDown() override {
        mLooper->stop();
        // Runs after a failed assertion too, so a removed extractor service or a renamed track
        // type does not carry over into the next test.
        platform::ServiceRegistry::get().reset();
        platform::clearTrackMimeRenames();
        platform::clearZmfDataReceived();
    }

    // The message number 7 plays no part in the tests: the recorder tells notifications apart by
    // their "what" item.
    sp<GenericFrameSource> makeSource() { return new GenericFrameSource(new AMessage(7, mRecorder)); }

    // A prepared source over the whole file, or null.
    sp<GenericFrameSource> prepared(const std::string& path, int32_t* err) {
        // The source is returned whatever the outcome of the preparation, so callers have to judge
        // by *err, which is 1 after a timeout.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        sp<GenericFrameSource> source = makeSource();
        // Seeking to the end gives the file size, which makes the window cover the whole file.
        source->setDataSource(fd, 0, lseek(fd, 0, SEEK_END));
        source->prepareAsync();
        *err = mRecorder->waitPrepared();
        // The caller's descriptor is closed here, while the tests go on to read units from the
        // source. Their reads therefore must not need this descriptor.
        close(fd);
        return source;
    }

    sp<ALooper> mLooper;
    sp<NotifyRecorder> mRecorder;
};

// kRemote leaves the defaults alone, kLocal turns remote extraction off by property and
// kServiceRemoved takes the extractor service away. The last two both have to end in a local file
// source; only the removed service is also expected to log that it is not running.
enum class Reading { kRemote, kLocal, kServiceRemoved };

class FrameSourceWindow : public FrameSourceTest, public ::testing::WithParamInterface<Reading> {};

// The bytes around the clip are not media, so preparation succeeds only if offsets are counted
// from the start of the window.
TEST_P(FrameSourceWindow, PreparesTheWindowAndLeavesTheCallersDescriptor) {
    int64_t length = 0;
    const std::string path = withBytesAround(clip10s(), 1000, 777, &length);
    // Held by pointer because only one case needs the override, and it has to last beyond the if
    // block until the test ends.
    std::unique_ptr<platform::ScopedProperty> remote;
    if (GetParam() == Reading::kLocal) {
        remote = std::make_unique<platform::ScopedProperty>("media.stagefright.extractremote", "false");
    }
    if (GetParam() == Reading::kServiceRemoved) platform::ServiceRegistry::get().remove("media.extractor");
    // Capturing starts before the source is made, so that whatever it logs up to the prepared
    // notification is included.
    platform::ScopedLogCapture logs;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Any position other than 0 would do as a mark. Duplicated descriptors share one file offset,
    // so a source that seeks on a duplicate without restoring the position would be noticed at the
    // end.
    ASSERT_EQ(55, lseek(fd, 55, SEEK_SET));
    sp<GenericFrameSource> source = makeSource();
    source->setDataSource(fd, 1000, length);
    source->prepareAsync();
    EXPECT_EQ(0, mRecorder->waitPrepared());
    EXPECT_TRUE(mRecorder->saw(FrameSource::kWhatVideoSizeChanged));
    EXPECT_TRUE(mRecorder->saw(FrameSource::kWhatFlagsChanged));
    sp<AMessage> format = source->getFormat();
    ASSERT_NE(nullptr, format);
    int32_t width = 0;
    EXPECT_TRUE(format->findInt32("width", &width));
    EXPECT_EQ(160, width);
    int64_t durationUs = 0;
    source->getDuration(&durationUs);
    // The tolerance of 0.1 s leaves room for how the container rounds and counts the last frame.
    EXPECT_NEAR(10000000, durationUs, 100000);
    switch (GetParam()) {
        case Reading::kRemote:
            EXPECT_TRUE(logs.contains("GenericFrameSource", "FileSource remote"));
            break;
        case Reading::kLocal:
            EXPECT_FALSE(logs.contains("GenericFrameSource", "FileSource remote"));
            EXPECT_TRUE(logs.contains("GenericFrameSource", "PlayerServiceFileSource local"));
            break;
        case Reading::kServiceRemoved:
            EXPECT_TRUE(logs.contains("GenericFrameSource", "extractor service not running"));
            EXPECT_TRUE(logs.contains("GenericFrameSource", "PlayerServiceFileSource local"));
            break;
    }
    // The test's reference is dropped before the descriptor is checked, so a release at this point
    // is covered too. The successful close shows that the descriptor was still open and had not
    // been closed by the source.
    source.clear();
    EXPECT_EQ(55, lseek(fd, 0, SEEK_CUR));
    EXPECT_EQ(0, close(fd));
}

INSTANTIATE_TEST_SUITE_P(Reading, FrameSourceWindow,
                         ::testing::Values(Reading::kRemote, Reading::kLocal, Reading::kServiceRemoved));

// A leading audio track must not keep the video track from being found. The reported duration may
// exceed the file's own, since a track can be longer, but it must not be below it.
TEST_F(FrameSourceTest, AudioBeforeVideoKeepsBothAndTheLongestDuration) {
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(testsupport::testMedia("audio_first.mp4"), &err);
    EXPECT_EQ(0, err);
    ASSERT_NE(nullptr, source->getFormat());
    sp<MetaData> file = source->getFileFormatMeta();
    ASSERT_NE(nullptr, file);
    int64_t fileDurationUs = 0, durationUs = 0;
    file->findInt64(kKeyDuration, &fileDurationUs);
    source->getDuration(&durationUs);
    EXPECT_GE(durationUs, fileDurationUs);
    EXPECT_GT(durationUs, 0);
}

// A missing video track is no error in preparation. It shows later: there is no format, and even a
// started source answers -11 to a request for a unit.
TEST_F(FrameSourceTest, OnlyAudioPreparesWithoutVideo) {
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(testsupport::testMedia("tone1k_10s.m4a"), &err);
    EXPECT_EQ(0, err);
    EXPECT_FALSE(mRecorder->saw(FrameSource::kWhatVideoSizeChanged));
    EXPECT_EQ(nullptr, source->getFormat());
    source->start();
    sp<ABuffer> unit;
    EXPECT_EQ(-11, source->dequeueAccessUnit(&unit));
}

TEST_F(FrameSourceTest, DolbyVisionTrackIsSkipped) {
    // The rename makes the AVC track report the Dolby Vision type. The audio track is left, so
    // preparation still succeeds, but without a video size or format.
    platform::renameTrackMime(MEDIA_MIMETYPE_VIDEO_AVC, MEDIA_MIMETYPE_VIDEO_DOLBY_VISION);
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(testsupport::testMedia("h264_aac.mp4"), &err);
    EXPECT_EQ(0, err);
    EXPECT_FALSE(mRecorder->saw(FrameSource::kWhatVideoSizeChanged));
    EXPECT_EQ(nullptr, source->getFormat());
}

// The same rename as in the test before, on a clip without audio. No track remains, and the
// skipped one turns into a failed preparation.
TEST_F(FrameSourceTest, OnlyADolbyVisionTrackHasNothingToSupport) {
    platform::renameTrackMime(MEDIA_MIMETYPE_VIDEO_AVC, MEDIA_MIMETYPE_VIDEO_DOLBY_VISION);
    platform::ScopedLogCapture logs;
    int32_t err = 1;
    prepared(clip10s(), &err);
    EXPECT_EQ(INT32_MIN, err);
    EXPECT_TRUE(logs.contains("GenericFrameSource", "no track to support"));
}

// setUp gives the source its bad input before prepareAsync. The result code is the same for all
// cases, so the log line is what tells which step refused the input.
struct BadInputCase {
    const char* name;
    std::function<void(GenericFrameSource&)> setUp;
    const char* log;
};

class FrameSourceBadInput : public FrameSourceTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(FrameSourceBadInput, PreparesWithTheCatchAllFailure) {
    platform::ScopedLogCapture logs;
    sp<GenericFrameSource> source = makeSource();
    // The result of setDataSource is not looked at: the failure has to arrive through the prepared
    // notification.
    GetParam().setUp(*source);
    source->prepareAsync();
    EXPECT_EQ(INT32_MIN, mRecorder->waitPrepared());
    EXPECT_TRUE(logs.contains("GenericFrameSource", GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSourceBadInput,
    ::testing::Values(
        BadInputCase{"NegativeDescriptor", [](GenericFrameSource& s) { s.setDataSource(-1, 0, 100); },
                     "initFromDataSource, cannot create extractor!"},
        BadInputCase{"ClosedDescriptor",
                     [](GenericFrameSource& s) {
                         // Opening and closing first yields a number that looks like a valid
                         // descriptor but no longer refers to an open file, unlike the -1 of the
                         // case before.
                         const int fd = open(clip10s().c_str(), O_RDONLY);
                         close(fd);
                         s.setDataSource(fd, 0, 100);
                     },
                     "initFromDataSource, cannot create extractor!"},
        BadInputCase{"WindowBeyondTheFile",
                     [](GenericFrameSource& s) {
                         const int fd = open(clip10s().c_str(), O_RDONLY);
                         // The offset is 1 GiB, far behind the end of the small clip. The
                         // descriptor is still open during this call, so this case differs from
                         // ClosedDescriptor in what setDataSource gets to see.
                         s.setDataSource(fd, 1 << 30, 1000);
                         close(fd);
                     },
                     "initFromDataSource, cannot create extractor!"},
        BadInputCase{"NotMedia",
                     [](GenericFrameSource& s) {
                         const std::string path = testsupport::tempDir() + "/notmedia.txt";
                         // The temporary stream is destroyed at the end of the statement, which
                         // flushes the 5000 bytes before the file is opened for reading.
                         std::ofstream(path) << std::string(5000, 'n');
                         const int fd = open(path.c_str(), O_RDONLY);
                         s.setDataSource(fd, 0, 5000);
                         close(fd);
                     },
                     "initFromDataSource, cannot create extractor!"},
        BadInputCase{"MissingPath",
                     [](GenericFrameSource& s) { s.setDataSource(nullptr, "/nonexistent/clip.mp4", nullptr); },
                     "Failed to create data source!"},
        BadInputCase{"HttpUrl",
                     [](GenericFrameSource& s) { s.setDataSource(nullptr, "HTTP://example.invalid/a.mp4", nullptr); },
                     "Failed to create http source!"}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

TEST_F(FrameSourceTest, FileUriPrepares) {
    sp<GenericFrameSource> source = makeSource();
    // The URI string is a temporary that ends with this statement, so preparation can only work
    // from what the source took from it during the call.
    source->setDataSource(nullptr, ("file://" + clip10s()).c_str(), nullptr);
    source->prepareAsync();
    EXPECT_EQ(0, mRecorder->waitPrepared());
}

// Takes units until one comes (retrying at once on -11), bounded.
status_t take(GenericFrameSource& source, sp<ABuffer>* unit) {
    // The loop polls without sleeping. Any answer other than -11, end of stream included, is
    // returned at once; after the deadline the last -11 goes back to the caller, whose comparison
    // then fails.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
        status_t err = source.dequeueAccessUnit(unit);
        if (err != -11 || std::chrono::steady_clock::now() > deadline) return err;
    }
}

// Compares the units one by one in file order, so a lost, repeated or reordered unit shows up at
// the index where it happens.
TEST_F(FrameSourceTest, EveryUnitEqualsLibavformatsPackets) {
    const std::vector<Packet> expected = libavformatPackets(clip10s());
    ASSERT_EQ(300u, expected.size());
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(clip10s(), &err);
    ASSERT_EQ(0, err);
    source->start();
    for (size_t i = 0; i < expected.size(); ++i) {
        sp<ABuffer> unit;
        ASSERT_EQ(OK, take(*source, &unit)) << i;
        int64_t timeUs = -1;
        // Starts at 0, so a unit without an "isSync" item counts as not being a sync frame.
        int32_t sync = 0;
        unit->meta()->findInt64("timeUs", &timeUs);
        unit->meta()->findInt32("isSync", &sync);
        EXPECT_EQ(expected[i].timeUs, timeUs) << i;
        EXPECT_EQ(expected[i].sync, sync == 1) << i;
        // The sizes are asserted first, because the comparison below reads unit->size() bytes from
        // both buffers.
        ASSERT_EQ(expected[i].bytes.size(), unit->size()) << i;
        EXPECT_EQ(0, memcmp(expected[i].bytes.data(), unit->data(), unit->size())) << i;
    }
    sp<ABuffer> unit;
    // After the last packet the source must report the end of the stream. An endless -11 would
    // only come back from take after its deadline.
    EXPECT_EQ(ERROR_END_OF_STREAM, take(*source, &unit));
}

// Counts how far the source has read ahead without timing anything: start asks for two units, and
// each dequeue asks for two more.
TEST_F(FrameSourceTest, EachReadRequestAddsTwoUnits) {
    const std::vector<Packet> expected = libavformatPackets(clip10s());
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(clip10s(), &err);
    ASSERT_EQ(0, err);
    source->start();
    // An awaited format request is handled after the queued read request.
    source->getFormatMeta();
    // Packets 0 and 1 have been read by now, so the position is the time of packet 1 in file
    // order, whatever its place in display order.
    EXPECT_EQ(expected[1].timeUs, source->getLastReadPosition());
    sp<ABuffer> unit;
    ASSERT_EQ(OK, source->dequeueAccessUnit(&unit));
    source->getFormatMeta();
    // The dequeue above asked for packets 2 and 3, which moves the position to the time of packet
    // 3.
    EXPECT_EQ(expected[3].timeUs, source->getLastReadPosition());
}

// Walks through the states in order: prepared but not started, started, stopped and resumed.
// Before the start a seek is refused with an error; after a stop it is accepted but has no effect.
TEST_F(FrameSourceTest, NotStartedOrStoppedGivesNothing) {
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(clip10s(), &err);
    ASSERT_EQ(0, err);
    platform::ScopedLogCapture logs;
    sp<ABuffer> unit;
    EXPECT_EQ(-11, source->dequeueAccessUnit(&unit));
    EXPECT_TRUE(logs.contains("GenericFrameSource", "mStarted is false"));
    EXPECT_EQ(INVALID_OPERATION, source->seekTo(1000000, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC));
    source->start();
    // Waits until the read queued by start is done, so there are units in the source when it is
    // stopped and the -11 below comes from the stop, not from a lack of data.
    source->getFormatMeta();
    source->stop();
    EXPECT_EQ(-11, source->dequeueAccessUnit(&unit));
    EXPECT_EQ(OK, source->seekTo(5000000, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC));
    source->resume();
    ASSERT_EQ(OK, take(*source, &unit));
    int64_t timeUs = -1;
    unit->meta()->findInt64("timeUs", &timeUs);
    EXPECT_EQ(0, timeUs);  // the seek while stopped did nothing
}

struct SeekCase {
    int64_t targetUs;
    SeekMode mode;
    int64_t firstUs;  // the first unit's time after the seek
};

class FrameSourceSeek : public FrameSourceTest, public ::testing::WithParamInterface<SeekCase> {};

// One unit is taken before the seek, so the source has already read from the beginning. Units from
// the old position must not come out afterwards.
TEST_P(FrameSourceSeek, FirstUnitComesFromTheNewPosition) {
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(clip10s(), &err);
    ASSERT_EQ(0, err);
    source->start();
    sp<ABuffer> unit;
    ASSERT_EQ(OK, take(*source, &unit));
    ASSERT_EQ(OK, source->seekTo(GetParam().targetUs, GetParam().mode));
    ASSERT_EQ(OK, take(*source, &unit));
    int64_t timeUs = -1;
    int32_t sync = 0;
    unit->meta()->findInt64("timeUs", &timeUs);
    unit->meta()->findInt32("isSync", &sync);
    EXPECT_EQ(GetParam().firstUs, timeUs);
    EXPECT_EQ(1, sync);
    sp<AMessage> extra;
    const bool closestBefore = GetParam().mode == MediaTrack::ReadOptions::SEEK_CLOSEST &&
                               GetParam().firstUs < GetParam().targetUs;
    // The extra message is expected only when a SEEK_CLOSEST lands on a sync frame before its
    // target. For 4500000 the first unit is at 4000000 and carries 4500000 as the time to resume
    // at; for target 0 the first unit is the target, so there is no message.
    EXPECT_EQ(closestBefore, unit->meta()->findMessage("extra", &extra));
    if (closestBefore) {
        int64_t resumeUs = -1;
        EXPECT_TRUE(extra->findInt64("resume-at-mediaTimeUs", &resumeUs));
        EXPECT_EQ(GetParam().targetUs, resumeUs);
    }
}

// Sync frames lie at whole seconds, so 4.5 s has 4 s before it and 5 s after it. The closest-sync
// case uses 4.2 s instead, because 4.5 s is equally far from both neighbours and would leave the
// answer open.
INSTANTIATE_TEST_SUITE_P(Modes, FrameSourceSeek,
                         ::testing::Values(SeekCase{4500000, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC, 4000000},
                                           SeekCase{4500000, MediaTrack::ReadOptions::SEEK_NEXT_SYNC, 5000000},
                                           SeekCase{4200000, MediaTrack::ReadOptions::SEEK_CLOSEST_SYNC, 4000000},
                                           SeekCase{4500000, MediaTrack::ReadOptions::SEEK_CLOSEST, 4000000},
                                           SeekCase{0, MediaTrack::ReadOptions::SEEK_CLOSEST, 0}));

TEST_F(FrameSourceTest, PreviousSyncTimesAreTheGopStarts) {
    int32_t err = 1;
    sp<GenericFrameSource> source = prepared(clip10s(), &err);
    ASSERT_EQ(0, err);
    // A negative time has no sync frame before it and is answered with -1.
    EXPECT_EQ(-1, source->getPrevSyncFrameTime(-1));
    // Integer division rounds the expected time down to its group: 4700000 gives 4000000 and
    // 999000 gives 0. A sync frame counts as its own predecessor, so 1000000 stays 1000000.
    for (int64_t t : {0LL, 33366LL, 999000LL, 1000000LL, 4700000LL, 9966000LL}) {
        EXPECT_EQ(t / kClipGopUs * kClipGopUs, source->getPrevSyncFrameTime(t)) << t;
    }
}

// pdex and mode are written into the metadata, while trailer and originalDuration choose what else
// the recording carries. The count and the slots are compared only when expectData is set.
struct ZmfCase {
    const char* name;
    int pdex;
    int mode;
    bool trailer;
    bool originalDuration;
    bool expectData;
    uint32_t count;
    const char* slot0;  // null: not checked
    const char* slot1;
};

class FrameSourceZmf : public FrameSourceTest, public ::testing::WithParamInterface<ZmfCase> {};

TEST_P(FrameSourceZmf, HandsTheTrackWhatTheFileHolds) {
    const ZmfCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> units;
    // The third unit has no slot to be checked against; it shows in the count of 3.
    if (c.trailer) units = {{"SlowMotion_Data", "first"}, {"SlowMotion_Info", "second"}, {"Extra", "x"}};
    const std::string path = recorded(std::string(c.name) + ".mp4", c.pdex, c.mode, units, c.originalDuration);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(123, lseek(fd, 123, SEEK_SET));
    sp<GenericFrameSource> source = makeSource();
    source->setDataSource(fd, 0, lseek(fd, 0, SEEK_END));
    // Measuring the file has moved the position to its end. It is put back before preparation
    // starts, so that the check for 123 afterwards tests the source alone.
    lseek(fd, 123, SEEK_SET);
    source->prepareAsync();
    EXPECT_EQ(0, mRecorder->waitPrepared());
    EXPECT_EQ(123, lseek(fd, 0, SEEK_CUR));
    close(fd);
    const std::vector<platform::ZmfDataRecord> received = platform::zmfDataReceived();
    // These recordings do have a trailer, so an empty list shows that the metadata alone kept it
    // from being handed on.
    if (!c.expectData) {
        EXPECT_TRUE(received.empty());
        return;
    }
    // Exactly one record may arrive: the data must be handed over once for each preparation.
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(c.count, received[0].count);
    if (c.slot0) {
        EXPECT_EQ(c.slot0, received[0].data[0]);
    }
    if (c.slot1) {
        EXPECT_EQ(c.slot1, received[0].data[1]);
    }
}

// With author 0 and mode 15 or 7 the trailer's units are handed on. Without a trailer, mode 15
// gives one block built from the metadata, for example durationUs=40000000, and mode 7 gives a
// count of 3 with DEFAULT in both checked slots. Author 1 or mode 1 gives nothing, trailer or not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSourceZmf,
    ::testing::Values(
        ZmfCase{"SlowFastWithTrailer", 0, 15, true, false, true, 3, "first", "second"},
        ZmfCase{"SlowFastDefaultBlock", 0, 15, false, true, true, 1, "mode=15;wbn=3;durationUs=40000000", "DEFAULT"},
        ZmfCase{"SlowFastDefaultFromDuration", 0, 15, false, false, true, 1, nullptr, "DEFAULT"},
        ZmfCase{"SuperSlowWithTrailer", 0, 7, true, false, true, 3, "first", "second"},
        ZmfCase{"SuperSlowWithoutTrailer", 0, 7, false, false, true, 3, "DEFAULT", "DEFAULT"},
        ZmfCase{"OtherAuthor", 1, 15, true, false, false, 0, nullptr, nullptr},
        ZmfCase{"NormalMode", 0, 1, true, false, false, 0, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<ZmfCase>& info) { return std::string(info.param.name); });

// The trailer of a descriptor window is read from the window, not from the end of the whole file.
TEST_F(FrameSourceTest, ZmfIsReadFromTheWindow) {
    const std::string path = recorded("windowed_zmf.mp4", 0, 15, {{"SlowMotion_Data", "inside"}}, false);
    int64_t length = 0;
    const std::string windowed = withBytesAround(path, 64, 0, &length);
    {
        // The inner block closes the stream, so the second trailer is on disk before the file is
        // opened below.
        std::vector<uint8_t> outer = platform::zmf::makeTrailer({{"SlowMotion_Data", "outside"}});
        std::ofstream out(windowed, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(outer.data()), static_cast<std::streamsize>(outer.size()));
    }
    const int fd = open(windowed.c_str(), O_RDONLY | O_CLOEXEC);
    sp<GenericFrameSource> source = makeSource();
    // The window starts after the 64 filler bytes, and its length includes the inner trailer but
    // ends just before the outer one. Looking from the end of the whole file would find "outside"
    // instead.
    source->setDataSource(fd, 64, length);
    source->prepareAsync();
    EXPECT_EQ(0, mRecorder->waitPrepared());
    close(fd);
    const std::vector<platform::ZmfDataRecord> received = platform::zmfDataReceived();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ("inside", received[0].data[0]);
}

}  // namespace

}  // namespace generic_frame_source_test
