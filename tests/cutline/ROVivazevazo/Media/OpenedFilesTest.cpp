/*
 * Checks that items playing the same file share one parse and pass a reader from one to the next.
 * A hook wraps each extractor the factory makes, so tests can count extractors and readers and
 * make a reader fail. The usual path is to open the file, take a reader, start it, read, stop it,
 * then ask for a reader again. Depending on what happened in between, the second request must
 * reuse the first reader, make another one or, if the file has changed, use a new parse.
 */
#include "ROVivazevazo/Media/Track/OpenedFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <media/stagefright/DataSourceFactory.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/MetaData.h>
#include "platform/MediaTestHooks.h"
#include "ExtractorTracks.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace opened_files_test {
namespace {

using android::IMediaExtractor;
using android::IMediaSource;
using android::MediaBufferBase;
using android::MetaData;
using android::sp;
using ReadOptions = android::MediaTrack::ReadOptions;

constexpr const char* kClip = "h264_aac.mp4";
constexpr int kComparedSamples = 8;

// A reader of the test's extractors: it fails its reads once told to.
class FailingReader : public IMediaSource {
public:
    explicit FailingReader(const sp<IMediaSource>& inner) : mInner(inner) {}
    android::status_t start(MetaData* params) override { return mInner->start(params); }
    android::status_t stop() override { return mInner->stop(); }
    sp<MetaData> getFormat() override { return mInner->getFormat(); }
    android::status_t read(MediaBufferBase** buffer, const ReadOptions* options) override {
        // The buffer is nulled before the error is returned, so a caller never sees an old pointer
        // after a failed read. The flag stays set, and later reads fail too.
        if (failing) {
            *buffer = nullptr;
            return android::ERROR_IO;
        }
        return mInner->read(buffer, options);
    }
    std::atomic<bool> failing{false};

private:
    sp<IMediaSource> mInner;
};

// The extractor the factory gives out while a test runs: it counts the readers it makes and keeps the last.
class CountingExtractor : public IMediaExtractor {
public:
    explicit CountingExtractor(const sp<IMediaExtractor>& inner) : mInner(inner) {}
    size_t countTracks() override { return mInner->countTracks(); }
    sp<IMediaSource> getTrack(size_t index) override {
        sp<IMediaSource> inner = mInner->getTrack(index);
        // A track the inner extractor can't give is passed on as null and not counted, so made is
        // the number of readers really handed out.
        if (inner == nullptr) return nullptr;
        ++made;
        last = new FailingReader(inner);
        return last;
    }
    sp<MetaData> getTrackMetaData(size_t index, uint32_t flags) override {
        return mInner->getTrackMetaData(index, flags);
    }
    sp<MetaData> getMetaData() override { return mInner->getMetaData(); }
    int made = 0;
    sp<FailingReader> last;

private:
    sp<IMediaExtractor> mInner;
};

class OpenedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures the fixture and adds one entry for each extractor made, which makes
        // the size of extractors the number of parses. TearDown has to clear it, or extractors
        // made after the test would call into a destroyed fixture.
        platform::setExtractorWrapper([this](const sp<android::DataSource>&, const sp<IMediaExtractor>& made) {
            sp<CountingExtractor> counting = new CountingExtractor(made);
            extractors.push_back(counting);
            return sp<IMediaExtractor>(counting);
        });
    }
    void TearDown() override { platform::clearExtractorWrapper(); }

    std::vector<sp<CountingExtractor>> extractors;
};

size_t videoTrackOf(IMediaExtractor& extractor) { return testsupport::trackOf(extractor, "video/"); }

struct Sample {
    int64_t timeUs;
    size_t size;
    int32_t sync;
    bool operator==(const Sample& o) const { return timeUs == o.timeUs && size == o.size && sync == o.sync; }
};

