/*
 * Runs media codecs end to end in gtest, checking that frames come out once, whole and at their
 * own times, through both the C++ MediaCodec API and the NDK one. Decoding tests read samples from
 * clips, while encoding tests make raw input in code, encode it and usually decode the result
 * again. Callback tests drive the codec from a handler on a looper thread and share its counters
 * with the test thread. Synchronous tests alternate between input and output in one loop until the
 * end of stream arrives. Either way a codec is configured, then started, then fed, and its looper
 * must run until it has been released.
 */
#include <datasource/DataSourceFactory.h>
#include <gui/BufferQueue.h>
#include <gui/Surface.h>
#include <media/NdkMediaCodec.h>
#include <media/NdkMediaExtractor.h>
#include <media/stagefright/MediaCodec.h>
#include <media/stagefright/MediaCodecConstants.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/Utils.h>
#include <media/stagefright/foundation/ColorUtils.h>
#include <C2AllocatorGralloc.h>
#include <C2Buffer.h>
#include <ui/GraphicBuffer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <platform/LogCapture.h>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include "support/Hdr10PlusSei.h"
#include "support/TestSupport.h"

namespace media_codec_test {

using namespace android;

namespace {

// How long one dequeue may block, 10 ms. It is a pacing interval and not a limit on the work,
// since the loops using it try again until their own deadline.
constexpr int64_t kDequeueTimeoutUs = 10000;
// The limit for a whole run. A stuck codec then ends as a failed check on the end of stream
// instead of hanging the test binary, and a good run leaves as soon as that end arrives.
constexpr auto kDecodeTimeout = std::chrono::milliseconds(60000);

// Returns the first track whose MIME type starts with the prefix, already started, so the caller
// can read at once. The result is null when there is no extractor, no matching track or the start
// fails.
sp<IMediaSource> openTrack(const std::string& file, const char* prefix, sp<AMessage>* format) {
    sp<DataSource> source = DataSourceFactory::getInstance()->CreateFromURI(nullptr, file.c_str());
    sp<IMediaExtractor> ex = MediaExtractorFactory::Create(source);
    if (ex == nullptr) return nullptr;
    for (size_t i = 0; i < ex->countTracks(); ++i) {
        sp<MetaData> meta = ex->getTrackMetaData(i);
        const char* mime;
        // Six characters are compared whatever the prefix is, which fits "video/" and "audio/". A
        // prefix of another length needs another count here.
        if (meta->findCString(kKeyMIMEType, &mime) && strncmp(mime, prefix, 6) == 0) {
            // The format is filled before the track is started, so it may hold data even when the
            // function then returns null. Callers have to test the returned source.
            convertMetaDataToMessage(meta, format);
            sp<IMediaSource> track = ex->getTrack(i);
            return track->start() == OK ? track : nullptr;
        }
    }
    return nullptr;
}

// Drives a decoder in callback mode from its own looper, as the engine's decoders do: feeds samples as
// inputs are offered, flushes once after `flushAfter` outputs and restarts from the beginning.
struct AsyncDecodeClient : public AHandler {
    sp<MediaCodec> codec;
    sp<IMediaSource> source;
    // A negative value means no flush at all. Otherwise it is the number of frames after which the
    // one flush happens.
    int flushAfter = -1;
    // Guards the results written on the client looper and read by the test thread. The two atomics
    // below stay outside it so that the test can poll them while a callback holds the lock.
    std::mutex lock;
    std::vector<int64_t> times;
    // Times seen since the flush. As a set it counts different frames, so a frame delivered twice
    // would not hide a missing one.
    std::set<int64_t> timesAfterFlush;
    int formatChanges = 0;
    bool outputBeforeFormat = false;
    bool sawCodecConfigFlag = false;
    std::atomic<bool> eos{false};
    std::atomic<int> errors{0};
    // This flag and the next are touched only inside the handler, so they need no lock.
    bool flushed = false;
    bool seekPending = false;
    // Applied to each sample before it is queued.
    std::function<void(std::vector<uint8_t>*, int64_t timeUs)> rewrite;
    std::map<int64_t, std::vector<uint8_t>> hdr10Plus;  // payloads of the format events, by their "timeUs"
    std::set<int64_t> hdr10PlusBeforeFrame;            // frames whose payload came before them
    int32_t width = 320, height = 240;  // of the pictures
    // Bytes of one 8-bit 4:2:0 picture: 320 * 240 * 3 / 2 = 115200. A test with another size or
    // with two-byte samples must set it before starting the codec, because the output branch
    // demands an exact match.
    size_t frameBytes = 320 * 240 * 3 / 2;
    // Sees each decoded frame with its callback message, before the buffer goes back.
    std::function<void(const sp<MediaCodecBuffer>&, const sp<AMessage>&)> onFrame;

protected:
    // Handles the codec's callbacks one at a time on the client looper. An input callback reads
    // the next sample and queues it, an output callback records the frame and gives the buffer
    // back, and a format callback is checked against the expected size.
    void onMessageReceived(const sp<AMessage>& msg) override {
        int32_t id = 0;
        // A failed ASSERT in here leaves just this handler call, not the test. The buffer is then
        // not returned, so the waiting test may run into its time limit as well.
        ASSERT_TRUE(msg->findInt32("callbackID", &id));
        switch (id) {
            case MediaCodec::CB_INPUT_AVAILABLE: {
                int32_t index;
                ASSERT_TRUE(msg->findInt32("index", &index));
                sp<MediaCodecBuffer> buf;
                if (codec->getInputBuffer(static_cast<size_t>(index), &buf) != OK) return;  // offered before a flush
                MediaBufferBase* sample = nullptr;
                MediaTrack::ReadOptions options;
                // The rewind happens with the first read after the flush. Until then the source
                // stays where the decoder had got to, which is further on than the last frame
                // delivered.
                if (seekPending) {
                    options.setSeekTo(0, MediaTrack::ReadOptions::SEEK_PREVIOUS_SYNC);
                    seekPending = false;
                }
                status_t err = source->read(&sample, &options);
                // Any read result other than OK is taken as the end of the clip and turned into an
                // empty buffer with the end flag. Without that buffer the decoder would have no
                // reason to give its last frames and the end of stream.
                if (err != OK) {
                    codec->queueInputBuffer(static_cast<size_t>(index), 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                    return;
                }
                int64_t t = 0;
                sample->meta_data().findInt64(kKeyTime, &t);
                const uint8_t* bytes = static_cast<uint8_t*>(sample->data()) + sample->range_offset();
                // The sample is copied so that it can be released at once and so that the rewrite
                // hook can make it longer, as inserting an SEI does.
                std::vector<uint8_t> au(bytes, bytes + sample->range_length());
                sample->release();
                if (rewrite) rewrite(&au, t);
                // Checked after the rewrite, which may have grown the unit, and before the copy
                // that would otherwise run past the codec's buffer.
                ASSERT_LE(au.size(), buf->capacity());
                memcpy(buf->data(), au.data(), au.size());
                EXPECT_EQ(codec->queueInputBuffer(static_cast<size_t>(index), 0, au.size(), t, 0), OK);
                break;
            }
            case MediaCodec::CB_OUTPUT_AVAILABLE: {
                int32_t index, flags;
                int64_t timeUs;
                size_t offset, size;
                ASSERT_TRUE(msg->findInt32("index", &index));
                ASSERT_TRUE(msg->findSize("offset", &offset));
                ASSERT_TRUE(msg->findSize("size", &size));
                ASSERT_TRUE(msg->findInt64("timeUs", &timeUs));
                ASSERT_TRUE(msg->findInt32("flags", &flags));
                sp<MediaCodecBuffer> buf;
                if (codec->getOutputBuffer(static_cast<size_t>(index), &buf) != OK) return;  // before a flush
                // Held to the end of this case, including the frame hook, the release and the
                // flush. The mutex is not recursive, so a hook must not lock it again.
                std::lock_guard<std::mutex> l(lock);
                if (formatChanges == 0) outputBeforeFormat = true;
                if (flags & MediaCodec::BUFFER_FLAG_CODECCONFIG) sawCodecConfigFlag = true;
                // The buffer that carries the end flag is not counted as a frame and its size is
                // not checked.
                if (flags & MediaCodec::BUFFER_FLAG_EOS) {
                    eos = true;
                } else {
                    EXPECT_EQ(size, frameBytes);
                    if (onFrame) onFrame(buf, msg);
                    times.push_back(timeUs);
                    // A payload counts as early only if its format event has been handled by now.
                    // One arriving after the frame would be in the map later but never in this
                    // set.
                    if (hdr10Plus.count(timeUs)) hdr10PlusBeforeFrame.insert(timeUs);
                    if (flushed) timesAfterFlush.insert(timeUs);
                }
                // The buffer goes back before the flush below, since a flush takes all buffers
                // away from the client and makes the index stale.
                codec->releaseOutputBuffer(static_cast<size_t>(index));
                // Compares for equality and is guarded by the flag, so the flush comes once. With
                // 20, the twentieth frame sets it off, and later frames go on being added to the
                // same list.
                if (!flushed && flushAfter >= 0 && static_cast<int>(times.size()) == flushAfter) {
                    flushed = true;
                    seekPending = true;
                    EXPECT_EQ(codec->flush(), OK);
                    EXPECT_EQ(codec->start(), OK);  // accepted after a flush, adds nothing
                }
                break;
            }
            case MediaCodec::CB_OUTPUT_FORMAT_CHANGED: {
                sp<AMessage> format;
                ASSERT_TRUE(msg->findMessage("format", &format));
                int32_t w = 0, h = 0;
                EXPECT_TRUE(format->findInt32("width", &w));
                EXPECT_TRUE(format->findInt32("height", &h));
                EXPECT_EQ(w, width);
                EXPECT_EQ(h, height);
                // The size checks above use only local values and fields fixed before the start,
                // so the lock is taken just for the shared counters.
                std::lock_guard<std::mutex> l(lock);
                ++formatChanges;
                sp<ABuffer> payload;
                int64_t frameUs = -1;
                // An ordinary format event has no such buffer and only raises the counter. An
                // event with a payload belongs to one frame and is stored under that frame's time.
                if (format->findBuffer("hdr10-plus-info", &payload) && payload != nullptr) {
                    EXPECT_TRUE(format->findInt64("timeUs", &frameUs));
                    // Looked up before the assignment below creates the entry. Afterwards the
                    // count would be 1 for every payload and a repeated event could not be told
                    // apart.
                    EXPECT_EQ(hdr10Plus.count(frameUs), 0u) << "one event per frame";
                    hdr10Plus[frameUs].assign(payload->data(), payload->data() + payload->size());
                }
                break;
            }
            // The test's wait also ends on this counter, so a failing codec is reported at once
            // instead of after the full time limit.
            case MediaCodec::CB_ERROR: ++errors; break;
            default: ADD_FAILURE() << "unknown callback " << id;
        }
    }
};

// One clip for the callback test. A flushAfter of -1 plays it straight through, and the size needs
// giving only where it is not 320 x 240.
struct AsyncCase {
    const char* file;
    int flushAfter;
    int32_t width = 320, height = 240;
};

class MediaCodecAsyncThreads : public ::testing::TestWithParam<AsyncCase> {};

// Plays a clip through the callback client and judges the result after everything has stopped. The
// client must be fully set up before the codec starts, since callbacks may arrive from then on.
TEST_P(MediaCodecAsyncThreads, DecodesEveryFrameOnceThroughCallbacks) {
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(testsupport::testMedia(GetParam().file), "video/", &format);
    ASSERT_NE(source, nullptr);
    AString mime;
    ASSERT_TRUE(format->findString("mime", &mime));

    // The client and the codec get a looper each. The handler calls back into the codec, flush
    // included, and so does this from a thread other than the codec's looper.
    sp<ALooper> clientLooper = new ALooper;
    clientLooper->setName("DecodeClient");
    ASSERT_EQ(clientLooper->start(), OK);
    sp<ALooper> codecLooper = new ALooper;
    codecLooper->setName("DecodeCodec");
    ASSERT_EQ(codecLooper->start(), OK);
    sp<AsyncDecodeClient> client = new AsyncDecodeClient;
    clientLooper->registerHandler(client);
    client->source = source;
    client->flushAfter = GetParam().flushAfter;
    client->width = GetParam().width;
    client->height = GetParam().height;
    // For the 176 x 144 clip this gives 176 * 144 * 3 / 2 = 38016 bytes.
    client->frameBytes = static_cast<size_t>(client->width) * client->height * 3 / 2;

    status_t err = UNKNOWN_ERROR;
    client->codec = MediaCodec::CreateByType(codecLooper, mime, false, &err);
    ASSERT_NE(client->codec, nullptr);
    EXPECT_EQ(err, OK);
    format->setInt32("vendor.qti-ext-dec-linear-color-format.value", 1);  // vendor keys are ignored
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    // The callback has to be set before configure, which is when the codec's mode is settled. The
    // handler reads only "callbackID" and not the message's own code, so this message is the only
    // kind the client may be sent.
    ASSERT_EQ(client->codec->setCallback(new AMessage('cdNo', client)), OK);
    ASSERT_EQ(client->codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(client->codec->start(), OK);

    ASSERT_TRUE(testsupport::waitUntil([&] { return client->eos.load() || client->errors.load() > 0; }, kDecodeTimeout));
    EXPECT_EQ(client->errors.load(), 0);
    // The codec is released while both loopers still run. They are stopped next, so no callback
    // can be adding results when the checks below read them.
    client->codec->release();
    clientLooper->stop();
    codecLooper->stop();

    std::lock_guard<std::mutex> l(client->lock);
    EXPECT_FALSE(client->outputBeforeFormat);
    EXPECT_FALSE(client->sawCodecConfigFlag);
    if (GetParam().flushAfter < 0) {
        // Every frame once, with the file's times.
        std::set<int64_t> unique(client->times.begin(), client->times.end());
        // The two counts catch different faults: the list shows a missing or extra frame, the set
        // shows a time that came twice while another was lost.
        EXPECT_EQ(client->times.size(), 30u);
        EXPECT_EQ(unique.size(), 30u);
        EXPECT_EQ(*unique.begin(), 0);
    } else {
        // After the flush the whole clip comes again.
        EXPECT_EQ(client->timesAfterFlush.size(), 60u);
    }
}

// One clip flushes in mid-stream, after its twentieth frame. The H.263 clip is the one with a size
// of its own.
INSTANTIATE_TEST_SUITE_P(Clips, MediaCodecAsyncThreads,
                         ::testing::Values(AsyncCase{"h264_plain.mp4", -1}, AsyncCase{"hevc_main.mp4", -1},
                                           AsyncCase{"h264_aac.mp4", 20}, AsyncCase{"h263.3gp", -1, 176, 144},
                                           AsyncCase{"mpeg4_part2.mp4", -1}, AsyncCase{"vp8.webm", -1},
                                           AsyncCase{"vp9.webm", -1}, AsyncCase{"av1.mkv", -1}));

// Describes a clip's audio and what should come out of it. The channel count is that of the
// output, so a 5.1 clip is listed with 2.
struct NdkAudioCase {
    const char* file;
    int32_t channels;       // output
    int32_t sampleRate;
    int64_t durationUs;
    // A fraction of the expected frame count, so 0.06 of 44100 frames allows 2646 either way, and
    // 0 asks for the exact number.
    double tolerance;  // of the frame count; AAC in MP4 loses its priming and padding exactly
};

// The audio track of `file`, selected, and a started decoder for it.
AMediaCodec* openAudioDecoder(AMediaExtractor* ex, const char* file) {
    // On a null return the extractor still belongs to the caller, which creates and deletes it in
    // every case.
    if (AMediaExtractor_setDataSource(ex, testsupport::testMedia(file).c_str()) != AMEDIA_OK) return nullptr;
    AMediaFormat* format = nullptr;
    for (size_t i = 0; i < AMediaExtractor_getTrackCount(ex); ++i) {
        AMediaFormat* f = AMediaExtractor_getTrackFormat(ex, i);
        const char* mime;
        if (AMediaFormat_getString(f, AMEDIAFORMAT_KEY_MIME, &mime) && strncmp(mime, "audio/", 6) == 0) {
            // The matching format is kept for configuring and deleted at the end. Each format that
            // does not match is deleted within its own pass of the loop.
            format = f;
            // An extractor hands out samples of selected tracks only, so without this the decoder
            // would be told of the end of stream at once.
            AMediaExtractor_selectTrack(ex, i);
            break;
        }
        AMediaFormat_delete(f);
    }
    if (!format) return nullptr;
    const char* mime;
    AMediaFormat_getString(format, AMEDIAFORMAT_KEY_MIME, &mime);
    AMediaCodec* codec = AMediaCodec_createDecoderByType(mime);
    // Asks the decoder to mix down to at most two channels. It is an upper limit, so mono stays
    // mono.
    AMediaFormat_setInt32(format, "max-output-channel-count", 2);
    // Start is tried only when configure worked. If either fails the codec is deleted here, so the
    // caller gets a running decoder or null and nothing in between.
    if (codec && (AMediaCodec_configure(codec, format, nullptr, nullptr, 0) != AMEDIA_OK ||
                  AMediaCodec_start(codec) != AMEDIA_OK)) {
        AMediaCodec_delete(codec);
        codec = nullptr;
    }
    // Deleted only now because the MIME string points into memory the format owns, and configure
    // reads the format too.
    AMediaFormat_delete(format);
    return codec;
}

// The outcome of one pass. A frame here is one sample for each channel, and the first time stays
// -1 until a buffer with data has come.
struct AudioRun {
    int64_t frames = 0;
    int64_t firstTimeUs = -1;
    int32_t channels = 0, rate = 0;
    bool eos = false;
};

// Decodes from the extractor's position to the end of stream; after a flush the output format is the one seen before.
AudioRun decodeToEnd(AMediaCodec* codec, AMediaExtractor* ex, int32_t channels = 0) {
    // Passing a channel count means the format is known already and no format event is awaited.
    // The rate then stays 0 unless a new event comes.
    AudioRun run;
    run.channels = channels;
    bool inputDone = false, formatSeen = channels > 0;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    while (!run.eos && std::chrono::steady_clock::now() < deadline) {
        if (!inputDone) {
            // The wait for an input buffer paces the loop while there is input left. Output is
            // polled without waiting, so an idle output side does not hold up feeding.
            ssize_t in = AMediaCodec_dequeueInputBuffer(codec, kDequeueTimeoutUs);
            if (in >= 0) {
                size_t capacity = 0;
                uint8_t* buf = AMediaCodec_getInputBuffer(codec, static_cast<size_t>(in), &capacity);
                ssize_t n = AMediaExtractor_readSampleData(ex, buf, capacity);
                // A negative size means there are no more samples. An empty buffer with the end
                // flag takes their place, and input is not asked for again.
                if (n < 0) {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, 0, 0, AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM);
                    inputDone = true;
                } else {
                    AMediaCodec_queueInputBuffer(codec, static_cast<size_t>(in), 0, static_cast<size_t>(n),
                                                 static_cast<uint64_t>(AMediaExtractor_getSampleTime(ex)), 0);
                    // Moves on only after both the data and the time have been read, as both calls
                    // refer to the current sample.
                    AMediaExtractor_advance(ex);
                }
            }
        }
        AMediaCodecBufferInfo info;
        ssize_t out = AMediaCodec_dequeueOutputBuffer(codec, &info, 0);
        // Other negative results, such as nothing being ready, match neither branch and simply
        // lead to another turn of the loop.
        if (out == AMEDIACODEC_INFO_OUTPUT_FORMAT_CHANGED) {
            AMediaFormat* f = AMediaCodec_getOutputFormat(codec);
            EXPECT_TRUE(AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_CHANNEL_COUNT, &run.channels));
            EXPECT_TRUE(AMediaFormat_getInt32(f, AMEDIAFORMAT_KEY_SAMPLE_RATE, &run.rate));
            AMediaFormat_delete(f);
            formatSeen = true;
        } else if (out >= 0) {
            EXPECT_TRUE(formatSeen) << "the first output event is the format";
            // Empty buffers are passed over, so an end marker without data cannot be mistaken for
            // the first sound.
            if (info.size > 0 && run.firstTimeUs < 0) run.firstTimeUs = info.presentationTimeUs;
            // The PCM has 16 bits per sample, so 4096 bytes of stereo are 4096 / (2 * 2) = 1024
            // frames. The guard avoids dividing by zero while the channel count is unknown.
            if (run.channels > 0) run.frames += info.size / (2 * run.channels);
            // Read after the data has been counted, since the last buffer may carry both sound and
            // the end flag.
            run.eos = (info.flags & AMEDIACODEC_BUFFER_FLAG_END_OF_STREAM) != 0;
            EXPECT_EQ(AMediaCodec_releaseOutputBuffer(codec, static_cast<size_t>(out), false), AMEDIA_OK);
        }
    }
    // Running out of time is reported here. The partial counts are still returned, and the
    // caller's own checks then show how far it got.
    EXPECT_TRUE(run.eos);
    return run;
}

class NdkAudioDecode : public ::testing::TestWithParam<NdkAudioCase> {};

// Decodes a whole clip and compares its length in frames with the duration the case gives, besides
// the channels and the rate.
TEST_P(NdkAudioDecode, DecodesToInterleavedPcmOfAtMostTwoChannels) {
    AMediaExtractor* ex = AMediaExtractor_new();
    AMediaCodec* codec = openAudioDecoder(ex, GetParam().file);
    ASSERT_NE(codec, nullptr);
    const AudioRun run = decodeToEnd(codec, ex);
    EXPECT_EQ(run.channels, GetParam().channels);
    EXPECT_EQ(run.rate, GetParam().sampleRate);
    // Multiplying before dividing keeps the integer result exact: 2000000 * 48000 / 1000000 =
    // 96000 frames.
    const int64_t expected = GetParam().durationUs * GetParam().sampleRate / 1000000;
    EXPECT_NEAR(static_cast<double>(run.frames), static_cast<double>(expected),
                GetParam().tolerance * static_cast<double>(expected));
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    AMediaExtractor_delete(ex);
}

// Both AAC clips have a tolerance of zero and must give exactly 96000 and 48000 frames. The others
// may differ by six in a hundred, which is 2880 frames at 48 kHz.
INSTANTIATE_TEST_SUITE_P(Clips, NdkAudioDecode,
                         ::testing::Values(NdkAudioCase{"h264_aac.mp4", 2, 48000, 2000000, 0},
                                           NdkAudioCase{"aac_51.m4a", 2, 48000, 1000000, 0},
                                           NdkAudioCase{"mp3_mono44.mp3", 1, 44100, 1000000, 0.06},
                                           NdkAudioCase{"vorbis_stereo48.ogg", 2, 48000, 1000000, 0.06},
                                           NdkAudioCase{"opus_stereo.ogg", 2, 48000, 1000000, 0.06},
                                           NdkAudioCase{"flac_stereo.flac", 2, 44100, 1000000, 0.06},
                                           NdkAudioCase{"pcm_stereo.wav", 2, 48000, 1000000, 0.06}));

// The priming is dropped at the stream's start only: a seek into the clip decodes from the sample it lands on,
// a seek back to the start drops the priming again.
TEST(NdkAudioDecodeSeek, AacDecodesFromTheSampleTheSeekLandsOn) {
    constexpr int64_t kRate = 48000, kDurationUs = 2000000;
    AMediaExtractor* ex = AMediaExtractor_new();
    AMediaCodec* codec = openAudioDecoder(ex, "h264_aac.mp4");
    ASSERT_NE(codec, nullptr);
    const AudioRun whole = decodeToEnd(codec, ex);
    EXPECT_EQ(whole.frames, kDurationUs * kRate / 1000000);
    // The seek to the middle comes first, so the seek to 0 is a real move backwards and shows
    // whether the start is treated as a start again.
    for (const int64_t seekUs : {int64_t{1000000}, int64_t{0}}) {
        ASSERT_EQ(AMediaExtractor_seekTo(ex, seekUs, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC), AMEDIA_OK);
        // The decoder has reached the end of stream by now. A flush makes it accept input again
        // while keeping its configuration, and it follows the seek so that nothing from the old
        // position is fed in between.
        ASSERT_EQ(AMediaCodec_flush(codec), AMEDIA_OK);
        // The seek may land on an earlier sample than asked for, so the expectations use where it
        // landed. A time below zero counts as 0, because no sound is heard before the start.
        const int64_t landedUs = std::max<int64_t>(AMediaExtractor_getSampleTime(ex), 0);
        EXPECT_LE(landedUs, seekUs);
        // The channel count is handed over because no new format event is expected after a flush,
        // and without it no frames could be counted.
        const AudioRun run = decodeToEnd(codec, ex, whole.channels);
        EXPECT_NEAR(static_cast<double>(run.firstTimeUs), static_cast<double>(landedUs), 1.0) << seekUs;
        // What should remain is the part after the landing point. Landing at exactly 1000000 would
        // leave (2000000 - 1000000) * 48000 / 1000000 = 48000 frames.
        EXPECT_NEAR(static_cast<double>(run.frames), static_cast<double>((kDurationUs - landedUs) * kRate / 1000000),
                    1.0) << seekUs;
    }
    AMediaCodec_stop(codec);
    AMediaCodec_delete(codec);
    AMediaExtractor_delete(ex);
}

// Three lists that belong together by index, one entry per output buffer. The end of stream sets
// only the flag and adds no entry. From an encoder, entry 0 is expected to be the configuration
// and the frames follow it.
struct Drained {
    std::vector<std::vector<uint8_t>> samples;
    std::vector<int64_t> times;
    std::vector<uint32_t> flags;
    bool eos = false;
};

// Feeds `count` raw inputs made by `fill` through a codec in synchronous mode and collects its outputs.
Drained runSync(const sp<MediaCodec>& codec, int count, int64_t stepUs,
                const std::function<size_t(uint8_t*, size_t, int)>& fill) {
    // The callback writes input number i into the buffer and returns how many bytes it used, which
    // must not exceed the capacity it is given. After the last input one more empty buffer marks
    // the end, so a count of 0 sends just that marker.
    Drained d;
    int queued = 0;
    bool inputDone = false;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    while (!d.eos && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        if (!inputDone && codec->dequeueInputBuffer(&index, kDequeueTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            EXPECT_EQ(codec->getInputBuffer(index, &buf), OK);
            if (queued == count) {
                codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
                inputDone = true;
            } else {
                size_t n = fill(buf->data(), buf->capacity(), queued);
                // Times are made from the input's number: with a step of 33333 the third input
                // gets 66666. A step of 0 gives every input the same time, for tests that go by
                // order alone.
                EXPECT_EQ(codec->queueInputBuffer(index, 0, n, queued * stepUs, 0), OK);
                ++queued;
            }
        }
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        // A format change and a lack of output are both results other than OK and are passed over.
        // Tests that care about the format ask the codec for it afterwards.
        status_t err = codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0);
        if (err == OK) {
            sp<MediaCodecBuffer> buf;
            EXPECT_EQ(codec->getOutputBuffer(index, &buf), OK);
            if (flags & MediaCodec::BUFFER_FLAG_EOS) {
                d.eos = true;
            } else {
                // Copied because the memory belongs to the codec again once the buffer is
                // released.
                d.samples.emplace_back(buf->data(), buf->data() + size);
                d.times.push_back(t);
                d.flags.push_back(flags);
            }
            codec->releaseOutputBuffer(index);
        }
    }
    // On a timeout this returns what has come so far with the end flag unset, so callers must
    // check that flag before relying on the lists.
    return d;
}

// Decodes what an encoder gave (its configuration first, then its frames) with a new decoder, left
// in `decoder` (null when it cannot be made).
Drained decodeBack(const sp<ALooper>& looper, const char* mime, int width, int height, const Drained& enc,
                   int64_t stepUs, sp<MediaCodec>* decoder) {
    *decoder = MediaCodec::CreateByType(looper, AString(mime), false);
    // Two cases give an empty result: no decoder could be made, or the encoder gave nothing. In
    // the second the decoder is left made but not configured.
    if (*decoder == nullptr || enc.samples.empty()) return Drained();
    sp<AMessage> format = new AMessage;
    format->setString("mime", mime);
    format->setInt32("width", width);
    format->setInt32("height", height);
    // The first output is passed on whole as a single configuration buffer, so everything the
    // decoder needs to begin has to be in it.
    format->setBuffer("csd-0", ABuffer::CreateAsCopy(enc.samples[0].data(), enc.samples[0].size()));
    EXPECT_EQ((*decoder)->configure(format, nullptr, nullptr, 0), OK);
    EXPECT_EQ((*decoder)->start(), OK);
    // Feeds one input fewer than there are samples and shifts the index by one, so 21 samples make
    // 20 inputs. Times come from the position and not from the encoder. The decoder is left
    // running so that the caller can ask for its output format, and the caller releases it.
    return runSync(*decoder, static_cast<int>(enc.samples.size()) - 1, stepUs, [&](uint8_t* data, size_t capacity, int i) {
        const auto& sample = enc.samples[static_cast<size_t>(i) + 1];
        EXPECT_GE(capacity, sample.size());
        memcpy(data, sample.data(), sample.size());
        return sample.size();
    });
}

// One combination of codec, profile and input layout. The last field is 2 for P010, where each
// sample takes two bytes.
struct EncodeCase {
    const char* mime;
    int32_t profile;
    int32_t colorFormat;
    int bytesPerSample;
};

class MediaCodecEncodeThreads : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(MediaCodecEncodeThreads, EncodesBufferFramesAndDecodesThemBack) {
    constexpr int kWidth = 160, kHeight = 96, kFrames = 20;
    constexpr int64_t kFrameUs = 33333;
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString(GetParam().mime), true);
    ASSERT_NE(encoder, nullptr);
    sp<AMessage> format = new AMessage;
    format->setString("mime", GetParam().mime);
    format->setInt32("width", kWidth);
    format->setInt32("height", kHeight);
    format->setInt32("bitrate", 500000);
    format->setFloat("frame-rate", 30.0f);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", GetParam().colorFormat);
    format->setInt32("profile", GetParam().profile);
    format->setInt32("vendor.qti-ext-enc-open-gop.value", 0);
    // The refused call must leave the encoder as it was, because the next line configures the same
    // object again with the flag.
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, 0), BAD_VALUE) << "an encoder needs the encode flag";
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    ASSERT_EQ(encoder->start(), OK);
    Drained enc = runSync(encoder, kFrames, kFrameUs, [&](uint8_t* data, size_t capacity, int i) {
        // One picture is 160 * 96 * 3 / 2 = 23040 bytes, or 46080 with two-byte samples. The
        // formula does not depend on how the chroma is arranged, so planar and semi-planar input
        // share it.
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2 * static_cast<size_t>(GetParam().bytesPerSample);
        EXPECT_GE(capacity, size);
        // A repeating ramp that moves on by 7 with each frame, so that successive pictures differ.
        // The mask keeps every byte below 128.
        for (size_t b = 0; b < size; ++b) data[b] = static_cast<uint8_t>((b + static_cast<size_t>(i) * 7) & 0x7f);
        return size;
    });
    encoder->release();
    ASSERT_TRUE(enc.eos);
    // One configuration buffer and then one output for each of the twenty frames.
    ASSERT_EQ(enc.samples.size(), static_cast<size_t>(kFrames) + 1);
    // An exact comparison, so the configuration must not be flagged as a key frame or anything
    // else at the same time.
    EXPECT_EQ(enc.flags[0], static_cast<uint32_t>(MediaCodec::BUFFER_FLAG_CODECCONFIG));
    EXPECT_EQ(enc.times[0], 0);
    EXPECT_TRUE(enc.flags[1] & MediaCodec::BUFFER_FLAG_SYNCFRAME);
    // The configuration is left out. Times are collected in a set because only their being
    // different matters here, not the order in which the encoder gives its frames.
    std::set<int64_t> times(enc.times.begin() + 1, enc.times.end());
    EXPECT_EQ(times.size(), static_cast<size_t>(kFrames));

    // Decode: configuration first, then every frame.
    sp<MediaCodec> decoder;
    Drained dec = decodeBack(looper, GetParam().mime, kWidth, kHeight, enc, kFrameUs, &decoder);
    ASSERT_NE(decoder, nullptr);
    EXPECT_TRUE(dec.eos);
    EXPECT_EQ(dec.samples.size(), static_cast<size_t>(kFrames));
    sp<AMessage> out;
    // Asked before the release, while the decoder still has an output format to give.
    ASSERT_EQ(decoder->getOutputFormat(&out), OK);
    int32_t colorFormat = 0;
    EXPECT_TRUE(out->findInt32("color-format", &colorFormat));
    // The decoder was not told which layout to use, so this checks its default: P010 for ten-bit
    // video and planar for eight-bit, even where the encoder was fed semi-planar pictures.
    EXPECT_EQ(colorFormat, GetParam().bytesPerSample == 2 ? COLOR_FormatYUVP010 : COLOR_FormatYUV420Planar);
    decoder->release();
    looper->stop();
}

