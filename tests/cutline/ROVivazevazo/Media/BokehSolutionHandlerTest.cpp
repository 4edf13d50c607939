/*
 * Drives a BokehSolutionHandler through a test rig and checks both directions of its traffic: the
 * parameter blocks that its calls and item updates send to the client, and the answers, errors and
 * frames that come back. HandlerRig builds the handler on top of PortraitRig; tests that need
 * rendered frames or real answers call initClient first, while the others read the sent blocks or
 * post hand-made notifications. Notifications are handled asynchronously, so the tests wait for a
 * log line, a notice or a client call before they assert that nothing else arrived.
 */
#include <gtest/gtest.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "PortraitRig.h"
#include "ROVivazevazo/Media/Track/Group/BokehSolutionHandler.h"
#include "ROVivazevazo/Media/Track/Group/GroupTrackInfo.h"
#include "ROVivazevazo/Media/Track/VideoOutputChunk.h"

namespace ROVivazevazo {
namespace bokeh_solution_handler_test {
namespace {

using android::ABuffer;
using android::AMessage;
using android::sp;
using android::ZebWrapper;
using testing::PortraitRig;

constexpr int32_t kPtv = 'mPtv';
constexpr int32_t kPte = 'mPte';
constexpr int32_t kPtr = 'mPtr';

std::string zmfClip() { return testsupport::testMedia("hevc_svc2_zmf.mp4"); }

// Copies instead of casting, because a field need not be aligned: the 64-bit time of a focus block
// sits at byte 12. The offset is not checked, so offset plus sizeof(T) must stay within bytes.
template <typename T>
T at(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

std::shared_ptr<_tag_metaKeyFrame> table(std::initializer_list<int32_t> ids) {
    auto t = std::make_shared<_tag_metaKeyFrame>();
    *t = _tag_metaKeyFrame{};
    for (int32_t id : ids) {
        ZUCore::_tag_KeyFrame k{};
        k.id = id;
        t->addKeyFrame(k);
    }
    return t;
}

// Order matters here: the main video track is in the group info before the handler is built and
// initialised, and finalize runs in the destructor body, while the handler and the base rig's
// context, item and notices still exist.
struct HandlerRig : PortraitRig {
    explicit HandlerRig(int64_t transitionMs = 0, const std::string& path = zmfClip())
        : PortraitRig(path, 1000, transitionMs) {
        auto main = std::make_shared<VideoTrackInfo>();
        main->mTrackID = GroupTrackInfo::kMainVideoTrackId;
        main->mFramerate = 30;
        main->mWidth = kWidth;
        main->mHeight = kHeight;
        groupInfo->add(main->mTrackID, main);
        handler = new BokehSolutionHandler(context, groupInfo, item, notices.task());
        handler->initialize();
    }
    ~HandlerRig() { handler->finalize(); }

    // The next frame, waiting for it.
    std::shared_ptr<VideoOutputChunk> pull() {
        std::shared_ptr<OutputChunk> chunk;
        // The predicate keeps the chunk of the successful poll; asking again after the wait could
        // take the following frame instead. On timeout chunk stays null, which is why callers
        // check the result first.
        testsupport::waitUntil([&] { return (chunk = handler->getFrameOutput()) != nullptr; },
                               std::chrono::milliseconds(10000));
        return std::static_pointer_cast<VideoOutputChunk>(chunk);
    }
    void postInfo(const std::vector<uint8_t>& payload) {
        // Works on a duplicate so that the client's own notify message is not changed. The post is
        // asynchronous: callers have to wait for an effect before they check one.
        sp<AMessage> msg = zeb()->getNotify()->dup();
        msg->setInt32(ZebWrapper::kKeyCallbackID, ZebWrapper::CB_INFO);
        msg->setBuffer(ZebWrapper::kKeyBuffer, ABuffer::CreateAsCopy(payload.data(), payload.size()));
        msg->post();
    }

    std::shared_ptr<GroupTrackInfo> groupInfo = std::make_shared<GroupTrackInfo>();
    sp<BokehSolutionHandler> handler;
};

// One handler call and the block it must produce; bytes counts the whole block including the
// leading 32-bit type. A focus block is 4 + 4 + 4 + 8 = 20 bytes, and the key-frame block is 4 +
// 48008 = 48012 even with just two entries in the table.
struct ParameterCase {
    const char* name;
    std::function<void(HandlerRig&)> call;
    int32_t key;
    int32_t type;
    size_t bytes;
};

class BokehParameters : public ::testing::TestWithParam<ParameterCase> {};

// No client callbacks here (the client is not initialised), so each block is the call's alone.
TEST_P(BokehParameters, BlockOfTheCall) {
    const ParameterCase c = GetParam();
    HandlerRig rig;
    c.call(rig);
    const auto blocks = rig.parameters(1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].key, c.key);
    ASSERT_EQ(blocks[0].block.size(), c.bytes);
    EXPECT_EQ(at<int32_t>(blocks[0].block, 0), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BokehParameters,
    ::testing::Values(
        ParameterCase{"PointFocus", [](HandlerRig& r) { r.handler->setFocusChange(500, 100, 200); }, 7, 1, 20},
        ParameterCase{"ObjectFocus", [](HandlerRig& r) { r.handler->setFocusChange(500, 9); }, 7, 2, 20},
        ParameterCase{"SaveMode", [](HandlerRig& r) { r.handler->setSaveMode(); }, 7, 3, 4},
        ParameterCase{"KeyFrameTable", [](HandlerRig& r) { r.handler->setKeyFrameList(table({4, 5})); }, 7, 6, 48012},
        ParameterCase{"DeleteKeyFrame", [](HandlerRig& r) { r.handler->deleteKeyFrames(0); }, 7, 7, 8},
        ParameterCase{"BlurStrength",
                      [](HandlerRig& r) {
                          // Blur has no call of its own in this case: the value is stored on the
                          // item and marked as changed, and updateItem turns the mark into a
                          // block.
                          r.item->setBlurStrength(5);
                          r.item->setDirtyonPortraitVideo(InputPortraitVideoItem::kBlurStrengthChanged);
                          r.handler->updateItem(true);
                      },
                      7, 8, 8},
        ParameterCase{"FileBlock", [](HandlerRig& r) { r.handler->setFullMetadata(); }, 8, 0, 4 + 24}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return info.param.name; });

TEST(BokehSolutionHandler, FocusValuesAndTheContentStartForATimeInThePadding) {
    HandlerRig rig;
    rig.item->updateAbsoluteTime(1000);
    rig.item->setPadding(500);
    rig.item->setStartContentTimeMs(200);
    rig.item->setEndContentTimeMs(1200);
    rig.handler->setFocusChange(1200, 100, 200);  // inside the leading padding
    rig.handler->setFocusChange(1800, 9);         // 300 ms into the item
    rig.handler->setKeyFrames(3);                 // sends nothing
    rig.handler->deleteKeyFrames(0);
    const auto blocks = rig.parameters(3);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(at<int32_t>(blocks[0].block, 4), 100);
    EXPECT_EQ(at<int32_t>(blocks[0].block, 8), 200);
    // The item starts at 1000 ms, so 1200 is 200 ms into it and still in the 500 ms padding; the
    // time is held at the content start, 200 ms or 200000 us.
    EXPECT_EQ(at<int64_t>(blocks[0].block, 12), 200000);
    EXPECT_EQ(at<int32_t>(blocks[1].block, 4), 9);
    // An object focus has one value where a point has two; the second place is filled with 0,
    // which keeps the time at byte 12.
    EXPECT_EQ(at<int32_t>(blocks[1].block, 8), 0);
    // 1800 - 1000 - 500 = 300 ms into the content, plus the content start of 200 ms, gives 500 ms
    // or 500000 us.
    EXPECT_EQ(at<int64_t>(blocks[1].block, 12), 500000);
    EXPECT_EQ(at<int32_t>(blocks[2].block, 0), 7);
    EXPECT_EQ(at<int32_t>(blocks[2].block, 4), 0);
}

// A key-frame change marked on the item is sent by a seek's update, not dropped.
TEST(BokehSolutionHandler, SeekUpdateSendsAMarkedKeyFrameTable) {
    HandlerRig rig;
    rig.item->setPVKeyFrameList(table({1, 2, 3}));
    rig.item->setDirtyonPortraitVideo(InputPortraitVideoItem::kKeyFrameListChanged);
    rig.handler->updateItem(true);
    const auto blocks = rig.parameters(1);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(at<int32_t>(blocks[0].block, 0), 6);
    EXPECT_EQ(at<int32_t>(blocks[0].block, 4), 3);
    // The handler's looper clears the mark after it sent the table.
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.item->getDirtyonPortraitVideo() == 0; },
                                       std::chrono::milliseconds(10000)));
}

class BokehKeyFrameAnswers : public ::testing::TestWithParam<bool> {};

// The first notify sends the file block and, when the item holds one, its table; which answers reach the processor.
TEST_P(BokehKeyFrameAnswers, ReportedAnswers) {
    const bool itemHasTable = GetParam();
    HandlerRig rig;
    // Has to precede initClient: the table is sent with the first notify, which comes once the
    // client is started.
    if (itemHasTable) rig.item->setPVKeyFrameList(table({1, 2}));
    platform::ScopedLogCapture log;
    ASSERT_TRUE(rig.initClient());
    if (itemHasTable) {
        // Both answers skipped: the item's own table stands.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            size_t n = 0;
            for (const auto& line : log.lines()) n += line.message.find("- skip update") != std::string::npos;
            return n >= 2;
        }));
    } else {
        rig.notices.waitFor(kPtv, 1);
    }
    auto updates = rig.notices.fenced(kPtv);
    // An item with its own table lets no answer through; without one, exactly the answer to the
    // file block is reported.
    EXPECT_EQ(updates.size(), itemHasTable ? 0u : 1u);

    rig.handler->setKeyFrameList(table({11, 12, 13}));
    updates = rig.notices.waitFor(kPtv, updates.size() + 1);
    ASSERT_FALSE(updates.empty());
    int32_t status = 0, id = 0;
    std::shared_ptr<void> keyFrames;
    ASSERT_TRUE(updates.back()->findInt("status", &status));
    ASSERT_TRUE(updates.back()->findInt("id", &id));
    ASSERT_TRUE(updates.back()->findSharedPtr("keyFrames", &keyFrames));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(id, PortraitRig::kItemId);
    // A raw view into the object that keyFrames owns; it stays valid for the later check because
    // keyFrames lives to the end of the test.
    auto* reported = static_cast<_tag_metaKeyFrame*>(keyFrames.get());
    EXPECT_EQ(reported->count, 3);
    EXPECT_EQ(reported->keyFrames[2].id, 13);

    // Deleting a held key frame answers error code 0, which is not forwarded; an unknown one is.
    rig.handler->deleteKeyFrames(12);
    // Held first, unknown second: if code 0 were forwarded, the held key frame's answer would be
    // the first error and the checks of errors[0] would fail.
    rig.handler->deleteKeyFrames(99);
    const auto errors = rig.notices.waitFor(kPte, 1);
    ASSERT_EQ(errors.size(), 1u);
    int32_t requestType = 0, errorCode = 0;
    errors[0]->findInt("status", &status);
    errors[0]->findInt("requestType", &requestType);
    errors[0]->findInt("errorCode", &errorCode);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(requestType, 7);
    EXPECT_EQ(errorCode, 1);
    EXPECT_EQ(reported->count, 3) << "the notification holds its own copy";
    EXPECT_EQ(rig.notices.fenced(kPte).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ItemTable, BokehKeyFrameAnswers, ::testing::Values(false, true));

