/*
 * Checks how CoreConverter turns ZUCore editing objects into ROVivazevazo content that
 * ContentManager keeps under the same id. The first convert() of an id registers an object without
 * its file path, and a second one fills in the media values on that same object, which is why most
 * tests convert twice before they look. A later convert() compares the source with what is stored
 * and raises the dirty flag on a relevant difference; tests clear the flag by hand first. The
 * remaining tests cover the portrait record copies, the content registry, and the context's
 * defaults and post delay.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <functional>

#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/Content.h"
#include "editmodel/Content.h"
#include "editmodel/PortraitVideoInfo.h"
#include "editmodel/SlowVideoInfo.h"

namespace content_conversion_test {

namespace {

using ROVivazevazo::CONTENT_TYPE_IMAGE;
using ROVivazevazo::CONTENT_TYPE_PORTRAIT_VIDEO;
using ROVivazevazo::CONTENT_TYPE_VIDEO;

constexpr const char* kTag = "MediaCoreConverter";

class ContentConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // A new context per test means an empty registry, so ids can be reused between tests. The
        // getters for the converter and the content manager return null until initialize() has
        // run.
        context = std::make_shared<ROVivazevazo::MultimediaContext>();
        context->initialize();
        converter = context->getCoreConverter();
        contents = context->getContentManager();
    }

    // Gives null both for an unknown id and for content of another kind, so a test that asserts on
    // the result checks the stored type as well.
    template <typename T>
    std::shared_ptr<T> stored(int id) {
        return std::dynamic_pointer_cast<T>(contents->get(id));
    }

    // Gives the media fields recognizable values, so that a field the conversion drops shows up as
    // a mismatch.
    static std::shared_ptr<ZUCore::Video> slowVideo(int id) {
        auto v = std::make_shared<ZUCore::Video>();
        v->setId(id);
        v->setName("clip");
        v->setFilePath("/media/clip.mp4");
        v->setFileOffset(4096);
        v->setFileLength(1 << 20);
        v->setDuration(12000);
        v->setFrameRate(30);
        v->setRecordingMode(7);
        v->setIsSlowMotion(true);
        // The arguments are layer count, capture frame rate and input frame rate, as the first
        // test reads them back: 4, 960 and 30. The stored description lists the input rate first,
        // so a swapped copy would be noticed.
        auto slow = std::make_shared<ZUCore::SlowVideoInfo>(4, 960, 30);
        slow->setSuperSlowTime(1000, 2000);
        v->setSlowVideoInfo(slow);
        return v;
    }

    std::shared_ptr<ROVivazevazo::MultimediaContext> context;
    std::shared_ptr<ROVivazevazo::CoreConverter> converter;
    std::shared_ptr<ROVivazevazo::ContentManager> contents;
};

// After one conversion the content has its id, name and type and is dirty, but path, duration,
// offset and the slow-motion flag are still unset. Code that reads content after a single
// convert() must expect an empty path.
TEST_F(ContentConversion, FirstVideoConversionCarriesOnlyIdentity) {
    auto video = slowVideo(11);
    ASSERT_TRUE(converter->convert(video));
    auto content = stored<ROVivazevazo::Video>(11);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getID(), 11);
    EXPECT_EQ(content->getName(), "clip");
    EXPECT_EQ(content->getContentType(), CONTENT_TYPE_VIDEO);
    EXPECT_TRUE(content->isDirty());
    EXPECT_TRUE(content->getFilePath().empty());
    EXPECT_EQ(content->getDurationMs(), 0);
    EXPECT_EQ(content->getFileOffset(), 0);
    EXPECT_FALSE(content->isSlowMotion());

    ASSERT_TRUE(converter->convert(video));
    // The update works on the registered object instead of replacing it, so pointers taken after
    // the first conversion stay valid and see the new values.
    EXPECT_EQ(contents->get(11), content);
    EXPECT_EQ(content->getFilePath(), "/media/clip.mp4");
    EXPECT_EQ(content->getFileOffset(), 4096);
    EXPECT_EQ(content->getFileLength(), 1 << 20);
    EXPECT_EQ(content->getDurationMs(), 12000);
    EXPECT_EQ(content->getFrameRate(), 30);
    EXPECT_EQ(content->getRecordingMode(), 7);
    EXPECT_TRUE(content->isSlowMotion());
    const auto& slow = content->getSlowVideoInfo();
    EXPECT_EQ(slow.inputFrameRate, 30);
    EXPECT_EQ(slow.captureFrameRate, 960);
    EXPECT_EQ(slow.numOfSvcLayer, 4);
    EXPECT_EQ(slow.superSlowStartTime, 1000);
    EXPECT_EQ(slow.superSlowEndTime, 2000);
}

TEST_F(ContentConversion, VideoUpdateLogsItsValues) {
    auto video = slowVideo(3);
    converter->convert(video);
    // Capture starts after the creating conversion, so the line can only come from the update. The
    // length 1 << 20 is printed as 1048576.
    platform::ScopedLogCapture logs;
    converter->convert(video);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert Video update : 3, path = /media/clip.mp4, offset = 4096, "
                                    "length = 1048576 durationMs 12000"));
}

TEST_F(ContentConversion, VideoWithoutSlowMotionStoresAZeroSlowDescription) {
    auto video = slowVideo(4);
    // The source still carries its slow-motion description (4, 960, 30); with the flag off, the
    // converter must ignore it and store a default one.
    video->setIsSlowMotion(false);
    converter->convert(video);
    converter->convert(video);
    auto content = stored<ROVivazevazo::Video>(4);
    EXPECT_EQ(content->getSlowVideoInfo(), ROVivazevazo::SlowVideoInfo());
    EXPECT_FALSE(content->isSlowMotion());
}

// One table row: an edit applied to the source video after it is fully converted, and whether the
// next conversion should mark the content dirty.
struct VideoChange {
    const char* name;
    std::function<void(ZUCore::Video&)> change;
    bool dirty;
};

// The fixture already derives from testing::Test, so the parameter support comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class VideoDirty : public ContentConversion, public ::testing::WithParamInterface<VideoChange> {};

TEST_P(VideoDirty, OnlyWhatChangesThePlayedMediaSetsDirty) {
    auto video = slowVideo(5);
    converter->convert(video);
    converter->convert(video);
    auto content = stored<ROVivazevazo::Video>(5);
    // New content starts out dirty. Without this reset the rows that expect true would pass
    // whatever the converter did.
    content->setDirty(false);
    GetParam().change(*video);
    converter->convert(video);
    EXPECT_EQ(content->isDirty(), GetParam().dirty);
}

// Builds the smallest envelope: one segment under the key "voice" with a single region. Two calls
// with different volumes give maps of equal size and keys, so only a comparison that reaches the
// region can tell them apart.
std::shared_ptr<ZUCore::AudioSegmentMap> oneSegment(float volume) {
    auto region = std::make_shared<ZUCore::AudioRegion>();
    region->setVolume(volume);
    auto segment = std::make_shared<ZUCore::AudioSegment>();
    segment->setKey("voice");
    segment->setRegionList(std::make_shared<ZUCore::AudioRegionList>(ZUCore::AudioRegionList{region}));
    auto map = std::make_shared<ZUCore::AudioSegmentMap>();
    (*map)["voice"] = segment;
    return map;
}

// A changed duration is the one edit here that leaves the content clean; the other edits set
// dirty. The SuperSlowWindow row changes the description in place, moving the end from 2000 to
// 2500 behind the same pointer, so values have to be compared. The Envelope row goes from no
// segment map to a map with one entry.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoDirty,
    ::testing::Values(VideoChange{"Nothing", [](ZUCore::Video&) {}, false},
                      VideoChange{"Duration", [](ZUCore::Video& v) { v.setDuration(5000); }, false},
                      VideoChange{"Offset", [](ZUCore::Video& v) { v.setFileOffset(8192); }, true},
                      VideoChange{"Length", [](ZUCore::Video& v) { v.setFileLength(77); }, true},
                      VideoChange{"ColorType",
                                  [](ZUCore::Video& v) { v.setColorType(static_cast<ZUCore::ContentColorType>(2)); },
                                  true},
                      VideoChange{"FrameRate", [](ZUCore::Video& v) { v.setFrameRate(60); }, true},
                      VideoChange{"Path", [](ZUCore::Video& v) { v.setFilePath("/media/other.mp4"); }, true},
                      VideoChange{"RecordingMode", [](ZUCore::Video& v) { v.setRecordingMode(19); }, true},
                      VideoChange{"SlowMotion", [](ZUCore::Video& v) { v.setIsSlowMotion(false); }, true},
                      VideoChange{"SuperSlowWindow",
                                  [](ZUCore::Video& v) { v.getSlowVideoInfo()->setSuperSlowTime(1000, 2500); },
                                  true},
                      VideoChange{"Envelope", [](ZUCore::Video& v) { v.setAudioSegmentMap(oneSegment(40.0f)); },
                                  true}),
    [](const ::testing::TestParamInfo<VideoChange>& info) { return std::string(info.param.name); });

TEST_F(ContentConversion, ContentEnvelopesAreReplacedOnEveryUpdate) {
    auto audio = std::make_shared<ZUCore::Audio>();
    audio->setId(8);
    audio->setFilePath("/media/song.m4a");
    audio->setAudioSegmentMap(oneSegment(30.0f));
    converter->convert(audio);
    converter->convert(audio);
    auto content = stored<ROVivazevazo::Audio>(8);
    ASSERT_EQ(content->getAudioSegmentMap()->size(), 1u);
    content->setDirty(false);

    // The key is the same and just the volume moves from 30 to 60, which must both set dirty and
    // reach the stored map.
    audio->setAudioSegmentMap(oneSegment(60.0f));
    converter->convert(audio);
    EXPECT_TRUE(content->isDirty());
    EXPECT_FLOAT_EQ(content->getAudioSegmentMap()->at("voice")->getRegionList()->at(0)->getVolume(), 60.0f);

    content->setDirty(false);
    // An empty map counts as a change and clears the stored one; merging new entries into the old
    // map would leave "voice" behind.
    audio->setAudioSegmentMap(std::make_shared<ZUCore::AudioSegmentMap>());
    converter->convert(audio);
    EXPECT_TRUE(content->isDirty());
    EXPECT_TRUE(content->getAudioSegmentMap()->empty());

    content->setDirty(false);
    // Empty against empty is no difference, so a repeated conversion stays clean.
    converter->convert(audio);
    EXPECT_FALSE(content->isDirty());
}

TEST_F(ContentConversion, AudioCreationAndUpdate) {
    auto audio = std::make_shared<ZUCore::Audio>();
    audio->setId(9);
    audio->setFilePath("/media/song.m4a");
    audio->setDuration(64000);
    platform::ScopedLogCapture logs;
    converter->convert(audio);
    // The creation line shows the source's path although the stored content does not have it yet,
    // so the log alone does not prove that the path was copied.
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert Audio created : 9, path = /media/song.m4a"));
    auto content = stored<ROVivazevazo::Audio>(9);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getContentType(), ROVivazevazo::CONTENT_TYPE_AUDIO);
    EXPECT_TRUE(content->getFilePath().empty());
    converter->convert(audio);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert Audio update : 9, path = /media/song.m4a durationMs 64000"));
    EXPECT_EQ(content->getFilePath(), "/media/song.m4a");
    EXPECT_EQ(content->getDurationMs(), 64000);
    // The test sets none of these three values on the source, so they are what audio content holds
    // without any input: 48000, 2 channels and 2 bytes a sample.
    EXPECT_EQ(content->getSampleRate(), 48000);
    EXPECT_EQ(content->getChannelCount(), 2);
    EXPECT_EQ(content->getPcmSize(), 2);
}

TEST_F(ContentConversion, ImagePathDecidesDirty) {
    auto image = std::make_shared<ZUCore::Image>();
    image->setId(20);
    image->setFilePath("/media/a.jpg");
    platform::ScopedLogCapture logs;
    converter->convert(image);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert Image created : 20, path = /media/a.jpg"));
    auto content = contents->get(20);
    EXPECT_EQ(content->getContentType(), CONTENT_TYPE_IMAGE);
    EXPECT_TRUE(content->getFilePath().empty());
    converter->convert(image);
    EXPECT_EQ(content->getFilePath(), "/media/a.jpg");
    content->setDirty(false);
    // Converting the same path again must not set dirty; the later change to b.jpg must, and it
    // also replaces the stored path.
    converter->convert(image);
    EXPECT_FALSE(content->isDirty());
    image->setFilePath("/media/b.jpg");
    converter->convert(image);
    EXPECT_TRUE(content->isDirty());
    EXPECT_EQ(content->getFilePath(), "/media/b.jpg");
}

// Two conversions are enough to give a still image its path, but an animated one keeps an empty
// path even after the update. Its colour type is still carried over, and its content type is the
// same as a still image's, so the type alone does not tell the two apart.
TEST_F(ContentConversion, AnimatedImageNeverGetsAPath) {
    auto animated = std::make_shared<ZUCore::AnimatedImage>();
    animated->setId(21);
    animated->attachImagePath("/media/frame0.png");
    animated->setColorType(static_cast<ZUCore::ContentColorType>(1));
    platform::ScopedLogCapture logs;
    converter->convert(animated);
    converter->convert(animated);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert AnimatedImage created : 21"));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert AnimatedImage is updated 21"));
    auto content = contents->get(21);
    EXPECT_EQ(content->getContentType(), CONTENT_TYPE_IMAGE);
    EXPECT_TRUE(content->getFilePath().empty());
    EXPECT_EQ(content->getContentColorType(), 1);
}

TEST_F(ContentConversion, PortraitVideoReportsFiveAndConvertsAsAVideo) {
    auto portrait = std::make_shared<ZUCore::PortraitVideo>();
    portrait->setId(30);
    portrait->setFilePath("/media/portrait.mp4");
    portrait->setFrameRate(30);
    converter->convert(portrait);
    // The content is looked up as a Video and then cast to PortraitVideo, so this proves that the
    // stored portrait class derives from Video. The updates for path and frame rate are the same
    // as for a plain video, while the content type stays distinct.
    auto content = stored<ROVivazevazo::Video>(30);
    ASSERT_NE(std::dynamic_pointer_cast<ROVivazevazo::PortraitVideo>(content), nullptr);
    EXPECT_EQ(content->getContentType(), CONTENT_TYPE_PORTRAIT_VIDEO);
    converter->convert(portrait);
    EXPECT_EQ(content->getFilePath(), "/media/portrait.mp4");
    content->setDirty(false);
    portrait->setFrameRate(60);
    converter->convert(portrait);
    EXPECT_TRUE(content->isDirty());
}

// The id is already held by an image when a video with the same id arrives. The converter logs the
// stored type, 4, and leaves the image alone, yet still returns true, so the return value does not
// tell the caller that an update took place.
TEST_F(ContentConversion, ContentOfAnotherKindUnderTheIdIsLeftAlone) {
    auto image = std::make_shared<ZUCore::Image>();
    image->setId(40);
    converter->convert(image);
    auto video = slowVideo(40);
    platform::ScopedLogCapture logs;
    EXPECT_TRUE(converter->convert(video));
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert content 40 is of type 4, not updated"));
    // The image was given no path, so a nonempty one here would have to come from the video.
    EXPECT_TRUE(contents->get(40)->getFilePath().empty());
}

// Works like VideoChange, for audio made of an intro, a list of bodies and an outro.
struct FragmentChange {
    const char* name;
    std::function<void(ZUCore::FragmentAudio&)> change;
    bool dirty;
};

class FragmentDirty : public ContentConversion, public ::testing::WithParamInterface<FragmentChange> {};

TEST_P(FragmentDirty, ComparesPathsDurationsAndBodyLists) {
    auto fragment = std::make_shared<ZUCore::FragmentAudio>();
    fragment->setId(50);
    fragment->setIntroPath("/bgm/intro.m4a");
    fragment->setOutroPath("/bgm/outro.m4a");
    fragment->setIntroDuration(2000);
    fragment->setOutroDuration(3000);
    fragment->setBodyPathList(std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"/bgm/b0.m4a", "/bgm/b1.m4a", "/bgm/b2.m4a"}));
    fragment->setBodyDurationList(std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{4000, 4000, 5000}));
    platform::ScopedLogCapture logs;
    converter->convert(fragment);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convert FragmentAudio created id : 50"));
    converter->convert(fragment);
    auto content = stored<ROVivazevazo::FragmentAudio>(50);
    ASSERT_EQ(content->getBodyPathList()->size(), 3u);
    // The lists must be copies. If both sides shared one list, an in-place edit such as the last
    // duration going from 5000 to 5001 would change the stored value too, and the next conversion
    // would find no difference.
    EXPECT_NE(content->getBodyPathList(), fragment->getBodyPathList());
    EXPECT_EQ(content->getBodyDurationList()->back(), 5000);
    EXPECT_EQ(content->getIntroDuration(), 2000);
    content->setDirty(false);
    GetParam().change(*fragment);
    converter->convert(fragment);
    EXPECT_EQ(content->isDirty(), GetParam().dirty);
}

// The body lists are compared by length and by element: dropping the third path counts as a
// change, and so does a difference of 1 in the last duration. In the last row the source has no
// lists at all, which must set dirty and not be dereferenced.
INSTANTIATE_TEST_SUITE_P(
    Table, FragmentDirty,
    ::testing::Values(
        FragmentChange{"Nothing", [](ZUCore::FragmentAudio&) {}, false},
        FragmentChange{"LastBodyDuration", [](ZUCore::FragmentAudio& f) { f.getBodyDurationList()->back() = 5001; },
                       true},
        FragmentChange{"TwoBodyPaths", [](ZUCore::FragmentAudio& f) { f.getBodyPathList()->pop_back(); }, true},
        FragmentChange{"IntroPath", [](ZUCore::FragmentAudio& f) { f.setIntroPath("/bgm/intro2.m4a"); }, true},
        FragmentChange{"OutroDuration", [](ZUCore::FragmentAudio& f) { f.setOutroDuration(1); }, true},
        FragmentChange{"MissingLists",
                       [](ZUCore::FragmentAudio& f) {
                           f.setBodyPathList(nullptr);
                           f.setBodyDurationList(nullptr);
                       },
                       true}),
    [](const ::testing::TestParamInfo<FragmentChange>& info) { return std::string(info.param.name); });

TEST_F(ContentConversion, KeyFrameListCopiesOnlyValidSlots) {
    auto in = std::make_unique<ZUCore::_tag_metaKeyFrame>();
    auto out = std::make_unique<ROVivazevazo::_tag_metaKeyFrame>();
    // Source slots get values derived from their index, so slot 2 ends at frame 2 * 10 + 9 = 29
    // and time 2 * 100 + 99 = 299. Target slots start with id -1, which shows later whether a slot
    // was written.
    for (int i = 0; i < ZUCore::_tag_metaKeyFrame::kMaxKeyFrameCount; i++) {
        in->keyFrames[i] = ZUCore::_tag_KeyFrame{i, i * 10, i * 10 + 9, i * 100, i * 100 + 99, 99, 7, 1};
        out->keyFrames[i] = ZUCore::_tag_KeyFrame{-1, 0, 0, 0, 0, 0, 0, 0};
    }
    in->count = 3;
    converter->convertPVKeyFrameList(*out, *in);
    EXPECT_EQ(out->count, 3);
    EXPECT_EQ(out->keyFrames[2].endFrameNum, 29);
    EXPECT_EQ(out->keyFrames[2].endTime, 299);
    // With a count of 3, slots 0 to 2 are copied; slot 3 keeps its -1, so entries past the count
    // hold old data and must not be read.
    EXPECT_EQ(out->keyFrames[3].id, -1);

    // A count above the capacity is cut to 1000 and logged. Slot 999 must be filled, which shows
    // that the cut does not lose the last valid entry.
    in->count = 1500;
    platform::ScopedLogCapture logs;
    converter->convertPVKeyFrameList(*out, *in);
    EXPECT_EQ(out->count, 1000);
    EXPECT_EQ(out->keyFrames[999].id, 999);
    EXPECT_TRUE(logs.contains(kTag, "[ZU M/M] convertPVKeyFrameList key frame count 1500 out of range, 1000 copied"));

    // A negative count becomes 0, so code that loops up to the stored count does nothing.
    in->count = -4;
    converter->convertPVKeyFrameList(*out, *in);
    EXPECT_EQ(out->count, 0);
}

TEST_F(ContentConversion, PortraitRecordsCopyFieldForField) {
    // The eight values differ from one another, so a swapped pair of fields among those checked
    // would show; bottom is the fourth. The -1 in objectType has to keep its sign.
    ZUCore::_detectionInfo detection{1, 2, 3, 4, 5, 6, 7, -1};
    ROVivazevazo::_detectionInfo detectionOut{};
    converter->convertPVDetectionInfo(detectionOut, detection);
    EXPECT_EQ(detectionOut.bottom, 4);
    EXPECT_EQ(detectionOut.objectType, -1);

    ZUCore::_tag_KeyFrame key{9, 10, 20, 1000, 2000, 1000, 3, -1};
    ROVivazevazo::_tag_KeyFrame keyOut{};
    converter->convertPVKeyFrame(keyOut, key);
    EXPECT_EQ(keyOut.id, 9);
    EXPECT_EQ(keyOut.duration, 1000);
    EXPECT_EQ(keyOut.type, -1);

    ZUCore::PVFrameInfo frame;
    frame.mData.frameId = 77;
    // The count makes detectionInfo[0] and [1] the valid entries, so the entry checked below,
    // index 1, is the last one that the copy must carry over.
    frame.mData.objectCount = 2;
    frame.mData.detectionInfo[1].id = 12;
    ROVivazevazo::PVFrameInfo frameOut;
    converter->convertPVFrameInfo(frameOut, frame);
    EXPECT_EQ(frameOut.mData.frameId, 77);
    EXPECT_EQ(frameOut.mData.validObjectCount(), 2);
    EXPECT_EQ(frameOut.mData.detectionInfo[1].id, 12);
}

TEST_F(ContentConversion, ContentManagerKeepsTheFirstEntry) {
    auto a = std::make_shared<ROVivazevazo::Image>();
    a->setID(60);
    auto b = std::make_shared<ROVivazevazo::Image>();
    b->setID(60);
    contents->add(a);
    // Adding a second object under id 60 has no effect: the first stays registered. To replace
    // content, remove() has to come first; it returns false when the id is already gone.
    contents->add(b);
    EXPECT_EQ(contents->get(60), a);
    EXPECT_EQ(contents->get(61), nullptr);
    EXPECT_TRUE(contents->remove(60));
    EXPECT_FALSE(contents->remove(60));
    EXPECT_EQ(contents->get(60), nullptr);
}

// Before initialize() the settings already have their defaults, but the objects the context owns
// are null. The delay rises from 5000 to 25000 microseconds only when the FRC status is on and the
// view mode is 1; either one missing gives 5000.
TEST(MultimediaContext, FreshSettingsAndPostDelay) {
    auto context = std::make_shared<ROVivazevazo::MultimediaContext>();
    EXPECT_EQ(context->getCoreConverter(), nullptr);
    EXPECT_EQ(context->getContentManager(), nullptr);
    EXPECT_EQ(context->getFrameworkType(), 0);
    EXPECT_EQ(context->getViewMode(), 0);
    EXPECT_EQ(context->getNumOfGraphicBuffers(), 3);
    EXPECT_EQ(context->getPostDelayTimeUs(), 5000);
    context->setFrcStatus(true);
    EXPECT_EQ(context->getPostDelayTimeUs(), 5000);
    context->setViewMode(1);
    EXPECT_EQ(context->getPostDelayTimeUs(), 25000);
    // Turning the status off while the view mode is still 1 brings the delay back down, so it
    // follows the current settings and is not remembered.
    context->setFrcStatus(false);
    EXPECT_EQ(context->getPostDelayTimeUs(), 5000);
    context->initialize();
    EXPECT_NE(context->getCoreConverter(), nullptr);
    EXPECT_NE(context->getContentManager(), nullptr);
    EXPECT_NE(context->getPreviewInfo(), nullptr);
    // initialize() does not create the solution manager, so callers still have to handle null for
    // it afterwards.
    EXPECT_EQ(context->getSolutionManager(), nullptr);
}

}  // namespace

}  // namespace content_conversion_test