// The samples after a seek (when given) up to `count` or the end; -1 in the time for a failed read.
std::vector<Sample> readSamples(IMediaSource& reader, const ReadOptions* seek, int count) {
    // A failed read adds an entry with time -1 and ends the list, so a failure can't be taken for
    // a shorter stream. The end of the stream adds nothing.
    std::vector<Sample> out;
    for (int i = 0; i < count; ++i) {
        MediaBufferBase* sample = nullptr;
        // The seek goes with the first read only. Passed on each read, it would go back to the
        // same place and give the same sample again.
        const android::status_t err = reader.read(&sample, i == 0 ? seek : nullptr);
        if (err == android::ERROR_END_OF_STREAM) break;
        if (err != android::OK || sample == nullptr) {
            out.push_back({-1, 0, 0});
            break;
        }
        // Size, time and sync flag are copied out before release(), after which the buffer must
        // not be touched. A missing key leaves its field at 0.
        Sample s{0, sample->range_length(), 0};
        sample->meta_data().findInt64(android::kKeyTime, &s.timeUs);
        sample->meta_data().findInt32(android::kKeyIsSyncFrame, &s.sync);
        sample->release();
        out.push_back(s);
    }
    return out;
}

// How the first item read before letting go, and where the next one seeks.
struct HandOverCase {
    const char* name;
    int firstReads;  // samples read by the first item; -1 reads to the end
    int64_t seekUs;
    ReadOptions::SeekMode mode;
};

class OpenedFilesHandOver : public OpenedFilesTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(OpenedFilesHandOver, NextItemReadsAsAFreshReader) {
    const HandOverCase& c = GetParam();
    const std::string path = testsupport::testMedia(kClip);
    auto files = std::make_shared<OpenedFiles>();
    std::shared_ptr<const OpenedFiles::File> file = files->open(path, 0, 0);
    ASSERT_TRUE(file);
    const size_t track = videoTrackOf(*file->extractor);
    // The index is checked against the track count, so a clip without a usable video track ends
    // the test here.
    ASSERT_LT(track, file->extractor->countTracks());

    sp<IMediaSource> first = files->reader(file, track);
    ASSERT_EQ(android::OK, first->start(nullptr));
    // A count of -1 becomes INT32_MAX, and the loop then ends at the end of the stream.
    readSamples(*first, nullptr, c.firstReads < 0 ? INT32_MAX : c.firstReads);
    // Stopping is what lets the reader go: first still points to it when the second item asks, and
    // no new reader is made.
    ASSERT_EQ(android::OK, first->stop());

    // The second item of the same file shares its parse and gets the first item's reader.
    ASSERT_EQ(file, files->open(path, 0, 0));
    sp<IMediaSource> second = files->reader(file, track);
    ASSERT_EQ(android::OK, second->start(nullptr));
    ReadOptions seek;
    seek.setSeekTo(c.seekUs, c.mode);
    const std::vector<Sample> handedOver = readSamples(*second, &seek, kComparedSamples);
    second->stop();
    // These counts have to be checked before the reference extractor below is created, since the
    // hook would record that one as well.
    ASSERT_EQ(1u, extractors.size());
    EXPECT_EQ(1, extractors[0]->made);

    sp<IMediaExtractor> fresh = android::MediaExtractorFactory::Create(
        android::DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str()), nullptr);
    ASSERT_NE(nullptr, fresh);
    // The reference is a reader nobody has used, given the same seek. Equal lists mean that the
    // first item's reading position left no trace.
    sp<IMediaSource> reference = fresh->getTrack(track);
    ASSERT_EQ(android::OK, reference->start(nullptr));
    const std::vector<Sample> expected = readSamples(*reference, &seek, kComparedSamples);
    reference->stop();
    // Without this, two empty lists would compare equal and the test would pass with nothing read.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, handedOver);
}

