/*
 * Checks the NDK muxer end to end: codecs encode synthetic pictures and sound into memory, the
 * muxer writes those samples onto a descriptor, and ffprobe, ffmpeg or the platform extractor
 * judge the resulting file. Samples travel as a vector of Encoded, with the codec configuration as
 * an ordinary first element, so the tests can alter times, flags or order between encoding and
 * muxing. The calls follow a fixed order: create the muxer, add tracks, start, write samples,
 * stop, delete. Other tests break that order or hand over descriptors that fail, cannot seek or
 * already hold data, and check the reported status.
 */
#include <datasource/DataSourceFactory.h>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>
#include <media/NdkMediaMuxer.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <platform/LogCapture.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

namespace media_muxer_test {

using namespace android;

namespace {

// Bounds one wait for an input buffer in encode(), in microseconds; output is polled without
// waiting.
constexpr int64_t kTimeoutUs = 10000;
// Limits a whole encode() call, so a codec that never signals end of stream fails the test instead
// of hanging it.
constexpr auto kEncodeTimeout = std::chrono::seconds(60);

// One codec output buffer, copied out so that it outlives the codec. The flags are the codec's own
// and tell the configuration buffer and key frames apart from other samples.
struct Encoded {
    std::vector<uint8_t> data;
    int64_t timeUs;
    uint32_t flags;
};

// Encodes `count` inputs made by `fill` with the NDK codec, synchronously.
std::vector<Encoded> encode(AMediaFormat* format, int count, int64_t stepUs,
                            const std::function<size_t(uint8_t*, size_t, int)>& fill) {
    // The result is in the codec's output order, which is decoding order; with B-frames the times
    // in it go up and down.
    std::vector<Encoded> out;
    const char* mime = nullptr;
    // The string belongs to the format, so the format has to stay alive while mime is in use.
    AMediaFormat_getString(format, AMEDIAFORMAT_KEY_MIME, &mime);
    AMediaCodec* codec = AMediaCodec_createEncoderByType(mime);
    EXPECT_NE(codec, nullptr);
    if (!codec) return out;
    EXPECT_EQ(AMediaCodec_configure(codec, format, nullptr, nullptr, AMEDIACODEC_CONFIGURE_FLAG_ENCODE), AMEDIA_OK);
    EXPECT_EQ(AMediaCodec_start(codec), AMEDIA_OK);
    int queued = 0;
    bool eos = false;
    // A steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + kEncodeTimeout;
    while (!eos && std::chrono::steady_clock::now() < deadline) {
        // There are count + 1 inputs: indexes 0 to count - 1 carry data and index count carries
        // the end of stream. With count = 60, queued stops at 61 and the loop then only drains
        // output.
        if (queued <= count) {
            ssize_t in = AMediaCodec_dequeueInputBuffer(codec, kTimeoutUs);
            if (in >= 0) {
                size_t capacity = 0;
                uint8_t* buf = AMediaCodec_getInputBuffer(codec, static_cast<size_t>(in), &capacity);
                // The end of stream goes in as an empty buffer of its own, so fill is never asked
                // for an input beyond the last.
                if (queued == count) {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, 0, 0,
                                                 AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM);
                } else {
                    // The third argument is the index of the input, from which fill derives its
                    // content; the returned size is what gets queued, so it must not exceed the
                    // capacity.
                    size_t n = fill(buf, capacity, queued);
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, n,
                                                 static_cast<uint64_t>(queued * stepUs), 0);
                }
                ++queued;
            }
        }
        AMediaCodecBufferInfo info;
        // A negative result means that no buffer is ready or that the format or buffers changed.
        // These are passed over, since the tests take the configuration from the buffer flagged as
        // such, not from the output format.
        ssize_t o = AMediaCodec_dequeueOutputBuffer(codec, &info, 0);
        if (o >= 0) {
            size_t size = 0;
            uint8_t* buf = AMediaCodec_getOutputBuffer(codec, static_cast<size_t>(o), &size);
            // The buffer with the end-of-stream flag ends the loop and is not stored, so the
            // result holds the configuration and samples without a trailing marker.
            if (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) {
                eos = true;
            } else {
                // The bytes must be copied before the buffer is released, because the codec may
                // then reuse its memory. The payload starts at info.offset, not necessarily at the
                // start of the buffer.
                out.push_back({std::vector<uint8_t>(buf + info.offset, buf + info.offset + info.size),
                               info.presentationTimeUs, info.flags});
            }
            AMediaCodec_releaseOutputBuffer(codec, static_cast<size_t>(o), false);
        }
    }
    // Tells a finished encode from one that ran into the deadline; what was collected so far is
    // returned either way.
    EXPECT_TRUE(eos);
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    return out;
}

// Both sides are even, as I420 with its half-size chroma planes needs. The height of 110 is no
// multiple of 16, so an H.264 stream codes 112 lines and crops, and the track must still be
// described by the 110.
constexpr int kWidth = 192, kHeight = 108 + 2, kFrames = 60, kFps = 30;
// Integer division gives 33333, so frame i is stamped i * 33333 and 60 frames last 1999980 us,
// slightly less than two seconds.
constexpr int64_t kFrameUs = 1000000 / kFps;

// An encoder format of kWidth×kHeight at kFps, a sync frame a second, I420 input.
AMediaFormat* videoEncoderFormat(const char* mime, int32_t maxBFrames) {
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, mime);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_BIT_RATE, 400000);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_FRAME_RATE, kFps);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_I_FRAME_INTERVAL, 1);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_COLOR_FORMAT, COLOR_FormatYUV420Planar);
    if (maxBFrames > 0) AMediaFormat_setInt32(f, "max-bframes", maxBFrames);
    return f;
}

// Encodes two seconds of H.264 without asking for B-frames, so tests that need plain increasing
// times can use it. The first element is expected to be the configuration, which callers that
// depend on it assert.
std::vector<Encoded> encodeVideo() {
    AMediaFormat* f = videoEncoderFormat("video/avc", 0);
    auto out = encode(f, kFrames, kFrameUs, [](uint8_t* d, size_t cap, int i) {
        // I420 takes one full luma plane and two quarter-size chroma planes: 192 * 110 * 3 / 2 =
        // 31680 bytes.
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        EXPECT_GE(cap, size);
        // The pattern shifts by 3 a frame and wraps at 256, so consecutive pictures differ and the
        // encoder has something to code in each.
        for (size_t b = 0; b < size; ++b) d[b] = static_cast<uint8_t>(b / 64 + static_cast<size_t>(i) * 3);
        return size;
    });
    AMediaFormat_delete(f);
    return out;
}

