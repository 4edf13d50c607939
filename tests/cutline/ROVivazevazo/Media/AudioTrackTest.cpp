/*
 * Prepares audio tracks on real media files and checks what they report, which track class the
 * factory picks and which files stay open. The items are built by hand with an empty context, then
 * given to prepare, and output is polled because decoding runs on its own. File handling is
 * observed from outside: the process's descriptors are listed from /proc/self/fd and matched
 * against the paths of the clips. Those checks depend on order, since a count or list is taken
 * before and after prepare, stop or release and the difference is what matters.
 */
#include "ROVivazevazo/Media/Track/AudioTrack.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "ROVivazevazo/Media/Track/FragmentBgmTrack.h"
#include "ROVivazevazo/Media/Track/SilentTrack.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputAudioItem.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "support/TestSupport.h"

namespace ROVivazevazo {
namespace media_audio_track_test {
namespace {

// Open descriptors by number, and what they name.
std::map<int, std::string> openFiles() {
    // The map sorts by descriptor number, which FragmentRig::openOrder relies on to tell the order
    // of opening.
    std::map<int, std::string> files;
    // The directory being read holds a descriptor of its own, so it is in the list too; callers
    // look for media file names and pass over it.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return files;
    while (dirent* entry = readdir(dir)) {
        // Skips the entries for the directory itself and its parent, which are not numbers.
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink does not end the text with a zero, so the length it returns is used to build
        // the string. A link that cannot be read is kept as an empty name.
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        files[fd] = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    }
    closedir(dir);
    return files;
}

// How many open descriptors name the file.
int openCount(const std::string& path) {
    // Matches by file name alone, so the directory may be spelled differently in the link. A path
    // without a slash is used whole, since npos + 1 is 0.
    const std::string name = path.substr(path.rfind('/') + 1);
    int count = 0;
    for (const auto& entry : openFiles()) count += entry.second.find(name) != std::string::npos ? 1 : 0;
    return count;
}

// Builds an item that plays its file from 0 to durationMs. Item and ContentType must belong
// together, as with InputAudioItem and Audio; the file is just named here, so it need not exist.
template <typename Item, typename ContentType>
std::shared_ptr<Item> itemOf(const std::string& file, int64_t durationMs = 1000) {
    auto item = std::make_shared<Item>(std::weak_ptr<MultimediaContext>());
    auto content = std::make_shared<ContentType>();
    content->setFilePath(testsupport::testMedia(file));
    item->setContent(content);
    item->setID(5);
    item->setStartContentTimeMs(0);
    item->setEndContentTimeMs(durationMs);
    item->setDuration(durationMs);
    return item;
}

// What a file's description must say. In each case listed below the time scale equals the sample
// rate; timeScaleFromTrack tells whether the track itself supplied it.
struct AudioInfoCase {
    const char* file;
    int32_t codecType;
    int32_t sampleRate;
    int32_t timeScale;
    bool timeScaleFromTrack;
    int32_t bitrate;  // 0: whatever the file stores
};
class AudioTrackInfoRead : public ::testing::TestWithParam<AudioInfoCase> {};

TEST_P(AudioTrackInfoRead, DescribesTheFirstAudioTrack) {
    const AudioInfoCase& c = GetParam();
    auto item = itemOf<InputAudioItem, Audio>(c.file);
    auto track = std::make_shared<AudioTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    // The index is not used: the first audio track is played.
    ASSERT_EQ(track->prepare(item, 1), 0);
    auto info = std::dynamic_pointer_cast<AudioTrackInfo>(track->getTrackInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mCodecType, c.codecType);
    EXPECT_EQ(info->mSamplingFreq, c.sampleRate);
    EXPECT_EQ(info->mTimeScale, c.timeScale);
    EXPECT_EQ(info->mIsTimeScaleFromTrack, c.timeScaleFromTrack);
    // A stored bitrate differs from file to file, so for 0 the exact value is left open, but it
    // must still be positive.
    if (c.bitrate != 0) {
        EXPECT_EQ(info->mBitrate, c.bitrate);
    }
    EXPECT_GT(info->mBitrate, 0);
    EXPECT_FALSE(info->mIsVideo);
    // Compares pointers: looking up the track's ID in the item must return this very description,
    // not an equal copy.
    EXPECT_EQ(item->getTrackInfo(info->mTrackID), info) << "the description joins the item's list";
    std::shared_ptr<OutputChunk> chunk;
    // Shows that the prepared track really decodes; the first chunk may take up to 10 s to appear.
    EXPECT_TRUE(testsupport::waitUntil([&] { return (chunk = track->getFrameOutput()) != nullptr; },
                                       std::chrono::milliseconds(10000)));
    chunk.reset();
    track->stop();
}

// two_audio.mp4 is the case that gives the ignored index its meaning, since index 1 could select
// another audio track there.
INSTANTIATE_TEST_SUITE_P(Files, AudioTrackInfoRead,
                         ::testing::Values(AudioInfoCase{"flac_stereo.flac", 33, 44100, 44100, false, 128000},
                                           AudioInfoCase{"aac_51.m4a", 20, 48000, 48000, true, 0},
                                           AudioInfoCase{"two_audio.mp4", 20, 48000, 48000, true, 0},
                                           AudioInfoCase{"mp3_mono44.mp3", 23, 44100, 44100, false, 64000}));

TEST(AudioTrack, SecondPrepareOpensNothingAndStopClosesTheFile) {
    auto item = itemOf<InputAudioItem, Audio>("tone1k_10s.m4a");
    const std::string path = item->getFilePath();
    auto track = std::make_shared<AudioTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    // Counts are compared with this one instead of with fixed numbers, because a prepared track
    // may hold its file through more than one descriptor.
    const int before = openCount(path);
    ASSERT_EQ(track->prepare(item, -1), 0);
    const int prepared = openCount(path);
    EXPECT_GT(prepared, before);
    // A repeated prepare reports success but must leave the descriptors as they are.
    ASSERT_EQ(track->prepare(item, -1), 0);
    EXPECT_EQ(openCount(path), prepared);
    track->stop();
    // Checked with no waiting, so the file has to be closed by the time stop returns.
    EXPECT_EQ(openCount(path), before);
    ASSERT_EQ(track->prepare(item, -1), 0) << "after stop the track opens the file again";
    EXPECT_EQ(openCount(path), prepared);
    track->stop();
}

// The clip opens but holds no audio, so prepare must report an error instead of a track without
// sound; stop is then called on the track that failed.
TEST(AudioTrack, FileWithoutAudioFails) {
    auto item = itemOf<InputAudioItem, Audio>("h264_plain.mp4");
    auto track = std::make_shared<AudioTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    EXPECT_EQ(track->prepare(item, -1), MediaTrack::kUnknownError);
    track->stop();
}

// videoContent picks the kind of item built around the file; expectSilent says whether the factory
// must answer with a SilentTrack.
struct FactoryAudioCase {
    const char* file;
    bool videoContent;
    bool expectSilent;
};
class FactoryAudio : public ::testing::TestWithParam<FactoryAudioCase> {};

TEST_P(FactoryAudio, SilenceOnlyForAMediaLayerClipWithoutSound) {
    const FactoryAudioCase& c = GetParam();
    std::shared_ptr<InputMediaItem> item;
    if (c.videoContent) {
        item = itemOf<InputVideoItem, Video>(c.file);
    } else {
        item = itemOf<InputAudioItem, Audio>(c.file);
    }
    auto track = MediaTrack::Create(MediaTrack::kTypeAudio, {}, nullptr, item);
    ASSERT_NE(track, nullptr);
    // The two checks together demand exactly one of the classes, so a SilentTrack must not pass as
    // an AudioTrack.
    EXPECT_EQ(std::dynamic_pointer_cast<SilentTrack>(track) != nullptr, c.expectSilent);
    EXPECT_EQ(std::dynamic_pointer_cast<AudioTrack>(track) != nullptr, !c.expectSilent);
    track->stop();
}

// Silence takes both video content and a file without sound. An audio item whose file is missing
// still gets an AudioTrack.
INSTANTIATE_TEST_SUITE_P(Cases, FactoryAudio,
                         ::testing::Values(FactoryAudioCase{"h264_plain.mp4", true, true},
                                           FactoryAudioCase{"h264_aac.mp4", true, false},
                                           FactoryAudioCase{"missing.m4a", false, false}));

// A music item of intro, bodies and outro on real files. Its 3000 ms are the intro's 500, two
// bodies of 1000 and the outro's 500, so a test should pass two bodies.
struct FragmentRig {
    std::shared_ptr<InputFragmentAudioItem> item =
        std::make_shared<InputFragmentAudioItem>(std::weak_ptr<MultimediaContext>());
    // The fragment files in playing order, kept so that openOrder can recognise them among the
    // open descriptors.
    std::vector<std::string> paths;
    explicit FragmentRig(const std::vector<std::string>& bodies) {
        auto content = std::make_shared<FragmentAudio>();
        paths.push_back(testsupport::testMedia("bgm_intro.m4a"));
        content->setIntroPath(paths.back());
        content->setIntroDuration(500);
        // Paths and durations are parallel lists: entry k of each describes body k, so they must
        // grow together.
        auto bodyPaths = std::make_shared<std::vector<std::string>>();
        auto durations = std::make_shared<std::vector<int64_t>>();
        for (const auto& b : bodies) {
            bodyPaths->push_back(testsupport::testMedia(b));
            paths.push_back(bodyPaths->back());
            durations->push_back(1000);
        }
        content->setBodyPaths(bodyPaths);
        content->setBodyDurations(durations);
        paths.push_back(testsupport::testMedia("bgm_outro.m4a"));
        content->setOutroPath(paths.back());
        content->setOutroDuration(500);
        item->setContent(content);
        item->setID(8);
        item->setBodyFragmentCount(2);
        item->setEnableOutro(true);
        item->setDuration(3000);
        item->setEndContentTimeMs(3000);
    }
    // The fragment files open now, in the order of their descriptors.
    std::vector<std::string> openOrder() const {
        // A newly opened file gets the lowest free number, so files opened one after another and
        // kept open are listed in the order of opening, as long as no lower number is freed in
        // between.
        std::vector<std::string> order;
        for (const auto& entry : openFiles()) {
            for (const auto& p : paths) {
                // The whole path must equal the link's target, so testMedia has to return it in
                // resolved form. A file opened twice would be listed twice.
                if (entry.second == p) order.push_back(p.substr(p.rfind('/') + 1));
            }
        }
        return order;
    }
};

TEST(FragmentBgmTrack, OpensTheFragmentsInPlayingOrderAndPlays) {
    FragmentRig rig({"bgm_body0.m4a", "bgm_body1.m4a"});
    // The factory needs just the type here; the item arrives with prepare.
    auto track = std::dynamic_pointer_cast<FragmentBgmTrack>(
        MediaTrack::Create(MediaTrack::kTypeFragmentBgm, {}, nullptr, nullptr));
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->prepare(rig.item, 3), 0);
    // All four files must be open once prepare returns, before a seek or a read.
    EXPECT_EQ(rig.openOrder(),
              (std::vector<std::string>{"bgm_intro.m4a", "bgm_body0.m4a", "bgm_body1.m4a", "bgm_outro.m4a"}));
    ASSERT_TRUE(track->seekTo(0, kDefaultSeekMode));
    std::shared_ptr<OutputChunk> chunk;
    EXPECT_TRUE(testsupport::waitUntil([&] { return (chunk = track->getFrameOutput()) != nullptr; },
                                       std::chrono::milliseconds(10000)));
    chunk.reset();
    track->stop();
    EXPECT_TRUE(rig.openOrder().empty()) << "stop closes every fragment file";
}

// The intro and the first body are opened before the second body fails, and the outro is not
// reached. The two files stay open after the failed prepare until release closes them.
TEST(FragmentBgmTrack, MissingBodyFailsAfterTheIntroAndLeavesNothingOpen) {
    FragmentRig rig({"bgm_body0.m4a", "no_such_body.m4a"});
    auto track = std::make_shared<FragmentBgmTrack>(std::weak_ptr<MultimediaContext>(), nullptr);
    EXPECT_EQ(track->prepare(rig.item, -1), MediaTrack::kUnknownError);
    EXPECT_EQ(rig.openOrder(), (std::vector<std::string>{"bgm_intro.m4a", "bgm_body0.m4a"}))
        << "opened up to the missing body, nothing handed to a source";
    track->release();
    EXPECT_TRUE(rig.openOrder().empty());
}

}  // namespace
}  // namespace media_audio_track_test
}  // namespace ROVivazevazo
