/*
 * Checks how the converter turns an analyze request of the edit model into the engine's own
 * record. The target carries only a kind and an ID, and the converter looks up the matching
 * content or item in the context's managers, so each test registers its object before it converts.
 * Converter and record come from the same context, which is why a test calls convert() and then
 * reads the result from the record. A refused request returns false and leaves the record alone.
 */
#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include "ROVivazevazo/Common/ContentManager.h"
#include "ROVivazevazo/Common/CoreConverter.h"
#include "ROVivazevazo/Common/ElementManagers.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputVideoItem.h"
#include "editmodel/AnalyzeInfo.h"
#include "editmodel/Content.h"
#include "editmodel/ElementFactory.h"

namespace analyze_conversion_test {

namespace {

using namespace ROVivazevazo;

class AnalyzeConversion : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_shared<MultimediaContext>();
        context->initialize();
        converter = context->getCoreConverter();
        record = context->getAnalyzeInfo();
    }

    // Fills in every other field even when the target is null, so a refusal can be checked for
    // leaking any of them into the record.
    std::shared_ptr<ZUCore::AnalyzeInfo> request(const std::shared_ptr<ZUCore::Element>& target) {
        auto r = std::make_shared<ZUCore::AnalyzeInfo>();
        r->setElement(target);
        r->setType(static_cast<ZUCore::AnalyzeType>(1));
        r->setAnalyzedDataPath("/data/result.json");
        r->setExtension("opt");
        return r;
    }

    std::shared_ptr<MultimediaContext> context;
    std::shared_ptr<CoreConverter> converter;
    std::shared_ptr<AnalyzeInfo> record;
};

TEST_F(AnalyzeConversion, VideoContentTargetGetsAClipOfItsOwn) {
    auto video = std::make_shared<Video>();
    video->setID(40);
    video->setDurationMs(12000);
    video->setIsSlowMotion(true);
    context->getContentManager()->add(video);
    // The target holds just the ID. Duration and slow motion can only come from the registered
    // video.
    auto target = ZUCore::createContent(ZUCore::CONTENT_VIDEO);
    target->setId(40);
    ASSERT_TRUE(converter->convert(request(target)));
    auto item = record->getItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getType(), INPUT_ITEM_VIDEO);
    EXPECT_EQ(item->getDuration(), 12000);
    EXPECT_EQ(item->getEndContentTimeMs(), 12000);
    EXPECT_EQ(item->getStartContentTimeMs(), 0);
    EXPECT_EQ(item->getID(), 40);
    EXPECT_TRUE(item->isSlowMotion());
    EXPECT_EQ(item->getContent(), video);
    // The clip made for a content target belongs to the record alone and is not entered in the
    // item manager.
    EXPECT_EQ(context->getItemManager()->get("I40"), nullptr);
    EXPECT_EQ(record->getType(), 1);
    EXPECT_EQ(record->getAnalyzedDataPath(), "/data/result.json");
    EXPECT_EQ(record->getExtension(), "opt");
    // The request never sets an interval, so this is the value the record has without one.
    EXPECT_EQ(record->getIntervalMs(), 90);
}

TEST_F(AnalyzeConversion, RefusedTargetsKeepThePreviousRequest) {
    auto image = std::make_shared<Image>();
    image->setID(41);
    context->getContentManager()->add(image);
    auto imageTarget = ZUCore::createContent(ZUCore::CONTENT_IMAGE);
    imageTarget->setId(41);
    // No item with ID 3 is registered, so the lookup fails although the kind is right.
    auto itemTarget = ZUCore::createItem(ZUCore::ITEM_VIDEO);
    itemTarget->setId(3);
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(converter->convert(request(imageTarget)));
    EXPECT_TRUE(logs.contains("MediaCoreConverter",
                              "[ZU M/M] convert wrong content type [4] for analyze Info. Will be crashed."));
    EXPECT_FALSE(converter->convert(request(itemTarget)));
    EXPECT_TRUE(logs.contains("MediaCoreConverter", "[ZU M/M] convert Item is nullptr"));
    EXPECT_FALSE(converter->convert(request(nullptr)));
    EXPECT_TRUE(logs.contains("MediaCoreConverter", "[ZU M/M] convert analyze target is nullptr"));
    EXPECT_FALSE(converter->convert(std::shared_ptr<ZUCore::AnalyzeInfo>()));
    // After four refusals the record is still empty, including the data path that three of the
    // requests carried.
    EXPECT_EQ(record->getItem(), nullptr);
    EXPECT_TRUE(record->getAnalyzedDataPath().empty());
}

TEST_F(AnalyzeConversion, ItemTargetIsShared) {
    auto clip = std::make_shared<InputVideoItem>(context);
    clip->setID(7);
    context->getItemManager()->add("I7", clip);
    auto target = ZUCore::createItem(ZUCore::ITEM_VIDEO);
    target->setId(7);
    ASSERT_TRUE(converter->convert(request(target)));
    // A registered item is used as it is, the same object and no copy, unlike the clip made for a
    // content target.
    EXPECT_EQ(record->getItem(), clip);
}

}  // namespace

}  // namespace analyze_conversion_test