std::vector<Encoded> encodeAudio() {
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_BIT_RATE, 128000);
    // 1024 is the number of PCM frames in one AAC-LC frame, so an input buffer matches one coded
    // frame. 94 chunks are 96256 PCM frames, or 2.005 s at 48 kHz.
    constexpr int kChunk = 1024, kChunks = 94;  // about 2 s
    // The step is 1024 * 1000000 / 48000, truncated to 21333 us.
    auto out = encode(f, kChunks, kChunk * 1000000LL / 48000, [](uint8_t* d, size_t, int c) {
        auto* pcm = reinterpret_cast<int16_t*>(d);
        for (int i = 0; i < kChunk; ++i) {
            // The phase runs on from chunk to chunk through c * kChunk + i, which avoids a click
            // at each boundary. Both channels get the same value, and an amplitude of 6000 stays
            // well inside 16 bits.
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(6000 * std::sin((c * kChunk + i) * 0.05));
        }
        // 1024 frames of two channels with two bytes each make 4096 bytes.
        return static_cast<size_t>(kChunk) * 4;
    });
    AMediaFormat_delete(f);
    return out;
}

// Appends what the command prints to output and returns the wait status from pclose, which is 0
// for a clean exit, or -1 if the command could not be started. popen captures standard output
// alone, so callers add 2>&1 to see error messages too.
int runCommand(const std::string& cmd, std::string* output) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) output->append(buf);
    return pclose(p);
}

// Feeds one muxer from two unsynchronised threads, a track each, then judges the file with
// external tools and with the platform extractor. Metadata set on the video format before the
// start has to come back from the finished file.
TEST(MediaMuxerThreads, WritesAPlayableMp4FromTwoThreads) {
    std::vector<Encoded> video = encodeVideo();
    std::vector<Encoded> audio = encodeAudio();
    ASSERT_GT(video.size(), 1u);
    ASSERT_GT(audio.size(), 1u);
    // Equality, not a bit test: the first buffer must be configuration and nothing else, because
    // the track formats below carry none and the muxer has to learn it from this buffer.
    ASSERT_EQ(video[0].flags, static_cast<uint32_t>(AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG));

    const std::string path = testsupport::tempDir() + "/muxed.mp4";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    ASSERT_NE(muxer, nullptr);
    close(fd);  // the muxer keeps its own descriptor

    AMediaFormat* vf = AMediaFormat_new();
    AMediaFormat_setString(vf, AMEDIAFORMAT_KEY_MIME, "video/avc");
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_FRAME_RATE, kFps);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_BIT_RATE, 400000);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_COLOR_RANGE, 2);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_COLOR_STANDARD, 1);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_COLOR_TRANSFER, 3);
    // These three keys are file metadata carried on a track format. The read-back below expects
    // the author as 'pdex', the model name under kKeyWriter, and the middle number of the lens
    // string, 26, as 'lnfl'.
    AMediaFormat_setInt32(vf, "param-meta-author", 3);
    AMediaFormat_setString(vf, "param-meta-brand-model-name", "Model X");
    AMediaFormat_setString(vf, "param-meta-lens-info", "1,26,52");
    AMediaFormat* af = AMediaFormat_new();
    AMediaFormat_setString(af, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(af, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    AMediaFormat_setInt32(af, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    AMediaFormat_setInt32(af, AMEDIAFORMAT_KEY_BIT_RATE, 128000);
    const ssize_t vt = AMediaMuxer_addTrack(muxer, vf);
    const ssize_t at = AMediaMuxer_addTrack(muxer, af);
    AMediaFormat_delete(vf);
    AMediaFormat_delete(af);
    // Track indexes count up from 0 in the order of adding; the extractor checks below rely on
    // video being track 0 and audio track 1.
    ASSERT_EQ(vt, 0);
    ASSERT_EQ(at, 1);
    ASSERT_EQ(AMediaMuxer_setOrientationHint(muxer, 90), AMEDIA_OK);
    // Started before any codec configuration is known.
    ASSERT_EQ(AMediaMuxer_start(muxer), AMEDIA_OK);
    EXPECT_NE(AMediaMuxer_addTrack(muxer, af), 0);

    // The lambdas capture by reference, so the vectors, the muxer and the indexes must outlive
    // both threads; the joins below ensure that. The test takes no lock of its own, leaving the
    // interleaving of the two tracks to the muxer.
    std::thread videoWriter([&] {
        for (const Encoded& e : video) {
            // The fields are offset, size, presentation time and flags, in that order.
            AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
            if (!(e.flags & (AMEDIACODEC_BUFFER_FLAG_KEY_FRAME | AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG))) {
                info.flags |= AMEDIACODEC_BUFFER_FLAG_PARTIAL_FRAME;  // as the export marks non-key frames
            }
            EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(vt), e.data.data(), &info), AMEDIA_OK);
        }
        // The end-of-stream marker has no data and a null pointer. It must be accepted without
        // becoming a sample, or the frame count below would be 61 instead of 60.
        AMediaCodecBufferInfo eos{0, 0, video.back().timeUs, AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM};
        EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(vt), nullptr, &eos), AMEDIA_OK);
    });
    std::thread audioWriter([&] {
        for (size_t i = 0; i < audio.size(); ++i) {
            const Encoded& e = audio[i];
            AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
            EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(at), e.data.data(), &info), AMEDIA_OK);
            if (i == 3) {  // an empty AAC frame flagged as key frame
                // It reuses the time of the sample just written and has size 0. The muxer has to
                // accept it, and the file must still decode without a message afterwards.
                AMediaCodecBufferInfo empty{0, 0, e.timeUs, AMEDIACODEC_BUFFER_FLAG_KEY_FRAME};
                EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(at), e.data.data(), &empty), AMEDIA_OK);
            }
        }
    });
    // Both writers must be done before stop, since a sample written after it would no longer
    // belong to the file.
    videoWriter.join();
    audioWriter.join();
    ASSERT_EQ(AMediaMuxer_stop(muxer), AMEDIA_OK);
    // A muxer stops once; the second call must report an error.
    EXPECT_NE(AMediaMuxer_stop(muxer), AMEDIA_OK);
    AMediaMuxer_delete(muxer);

    std::string probe;
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 '" + path + "' 2>&1",
                         &probe), 0);
    // The selected fields are printed as codec name, then frame count, so a complete video track
    // reads "h264,60". The configuration buffer and the end marker must not add to that number.
    EXPECT_NE(probe.find("h264," + std::to_string(kFrames)), std::string::npos) << probe;
    EXPECT_NE(probe.find("aac,"), std::string::npos) << probe;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
    std::string decode;
    // Decodes the whole file and discards the result. At this log level ffmpeg prints nothing
    // unless something goes wrong, so empty output is part of the check.
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &decode), 0);
    EXPECT_TRUE(decode.empty()) << decode;

    // Read back.
    sp<IMediaExtractor> ex =
        MediaExtractorFactory::Create(DataSourceFactory::getInstance()->CreateFromURI(nullptr, path.c_str()));
    ASSERT_NE(ex, nullptr);
    ASSERT_EQ(ex->countTracks(), 2u);
    sp<MetaData> v = ex->getTrackMetaData(0);
    int32_t rotation = 0, width = 0;
    int64_t videoUs = 0, audioUs = 0;
    EXPECT_TRUE(v->findInt32(kKeyRotation, &rotation));
    EXPECT_EQ(rotation, 90);
    EXPECT_TRUE(v->findInt32(kKeyWidth, &width));
    EXPECT_EQ(width, kWidth);
    EXPECT_TRUE(v->findInt64(kKeyDuration, &videoUs));
    // 60 * 33333 = 1999980 us, with two frame periods of slack for how the last frame's duration
    // is settled.
    EXPECT_NEAR(videoUs, kFrames * kFrameUs, 2 * kFrameUs);
    EXPECT_TRUE(ex->getTrackMetaData(1)->findInt64(kKeyDuration, &audioUs));
    // 94 AAC frames last 2.005 s; the 100 ms of slack leaves room for a few frames of encoder
    // delay.
    EXPECT_NEAR(audioUs, 2000000, 100000);
    sp<MetaData> file = ex->getMetaData();
    int32_t author = -1, focal = 0;
    const char* brand = nullptr;
    EXPECT_TRUE(file->findInt32('pdex', &author));
    EXPECT_EQ(author, 3);
    EXPECT_TRUE(file->findCString(kKeyWriter, &brand));
    EXPECT_STREQ(brand ? brand : "", "Model X");
    EXPECT_TRUE(file->findInt32('lnfl', &focal));
    EXPECT_EQ(focal, 26);
    sp<IMediaSource> track = ex->getTrack(0);
    ASSERT_EQ(track->start(), OK);
    MediaBufferBase* first = nullptr;
    ASSERT_EQ(track->read(&first), OK);
    // Starting values that differ from the expected ones make a missing key fail the checks below.
    int64_t start = -1;
    int32_t sync = 0;
    first->meta_data().findInt64(kKeyTime, &start);
    first->meta_data().findInt32(kKeyIsSyncFrame, &sync);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(sync, 1);
    // The buffer is a raw reference handed out by read, so it is given back by hand.
    first->release();
}

