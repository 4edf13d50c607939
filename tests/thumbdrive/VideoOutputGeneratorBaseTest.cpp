// The generator base: control calls run on its looper in order, awaited calls return after their operation,
// and each notification is a fresh copy of the notify message.
#include "generator/VideoOutputGeneratorBase.h"

#include <gtest/gtest.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/LogCapture.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace video_output_generator_base_test {

namespace {

using namespace android;

// Collects the messages posted to it.
struct Recorder : public AHandler {
    // This runs on the recorder's looper thread while the test thread may be in waitFor, so the
    // list is touched only under the lock.
    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> lock(mLock);
        mMessages.push_back(msg);
        mCondition.notify_all();
    }
    // After five seconds this returns whatever has come, which may be fewer than count, so the
    // caller must check the size before indexing. The result is a copy, so messages that arrive
    // later do not change it.
    std::vector<sp<AMessage>> waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mLock);
        mCondition.wait_for(lock, std::chrono::seconds(5), [&] { return mMessages.size() >= count; });
        return mMessages;
    }
    std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<sp<AMessage>> mMessages;
};

// Records the operations in the order its looper runs them.
struct RecordingGenerator : public VideoOutputGeneratorBase {
    explicit RecordingGenerator(const sp<AMessage>& notify) : VideoOutputGeneratorBase(notify, nullptr, nullptr) {}
    void onConfigure(const sp<AMessage>& format) override {
        // The 0 stands if the format has no "width", and the operation would then be recorded as
        // "configure 0".
        int32_t width = 0;
        format->findInt32("width", &width);
        ops.push_back("configure " + std::to_string(width));
    }
    void onStart() override { ops.push_back("start"); }
    void onStop() override { ops.push_back("stop"); }
    void onFlush() override { ops.push_back("flush"); }
    void onResume() override { ops.push_back("resume"); }

    using VideoOutputGeneratorBase::handleError;
    using VideoOutputGeneratorBase::mDstHeight;
    using VideoOutputGeneratorBase::mDstWidth;
    using VideoOutputGeneratorBase::mKeepAspectRatio;
    using VideoOutputGeneratorBase::notifyDecodingCompleted;
    using VideoOutputGeneratorBase::notifyFormatChanged;

    // Written on the generator's looper only; read after an awaited call has returned.
    std::vector<std::string> ops;
};

class VideoOutputGeneratorBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper = new ALooper;
        mLooper->setName("recorder");
        mLooper->start();
        mRecorder = new Recorder;
        mLooper->registerHandler(mRecorder);
        // This message is the template for the notifications. Its code 9 and its generation 7 must
        // show up again in each message the recorder gets.
        sp<AMessage> notify = new AMessage(9, mRecorder);
        notify->setInt32("generation", 7);
        mGenerator = new RecordingGenerator(notify);
        // The generator is initialised once the fixture holds a strong reference to it, and before
        // the tests make any control call.
        mGenerator->init();
    }
    void TearDown() override {
        // The generator goes first because its notifications are addressed to the recorder. The
        // recorder is then unregistered while its looper still exists.
        mGenerator.clear();
        mLooper->unregisterHandler(mRecorder->id());
        mLooper->stop();
    }

    sp<ALooper> mLooper;
    sp<Recorder> mRecorder;
    sp<RecordingGenerator> mGenerator;
};

// The configure call needs no wait of its own: it is queued on the same looper ahead of start, so
// it has run by the time start returns. The last call, stop, is awaited too, so nothing writes the
// list while it is compared.
TEST_F(VideoOutputGeneratorBaseTest, ConfigureRunsBeforeTheAwaitedStartAndCallsKeepTheirOrder) {
    sp<AMessage> format = new AMessage;
    format->setInt32("width", 1280);
    mGenerator->configure(format);
    mGenerator->start();
    mGenerator->flush();
    mGenerator->resume();
    mGenerator->stop();
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"configure 1280", "start", "flush", "resume", "stop"}), mGenerator->ops);
}

// The new values all differ from the defaults, false for the aspect ratio flag included, so a
// setter that stored nothing would fail. They are read right after the call, so they must be
// stored by the time it returns.
TEST_F(VideoOutputGeneratorBaseTest, ImageInfoDefaultsAndIsStored) {
    EXPECT_EQ(0, mGenerator->mDstWidth);
    EXPECT_EQ(0, mGenerator->mDstHeight);
    EXPECT_TRUE(mGenerator->mKeepAspectRatio);
    AsyncVideoFrameDecoder::ImageInfo info;
    info.width = 320;
    info.height = 240;
    info.keepAspectRatio = false;
    info.bitmapFormat = 4;
    mGenerator->setTargetImageInfo(info);
    EXPECT_EQ(320, mGenerator->mDstWidth);
    EXPECT_EQ(240, mGenerator->mDstHeight);
    EXPECT_FALSE(mGenerator->mKeepAspectRatio);
}

TEST_F(VideoOutputGeneratorBaseTest, NotificationsAreFreshCopiesWithTheirEntriesAndLogs) {
    platform::ScopedLogCapture logs;
    sp<AMessage> format = new AMessage;
    format->setInt32("width", 640);
    mGenerator->notifyFormatChanged(format);
    mGenerator->notifyDecodingCompleted(3);
    mGenerator->handleError(-12);
    // The checks below go by position, so they rely on the messages arriving in the order in which
    // they were sent.
    std::vector<sp<AMessage>> messages = mRecorder->waitFor(3);
    ASSERT_EQ(3u, messages.size());

    int32_t what = 0;
    int32_t generation = 0;
    for (const sp<AMessage>& msg : messages) {
        // The message code is the template's 9 for every notification. Which notification it is
        // stands in the separate "what" entry, checked further down.
        EXPECT_EQ(9u, msg->what());
        ASSERT_TRUE(msg->findInt32("generation", &generation));
        EXPECT_EQ(7, generation);
    }
    sp<AMessage> sent;
    ASSERT_TRUE(messages[0]->findInt32("what", &what));
    EXPECT_EQ('chFm', what);
    ASSERT_TRUE(messages[0]->findMessage("format", &sent));
    // The pointers are compared: the notification carries the very format object that was passed
    // in, not a duplicate of it.
    EXPECT_EQ(format.get(), sent.get());

    size_t count = 0;
    ASSERT_TRUE(messages[1]->findInt32("what", &what));
    EXPECT_EQ('deCp', what);
    ASSERT_TRUE(messages[1]->findSize("frame-count", &count));
    EXPECT_EQ(3u, count);
    // If entries were written into the template instead of a copy, the "format" of the first
    // notification would turn up here as well.
    EXPECT_FALSE(messages[1]->contains("format"));

    int32_t err = 0;
    ASSERT_TRUE(messages[2]->findInt32("what", &what));
    // The constant is four characters packed into an integer, so the trailing space is part of the
    // value.
    EXPECT_EQ('err ', what);
    ASSERT_TRUE(messages[2]->findInt32("err", &err));
    EXPECT_EQ(-12, err);
    EXPECT_FALSE(messages[2]->contains("frame-count"));

    EXPECT_TRUE(logs.contains("VideoOutputGeneratorBase", "notifyFormatChanged"));
    EXPECT_TRUE(logs.contains("VideoOutputGeneratorBase", "notifyDecodingCompleted, frameCount(3)"));
    EXPECT_TRUE(logs.contains("VideoOutputGeneratorBase", "handleError"));
}

}  // namespace

}  // namespace video_output_generator_base_test
