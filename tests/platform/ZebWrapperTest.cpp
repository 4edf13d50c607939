/*
 * Exercises a video processing client through its public calls, first one call at a time and then
 * as a running portrait pipeline. In the pipeline tests, frames and parameter blocks go in from
 * the test thread, and the client answers with messages that a handler collects on its own looper
 * thread. The tests then wait for the n-th message of a callback id and check its payload. Input
 * surfaces have to be made and set up before init, and the looper must be running by then, because
 * init is handed the message that callbacks arrive through.
 */
#include <zeb/ZebWrapper.h>

#include <gtest/gtest.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <system/window.h>
#include <ui/GraphicBuffer.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "support/TestSupport.h"

namespace zeb_wrapper_test {

using namespace android;

namespace {

// Pairs a raw type number with whether a client is expected for it.
class ZebWrapperTypes : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(ZebWrapperTypes, CreatesTheKnownProcessingTypesOnly) {
    // The cast lets numbers that name no type reach the factory, which must answer null for them:
    // 0, 1 and 9 here, while 2, 7 and 8 yield a client.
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
    // The format is still empty, so a missing size is refused just like the zero height further
    // down.
    EXPECT_NE(OK, client->init(format, nullptr, nullptr));
    format->setInt32(ZebWrapper::kKeyWidth, 64);
    format->setInt32(ZebWrapper::kKeyHeight, 0);
    EXPECT_NE(OK, client->init(format, nullptr, nullptr));
    format->setInt32(ZebWrapper::kKeyHeight, 32);
    // The same client accepts a good format after two refusals, so a failed init must leave it
    // able to try again.
    EXPECT_EQ(OK, client->init(format, nullptr, nullptr));
    EXPECT_TRUE(client->isInitialized());
    EXPECT_EQ(OK, client->reset());
    EXPECT_FALSE(client->isInitialized());
}

// Frames rendered into an input surface are taken out by the client, so the producer never runs dry.
TEST(ZebWrapper, InputSurfacesConsumeTheirFrames) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_PORTRAIT_VIDEO);
    // Asks for an input kind outside the two the client has, which gives null and leaves the later
    // depth request unaffected.
    EXPECT_EQ(nullptr, client->createInputSurface(static_cast<ZebWrapper::VideoType>(2)));
    sp<Surface> depth = client->createInputSurface(ZebWrapper::VIDEO_TYPE_DEPTH);
    ASSERT_NE(nullptr, depth);
    ASSERT_EQ(0, native_window_api_connect(depth.get(), NATIVE_WINDOW_API_CPU));
    ASSERT_EQ(0, native_window_set_buffers_dimensions(depth.get(), 16, 16));
    // Eight rounds are enough to show buffers coming back: if queued frames were never consumed, a
    // dequeue would fail or block once the queue's slots were used up.
    for (int i = 0; i < 8; ++i) {
        ANativeWindowBuffer* buffer = nullptr;
        int fence = -1;
        ASSERT_EQ(0, depth->dequeueBuffer(&buffer, &fence));
        ASSERT_EQ(0, depth->queueBuffer(buffer, -1));
    }
    // Read straight after the last queueBuffer with no wait, so the count has to be up to date by
    // the time that call returns. The main count stays 0, which shows that the inputs are counted
    // apart.
    EXPECT_EQ(8u, client->getConsumedFrameCount(ZebWrapper::VIDEO_TYPE_DEPTH));
    EXPECT_EQ(0u, client->getConsumedFrameCount(ZebWrapper::VIDEO_TYPE_MAIN));
    native_window_api_disconnect(depth.get(), NATIVE_WINDOW_API_CPU);
}

TEST(ZebWrapper, RecordsParameterBlocks) {
    sp<ZebWrapper> client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_PORTRAIT_VIDEO);
    // The first four bytes hold the little-endian number 3 and the last two are data. The record
    // must keep all six bytes, leading number included.
    uint8_t block[6] = {3, 0, 0, 0, 7, 9};
    EXPECT_EQ(OK, client->setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, {block, sizeof block}));
    const auto recorded = client->getRecordedParameters();
    ASSERT_EQ(1u, recorded.size());
    EXPECT_EQ(ZebWrapper::PARAM_KEY_PORTRAIT, recorded[0].key);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 6), recorded[0].block);
}

}  // namespace