// Video samples in decoding order whose presentation times are reordered (B-frames), as an export
// writes them: from the encoder configured the way the export asks for B-frames, or passed through
// from a recording.
struct ReorderedSource {
    const char* name;
    // Returns the samples and fills trackFormat for addTrack. The codec configuration may come
    // either way: hevcWithBFrames leaves it as the first sample, while passedThrough has it inside
    // the format.
    std::function<std::vector<Encoded>(AMediaFormat* trackFormat)> make;
};

// Encodes HEVC with B-frames requested through the format and describes the track without csd
// buffers, so the muxer has to take the configuration from the first sample.
std::vector<Encoded> hevcWithBFrames(AMediaFormat* trackFormat) {
    AMediaFormat* f = videoEncoderFormat("video/hevc", 1);
    AMediaFormat_setString(f, "ts-schema", "android.generic.1+3");
    AMediaFormat_setInt32(f, "vendor.qti-ext-enc-open-gop.value", 0);
    auto out = encode(f, kFrames, kFrameUs, [](uint8_t* d, size_t, int i) {
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        // A horizontal ramp that moves by 5 positions a frame before the division by 3, giving the
        // encoder regular motion to predict.
        for (size_t b = 0; b < size; ++b) d[b] = static_cast<uint8_t>((b % kWidth + static_cast<size_t>(i) * 5) / 3);
        return size;
    });
    AMediaFormat_delete(f);
    AMediaFormat_setString(trackFormat, AMEDIAFORMAT_KEY_MIME, "video/hevc");
    AMediaFormat_setInt32(trackFormat, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(trackFormat, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat_setInt32(trackFormat, AMEDIAFORMAT_KEY_FRAME_RATE, kFps);
    return out;
}

std::vector<Encoded> passedThrough(AMediaFormat* trackFormat) {
    std::vector<Encoded> out;
    AMediaExtractor* ex = AMediaExtractor_new();
    EXPECT_EQ(AMediaExtractor_setDataSource(ex, testsupport::testMedia("h264_aac.mp4").c_str()), AMEDIA_OK);
    for (size_t i = 0; i < AMediaExtractor_getTrackCount(ex); ++i) {
        // The format is a new object that the caller deletes each time round, and mime points into
        // it, so the comparison has to come before the deletion.
        AMediaFormat* f = AMediaExtractor_getTrackFormat(ex, i);
        const char* mime = nullptr;
        // The call returns false when there is no such key, and the short circuit then keeps
        // strncmp away from the null pointer.
        if (AMediaFormat_getString(f, AMEDIAFORMAT_KEY_MIME, &mime) && strncmp(mime, "video/", 6) == 0) {
            AMediaFormat_copy(trackFormat, f);  // with the codec configuration as csd-0 and csd-1
            // Samples come only from selected tracks, so the audio is never read.
            AMediaExtractor_selectTrack(ex, i);
        }
        AMediaFormat_delete(f);
    }
    // One buffer of 1 MiB is reused for every sample, and only the n bytes read are copied out of
    // it.
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        const ssize_t n = AMediaExtractor_readSampleData(ex, buf.data(), buf.size());
        // A negative size marks the end of the samples; an empty sample would not end the loop.
        if (n < 0) break;
        // Only the sync bit is carried over, translated into the codec's key frame flag, so both
        // kinds of source look alike to the test.
        const bool sync = AMediaExtractor_getSampleFlags(ex) & AMEDIAEXTRACTOR_SAMPLE_FLAG_SYNC;
        out.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + n), AMediaExtractor_getSampleTime(ex),
                       sync ? static_cast<uint32_t>(AMEDIACODEC_BUFFER_FLAG_KEY_FRAME) : 0u});
        // Reading does not move the extractor on, so without this call the loop would return the
        // same sample forever.
        AMediaExtractor_advance(ex);
    }
    AMediaExtractor_delete(ex);
    return out;
}

class MediaMuxerReorder : public ::testing::TestWithParam<ReorderedSource> {};