// Every size is one byte short of what its answer needs: 7 of the 8 header bytes, 375 of 376 for a
// region, 48007 of 48008 for a table and 3 of 4 for an error code.
struct PayloadCase {
    const char* name;
    int32_t returnType;
    size_t dataBytes;  // after the 8-byte header; SIZE_MAX for a payload shorter than the header
};

class BokehShortPayloads : public ::testing::TestWithParam<PayloadCase> {};

// Payloads of exactly the given size: nothing is read past them (ASan), nothing is reported, the handler goes on.
TEST_P(BokehShortPayloads, IgnoredWithALog) {
    const PayloadCase c = GetParam();
    HandlerRig rig;
    platform::ScopedLogCapture log;
    std::vector<uint8_t> payload(c.dataBytes == SIZE_MAX ? 7 : 8 + c.dataBytes, 0);
    if (payload.size() >= 8) {
        const int32_t requestType = 3;
        memcpy(payload.data(), &requestType, 4);
        memcpy(payload.data() + 4, &c.returnType, 4);
    }
    // A non-zero code, because code 0 is not forwarded and would make the empty error list below
    // prove nothing.
    if (c.returnType == ZebWrapper::GET_ERROR_CODE && payload.size() >= 9) payload[8] = 1;
    rig.postInfo(payload);
    // The log line shows that the payload has been handled; without this wait the empty lists
    // could just mean it was still queued.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.containsSubstring("BokehSolutionHandler", "ignored"); }));
    EXPECT_TRUE(rig.notices.fenced(kPtv).empty());
    EXPECT_TRUE(rig.notices.fenced(kPte).empty());
    // A well-formed error after it is still served.
    std::vector<uint8_t> error(12, 0);
    // Request type 7, the return type, then error code 4 at byte 8; being non-zero, it must be
    // forwarded.
    const int32_t header[3] = {7, ZebWrapper::GET_ERROR_CODE, 4};
    memcpy(error.data(), header, sizeof header);
    rig.postInfo(error);
    EXPECT_EQ(rig.notices.waitFor(kPte, 1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Payloads, BokehShortPayloads,
                         ::testing::Values(PayloadCase{"Header", 0, SIZE_MAX},
                                           PayloadCase{"Region", ZebWrapper::GET_DETECTED_ROI, 375},
                                           PayloadCase{"KeyFrames", ZebWrapper::GET_KEY_FRAME_ID, 48007},
                                           PayloadCase{"ErrorCode", ZebWrapper::GET_ERROR_CODE, 3}),
                         [](const ::testing::TestParamInfo<PayloadCase>& info) { return info.param.name; });

// Counts larger than the fixed records must not lead to reads past them: 30 objects become 20 and
// 5000 key frames become 1000.
TEST(BokehSolutionHandler, ObjectCountAndKeyFrameLengthAreClampedToTheirRecords) {
    HandlerRig rig;
    platform::ScopedLogCapture log;
    std::vector<uint8_t> roi(8 + 376, 0);
    const int32_t roiHeader[2] = {0, ZebWrapper::GET_DETECTED_ROI};
    memcpy(roi.data(), roiHeader, sizeof roiHeader);
    const int16_t objects = 30;
    memcpy(roi.data() + 8 + 42, &objects, 2);
    rig.postInfo(roi);
    std::vector<uint8_t> keyFrames(8 + 48008, 0);
    const int32_t tableHeader[3] = {9, ZebWrapper::GET_KEY_FRAME_ID, 5000};
    memcpy(keyFrames.data(), tableHeader, sizeof tableHeader);
    rig.postInfo(keyFrames);
    // The region answer was posted first to the same handler, so once the key-frame report is in,
    // its log lines are too.
    const auto updates = rig.notices.waitFor(kPtv, 1);
    ASSERT_EQ(updates.size(), 1u) << "an answer to another request type is reported";
    std::shared_ptr<void> reported;
    ASSERT_TRUE(updates[0]->findSharedPtr("keyFrames", &reported));
    EXPECT_EQ(static_cast<_tag_metaKeyFrame*>(reported.get())->count, 1000);
    EXPECT_TRUE(log.containsSubstring("BokehSolutionHandler", "objectCount = 20,"));
    EXPECT_TRUE(log.containsSubstring("BokehSolutionHandler", "obj [19]"));
    EXPECT_FALSE(log.containsSubstring("BokehSolutionHandler", "obj [20]"));
}

// An output the client cannot hand over is given back, so that the client does not run out of outputs.
TEST(BokehSolutionHandler, AnOutputThatCannotBeTakenIsReleased) {
    HandlerRig rig;
    ASSERT_TRUE(rig.initClient());
    sp<AMessage> msg = rig.zeb()->getNotify()->dup();
    msg->setInt32(ZebWrapper::kKeyCallbackID, ZebWrapper::CB_OUTPUT_AVAILABLE);
    msg->setInt32(ZebWrapper::kKeyBufferId, 5);  // not lent out
    msg->setInt64(ZebWrapper::kKeyTimeUs, 1000);
    msg->post();
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const auto calls = rig.client()->getCallLog();
        return std::find(calls.begin(), calls.end(), "releaseOutputBuffer 5") != calls.end();
    }));
    EXPECT_EQ(rig.handler->getFrameOutput(), nullptr);
}

