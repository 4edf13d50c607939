#include "ROVivazevazo/Media/Track/OpenedFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <media/stagefright/MetaData.h>
#include "ExtractorTracks.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace opened_files_threads_test {
namespace {

using android::IMediaSource;
using android::MediaBufferBase;
using android::sp;
using ReadOptions = android::MediaTrack::ReadOptions;

constexpr int kItems = 6;

// True when a sample with a time is read after a seek to the start.
bool readsFromTheStart(IMediaSource& reader) {
    ReadOptions seek;
    seek.setSeekTo(0, ReadOptions::SEEK_CLOSEST_SYNC);
    MediaBufferBase* sample = nullptr;
    if (reader.read(&sample, &seek) != android::OK || sample == nullptr) return false;
    int64_t timeUs = 0;
    const bool timed = sample->meta_data().findInt64(android::kKeyTime, &timeUs);
    sample->release();
    return timed;
}

// The video and the audio track of each item open the same file at once, read and let go, item after item.
TEST(OpenedFilesThreads, TracksOfOneFileOpenAndHandOverAtOnce) {
    const std::string path = testsupport::testMedia("h264_aac.mp4");
    auto files = std::make_shared<OpenedFiles>();
    std::atomic<int> failures{0};
    auto track = [&](const std::string& kind) {
        for (int item = 0; item < kItems; ++item) {
            std::shared_ptr<const OpenedFiles::File> file = files->open(path, 0, 0);
            if (!file) {
                ++failures;
                continue;
            }
            sp<IMediaSource> reader = files->reader(file, testsupport::trackOf(*file->extractor, kind));
            if (reader == nullptr || reader->start(nullptr) != android::OK || !readsFromTheStart(*reader)) ++failures;
            if (reader != nullptr) reader->stop();
        }
    };
    std::thread video(track, "video/");
    std::thread audio(track, "audio/");
    video.join();
    audio.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace opened_files_threads_test
}  // namespace ROVivazevazo
