#include "ROVivazevazo/Common/ZebHandlerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ROVivazevazo/Common/LibraryHandler.h"
#include "ROVivazevazo/Common/MultimediaContext.h"
#include "ROVivazevazo/Common/NalUnitParser.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace zeb_handler_test {
namespace {

using android::sp;
using android::ZebWrapper;

// Messages of the client stand-in's lines, in order.
std::vector<std::string> clientLines(const platform::ScopedLogCapture& logs) {
    // Other tags are dropped but the order is kept, since the tests compare the whole vector and
    // so also notice extra or misplaced client calls.
    std::vector<std::string> out;
    for (const platform::LogLine& line : logs.lines()) {
        if (line.tag == "ZebWrapper") out.push_back(line.message);
    }
    return out;
}

std::string line(int32_t instance, const char* what) { return "[" + std::to_string(instance) + "] " + what; }

class ZebHandlerManagerTest : public ::testing::Test {
protected:
    // The context is built anew with the fixture of each test, and initialize() runs before the
    // body asks it for the manager.
    void SetUp() override { mContext->initialize(); }
    std::shared_ptr<MultimediaContext> mContext = std::make_shared<MultimediaContext>();
};

TEST_F(ZebHandlerManagerTest, ContextOwnsTheRegistryTheLoaderAndTheParser) {
    EXPECT_NE(nullptr, mContext->getZebHandlerManager());
    EXPECT_NE(nullptr, mContext->getLibraryHandler());
    EXPECT_NE(nullptr, mContext->getNalUnitParser());
}

// Creating under a registered id tears the old client down (flush, reset, release) before the new one is made.
TEST_F(ZebHandlerManagerTest, CreateUnderATakenIdReplacesTheClient) {
    auto manager = mContext->getZebHandlerManager();
    ASSERT_NE(nullptr, manager->create(7, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true));
    // The old instance number has to be read now: after the second create(), id 7 leads to the new
    // client.
    const int32_t old = manager->getZebWrapper(7)->getInstanceId();
    platform::ScopedLogCapture logs;
    auto second = manager->create(7, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true);
    ASSERT_NE(nullptr, second);
    const int32_t fresh = second->getZebWrapper()->getInstanceId();
    // The old client's three lines come before the creation line, so two clients never exist under
    // the id at once. The portrait type appears in the log as 8.
    const std::vector<std::string> expected = {line(old, "flush"), line(old, "reset"), line(old, "released"),
                                               line(fresh, "created type 8")};
    EXPECT_EQ(expected, clientLines(logs));
    EXPECT_TRUE(logs.contains("ZebHandlerManager", "[ZU M/M] create create id = 7"));
    EXPECT_EQ(second, manager->getZebHandler(7));
}

TEST_F(ZebHandlerManagerTest, UnknownIdsAndFailedCreatesLeaveNothingRegistered) {
    auto manager = mContext->getZebHandlerManager();
    platform::ScopedLogCapture logs;
    manager->destory(3);
    EXPECT_TRUE(logs.contains("ZebHandlerManager", "[ZU M/M] destory is called id = 3"));
    EXPECT_EQ(nullptr, manager->getZebHandler(3));
    EXPECT_EQ(nullptr, manager->getZebWrapper(3));
    // Type 5 is refused by the client factory. The handler and the manager both log the failure,
    // and id 3 stays free, so the create() further down succeeds under it.
    EXPECT_EQ(nullptr, manager->create(3, static_cast<ZebWrapper::ProcessingType>(5), false));
    EXPECT_TRUE(logs.contains("ZebHandlerManager", "[ZU M/M] [create] CreateByType failed to create ZebWrapper"));
    EXPECT_TRUE(logs.contains("ZebHandler", "[ZU M/M] [create] CreateByType failed to create ZebWrapper"));
    EXPECT_EQ(nullptr, manager->getZebHandler(3));
    ASSERT_NE(nullptr, manager->create(3, ZebWrapper::PROCESSING_FRC, false));
    manager->destory(3);
    EXPECT_EQ(nullptr, manager->getZebWrapper(3));
}

TEST_F(ZebHandlerManagerTest, RegistryTearsDownEveryHandlerInIdOrder) {
    // This registry is separate from the one the context owns, so dropping the local pointer
    // destroys it and its handlers within the test.
    auto manager = std::make_shared<ZebHandlerManager>(mContext);
    // Id 2 is created before id 1 on purpose: teardown in creation order would put the lines of id
    // 2 first and fail the comparison.
    manager->create(2, ZebWrapper::PROCESSING_FRC, false);
    manager->create(1, ZebWrapper::PROCESSING_DEFLICKER, false);
    const int32_t first = manager->getZebWrapper(1)->getInstanceId();
    const int32_t second = manager->getZebWrapper(2)->getInstanceId();
    platform::ScopedLogCapture logs;
    manager.reset();
    const std::vector<std::string> expected = {line(first, "flush"),   line(first, "reset"),
                                               line(first, "released"), line(second, "flush"),
                                               line(second, "reset"),   line(second, "released")};
    EXPECT_EQ(expected, clientLines(logs));
}

TEST_F(ZebHandlerManagerTest, InputSurfacesOnlyWhenAskedFor) {
    auto manager = mContext->getZebHandlerManager();
    auto plain = manager->create(1, ZebWrapper::PROCESSING_FRC, false);
    EXPECT_EQ(nullptr, plain->getInputSurface(0));
    EXPECT_EQ(nullptr, plain->getInputSurface(1));
    auto portrait = manager->create(2, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true);
    sp<android::Surface> main = portrait->getInputSurface(0);
    sp<android::Surface> depth = portrait->getInputSurface(1);
    EXPECT_NE(nullptr, main);
    EXPECT_NE(nullptr, depth);
    EXPECT_NE(main, depth);
    // An index beyond the two surfaces is not refused: 5 gives the same surface as 1.
    EXPECT_EQ(depth, portrait->getInputSurface(5));
}

// With nullData set, the test passes a null pointer together with data.size(), so the vector then
// supplies just the length and the expected zero bytes.
struct BlockCase {
    uint32_t type;
    std::vector<uint8_t> data;
    bool nullData;
};
class ZebHandlerParameter : public ::testing::TestWithParam<BlockCase> {};

// The client receives the 32-bit type followed by the value's bytes.
TEST_P(ZebHandlerParameter, BlockIsTheTypeThenTheValue) {
    ZebHandler handler({});
    ASSERT_NE(nullptr, handler.create(ZebWrapper::PROCESSING_PORTRAIT_VIDEO, false));
    const BlockCase& c = GetParam();
    const void* data = c.nullData ? nullptr : c.data.data();
    EXPECT_EQ(0, handler.setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, c.type, data, c.data.size()));
    const auto recorded = handler.getZebWrapper()->getRecordedParameters();
    ASSERT_EQ(1u, recorded.size());
    std::vector<uint8_t> expected(4);
    // The type is copied in the machine's own byte order. On a little-endian device, type 8 with
    // value 20 becomes 08 00 00 00 14 00 00 00.
    memcpy(expected.data(), &c.type, 4);
    if (c.nullData) {
        // A null pointer with a nonzero size still reserves the value's space, filled with zeros:
        // type 7 with size 4 gives an 8-byte block. With size 0 the block is the 4-byte type
        // alone.
        expected.resize(4 + c.data.size(), 0);
    } else {
        expected.insert(expected.end(), c.data.begin(), c.data.end());
    }
    EXPECT_EQ(expected, recorded[0].block);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ZebHandlerParameter,
                         ::testing::Values(BlockCase{3, {}, true}, BlockCase{3, {}, false},
                                           BlockCase{8, {20, 0, 0, 0}, false},
                                           BlockCase{1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
                                           BlockCase{7, {0, 0, 0, 0}, true}));

TEST_F(ZebHandlerManagerTest, InitRendersIntoTheOutputQueue) {
    auto handler = mContext->getZebHandlerManager()->create(4, ZebWrapper::PROCESSING_PORTRAIT_VIDEO, true);
    sp<android::AMessage> params = new android::AMessage;
    params->setInt32(ZebWrapper::kKeyWidth, 64);
    params->setInt32(ZebWrapper::kKeyHeight, 32);
    // true means failure here. The same parameters succeed further down, once
    // getZebBufferQueueController() has created the queue, so callers must ask for the queue
    // before init().
    EXPECT_TRUE(handler->init(params));  // no output queue yet
    sp<BufferQueueController> queue = handler->getZebBufferQueueController();
    ASSERT_NE(nullptr, queue);
    EXPECT_EQ(queue, handler->getZebBufferQueueController());
    EXPECT_FALSE(handler->init(params));
    EXPECT_TRUE(handler->getZebWrapper()->isInitialized());
    // A zero height makes init() fail even though the queue exists and an earlier init()
    // succeeded.
    params->setInt32(ZebWrapper::kKeyHeight, 0);
    EXPECT_TRUE(handler->init(params));
}

TEST(ZebHandler, OutputQueueWithoutContextIsNull) {
    ZebHandler handler({});
    platform::ScopedLogCapture logs;
    // The handler was built with an empty context, and without one the queue cannot be made; the
    // caller gets null and a log line.
    EXPECT_EQ(nullptr, handler.getZebBufferQueueController());
    EXPECT_TRUE(logs.contains("ZebHandler", "[ZU M/M]  getZebBufferQueueController failed to init capture layer"));
}

// The portrait handler creates and destroys an id while the decoder and the metadata track look it up.
TEST(ZebHandlerManagerThreads, LookupsWhileTheIdIsCreatedAndDestroyed) {
    auto context = std::make_shared<MultimediaContext>();
    ZebHandlerManager manager(context);
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // The local strong pointer keeps the client alive through the call even if the
                // main thread replaces or destroys id 9 in between. Null is a normal answer while
                // the id is absent.
                if (sp<ZebWrapper> client = manager.getZebWrapper(9)) client->getProcessingType();
                if (auto handler = manager.getZebHandler(9)) handler->getInputSurface(0);
            }
        });
    }
    for (int i = 0; i < kRounds; ++i) {
        // Even rounds ask for input surfaces and odd ones do not, so readers meet both kinds of
        // handler. Rounds divisible by 3 also destroy the id; after the others it stays taken, and
        // the next create() has to replace a live client. Round 1 leaves one behind for round 2,
        // for example.
        manager.create(9, ZebWrapper::PROCESSING_FRC, i % 2 == 0);
        if (i % 3 == 0) manager.destory(9);
    }
    // The readers loop until they see this flag, so it must be set before join() or the test would
    // hang.
    done = true;
    for (std::thread& t : readers) t.join();
    // The last round (199) created without destroying.
    EXPECT_NE(nullptr, manager.getZebWrapper(9));
}

}  // namespace
}  // namespace zeb_handler_test
}  // namespace ROVivazevazo
