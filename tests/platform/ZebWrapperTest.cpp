#include <zeb/ZebWrapper.h>

#include <gtest/gtest.h>
#include <system/window.h>

#include "support/TestSupport.h"

using namespace android;

namespace {

class ZebWrapperTypes : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(ZebWrapperTypes, CreatesTheKnownProcessingTypesOnly) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(static_cast<ZebWrapper::ProcessingType>(GetParam().first));
    EXPECT_EQ(GetParam().second, client != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Types, ZebWrapperTypes,
                         ::testing::Values(std::make_pair(2, true), std::make_pair(7, true), std::make_pair(8, true),
                                           std::make_pair(0, false), std::make_pair(1, false),
                                           std::make_pair(9, false)));

TEST(ZebWrapper, InitNeedsPositiveSizes) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_FRC);
    sp<AMessage> format = new AMessage;
    EXPECT_NE(OK, client->init(format, nullptr, nullptr));
    format->setInt32(ZebWrapper::kKeyWidth, 64);
    format->setInt32(ZebWrapper::kKeyHeight, 0);
    EXPECT_NE(OK, client->init(format, nullptr, nullptr));
    format->setInt32(ZebWrapper::kKeyHeight, 32);
    EXPECT_EQ(OK, client->init(format, nullptr, nullptr));
    EXPECT_TRUE(client->isInitialized());
    EXPECT_EQ(OK, client->reset());
    EXPECT_FALSE(client->isInitialized());
}

// Frames rendered into an input surface are taken out by the client, so the producer never runs dry.
TEST(ZebWrapper, InputSurfacesConsumeTheirFrames) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_PORTRAIT_VIDEO);
    EXPECT_EQ(nullptr, client->createInputSurface(static_cast<ZebWrapper::VideoType>(2)));
    sp<Surface> depth = client->createInputSurface(ZebWrapper::VIDEO_TYPE_DEPTH);
    ASSERT_NE(nullptr, depth);
    ASSERT_EQ(0, native_window_api_connect(depth.get(), NATIVE_WINDOW_API_CPU));
    ASSERT_EQ(0, native_window_set_buffers_dimensions(depth.get(), 16, 16));
    for (int i = 0; i < 8; ++i) {
        ANativeWindowBuffer* buffer = nullptr;
        int fence = -1;
        ASSERT_EQ(0, depth->dequeueBuffer(&buffer, &fence));
        ASSERT_EQ(0, depth->queueBuffer(buffer, -1));
    }
    EXPECT_EQ(8u, client->getConsumedFrameCount(ZebWrapper::VIDEO_TYPE_DEPTH));
    EXPECT_EQ(0u, client->getConsumedFrameCount(ZebWrapper::VIDEO_TYPE_MAIN));
    native_window_api_disconnect(depth.get(), NATIVE_WINDOW_API_CPU);
}

TEST(ZebWrapper, RecordsParameterBlocks) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_PORTRAIT_VIDEO);
    uint8_t block[6] = {3, 0, 0, 0, 7, 9};
    EXPECT_EQ(OK, client->setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, {block, sizeof block}));
    const auto recorded = client->getRecordedParameters();
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(ZebWrapper::PARAM_KEY_PORTRAIT, recorded[0].key);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 6), recorded[0].block);
}

}  // namespace