// Asked for one output per input ("latency" 1), an encoder without B-frames gives each frame back before the
// next one goes in: a caller that renders one frame per encoded output relies on it.
TEST_P(MediaCodecEncodeThreads, EachFrameComesOutBeforeTheNextGoesIn) {
    constexpr int kWidth = 160, kHeight = 96, kFrames = 4;
    constexpr int64_t kFrameUs = 33333;
    // How long a single dequeue may take, 2 s. A frame that is held back becomes a clear failure
    // for its number instead of an endless wait.
    constexpr int64_t kWaitUs = 2000000;
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString(GetParam().mime), true);
    ASSERT_NE(encoder, nullptr);
    sp<AMessage> format = new AMessage;
    format->setString("mime", GetParam().mime);
    format->setInt32("width", kWidth);
    format->setInt32("height", kHeight);
    format->setInt32("bitrate", 500000);
    format->setFloat("frame-rate", 30.0f);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", GetParam().colorFormat);
    format->setInt32("profile", GetParam().profile);
    // Must be in the format before configure. Without it an encoder may keep several frames back,
    // and the loop below would fail on the first one.
    format->setInt32("latency", 1);
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    ASSERT_EQ(encoder->start(), OK);
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2 * static_cast<size_t>(GetParam().bytesPerSample);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        size_t index;
        ASSERT_EQ(encoder->dequeueInputBuffer(&index, kWaitUs), OK);
        sp<MediaCodecBuffer> buf;
        ASSERT_EQ(encoder->getInputBuffer(index, &buf), OK);
        ASSERT_GE(buf->capacity(), size);
        // Flat pictures with the values 0, 37, 74 and 111, so each frame differs from the one
        // before.
        memset(buf->data(), (i * 37) & 0x7f, size);
        ASSERT_EQ(encoder->queueInputBuffer(index, 0, size, i * kFrameUs, 0), OK);
        bool frameOut = false;
        while (!frameOut) {
            size_t offset, outSize;
            int64_t t = -1;
            uint32_t flags = 0;
            // The index variable is used again for the output. The input buffer it named was
            // queued above and no longer belongs to this code.
            status_t err = encoder->dequeueOutputBuffer(&index, &offset, &outSize, &t, &flags, kWaitUs);
            if (err == INFO_FORMAT_CHANGED) continue;
            ASSERT_EQ(err, OK) << "frame " << i << " held back";
            // The configuration also arrives as an output buffer, but it does not answer an input,
            // so the loop keeps waiting for a real frame.
            frameOut = !(flags & MediaCodec::BUFFER_FLAG_CODECCONFIG);
            if (frameOut) EXPECT_EQ(t, i * kFrameUs);
            encoder->releaseOutputBuffer(index);
        }
    }
    encoder->release();
    looper->stop();
}

