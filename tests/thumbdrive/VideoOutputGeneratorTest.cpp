// The codec output generator over real clips whose frame k shows k as a block pattern: which frame answers each
// target for every seek option, the order and times of the answers, the end of the run, rotation by the capture
// layer, corrupt frames, the codec's choice and configuration, and failures passed on unchanged.
#include "generator/VideoOutputGenerator.h"

#include <gtest/gtest.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/LogCapture.h>
#include <platform/PropertyStore.h>
#include <ui/GraphicBuffer.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "output/OutputBufferQueue.h"
#include "source/GenericFrameSource.h"
#include "support/TestSupport.h"

namespace video_output_generator_test {

namespace {

using namespace android;

constexpr auto kWait = std::chrono::seconds(30);
constexpr int32_t kBitmapWidth = 320;
constexpr int32_t kBitmapHeight = 240;
constexpr int kIndexBits = 10;

// Frames of idx30.mp4 (3 s at 30 fps, key frame every second, B-frames) re-muxed or re-encoded.
std::string derivedClip(const std::string& name, const std::string& args) {
    const std::string out = testsupport::tempDir() + "/" + name;
    const std::string command = "ffmpeg -nostdin -v error -y -i " + testsupport::testMedia("idx30.mp4") + " " + args +
                                " " + out;
    return std::system(command.c_str()) == 0 ? out : std::string();
}
const std::string& clipWithBFrames() {
    static const std::string path = testsupport::testMedia("idx30.mp4");
    return path;
}
const std::string& clipWithoutBFrames() {
    static const std::string path =
            derivedClip("idx30_nob.mp4", "-c:v libx264 -preset veryfast -g 30 -keyint_min 30 -sc_threshold 0 -bf 0");
    return path;
}
// Shown turned 90° clockwise (the installed ffmpeg writes the tag as a counter-clockwise turn).
const std::string& clipRotated90() {
    static const std::string path = derivedClip("idx30_rot90.mp4", "-c copy -metadata:s:v:0 rotate=270");
    return path;
}

// The RGBA pixel at (x, y).
const uint8_t* pixel(const sp<GraphicBuffer>& b, int x, int y) {
    void* data = nullptr;
    b->lock(GraphicBuffer::USAGE_SW_READ_OFTEN, &data);
    b->unlock();
    return static_cast<const uint8_t*>(data) + (static_cast<size_t>(y) * b->getStride() + x) * 4;
}

// The frame index shown in the top rows of an upright picture scaled from 160 x 120 to 320 x 240.
int frameIndex(const sp<GraphicBuffer>& b) {
    int index = 0;
    for (int bit = 0; bit < kIndexBits; ++bit) {
        if (pixel(b, bit * 32 + 16, 32)[0] > 128) index |= 1 << bit;
    }
    return index;
}

struct Notifications : public AHandler {
    std::mutex lock;
    std::condition_variable cond;
    std::vector<sp<AMessage>> messages;

    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> l(lock);
        messages.push_back(msg);
        cond.notify_all();
    }
    // The notifications with this "what" once `count` have come (bounded wait).
    std::vector<sp<AMessage>> waitFor(int32_t what, size_t count = 1) {
        std::unique_lock<std::mutex> l(lock);
        std::vector<sp<AMessage>> found;
        cond.wait_for(l, kWait, [&] {
            found.clear();
            for (const sp<AMessage>& m : messages) {
                int32_t w;
                if (m->findInt32("what", &w) && w == what) found.push_back(m);
            }
            return found.size() >= count;
        });
        return found;
    }
    size_t count(int32_t what) {
        std::lock_guard<std::mutex> l(lock);
        size_t n = 0;
        for (const sp<AMessage>& m : messages) {
            int32_t w;
            if (m->findInt32("what", &w) && w == what) ++n;
        }
        return n;
    }
};

struct Answer {
    int64_t requestedUs;
    int64_t frameUs;
    int index;
    sp<GraphicBuffer> picture;
    int32_t rotatedByCapture;
};

class CodecGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        mLooper = new ALooper;
        mLooper->setName("CodecGeneratorTest");
        mLooper->start();
        mNotifications = new Notifications;
        mLooper->registerHandler(mNotifications);
        mQueue = new OutputBufferQueue;
    }
    void TearDown() override {
        if (mGenerator != nullptr) mGenerator->stop();
        mGenerator.clear();
        if (mSource != nullptr) mSource->stop();
        mSource.clear();
        mLooper->unregisterHandler(mNotifications->id());
        mLooper->stop();
    }

    // A prepared frame source over the clip; its format, or null.
    sp<AMessage> open(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        mSource = new GenericFrameSource(new AMessage(7, mNotifications));
        mSource->setDataSource(fd, 0, lseek(fd, 0, SEEK_END));
        mSource->prepareAsync();
        std::vector<sp<AMessage>> prepared = mNotifications->waitFor(FrameSource::kWhatPrepared);
        close(fd);
        int32_t err = 1;
        if (prepared.empty() || !prepared[0]->findInt32("err", &err) || err != OK) return nullptr;
        return mSource->getFormat();
    }

    // Builds, configures and starts a generator as the frame decoder does.
    void start(const sp<AMessage>& format, int32_t seekOption, bool useHwCodec = false,
               int32_t width = kBitmapWidth, int32_t height = kBitmapHeight) {
        mGenerator = new VideoOutputGenerator(new AMessage(9, mNotifications), mSource, mQueue, useHwCodec);
        mGenerator->init();
        mGenerator->setTargetFrameInfo(&mTargets);
        mGenerator->mSeekOption = seekOption;
        AsyncVideoFrameDecoder::ImageInfo info;
        info.width = width;
        info.height = height;
        mGenerator->setTargetImageInfo(info);
        mGenerator->configure(format);
        mGenerator->start();
    }

    // The next `count` answers from the queue.
    std::vector<Answer> take(size_t count) {
        std::vector<Answer> answers;
        while (answers.size() < count) {
            sp<AMessage> msg;
            sp<IMemory> mem;
            if (mQueue->dequeueBuffer(&msg, &mem) != OK) break;
            Answer a{};
            EXPECT_TRUE(msg->findInt64("requested-time-us", &a.requestedUs));
            EXPECT_TRUE(msg->findInt64("frame-time-us", &a.frameUs));
            int32_t rotation = -1;
            EXPECT_TRUE(msg->findInt32("rotation-degrees", &rotation));
            EXPECT_EQ(rotation, 0);
            msg->findInt32("rotated-by-framecapture", &a.rotatedByCapture);
            sp<RefBase> object;
            EXPECT_TRUE(msg->findObject("graphic-buffer", &object));
            a.picture = static_cast<GraphicBuffer*>(object.get());
            a.index = a.picture != nullptr && a.picture->getWidth() == kBitmapWidth ? frameIndex(a.picture) : -1;
            answers.push_back(a);
        }
        return answers;
    }

    size_t decodingCompletedCount() {
        std::vector<sp<AMessage>> done = mNotifications->waitFor(VideoOutputGeneratorBase::kWhatDecodingCompleted);
        size_t count = SIZE_MAX;
        if (!done.empty()) done[0]->findSize("frame-count", &count);
        return count;
    }

    std::vector<int64_t> mTargets;
    sp<ALooper> mLooper;
    sp<Notifications> mNotifications;
    sp<OutputBufferQueue> mQueue;
    sp<GenericFrameSource> mSource;
    sp<VideoOutputGenerator> mGenerator;
};

