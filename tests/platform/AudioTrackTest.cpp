/*
 * Plays PCM through AudioTrack and checks the result by polling, since playback goes on while the
 * test thread writes. Most tests make a stereo 48 kHz track, fill it with non-blocking writes that
 * may be cut short, and wait for the playback position to reach the number of frames written. From
 * there they check pacing against the monotonic clock, what stop, pause and flush do to the
 * position, and the samples saved in a capture file. The last test asks AudioSystem about its
 * output and tries a track that can't be initialised.
 */
#include <media/AudioSystem.h>
#include <media/AudioTrack.h>
#include <platform/PropertyStore.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <utils/Timers.h>
#include <vector>

#include "support/TestSupport.h"

namespace platform_audio_track_test {

using namespace android;

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kFrameBytes = 4;  // stereo 16-bit

// The default of 3840 frames lasts 80 ms at kRate, a figure the buffer duration and latency checks
// depend on.
sp<AudioTrack> makeTrack(size_t frameCount = 4 * 960) {
    return new AudioTrack(AUDIO_STREAM_MUSIC, kRate, AUDIO_FORMAT_PCM_16_BIT, audio_channel_out_mask_from_count(2),
                          frameCount, AUDIO_OUTPUT_FLAG_NONE, nullptr, 0,
                          AudioSystem::newAudioUniqueId(AUDIO_UNIQUE_ID_USE_SESSION), AudioTrack::TRANSFER_DEFAULT);
}

// Writes all of `frames` frames, non-blocking, waiting while the buffer is full.
bool writeAll(const sp<AudioTrack>& track, size_t frames) {
    // Both bytes of each sample are 0x10, so every sample is 0x1010 whatever the byte order; the
    // capture test relies on this value.
    std::vector<uint8_t> pcm(frames * kFrameBytes, 0x10);
    size_t done = 0;
    // Each poll resumes at the first byte not yet taken, because a write may accept just part of
    // the data. Any error but WOULD_BLOCK is recorded as a failure, and the result is false if
    // time runs out first.
    return testsupport::waitUntil([&] {
        ssize_t n = track->write(pcm.data() + done, pcm.size() - done, false);
        if (n > 0) done += static_cast<size_t>(n);
        EXPECT_TRUE(n > 0 || n == WOULD_BLOCK);
        return done == pcm.size();
    });
}

TEST(AudioTrackThreads, PositionAdvancesAtTheTrackRate) {
    sp<AudioTrack> track = makeTrack();
    ASSERT_EQ(track->initCheck(), OK);
    EXPECT_EQ(track->frameSize(), kFrameBytes);
    EXPECT_EQ(track->setVolume(1.0f, 1.0f), OK);
    AudioTimestamp ts;
    EXPECT_EQ(track->getTimestamp(ts), INVALID_OPERATION);
    // Before start the buffer fills and a non-blocking write then takes nothing.
    std::vector<uint8_t> pcm(track->frameCount() * kFrameBytes + 1000, 0);
    // The request is 1000 bytes larger than the buffer, so the write must be cut to 3840 * 4 =
    // 15360 bytes.
    ssize_t n = track->write(pcm.data(), pcm.size(), false);
    EXPECT_EQ(n, static_cast<ssize_t>(track->frameCount() * kFrameBytes));
    EXPECT_EQ(track->write(pcm.data(), pcm.size(), false), WOULD_BLOCK);
    // Starts at a value other than the expected 0, so a call that leaves it untouched is noticed.
    uint32_t position = 1;
    EXPECT_EQ(track->getPosition(&position), OK);
    EXPECT_EQ(position, 0u);

    // Paced in real time: the position never runs ahead of the wall clock since start, so playing the
    // frames takes at least their duration. Lower bounds only, which hold on a loaded machine.
    const nsecs_t startNs = systemTime(SYSTEM_TIME_MONOTONIC);
    // The position is read before the clock, and startNs is taken before start(). Delays between
    // these steps can only make the elapsed time longer, so they can't cause a false failure.
    auto checkPace = [&] {
        EXPECT_EQ(track->getPosition(&position), OK);
        const nsecs_t elapsedNs = systemTime(SYSTEM_TIME_MONOTONIC) - startNs;
        EXPECT_LE(static_cast<int64_t>(position), elapsedNs * kRate / 1000000000 + 1)
            << "played ahead of real time after " << elapsedNs / 1000 << " us";
        return position;
    };
    ASSERT_EQ(track->start(), OK);
    constexpr size_t kMoreFrames = 9600;
    std::vector<uint8_t> more(kMoreFrames * kFrameBytes, 0x10);
    size_t done = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        ssize_t w = track->write(more.data() + done, more.size() - done, false);
        if (w > 0) done += static_cast<size_t>(w);
        checkPace();
        return done == more.size();
    }));
    // Frames queued before start() are played too: 3840 + 9600 = 13440, or 280 ms of sound.
    const uint32_t total = static_cast<uint32_t>(track->frameCount() + kMoreFrames);
    // Waiting for equality works because the position stays at the total once the buffer has run
    // dry.
    ASSERT_TRUE(testsupport::waitUntil([&] { return checkPace() == total; }));
    constexpr int64_t kMarginUs = 1000;
    const int64_t playedUs = (systemTime(SYSTEM_TIME_MONOTONIC) - startNs) / 1000;
    EXPECT_GE(playedUs, static_cast<int64_t>(total) * 1000000 / kRate - kMarginUs);
    ASSERT_EQ(track->getTimestamp(ts), OK);
    EXPECT_EQ(ts.mPosition, total);
    const nsecs_t stampNs = ts.mTime.tv_sec * 1000000000LL + ts.mTime.tv_nsec;
    EXPECT_LE(stampNs, systemTime(SYSTEM_TIME_MONOTONIC));
    EXPECT_GT(stampNs, 0);
    int64_t bufferUs = 0;
    EXPECT_EQ(track->getBufferDurationInUs(&bufferUs), OK);
    // 3840 frames / 48000 Hz = 80 ms. The latency below is in milliseconds and includes this
    // buffer, so 80 is its lower bound.
    EXPECT_EQ(bufferUs, 80000);
    EXPECT_GE(track->latency(), 80u);
}

