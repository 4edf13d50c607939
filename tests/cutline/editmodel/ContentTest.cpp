/*
 * Checks what a freshly built content of the tested kinds holds, and what update() does to a
 * stored content when it is given a source of the same kind. Parameterized cases build the kinds
 * through factories and compare their defaults and creation log. The update tests fill a source,
 * call update() on a second object, then compare fields and pointers. Pointer identity tells the
 * outcomes apart: an object shared with the source, a container that stays the target's own and is
 * refilled, or a deep copy. Several tests then change the source to see whether the target
 * follows.
 */
#include <functional>

#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "editmodel/BitmapBuffer.h"
#include "editmodel/Content.h"
#include "editmodel/DoodleStroke.h"
#include "editmodel/Panel.h"
#include "editmodel/SlowVideoInfo.h"

namespace content_test {

using namespace ZUCore;

namespace {

// The kind is given as a factory and not as a ready object because construction itself is under
// test: the values of a suite are made before the test body runs, too early for its log capture.
struct ContentKindCase {
    std::function<std::shared_ptr<Content>()> make;
    ContentType type;
    const char* creationLog;  // nullptr: the kind logs nothing
};

class ContentDefaults : public ::testing::TestWithParam<ContentKindCase> {};

TEST_P(ContentDefaults, TypeDefaultsAndCreationLog) {
    // The capture has to exist before make() runs, otherwise the creation message would be written
    // unseen.
    platform::ScopedLogCapture log;
    std::shared_ptr<Content> content = GetParam().make();
    EXPECT_EQ(content->getType(), GetParam().type);
    EXPECT_EQ(content->getElementType(), ELEMENT_CONTENT);
    EXPECT_EQ(content->getId(), 0);
    EXPECT_EQ(content->getName(), "");
    EXPECT_EQ(content->getWidth(), 0);
    EXPECT_EQ(content->getHeight(), 0);
    EXPECT_EQ(content->getDuration(), 0);
    EXPECT_EQ(content->getColorType(), CONTENT_COLOR_SDR);
    // A kind with a message only needs that line to be among the captured ones. A kind with
    // nullptr must leave the log completely empty, and that covers the getters called above as
    // well as the constructor.
    if (GetParam().creationLog != nullptr) {
        EXPECT_TRUE(log.contains("ZuCore", GetParam().creationLog));
    } else {
        EXPECT_TRUE(log.lines().empty());
    }
}

// PortraitVideo expects the message of Video, since its construction runs through Video's
// constructor. Doodle is the one case with nullptr, so it takes the empty-log branch.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ContentDefaults,
    ::testing::Values(
        ContentKindCase{[] { return std::make_shared<Video>(); }, CONTENT_VIDEO, "[ZUCore] Video::Video is created."},
        ContentKindCase{[] { return std::make_shared<PortraitVideo>(); }, CONTENT_PORTRAIT_VIDEO,
                        "[ZUCore] Video::Video is created."},
        ContentKindCase{[] { return std::make_shared<Image>(); }, CONTENT_IMAGE, "[ZUCore] Image::Image is created."},
        ContentKindCase{[] { return std::make_shared<AnimatedImage>(); }, CONTENT_ANIMATED_IMAGE,
                        "[ZUCore] AnimatedImage::AnimatedImage is created."},
        ContentKindCase{[] { return std::make_shared<Caption>(); }, CONTENT_CAPTION,
                        "[ZUCore] Caption::Caption is created."},
        ContentKindCase{[] { return std::make_shared<Doodle>(); }, CONTENT_DOODLE, nullptr},
        ContentKindCase{[] { return std::make_shared<Audio>(); }, CONTENT_AUDIO,
                        "[ZUCore] Audio::Audio audio is created."},
        ContentKindCase{[] { return std::make_shared<FragmentAudio>(); }, CONTENT_FRAGMENT_AUDIO,
                        "[ZUCore] FragmentAudio::FragmentAudio audio is created."}));

// The values differ from the defaults checked in ContentDefaults (0, empty name, SDR), so a field
// that update() left out would still show its default and fail. A value changed here has to be
// changed in expectContentFields too.
void fillContent(Content& content) {
    content.setId(21);
    content.setName("clip");
    content.setWidth(1920);
    content.setHeight(1080);
    content.setDuration(12345);
    content.setColorType(CONTENT_COLOR_HLG);
}

void expectContentFields(const Content& content) {
    EXPECT_EQ(content.getId(), 21);
    EXPECT_EQ(content.getName(), "clip");
    EXPECT_EQ(content.getWidth(), 1920);
    EXPECT_EQ(content.getHeight(), 1080);
    EXPECT_EQ(content.getDuration(), 12345);
    EXPECT_EQ(content.getColorType(), CONTENT_COLOR_HLG);
}

// Builds the smallest full chain of map, segment, region list and region. segmentMap("voice",
// 70.0f) gives one entry under "voice" whose segment also carries the key "voice" and has one
// region of volume 70. The volume sits at the deepest level, so a test can change it there to see
// how far down a copy goes.
std::shared_ptr<AudioSegmentMap> segmentMap(const std::string& key, float volume) {
    auto segment = std::make_shared<AudioSegment>();
    segment->setKey(key);
    auto regions = std::make_shared<AudioRegionList>();
    auto region = std::make_shared<AudioRegion>();
    region->setVolume(volume);
    regions->push_back(region);
    segment->setRegionList(regions);
    auto map = std::make_shared<AudioSegmentMap>();
    (*map)[key] = segment;
    return map;
}

TEST(Video, NewVideoHasAnEmptySegmentMapAndNoSlowMotion) {
    Video video;
    // A fatal check, because the next line dereferences the pointer. The same pattern is used
    // before other dereferences in these tests.
    ASSERT_NE(video.getAudioSegmentMap(), nullptr);
    EXPECT_TRUE(video.getAudioSegmentMap()->empty());
    EXPECT_EQ(video.getSlowVideoInfo(), nullptr);
    EXPECT_FALSE(video.isSlowMotion());
    EXPECT_EQ(video.getOrientation(), 0);
    EXPECT_EQ(video.getFileOffset(), 0);
    EXPECT_EQ(video.getFileLength(), 0);
    // Setting null still leaves a map behind, so code that reads the map after this call can
    // dereference it. The test does not fix whether that is the earlier map or a new one.
    video.setAudioSegmentMap(nullptr);
    ASSERT_NE(video.getAudioSegmentMap(), nullptr);
}

// Covers three ways of taking over a member in one update: plain fields are copied, the
// slow-motion info is shared by pointer, and the audio segments are copied in depth into the map
// the target already has.
TEST(Video, UpdateCopiesSharesAndDeepCopies) {
    auto source = std::make_shared<Video>();
    fillContent(*source);
    source->setFilePath("/sdcard/a.mp4");
    source->setOrientation(90);
    source->setIsSlowMotion(true);
    source->setRecordingMode(5);
    source->setFrameRate(120);
    source->setFileOffset(64);
    source->setFileLength(4096);
    auto slow = std::make_shared<SlowVideoInfo>(2, 960, 240);
    source->setSlowVideoInfo(slow);
    source->setAudioSegmentMap(segmentMap("voice", 70.0f));

    Video stored;
    // The map is fetched before the update so that the later pointer comparison can tell a
    // refilled map from a replaced one. The "stale" entry put into it must be gone afterwards:
    // merging would leave two entries instead of one.
    const std::shared_ptr<AudioSegmentMap> storedMap = stored.getAudioSegmentMap();
    (*storedMap)["stale"] = std::make_shared<AudioSegment>();
    stored.update(source);

    expectContentFields(stored);
    EXPECT_EQ(stored.getType(), CONTENT_VIDEO);
    EXPECT_EQ(stored.getFilePath(), "/sdcard/a.mp4");
    EXPECT_EQ(stored.getOrientation(), 90);
    EXPECT_TRUE(stored.isSlowMotion());
    EXPECT_EQ(stored.getRecordingMode(), 5);
    EXPECT_EQ(stored.getFrameRate(), 120);
    EXPECT_EQ(stored.getFileOffset(), 64);
    EXPECT_EQ(stored.getFileLength(), 4096);
    EXPECT_EQ(stored.getSlowVideoInfo(), slow);  // shared
    // The map object stays; it holds new segments equal to the other's.
    EXPECT_EQ(stored.getAudioSegmentMap(), storedMap);
    ASSERT_EQ(storedMap->size(), 1u);
    const std::shared_ptr<AudioSegment>& copied = storedMap->at("voice");
    EXPECT_NE(copied, source->getAudioSegmentMap()->at("voice"));
    // Different segment pointers alone would not rule out a shared region list. Setting the
    // source's region to 1 while the copy still reads 70 shows that the regions are separate
    // objects too.
    source->getAudioSegmentMap()->at("voice")->getRegionList()->front()->setVolume(1.0f);
    EXPECT_FLOAT_EQ(copied->getRegionList()->front()->getVolume(), 70.0f);
}

// The update carries over fields that belong to Video while the target keeps reporting the
// portrait type. Code that handles a Video can therefore receive a portrait video and must ask
// getType() to tell them apart.
TEST(Video, PortraitVideoIsAVideoOfType7) {
    auto source = std::make_shared<PortraitVideo>();
    source->setFilePath("/sdcard/pv.mp4");
    source->setFrameRate(30);
    PortraitVideo stored;
    stored.update(source);
    EXPECT_EQ(stored.getType(), CONTENT_PORTRAIT_VIDEO);
    EXPECT_EQ(stored.getFilePath(), "/sdcard/pv.mp4");
    EXPECT_EQ(stored.getFrameRate(), 30);
    EXPECT_NE(dynamic_cast<Video*>(&stored), nullptr);
}

TEST(Image, UpdateCopiesFieldsAndSharesTheBuffer) {
    auto source = std::make_shared<Image>();
    fillContent(*source);
    source->setImageStorageType(IMAGE_STORAGE_FILE);
    // The buffer is compared by pointer after the update, so both images then refer to one
    // BitmapBuffer, and a pixel written through one is seen through the other.
    auto buffer = std::make_shared<BitmapBuffer>(new uint8_t[16]());
    source->setBuffer(buffer);
    source->setFilePath("/sdcard/a.jpg");
    source->setNeedUpdate(true);
    source->setTargetWidth(800);
    source->setTargetHeight(600);
    source->setOrientation(270);

    Image stored;
    // The stored image starts with buffer storage, no buffer and no update flag, so the opposite
    // values seen after the update can only have come from the source.
    EXPECT_EQ(stored.getImageStorageType(), IMAGE_STORAGE_BUFFER);
    EXPECT_EQ(stored.getBuffer(), nullptr);
    EXPECT_FALSE(stored.isNeedUpdate());
    stored.update(source);
    expectContentFields(stored);
    EXPECT_EQ(stored.getImageStorageType(), IMAGE_STORAGE_FILE);
    EXPECT_EQ(stored.getBuffer(), buffer);
    EXPECT_EQ(stored.getFilePath(), "/sdcard/a.jpg");
    EXPECT_TRUE(stored.isNeedUpdate());
    EXPECT_EQ(stored.getTargetWidth(), 800);
    EXPECT_EQ(stored.getTargetHeight(), 600);
    EXPECT_EQ(stored.getOrientation(), 270);
}

// The target starts with three paths and the source has two. Appending would give five, and
// overwriting by position would leave "z" at the end; only emptying the list first gives exactly
// "a", "b".
TEST(AnimatedImage, UpdateRefillsThePathList) {
    auto source = std::make_shared<AnimatedImage>();
    source->attachImagePath("a");
    source->attachImagePath("b");
    AnimatedImage stored;
    stored.attachImagePath("x");
    stored.attachImagePath("y");
    stored.attachImagePath("z");
    stored.update(source);
    EXPECT_EQ(stored.getImagePathList(), (std::vector<std::string>{"a", "b"}));
    stored.clear();
    EXPECT_TRUE(stored.getImagePathList().empty());
    std::vector<std::string> paths{"p"};
    stored.setImagePathList(paths);
    // The setter keeps its own copy of the vector: the caller's list grows to two paths while the
    // stored one stays at one.
    paths.push_back("q");
    EXPECT_EQ(stored.getImagePathList().size(), 1u);
}

TEST(Caption, UpdateCopiesThePath) {
    auto source = std::make_shared<Caption>();
    fillContent(*source);
    source->setFilePath("caption.png");
    Caption stored;
    stored.update(source);
    expectContentFields(stored);
    EXPECT_EQ(stored.getFilePath(), "caption.png");
}

// The stroke list and the strokes in it are treated differently by update(). The target keeps its
// own vector, but the entries point to the source's stroke objects, so editing a stroke through
// one doodle shows in the other, while adding or clearing does not.
TEST(Doodle, DefaultsAndUpdateSharesStrokesAndPanel) {
    Doodle fresh;
    EXPECT_EQ(fresh.getStrokeListSize(), 0u);
    ASSERT_NE(fresh.getCapturedImagePanel(), nullptr);
    EXPECT_EQ(fresh.getCapturedImagePanel()->getMatrix(), ZUMath::Matrix::IDENTITY);
    EXPECT_TRUE(fresh.hasCapturedMask());
    EXPECT_EQ(fresh.getCapturedStrokeCount(), 0);

    auto source = std::make_shared<Doodle>();
    fillContent(*source);
    auto first = std::make_shared<DoodleStroke>();
    auto second = std::make_shared<DoodleStroke>();
    source->addStroke(first);
    source->addStroke(second);
    source->setCapturedImagePath("capture.png");
    source->setCapturedStrokeCount(2);
    auto panel = std::make_shared<Panel>();
    source->setCapturedImagePanel(panel);
    source->setHasCapturedMask(false);

    Doodle stored;
    const std::shared_ptr<DoodleStrokeList> storedList = stored.getStrokeList();
    // One stroke beforehand makes appending visible: the list would then hold three strokes
    // instead of the two from the source.
    stored.addStroke(std::make_shared<DoodleStroke>());
    stored.update(source);
    expectContentFields(stored);
    EXPECT_EQ(stored.getStrokeList(), storedList);  // own vector, refilled
    ASSERT_EQ(stored.getStrokeListSize(), 2u);
    EXPECT_EQ((*storedList)[0], first);  // the stroke objects are shared
    EXPECT_EQ((*storedList)[1], second);
    EXPECT_EQ(stored.getCapturedImagePath(), "capture.png");
    EXPECT_EQ(stored.getCapturedStrokeCount(), 2);
    EXPECT_EQ(stored.getCapturedImagePanel(), panel);
    EXPECT_FALSE(stored.hasCapturedMask());
    // Clearing the target empties only its own vector; the source still counts its two strokes.
    stored.clearStrokeList();
    EXPECT_EQ(stored.getStrokeListSize(), 0u);
    EXPECT_EQ(source->getStrokeListSize(), 2u);
}

// Audio follows the same rule as Video for its segments. After the update the source's region is
// set to 0 and the copy still reads 40, so muting one audio leaves the other as it was.
TEST(Audio, UpdateDeepCopiesTheSegmentMap) {
    auto source = std::make_shared<Audio>();
    fillContent(*source);
    source->setFilePath("music.m4a");
    source->setAudioSegmentMap(segmentMap("bgm", 40.0f));
    Audio stored;
    ASSERT_NE(stored.getAudioSegmentMap(), nullptr);
    EXPECT_TRUE(stored.getAudioSegmentMap()->empty());
    stored.update(source);
    expectContentFields(stored);
    EXPECT_EQ(stored.getFilePath(), "music.m4a");
    ASSERT_EQ(stored.getAudioSegmentMap()->count("bgm"), 1u);
    EXPECT_NE(stored.getAudioSegmentMap()->at("bgm"), source->getAudioSegmentMap()->at("bgm"));
    source->getAudioSegmentMap()->at("bgm")->getRegionList()->front()->setVolume(0.0f);
    EXPECT_FLOAT_EQ(stored.getAudioSegmentMap()->at("bgm")->getRegionList()->front()->getVolume(), 40.0f);
}

TEST(FragmentAudio, UpdateCopiesPathsAndRefillsItsOwnLists) {
    auto source = std::make_shared<FragmentAudio>();
    fillContent(*source);
    source->setIntroPath("intro.m4a");
    source->setOutroPath("outro.m4a");
    source->setIntroDuration(1000);
    source->setOutroDuration(2000);
    source->setBodyPathList(std::make_shared<std::vector<std::string>>(std::vector<std::string>{"b1", "b2"}));
    source->setBodyDurationList(std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{300, 400}));