// Muxes samples whose presentation times go back and forth, then reads the packets in file order.
// Decoding times must rise strictly and never pass the presentation time, while the presentation
// times themselves survive.
TEST_P(MediaMuxerReorder, WritesIncreasingDecodingTimesForReorderedSamples) {
    AMediaFormat* trackFormat = AMediaFormat_new();
    std::vector<Encoded> samples = GetParam().make(trackFormat);
    std::vector<int64_t> times;
    bool reordered = false;
    for (const Encoded& e : samples) {
        // The configuration is written to the muxer below but is no sample, so its time must not
        // enter the expected list.
        if (e.flags & AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG) continue;
        // A time lower than the one before it shows reordering, as in 0, 66666, 33333.
        reordered = reordered || (!times.empty() && e.timeUs < times.back());
        times.push_back(e.timeUs);
    }
    ASSERT_GT(times.size(), 30u);
    // Guards against a vacuous pass: with samples already in display order, the checks on decoding
    // times would show little.
    ASSERT_TRUE(reordered) << "the samples are not reordered";

    const std::string path = testsupport::tempDir() + "/reordered-" + GetParam().name + ".mp4";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    close(fd);
    ASSERT_NE(muxer, nullptr);
    const ssize_t track = AMediaMuxer_addTrack(muxer, trackFormat);
    AMediaFormat_delete(trackFormat);
    ASSERT_EQ(track, 0);
    ASSERT_EQ(AMediaMuxer_start(muxer), AMEDIA_OK);
    for (const Encoded& e : samples) {
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
        // Non-key samples carry the partial-frame flag here as well, yet each has to end up as a
        // packet of its own, which the packet count below confirms.
        if (!(e.flags & (AMEDIACODEC_BUFFER_FLAG_KEY_FRAME | AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG))) {
            info.flags |= AMEDIACODEC_BUFFER_FLAG_PARTIAL_FRAME;
        }
        ASSERT_EQ(AMediaMuxer_writeSampleData(muxer, 0, e.data.data(), &info), AMEDIA_OK);
    }
    ASSERT_EQ(AMediaMuxer_stop(muxer), AMEDIA_OK);
    AMediaMuxer_delete(muxer);

    // Packets in file order with their times in microseconds.
    std::string probe;
    ASSERT_EQ(runCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time,dts_time -of csv=p=0 '" +
                             path + "' 2>&1",
                         &probe),
              0);
    std::istringstream lines(probe);
    std::string line;
    std::vector<int64_t> written;
    // Starts far below zero because the first decoding time may be negative when samples are
    // reordered.
    double lastDts = -1e9;
    while (std::getline(lines, line)) {
        double pts = 0, dts = 0;
        // Both numbers must parse, so a packet without one of its times stops the test here.
        ASSERT_EQ(sscanf(line.c_str(), "%lf,%lf", &pts, &dts), 2) << line;
        EXPECT_GT(dts, lastDts) << "decoding times must increase: " << line;
        // The times are printed with six decimals, hence the slack of one microsecond for equal
        // values.
        EXPECT_LE(dts, pts + 1e-6) << "decoded after it is shown: " << line;
        lastDts = dts;
        // Rounding, not truncating, recovers the microseconds: 0.033333 becomes 33333 even if the
        // product falls just below it.
        written.push_back(std::llround(pts * 1e6));
    }
    ASSERT_EQ(written.size(), times.size());
    // Each sample keeps its presentation time (relative to the first one shown).
    std::sort(times.begin(), times.end());
    // The packets are in decoding order and the expected times were too, so both lists are sorted
    // to pair them by display order. Subtracting the first entry leaves out a common offset, which
    // the start time check further down covers.
    std::sort(written.begin(), written.end());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(written[i] - written[0], times[i] - times[0], 2) << "sample " << i;
    }
    std::string info;
    ASSERT_EQ(runCommand("ffprobe -v error -select_streams v -show_entries stream=nb_frames,duration,start_time "
                         "-of default=nw=1 '" + path + "' 2>&1",
                         &info),
              0);
    double duration = 0, start = -1;
    int frames = 0;
    // Each key is searched for on its own, so the order in which ffprobe prints the fields does
    // not matter.
    ASSERT_EQ(sscanf(strstr(info.c_str(), "start_time="), "start_time=%lf", &start), 1) << info;
    ASSERT_EQ(sscanf(strstr(info.c_str(), "duration="), "duration=%lf", &duration), 1) << info;
    ASSERT_EQ(sscanf(strstr(info.c_str(), "nb_frames="), "nb_frames=%d", &frames), 1) << info;
    EXPECT_EQ(frames, static_cast<int>(times.size()));
    // The times are sorted by now, so the first two are neighbours on screen and their distance is
    // one frame period, 33333 us for the encoder source.
    const double frameSeconds = static_cast<double>(times[1] - times[0]) / 1e6;
    EXPECT_NEAR(start, static_cast<double>(times[0]) / 1e6, 1e-3);
    // The last frame must last a full period too: 60 frames of 0.033333 s make 1.99998 s, not the
    // 59 periods between the first and last times.
    EXPECT_NEAR(duration, frameSeconds * static_cast<double>(times.size()), 1e-3);
    std::string decode;
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &decode), 0);
    EXPECT_TRUE(decode.empty()) << decode;
}

// The name becomes part of both the test name and the output path, so it has to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sources, MediaMuxerReorder,
                         ::testing::Values(ReorderedSource{"encoder", hevcWithBFrames},
                                           ReorderedSource{"passthrough", passedThrough}),
                         [](const ::testing::TestParamInfo<ReorderedSource>& p) { return std::string(p.param.name); });

// Goes through refused calls: descriptors that cannot be written, a start without tracks, an angle
// that is no quarter turn, an unknown type, and a sample before a successful start.
TEST(MediaMuxerArgs, RefusesReadOnlyDescriptorsAndBadCalls) {
    int fd = open(testsupport::testMedia("h264_aac.mp4").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), nullptr);
    close(fd);
    EXPECT_EQ(AMediaMuxer_new(-1, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4), nullptr);
    const std::string path = testsupport::tempDir() + "/args.mp4";
    // Write-only access is enough to create a muxer, in contrast to the read-only descriptor
    // above.
    fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    close(fd);
    ASSERT_NE(muxer, nullptr);
    EXPECT_EQ(AMediaMuxer_start(muxer), AMEDIA_ERROR_INVALID_OPERATION) << "no track";
    EXPECT_EQ(AMediaMuxer_setOrientationHint(muxer, 45), AMEDIA_ERROR_INVALID_PARAMETER);
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, "audio/x-unknown");
    // Valid track indexes start at 0, so errors come back as negative numbers.
    EXPECT_LT(AMediaMuxer_addTrack(muxer, f), 0);
    AMediaFormat_delete(f);
    AMediaCodecBufferInfo info{0, 4, 0, 0};
    uint8_t bytes[4] = {0};
    // The start above failed and no track was added, so the call is refused for the muxer's state,
    // whatever the sample holds.
    EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, 0, bytes, &info), AMEDIA_ERROR_INVALID_OPERATION);
    AMediaMuxer_delete(muxer);
}

