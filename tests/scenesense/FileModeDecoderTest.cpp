/*
 * Runs the file decoders on generated clips and checks what they deliver through SharedContext. A
 * decoder started with run() works in the background, queues frame buffers and signals the filled
 * semaphore; the consumer in the test waits on it, takes and deletes the buffer, then posts the
 * free semaphore so that decoding can go on. Video tests call initDecoder before startDecoder,
 * while audio tests go straight to startDecoder. Other tests cover refused files, stopping in
 * mid-stream and the copy that strips padding from NV12 pictures.
 */
#include "filemode/AudioDecoder.h"
#include "filemode/VideoDecoder.h"
#include "pipe/SharedContext.h"

#include "FileModeMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace file_mode_decoder_test {

namespace {

using namespace MediaContextAnalyzer;

constexpr char kVideoTag[] = "MCA_VideoDecoder";
constexpr char kAudioTag[] = "MCA_AudioDecoder";
constexpr auto kDrainLimit = std::chrono::seconds(120);

// Holds copies of a buffer's fields, because drain deletes the buffer as soon as it has taken it.
// `bytes` stays empty unless drain is asked to keep the contents.
struct Taken {
    int64_t timeUs;
    int32_t dataSize;
    bool eos;
    std::vector<uint8_t> bytes;
};

// Releases `semaphore` when `limit` passes before it is disarmed, so that a stalled decoder fails the test
// instead of hanging it.
class Watchdog {
public:
    Watchdog(Semaphore* semaphore, std::chrono::seconds limit)
        : mThread([this, semaphore, limit] {
              std::unique_lock<std::mutex> lock(mMutex);
              // The predicate ignores spurious wake-ups and also covers a watchdog disarmed before
              // its thread gets here; wait_for returns false only when the limit passes with the
              // flag still unset.
              if (!mCondition.wait_for(lock, limit, [this] { return mDisarmed; })) {
                  mFired = true;
                  semaphore->release();
              }
          }) {}
    ~Watchdog() {
        {
            // Setting the flag under the mutex means the thread cannot miss it between testing the
            // predicate and going to sleep. The lock is dropped before the join, since the thread
            // needs the mutex to finish.
            std::lock_guard<std::mutex> lock(mMutex);
            mDisarmed = true;
        }
        mCondition.notify_all();
        mThread.join();
    }
    bool fired() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mFired;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mDisarmed = false;
    bool mFired = false;
    // Declared last so that the mutex, the condition and both flags exist before the thread starts
    // using them.
    std::thread mThread;
};

// Takes buffers as the manager's analysis thread does, up to and including the end-of-stream buffer.
std::vector<Taken> drain(SharedContext& shared, bool video, bool keepBytes) {
    // The caller picks one of two parallel sets, each a queue with its filled and free semaphores.
    // Mixing them would signal the wrong decoder.
    MediaQueue<FrameBufferType>* queue = video ? shared.videoQueue : shared.audioQueue;
    Semaphore* filled = video ? shared.videoFilled : shared.audioFilled;
    Semaphore* free = video ? shared.videoFree : shared.audioFree;
    std::vector<Taken> taken;
    // Lives as long as this call, so each return disarms it. When it fires, the release ends the
    // wait below with nothing queued.
    Watchdog watchdog(filled, kDrainLimit);
    while (true) {
        filled->wait();
        FrameBufferType* frame = queue->front();
        // A filled signal normally comes with a buffer, so an empty queue here means that the
        // semaphore was released by the watchdog.
        if (frame == nullptr) {
            ADD_FAILURE() << "no end of stream within the time limit";
            break;
        }
        // Everything needed later is copied now, since the buffer is deleted a few lines on; the
        // end test below reads this copy for the same reason.
        Taken t{frame->mTimeUs, frame->mDataSize, frame->mIsEos, {}};
        if (keepBytes) t.bytes.assign(frame->mBuffer, frame->mBuffer + frame->mDataSize);
        taken.push_back(std::move(t));
        // The queue holds raw pointers, so whoever pops a buffer must delete it. The free slot is
        // posted last, once the buffer has really left the queue.
        queue->pop();
        delete frame;
        free->post();
        if (taken.back().eos) break;
    }
    return taken;
}

// Frees buffers that no consumer took. Call it only after the decoder has stopped, otherwise more
// buffers may arrive behind the loop.
void deleteQueued(MediaQueue<FrameBufferType>* queue) {
    while (FrameBufferType* frame = queue->front()) {
        queue->pop();
        delete frame;
    }
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length passed to the decoders includes the terminating null, hence the extra one.
int pathLength(const std::string& path) { return static_cast<int>(path.size()) + 1; }

TEST(FileModeVideoDecoder, DecodesEveryFrameAsPackedNv12) {
    const std::string clip = filemodetest::audioVideoClip(1);
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    ASSERT_EQ(decoder.initDecoder(), VideoDecoder::kInitOk);
    const VideoData data = decoder.getVideoData();
    EXPECT_EQ(data.width, 320);
    EXPECT_EQ(data.height, 180);
    EXPECT_EQ(data.frameRate, 30);
    EXPECT_EQ(data.frameCount, 30);
    EXPECT_EQ(data.rotation, 0);
    EXPECT_EQ(data.mime, "video/avc");
    // The tolerance of 40 ms is a little more than one frame, which lasts 33.3 ms at 30 frames a
    // second.
    EXPECT_NEAR(static_cast<double>(data.durationUs), 1000000.0, 40000.0);
    ASSERT_TRUE(decoder.startDecoder());
    // run() returns while decoding goes on. The drain has to follow, because the decoder stalls
    // with six frames queued and this clip delivers 31 buffers.
    decoder.run();
    const std::vector<Taken> frames = drain(shared, true, true);
    decoder.stopDecoder();

    // Thirty pictures, then the end-of-stream buffer, which carries none.
    ASSERT_EQ(frames.size(), 31u);
    EXPECT_TRUE(frames.back().eos);
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].eos);
        // 57,600 luma bytes and 28,800 chroma bytes make 86,400, which leaves no room for row
        // padding.
        EXPECT_EQ(frames[i].dataSize, 320 * 180 * 3 / 2);
        // Frame i is due at i times 33,333.3 microseconds, so frame 2 at 66,666.7; the tolerance
        // of 1 absorbs rounding to whole microseconds.
        EXPECT_NEAR(static_cast<double>(frames[i].timeUs), i * 1000000.0 / 30.0, 1.0) << i;
    }
    // The first picture equals the tool's own NV12 decode of it.
    const std::string reference = testsupport::tempDir() + "/first_frame.nv12";
    // Needs ffmpeg on the search path. The -y option overwrites a reference left by an earlier
    // run, which would otherwise make the command fail.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + clip +
                                "' -frames:v 1 -pix_fmt nv12 -f rawvideo '" + reference + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readFile(reference) == frames.front().bytes);
}