TEST(BokehSolutionHandler, FramesInOrderThenTheClampedEndOfStream) {
    HandlerRig rig;
    ASSERT_TRUE(rig.initClient());
    for (int64_t t : {0, 33333, 66666}) rig.renderPair(t);
    std::vector<int64_t> times;
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->flags, 0u);
        ASSERT_NE(chunk->bufferItem, nullptr);
        ASSERT_NE(chunk->pvFrameInfo, nullptr);
        EXPECT_EQ(static_cast<int64_t>(chunk->pvFrameInfo->mData.timestamp), chunk->timeUs);
        EXPECT_EQ(chunk->pvFrameInfo->mData.frameId, i);
        EXPECT_EQ(chunk->width, PortraitRig::kWidth);
        times.push_back(chunk->absoluteTimeMs);
    }
    // Milliseconds are cut, not rounded: 66666 us becomes 66, not 67.
    EXPECT_EQ(times, (std::vector<int64_t>{0, 33, 66}));
    ASSERT_EQ(rig.client()->signalEndOfInputStream(ZebWrapper::VIDEO_TYPE_MAIN, -1), android::OK);
    std::shared_ptr<VideoOutputChunk> end = rig.pull();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->flags, OutputChunk::kFlagEos);
    EXPECT_EQ(end->absoluteTimeMs, 1000) << "clamped to the item's end";
    EXPECT_EQ(end->bufferItem, nullptr);
}