// A track that got its configuration but no sample leaves a malformed file, and stop says so.
TEST(MediaMuxerArgs, StopFailsWhenATrackHasNoSamples) {
    std::vector<Encoded> video = encodeVideo();
    std::vector<Encoded> audio = encodeAudio();
    ASSERT_FALSE(video.empty());
    ASSERT_EQ(video[0].flags, static_cast<uint32_t>(AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG));
    const std::string path = testsupport::tempDir() + "/no-video-samples.mp4";
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    close(fd);
    ASSERT_NE(muxer, nullptr);
    AMediaFormat* vf = AMediaFormat_new();
    AMediaFormat_setString(vf, AMEDIAFORMAT_KEY_MIME, "video/avc");
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(vf, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat* af = AMediaFormat_new();
    AMediaFormat_setString(af, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(af, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    AMediaFormat_setInt32(af, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    const ssize_t vt = AMediaMuxer_addTrack(muxer, vf);
    const ssize_t at = AMediaMuxer_addTrack(muxer, af);
    AMediaFormat_delete(vf);
    AMediaFormat_delete(af);
    ASSERT_EQ(AMediaMuxer_start(muxer), AMEDIA_OK);
    // The video track gets this buffer and nothing more, so its format is complete while its
    // sample list stays empty.
    AMediaCodecBufferInfo config{0, static_cast<int32_t>(video[0].data.size()), 0, video[0].flags};
    EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(vt), video[0].data.data(), &config), AMEDIA_OK);
    // The audio track is written in full, which leaves the video track as the one reason for stop
    // to fail.
    for (const Encoded& e : audio) {
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
        EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, static_cast<size_t>(at), e.data.data(), &info), AMEDIA_OK);
    }
    EXPECT_EQ(AMediaMuxer_stop(muxer), AMEDIA_ERROR_MALFORMED);
    AMediaMuxer_delete(muxer);
}

// Descriptors that fail: the failure reaches the caller from writeSampleData or stop, the muxer stays
// failed, and its header is tried once.
struct FailingOutput {
    const char* name;
    // Opens the descriptor given to the muxer; `keep` holds what must stay open meanwhile.
    std::function<int(std::vector<int>* keep)> open;
    bool configInFormat;  // else the configuration comes after the samples, which wait for it
    bool closeAfterStart;
};

// On Linux, opening /dev/full succeeds and every write to it fails with "no space left", so the
// error first appears when the muxer writes.
int openDevFull(std::vector<int>*) { return open("/dev/full", O_WRONLY); }

// A pipe nobody reads that takes no more than its capacity.
int openUnreadPipe(std::vector<int>* keep) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    // Without O_NONBLOCK the write to a full pipe would block forever, as nobody reads. The flag
    // belongs to the open pipe end, not to the descriptor number, so a duplicate held by the muxer
    // has it as well.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // The read end stays open so that the pipe fills up; with it closed, writing would raise
    // SIGPIPE instead.
    keep->push_back(fds[0]);
    return fds[1];
}

int openFile(std::vector<int>*) {
    return open((testsupport::tempDir() + "/closed.mp4").c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
}

class MediaMuxerFailingOutput : public ::testing::TestWithParam<FailingOutput> {};

// Collects the status of every call in order, then checks that the I/O error shows early enough
// and that no call after it succeeds.
TEST_P(MediaMuxerFailingOutput, ReportsTheFailureAndStaysFailed) {
    constexpr int kSamples = 64;
    // 64 samples of 8192 bytes come to 512 KiB.
    constexpr size_t kSampleBytes = 8192;  // together more than the muxer buffers before writing
    const uint8_t kAudioConfig[] = {0x11, 0x90};  // AAC-LC, 48 kHz, stereo
    std::vector<int> keep;
    const int fd = GetParam().open(&keep);
    ASSERT_GE(fd, 0);
    // The muxer's own descriptor is the lowest free number, which closing it in the middle needs.
    const int muxerFd = dup(fd);
    close(muxerFd);
    platform::ScopedLogCapture log;
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    close(fd);
    ASSERT_NE(muxer, nullptr);
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, "audio/mp4a-latm");
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_SAMPLE_RATE, 48000);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_CHANNEL_COUNT, 2);
    // Without csd-0 the muxer cannot describe the track yet, so the samples have to wait until the
    // configuration arrives.
    if (GetParam().configInFormat) AMediaFormat_setBuffer(f, "csd-0", kAudioConfig, sizeof(kAudioConfig));
    ASSERT_EQ(AMediaMuxer_addTrack(muxer, f), 0);
    AMediaFormat_delete(f);

    // Index 0 holds the status of start and indexes 1 to 64 those of the samples. In the waiting
    // cases 65 is the configuration and 66 one more sample.
    std::vector<media_status_t> results;
    results.push_back(AMediaMuxer_start(muxer));
    if (GetParam().closeAfterStart) {
        ASSERT_EQ(results.back(), AMEDIA_OK);
        char link[256] = {0};
        // Confirms that the predicted number really refers to the output file before it is closed;
        // otherwise the test would close some unrelated descriptor. readlink adds no terminator,
        // which is why the array is zeroed and one byte is held back.
        ASSERT_GT(readlink(("/proc/self/fd/" + std::to_string(muxerFd)).c_str(), link, sizeof(link) - 1), 0);
        ASSERT_EQ(std::string(link), testsupport::tempDir() + "/closed.mp4");
        close(muxerFd);
    }
    std::vector<uint8_t> sample(kSampleBytes, 0x21);
    for (int i = 0; i < kSamples; ++i) {
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(sample.size()), i * 21333LL, 0};
        results.push_back(AMediaMuxer_writeSampleData(muxer, 0, sample.data(), &info));
    }
    if (!GetParam().configInFormat) {
        AMediaCodecBufferInfo info{0, sizeof(kAudioConfig), 0, AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG};
        results.push_back(AMediaMuxer_writeSampleData(muxer, 0, kAudioConfig, &info));
        // Comes after the call that should fail, to show that the failure lasts for later samples.
        AMediaCodecBufferInfo more{0, static_cast<int32_t>(sample.size()), kSamples * 21333LL, 0};
        results.push_back(AMediaMuxer_writeSampleData(muxer, 0, sample.data(), &more));
    }
    const media_status_t stopped = AMediaMuxer_stop(muxer);
    EXPECT_EQ(stopped, AMEDIA_ERROR_IO);
    EXPECT_NE(AMediaMuxer_stop(muxer), AMEDIA_OK);
    AMediaMuxer_delete(muxer);
    // The read end of the pipe is closed only after the muxer is gone, so that it stays open
    // through stop.
    for (int k : keep) close(k);

    // More was written than the muxer buffers, so the failure shows by the last sample (or by the
    // configuration that releases the waiting samples), not only at stop; once a call fails, every later one does.
    const size_t lastWrite = GetParam().configInFormat ? kSamples : kSamples + 1;
    ASSERT_LT(lastWrite, results.size());
    EXPECT_EQ(results[lastWrite], AMEDIA_ERROR_IO);
    const auto firstError = std::find_if(results.begin(), results.end(), [](media_status_t r) { return r != AMEDIA_OK; });
    // From the first failure on, each call must return the same I/O error, not a success and not a
    // different status.
    for (auto it = firstError; it != results.end(); ++it) EXPECT_EQ(*it, AMEDIA_ERROR_IO) << "call " << it - results.begin();
    size_t headerTries = 0;
    // rfind with position 0 tests whether the message begins with the text. No such message is
    // fine too, since an output may fail after the header went through.
    for (const auto& line : log.lines()) headerTries += line.message.rfind("cannot write the header", 0) == 0;
    EXPECT_LE(headerTries, 1u);
}

