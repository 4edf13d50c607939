/*
 * Checks how MediaExtractorWrapper opens a clip, picks one track and gives its descriptors back.
 * create() takes a path, a MIME prefix, a byte range (offset and length, where length 0 means the
 * whole file) and a wanted track index; on success the track, its index and the file metadata can
 * be read. Track choice is driven by a table, with some clips patched to look like Dolby Vision or
 * an unknown format. Other tests count open descriptors or pass paths that cannot be read as
 * media, among them named pipes.
 */
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <media/stagefright/MetaData.h>
#include "platform/LogCapture.h"
#include "support/Mp4Patch.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace media_extractor_wrapper_test {
namespace {

constexpr const char* kTag = "MediaExtractorWrapper";

// The directory iterator has a descriptor of its own open while counting, so it is included each
// time. Only the difference between two calls means something.
size_t openFdCount() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

std::string trackMime(MediaExtractorWrapper& w) {
    const char* mime = nullptr;
    // Kept in a local because mime points into it until the returned string has copied the text.
    android::sp<android::MetaData> format = w.getTrack()->getFormat();
    return format->findCString(android::kKeyMIMEType, &mime) ? mime : "";
}

// Two HEVC video tracks with the first one's sample entry rewritten.
std::string patchedTwoTracks(const char* name, const char* fourcc, bool dolbyVision, int ordinal = 0) {
    const std::string out = testsupport::tempDir() + "/" + name;
    EXPECT_TRUE(testsupport::patchMp4SampleEntry(testsupport::testMedia("hevc_two_video.mp4"), out, ordinal, fourcc,
                                                 dolbyVision));
    return out;
}

// An index of -1 asks for a scan by prefix alone, and selected is -1 where no track is chosen.
struct ChoiceCase {
    const char* name;
    const char* file;  // a test clip, or "dv" / "dv-only" / "unknown" for the patched files
    const char* prefix;
    int32_t index;
    bool ok;
    int32_t selected;
    const char* log;  // a line that must be logged, or null
};

class MediaExtractorWrapperChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MediaExtractorWrapperChoice, SelectsTheTrack) {
    const ChoiceCase& c = GetParam();
    std::string path;
    if (std::string(c.file) == "dv") {
        path = patchedTwoTracks("dv.mp4", "dvh1", true);
    } else if (std::string(c.file) == "unknown") {
        path = patchedTwoTracks("unknown.mp4", "zzzz", false);
    } else if (std::string(c.file) == "dv-only") {
        path = testsupport::tempDir() + "/dv_only.mp4";
        ASSERT_TRUE(testsupport::patchMp4SampleEntry(testsupport::testMedia("hevc_main.mp4"), path, 0, "dvh1", true));
    } else {
        path = testsupport::testMedia(c.file);
    }
    platform::ScopedLogCapture logs;
    MediaExtractorWrapper w;
    EXPECT_EQ(c.ok, w.create(path, c.prefix, 0, 0, c.index));
    EXPECT_EQ(c.selected, w.getTrackIndex());
    EXPECT_EQ(c.ok, w.getTrack() != nullptr);
    if (c.log) {
        EXPECT_TRUE(logs.contains(kTag, c.log)) << c.log;
    }
    w.release();
}