TEST(FileModeVideoDecoder, QueueStopsGrowingAtSixFrames) {
    const std::string clip = filemodetest::audioVideoClip(1);
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    ASSERT_EQ(decoder.initDecoder(), VideoDecoder::kInitOk);
    ASSERT_TRUE(decoder.startDecoder());
    decoder.run();
    // Five tokens and the first frame, which takes none.
    EXPECT_TRUE(testsupport::waitUntil([&] { return shared.videoQueue->size() == 6; }));
    // Here the timeout is the expected outcome: nothing takes a frame, so the size must hold at
    // six for the whole 300 ms.
    EXPECT_FALSE(testsupport::waitUntil([&] { return shared.videoQueue->size() > 6; }, std::chrono::milliseconds(300)));
    // One signal per queued frame, the first included, although that one took no free token.
    EXPECT_EQ(shared.videoFilled->available(), 6u);
    // Releasing the decoder's wait lets it see the stop.
    decoder.requestStop();
    shared.videoFree->release();
    decoder.stopDecoder();
    // Nothing consumed the six frames, so they are freed here once the decoder can add no more.
    deleteQueued(shared.videoQueue);
}

// `name` becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores. `result` is the code expected from initDecoder.
struct RefusalCase {
    const char* name;
    int width;
    int height;
    int frames;
    const char* extension;
    int result;
};
class FileModeVideoDecoderLimits : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FileModeVideoDecoderLimits, ChecksSizeAndLength) {
    const RefusalCase& c = GetParam();
    const std::string clip = filemodetest::videoClip(c.width, c.height, c.frames, c.extension);
    ASSERT_FALSE(clip.empty());
    platform::ScopedLogCapture log;
    SharedContext shared;
    VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    EXPECT_EQ(decoder.initDecoder(), c.result);
    if (c.result == VideoDecoder::kInitTooLarge) {
        EXPECT_TRUE(log.contains(kVideoTag, "Not supported resolution: " + std::to_string(c.width) + " x " +
                                                std::to_string(c.height)));
    }
    if (c.result == VideoDecoder::kInitTooFewFrames) {
        EXPECT_TRUE(log.contains(kVideoTag, "Not enough frames!!"));
    }
}