// The two flags are configInFormat and closeAfterStart. The closing case has to use openFile,
// because the test compares the link with the path that function opens.
INSTANTIATE_TEST_SUITE_P(Outputs, MediaMuxerFailingOutput,
                         ::testing::Values(FailingOutput{"devfull", openDevFull, true, false},
                                           FailingOutput{"devfull_waiting", openDevFull, false, false},
                                           FailingOutput{"full_pipe", openUnreadPipe, true, false},
                                           FailingOutput{"full_pipe_waiting", openUnreadPipe, false, false},
                                           FailingOutput{"closed_fd", openFile, true, true}),
                         [](const ::testing::TestParamInfo<FailingOutput>& p) { return std::string(p.param.name); });

// Muxes kFrames of video (its configuration among the samples) onto the descriptor; the status of stop.
media_status_t muxVideoOnto(int fd, const std::vector<Encoded>& video) {
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    if (!muxer) return AMEDIA_ERROR_UNKNOWN;
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, "video/avc");
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_FRAME_RATE, kFps);
    const bool started = AMediaMuxer_addTrack(muxer, f) == 0 && AMediaMuxer_start(muxer) == AMEDIA_OK;
    AMediaFormat_delete(f);
    for (const Encoded& e : video) {
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
        // Each write must succeed even when the caller expects stop to fail, as with a pipe; there
        // the error belongs to finishing the file.
        if (started) EXPECT_EQ(AMediaMuxer_writeSampleData(muxer, 0, e.data.data(), &info), AMEDIA_OK);
    }
    const media_status_t stopped = started ? AMediaMuxer_stop(muxer) : AMEDIA_ERROR_UNKNOWN;
    AMediaMuxer_delete(muxer);
    return stopped;
}

// Returns an empty vector when the file cannot be opened; the caller notices by checking the size.
std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

// The length of the run of top-level MP4 boxes from `at`: where a well-formed file ends.
size_t topLevelBoxesBytes(const std::vector<uint8_t>& bytes, size_t at) {
    size_t pos = at;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = (uint32_t{bytes[pos]} << 24) | (uint32_t{bytes[pos + 1]} << 16) |
                              (uint32_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        // Sizes 0 and 1, which MP4 uses for "to the end of the file" and for a 64-bit size, end
        // the run as well. Left-over filler of 0x5a bytes would read as 1515870810, far more than
        // the 4 MiB file, and so is never counted as a box.
        if (size < 8 || pos + size > bytes.size()) break;
        pos += size;
    }
    return pos - at;
}

// A descriptor onto an older, longer file, opened for writing without truncating it (as a content
// provider may hand one out) and standing at `startBytes`: the file ends where the new one does, and
// the bytes before the start stay.
struct OldFileCase {
    const char* name;
    off_t startBytes;
};

class MediaMuxerOldFile : public ::testing::TestWithParam<OldFileCase> {};

// Prepares a file of filler bytes, muxes over part of it, and checks that the new end, the new
// content and the untouched beginning are all as expected.
TEST_P(MediaMuxerOldFile, EndsTheFileWhereItsOwnBytesEnd) {
    // Two seconds of video at 400 kbit/s come to about 100 KB, so plenty of old bytes would remain
    // if the file were not shortened.
    constexpr size_t kOldFileBytes = 4 * 1024 * 1024;  // more than the new file
    constexpr uint8_t kOldByte = 0x5a;
    const off_t start = GetParam().startBytes;
    std::vector<Encoded> video = encodeVideo();
    ASSERT_GT(video.size(), 1u);
    const std::string path = testsupport::tempDir() + "/old-" + GetParam().name + ".mp4";
    {
        std::vector<uint8_t> old(kOldFileBytes, kOldByte);
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(old.data(), 1, old.size(), f), old.size());
        fclose(f);
    }
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A duplicated descriptor shares the file offset, so moving it here also decides where the
    // muxer stands.
    ASSERT_EQ(lseek(fd, start, SEEK_SET), start);
    EXPECT_EQ(muxVideoOnto(fd, video), AMEDIA_OK);
    close(fd);

    const std::vector<uint8_t> bytes = readAll(path);
    ASSERT_GT(bytes.size(), static_cast<size_t>(start));
    EXPECT_LT(bytes.size(), kOldFileBytes);
    // Catches an end in the wrong place on either side: surviving filler makes the file longer
    // than its boxes, and a cut inside a box ends the run too soon.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(start) + topLevelBoxesBytes(bytes, static_cast<size_t>(start)));
    // With a start of 0 the range is empty and the check holds trivially; the case at 4096 gives
    // it meaning.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + start, [&](uint8_t b) { return b == kOldByte; }));
    // The new file alone, from its start, plays as written.
    const std::string copy = testsupport::tempDir() + "/old-" + GetParam().name + "-copy.mp4";
    {
        FILE* f = fopen(copy.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Sample offsets in an MP4 count from the beginning of the file. Decoding this copy
        // therefore shows that the muxer counted them from its starting position and not from the
        // beginning of the old file.
        fwrite(bytes.data() + start, 1, bytes.size() - static_cast<size_t>(start), f);
        fclose(f);
    }
    std::string probe;
    EXPECT_EQ(runCommand("ffprobe -v error -show_entries stream=codec_name,nb_frames -of csv=p=0 '" + copy + "' 2>&1",
                         &probe),
              0);
    // Compares the whole output, so an extra stream or any message fails it too.
    EXPECT_EQ(probe, "h264," + std::to_string(kFrames) + "\n");
    std::string decode;
    EXPECT_EQ(runCommand("ffmpeg -v error -i '" + copy + "' -f null - 2>&1", &decode), 0);
    EXPECT_TRUE(decode.empty()) << decode;
}