TEST(AudioTrackThreads, StopPlaysWhatIsQueuedAndFlushRestarts) {
    sp<AudioTrack> track = makeTrack();
    ASSERT_EQ(track->start(), OK);
    // 2400 frames fit in the buffer whole, so some may still be queued when stop() is called; they
    // must be played to the end.
    ASSERT_TRUE(writeAll(track, 2400));
    track->stop();
    EXPECT_TRUE(track->stopped());
    uint32_t position = 0;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        track->getPosition(&position);
        return position == 2400;
    }));
    track->flush();
    EXPECT_EQ(track->getPosition(&position), OK);
    EXPECT_EQ(position, 0u);

    ASSERT_EQ(track->start(), OK);
    // 9600 frames are more than the buffer holds, so playback must have consumed at least 5760
    // before this returns. The rest may still be queued when the track is paused, and flush() then
    // has to drop it.
    ASSERT_TRUE(writeAll(track, 9600));
    EXPECT_TRUE(track->pauseAndWait(std::chrono::milliseconds(30000)));
    AudioTimestamp ts;
    EXPECT_EQ(track->getTimestamp(ts), INVALID_OPERATION);
    track->flush();
    EXPECT_EQ(track->getPosition(&position), OK);
    EXPECT_EQ(position, 0u);
}

// The capture holds what was played, at the volume of each side.
TEST(AudioTrackThreads, CapturesWhatItPlaysWhenAsked) {
    const std::string dir = testsupport::tempDir() + "/capture";
    std::filesystem::create_directories(dir);
    {
        // The inner scope releases the track and restores the property before the directory is
        // read.
        platform::ScopedProperty capture("cutline.audio.capture_dir", dir);
        sp<AudioTrack> track = makeTrack();
        // The refused gain is above 1.0. The next call sets different volumes for the two sides,
        // so a swap of left and right would show.
        EXPECT_EQ(track->setVolume(1.5f, 0.0f), BAD_VALUE);
        EXPECT_EQ(track->setVolume(0.5f, 0.0f), OK);
        ASSERT_EQ(track->start(), OK);
        ASSERT_TRUE(writeAll(track, 4800));
        track->stop();
        uint32_t position = 0;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            track->getPosition(&position);
            return position == 4800;
        }));
    }
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        ++files;
        // A 44-byte WAV header, then 4800 frames of 4 bytes: 19244 bytes in all.
        EXPECT_EQ(std::filesystem::file_size(e.path()), 44u + 4800 * kFrameBytes);
        std::vector<int16_t> frame(2);
        FILE* f = fopen(e.path().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        fseek(f, 44 + 100 * kFrameBytes, SEEK_SET);
        ASSERT_EQ(fread(frame.data(), sizeof(int16_t), 2, f), 2u);
        fclose(f);
        // Frame 100 was written as 0x1010 on both sides; half volume makes the left 2056 and zero
        // volume silences the right.
        EXPECT_EQ(frame[0], 0x1010 / 2);
        EXPECT_EQ(frame[1], 0);
    }
    // Without this count, an empty directory would pass, as the loop would check nothing.
    EXPECT_EQ(files, 1u);
}

TEST(AudioSystemQueries, AnswersForTheSink) {
    size_t frames = 0;
    uint32_t rate = 0;
    EXPECT_EQ(AudioSystem::getOutputFrameCount(&frames, AUDIO_STREAM_MUSIC), OK);
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(AudioSystem::getOutputSamplingRate(&rate, AUDIO_STREAM_MUSIC), OK);
    EXPECT_EQ(rate, 48000u);
    audio_unique_id_t a = AudioSystem::newAudioUniqueId(AUDIO_UNIQUE_ID_USE_SESSION);
    audio_unique_id_t b = AudioSystem::newAudioUniqueId(AUDIO_UNIQUE_ID_USE_SESSION);
    EXPECT_NE(a, b);
    // The low three bits of an id hold the use it was made for.
    EXPECT_EQ(a & 7, AUDIO_UNIQUE_ID_USE_SESSION);
    AudioSystem::acquireAudioSessionId(a, -1, -1);
    AudioSystem::releaseAudioSessionId(a, -1);
    // A sample rate of 0 leaves the track uninitialised; writes then return the error instead of a
    // byte count.
    sp<AudioTrack> bad = new AudioTrack(AUDIO_STREAM_MUSIC, 0, AUDIO_FORMAT_PCM_16_BIT, AUDIO_CHANNEL_OUT_STEREO);
    EXPECT_EQ(bad->initCheck(), NO_INIT);
    EXPECT_EQ(bad->write("abcd", 4, false), NO_INIT);
}

}  // namespace

}  // namespace platform_audio_track_test
