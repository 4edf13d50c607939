/*
 * Checks the settings records of a project (export, slow video, analysis and preview), then the
 * tables behind checkFrcAvailable, which say whether a speed index is available at a frame-rate
 * index. The record tests build their own objects and look at defaults, argument order and what is
 * shared after an update. The tables are reached both through ZuCoreContext, using the
 * EditModelTest fixture, and by constructing FrcSupportInfo directly, which needs no context.
 */
#include <gtest/gtest.h>

#include <platform/LogCapture.h>

#include "EditModelTestSupport.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Element.h"
#include "editmodel/ExportInfo.h"
#include "editmodel/FrcSupportInfo.h"
#include "editmodel/PreviewInfo.h"
#include "editmodel/SlowVideoInfo.h"
#include "editmodel/ZuCoreContext.h"

namespace settings_test {

using namespace ZUCore;

namespace {

TEST(ExportInfo, DefaultsAndNoSubRecords) {
    ExportInfo info;
    EXPECT_EQ(info.getWidth(), 0);
    EXPECT_EQ(info.getHeight(), 0);
    // The default is -1 because 0 is a valid file descriptor.
    EXPECT_EQ(info.getFd(), -1);
    EXPECT_EQ(info.getBitDepth(), 8);
    EXPECT_EQ(info.getFrameRate(), 0);
    EXPECT_EQ(info.getOrientation(), 0);
    EXPECT_EQ(info.getVideoCodecType(), VIDEO_CODEC_AVC);
    EXPECT_EQ(info.getRecordingMode(), 0);
    EXPECT_EQ(info.getVideoBitrate(), 0);
    EXPECT_EQ(info.getAudioBitrate(), 0);
    EXPECT_EQ(info.getFrameworkType(), 0);
    EXPECT_TRUE(info.getPreserveAudio());
    EXPECT_FALSE(info.getRewriteMode());
    EXPECT_EQ(info.getContentColorType(), CONTENT_COLOR_SDR);
    EXPECT_EQ(info.getBframeEncodeType(), 2);
    EXPECT_EQ(info.getContentOriginType(), 0);
    EXPECT_EQ(info.getOriginalInfo(), nullptr);
    EXPECT_EQ(info.getReferenceInfo(), nullptr);

    // The arguments are width, height and descriptor, in that order; bit depth and audio
    // preservation keep the defaults seen above.
    ExportInfo sized(1920, 1080, 42);
    EXPECT_EQ(sized.getWidth(), 1920);
    EXPECT_EQ(sized.getHeight(), 1080);
    EXPECT_EQ(sized.getFd(), 42);
    EXPECT_EQ(sized.getBitDepth(), 8);
    EXPECT_TRUE(sized.getPreserveAudio());
}

TEST(ExportInfo, CreateReplacesSubRecordsWithDefaults) {
    ExportInfo info;
    info.createReferenceInfo();
    info.getReferenceInfo()->setBitrate(5000000);
    // Holding the first record keeps it alive after it is replaced, so its address cannot be
    // reused and the pointer comparison below means something.
    const std::shared_ptr<ContentReferenceInfo> first = info.getReferenceInfo();
    info.createReferenceInfo();
    ASSERT_NE(info.getReferenceInfo(), nullptr);
    EXPECT_NE(info.getReferenceInfo(), first);
    // The new record starts at 0 and does not inherit 5000000, so calling create again discards
    // what was set; fill the fields after the call.
    EXPECT_EQ(info.getReferenceInfo()->getBitrate(), 0);
    EXPECT_EQ(first->getBitrate(), 5000000);

    info.createOriginalInfo();
    // A plain reference does not keep the record alive, so createOriginalInfo must not run again
    // on this object while it is in use.
    const OriginalInfo& original = *info.getOriginalInfo();
    EXPECT_EQ(original.getVideoCodecType(), VIDEO_CODEC_AVC);
    // Author, lens type and both focal lengths start at -1, so a test against zero would not
    // recognise an unset field.
    EXPECT_EQ(original.getAuthor(), -1);
    EXPECT_EQ(original.getColorNits(), 200);
    EXPECT_EQ(original.getBitDepth(), 8);
    EXPECT_EQ(original.getLensType(), -1);
    EXPECT_EQ(original.getFocalLength(), -1);
    EXPECT_EQ(original.getZoomedFocalLength(), -1);
    EXPECT_FALSE(original.is360Video());
    EXPECT_FALSE(original.isKvtl());
    EXPECT_FALSE(original.isAudioEnabled());
    EXPECT_FALSE(original.isSlowMotion());
    EXPECT_EQ(original.getSyncStartTime(), 0);
    EXPECT_EQ(original.getBrandName(), "");
    EXPECT_EQ(original.getMimeType(), "");
    EXPECT_EQ(original.getFilePath(), "");

    const ContentReferenceInfo reference(1280, 720, 3000000);
    EXPECT_EQ(reference.getWidth(), 1280);
    EXPECT_EQ(reference.getHeight(), 720);
    EXPECT_EQ(reference.getBitrate(), 3000000);
}

TEST(SlowVideoInfo, DefaultsAndConstructorOrder) {
    SlowVideoInfo info;
    EXPECT_EQ(info.getInputFrameRate(), 30);
    EXPECT_EQ(info.getCaptureFrameRate(), 30);
    EXPECT_EQ(info.getNumOfSvcLayer(), 0);
    EXPECT_EQ(info.getSuperSlowStartTime(), 0);
    EXPECT_EQ(info.getSuperSlowEndTime(), 0);

    SlowVideoInfo given(3, 960, 240);  // layers, capture rate, input rate
    EXPECT_EQ(given.getNumOfSvcLayer(), 3);
    EXPECT_EQ(given.getCaptureFrameRate(), 960);
    EXPECT_EQ(given.getInputFrameRate(), 240);
    given.setSuperSlowTime(1000, 2500);
    EXPECT_EQ(given.getSuperSlowStartTime(), 1000);
    EXPECT_EQ(given.getSuperSlowEndTime(), 2500);
}

TEST(AnalyzeInfo, UpdateCopiesFieldsAndSharesTheTarget) {
    auto target = std::make_shared<Element>(ELEMENT_ITEM);
    auto parsed = std::make_shared<AnalyzeInfo>();
    parsed->setElement(target);
    parsed->setType(ANALYZE_CONTEXT_ANALYZER);
    parsed->setAnalyzedDataPath("/tmp/result.json");
    parsed->setExtension("ext");
    AnalyzeInfo stored;
    // The plain fields are copied but the element is not: both records point to the same object,
    // so a change made to it shows through either.
    stored.update(parsed);
    EXPECT_EQ(stored.getElement(), target);
    EXPECT_EQ(stored.getElement(), parsed->getElement());
    EXPECT_EQ(stored.getType(), ANALYZE_CONTEXT_ANALYZER);
    EXPECT_EQ(stored.getAnalyzedDataPath(), "/tmp/result.json");
    EXPECT_EQ(stored.getExtension(), "ext");
    // A null source is ignored, and the values from the previous update stay.
    stored.update(nullptr);
    EXPECT_EQ(stored.getExtension(), "ext");
}

TEST(PreviewInfo, DefaultIsStandardRange) {
    PreviewInfo info;
    EXPECT_EQ(info.getColorType(), CONTENT_COLOR_SDR);
    // The value comes back as given, so the setter does not clamp negative numbers and readers may
    // meet one.
    info.setColorType(static_cast<ContentColorType>(-1));
    EXPECT_EQ(info.getColorType(), -1);
}

// Both view modes answer the same table: true exactly when the speed index is above the frame-rate index.
using FrcSupport = editmodeltest::EditModelTest;

TEST_F(FrcSupport, BothViewModesGiveTheSameTable) {
    ZuCoreContext* context = ZuCoreContext::getInstance();
    for (ViewMode mode : {VIEW_MODE_PREVIEW, VIEW_MODE_EXPORT}) {
        std::shared_ptr<FrcSupportInfo> table = context->getFrcSupportInfo(mode);
        ASSERT_NE(table, nullptr);
        for (int fps = 0; fps < 6; ++fps) {
            for (int speed = 0; speed < 6; ++speed) {
                // Six by six indices are covered for each mode. With fps 2, speed 3 is available,
                // while speed 2 is not, because equal indices count as unavailable.
                EXPECT_EQ(table->checkFrcAvailable(static_cast<FpsType>(fps), static_cast<SpeedType>(speed)),
                          speed > fps)
                    << "mode " << mode << " fps " << fps << " speed " << speed;
            }
        }
    }
    // The two tables hold equal answers but are separate objects, one for each mode.
    EXPECT_NE(context->getFrcSupportInfo(VIEW_MODE_PREVIEW), context->getFrcSupportInfo(VIEW_MODE_EXPORT));
}

// The logged flag separates the two reasons for a false answer: a valid pair that is unavailable
// stays silent, while an index outside 0 to 5 is refused with a message.
struct FrcCase {
    int fps;
    int speed;
    bool available;
    bool logged;
};

class FrcSupportCheck : public ::testing::TestWithParam<FrcCase> {};

TEST_P(FrcSupportCheck, AnswersTheTableAndRefusesIndicesOutside) {
    const FrcCase c = GetParam();
    for (ViewMode mode : {VIEW_MODE_PREVIEW, VIEW_MODE_EXPORT}) {
        FrcSupportInfo table(mode);
        // The capture starts after the table is built, so it sees only what the check itself logs.
        platform::ScopedLogCapture log;
        EXPECT_EQ(table.checkFrcAvailable(static_cast<FpsType>(c.fps), static_cast<SpeedType>(c.speed)),
                  c.available);
        EXPECT_EQ(log.contains("ZuCore", "[ZUCore] checkFrcAvailable invalid index"), c.logged);
    }
}

// The cases sit on the edges: 4 and 5 is the last available pair, 5 and 5 is the equal corner, and
// 6 and -1 are the first values outside, tried on each axis.
INSTANTIATE_TEST_SUITE_P(Cases, FrcSupportCheck,
                         ::testing::Values(FrcCase{0, 0, false, false}, FrcCase{0, 1, true, false},
                                           FrcCase{4, 5, true, false}, FrcCase{5, 5, false, false},
                                           FrcCase{5, 4, false, false}, FrcCase{6, 0, false, true},
                                           FrcCase{0, 6, false, true}, FrcCase{-1, 3, false, true},
                                           FrcCase{2, -1, false, true}));

TEST(FrcSupportTable, ReinitialisingKeepsThePattern) {
    FrcSupportInfo table(VIEW_MODE_PREVIEW);
    // Both init methods may run on an existing table, whatever mode it was built with. After the
    // switch, fps 1 with speed 2 is still available; after switching back, fps 2 with speed 1 is
    // still not.
    table.initExportSetting();
    EXPECT_TRUE(table.checkFrcAvailable(static_cast<FpsType>(1), static_cast<SpeedType>(2)));
    table.initPreviewSetting();
    EXPECT_FALSE(table.checkFrcAvailable(static_cast<FpsType>(2), static_cast<SpeedType>(1)));
}

TEST_F(FrcSupport, ViewModeOutsideTheTablesGivesNone) {
    platform::ScopedLogCapture log;
    // A value too high and a negative one both give null instead of a read outside the tables, so
    // a caller that casts a number to ViewMode has to check the result.
    EXPECT_EQ(ZuCoreContext::getInstance()->getFrcSupportInfo(static_cast<ViewMode>(2)), nullptr);
    EXPECT_EQ(ZuCoreContext::getInstance()->getFrcSupportInfo(static_cast<ViewMode>(-1)), nullptr);
    EXPECT_TRUE(log.contains("ZuCore", "[ZUCore] getFrcSupportInfo invalid view mode 2"));
}

}  // namespace

}  // namespace settings_test