// After a flush, an end-of-stream output that comes before any frame is handed out as a normal
// frame with its picture, unlike the flagged chunk of the previous test.
TEST(BokehSolutionHandler, FirstOutputAfterAFlushFlaggedEndOfStreamIsShown) {
    HandlerRig rig;
    ASSERT_TRUE(rig.initClient());
    rig.renderPair(500000);
    ASSERT_NE(rig.pull(), nullptr);
    rig.handler->Pause();
    rig.handler->flush();
    ASSERT_EQ(rig.client()->signalEndOfInputStream(ZebWrapper::VIDEO_TYPE_MAIN, -1), android::OK);
    std::shared_ptr<VideoOutputChunk> chunk = rig.pull();
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->flags, 0u);
    EXPECT_NE(chunk->bufferItem, nullptr);
    EXPECT_EQ(chunk->absoluteTimeMs, 1000);
}

// The transition notice is sent once, and again after a flush (a seek back before the transition).
TEST(BokehSolutionHandler, TransitionNoticeOnceAndAgainAfterAFlush) {
    HandlerRig rig(400);  // starts at 1000 - 200 ms
    ASSERT_TRUE(rig.initClient());
    // The transition starts at 800 ms: the frame at 766 comes before it, the one at 800 triggers
    // the notice and the one at 833 must not repeat it.
    for (int64_t t : {766666, 800000, 833333}) rig.renderPair(t);
    for (int i = 0; i < 3; ++i) ASSERT_NE(rig.pull(), nullptr);
    auto notices = rig.notices.fenced(kPtr);
    ASSERT_EQ(notices.size(), 1u);
    int32_t itemId = 0;
    notices[0]->findInt("itemId", &itemId);
    EXPECT_EQ(itemId, PortraitRig::kItemId);
    rig.handler->Pause();
    rig.handler->flush();
    // Already past 800 ms; the flush has cleared the sent state, so this frame triggers the second
    // notice.
    rig.renderPair(866666);
    ASSERT_NE(rig.pull(), nullptr);
    EXPECT_EQ(rig.notices.waitFor(kPtr, 2).size(), 2u);
}

}  // namespace
}  // namespace bokeh_solution_handler_test
}  // namespace ROVivazevazo
