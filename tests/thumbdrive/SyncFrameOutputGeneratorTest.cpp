// The sync-frame generator: worker counts, the output box, and runs over a real clip through the in-process
// media extractor service into the output queue.
#include "generator/SyncFrameOutputGenerator.h"

#include <datasource/DataSourceFactory.h>
#include <gtest/gtest.h>
#include <media/IMediaExtractor.h>
#include <media/IMediaExtractorService.h>
#include <media/VideoFrame.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ALooper.h>
#include <platform/LogCapture.h>
#include <platform/ServiceRegistry.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/OutputBufferQueue.h"
#include "output/OutputWaits.h"
#include "support/TestSupport.h"

namespace sync_frame_output_generator_test {

namespace {

using namespace android;
using Inputs = SyncFrameOutputGenerator::WorkerInputs;

// The values in the braces fill WorkerInputs by position, so reordering that struct's fields would
// silently change what the cases mean.
struct WorkerCase {
    const char* name;
    Inputs in;
    size_t workers;
};

class SyncFrameWorkers : public ::testing::TestWithParam<WorkerCase> {};

// The count comes from a static call on the inputs alone, so this table needs no generator, looper
// or device override.
TEST_P(SyncFrameWorkers, Count) { EXPECT_EQ(GetParam().workers, SyncFrameOutputGenerator::numberOfWorkers(GetParam().in)); }

// With enough targets the count follows half the first field, kept between 2 and 4: 2 gives 2, 6
// gives 3 and 12 gives 4. A 3840x2160 picture lowers 8 cores from 4 to 3. With the second field
// false, 8 cores give 3 at 1280x720 and 2 at 3840x2160 for codec 120, or 3 again when the seventh
// field is true. A single target needs one worker.
INSTANTIATE_TEST_SUITE_P(
        Table, SyncFrameWorkers,
        ::testing::Values(WorkerCase{"TwoCores", {2, true, 1920, 1080, 104, false, false, 10}, 2},
                          WorkerCase{"SixCores", {6, true, 1920, 1080, 104, false, false, 10}, 3},
                          WorkerCase{"EightCores1080p", {8, true, 1920, 1080, 104, false, false, 10}, 4},
                          WorkerCase{"EightCores4k", {8, true, 3840, 2160, 104, false, false, 10}, 3},
                          WorkerCase{"TwelveCores", {12, true, 1280, 720, 104, false, false, 10}, 4},
                          WorkerCase{"SmallMemoryHevc4k", {8, false, 3840, 2160, 120, false, false, 10}, 2},
                          WorkerCase{"SmallMemoryHevc4kRecording", {8, false, 3840, 2160, 120, false, true, 10}, 3},
                          WorkerCase{"SmallMemoryHevc720p", {8, false, 1280, 720, 120, false, false, 10}, 3},
                          WorkerCase{"SmallMemory10Bit8k", {8, false, 7680, 4320, 122, true, false, 10}, 2},
                          WorkerCase{"SmallMemoryTwoWorkersUnchecked", {4, false, 3840, 2160, 120, false, false, 10},
                                     2},
                          WorkerCase{"OneTarget", {8, true, 1920, 1080, 104, false, false, 1}, 1}),
        [](const ::testing::TestParamInfo<WorkerCase>& info) { return std::string(info.param.name); });

// Collects the generator's notifications.
struct Recorder : public AHandler {
    // This runs on the looper's thread while the test waits on its own, hence the lock. Messages
    // are kept after they are found, so a test can ask for them in another order than they came.
    void onMessageReceived(const sp<AMessage>& msg) override {
        std::lock_guard<std::mutex> lock(mLock);
        mMessages.push_back(msg);
        mCondition.notify_all();
    }
    // The first notification with this "what", or null after a bounded wait.
    sp<AMessage> waitFor(int32_t what, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mLock);
        sp<AMessage> found;
        // The predicate is checked before the first sleep, so a message that has already arrived
        // is returned at once. It sets found under the lock, which saves a second search after the
        // wait.
        mCondition.wait_for(lock, wait, [&] {
            for (const sp<AMessage>& m : mMessages) {
                int32_t w;
                // w is only read when findInt32 succeeded, as a message without a "what" entry
                // would leave it unset.
                if (m->findInt32("what", &w) && w == what) {
                    found = m;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::mutex mLock;
    std::condition_variable mCondition;
    std::vector<sp<AMessage>> mMessages;
};

// Access units of a clip's video track, read with the track's seek modes; ends after `endAfter` takes.
struct ClipSource : public FrameSource {
    // Each dequeue counts as a take, whether or not its read succeeds. The track is opened here,
    // and meta(), start() and stop() rely on that having worked.
    ClipSource(const std::string& path, size_t endAfter) : FrameSource(nullptr), mEndAfter(endAfter) {
        sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str());
        mExtractor = source != nullptr ? MediaExtractorFactory::Create(source) : nullptr;
        if (mExtractor != nullptr) mTrack = mExtractor->getTrack(0);
    }
    void prepareAsync() override {}
    void start() override { mTrack->start(); }
    void stop() override { mTrack->stop(); }
    status_t feedMoreTSData() override { return OK; }
    sp<MetaData> meta() { return mExtractor->getTrackMetaData(0); }
    // The seek is only remembered here and applied by the next read. Taking again without a new
    // seek returns the same sync frame, because each read seeks afresh.
    status_t seekTo(int64_t timeUs, MediaTrack::ReadOptions::SeekMode mode) override {
        mSeekUs = timeUs;
        mMode = mode;
        return OK;
    }
    status_t dequeueAccessUnit(sp<ABuffer>* accessUnit) override {
        // The counter is compared before it is raised. With mEndAfter at 1 the first take sees 0
        // and reads, and the second sees 1 and reports end of stream.
        if (mTakes++ >= mEndAfter) return ERROR_END_OF_STREAM;
        MediaTrack::ReadOptions options;
        options.setSeekTo(mSeekUs, mMode);
        MediaBufferBase* buffer = nullptr;
        status_t err = mTrack->read(&buffer, &options);
        if (err != OK) return err;
        int64_t timeUs = 0;
        buffer->meta_data().findInt64(kKeyTime, &timeUs);
        // The unit is copied because release() gives the track its buffer back. The sample time is
        // read before that for the same reason.
        sp<ABuffer> copy = ABuffer::CreateAsCopy(static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset(),
                                                 buffer->range_length());
        // This is the sample's own time, not the time sought. A seek to 1500000 with the
        // previous-sync mode would give 1000000 for a clip with a sync frame each second.
        copy->meta()->setInt64("timeUs", timeUs);
        buffer->release();
        *accessUnit = copy;
        return OK;
    }

    sp<IMediaExtractor> mExtractor;
    sp<IMediaSource> mTrack;
    size_t mEndAfter;
    size_t mTakes = 0;
    int64_t mSeekUs = 0;
    MediaTrack::ReadOptions::SeekMode mMode = MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC;
};

// The clip is encoded once and shared. Three seconds at 10 frames a second with a group of 10 put
// sync frames at 0, 1 and 2 seconds, the times the tests use as targets. A failed encode gives an
// empty path, which SetUp rejects.
const std::string& clipPath() {
    static const std::string path = [] {
        std::string p = testsupport::tempDir() + "/gop.mp4";
        std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=10 -t 3 "
                              "-c:v libx264 -g 10 -pix_fmt yuv420p " + p;
        return std::system(command.c_str()) == 0 ? p : std::string();
    }();
    return path;
}

class SyncFrameRunThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(clipPath().empty());
        mLooper = new ALooper;
        mLooper->setName("recorder");
        mLooper->start();
        mRecorder = new Recorder;
        // The recorder must be registered before run() builds its AMessage, because the message
        // takes the handler's id and looper when it is constructed.
        mLooper->registerHandler(mRecorder);
        mQueue = new OutputBufferQueue;
    }
    void TearDown() override {
        // The generator is stopped and released before the looper goes away, so that it is no
        // longer running when its notifications lose their receiver.
        if (mGenerator != nullptr) mGenerator->stop();
        mGenerator.clear();
        mLooper->unregisterHandler(mRecorder->id());
        mLooper->stop();
        // The device override and the service registry are shared by the whole process. Left as
        // they are, one test's core count, or its replaced or removed extractor service, would
        // carry over into the next test.
        SyncFrameOutputGenerator::setDeviceForTest(-1, -1);
        platform::ServiceRegistry::get().reset();
    }
    // Configures and starts a generator over the clip with these targets (microseconds).
    void run(size_t endAfter, int32_t dstWidth, int32_t dstHeight, int32_t rotation, int32_t bitmapFormat = 1) {
        // Set mTargets before calling run() and leave it alone while the generator works, since
        // the generator is given the vector's address.
        mSource = new ClipSource(clipPath(), endAfter);
        sp<AMessage> format;
        ASSERT_EQ(OK, convertMetaDataToMessage(mSource->meta(), &format));
        // An unturned clip leaves the key out altogether, so the generator also has to cope with a
        // format that has no rotation.
        if (rotation != 0) format->setInt32("rotation-degrees", rotation);
        mGenerator = new SyncFrameOutputGenerator(new AMessage(9, mRecorder), mSource, mSource->meta(), mQueue);
        mGenerator->init();
        mGenerator->setTargetFrameInfo(&mTargets);
        AsyncVideoFrameDecoder::ImageInfo info;
        info.width = dstWidth;
        info.height = dstHeight;
        info.bitmapFormat = bitmapFormat;
        // The image info has to be in place before configure(), because configure() announces the
        // output format and that format carries the box worked out from the requested size.
        mGenerator->setTargetImageInfo(info);
        mGenerator->configure(format);
        mGenerator->start();
    }
    // The frames queued, after the queue was marked complete.
    std::vector<std::pair<sp<AMessage>, sp<IMemory>>> drain() {
        std::vector<std::pair<sp<AMessage>, sp<IMemory>>> frames;
        for (;;) {
            sp<AMessage> msg;
            sp<IMemory> mem;
            // Any status other than OK ends the loop, an error as well as the end of the stream.
            // Callers therefore check the number of frames against the count in the completion
            // message.
            status_t err = mQueue->dequeueBuffer(&msg, &mem);
            if (err != OK) break;
            frames.emplace_back(msg, mem);
        }
        return frames;
    }

    // The default targets are out of time order on purpose of coverage: the generator must serve
    // them as listed, without needing them sorted.
    std::vector<int64_t> mTargets{2000000, 0, 1000000};
    sp<ALooper> mLooper;
    sp<Recorder> mRecorder;
    sp<OutputBufferQueue> mQueue;
    sp<ClipSource> mSource;
    sp<SyncFrameOutputGenerator> mGenerator;
};

TEST_F(SyncFrameRunThreads, DecodesEveryTargetAndReportsCompletion) {
    SyncFrameOutputGenerator::setDeviceForTest(8, 1);
    // 100 takes are far more than the three targets need, so the source does not run dry during
    // this test.
    run(100, 160, 120, 0);
    sp<AMessage> completed = mRecorder->waitFor('deCp');
    ASSERT_NE(nullptr, completed);
    size_t count = 0;
    ASSERT_TRUE(completed->findSize("frame-count", &count));
    EXPECT_EQ(3u, count);
    std::vector<std::pair<sp<AMessage>, sp<IMemory>>> frames = drain();
    ASSERT_EQ(3u, frames.size());
    // Several workers may finish in any order, so the times are gathered in a set. Together with
    // the check for three frames, the equality below also rules out a target served twice.
    std::set<int64_t> requested;
    for (const auto& [msg, mem] : frames) {
        int64_t requestedUs = -1, frameUs = -1;
        ASSERT_TRUE(msg->findInt64("requested-time-us", &requestedUs));
        ASSERT_TRUE(msg->findInt64("frame-time-us", &frameUs));
        EXPECT_EQ(requestedUs, frameUs);  // a sync frame each second
        requested.insert(requestedUs);
        const auto* frame = static_cast<const VideoFrame*>(mem->unsecurePointer());
        EXPECT_EQ(160u, frame->mWidth);
        EXPECT_EQ(120u, frame->mHeight);
    }
    EXPECT_EQ((std::set<int64_t>{0, 1000000, 2000000}), requested);
    // The format change was sent during configure(), before the completion already waited for. It
    // can still be found because the recorder keeps its messages.
    sp<AMessage> format = mRecorder->waitFor('chFm');
    ASSERT_NE(nullptr, format);
}

TEST_F(SyncFrameRunThreads, EndOfStreamAtTheSecondTargetCompletesWithOne) {
    SyncFrameOutputGenerator::setDeviceForTest(2, 1);
    mTargets = {0, 1000000, 2000000};
    // The source allows one take, so the target at 0 is decoded and the next one meets the end of
    // the stream. The completion must count the one frame delivered, not the three targets asked
    // for.
    run(1, 0, 0, 0);
    sp<AMessage> completed = mRecorder->waitFor('deCp');
    ASSERT_NE(nullptr, completed);
    size_t count = 0;
    ASSERT_TRUE(completed->findSize("frame-count", &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(1u, drain().size());
}

// The handler may be late to take frames (waiting for the input format, short of CPU time): while the queue is
// full each frame is held back, not lost, as the completion counts it. Several runs back to back, each consumer
// starting only after the queue's wait for room has run out many times.
TEST_F(SyncFrameRunThreads, LateConsumerReceivesEveryFrameTheCountPromises) {
    // The constructor saves the shared waits before changing them and the destructor puts them
    // back, which also covers an assertion that leaves the test early.
    struct ShortQueueWait {
        ShortQueueWait() : saved(OutputWaits::current()) {
            OutputWaits waits = saved;
            // 50000 microseconds is 50 ms, so a consumer that starts a full second late outlasts
            // about 20 of these waits.
            waits.queueFullUs = 50000;
            OutputWaits::set(waits);
        }
        ~ShortQueueWait() { OutputWaits::set(saved); }
        const OutputWaits saved;
    } shortWait;
    SyncFrameOutputGenerator::setDeviceForTest(8, 1);
    mTargets.clear();
    // The 20 targets cycle through 0, 1 and 2 seconds, so times repeat: 0 and 1 second come seven
    // times each and 2 seconds six times. Each repeat must yield its own frame.
    for (int i = 0; i < 20; ++i) mTargets.push_back((i % 3) * 1000000);
    constexpr int kRuns = 3;
    for (int runNo = 0; runNo < kRuns; ++runNo) {
        SCOPED_TRACE(runNo);
        if (runNo > 0) {
            // The old generator is stopped before its recorder and queue are replaced. A new
            // recorder is needed because waitFor returns the first match, and the last run's
            // completion would otherwise pass for this one's.
            mGenerator->stop();
            mGenerator.clear();
            mLooper->unregisterHandler(mRecorder->id());
            mRecorder = new Recorder;
            mLooper->registerHandler(mRecorder);
            mQueue = new OutputBufferQueue;
        }
        run(1000, 64, 48, 0);
        // The consumer's late start: up to a second, or until the generator says it is done.
        mRecorder->waitFor('deCp', std::chrono::seconds(1));
        size_t taken = 0;
        for (;;) {
            sp<AMessage> msg;
            sp<IMemory> mem;
            if (mQueue->dequeueBuffer(&msg, &mem) != OK) break;
            ++taken;
            // The pause keeps the consumer slow, so the queue can fill up again while it is being
            // emptied.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sp<AMessage> completed = mRecorder->waitFor('deCp');
        ASSERT_NE(nullptr, completed);
        size_t count = 0;
        ASSERT_TRUE(completed->findSize("frame-count", &count));
        EXPECT_EQ(mTargets.size(), count);
        // The promised count is checked against the targets and then against the frames really
        // taken, so a frame that was dropped but still counted shows up here.
        ASSERT_EQ(count, taken);
    }
}

// Keeps a copy of every request block and answers with the stand-in service.
class RecordingExtractorService : public platform::ServiceBinder, public IMediaExtractorService {
public:
    sp<IDataSource> makeIDataSource(int fd, int64_t offset, int64_t length) override {
        return real()->makeIDataSource(fd, offset, length);
    }
    sp<IMemory> decodeFrame(const sp<IMemory>& request) override {
        {
            const auto* bytes = static_cast<const uint8_t*>(request->unsecurePointer());
            // The lock covers only the copy and is released before decoding, so parallel workers
            // can still decode at the same time.
            std::lock_guard<std::mutex> lock(mLock);
            mRequests.emplace_back(bytes, bytes + request->size());
        }
        return real()->decodeFrame(request);
    }
    std::vector<std::vector<uint8_t>> requests() {
        std::lock_guard<std::mutex> lock(mLock);
        return mRequests;
    }

private:
    sp<IMediaExtractorService> real() {
        // The answering service is built directly and kept for the whole process. Looking it up by
        // name would find this recorder, which is registered under "media.extractor", and
        // decodeFrame would call itself without end.
        static sp<IBinder> binder = platform::makeMediaExtractorService();
        return IMediaExtractorService::asInterface(binder);
    }
    std::mutex mLock;
    std::vector<std::vector<uint8_t>> mRequests;
};

int32_t int32At(const std::vector<uint8_t>& block, size_t offset) {
    // The four bytes are copied because a byte vector promises no int alignment at a given offset.
    // The caller makes sure that offset + 4 lies within the block.
    int32_t v = 0;
    memcpy(&v, block.data() + offset, 4);
    return v;
}

TEST_F(SyncFrameRunThreads, RequestBlockCarriesTheFrameAndItsUnitAtTheirOffsets) {
    sp<RecordingExtractorService> service = new RecordingExtractorService;
    // The recorder takes over the service name before the generator starts, so the generator's
    // lookup finds it.
    platform::ServiceRegistry::get().addService("media.extractor", service);
    SyncFrameOutputGenerator::setDeviceForTest(8, 1);
    // A single target should lead to a single request, which lets the test examine requests[0]
    // without caring about worker order.
    mTargets = {1000000};
    run(100, 160, 120, 90, 4);
    ASSERT_NE(nullptr, mRecorder->waitFor('deCp'));
    const std::vector<std::vector<uint8_t>> requests = service->requests();
    ASSERT_EQ(1u, requests.size());
    const std::vector<uint8_t>& block = requests[0];
    ASSERT_GE(block.size(), 56u);
    EXPECT_EQ(200, int32At(block, 0));  // RGB 565 pixels for an RGB 565 bitmap
    // The service decodes unturned: the box is the request's; the quarter turn comes after, in the handler.
    EXPECT_EQ(160, int32At(block, 4));
    EXPECT_EQ(120, int32At(block, 8));
    EXPECT_EQ(320, int32At(block, 12));
    EXPECT_EQ(240, int32At(block, 16));
    EXPECT_EQ(104, int32At(block, 20));  // H.264
    EXPECT_EQ(90, int32At(block, 24));
    EXPECT_EQ(0, block[28]);
    EXPECT_EQ(0, block[31]);
    const int32_t unitBytes = int32At(block, 32);
    const int32_t configBytes = int32At(block, 36);
    // Both lengths are shown to be positive before they are added to an unsigned 56, where a
    // negative value would wrap round.
    ASSERT_GT(unitBytes, 0);
    ASSERT_GT(configBytes, 0);
    // The sizes must add up exactly, which leaves no room for padding between or after the parts.
    ASSERT_EQ(block.size(), 56u + unitBytes + configBytes);

    // The sync unit of 1 s as the track gives it, then the configuration as Annex-B parameter sets.
    ClipSource clip(clipPath(), 1);
    // A second source over the same file gives an independent copy of the expected unit. Its limit
    // of 1 is enough for the one take made here.
    clip.start();
    clip.seekTo(1000000, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
    sp<ABuffer> unit;
    ASSERT_EQ(OK, clip.dequeueAccessUnit(&unit));
    clip.stop();
    ASSERT_EQ(unit->size(), static_cast<size_t>(unitBytes));
    EXPECT_EQ(0, memcmp(block.data() + 56, unit->data(), unit->size()));
    const uint8_t startCode[] = {0, 0, 0, 1};
    EXPECT_EQ(0, memcmp(block.data() + 56 + unitBytes, startCode, 4));
    // The byte after the four byte start code is the NAL unit header, whose low five bits give the
    // type. For example, 0x67 & 0x1f is 7, a sequence parameter set.
    EXPECT_EQ(7, block[56 + unitBytes + 4] & 0x1f);  // a sequence parameter set first
}

TEST_F(SyncFrameRunThreads, RemovedServiceLosesEveryTargetYetCompletes) {
    platform::ServiceRegistry::get().remove("media.extractor");
    // The capture is opened before the run so that it is in place when the workers log their
    // failures.
    platform::ScopedLogCapture logs;
    SyncFrameOutputGenerator::setDeviceForTest(8, 1);
    run(100, 0, 0, 0);
    sp<AMessage> completed = mRecorder->waitFor('deCp');
    ASSERT_NE(nullptr, completed);
    // Starting from 99 makes sure that the zero below was read from the message and is not just
    // the initial value.
    size_t count = 99;
    ASSERT_TRUE(completed->findSize("frame-count", &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(logs.contains("SyncFrameOutputGenerator", "Unable to locate media service"));
    EXPECT_TRUE(logs.contains("SyncFrameOutputGenerator", "failed to decode video frame.  timeUs(0)"));
}

// Zero in sarW or dWid leaves that pair of keys out of the track's metadata, zero in dstWidth and
// dstHeight makes no size request, and zero in rotation omits the format key.
struct BoxCase {
    const char* name;
    int32_t width, height, sarW, sarH, dWid, dHgt;
    int32_t dstWidth, dstHeight, rotation;
    int32_t boxWidth, boxHeight;
};

class SyncFrameBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(SyncFrameBox, FormatCarriesTheBox) {
    const BoxCase& c = GetParam();
    sp<ALooper> looper = new ALooper;
    looper->start();
    sp<Recorder> recorder = new Recorder;
    looper->registerHandler(recorder);
    sp<MetaData> meta = new MetaData;
    meta->setInt32(kKeyWidth, c.width);
    meta->setInt32(kKeyHeight, c.height);
    if (c.sarW) {
        meta->setInt32(kKeySARWidth, c.sarW);
        meta->setInt32(kKeySARHeight, c.sarH);
    }
    if (c.dWid) {
        meta->setInt32(kKeyDisplayWidth, c.dWid);
        meta->setInt32(kKeyDisplayHeight, c.dHgt);
    }
    sp<SyncFrameOutputGenerator> generator =
            new SyncFrameOutputGenerator(new AMessage(9, recorder), nullptr, meta, new OutputBufferQueue);
    generator->init();
    AsyncVideoFrameDecoder::ImageInfo info;
    info.width = c.dstWidth;
    info.height = c.dstHeight;
    generator->setTargetImageInfo(info);
    sp<AMessage> format = new AMessage;
    format->setString("mime", "VIDEO/AVC");
    if (c.rotation) format->setInt32("rotation-degrees", c.rotation);
    generator->configure(format);
    sp<AMessage> changed = recorder->waitFor('chFm');
    ASSERT_NE(nullptr, changed);
    sp<AMessage> out;
    ASSERT_TRUE(changed->findMessage("format", &out));
    int32_t w = 0, h = 0, colorFormat = 0;
    ASSERT_TRUE(out->findInt32("width", &w));
    ASSERT_TRUE(out->findInt32("height", &h));
    ASSERT_TRUE(out->findInt32("color-format", &colorFormat));
    EXPECT_EQ(c.boxWidth, w);
    EXPECT_EQ(c.boxHeight, h);
    EXPECT_EQ(0x7F00A000, colorFormat);
    // The generator is released before the recorder is unregistered and the looper stopped, the
    // same order as in the fixture's TearDown.
    generator.clear();
    looper->unregisterHandler(recorder->id());
    looper->stop();
}

// A 4:3 sample aspect keeps the 720 columns and shrinks the rows to 576 * 3 / 4 = 432. A display
// size replaces the coded 1088 rows with 1080. A request of 320x240 is kept although the clip is
// 16:9. Turns of 90 and 270 degrees swap the announced sides, requested or not, whereas the
// request sent to the service keeps them unswapped.
INSTANTIATE_TEST_SUITE_P(
        Table, SyncFrameBox,
        ::testing::Values(BoxCase{"Sar4to3", 720, 576, 4, 3, 0, 0, 0, 0, 0, 720, 432},
                          BoxCase{"DisplaySize", 1920, 1088, 0, 0, 1920, 1080, 0, 0, 0, 1920, 1080},
                          BoxCase{"RequestKept", 1280, 720, 0, 0, 0, 0, 320, 240, 0, 320, 240},
                          BoxCase{"RotatedUnrequested", 1280, 720, 0, 0, 0, 0, 0, 0, 90, 720, 1280},
                          BoxCase{"RotatedRequested", 1280, 720, 0, 0, 0, 0, 320, 240, 270, 240, 320}),
        [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace sync_frame_output_generator_test