// Both H.264 rows take eight-bit input, one planar and one semi-planar. The Main10 row is the one
// with two-byte samples.
INSTANTIATE_TEST_SUITE_P(Codecs, MediaCodecEncodeThreads,
                         ::testing::Values(EncodeCase{"video/avc", AVCProfileHigh, COLOR_FormatYUV420Planar, 1},
                                           EncodeCase{"video/avc", AVCProfileBaseline, COLOR_FormatYUV420SemiPlanar, 1},
                                           EncodeCase{"video/hevc", HEVCProfileMain, COLOR_FormatYUV420Planar, 1},
                                           EncodeCase{"video/hevc", HEVCProfileMain10, COLOR_FormatYUVP010, 2}));

// A video encoder configured for 160x96 YUV 4:2:0 at 30 fps, started; `latency` 1 asks for one output per input.
sp<MediaCodec> startVideoEncoder(const sp<ALooper>& looper, const char* mime, int latency = 1) {
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString(mime), true);
    if (encoder == nullptr) return nullptr;
    sp<AMessage> format = new AMessage;
    format->setString("mime", mime);
    format->setInt32("width", 160);
    format->setInt32("height", 96);
    format->setInt32("bitrate", 500000);
    format->setFloat("frame-rate", 30.0f);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    // With 0 or less the key is left out altogether, which leaves the choice to the encoder
    // instead of asking for no delay.
    if (latency > 0) format->setInt32("latency", latency);
    // Every failure gives null, so callers need a single check to know that the encoder is
    // running.
    if (encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE) != OK) return nullptr;
    return encoder->start() == OK ? encoder : nullptr;
}