// With -1 the scan passes over Dolby Vision and unreadable tracks and takes the next match, while
// index 0 asks for that very track: Dolby Vision is then accepted, an unreadable one fails. An
// index within the track count must also match the prefix, so audio track 1 with "video/" fails
// instead of falling back to track 0. Index 2 in the two-track clip is out of range and leads to a
// scan, which finds track 1.
INSTANTIATE_TEST_SUITE_P(
    Files, MediaExtractorWrapperChoice,
    ::testing::Values(
        ChoiceCase{"DolbyVisionSkipped", "dv", "video/", -1, true, 1, "[ZU M/M] create do not support dolby vision track "},
        ChoiceCase{"DolbyVisionByIndex", "dv", "video/", 0, true, 0, "[ZU M/M] create found mime video/dolby-vision, track index 0"},
        ChoiceCase{"DolbyVisionOnly", "dv-only", "video/", -1, false, -1,
                   "[ZU M/M] create couldn't find proper track mime_type video/"},
        ChoiceCase{"UnreadableByIndex", "unknown", "video/", 0, false, -1, "[ZU M/M] create error from extractor :\terrType = 1"},
        ChoiceCase{"UnreadableSkipped", "unknown", "video/", -1, true, 1, "[ZU M/M] create error from extractor :\terrType = 1"},
        ChoiceCase{"AudioIndexWithVideoPrefix", "h264_aac.mp4", "video/", 1, false, -1,
                   "[ZU M/M] create couldn't find proper track mime_type video/"},
        ChoiceCase{"IndexEqualToCountScans", "h264_aac.mp4", "audio/", 2, true, 1, "[ZU M/M] create found mime audio/mp4a-latm, track index 1"},
        ChoiceCase{"CapitalPrefix", "h264_aac.mp4", "AUDIO/", -1, true, 1, nullptr},
        ChoiceCase{"NoMatch", "pcm_stereo.wav", "video/", -1, false, -1, "[ZU M/M] create track count = 1"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(MediaExtractorWrapper, MimePrefixComparesTheWholePrefix) {
    // Both names begin with "application/", so comparing only up to the slash would give a false
    // match.
    EXPECT_FALSE(MediaExtractorWrapper::matchesMimePrefix("application/octet-stream", "application/meta"));
    EXPECT_TRUE(MediaExtractorWrapper::matchesMimePrefix("application/meta", "application/meta"));
    EXPECT_TRUE(MediaExtractorWrapper::matchesMimePrefix("Video/AVC", "video/"));
    EXPECT_FALSE(MediaExtractorWrapper::matchesMimePrefix(nullptr, "video/"));
}

TEST(MediaExtractorWrapper, ReadsAByteRangeOfALargerFileAndClosesItsDescriptorOnce) {
    const std::string clip = testsupport::testMedia("h264_aac.mp4");
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Junk goes on both sides of the clip, so the extractor finds it only if the offset of 4096 is
    // applied.
    const std::string junk(4096, 'x');
    const std::string path = testsupport::tempDir() + "/embedded.bin";
    std::ofstream(path, std::ios::binary) << junk << bytes << junk;

    // The stream in stays open here and at the later counts, so it does not change the difference.
    const size_t before = openFdCount();
    MediaExtractorWrapper w;
    ASSERT_TRUE(w.create(path, "audio/", static_cast<int64_t>(junk.size()), static_cast<int64_t>(bytes.size()), -1));
    EXPECT_EQ(1, w.getTrackIndex());
    EXPECT_EQ("audio/mp4a-latm", trackMime(w));
    EXPECT_NE(nullptr, w.getFileMeta());
    EXPECT_GT(openFdCount(), before);
    w.release();
    EXPECT_EQ(before, openFdCount());
    // A descriptor number freed by the first release may be reused by someone else: the second closes nothing.
    const int other = ::open(clip.c_str(), O_RDONLY | O_CLOEXEC);
    w.release();
    // open() takes the lowest free number, likely one just released, and fcntl() gives -1 if the
    // second release() closed it.
    EXPECT_NE(-1, fcntl(other, F_GETFD));
    ::close(other);
    // The chosen index can still be read after release().
    EXPECT_EQ(1, w.getTrackIndex());
}

TEST(MediaExtractorWrapper, DestructorClosesADescriptorThatWasNotReleased) {
    const size_t before = openFdCount();
    {
        MediaExtractorWrapper w;
        // No release() follows, so closing is left to the destructor at the end of this scope.
        ASSERT_TRUE(w.create(testsupport::testMedia("h264_aac.mp4"), "video/", 0, 1 << 30, -1));
    }
    EXPECT_EQ(before, openFdCount());
}

TEST(MediaExtractorWrapper, UnopenablePathWithARangeFails) {
    platform::ScopedLogCapture logs;
    MediaExtractorWrapper w;
    EXPECT_FALSE(w.create(testsupport::tempDir() + "/missing.mp4", "video/", 10, 100, -1));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] create unable to get srcFd = -1"));
    EXPECT_EQ(nullptr, w.getFileMeta());
}

TEST(MediaExtractorWrapper, UnreadableFileFails) {
    const std::string path = testsupport::tempDir() + "/text.mp4";
    // The path exists, but its text is no media format, so creating the extractor is what fails.
    std::ofstream(path) << "not a media file at all";
    platform::ScopedLogCapture logs;
    MediaExtractorWrapper w;
    EXPECT_FALSE(w.create(path, "video/", 0, 0, -1));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] create creating extractor is failed"));
}

struct PipeCase {
    const char* name;
    int64_t length;     // 0: the whole file
    bool openedFiles;  // through the engine's opened files
};

class MediaExtractorWrapperPipe : public ::testing::TestWithParam<PipeCase> {};

// A named pipe given as a clip, whole or as a byte range, is refused at once: nobody will write to it.
TEST_P(MediaExtractorWrapperPipe, IsRefusedWithoutWaitingForAWriter) {
    const PipeCase& c = GetParam();
    testsupport::NamedPipe pipe("clip.mp4");
    MediaExtractorWrapper w(c.openedFiles ? std::make_shared<OpenedFiles>() : nullptr);
    // Starts as true, so the check below passes only if create() really returned false.
    bool created = true;
    // Opening a pipe for reading normally blocks until a writer opens it, and none does here, so
    // the call runs under a time limit.
    EXPECT_TRUE(pipe.returnsWithin([&] { created = w.create(pipe.path(), "video/", 0, c.length, -1); }));
    EXPECT_FALSE(created);
    EXPECT_EQ(nullptr, w.getFileMeta());
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaExtractorWrapperPipe,
                         ::testing::Values(PipeCase{"whole", 0, false}, PipeCase{"range", 4096, false},
                                           PipeCase{"whole_opened_files", 0, true},
                                           PipeCase{"range_opened_files", 4096, true}),
                         [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace media_extractor_wrapper_test
}  // namespace ROVivazevazo