INSTANTIATE_TEST_SUITE_P(Starts, MediaMuxerOldFile,
                         ::testing::Values(OldFileCase{"at_start", 0}, OldFileCase{"past_start", 4096}),
                         [](const ::testing::TestParamInfo<OldFileCase>& p) { return std::string(p.param.name); });

// Descriptors that are no regular file are not cut: a pipe, which a reader drains (the file cannot be
// finished there, the writer seeking back), and /dev/null, which takes the whole file.
struct OtherOutputCase {
    const char* name;
    bool pipe;
    media_status_t stopped;
};

class MediaMuxerOtherOutput : public ::testing::TestWithParam<OtherOutputCase> {};

// Muxes onto a drained pipe or /dev/null and checks the status of stop, and that no failed attempt
// to shorten the output is logged.
TEST_P(MediaMuxerOtherOutput, IsLeftAsItIs) {
    std::vector<Encoded> video = encodeVideo();
    ASSERT_GT(video.size(), 1u);
    // The read end stays -1 in the /dev/null case, which is how the cleanup below knows that there
    // is nothing to close.
    int fds[2] = {-1, -1};
    std::thread reader;
    std::vector<uint8_t> drained;
    if (GetParam().pipe) {
        ASSERT_EQ(pipe(fds), 0);
        // The pipe blocks when full, so it must be emptied while the muxer writes; draining it
        // afterwards on this thread would deadlock.
        reader = std::thread([&] {
            uint8_t buf[65536];
            ssize_t n;
            while ((n = read(fds[0], buf, sizeof(buf))) > 0) drained.insert(drained.end(), buf, buf + n);
        });
    } else {
        fds[1] = open("/dev/null", O_WRONLY);
        ASSERT_GE(fds[1], 0);
    }
    platform::ScopedLogCapture log;
    // A non-fatal check, because returning here would destroy a thread that is still joinable, and
    // that ends the process.
    EXPECT_EQ(muxVideoOnto(fds[1], video), GetParam().stopped);
    // The reader sees the end of the pipe once every write end is closed, so this must come before
    // the join. The muxer's own descriptor is gone by then, since muxVideoOnto deletes the muxer.
    close(fds[1]);
    if (reader.joinable()) reader.join();
    if (fds[0] >= 0) close(fds[0]);
    EXPECT_FALSE(log.containsSubstring("AMediaMuxer", "cannot cut"));
    if (GetParam().pipe) {
        ASSERT_GT(drained.size(), 8u);
        // Bytes 0 to 3 are the size of the first box and bytes 4 to 7 its type. The vector is read
        // only after the join, so it needs no lock.
        EXPECT_EQ(std::string(drained.begin() + 4, drained.begin() + 8), "ftyp");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, MediaMuxerOtherOutput,
                         ::testing::Values(OtherOutputCase{"pipe", true, AMEDIA_ERROR_IO},
                                           OtherOutputCase{"dev_null", false, AMEDIA_OK}),
                         [](const ::testing::TestParamInfo<OtherOutputCase>& p) { return std::string(p.param.name); });

// A started muxer writing `path` with one kWidth×kHeight video track at kFps, its configuration to come
// with the samples; null on a failure.
AMediaMuxer* startVideoMuxer(const std::string& path, const char* mime) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    if (fd < 0) return nullptr;
    AMediaMuxer* muxer = AMediaMuxer_new(fd, AMEDIAMUXER_OUTPUT_FORMAT_MPEG_4);
    close(fd);
    if (!muxer) return nullptr;
    AMediaFormat* f = AMediaFormat_new();
    AMediaFormat_setString(f, AMEDIAFORMAT_KEY_MIME, mime);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_WIDTH, kWidth);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_HEIGHT, kHeight);
    AMediaFormat_setInt32(f, AMEDIAFORMAT_KEY_FRAME_RATE, kFps);
    const bool ok = AMediaMuxer_addTrack(muxer, f) == 0 && AMediaMuxer_start(muxer) == AMEDIA_OK;
    AMediaFormat_delete(f);
    // A muxer that did not start is deleted here, since the caller gets null and could not do it.
    if (!ok) AMediaMuxer_delete(muxer);
    return ok ? muxer : nullptr;
}

// A sample reordered deeper than the first samples showed cannot be decoded before it is shown: it is
// refused and said so, and every other sample keeps its presentation time.
TEST(MediaMuxerOrder, RefusesASampleThatCannotBeWrittenInOrder) {
    std::vector<Encoded> video = encodeVideo();
    ASSERT_GT(video.size(), 40u);
    const std::string path = testsupport::tempDir() + "/late.mp4";
    AMediaMuxer* muxer = startVideoMuxer(path, "video/avc");
    ASSERT_NE(muxer, nullptr);
    // In order, but for one sample given far too late.
    constexpr int64_t kLateUs = 2 * kFrameUs + 100;
    // Index 0 is the configuration, so index 30 is frame 29, whose own time is 966657 us. That
    // time is replaced and must then be absent from the file.
    constexpr size_t kLateAt = 30;
    std::set<int64_t> given;
    platform::ScopedLogCapture log;
    std::vector<media_status_t> results;
    for (size_t i = 0; i < video.size(); ++i) {
        const Encoded& e = video[i];
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
        if (i == kLateAt) info.presentationTimeUs = kLateUs;
        // The set records the times actually handed over, including the late one, which is taken
        // out again before the comparison.
        if (!(e.flags & AMEDIACODEC_BUFFER_FLAG_CODEC_CONFIG)) given.insert(info.presentationTimeUs);
        results.push_back(AMediaMuxer_writeSampleData(muxer, 0, e.data.data(), &info));
    }
    results.push_back(AMediaMuxer_stop(muxer));
    AMediaMuxer_delete(muxer);
    // Exactly one refusal, and every other call including stop returns OK.
    EXPECT_EQ(std::count(results.begin(), results.end(), AMEDIA_ERROR_MALFORMED), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), AMEDIA_OK), static_cast<long>(results.size()) - 1);
    EXPECT_TRUE(log.contains("AMediaMuxer", "sample at " + std::to_string(kLateUs) +
                                                " us of track 0 is out of order, not written"));

    std::string probe;
    ASSERT_EQ(runCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + path +
                             "' 2>&1",
                         &probe),
              0);
    std::istringstream lines(probe);
    std::string line;
    std::set<int64_t> written;
    while (std::getline(lines, line)) written.insert(std::llround(std::stod(line) * 1e6));
    given.erase(kLateUs);
    // An exact comparison: the 59 other samples must be there with unchanged microseconds, and the
    // refused one must not.
    EXPECT_EQ(written, given);
}