// Queues frames `from` to `to` - 1 (the end of stream after them when `eos`), taking outputs meanwhile, then
// takes outputs until `expected` frames in all have come (or the end of stream).
void feedAndCollect(const sp<MediaCodec>& encoder, int from, int to, bool eos, size_t expected, Drained* d) {
    // May be called several times for one encoder with the same result object. Frame numbers are
    // absolute, so a second call starting at 3 continues the times at 3 * 33333 = 99999.
    constexpr int64_t kFrameUs = 33333;
    // Tied to the 160 x 96 picture that startVideoEncoder sets. The two have to be changed
    // together.
    const size_t size = 160 * 96 * 3 / 2;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    // Takes at most one output and waits up to 10 ms for it. A format change or an empty queue
    // counts as a turn without result.
    auto take = [&] {
        size_t index, offset, outSize;
        int64_t t;
        uint32_t flags;
        if (encoder->dequeueOutputBuffer(&index, &offset, &outSize, &t, &flags, kDequeueTimeoutUs) != OK) return;
        sp<MediaCodecBuffer> buf;
        EXPECT_EQ(encoder->getOutputBuffer(index, &buf), OK);
        if (flags & MediaCodec::BUFFER_FLAG_EOS) {
            d->eos = true;
        } else {
            d->samples.emplace_back(buf->data(), buf->data() + outSize);
            d->times.push_back(t);
            d->flags.push_back(flags);
        }
        encoder->releaseOutputBuffer(index);
    };
    // The counter moves only when an input buffer was free, so a frame is retried and not skipped.
    // With the end of stream wanted there is one turn more: from 3 to 5 queues frames 3 and 4,
    // then the end marker as number 5.
    for (int i = from; i < to + (eos ? 1 : 0) && std::chrono::steady_clock::now() < deadline;) {
        size_t index;
        if (encoder->dequeueInputBuffer(&index, kDequeueTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            EXPECT_EQ(encoder->getInputBuffer(index, &buf), OK);
            if (i == to) {
                encoder->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
            } else {
                // A horizontal ramp repeating every 160 bytes and shifted by 5 with each frame.
                // Values above 255 wrap around in the cast.
                for (size_t b = 0; b < size; ++b) buf->data()[b] = static_cast<uint8_t>((b % 160) * 3 + static_cast<size_t>(i) * 5);
                EXPECT_EQ(encoder->queueInputBuffer(index, 0, size, i * kFrameUs, 0), OK);
            }
            ++i;
        }
        take();
    }
    // The empty case is handled apart because subtracting 1 from an unsigned 0 would give a huge
    // number, and the wait below would end before anything had come.
    auto frames = [&] { return d->samples.size() - (d->samples.empty() ? 0 : 1); };  // less the configuration
    while (!d->eos && frames() < expected && std::chrono::steady_clock::now() < deadline) take();
    // All expected frames may be there before the end marker is, so this goes on until the marker
    // itself arrives or time runs out.
    if (eos) {
        while (!d->eos && std::chrono::steady_clock::now() < deadline) take();
    }
}

// Every frame an encoder asked for one output per input holds comes out: once its input stops (a pause, an
// exporter waiting for the last frame's output before it ends the input), after more input, and at the end of
// stream; a single frame and a few frames alike. Each frame once at its own time, the whole stream decodable with the first configuration.
struct HeldCase {
    const char* mime;
    int first;   // frames before the input stops
    int second;  // frames after it, before the end of stream
};
class MediaCodecEncodeHeldThreads : public ::testing::TestWithParam<HeldCase> {};

TEST_P(MediaCodecEncodeHeldThreads, GivesEveryFrameWhenInputStopsAndAtTheEnd) {
    constexpr int64_t kFrameUs = 33333;
    const HeldCase c = GetParam();
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = startVideoEncoder(looper, c.mime);
    ASSERT_NE(encoder, nullptr);
    Drained enc;
    // Input stops here without an end of stream, and all frames so far must still come out.
    // Nothing later pushes them on, so a frame the encoder holds back shows up in the count below.
    feedAndCollect(encoder, 0, c.first, false, static_cast<size_t>(c.first), &enc);
    ASSERT_FALSE(enc.eos);
    ASSERT_EQ(enc.samples.size(), static_cast<size_t>(c.first) + 1) << "frames held while the input stopped";
    // The same result object goes on growing, so the expected number covers both parts. Where the
    // second part has 0 frames, this call queues the end marker alone.
    feedAndCollect(encoder, c.first, c.first + c.second, true, static_cast<size_t>(c.first + c.second), &enc);
    encoder->release();
    ASSERT_TRUE(enc.eos);
    ASSERT_EQ(enc.samples.size(), static_cast<size_t>(c.first + c.second) + 1);
    EXPECT_EQ(enc.flags[0], static_cast<uint32_t>(MediaCodec::BUFFER_FLAG_CODECCONFIG));
    std::set<int64_t> expected, got(enc.times.begin() + 1, enc.times.end());
    // The exact times are listed, so a frame with a shifted time fails even though the number of
    // frames is right.
    for (int i = 0; i < c.first + c.second; ++i) expected.insert(i * kFrameUs);
    EXPECT_EQ(got, expected);
    sp<MediaCodec> decoder;
    // Capturing starts after the encoder is gone and covers the decoding, whose messages are
    // searched at the end of the test.
    platform::ScopedLogCapture log;
    Drained dec = decodeBack(looper, c.mime, 160, 96, enc, kFrameUs, &decoder);
    ASSERT_NE(decoder, nullptr);
    decoder->release();
    looper->stop();
    EXPECT_TRUE(dec.eos);
    EXPECT_EQ(dec.samples.size(), static_cast<size_t>(c.first + c.second));
    EXPECT_FALSE(log.containsSubstring(nullptr, "rejected a sample"));
    EXPECT_FALSE(log.containsSubstring(nullptr, "parameter sets changed"));
}

// The long cases hold 65 frames. At 30 a second with a key frame interval of one second they run
// over more than two intervals, so the decode also covers later key frames.
INSTANTIATE_TEST_SUITE_P(Cases, MediaCodecEncodeHeldThreads,
                         ::testing::Values(HeldCase{"video/avc", 1, 0}, HeldCase{"video/avc", 1, 1},
                                           HeldCase{"video/avc", 3, 2}, HeldCase{"video/avc", 40, 25},
                                           HeldCase{"video/hevc", 1, 0}, HeldCase{"video/hevc", 3, 2},
                                           HeldCase{"video/hevc", 40, 25}));

// By default an H.264 encoder works on several frames at once, large pictures too (fewer of them, not none): its
// output format says how many inputs it keeps ("latency"), each frame comes back exactly that many inputs later,
// and the end of stream gives the rest.
struct LatencyCase {
    int width;
    int height;
};
class MediaCodecEncodeLatency : public ::testing::TestWithParam<LatencyCase> {};

// The latency an H.264 encoder of `c`'s size says it keeps; its frames checked to come back that many inputs later.
int32_t checkedLatency(const LatencyCase& c) {
    constexpr int kFrames = 12;
    constexpr int64_t kFrameUs = 33333;
    constexpr int64_t kWaitUs = 60000000;  // only a failing run waits it out
    // How long the encoder must stay quiet before it counts as having nothing more to give. Each
    // of the twelve frames waits at least this long, so a run takes 1.2 s or more.
    constexpr int64_t kEarlyUs = 100000;
    sp<ALooper> looper = new ALooper;
    EXPECT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString("video/avc"), true);
    if (encoder == nullptr) {
        ADD_FAILURE() << "no encoder";
        return -1;
    }
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("width", c.width);
    format->setInt32("height", c.height);
    format->setInt32("bitrate", 2000000);
    format->setFloat("frame-rate", 30.0f);
    format->setInt32("i-frame-interval", 1);
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    // The format carries no "latency" key on purpose, as this checks the encoder's own choice.
    EXPECT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    EXPECT_EQ(encoder->start(), OK);
    const size_t size = static_cast<size_t>(c.width) * c.height * 3 / 2;
    // Stays -1 until an output format has named a value. The calculation of due frames makes sense
    // only after that.
    int32_t latency = -1;
    std::vector<int64_t> times;
    bool eos = false;
    // One output (or format change) within waitUs; false when none came.
    auto poll = [&](int64_t waitUs) {
        size_t index, offset, outSize;
        int64_t t = -1;
        uint32_t flags = 0;
        const status_t err = encoder->dequeueOutputBuffer(&index, &offset, &outSize, &t, &flags, waitUs);
        // A format change counts as something received although it brings no frame, so the loops
        // using this carry on polling after it.
        if (err == INFO_FORMAT_CHANGED) {
            sp<AMessage> out;
            EXPECT_EQ(encoder->getOutputFormat(&out), OK);
            EXPECT_TRUE(out->findInt32("latency", &latency));
            return true;
        }
        if (err != OK) return false;
        eos = (flags & MediaCodec::BUFFER_FLAG_EOS) != 0;
        // Only pictures are counted. The configuration and the end marker are taken and released
        // like any output but leave the list alone.
        if (!eos && !(flags & MediaCodec::BUFFER_FLAG_CODECCONFIG)) times.push_back(t);
        encoder->releaseOutputBuffer(index);
        return true;
    };
    // The number of frames that should be out after so many inputs. With a latency of 3, three
    // inputs give 0 and four give 1. The lower bound keeps a negative difference from becoming a
    // huge unsigned number.
    auto due = [&](int queued) { return static_cast<size_t>(std::max(0, queued - latency)); };
    for (int i = 0; i < kFrames && !::testing::Test::HasFatalFailure(); ++i) {
        SCOPED_TRACE(i);
        size_t index;
        if (encoder->dequeueInputBuffer(&index, kWaitUs) != OK) {
            ADD_FAILURE() << "no input buffer";
            break;
        }
        sp<MediaCodecBuffer> buf;
        EXPECT_EQ(encoder->getInputBuffer(index, &buf), OK);
        EXPECT_GE(buf->capacity(), size);
        memset(buf->data(), (i * 37) & 0x7f, size);
        EXPECT_EQ(encoder->queueInputBuffer(index, 0, size, i * kFrameUs, 0), OK);
        // Takes outputs until the format has told the latency. This does its work with the first
        // frame and is passed over after that.
        while (latency < 0 && poll(kWaitUs)) {
        }
        if (latency < 0) {
            ADD_FAILURE() << "the format says how many frames the encoder keeps";
            break;
        }
        // First waits patiently for the frames that are due. The short wait that follows then
        // looks for any that should not have come yet.
        while (times.size() < due(i + 1) && poll(kWaitUs)) {
        }
        // Takes whatever else arrives until 100 ms pass without output. A surplus frame is added
        // to the list and breaks the equality below.
        while (poll(kEarlyUs)) {  // a frame more would have come early
        }
        EXPECT_EQ(times.size(), due(i + 1));
    }
    size_t index;
    EXPECT_EQ(encoder->dequeueInputBuffer(&index, kWaitUs), OK);
    EXPECT_EQ(encoder->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS), OK);
    // The frames still kept come out after the end marker. With a latency of 3, nine of the twelve
    // are out by now and three follow here.
    while (!eos && poll(kWaitUs)) {
    }
    EXPECT_TRUE(eos);
    EXPECT_EQ(times.size(), static_cast<size_t>(kFrames));
    // Compared by position, so the frames must also come in the order in which they went in.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], static_cast<int64_t>(i) * kFrameUs);
    encoder->release();
    looper->stop();
    return latency;
}