struct TargetCase {
    const char* name;
    bool bFrames;
    int32_t seekOption;
    std::vector<int64_t> targetsUs;
    std::vector<int> frames;  // the frame index answering each target, in target order
};

class CodecGeneratorTargets : public CodecGenerator, public ::testing::WithParamInterface<TargetCase> {};

// Each target is answered by the frame its seek option names, in target order, with its times.
TEST_P(CodecGeneratorTargets, AnswersEachTargetWithTheFrameItsOptionNames) {
    const TargetCase& c = GetParam();
    const std::string& path = c.bFrames ? clipWithBFrames() : clipWithoutBFrames();
    ASSERT_FALSE(path.empty());
    sp<AMessage> format = open(path);
    ASSERT_NE(format, nullptr);
    mTargets = c.targetsUs;
    start(format, c.seekOption);
    std::vector<Answer> answers = take(c.frames.size());
    ASSERT_EQ(answers.size(), c.frames.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].requestedUs, c.targetsUs[i]);
        EXPECT_EQ(answers[i].index, c.frames[i]);
        EXPECT_NEAR(answers[i].frameUs, (c.frames[i] * 1000000LL + 15) / 30, 1);
        EXPECT_EQ(answers[i].picture->getWidth(), static_cast<uint32_t>(kBitmapWidth));
        EXPECT_EQ(answers[i].picture->getHeight(), static_cast<uint32_t>(kBitmapHeight));
    }
    EXPECT_EQ(decodingCompletedCount(), c.frames.size());
    EXPECT_EQ(mNotifications->count(VideoOutputGeneratorBase::kWhatError), 0u);
}