// Files that common players and the pass-through path take: the sample entry tag, packet durations
// with B-frames, the frame rate in the stream's timing, and closed GOPs (every sync sample an IDR
// picture, no leading picture that needs what came before it).
struct CompatCase {
    const char* name;
    const char* mime;
    const char* tag;
};

// NAL unit types of an access unit in start-code form.
std::vector<int> nalTypes(const std::vector<uint8_t>& au, bool hevc) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        // A four-byte start code is found as well, from its second zero. Both standards escape
        // this pattern inside a unit, so a match is a real boundary.
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(hevc ? (au[i + 3] >> 1) & 0x3f : au[i + 3] & 0x1f);
            // Together with the loop's own step this continues at the header byte just read.
            i += 2;
        }
    }
    return types;
}

class MediaMuxerCompatibility : public ::testing::TestWithParam<CompatCase> {};

// First checks the encoder's stream for closed GOPs and reordering, then muxes it and compares the
// tag, packet durations and key frames with what went in.
TEST_P(MediaMuxerCompatibility, WritesFilesCommonPlayersTake) {
    const CompatCase& p = GetParam();
    const bool hevc = strcmp(p.mime, "video/hevc") == 0;
    AMediaFormat* f = videoEncoderFormat(p.mime, 2);
    std::vector<Encoded> samples = encode(f, kFrames, kFrameUs, [](uint8_t* d, size_t, int i) {
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        // A slowly moving picture, which the encoders code with B-frames.
        for (size_t b = 0; b < size; ++b) d[b] = static_cast<uint8_t>((b % kWidth) * 2 + (b / kWidth) + static_cast<size_t>(i));
        return size;
    });
    AMediaFormat_delete(f);
    // One configuration buffer plus one output for each of the 60 frames; the loop below starts at
    // 1 on that basis.
    ASSERT_EQ(samples.size(), static_cast<size_t>(kFrames) + 1);
    int syncSamples = 0;
    bool reordered = false;
    for (size_t i = 1; i < samples.size(); ++i) {
        const std::vector<int> types = nalTypes(samples[i].data, hevc);
        reordered = reordered || samples[i].timeUs < samples[i - 1].timeUs;
        if (samples[i].flags & AMEDIACODEC_BUFFER_FLAG_KEY_FRAME) {
            ++syncSamples;
            // IDR pictures are type 5 in H.264 and types 19 and 20 in HEVC. A clean random access
            // picture, HEVC type 21, can start an open GOP and is not accepted here.
            const bool idr = std::any_of(types.begin(), types.end(), [&](int t) { return hevc ? t == 19 || t == 20 : t == 5; });
            EXPECT_TRUE(idr) << "sync sample " << i << " is no IDR picture";
        }
        if (hevc) {
            // HEVC types 8 and 9 are leading pictures that may refer to pictures before the random
            // access point, so they cannot be decoded after a seek to it.
            for (int t : types) EXPECT_FALSE(t == 8 || t == 9) << "leading picture of an open GOP in sample " << i;
        }
    }
    // 60 frames at 30 a second with a key frame each second must give at least 2.
    EXPECT_GE(syncSamples, kFrames / kFps);
    EXPECT_TRUE(reordered) << "no B-frames";

    const std::string path = testsupport::tempDir() + "/compat-" + p.name + ".mp4";
    AMediaMuxer* muxer = startVideoMuxer(path, p.mime);
    ASSERT_NE(muxer, nullptr);
    for (const Encoded& e : samples) {
        AMediaCodecBufferInfo info{0, static_cast<int32_t>(e.data.size()), e.timeUs, e.flags};
        ASSERT_EQ(AMediaMuxer_writeSampleData(muxer, 0, e.data.data(), &info), AMEDIA_OK);
    }
    ASSERT_EQ(AMediaMuxer_stop(muxer), AMEDIA_OK);
    AMediaMuxer_delete(muxer);

    std::string stream;
    ASSERT_EQ(runCommand("ffprobe -v error -select_streams v -show_entries stream=codec_tag_string "
                         "-of default=nw=1 '" + path + "' 2>&1",
                         &stream),
              0);
    EXPECT_NE(stream.find(std::string("codec_tag_string=") + p.tag), std::string::npos) << stream;
    std::string packets;
    ASSERT_EQ(runCommand("ffprobe -v error -select_streams v -show_entries packet=duration_time,flags -of csv=p=0 '" +
                             path + "' 2>&1",
                         &packets),
              0);
    std::istringstream lines(packets);
    std::string line;
    int count = 0, keys = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A line looks like "0.033333,K__", where the K marks a key frame; the duration in front
        // is numeric and cannot contain that letter.
        keys += line.find('K') != std::string::npos;
        double duration = 0;
        EXPECT_EQ(sscanf(line.c_str(), "%lf", &duration), 1) << "packet " << count << " has no duration: " << line;
        // Reordering must not leak into the durations: each packet lasts one frame period,
        // although neighbouring packets in the file may be further apart on screen.
        EXPECT_NEAR(duration, kFrameUs / 1e6, 1e-3) << line;
    }
    EXPECT_EQ(count, kFrames);
    EXPECT_EQ(keys, syncSamples);
    // Decoding from the second sync sample on needs nothing before it.
    std::string decode;
    // Frame 30 is stamped 999990 us, so a key frame there lies just before the requested second.
    // With -ss placed before -i, ffmpeg seeks in the input and starts decoding from a key frame,
    // without the first GOP.
    EXPECT_EQ(runCommand("ffmpeg -v error -ss 1.0 -i '" + path + "' -f null - 2>&1", &decode), 0);
    EXPECT_TRUE(decode.empty()) << decode;
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaMuxerCompatibility,
                         ::testing::Values(CompatCase{"avc", "video/avc", "avc1"},
                                           CompatCase{"hevc", "video/hevc", "hvc1"}),
                         [](const ::testing::TestParamInfo<CompatCase>& p) { return std::string(p.param.name); });

}  // namespace

}  // namespace media_muxer_test