TEST_P(MediaCodecEncodeLatency, FramesComeBackAsManyInputsLaterAsTheFormatSays) {
    constexpr LatencyCase kSmall{160, 96};
    cpu_set_t cores;
    // Asks which cores this thread may run on, which can be fewer than the machine has. With a
    // single one the encoder may well work without keeping frames, so a latency above 0 is not
    // demanded then.
    ASSERT_EQ(sched_getaffinity(0, sizeof(cores), &cores), 0);
    const int32_t latency = checkedLatency(GetParam());
    if (CPU_COUNT(&cores) > 1) EXPECT_GT(latency, 0) << "frame threads keep frames";
    // The small size is the yardstick and is not compared with itself. For larger ones a second
    // encoder runs at the small size to find the limit.
    if (GetParam().width > kSmall.width) {
        EXPECT_LE(latency, checkedLatency(kSmall)) << "larger pictures are not kept in more frames";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MediaCodecEncodeLatency,
                         ::testing::Values(LatencyCase{160, 96}, LatencyCase{1936, 1088}, LatencyCase{3840, 2160}),
                         [](const ::testing::TestParamInfo<LatencyCase>& info) {
                             // Gives readable test names such as 1936x1088.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Run-time parameters of a video encoder: a lower bitrate shows in the encoded sizes, a sync request
// gives a key frame in a long GOP, and keys that mean nothing here are ignored.
class MediaCodecParametersThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(MediaCodecParametersThreads, AppliesBitrateAndSyncRequests) {
    constexpr int kWidth = 160, kHeight = 96, kFrames = 90, kSyncAt = 20, kBitrateAt = 45;
    constexpr int64_t kFrameUs = 33333;
    constexpr int32_t kHighBitrate = 3000000, kLowBitrate = 150000;
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString(GetParam()), true);
    ASSERT_NE(encoder, nullptr);
    sp<AMessage> none = new AMessage;
    // Parameters are refused until the encoder is configured. The object must still be usable
    // afterwards, since it is configured next.
    EXPECT_EQ(encoder->setParameters(none), INVALID_OPERATION) << "before configure";
    sp<AMessage> format = new AMessage;
    format->setString("mime", GetParam());
    format->setInt32("width", kWidth);
    format->setInt32("height", kHeight);
    format->setInt32("bitrate", kHighBitrate);
    format->setFloat("frame-rate", 30.0f);
    // Ten seconds at 30 frames a second are 300 frames, more than the 90 sent, so a key frame
    // after the first can only come from the request.
    format->setInt32("i-frame-interval", 10);  // no key frame of its own after the first
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    ASSERT_EQ(encoder->start(), OK);
    // Kept while the encoder is alive because the log message searched for below begins with it.
    AString name;
    encoder->getName(&name);
    platform::ScopedLogCapture log;
    // The parameters are set from inside the fill callback, which runs just before its frame is
    // queued. Frames queued earlier may still be waiting in the encoder, so a change can reach
    // those as well.
    Drained enc = runSync(encoder, kFrames, kFrameUs, [&](uint8_t* data, size_t capacity, int i) {
        if (i == kSyncAt) {
            sp<AMessage> sync = new AMessage;
            sync->setInt32("request-sync", 0);
            // A key this encoder has no use for. It must not make the call fail, and the log is
            // checked for a note that it was ignored.
            sync->setInt32("request-booster", 1);
            EXPECT_EQ(encoder->setParameters(sync), OK);
        } else if (i == kBitrateAt) {
            sp<AMessage> rate = new AMessage;
            rate->setInt32("video-bitrate", kLowBitrate);
            EXPECT_EQ(encoder->setParameters(rate), OK);
        }
        // A moving gradient with fine detail, which takes the bits it is given.
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        EXPECT_GE(capacity, size);
        // The generator starts from a seed that depends on the frame alone, so every run encodes
        // the same pictures. Unsigned arithmetic wraps around by definition.
        uint32_t noise = 12345u + static_cast<uint32_t>(i);
        for (size_t b = 0; b < size; ++b) {
            noise = noise * 1103515245u + 12345u;
            // Adds a ramp along the row, a shift of 2 per frame and noise from 0 to 15. The noise
            // comes from high bits of the generator, as its low bits repeat quickly.
            data[b] = static_cast<uint8_t>((b % kWidth) + static_cast<size_t>(i) * 2 + ((noise >> 24) & 15));
        }
        return size;
    });
    encoder->release();
    // Stopped together with the encoder, then started again for the decoder further down.
    looper->stop();
    ASSERT_TRUE(enc.eos);
    ASSERT_EQ(enc.samples.size(), static_cast<size_t>(kFrames) + 1);
    EXPECT_TRUE(log.contains("FFmpegCodec", std::string(name.c_str()) + " ignores parameter request-booster"));
    // By presentation time, in frames.
    std::map<int64_t, std::pair<size_t, bool>> frames;
    for (size_t i = 1; i < enc.samples.size(); ++i) {
        // Sorts the outputs back into input order: a time of 66666 divided by 33333 is frame 2.
        // The map also makes repeated times visible, as they would leave fewer than 90 entries.
        frames[enc.times[i] / kFrameUs] = {enc.samples[i].size(), (enc.flags[i] & MediaCodec::BUFFER_FLAG_SYNCFRAME) != 0};
    }
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    // The request reaches the encoder with one of the frames queued before it (the input buffers) or the next.
    constexpr int kQueued = 4;
    int requested = 0;
    // Frame 0 is a key frame anyway and is left out. Frames 1 to 15 must not be key frames, and
    // exactly one of frames 16 to 20 must be.
    for (int f = 1; f < kSyncAt + 1; ++f) {
        const bool key = frames[f].second;
        if (f < kSyncAt - kQueued) {
            EXPECT_FALSE(key) << "frame " << f;
        }
        requested += key;
    }
    EXPECT_EQ(requested, 1) << "one key frame for the request";
    size_t before = 0, after = 0;
    // Averages frames 10 to 40 for the high rate and 60 to 89 for the low one. The gaps leave out
    // the opening, the frames possibly queued during the change and the time the encoder needs to
    // settle.
    for (int f = 10; f < kBitrateAt - kQueued; ++f) before += frames[f].first;
    for (int f = kBitrateAt + 15; f < kFrames; ++f) after += frames[f].first;
    // The divisors are the lengths of those ranges: 45 - 4 - 10 = 31 frames before and 90 - 45 -
    // 15 = 30 after.
    const double beforeMean = static_cast<double>(before) / (kBitrateAt - kQueued - 10);
    const double afterMean = static_cast<double>(after) / (kFrames - kBitrateAt - 15);
    // The bitrate falls by a factor of 20, yet only a factor of 4 is demanded, which leaves room
    // for the encoder's rate control.
    EXPECT_LT(afterMean, beforeMean / 4) << "bytes per frame before " << beforeMean << ", after " << afterMean;
    EXPECT_FALSE(log.containsSubstring(nullptr, "parameter sets changed"));

    // The stream stays one stream: every frame decodes with the first configuration.
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> decoder;
    Drained dec = decodeBack(looper, GetParam(), kWidth, kHeight, enc, kFrameUs, &decoder);
    ASSERT_NE(decoder, nullptr);
    decoder->release();
    looper->stop();
    EXPECT_TRUE(dec.eos);
    EXPECT_EQ(dec.samples.size(), static_cast<size_t>(kFrames));
    EXPECT_FALSE(log.containsSubstring(nullptr, "rejected a sample"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaCodecParametersThreads, ::testing::Values("video/avc", "video/hevc"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param + 6); });

// The H.264 encoder counts in frames of its frame rate; frames closer than that, or off its grid, keep
// their exact times.
TEST(MediaCodecEncodeTimesThreads, KeepsInputTimesOffTheFrameGrid) {
    constexpr int kWidth = 64, kHeight = 64, kFrames = 24;
    // The times 0, 10001, 20002 and 30003 all fall within the first frame period of 33333, so a
    // time rounded to that grid would collide with its neighbours.
    constexpr int64_t kStepUs = 10001;  // about 100 a second into a 30 fps encoder
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString("video/avc"), true);
    ASSERT_NE(encoder, nullptr);
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    format->setInt32("width", kWidth);
    format->setInt32("height", kHeight);
    format->setInt32("bitrate", 200000);
    format->setFloat("frame-rate", 30.0f);
    // Lets the encoder reorder frames, so outputs may come in another order than the inputs. Times
    // have to follow their own frames through that.
    format->setInt32("max-bframes", 2);
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    ASSERT_EQ(encoder->start(), OK);
    Drained enc = runSync(encoder, kFrames, kStepUs, [&](uint8_t* data, size_t, int i) {
        const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
        for (size_t b = 0; b < size; ++b) data[b] = static_cast<uint8_t>(b % kWidth + static_cast<size_t>(i));
        return size;
    });
    encoder->release();
    looper->stop();
    ASSERT_TRUE(enc.eos);
    // Sets ignore the order of the outputs. A rounded or repeated time would make them differ, and
    // the configuration's entry is skipped.
    std::set<int64_t> expected, got(enc.times.begin() + 1, enc.times.end());
    for (int i = 0; i < kFrames; ++i) expected.insert(i * kStepUs);
    EXPECT_EQ(got, expected);
}

TEST(MediaCodecEncodeAacThreads, EncodesPcmToAacWithItsConfiguration) {
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> encoder = MediaCodec::CreateByType(looper, AString("audio/mp4a-latm"), true);
    ASSERT_NE(encoder, nullptr);
    sp<AMessage> format = new AMessage;
    format->setString("mime", "audio/mp4a-latm");
    format->setInt32("sample-rate", 48000);
    format->setInt32("channel-count", 2);
    format->setInt32("bitrate", 128000);
    ASSERT_EQ(encoder->configure(format, nullptr, nullptr, MediaCodec::CONFIGURE_FLAG_ENCODE), OK);
    ASSERT_EQ(encoder->start(), OK);
    // Each chunk has 960 frames of two 16-bit channels, 3840 bytes. Fifty of them make exactly
    // 48000 frames.
    constexpr int kChunkFrames = 960;  // 20 ms
    constexpr int kChunks = 50;        // 1 s
    Drained enc = runSync(encoder, kChunks, 20000, [&](uint8_t* data, size_t capacity, int chunk) {
        auto* pcm = reinterpret_cast<int16_t*>(data);
        EXPECT_GE(capacity, static_cast<size_t>(kChunkFrames) * 4);
        for (int i = 0; i < kChunkFrames; ++i) {
            // Time is counted from the start of the stream and not of the chunk, so the tone runs
            // on without a jump at chunk borders.
            const double t = (chunk * kChunkFrames + i) / 48000.0;
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
        }
        return static_cast<size_t>(kChunkFrames) * 4;
    });
    encoder->release();
    looper->stop();
    ASSERT_TRUE(enc.eos);
    ASSERT_FALSE(enc.samples.empty());
    EXPECT_EQ(enc.flags[0], static_cast<uint32_t>(MediaCodec::BUFFER_FLAG_CODECCONFIG));
    // The two bytes read as bits are 00010 001 1 0010 000: object type 2, rate index 3 and channel
    // configuration 2. The size is checked first so that both can be read.
    ASSERT_GE(enc.samples[0].size(), 2u);  // an AudioSpecificConfig
    EXPECT_EQ(enc.samples[0][0], 0x11);  // AAC-LC, 48 kHz
    EXPECT_EQ(enc.samples[0][1], 0x90);  // stereo
    // 48000 samples in frames of 1024, plus the encoder's priming.
    EXPECT_GE(enc.samples.size() - 1, 47u);
    // 48000 / 1024 is 46.9, so 47 packets are the least that can hold the sound. The upper bound
    // of 50 leaves three more for priming and the filling of the last packet.
    EXPECT_LE(enc.samples.size() - 1, 50u);
}

// One buffer to be queued, with the flags it is queued with. The end of stream is not part of such
// a list, as decodePictures adds it.
struct CodecInput {
    std::vector<uint8_t> bytes;
    int64_t timeUs;
    uint32_t flags;
};

// A clip's video samples as decoder inputs, their times moved by `offsetUs`; after its configuration (flagged as
// such) when asked.
std::vector<CodecInput> videoInputs(const char* file, int64_t offsetUs, bool withConfig, sp<AMessage>* format) {
    // The format is filled for the caller even when no configuration inputs are wanted. An empty
    // list means the clip could not be opened.
    std::vector<CodecInput> inputs;
    sp<IMediaSource> source = openTrack(testsupport::testMedia(file), "video/", format);
    if (source == nullptr) return inputs;
    // Collects csd-0, csd-1 and so on until the first number that is missing. The flag never
    // changes in the loop, so without it the loop does not run at all.
    for (int i = 0; withConfig; ++i) {
        sp<ABuffer> csd;
        if (!(*format)->findBuffer(("csd-" + std::to_string(i)).c_str(), &csd) || csd == nullptr) break;
        // Configuration buffers get time 0 and are not moved by the offset, since they yield no
        // picture.
        inputs.push_back({std::vector<uint8_t>(csd->data(), csd->data() + csd->size()), 0,
                          MediaCodec::BUFFER_FLAG_CODECCONFIG});
    }
    MediaBufferBase* sample = nullptr;
    while (source->read(&sample) == OK) {
        int64_t t = 0;
        sample->meta_data().findInt64(kKeyTime, &t);
        const uint8_t* bytes = static_cast<const uint8_t*>(sample->data()) + sample->range_offset();
        // The bytes are copied out because the sample is released straight afterwards.
        inputs.push_back({std::vector<uint8_t>(bytes, bytes + sample->range_length()), t + offsetUs, 0});
        sample->release();
    }
    source->stop();
    return inputs;
}

// The size is the one the codec had announced when the picture came, kept next to the bytes so
// that a late announcement shows as a mismatch.
struct DecodedPicture {
    int32_t width, height;
    std::vector<uint8_t> bytes;
};

// Decodes the inputs with a new decoder configured with the format, in synchronous mode; each picture with the
// output format's size announced before it. A lagging reader takes output only when no input buffer is free (or
// all input is in), so the decoder fills its output buffers ahead of it. With a surface each picture is rendered
// to it instead of copied (its bytes stay empty).
std::vector<DecodedPicture> decodePictures(const sp<ALooper>& looper, const sp<AMessage>& format,
                                           const std::vector<CodecInput>& inputs, bool laggingReader = false,
                                           const sp<Surface>& surface = nullptr) {
    std::vector<DecodedPicture> pictures;
    AString mime;
    format->findString("mime", &mime);
    sp<MediaCodec> codec = MediaCodec::CreateByType(looper, mime, false);
    EXPECT_NE(codec, nullptr);
    if (codec == nullptr) return pictures;
    EXPECT_EQ(codec->configure(format, surface, nullptr, 0), OK);
    EXPECT_EQ(codec->start(), OK);
    // Runs one past the list: a value equal to its length stands for the end marker, and a larger
    // one means that all input is in.
    size_t next = 0;
    bool eos = false;
    int32_t width = 0, height = 0;
    const auto deadline = std::chrono::steady_clock::now() + kDecodeTimeout;
    while (!eos && std::chrono::steady_clock::now() < deadline) {
        size_t index;
        bool queued = false;
        if (next <= inputs.size() && codec->dequeueInputBuffer(&index, kDequeueTimeoutUs) == OK) {
            sp<MediaCodecBuffer> buf;
            EXPECT_EQ(codec->getInputBuffer(index, &buf), OK);
            if (next == inputs.size()) {
                codec->queueInputBuffer(index, 0, 0, 0, MediaCodec::BUFFER_FLAG_EOS);
            } else {
                const CodecInput& in = inputs[next];
                EXPECT_LE(in.bytes.size(), buf->capacity());
                memcpy(buf->data(), in.bytes.data(), in.bytes.size());
                EXPECT_EQ(codec->queueInputBuffer(index, 0, in.bytes.size(), in.timeUs, in.flags), OK);
            }
            ++next;
            queued = true;
        }
        // While input buffers can still be had, the lagging reader goes straight back for another.
        // It turns to the output only when the wait for one fails or nothing is left to queue.
        if (laggingReader && queued) continue;
        size_t offset, size;
        int64_t t;
        uint32_t flags;
        const status_t err = codec->dequeueOutputBuffer(&index, &offset, &size, &t, &flags, 0);
        // The size stays in force until the next change. A picture arriving before any
        // announcement would be recorded as 0 x 0.
        if (err == INFO_FORMAT_CHANGED) {
            sp<AMessage> out;
            EXPECT_EQ(codec->getOutputFormat(&out), OK);
            EXPECT_TRUE(out->findInt32("width", &width));
            EXPECT_TRUE(out->findInt32("height", &height));
        } else if (err == OK) {
            sp<MediaCodecBuffer> buf;
            EXPECT_EQ(codec->getOutputBuffer(index, &buf), OK);
            eos = (flags & MediaCodec::BUFFER_FLAG_EOS) != 0;
            // Rendering also gives the buffer back, so this path must leave before the release
            // further down. The end marker has no picture and takes the ordinary release even with
            // a surface.
            if (!eos && surface != nullptr) {
                pictures.push_back({width, height, {}});
                EXPECT_EQ(codec->renderOutputBufferAndRelease(index), OK);
                continue;
            }
            if (!eos) {
                // The picture has to fit in the buffer it came in, which is at risk when buffers
                // were made for a smaller size.
                EXPECT_LE(offset + size, buf->capacity());
                pictures.push_back({width, height, std::vector<uint8_t>(buf->data(), buf->data() + size)});
            }
            codec->releaseOutputBuffer(index);
        }
    }
    EXPECT_TRUE(eos);
    codec->release();
    return pictures;
}

// Keeps the size of each buffer a surface's consumer gets.
struct SizeCollector : public ConsumerListener {
    sp<IGraphicBufferConsumer> consumer;
    // Guards the buffer cache and the sizes, which are written on the thread that delivers the
    // frames and read by the test.
    std::mutex lock;
    // A buffer queue hands over the buffer itself only when the consumer does not have it yet, and
    // afterwards just names the slot. The buffers must therefore be remembered by slot.
    sp<GraphicBuffer> cache[BufferQueue::NUM_BUFFER_SLOTS];
    std::vector<std::pair<uint32_t, uint32_t>> sizes;

    void onFrameAvailable(const BufferItem&) override {
        BufferItem item;
        ASSERT_EQ(consumer->acquireBuffer(&item, 0), OK);
        {
            std::lock_guard<std::mutex> l(lock);
            // Replaces the old entry when a slot has been given a new buffer, as happens when the
            // pictures grow. Keeping the old one would report the old size.
            if (item.mGraphicBuffer != nullptr) cache[item.mSlot] = item.mGraphicBuffer;
            ASSERT_NE(cache[item.mSlot], nullptr);
            sizes.emplace_back(cache[item.mSlot]->getWidth(), cache[item.mSlot]->getHeight());
        }
        // The slot has to go back each time, or the producer would soon have no free buffer to
        // render into.
        consumer->releaseBuffer(item.mSlot, item.mFrameNumber, EGL_NO_DISPLAY, EGL_NO_SYNC_KHR, Fence::NO_FENCE);
    }
    void onBuffersReleased() override {}
    void onSidebandStreamChanged() override {}
};

// A stream whose pictures grow in the middle (a new configuration and key frame at a larger size): each output
// buffer holds its whole picture, the same bytes a decoder of the larger clip alone gives, and the new size is
// told just before its first picture even when the reader lags behind the decoder. Rendered to a surface, each
// picture comes in a buffer of its own size.
TEST(MediaCodecResolutionThreads, PicturesThatGrowMidStreamComeWhole) {
    constexpr int64_t kSecondClipOffsetUs = 2000000;
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<AMessage> smallFormat, largeFormat;
    // The small clip comes without configuration inputs because the decoder is configured with its
    // format. The larger one brings its own in the stream, which is how the decoder learns of the
    // change.
    std::vector<CodecInput> inputs = videoInputs("idx2997.mp4", 0, false, &smallFormat);
    const std::vector<CodecInput> large = videoInputs("h264_plain.mp4", kSecondClipOffsetUs, true, &largeFormat);
    ASSERT_FALSE(inputs.empty());
    ASSERT_FALSE(large.empty());
    inputs.insert(inputs.end(), large.begin(), large.end());
    // The lagging reader lets the decoder run ahead into the larger pictures while small ones are
    // still unread. This is where a size announced too early would show.
    const std::vector<DecodedPicture> both = decodePictures(looper, smallFormat, inputs, true);
    // The reference: the larger clip alone, with a decoder configured for it from the start and
    // the same time offset.
    const std::vector<DecodedPicture> alone = decodePictures(
        looper, largeFormat, videoInputs("h264_plain.mp4", kSecondClipOffsetUs, false, &largeFormat));
    ASSERT_EQ(alone.size(), 30u);
    ASSERT_EQ(both.size(), 60u);
    for (size_t i = 0; i < both.size(); ++i) {
        const bool second = i >= 30;
        EXPECT_EQ(both[i].width, second ? 320 : 160) << i;
        EXPECT_EQ(both[i].height, second ? 240 : 120) << i;
        // Exactly 160 * 120 * 3 / 2 = 28800 bytes for the first thirty pictures and 115200 for the
        // rest. Checking this first makes the comparison below one of equal lengths.
        ASSERT_EQ(both[i].bytes.size(), static_cast<size_t>(both[i].width) * both[i].height * 3 / 2) << i;
        if (second) EXPECT_TRUE(both[i].bytes == alone[i - 30].bytes) << "picture " << i - 30 << " of the larger clip";
    }

    sp<IGraphicBufferProducer> producer;
    sp<IGraphicBufferConsumer> consumer;
    BufferQueue::createBufferQueue(&producer, &consumer);
    sp<SizeCollector> collector = new SizeCollector;
    collector->consumer = consumer;
    // The consumer must be connected before a producer can use the queue. The proxy holds the
    // collector weakly, which avoids a reference cycle, so the local pointer has to keep it alive
    // while pictures arrive.
    ASSERT_EQ(consumer->consumerConnect(new BufferQueue::ProxyConsumerListener(collector), false), OK);
    // The same stream again, now rendered. The copies would be empty here, so what counts is the
    // number of pictures and the sizes seen by the consumer.
    EXPECT_EQ(decodePictures(looper, smallFormat, inputs, true, new Surface(producer)).size(), 60u);
    std::lock_guard<std::mutex> l(collector->lock);
    ASSERT_EQ(collector->sizes.size(), 60u);
    for (size_t i = 0; i < collector->sizes.size(); ++i) {
        const std::pair<uint32_t, uint32_t> expected = i >= 30 ? std::make_pair(320u, 240u) : std::make_pair(160u, 120u);
        EXPECT_EQ(collector->sizes[i], expected) << i;
    }
    looper->stop();
}

// Walks one decoder through calls made too early or with bad arguments, then shows that it still
// works. The later steps rely on each refusal leaving the codec's state unchanged.
TEST(MediaCodecErrors, RefusesWhatItCannotDo) {
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    status_t err = OK;
    EXPECT_EQ(MediaCodec::CreateByType(looper, AString("video/mp43"), false, &err), nullptr);
    EXPECT_NE(err, OK);
    EXPECT_EQ(MediaCodec::CreateByComponentName(looper, AString("c2.nobody.decoder"), &err), nullptr);
    sp<MediaCodec> codec = MediaCodec::CreateByComponentName(looper, AString("c2.android.avc.decoder"), &err);
    ASSERT_NE(codec, nullptr);
    AString name;
    codec->getName(&name);
    EXPECT_STREQ(name.c_str(), "c2.android.avc.decoder");
    // Starting is refused before configure, and so is queueing an input on the next lines. The
    // same object is then configured and started normally.
    EXPECT_EQ(codec->start(), INVALID_OPERATION);
    size_t index;
    EXPECT_NE(codec->queueInputBuffer(0, 0, 10, 0, 0), OK);
    sp<AMessage> format = new AMessage;
    format->setString("mime", "video/avc");
    // The type alone is enough here. Neither a size nor configuration data is given.
    ASSERT_EQ(codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(codec->start(), OK);
    ASSERT_EQ(codec->dequeueInputBuffer(&index, kDequeueTimeoutUs), OK);
    sp<MediaCodecBuffer> buf;
    ASSERT_EQ(codec->getInputBuffer(index, &buf), OK);
    // One byte more than the buffer holds. The refusal must leave the buffer with the caller,
    // because the same index is queued properly further down.
    EXPECT_EQ(codec->queueInputBuffer(index, 0, buf->capacity() + 1, 0, 0), BAD_VALUE);
    EXPECT_EQ(codec->queueInputBuffer(index + 100, 0, 1, 0, 0), BAD_INDEX);
    // No output has been taken yet, so no index can be valid for release.
    EXPECT_EQ(codec->releaseOutputBuffer(0), BAD_INDEX);
    // Garbage input does not break the codec: the end of stream still comes out.
    memset(buf->data(), 0x5a, 1000);
    EXPECT_EQ(codec->queueInputBuffer(index, 0, 1000, 0, 0), OK);
    // With a count of 0 this queues just the end marker, and the fill callback is never called.
    Drained d = runSync(codec, 0, 0, [](uint8_t*, size_t, int) { return size_t(0); });
    EXPECT_TRUE(d.eos);
    codec->release();
    looper->stop();
}

// One clip and the layout asked of the decoder. The picture format is that of the graphics buffer
// and can stay the same while the layout of the plain buffer changes.
struct PictureCase {
    const char* file;
    int32_t colorFormat;
    PixelFormat pictureFormat;
    size_t sampleBytes;
};

class MediaCodecPictureThreads : public ::testing::TestWithParam<PictureCase> {};

// "request-graphic-buffer": every frame also comes as a graphics buffer, in the callback and in the
// buffer's metadata, and as a Codec2 buffer whose handle unwraps to the same memory.
TEST_P(MediaCodecPictureThreads, FramesComeAsGraphicBuffersAndCodec2Blocks) {
    const PictureCase& c = GetParam();
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(testsupport::testMedia(c.file), "video/", &format);
    ASSERT_NE(source, nullptr);
    AString mime;
    ASSERT_TRUE(format->findString("mime", &mime));
    sp<ALooper> clientLooper = new ALooper;
    ASSERT_EQ(clientLooper->start(), OK);
    sp<ALooper> codecLooper = new ALooper;
    ASSERT_EQ(codecLooper->start(), OK);
    sp<AsyncDecodeClient> client = new AsyncDecodeClient;
    clientLooper->registerHandler(client);
    client->source = source;
    constexpr uint32_t kW = 320, kH = 240;
    // For P010 the bytes double to 320 * 240 * 3 / 2 * 2 = 230400.
    client->frameBytes = kW * kH * 3 / 2 * c.sampleBytes;
    // Raised at the very end of the frame hook. An ASSERT that fails leaves the hook early, so the
    // final count of 30 also tells whether every frame was checked to the end.
    int checked = 0;
    // Runs on the client looper with the client's lock held, before the buffer is released. It
    // uses locals of this test by reference, so the loopers have to be stopped before the test
    // returns.
    client->onFrame = [&](const sp<MediaCodecBuffer>& buf, const sp<AMessage>& msg) {
        sp<RefBase> inCallback, inMeta;
        ASSERT_TRUE(msg->findObject("graphic-buffer", &inCallback));
        ASSERT_TRUE(buf->meta()->findObject("graphic-buffer", &inMeta));
        // The same object must be reachable both ways, not two buffers with equal content.
        EXPECT_EQ(inCallback, inMeta);
        sp<GraphicBuffer> picture = static_cast<GraphicBuffer*>(inCallback.get());
        ASSERT_EQ(picture->getWidth(), kW);
        ASSERT_EQ(picture->getHeight(), kH);
        ASSERT_EQ(picture->getPixelFormat(), c.pictureFormat);
        android_ycbcr ycbcr;
        // The plane addresses and strides are usable only between this lock and the unlock below.
        ASSERT_EQ(picture->lockYCbCr(GraphicBuffer::USAGE_SW_READ_OFTEN, &ycbcr), OK);
        const uint8_t* data = buf->data();
        const size_t row = kW * c.sampleBytes;
        // Compares one luma row out of the middle. The graphics buffer may pad its rows and needs
        // its stride, while the codec's buffer is packed, so row 100 starts at 100 times the row
        // length.
        EXPECT_EQ(memcmp(static_cast<uint8_t*>(ycbcr.y) + 100 * ycbcr.ystride, data + 100 * row, row), 0);
        // Chroma row 50: interleaved in the picture; planar (Cb plane, then Cr plane) in I420 frames.
        const uint8_t* cb = static_cast<uint8_t*>(ycbcr.cb) + 50 * ycbcr.cstride;
        // Chroma follows the luma rows directly. For eight-bit pictures it starts at byte 240 *
        // 320 = 76800.
        const uint8_t* chroma = data + kH * row;
        if (c.colorFormat == COLOR_FormatYUV420Planar) {
            // In the planar layout a chroma row is 160 bytes and a plane 160 * 120 = 19200. Row 50
            // is then at 8000 for Cb and at 19200 + 8000 = 27200 for Cr, while the picture holds
            // the two in turn.
            for (size_t x = 0; x < kW / 2; ++x) {
                ASSERT_EQ(cb[2 * x], chroma[50 * kW / 2 + x]) << x;
                ASSERT_EQ(cb[2 * x + 1], chroma[kW / 2 * kH / 2 + 50 * kW / 2 + x]) << x;
            }
        } else {
            // Interleaved on both sides, so a chroma row of Cb and Cr pairs is as long as a luma
            // row and can be compared whole.
            EXPECT_EQ(memcmp(cb, chroma + 50 * row, row), 0);
        }
        picture->unlock();

        std::shared_ptr<C2Buffer> c2 = buf->asC2Buffer();
        ASSERT_NE(c2, nullptr);
        const std::vector<C2ConstGraphicBlock> blocks = c2->data().graphicBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        uint32_t w = 0, h = 0, fmt = 0, stride = 0, generation = 0, slot = 0;
        uint64_t usage = 0, producer = 0;
        ASSERT_TRUE(UnwrapNativeCodec2GrallocMetadata(blocks[0].handle(), &w, &h, &fmt, &usage, &stride, &generation,
                                                      &producer, &slot));
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(fmt, static_cast<uint32_t>(c.pictureFormat));
        EXPECT_EQ(stride, picture->getStride());
        // Gives a new handle that the caller has to delete. The graphics buffer below makes its
        // own clone, so this one can go straight after.
        native_handle_t* handle = UnwrapNativeCodec2GrallocHandle(blocks[0].handle());
        ASSERT_NE(handle, nullptr);
        sp<GraphicBuffer> wrapped = new GraphicBuffer(handle, GraphicBuffer::CLONE_HANDLE, w, h,
                                                      static_cast<PixelFormat>(fmt), 1, usage, stride);
        native_handle_delete(handle);
        ASSERT_EQ(wrapped->initCheck(), OK);
        // Equal addresses prove that both objects stand for the same memory, where equal contents
        // could also come from a copy.
        EXPECT_EQ(wrapped->cpuData(), picture->cpuData());
        ++checked;
    };
    client->codec = MediaCodec::CreateByType(codecLooper, mime, false);
    ASSERT_NE(client->codec, nullptr);
    format->setInt32("color-format", c.colorFormat);
    // Has to be in the format before configure. The frame hook asserts that the extra object is
    // there for every frame.
    format->setInt32("request-graphic-buffer", 1);
    ASSERT_EQ(client->codec->setCallback(new AMessage('cdNo', client)), OK);
    ASSERT_EQ(client->codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(client->codec->start(), OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return client->eos.load() || client->errors.load() > 0; }, kDecodeTimeout));
    client->codec->release();
    clientLooper->stop();
    codecLooper->stop();
    EXPECT_EQ(client->errors.load(), 0);
    EXPECT_EQ(checked, 30);
}

// The first two rows decode the same clip to different plain layouts and expect the same kind of
// graphics buffer. The third covers ten-bit samples.
INSTANTIATE_TEST_SUITE_P(
    Layouts, MediaCodecPictureThreads,
    ::testing::Values(PictureCase{"h264_plain.mp4", COLOR_FormatYUV420Planar, HAL_PIXEL_FORMAT_YCBCR_420_888, 1},
                      PictureCase{"h264_plain.mp4", COLOR_FormatYUV420SemiPlanar, HAL_PIXEL_FORMAT_YCBCR_420_888, 1},
                      PictureCase{"hevc_pq10.mp4", COLOR_FormatYUVP010, HAL_PIXEL_FORMAT_YCBCR_P010, 2}));

// Adds metadata to half of the frames as they are fed in and expects each payload back in a format
// event, under the same time and ahead of its frame.
TEST(MediaCodecHdrThreads, EachHdr10PlusFrameIsAnnouncedWithItsPayloadFirst) {
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(testsupport::testMedia("hevc_pq10.mp4"), "video/", &format);
    ASSERT_NE(source, nullptr);
    sp<ALooper> clientLooper = new ALooper;
    ASSERT_EQ(clientLooper->start(), OK);
    sp<ALooper> codecLooper = new ALooper;
    ASSERT_EQ(codecLooper->start(), OK);
    sp<AsyncDecodeClient> client = new AsyncDecodeClient;
    clientLooper->registerHandler(client);
    client->source = source;
    // What was put in, by presentation time, which is also how the client files what it gets back.
    // It is filled on the client looper and read here once that has stopped.
    std::map<int64_t, std::vector<uint8_t>> sent;
    client->rewrite = [&sent](std::vector<uint8_t>* au, int64_t timeUs) {
        // Every other frame carries metadata.
        const uint32_t frame = static_cast<uint32_t>(timeUs * 30 / 1000000);
        // A frame with an odd number is queued unchanged, so the test also shows that no event is
        // made up for frames without metadata.
        if (frame % 2) return;
        sent[timeUs] = testsupport::hdr10PlusPayload(frame);
        EXPECT_TRUE(testsupport::insertHdr10PlusSei(au, sent[timeUs]));
    };
    client->codec = MediaCodec::CreateByType(codecLooper, AString("video/hevc"), false);
    ASSERT_NE(client->codec, nullptr);
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    ASSERT_EQ(client->codec->setCallback(new AMessage('cdNo', client)), OK);
    ASSERT_EQ(client->codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(client->codec->start(), OK);
    ASSERT_TRUE(testsupport::waitUntil([&] { return client->eos.load() || client->errors.load() > 0; }, kDecodeTimeout));
    client->codec->release();
    clientLooper->stop();
    codecLooper->stop();

    std::lock_guard<std::mutex> l(client->lock);
    EXPECT_EQ(client->errors.load(), 0);
    EXPECT_EQ(client->times.size(), 30u);
    ASSERT_EQ(sent.size(), 15u);
    // Comparing whole maps checks the times and the bytes together and would also show an event
    // for a frame that had no payload.
    EXPECT_EQ(client->hdr10Plus, sent);  // the bytes from the country code on, emulation prevention removed
    // The maps being equal says nothing about order. This adds that every payload had arrived by
    // the time its frame did.
    EXPECT_EQ(client->hdr10PlusBeforeFrame.size(), sent.size());
}

// HDR10+ metadata before the slices of each access unit and once more after them, where a prefix SEI does not belong
// (libavcodec's frame-threaded decoder fails on that now and then as a decoder ends): decoders are made, run to the
// end of their stream and released many times over, and each gives every frame.
TEST(MediaCodecHdr10PlusThreads, SeiAfterTheSlicesDecodesEveryTime) {
    // Many runs are needed because the failure depends on thread timing and a single decode would
    // usually pass.
    constexpr int kRuns = 200;
    constexpr int kFrames = 30;
    constexpr int64_t kFrameUs = 33333;
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(testsupport::testMedia("hevc_main.mp4"), "video/", &format);
    ASSERT_NE(source, nullptr);
    std::vector<std::vector<uint8_t>> units;
    // The altered units are prepared once and used by every run, so a run differs from the next
    // only in timing.
    for (int i = 0; i < kFrames; ++i) {
        MediaBufferBase* buffer = nullptr;
        ASSERT_EQ(source->read(&buffer), OK);
        const auto* bytes = static_cast<const uint8_t*>(buffer->data()) + buffer->range_offset();
        std::vector<uint8_t> au(bytes, bytes + buffer->range_length());
        buffer->release();
        const std::vector<uint8_t> payload = testsupport::hdr10PlusPayload(static_cast<uint32_t>(i));
        // The first copy goes where a decoder expects it. The same payload is then built as a unit
        // of its own and added at the very end of the access unit.
        ASSERT_TRUE(testsupport::insertHdr10PlusSei(&au, payload));
        const std::vector<uint8_t> late = testsupport::hdr10PlusSeiUnit(payload);
        au.insert(au.end(), late.begin(), late.end());
        units.push_back(std::move(au));
    }
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    for (int run = 0; run < kRuns; ++run) {
        // A new decoder for each run, as it is the making and ending of decoders that is put to
        // the test. The looper is shared by all of them.
        sp<MediaCodec> codec = MediaCodec::CreateByType(looper, AString("video/hevc"), false);
        ASSERT_NE(codec, nullptr);
        ASSERT_EQ(codec->configure(format, nullptr, nullptr, 0), OK);
        ASSERT_EQ(codec->start(), OK);
        const Drained d = runSync(codec, kFrames, kFrameUs, [&units](uint8_t* data, size_t capacity, int i) {
            const std::vector<uint8_t>& au = units[static_cast<size_t>(i)];
            EXPECT_LE(au.size(), capacity);
            // The check above does not stop the test, so the copy is limited to the capacity as
            // well.
            memcpy(data, au.data(), std::min(au.size(), capacity));
            return std::min(au.size(), capacity);
        });
        // Released before the results are judged, so a failed run does not leave its decoder
        // behind.
        codec->release();
        ASSERT_TRUE(d.eos) << "run " << run;
        ASSERT_EQ(d.samples.size(), static_cast<size_t>(kFrames)) << "run " << run;
    }
    looper->stop();
}

// An untagged stream's output format names the matrix players show it with: BT.601 within 720 x 576, BT.709 above;
// a tag wins over the size. The format names the limited range, into which a full-range picture comes converted
// once: the first frame's planes are ffmpeg's limited-range samples of the clip (within one code).
struct UntaggedCase {
    // Used for the clip's file name and for the test's name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    int width, height;
    // Extra encoder options placed after the standard ones. For an option given twice ffmpeg uses
    // the last, which is how a case replaces the pixel format.
    const char* tags;
    int32_t standard;
};
// Makes gtest print the case by its name instead of dumping the bytes of the structure.
void PrintTo(const UntaggedCase& c, std::ostream* os) { *os << c.name; }
class MediaCodecDefaultColours : public ::testing::TestWithParam<UntaggedCase> {};

TEST_P(MediaCodecDefaultColours, OutputFormatNamesTheMatrixOfTheSize) {
    const UntaggedCase& c = GetParam();
    const std::string clip = testsupport::tempDir() + "/colours-" + c.name + ".mp4";
    // Ten frames a second for 0.3 s makes three frames, the number fed to the decoder below.
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) +
                                "x" + std::to_string(c.height) +
                                ":rate=10 -t 0.3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + c.tags + " " + clip;
    // Needs an ffmpeg with libx264 on the path. A missing program or a failed encode gives a
    // non-zero status and ends the test here.
    ASSERT_EQ(0, std::system(command.c_str()));
    const std::string raw = clip + ".yuv";
    const std::string limited =
        "ffmpeg -nostdin -v error -y -i " + clip + " -frames:v 1 -vf scale=out_range=tv -f rawvideo -pix_fmt yuv420p " + raw;
    ASSERT_EQ(0, std::system(limited.c_str()));
    // One 4:2:0 picture without padding, 345600 bytes at 640 x 360. A short file shows in the read
    // count.
    std::vector<uint8_t> expected(static_cast<size_t>(c.width) * c.height * 3 / 2);
    {
        FILE* f = fopen(raw.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(fread(expected.data(), 1, expected.size(), f), expected.size());
        fclose(f);
    }
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(clip, "video/", &format);
    ASSERT_NE(source, nullptr);
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> codec = MediaCodec::CreateByType(looper, AString("video/avc"), false);
    ASSERT_NE(codec, nullptr);
    format->setInt32("color-format", COLOR_FormatYUV420Planar);
    ASSERT_EQ(codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(codec->start(), OK);
    // All three inputs get time 0, as only the first picture is compared and the order is enough
    // to find it.
    Drained d = runSync(codec, 3, 0, [&](uint8_t* data, size_t capacity, int) {
        MediaBufferBase* sample = nullptr;
        // If the clip has fewer samples than expected, an empty input is queued in place of each
        // missing one.
        if (source->read(&sample) != OK) return size_t(0);
        const size_t n = std::min(capacity, sample->range_length());
        memcpy(data, static_cast<uint8_t*>(sample->data()) + sample->range_offset(), n);
        sample->release();
        return n;
    });
    EXPECT_TRUE(d.eos);
    ASSERT_FALSE(d.samples.empty());
    // The lengths must be equal before the loop below reads both arrays with one index.
    ASSERT_EQ(d.samples[0].size(), expected.size());
    constexpr int kMaxCodeError = 1;
    int worst = 0;
    // Takes the largest difference of any byte in all three planes. The operands become int before
    // the subtraction, so a negative difference is handled properly.
    for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(d.samples[0][i] - expected[i]));
    EXPECT_LE(worst, kMaxCodeError) << "the decoded planes are not the limited-range samples";
    sp<AMessage> out;
    // Read while the codec is still started, after its pictures have settled the format.
    ASSERT_EQ(codec->getOutputFormat(&out), OK);
    int32_t standard = 0, range = 0, transfer = 0;
    EXPECT_TRUE(out->findInt32("color-standard", &standard));
    EXPECT_TRUE(out->findInt32("color-range", &range));
    EXPECT_TRUE(out->findInt32("color-transfer", &transfer));
    EXPECT_EQ(c.standard, standard);
    EXPECT_EQ(COLOR_RANGE_LIMITED, range);
    EXPECT_EQ(COLOR_TRANSFER_SDR_VIDEO, transfer);
    codec->stop();
    codec->release();
    looper->stop();
}

// The portrait case is taller than 576 yet expects BT.601, so orientation does not count against a
// picture. The 576-line case expects the PAL variant and the smaller ones NTSC. The tagged case
// has the size of the first one and differs only in its options.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MediaCodecDefaultColours,
    ::testing::Values(UntaggedCase{"Sd640x360", 640, 360, "", COLOR_STANDARD_BT601_NTSC},
                      UntaggedCase{"Pal720x576", 720, 576, "", COLOR_STANDARD_BT601_PAL},
                      UntaggedCase{"Portrait360x640", 360, 640, "", COLOR_STANDARD_BT601_NTSC},
                      UntaggedCase{"Hd1280x720", 1280, 720, "", COLOR_STANDARD_BT709},
                      UntaggedCase{"TaggedBt709Sd", 640, 360, "-colorspace bt709 -color_primaries bt709",
                                   COLOR_STANDARD_BT709},
                      UntaggedCase{"FullRangeHd", 1280, 720, "-pix_fmt yuvj420p -color_range pc", COLOR_STANDARD_BT709},
                      UntaggedCase{"FullRangeSd", 640, 360, "-pix_fmt yuvj420p -color_range pc",
                                   COLOR_STANDARD_BT601_NTSC}),
    [](const auto& info) { return std::string(info.param.name); });

// Decodes a whole ten-bit clip without asking for a layout, then reads colour and mastering data
// from the output format.
TEST(MediaCodecHdrThreads, OutputFormatCarriesColourAndStaticHdrInfo) {
    sp<AMessage> format;
    sp<IMediaSource> source = openTrack(testsupport::testMedia("hevc_pq10.mp4"), "video/", &format);
    ASSERT_NE(source, nullptr);
    sp<ALooper> looper = new ALooper;
    ASSERT_EQ(looper->start(), OK);
    sp<MediaCodec> codec = MediaCodec::CreateByType(looper, AString("video/hevc"), false);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->configure(format, nullptr, nullptr, 0), OK);
    ASSERT_EQ(codec->start(), OK);
    // The times are all 0, since nothing here looks at them. The decode serves to bring the output
    // format to its final state.
    Drained d = runSync(codec, 30, 0, [&](uint8_t* data, size_t capacity, int) {
        MediaBufferBase* sample = nullptr;
        if (source->read(&sample) != OK) return size_t(0);
        const size_t n = std::min(capacity, sample->range_length());
        memcpy(data, static_cast<uint8_t*>(sample->data()) + sample->range_offset(), n);
        sample->release();
        return n;
    });
    EXPECT_TRUE(d.eos);
    sp<AMessage> out;
    ASSERT_EQ(codec->getOutputFormat(&out), OK);
    int32_t standard = 0, transfer = 0, colorFormat = 0;
    EXPECT_TRUE(out->findInt32("color-standard", &standard));
    EXPECT_TRUE(out->findInt32("color-transfer", &transfer));
    EXPECT_TRUE(out->findInt32("color-format", &colorFormat));
    EXPECT_EQ(standard, COLOR_STANDARD_BT2020);
    EXPECT_EQ(transfer, COLOR_TRANSFER_ST2084);
    // No layout was requested, so this is what the decoder chooses for ten-bit video by itself.
    EXPECT_EQ(colorFormat, COLOR_FormatYUVP010);
    HDRStaticInfo info;
    ASSERT_TRUE(ColorUtils::getHDRStaticInfoFromFormat(out, &info));
    // Chromaticities are counted in steps of 0.00002, so 34000 is 0.68, 34500 is 0.69 and 15635 is
    // 0.3127.
    EXPECT_EQ(info.sType1.mR.x, 34000);
    EXPECT_EQ(info.sType1.mG.y, 34500);
    EXPECT_EQ(info.sType1.mW.x, 15635);
    EXPECT_EQ(info.sType1.mMaxDisplayLuminance, 1000);
    // The minimum is in steps of 0.0001 cd/m2, so 50 means 0.005, whereas the maximum above is in
    // whole cd/m2.
    EXPECT_EQ(info.sType1.mMinDisplayLuminance, 50);
    EXPECT_EQ(info.sType1.mMaxContentLightLevel, 1000);
    EXPECT_EQ(info.sType1.mMaxFrameAverageLightLevel, 200);
    codec->release();
    looper->stop();
}

}  // namespace

}  // namespace media_codec_test