// The cases differ in where the first item left the reader: never read, past the target, short of
// it, or at the end of the stream. A reader that has reached its end must still be able to seek
// back.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedFilesHandOver,
    ::testing::Values(HandOverCase{"unread", 0, 0, ReadOptions::SEEK_CLOSEST_SYNC},
                      HandOverCase{"back_to_the_start", 10, 0, ReadOptions::SEEK_PREVIOUS_SYNC},
                      HandOverCase{"ahead_of_the_first", 5, 1500000, ReadOptions::SEEK_PREVIOUS_SYNC},
                      HandOverCase{"after_the_end", -1, 1000000, ReadOptions::SEEK_PREVIOUS_SYNC},
                      HandOverCase{"after_the_end_to_a_frame", -1, 1033333, ReadOptions::SEEK_CLOSEST}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// What happened to the first item's reader before it let go.
struct SpoiltCase {
    const char* name;
    bool readFailed;
    bool slowMotionData;
};

class OpenedFilesSpoilt : public OpenedFilesTest, public ::testing::WithParamInterface<SpoiltCase> {};

// A reader that had a failed read or was given slow motion data must not reach the next item. It
// gets a new reader from the same parse, so made rises to 2 on the first extractor.
TEST_P(OpenedFilesSpoilt, ReaderIsNotHandedOn) {
    const SpoiltCase& c = GetParam();
    auto files = std::make_shared<OpenedFiles>();
    std::shared_ptr<const OpenedFiles::File> file = files->open(testsupport::testMedia(kClip), 0, 0);
    ASSERT_TRUE(file);
    ASSERT_EQ(1u, extractors.size());
    const size_t track = videoTrackOf(*file->extractor);
    sp<IMediaSource> first = files->reader(file, track);
    ASSERT_EQ(android::OK, first->start(nullptr));
    if (c.readFailed) {
        // last is the reader underneath first, the only one made so far. It goes on failing, so
        // handing it over would also break the read at the end of this test.
        extractors[0]->last->failing = true;
        MediaBufferBase* sample = nullptr;
        EXPECT_EQ(android::ERROR_IO, first->read(&sample, nullptr));
    }
    if (c.slowMotionData) {
        // Null pointers and a count of 0 are enough: it is the call itself that rules out reuse,
        // not the data.
        char* data[2] = {nullptr, nullptr};
        first->setZMFData(data, 0);
    }
    first->stop();

    sp<IMediaSource> second = files->reader(file, track);
    EXPECT_EQ(2, extractors[0]->made);
    ASSERT_EQ(android::OK, second->start(nullptr));
    ReadOptions seek;
    seek.setSeekTo(0, ReadOptions::SEEK_CLOSEST_SYNC);
    const std::vector<Sample> samples = readSamples(*second, &seek, 1);
    ASSERT_EQ(1u, samples.size());
    // A failed read would show as -1, so 0 means that a real sample from the start was read.
    EXPECT_EQ(0, samples[0].timeUs);
    second->stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenedFilesSpoilt,
                         ::testing::Values(SpoiltCase{"read_failed", true, false},
                                           SpoiltCase{"slow_motion_data", false, true}),
                         [](const ::testing::TestParamInfo<SpoiltCase>& info) { return std::string(info.param.name); });

// The width shows which file a reader belongs to. It is 0 when the format has none.
int32_t widthOf(IMediaSource& reader) {
    int32_t width = 0;
    reader.getFormat()->findInt32(android::kKeyWidth, &width);
    return width;
}

TEST_F(OpenedFilesTest, FileChangedOnDiskIsOpenedAgain) {
    namespace fs = std::filesystem;
    const std::string path = testsupport::tempDir() + "/opened_files_changed.mp4";
    // The test works on a copy in the temporary directory, because it overwrites the file later
    // and other tests read the original.
    fs::copy_file(testsupport::testMedia(kClip), path, fs::copy_options::overwrite_existing);
    auto files = std::make_shared<OpenedFiles>();
    std::shared_ptr<const OpenedFiles::File> before = files->open(path, 0, 0);
    ASSERT_TRUE(before);
    const size_t track = videoTrackOf(*before->extractor);
    sp<IMediaSource> first = files->reader(before, track);
    ASSERT_EQ(android::OK, first->start(nullptr));
    const int32_t widthBefore = widthOf(*first);
    // Once stopped, this reader would be free for reuse, which makes it the one that must not turn
    // up after the rewrite.
    first->stop();

    // Rewritten in place: the same inode with other contents.
    fs::copy_file(testsupport::testMedia("idx30.mp4"), path, fs::copy_options::overwrite_existing);
    std::shared_ptr<const OpenedFiles::File> after = files->open(path, 0, 0);
    ASSERT_TRUE(after);
    // before is still held, so the two pointers can differ only if a second parse was made, not
    // through a reused address.
    EXPECT_NE(before, after);
    // The track index is looked up again because the new contents may order their tracks
    // differently.
    sp<IMediaSource> second = files->reader(after, videoTrackOf(*after->extractor));
    ASSERT_EQ(android::OK, second->start(nullptr));
    EXPECT_NE(widthBefore, widthOf(*second));
    ReadOptions seek;
    seek.setSeekTo(0, ReadOptions::SEEK_CLOSEST_SYNC);
    EXPECT_EQ(1u, readSamples(*second, &seek, 1).size());
    second->stop();
}

}  // namespace
}  // namespace opened_files_test
}  // namespace ROVivazevazo