INSTANTIATE_TEST_SUITE_P(
        Options, CodecGeneratorTargets,
        ::testing::Values(
                // The first frame at or after each target; 1520 ms follows 1500 ms in the same group of pictures.
                TargetCase{"ClosestWithBFrames", true, 3, {1500000, 1520000}, {45, 46}},
                TargetCase{"ClosestWithoutBFrames", false, 3, {1000000, 1200000, 2500000}, {30, 36, 75}},
                // Targets out of order: the earlier one is sought back to, not answered by a later frame.
                TargetCase{"ClosestUnsorted", true, 3, {2000000, 500000, 510000}, {60, 15, 16}},
                TargetCase{"PreviousSync", true, 0, {1500000, 500000, 2900000}, {30, 0, 60}},
                TargetCase{"NextSync", false, 1, {1500000, 400000}, {60, 30}},
                TargetCase{"ClosestSync", true, 2, {1400000, 1600000}, {30, 60}}),
        [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(CodecGenerator, ATargetInsideTheAnsweredGroupNeedsNoFlush) {
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    mTargets = {1000000, 1200000};
    platform::ScopedLogCapture logs;
    start(format, 3);
    ASSERT_EQ(take(2).size(), 2u);
    EXPECT_EQ(decodingCompletedCount(), 2u);
    EXPECT_FALSE(logs.contains("VideoOutputGenerator", "onFlush"));
}

TEST_F(CodecGenerator, EndOfStreamBeforeATargetEndsTheRunAndCompletesTheQueue) {
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    mTargets = {1000000, 999000000};
    start(format, 3);
    std::vector<Answer> answers = take(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].index, 30);
    EXPECT_EQ(decodingCompletedCount(), 1u);
    sp<AMessage> msg;
    sp<IMemory> mem;
    EXPECT_EQ(mQueue->dequeueBuffer(&msg, &mem), ERROR_END_OF_STREAM);
}

// A clip cut at half (a partial download): the read error at the cut is the run's error, instead of leaving the frame
// decoder waiting for frames that never come.
TEST_F(CodecGenerator, AReadErrorEndsTheRunWithTheError) {
    const std::string path = derivedClip("idx30_cut.mp4", "-c copy -movflags +faststart");
    ASSERT_FALSE(path.empty());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(truncate(path.c_str(), st.st_size / 2), 0);
    sp<AMessage> format = open(path);
    ASSERT_NE(format, nullptr);
    mTargets = {500000, 2500000};
    start(format, 3);
    std::vector<sp<AMessage>> errors = mNotifications->waitFor(VideoOutputGeneratorBase::kWhatError);
    ASSERT_EQ(errors.size(), 1u);
    int32_t err = OK;
    EXPECT_TRUE(errors[0]->findInt32("err", &err));
    EXPECT_EQ(err, ERROR_IO);
}

TEST_F(CodecGenerator, ACorruptFrameIsDroppedEvenAtItsTargetTime) {
    platform::ScopedProperty corrupt("cutline.media.test_corrupt_us", "1500000");
    sp<AMessage> format = open(clipWithoutBFrames());
    ASSERT_NE(format, nullptr);
    mTargets = {1500000};
    start(format, 3);
    std::vector<Answer> answers = take(1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].index, 46);
}