namespace portrait {

using namespace android;

// Records the client's callbacks on a looper of its own.
class Recorder : public AHandler {
public:
    // Runs on the looper thread while the test thread may be waiting in waitFor, hence the lock
    // around the push and the wake-up after it.
    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> l(mLock);
        mMessages.push_back(msg);
        mChanged.notify_all();
    }
    // The index-th callback of this id (waits up to 10 s), or null.
    sp<AMessage> waitFor(int32_t callbackId, size_t index) {
        std::unique_lock<std::mutex> l(mLock);
        sp<AMessage> found;
        // Each wake-up scans the list from the start, so messages that came before the call count
        // too. Index is zero-based: index 1 skips the first match and returns the second. The
        // counter grows only on an id match, because the id test comes before it in the condition.
        mChanged.wait_for(l, std::chrono::seconds(10), [&] {
            size_t seen = 0;
            for (const sp<AMessage>& m : mMessages) {
                int32_t id = -1;
                if (m->findInt32(ZebWrapper::kKeyCallbackID, &id) && id == callbackId && seen++ == index) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<sp<AMessage>> messages() {
        // Hands out a copy taken under the lock, so a test can walk it while further callbacks
        // arrive.
        std::lock_guard<std::mutex> l(mLock);
        return mMessages;
    }

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<sp<AMessage>> mMessages;
};

// One decoded info callback. The -1 values and the empty data remain when the message was null or
// its payload too short, so a timed-out wait shows up as a failed comparison.
struct Info {
    int32_t requestType = -1;
    int32_t returnType = -1;
    std::vector<uint8_t> data;
};

Info infoOf(const sp<AMessage>& msg) {
    Info info;
    sp<ABuffer> payload;
    // Eight bytes are the two int32 types at offsets 0 and 4. A payload of exactly eight is valid
    // and leaves the data empty.
    if (msg == nullptr || !msg->findBuffer(ZebWrapper::kKeyBuffer, &payload) || payload->size() < 8) return info;
    memcpy(&info.requestType, payload->data(), 4);
    memcpy(&info.returnType, payload->data() + 4, 4);
    info.data.assign(payload->data() + 8, payload->data() + payload->size());
    return info;
}

template <typename T>
T at(const std::vector<uint8_t>& bytes, size_t offset) {
    // Copies instead of casting the pointer because an offset need not be aligned for T. Nothing
    // here checks the range, so the caller must know that offset plus the size of T fits in the
    // bytes.
    T v{};
    memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Gives each test an initialised portrait client with both inputs connected, and a recorder
// listening to its callbacks.
class PortraitClient : public ::testing::Test {
protected:
    static constexpr int32_t kW = 32;
    static constexpr int32_t kH = 16;

    void SetUp() override {
        looper = new ALooper;
        // The first argument keeps the looper off the calling thread: it gets a thread of its own,
        // so the test can block in waitFor while messages are delivered.
        looper->start(false, false, 0);
        recorder = new Recorder;
        looper->registerHandler(recorder);
        client = ZebWrapper::CreateByType(ZebWrapper::PROCESSING_PORTRAIT_VIDEO);
        main = client->createInputSurface(ZebWrapper::VIDEO_TYPE_MAIN);
        depth = client->createInputSurface(ZebWrapper::VIDEO_TYPE_DEPTH);
        for (const sp<Surface>& s : {main, depth}) {
            ASSERT_EQ(0, native_window_api_connect(s.get(), NATIVE_WINDOW_API_CPU));
            ASSERT_EQ(0, native_window_set_buffers_dimensions(s.get(), kW, kH));
            ASSERT_EQ(0, native_window_set_buffers_format(s.get(), HAL_PIXEL_FORMAT_YCBCR_420_888));
        }
        sp<AMessage> format = new AMessage;
        format->setInt32(ZebWrapper::kKeyWidth, kW);
        format->setInt32(ZebWrapper::kKeyHeight, kH);
        // Stride equals width and elevation equals height, so output luma has no padding and its
        // last byte sits at kW * kH - 1.
        format->setInt32(ZebWrapper::kKeyStride, kW);
        format->setInt32(ZebWrapper::kKeyElevation, kH);
        ASSERT_EQ(OK, client->init(format, nullptr, new AMessage('gbsn', recorder)));
    }
    void TearDown() override {
        for (const sp<Surface>& s : {main, depth}) native_window_api_disconnect(s.get(), NATIVE_WINDOW_API_CPU);
        // The client is reset while the looper still runs, so callbacks posted up to that point
        // still have a live looper to go to.
        client->reset();
        looper->stop();
    }

    // A frame whose luma is `value`, presented at timeUs.
    void render(const sp<Surface>& surface, int64_t timeUs, uint8_t value) {
        // An ASSERT that fails in here ends only this helper, not the test that called it. The
        // test then goes on and fails at its next wait.
        ANativeWindowBuffer* anb = nullptr;
        int fence = -1;
        ASSERT_EQ(0, surface->dequeueBuffer(&anb, &fence));
        sp<GraphicBuffer> gb = GraphicBuffer::from(anb);
        android_ycbcr ycbcr{};
        ASSERT_EQ(OK, gb->lockYCbCr(GraphicBuffer::USAGE_SW_WRITE_OFTEN, &ycbcr));
        // Written row by row because the buffer's stride may be wider than kW. Chroma is left as
        // it was, since the tests compare luma alone.
        for (int y = 0; y < kH; ++y) memset(static_cast<uint8_t*>(ycbcr.y) + y * ycbcr.ystride, value, kW);
        gb->unlock();
        // Window timestamps are in nanoseconds: 33333 us becomes 33333000 ns, and the client
        // reports it back as 33333.
        ASSERT_EQ(0, native_window_set_buffers_timestamp(surface.get(), timeUs * 1000));
        ASSERT_EQ(0, surface->queueBuffer(anb, -1));
    }

    void setParameter(ZebWrapper::ZebParameterKey key, std::vector<uint8_t> block) {
        // The client gets a pointer into the by-value vector, which lives until this helper
        // returns.
        ASSERT_EQ(OK, client->setParameter(key, {block.data(), block.size()}));
    }

    sp<ALooper> looper;
    sp<Recorder> recorder;
    sp<ZebWrapper> client;
    sp<Surface> main;
    sp<Surface> depth;
};

// Builds a parameter block: an int32 type followed by zeroed data. Data offset n is therefore byte
// 4 + n, so block(1, 16) is 20 bytes with its data starting at byte 4.
std::vector<uint8_t> block(int32_t type, size_t dataBytes) {
    std::vector<uint8_t> b(4 + dataBytes, 0);
    memcpy(b.data(), &type, 4);
    return b;
}

TEST_F(PortraitClient, OutputsTheMainFrameAfterItsRegionAnswerAndAnnouncesBothInputsAgain) {
    // Init announces one input message per surface. Index 1 is the second of them, so both inputs
    // are open before anything is rendered.
    sp<AMessage> first = recorder->waitFor(ZebWrapper::CB_INPUT_AVAILABLE, 1);
    ASSERT_NE(first, nullptr);
    std::vector<uint8_t> focus = block(1, 16);
    const int32_t x = 100, y = 200;
    memcpy(focus.data() + 4, &x, 4);
    memcpy(focus.data() + 8, &y, 4);
    setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, focus);
    render(main, 33333, 77);
    sp<AMessage> meta = new AMessage;
    meta->setBuffer("frame-meta", ABuffer::CreateAsCopy("meta", 4));
    // The log entry checked at the end, "queueInputMetadata 33333 4", carries this timestamp and
    // the four bytes of "meta".
    ASSERT_EQ(OK, client->queueInputMetadata(33333, meta));
    // The depth frame has the same timestamp as the main frame and completes the pair; until it
    // arrives there is nothing to output.
    render(depth, 33333, 5);

    sp<AMessage> output = recorder->waitFor(ZebWrapper::CB_OUTPUT_AVAILABLE, 0);
    ASSERT_NE(output, nullptr);
    int32_t id = -1, flag = -1;
    int64_t timeUs = -1;
    ASSERT_TRUE(output->findInt32(ZebWrapper::kKeyBufferId, &id));
    ASSERT_TRUE(output->findInt64(ZebWrapper::kKeyTimeUs, &timeUs));
    ASSERT_TRUE(output->findInt32(ZebWrapper::kKeyFlag, &flag));
    EXPECT_EQ(timeUs, 33333);
    EXPECT_EQ(flag, 0);
    sp<ABuffer> picture;
    ASSERT_EQ(OK, client->getOutputBuffer(id, picture));
    EXPECT_EQ(picture->data()[0], 77);
    EXPECT_EQ(picture->data()[kW * kH - 1], 77);

    // The region answer comes before the output.
    const auto all = recorder->messages();
    // The list size stands for "not found". infoAt ends at the last region answer and outputAt at
    // the first output, so the comparison below demands that even the latest answer precedes any
    // output. A missing answer fails it too.
    size_t infoAt = all.size(), outputAt = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        int32_t cb = -1;
        all[i]->findInt32(ZebWrapper::kKeyCallbackID, &cb);
        if (cb == ZebWrapper::CB_INFO && infoOf(all[i]).returnType == ZebWrapper::GET_DETECTED_ROI) infoAt = i;
        if (cb == ZebWrapper::CB_OUTPUT_AVAILABLE && outputAt == all.size()) outputAt = i;
    }
    ASSERT_LT(infoAt, outputAt);
    const Info roi = infoOf(all[infoAt]);
    // Counts the data after the eight header bytes, so the whole payload is 384 bytes. This must
    // hold before the fixed offsets below are read.
    ASSERT_EQ(roi.data.size(), 376u);
    EXPECT_EQ(at<int32_t>(roi.data, 16), 0);
    // Ties the answer to the rendered frame by its timestamp. The focus point sent as two int32
    // values comes back as int16 values at offsets 36 and 38.
    EXPECT_EQ(at<uint64_t>(roi.data, 24), 33333u);
    EXPECT_EQ(at<int16_t>(roi.data, 36), 100);
    EXPECT_EQ(at<int16_t>(roi.data, 38), 200);
    EXPECT_EQ(at<int16_t>(roi.data, 42), 0);
    // Index 3 is the fourth announcement: two from init and two more once the pair was processed.
    ASSERT_NE(recorder->waitFor(ZebWrapper::CB_INPUT_AVAILABLE, 3), nullptr);

    // Ending the main input alone is enough to bring the final output, which carries the end flag.
    ASSERT_EQ(OK, client->signalEndOfInputStream(ZebWrapper::VIDEO_TYPE_MAIN, -1));
    sp<AMessage> last = recorder->waitFor(ZebWrapper::CB_OUTPUT_AVAILABLE, 1);
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(last->findInt32(ZebWrapper::kKeyFlag, &flag));
    EXPECT_EQ(flag, ZebWrapper::kFlagEos);
    const auto calls = client->getCallLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "queueInputMetadata 33333 4"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "signalEndOfInputStream 0"), calls.end());
}

TEST_F(PortraitClient, AnswersKeyFrameRequestsTaggedWithTheirTypes) {
    setParameter(ZebWrapper::PARAM_KEY_PORTRAIT_META, block(0, 24));
    // The table's data is an int32 count, entries from offset 8 and 48 bytes per entry: 8 + 1000 *
    // 48 = 48008. The second id therefore lands at byte 4 + 8 + 48 = 60 of the block.
    std::vector<uint8_t> table = block(6, 48008);
    const int32_t count = 2, idA = 11, idB = 12;
    memcpy(table.data() + 4, &count, 4);
    memcpy(table.data() + 4 + 8, &idA, 4);
    memcpy(table.data() + 4 + 8 + 48, &idB, 4);
    setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, table);
    std::vector<uint8_t> remove = block(7, 4);
    memcpy(remove.data() + 4, &idA, 4);
    setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, remove);
    setParameter(ZebWrapper::PARAM_KEY_PORTRAIT, remove);  // no longer held

    std::vector<Info> answers;
    // Waiting by index keeps the answers in posting order, which matches the four requests sent
    // above.
    for (size_t i = 0; i < 4; ++i) answers.push_back(infoOf(recorder->waitFor(ZebWrapper::CB_INFO, i)));
    EXPECT_EQ(answers[0].requestType, 0);
    EXPECT_EQ(answers[0].returnType, ZebWrapper::GET_KEY_FRAME_ID);
    ASSERT_EQ(answers[0].data.size(), 48008u);
    // No table has been sent when this first request is answered, so its count is 0 although the
    // data has its full length.
    EXPECT_EQ(at<int32_t>(answers[0].data, 0), 0);
    EXPECT_EQ(answers[1].requestType, 6);
    // The answer repeats the table's data without the four type bytes in front.
    EXPECT_EQ(answers[1].data, std::vector<uint8_t>(table.begin() + 4, table.end()));
    EXPECT_EQ(answers[2].requestType, 7);
    EXPECT_EQ(answers[2].returnType, ZebWrapper::GET_ERROR_CODE);
    EXPECT_EQ(at<int32_t>(answers[2].data, 0), 0);
    // The first removal of id 11 answered 0. The second finds it gone and answers 1.
    EXPECT_EQ(at<int32_t>(answers[3].data, 0), 1);
}

TEST_F(PortraitClient, FlushDropsPendingFramesAndAnnouncesTheInputsAgain) {
    ASSERT_NE(recorder->waitFor(ZebWrapper::CB_INPUT_AVAILABLE, 1), nullptr);
    render(main, 1000, 1);  // no depth frame: waits
    ASSERT_EQ(OK, client->flush());
    // Two announcements came from init and two from the flush. Waiting for the fourth keeps the
    // new frames from being rendered before the flush has taken effect.
    ASSERT_NE(recorder->waitFor(ZebWrapper::CB_INPUT_AVAILABLE, 3), nullptr);
    render(main, 2000, 2);
    render(depth, 2000, 2);
    sp<AMessage> output = recorder->waitFor(ZebWrapper::CB_OUTPUT_AVAILABLE, 0);
    ASSERT_NE(output, nullptr);
    int64_t timeUs = -1;
    ASSERT_TRUE(output->findInt64(ZebWrapper::kKeyTimeUs, &timeUs));
    // This is the first output of the test, so a frame that survived the flush would show here as
    // 1000.
    EXPECT_EQ(timeUs, 2000);
    const auto calls = client->getCallLog();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "flush"), calls.end());
}

}  // namespace portrait

}  // namespace zeb_wrapper_test