// The cases come in pairs on either side of a limit: the same height with width 3840 or 4096, and
// the same size with ten or nine frames. The large clips have ten frames, enough to pass the
// length check, so their results depend on size alone.
INSTANTIATE_TEST_SUITE_P(
    Clips, FileModeVideoDecoderLimits,
    ::testing::Values(RefusalCase{"Uhd", 3840, 2160, 10, "mp4", VideoDecoder::kInitOk},
                      RefusalCase{"Dci4k", 4096, 2160, 10, "mp4", VideoDecoder::kInitTooLarge},
                      RefusalCase{"TenFrames", 160, 90, 10, "mp4", VideoDecoder::kInitOk},
                      RefusalCase{"NineFrames", 160, 90, 9, "mp4", VideoDecoder::kInitTooFewFrames}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(FileModeVideoDecoder, EstimatesTheFrameCountFromTheDuration) {
    // Matroska gives no frame count: 29.5 frames a second of duration.
    for (int frames : {9, 12}) {
        const std::string clip = filemodetest::videoClip(160, 90, frames, "mkv");
        ASSERT_FALSE(clip.empty());
        platform::ScopedLogCapture log;
        SharedContext shared;
        VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
        const int result = decoder.initDecoder();
        const VideoData data = decoder.getVideoData();
        const int64_t d = data.durationUs;
        // Repeats the estimate in integer arithmetic: a duration of 400,000 gives (12,000,000 -
        // 200,000) / 1,000,000, cut to 11 and accepted, while 300,000 gives 8 and is refused. The
        // real duration is read from the decoder, as the container need not store an exact
        // multiple of the frame time.
        const int32_t estimate = static_cast<int32_t>((30 * d - d / 2) / 1000000);
        EXPECT_EQ(data.frameCount, estimate) << frames;
        EXPECT_EQ(result, estimate < 10 ? VideoDecoder::kInitTooFewFrames : VideoDecoder::kInitOk) << frames;
        char line[128];
        std::snprintf(line, sizeof(line), "duration: %lld, frame-rate: 30 ==> frame-count: %d",
                      static_cast<long long>(d), estimate);
        EXPECT_TRUE(log.contains(kVideoTag, line)) << line;
    }
}

TEST(FileModeVideoDecoder, RefusesDolbyVisionBeforeAnotherVideoTrack) {
    const std::string clip = filemodetest::dolbyVisionClip();
    ASSERT_FALSE(clip.empty());
    platform::ScopedLogCapture log;
    SharedContext shared;
    VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    EXPECT_EQ(decoder.initDecoder(), VideoDecoder::kInitDolbyVision);
    EXPECT_TRUE(log.containsSubstring(kVideoTag, "HDR not supported, mime: video/dolby-vision"));
}

TEST(FileModeVideoDecoder, AudioOnlyFileHasNoVideoTrack) {
    const std::string clip = filemodetest::audioOnlyClip();
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    VideoDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    EXPECT_EQ(decoder.initDecoder(), VideoDecoder::kInitNoVideoTrack);
}

TEST(FileModeVideoDecoder, MissingAndForeignFilesFail) {
    platform::ScopedLogCapture log;
    SharedContext shared;
    const std::string missing = testsupport::tempDir() + "/missing.mp4";
    VideoDecoder absent(&shared, missing.c_str(), pathLength(missing));
    EXPECT_EQ(absent.initDecoder(), VideoDecoder::kInitFailed);
    // The -1 is the failed open's result, followed by the system's text for the error.
    EXPECT_TRUE(log.contains(kVideoTag, "file open failed : -1 (No such file or directory)"));
    EXPECT_TRUE(log.contains(kVideoTag, "file length is " + std::to_string(pathLength(missing)) + ", name is " +
                                            missing));
    const std::string text = filemodetest::textFile();
    // This file exists and opens, so the failure comes one step later, when its contents are not
    // recognised as media.
    VideoDecoder foreign(&shared, text.c_str(), pathLength(text));
    EXPECT_EQ(foreign.initDecoder(), VideoDecoder::kInitFailed);
    EXPECT_TRUE(log.containsSubstring(kVideoTag, "setDataSource error: "));
    // A named pipe nobody writes to is no media file either, refused without waiting for a writer.
    const testsupport::NamedPipe pipe("pipe.mp4");
    VideoDecoder piped(&shared, pipe.path().c_str(), pathLength(pipe.path()));
    // Starts as success, so that a call which never finishes cannot pass for a refusal.
    int piping = VideoDecoder::kInitOk;
    EXPECT_TRUE(pipe.returnsWithin([&] { piping = piped.initDecoder(); }));
    EXPECT_EQ(piping, VideoDecoder::kInitFailed);
    EXPECT_TRUE(log.contains(kVideoTag, "file open failed : -1 (No such device or address)"));
}

TEST(FileModeVideoDecoder, PathCopyStopsAtTheGivenLength) {
    const std::string clip = filemodetest::audioVideoClip(1);
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    // A length that cuts the path short names another (missing) file; one beyond the terminator reads no further.
    VideoDecoder cut(&shared, clip.c_str(), pathLength(clip) - 2);
    EXPECT_EQ(cut.initDecoder(), VideoDecoder::kInitFailed);
    VideoDecoder longer(&shared, clip.c_str(), pathLength(clip) + 100);
    EXPECT_EQ(longer.initDecoder(), VideoDecoder::kInitOk);
}

// `stride` is the bytes from one source row to the next and `sliceHeight` the rows the source sets
// aside for luma; both may exceed the visible picture. `written` is the expected return value, the
// size of the packed picture.
struct CopyCase {
    const char* name;
    int width;
    int height;
    int stride;
    int sliceHeight;
    int written;
};
class FileModeNv12Copy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(FileModeNv12Copy, DropsThePadding) {
    const CopyCase& c = GetParam();
    const size_t srcSize = static_cast<size_t>(c.stride) * c.sliceHeight * 3 / 2;
    std::vector<uint8_t> src(srcSize);
    // Gives neighbouring rows different contents so that a misplaced row shows. With a stride of
    // 64, i * 7 alone would repeat every four rows; the i / 251 term breaks that period.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const int32_t frameSize = c.width * c.height * 3 / 2;
    std::vector<uint8_t> dst(static_cast<size_t>(frameSize), 0xEE);
    EXPECT_EQ(copyNv12WithoutPadding(dst.data(), frameSize, src.data(), src.size(), c.width, c.height, c.stride,
                                     c.sliceHeight),
              c.written);
    // In the cases below the slice is at least as high as the picture, so this is the picture
    // height.
    const int rows = std::min(c.sliceHeight, c.height);
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(std::memcmp(dst.data() + static_cast<size_t>(r) * c.width,
                              src.data() + static_cast<size_t>(r) * c.stride, static_cast<size_t>(c.width)),
                  0)
            << "luma row " << r;
    }
    // NV12 has half as many chroma rows as luma rows, each still `width` bytes because U and V are
    // interleaved. The plane starts after width * height bytes in the result but after stride *
    // sliceHeight in the source: 1,166,400 against 2,088,960 for the 1080 case.
    for (int r = 0; r < rows / 2; ++r) {
        ASSERT_EQ(std::memcmp(dst.data() + static_cast<size_t>(c.height) * c.width + static_cast<size_t>(r) * c.width,
                              src.data() + static_cast<size_t>(c.stride) * c.sliceHeight +
                                  static_cast<size_t>(r) * c.stride,
                              static_cast<size_t>(c.width)),
                  0)
            << "chroma row " << r;
    }
}

// Row padding and slice padding are tried apart as well as together, so a mistake in one of them
// shows up by itself.
INSTANTIATE_TEST_SUITE_P(
    Geometries, FileModeNv12Copy,
    ::testing::Values(CopyCase{"Packed", 64, 36, 64, 36, 64 * 36 * 3 / 2},
                      // 1080 luma rows of 1080 bytes and 540 chroma rows: 1,749,600 bytes.
                      CopyCase{"StrideAndSliceHeight", 1080, 1080, 1920, 1088, 1749600},
                      CopyCase{"StrideOnly", 100, 50, 128, 50, 7500},
                      CopyCase{"SliceHeightOnly", 64, 36, 64, 48, 3456}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(FileModeNv12Copy, ReadsNothingBeyondTheSource) {
    // A source of only five padded luma rows: the rest of the picture stays black.
    const int width = 16, height = 8, stride = 32, sliceHeight = 8;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * 5, 0x55);
    const int32_t frameSize = width * height * 3 / 2;
    // Filled with 0xEE, so the zeros checked below must have been written by the copy. The source
    // holds 160 bytes, yet the return value is still the full 192-byte frame.
    std::vector<uint8_t> dst(static_cast<size_t>(frameSize), 0xEE);
    EXPECT_EQ(copyNv12WithoutPadding(dst.data(), frameSize, src.data(), src.size(), width, height, stride, sliceHeight),
              frameSize);
    EXPECT_EQ(dst[0], 0x55);
    // Offset 64 opens luma row 4, the last one the source holds; offset 80 opens row 5, the first
    // one missing.
    EXPECT_EQ(dst[static_cast<size_t>(width) * 4], 0x55);
    EXPECT_EQ(dst[static_cast<size_t>(width) * 5], 0x00);
    EXPECT_EQ(dst.back(), 0x00);
}

// Pools the samples of both channels and takes 10 log10 of their mean square, which equals 20
// log10 of the RMS. The buffers must come from a drain that kept the bytes; with no samples the
// result is not a number.
double rmsDbfs(const std::vector<Taken>& buffers) {
    double sum = 0.0;
    size_t count = 0;
    for (const Taken& t : buffers) {
        const auto* s = reinterpret_cast<const int16_t*>(t.bytes.data());
        for (size_t i = 0; i < t.bytes.size() / 2; ++i) {
            sum += (s[i] / 32767.0) * (s[i] / 32767.0);
            ++count;
        }
    }
    return 10.0 * std::log10(sum / static_cast<double>(count));
}

TEST(FileModeAudioDecoder, PassesThePcmThrough) {
    const std::string clip = filemodetest::audioVideoClip(1);
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    AudioDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    // No separate init call is made: the track's data can be read once this has succeeded.
    ASSERT_TRUE(decoder.startDecoder());
    const AudioData data = decoder.getAudioData();
    EXPECT_EQ(data.sampleRate, 48000);
    EXPECT_EQ(data.mime, "audio/mp4a-latm");
    EXPECT_NEAR(static_cast<double>(data.durationUs), 1000000.0, 50000.0);
    EXPECT_TRUE(decoder.isRunning());
    ASSERT_EQ(decoder.run(), 0);
    const std::vector<Taken> buffers = drain(shared, false, true);
    decoder.stopDecoder();
    EXPECT_FALSE(decoder.isRunning());

    ASSERT_GT(buffers.size(), 2u);
    EXPECT_TRUE(buffers.back().eos);
    size_t bytes = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        bytes += static_cast<size_t>(buffers[i].dataSize);
        // The end-of-stream buffer is left out because its time need not lie after the last sound.
        if (i > 0 && !buffers[i].eos) {
            EXPECT_GT(buffers[i].timeUs, buffers[i - 1].timeUs);
        }
        EXPECT_EQ(buffers[i].dataSize % 4, 0);  // whole 16-bit stereo frames
    }
    // One second of 16-bit stereo at 48 kHz, give or take the codec's edges; a half-scale sine is at -9 dBFS.
    EXPECT_NEAR(static_cast<double>(bytes), 192000.0, 192000.0 * 0.1);
    // Half scale is -6.02 dB and a sine's RMS lies another 3.01 dB below its peak. The factor
    // 32768 / 32767 is there because rmsDbfs divides by 32767.
    EXPECT_NEAR(rmsDbfs(buffers), 20.0 * std::log10(0.5 * 32768.0 / 32767.0 / std::sqrt(2.0)), 0.5);
}

// Stopping while the decoder delivers: its thread ends before the codec stops, so every buffer it queued is whole.
TEST(FileModeAudioDecoderThreads, StopDuringDecodingEndsTheThreadBeforeTheCodec) {
    constexpr int kBuffersBeforeStop = 10;
    // Ten seconds of sound, so that the stop after ten buffers is meant to land while decoding is
    // still under way.
    const std::string clip = filemodetest::audioVideoClip(10);
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    AudioDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    ASSERT_TRUE(decoder.startDecoder());
    EXPECT_EQ(decoder.run(), 0);
    // Both counters are written by the consumer thread and read by the test thread; `taken` is
    // polled while the consumer runs, so it has to be atomic.
    std::atomic<int> taken{0};
    std::atomic<int> empty{0};
    // Takes buffers as the audio analysis thread does, until the queue is released and empty.
    std::thread consumer([&shared, &taken, &empty] {
        while (true) {
            shared.audioFilled->wait();
            FrameBufferType* frame = shared.audioQueue->front();
            if (frame == nullptr) break;
            // Only the end-of-stream buffer may be without data. Another empty one would mean that
            // a buffer was queued without its sound.
            if (frame->mDataSize == 0 && !frame->mIsEos) ++empty;
            ++taken;
            shared.audioQueue->pop();
            delete frame;
            shared.audioFree->post();
        }
    });
    // Not a fatal assertion: returning here would destroy the consumer thread unjoined, which ends
    // the whole program.
    EXPECT_TRUE(testsupport::waitUntil([&taken] { return taken.load() >= kBuffersBeforeStop; }));
    // The consumer keeps taking buffers and posting free slots during the stop. Its semaphore is
    // released only afterwards; done earlier, the consumer could meet an empty queue and leave
    // while the decoder still delivers.
    decoder.stopDecoder();
    EXPECT_FALSE(decoder.isRunning());
    shared.audioFilled->release();
    consumer.join();
    deleteQueued(shared.audioQueue);
    // Read after the join, so the count is final.
    EXPECT_EQ(empty.load(), 0);
}

TEST(FileModeAudioDecoder, NoAudioTrackNoDecoder) {
    platform::ScopedLogCapture log;
    const std::string clip = filemodetest::videoOnlyClip();
    ASSERT_FALSE(clip.empty());
    SharedContext shared;
    AudioDecoder decoder(&shared, clip.c_str(), pathLength(clip));
    EXPECT_FALSE(decoder.startDecoder());
    // The one track found is video, so the file was opened and parsed, and the refusal is due to
    // the lack of sound.
    EXPECT_TRUE(log.contains(kAudioTag, "input has 1 tracks"));
    const std::string missing = testsupport::tempDir() + "/missing.m4a";
    AudioDecoder absent(&shared, missing.c_str(), pathLength(missing));
    EXPECT_FALSE(absent.startDecoder());
    EXPECT_TRUE(log.contains(kAudioTag, "file open failed : -1 (No such file or directory)"));
}

TEST(FileModeAudioDecoder, WithoutDurationDoesNotRun) {
    platform::ScopedLogCapture log;
    // Built without a file, so it has no extractor, codec or duration. Each call below must notice
    // that and log it instead of using a null pointer.
    AudioDecoder decoder;
    EXPECT_EQ(decoder.run(), -1);
    EXPECT_TRUE(log.contains(kAudioTag, "AudioDecoder::run is failed : video only file"));
    decoder.seekDecoder(0);
    EXPECT_TRUE(log.contains(kAudioTag, "seekDecoder failed : mExtractor is null"));
    decoder.releaseDecodedBuffer();
    EXPECT_TRUE(log.contains(kAudioTag, "releaseDecodedBuffer failed : mCodec is null"));
}

}  // namespace

}  // namespace file_mode_decoder_test