// A picture turned by 90° comes from the capture layer with the exchanged size, equal to the upright picture
// turned clockwise on the CPU.
TEST_F(CodecGenerator, RotationIsTheCaptureLayersWork) {
    ASSERT_FALSE(clipRotated90().empty());
    mTargets = {1000000};
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    start(format, 3);
    std::vector<Answer> upright = take(1);
    ASSERT_EQ(upright.size(), 1u);
    mGenerator->stop();
    mGenerator.clear();
    mSource->stop();

    format = open(clipRotated90());
    ASSERT_NE(format, nullptr);
    int32_t rotation = 0;
    ASSERT_TRUE(format->findInt32("rotation-degrees", &rotation));
    ASSERT_EQ(rotation, 90);
    start(format, 3);
    std::vector<Answer> turned = take(1);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].rotatedByCapture, 1);
    const sp<GraphicBuffer>& t = turned[0].picture;
    const sp<GraphicBuffer>& u = upright[0].picture;
    ASSERT_EQ(t->getWidth(), static_cast<uint32_t>(kBitmapHeight));
    ASSERT_EQ(t->getHeight(), static_cast<uint32_t>(kBitmapWidth));
    int mismatches = 0;
    for (int y = 0; y < kBitmapWidth; ++y) {
        for (int x = 0; x < kBitmapHeight; ++x) {
            // Clockwise: the turned picture's (x, y) shows the upright picture's (y, H - 1 - x).
            const uint8_t* a = pixel(t, x, y);
            const uint8_t* b = pixel(u, y, kBitmapHeight - 1 - x);
            for (int ch = 0; ch < 4; ++ch) mismatches += a[ch] != b[ch];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

struct ChoiceCase {
    const char* name;
    bool useHwCodec;
    int32_t hwCodecAvailable;
    int32_t nonRealTime;
    const char* forcedType;  // "qormm.avfd.vog.forced_codec_type", or null
    int32_t seekOption;
    int32_t interlaced;
    const char* codec;       // the decoder chosen
    bool priority;           // "priority" 1 (non-real-time mode)
    bool booster;
    bool oneBuffer;          // "android._num-input-buffers" / "android._num-output-buffers" 1
};

class CodecGeneratorChoice : public CodecGenerator, public ::testing::WithParamInterface<ChoiceCase> {};

// Which decoder is tried first, and what the configuration adds to the format.
TEST_P(CodecGeneratorChoice, ChoosesAndConfiguresTheDecoder) {
    const ChoiceCase& c = GetParam();
    platform::ScopedProperty testCodecs("cutline.media.test_codecs", "true");
    std::optional<platform::ScopedProperty> forced;
    if (c.forcedType != nullptr) forced.emplace("qormm.avfd.vog.forced_codec_type", c.forcedType);
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    format->setInt32("hw-codec-available", c.hwCodecAvailable);
    format->setInt32("non-real-time", c.nonRealTime);
    format->setInt32("is-interlaced", c.interlaced);
    mTargets = {0};
    platform::ScopedLogCapture logs;
    start(format, c.seekOption, c.useHwCodec);
    ASSERT_EQ(take(1).size(), 1u);
    EXPECT_TRUE(logs.contains("VideoOutputGenerator",
                              std::string("success to instantiate decoder [") + c.codec + "], order[0]"));
    int32_t value = 0;
    EXPECT_TRUE(format->findInt32("request-graphic-buffer", &value) && value == 1);
    EXPECT_TRUE(format->findInt32("color-format", &value) && value == 0x7F000789);
    EXPECT_EQ(format->findInt32("priority", &value) && value == 1, c.priority);
    EXPECT_EQ(format->findInt32("android._num-input-buffers", &value) && value == 1, c.oneBuffer);
    EXPECT_EQ(format->findInt32("android._num-output-buffers", &value) && value == 1, c.oneBuffer);
    EXPECT_EQ(logs.containsSubstring("MediaCodec", "setBoosterMode(1, 1.0, "), c.booster);
}

INSTANTIATE_TEST_SUITE_P(
        Table, CodecGeneratorChoice,
        ::testing::Values(
                ChoiceCase{"Hardware", true, 1, 0, nullptr, 3, 0, "c2.cutline.avc.decoder", false, true, false},
                ChoiceCase{"NoHardwarePermitted", false, 1, 0, nullptr, 3, 0, "c2.android.avc.decoder", false, true,
                           false},
                ChoiceCase{"NoHardwareResources", true, 0, 0, nullptr, 3, 0, "c2.android.avc.decoder", false, true,
                           false},
                ChoiceCase{"RetryIsNonRealTime", true, 1, 1, nullptr, 3, 0, "c2.cutline.avc.decoder", true, false,
                           false},
                ChoiceCase{"PropertyForcesHardware", false, 1, 0, "HW", 3, 0, "c2.cutline.avc.decoder", false, true,
                           false},
                ChoiceCase{"PropertyForcesSoftware", true, 1, 0, "sw", 0, 0, "c2.android.avc.decoder", false, true,
                           true},
                ChoiceCase{"SyncOptionTakesOneBuffer", true, 1, 0, nullptr, 0, 0, "c2.cutline.avc.decoder", false,
                           true, true},
                ChoiceCase{"InterlacedKeepsItsBuffers", true, 1, 0, nullptr, 0, 1, "c2.cutline.avc.decoder", false,
                           true, false}),
        [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    const char* fault;
};

class CodecGeneratorFaults : public CodecGenerator, public ::testing::WithParamInterface<FaultCase> {};

// The codec's own status reaches the frame decoder unchanged, and nothing is answered.
TEST_P(CodecGeneratorFaults, PassesTheCodecsStatusOnUnchanged) {
    platform::ScopedProperty testCodecs("cutline.media.test_codecs", "true");
    platform::ScopedProperty fault("cutline.media.test_fault", GetParam().fault);
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    format->setInt32("hw-codec-available", 1);
    mTargets = {0, 1000000, 2000000};
    start(format, 3, true);
    ASSERT_FALSE(mNotifications->waitFor(VideoOutputGeneratorBase::kWhatError).empty());
    mGenerator->stop();
    // A refused input and the error callback may both report it.
    for (const sp<AMessage>& m : mNotifications->waitFor(VideoOutputGeneratorBase::kWhatError)) {
        int32_t err = 0;
        EXPECT_TRUE(m->findInt32("err", &err));
        EXPECT_EQ(err, -12);
    }
    EXPECT_EQ(mNotifications->count(VideoOutputGeneratorBase::kWhatDecodingCompleted), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, CodecGeneratorFaults,
                         ::testing::Values(FaultCase{"AtConfigure", "configure"}, FaultCase{"AtStart", "start"},
                                           FaultCase{"AsCallback", "callback"}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(CodecGenerator, AnEmptyTargetListIsOneError) {
    sp<AMessage> format = open(clipWithBFrames());
    ASSERT_NE(format, nullptr);
    start(format, 3);
    std::vector<sp<AMessage>> errors = mNotifications->waitFor(VideoOutputGeneratorBase::kWhatError);
    ASSERT_EQ(errors.size(), 1u);
    int32_t err = 0;
    EXPECT_TRUE(errors[0]->findInt32("err", &err));
    EXPECT_EQ(err, INT32_MIN);
}

// A clip of three small frames, fed whole before the decoder hands out its first one: the frames come faster than
// they are answered, and those after the first answer the targets left while the seek the first answer asked for
// waits behind them. Each run ends once with every target answered, and the waiting seek finds nothing to seek to.
// The frames' race with the seek is run a few times.
TEST_F(CodecGenerator, FramesDecodedBeforeAPendingSeekMayAnswerTheLastTargets) {
    constexpr size_t kRuns = 3;
    static const std::string shortClip =
            derivedClip("idx30_3frames.mp4", "-frames:v 3 -vf scale=32:32 -c:v libx264 -preset ultrafast -g 2 -bf 1");
    ASSERT_FALSE(shortClip.empty());
    sp<AMessage> format = open(shortClip);
    ASSERT_NE(format, nullptr);
    mTargets = {0, 33333, 66666};
    for (size_t run = 1; run <= kRuns; ++run) {
        SCOPED_TRACE(run);
        mQueue = new OutputBufferQueue;
        start(format, 0);
        ASSERT_EQ(take(mTargets.size()).size(), mTargets.size());
        EXPECT_EQ(mNotifications->waitFor(VideoOutputGeneratorBase::kWhatDecodingCompleted, run).size(), run);
        mGenerator->stop();
        mGenerator.clear();
    }
    EXPECT_EQ(mNotifications->count(VideoOutputGeneratorBase::kWhatDecodingCompleted), kRuns);
    EXPECT_EQ(mNotifications->count(VideoOutputGeneratorBase::kWhatError), 0u);
}

class CodecGeneratorThreads : public CodecGenerator {};

// Nobody takes the answers: once the queue has stayed full the run fails with -110, and a stop still returns.
TEST_F(CodecGeneratorThreads, AFullQueueTimesOutAndTheStopReturns) {
    sp<AMessage> format = open(clipWithoutBFrames());
    ASSERT_NE(format, nullptr);
    for (int i = 0; i < 20; ++i) mTargets.push_back(i * 100000);
    start(format, 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return mNotifications->count(VideoOutputGeneratorBase::kWhatError) > 0; },
                                       kWait));
    mGenerator->stop();  // its value says nothing (the reply carries no "err")
    std::vector<sp<AMessage>> errors = mNotifications->waitFor(VideoOutputGeneratorBase::kWhatError);
    ASSERT_FALSE(errors.empty());
    int32_t err = 0;
    EXPECT_TRUE(errors[0]->findInt32("err", &err));
    EXPECT_EQ(err, -110);
    EXPECT_EQ(take(OutputBufferQueue::kMaxQueuedBuffers).size(), OutputBufferQueue::kMaxQueuedBuffers);
}

TEST(CodecGeneratorNames, ClassifiesComponentNames) {
    EXPECT_TRUE(VideoOutputGenerator::isSoftwareCodec(AString("c2.android.avc.decoder")));
    EXPECT_TRUE(VideoOutputGenerator::isSoftwareCodec(AString("c2.qor.avc.decoder")));
    EXPECT_FALSE(VideoOutputGenerator::isSoftwareCodec(AString("C2.android.avc.decoder")));  // case-sensitive
    EXPECT_FALSE(VideoOutputGenerator::isSoftwareCodec(AString("c2.cutline.avc.decoder")));
    EXPECT_TRUE(VideoOutputGenerator::isQcomComponent(AString("C2.QTI.avc.decoder")));
    EXPECT_TRUE(VideoOutputGenerator::isMarvikComponent(AString("omx.marvik.hevc")));
}

}  // namespace

}  // namespace video_output_generator_test