    FragmentAudio stored;
    ASSERT_NE(stored.getBodyPathList(), nullptr);
    ASSERT_NE(stored.getBodyDurationList(), nullptr);
    // The pointers are const but the vectors behind them are not, so the stale path can be added
    // through this handle. Keeping both handles also lets the test check that update() refills
    // these vectors and does not swap in the source's.
    const auto paths = stored.getBodyPathList();
    const auto durations = stored.getBodyDurationList();
    paths->push_back("stale");
    stored.update(source);
    expectContentFields(stored);
    EXPECT_EQ(stored.getIntroPath(), "intro.m4a");
    EXPECT_EQ(stored.getOutroPath(), "outro.m4a");
    EXPECT_EQ(stored.getIntroDuration(), 1000);
    EXPECT_EQ(stored.getOutroDuration(), 2000);
    EXPECT_EQ(stored.getBodyPathList(), paths);
    EXPECT_EQ(stored.getBodyDurationList(), durations);
    EXPECT_EQ(*paths, (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(*durations, (std::vector<int64_t>{300, 400}));
    // A path added to the source after the update does not reach the target, which stays at two.
    source->getBodyPathList()->push_back("b3");
    EXPECT_EQ(paths->size(), 2u);
}

TEST(BitmapBuffer, OwnsItsPixels) {
    // The call passes no size with the array, so a reader of getPixels() has to know the length
    // itself; here the index must stay within 0 to 3.
    auto buffer = std::make_shared<BitmapBuffer>(new uint8_t[4]{1, 2, 3, 4});
    EXPECT_EQ(buffer->getPixels()[3], 4);
}

}  // namespace

}  // namespace content_test
