/*
 * Decodes short clips through an AudioRig and compares the blocks that come out with times, frame
 * counts and samples worked out from the item's start, duration and seek point. A typical test
 * opens a clip, may seek, then drains the decoder into blocks, so a seek has to come before the
 * drain. Two tests first pull chunks by hand and post each chunk's mMeta to release it, which lets
 * them choose when the codec gets its buffers back. Sample checks rest on a 1 kHz sine computed
 * here, compared frame by frame or, after lossy decoding, by phase.
 */
#include "ROVivazevazo/Media/Track/AudioDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DecoderRig.h"
#include "platform/LogCapture.h"

namespace ROVivazevazo {
namespace audio_decoder_test {
namespace {

using testing::AudioRig;
using testing::Block;

// The frame sums below take the output to be 48000 stereo frames a second, so a clip whose length
// is checked against this must decode at that rate.
constexpr int64_t kRate = 48000;
// Frames times this, divided by kRate, gives microseconds: 4800 frames are 100000 us. The product
// comes first because 1000000 / 48000 alone would be cut from 20.83 to 20.
constexpr int64_t kUsPerFrameTimesRate = 1000000;
// The exact cut starts at a whole frame at or after the seek time.
constexpr int64_t kOneFrameUs = 21;
constexpr double kTwoPi = 6.283185307179586;

// Frames of the blocks together.
int64_t frames(const std::vector<Block>& blocks) {
    // Samples are interleaved left and right, so two of them make one frame; an empty
    // end-of-stream block adds nothing.
    int64_t n = 0;
    for (const Block& b : blocks) n += static_cast<int64_t>(b.samples.size() / 2);
    return n;
}

// The test tone 0.5 sin(2 pi 1000 t) at frame n, as 16-bit PCM.
double tone(int64_t n) { return 16384.0 * std::sin(kTwoPi * 1000.0 * static_cast<double>(n) / kRate); }

// True when the block's first 16 frames are the tone from frame n (within one frame of it).
bool startsWithToneAt(const Block& b, int64_t n) {
    // Callers round the time down to a frame, while the cut rounds up. A seek to 4321007 us is
    // frame 207408.336, so the caller passes 207408 and the block starts at 207409, which the
    // shift of 1 matches.
    for (int64_t shift : {0, -1, 1}) {
        // Sixteen stereo frames need 32 samples; a shorter block fails here before anything is
        // read from it.
        bool all = b.samples.size() >= 32;
        for (int64_t i = 0; all && i < 16; ++i) {
            // Just the left channel is compared. Near a zero crossing neighbouring frames of the
            // tone differ by about 2139, so a tolerance of 3 absorbs rounding but not a slip of
            // one frame.
            all = std::abs(b.samples[static_cast<size_t>(2 * i)] - tone(n + shift + i)) <= 3.0;
        }
        if (all) return true;
    }
    return false;
}

// startMs and durationMs cut the item out of the clip. seekUs counts from the start of the clip,
// not of the item, so it has to lie between startMs and startMs + durationMs.
struct SeekCase {
    const char* name;
    const char* clip;
    int64_t startMs;
    int64_t durationMs;
    int64_t seekUs;  // -1: the decoder's own start
};

class AudioDecoderExactSeek : public ::testing::TestWithParam<SeekCase> {};

// The blocks must start at the seek time, follow each other without holes and add up to the rest
// of the item. WavSeek ends at 6000000 us and seeks to 4321007, which leaves 1678993 us or 80591
// frames.
TEST_P(AudioDecoderExactSeek, CoversExactlyFromTheSeekToTheItemEnd) {
    const SeekCase& c = GetParam();
    AudioRig rig;
    // Places the item 20 s into the timeline, so that a block's absolute time cannot be mistaken
    // for its clip time.
    constexpr int64_t kAbsoluteMs = 20000;
    ASSERT_TRUE(rig.open(c.clip, c.startMs, c.durationMs, kAbsoluteMs));
    const int64_t seekUs = c.seekUs >= 0 ? c.seekUs : c.startMs * 1000;
    // Without a seek the decoder has to find the item's start by itself, which is what the cases
    // with -1 test.
    if (c.seekUs >= 0) {
        ASSERT_EQ(android::OK, rig.decoder->seek(c.seekUs, kSeekExact));
    }
    std::vector<Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(0, rig.track->errors.load());
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
    // The first block carries the requested time to the microsecond, although its samples begin on
    // a whole frame.
    EXPECT_EQ(seekUs, blocks.front().timeUs);
    EXPECT_TRUE(startsWithToneAt(blocks.front(), seekUs * kRate / kUsPerFrameTimesRate))
        << blocks.front().samples[0] << " " << blocks.front().samples[2] << " " << blocks.front().samples[4];
    const int64_t endUs = (c.startMs + c.durationMs) * 1000;
    EXPECT_NEAR((endUs - seekUs) * kRate / kUsPerFrameTimesRate, frames(blocks), 1);
    // Each block is expected where the one before it ended. The sum restarts from the block's own
    // time, so the rounding of single blocks does not add up over the clip.
    int64_t expected = blocks.front().timeUs;
    for (const Block& b : blocks) {
        EXPECT_NEAR(expected, b.timeUs, kOneFrameUs);
        // The absolute time is the distance from the item's start plus the item's place in the
        // timeline: for WavSeek 4321007 - 1000000 + 20000000 = 23321007.
        EXPECT_EQ(b.timeUs - c.startMs * 1000 + kAbsoluteMs * 1000, b.absoluteTimeUs);
        expected = b.timeUs + static_cast<int64_t>(b.samples.size() / 2) * kUsPerFrameTimesRate / kRate;
    }
}

// The seeks off a round time exercise the rounding to frames. FlacSeekNearEnd leaves 9999 us,
// which is 479 frames, so the cut at the front and the cut at the item's end lie close together.
INSTANTIATE_TEST_SUITE_P(
    Tones, AudioDecoderExactSeek,
    ::testing::Values(SeekCase{"WavFromStart", "tone1k_10s.wav", 0, 2000, -1},
                      SeekCase{"WavItemInside", "tone1k_10s.wav", 1500, 1000, -1},
                      SeekCase{"WavSeek", "tone1k_10s.wav", 1000, 5000, 4321007},
                      SeekCase{"FlacFromStart", "tone1k_10s.flac", 2000, 1500, -1},
                      SeekCase{"FlacSeek", "tone1k_10s.flac", 0, 8000, 5000000},
                      SeekCase{"FlacSeekNearEnd", "tone1k_10s.flac", 0, 8000, 7990001}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// The item runs from 9 s to 11 s but the tone stops at 10 s, so the decoder itself must supply the
// last second as zeros and still end the stream at 11 s.
TEST(AudioDecoder, TailSilenceInChunksOfAtMostOneHundredMs) {
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 9000, 2000));
    std::vector<Block> blocks = rig.drain();
    ASSERT_GE(blocks.size(), 10u);
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
    EXPECT_TRUE(blocks.back().samples.empty());
    EXPECT_EQ(11000000, blocks.back().timeUs);
    size_t silent = 0;
    for (const Block& b : blocks) {
        if (b.timeUs < 10000000) continue;
        // 100 ms are 4800 frames of two 16-bit channels, 19200 bytes; one second of silence
        // therefore takes at least ten blocks.
        EXPECT_LE(b.samples.size() * sizeof(int16_t), 19200u);
        for (int16_t s : b.samples) ASSERT_EQ(0, s);
        // The empty end-of-stream block at 11 s is counted here as well.
        ++silent;
    }
    EXPECT_GE(silent, 10u);
    EXPECT_NEAR(2 * kRate, frames(blocks), 2);
}

// The first block still has the exact seek time, but the length may be off by one AAC frame of
// 1024: 4 s are 192000 frames, give or take 1024.
TEST(AudioDecoder, AacSeekLandsWithinOneAacFrame) {
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.m4a", 0, 9000));
    ASSERT_EQ(android::OK, rig.decoder->seek(5000000, kSeekExact));
    std::vector<Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(5000000, blocks.front().timeUs);
    EXPECT_NEAR(4 * kRate, frames(blocks), 1024);
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
}

TEST(AudioDecoder, MultichannelIsDecodedToStereo) {
    // The capture has to exist before the rig opens the clip, because the channel override is
    // logged while the decoder is being configured.
    platform::ScopedLogCapture logs;
    AudioRig rig;
    ASSERT_TRUE(rig.open("aac_51.m4a", 0, 500));
    EXPECT_TRUE(logs.containsSubstring("AudioDecoder", "onConfigure, force set to 6 -> 2"));
    std::vector<Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    // The reduction to two channels must show both in the track's output format and in the item's
    // content, not just in the log.
    int32_t channels = 0;
    ASSERT_NE(nullptr, rig.track->getFormat());
    EXPECT_TRUE(rig.track->getFormat()->findInt32("channel-count", &channels));
    EXPECT_EQ(2, channels);
    EXPECT_EQ(2, rig.item->getContent()->getChannelCount());
}

// Judged by the outcome: the codec reports no error and 800 ms give 38400 frames, within 1024.
TEST(AudioDecoder, VorbisSamplesCarryTheirTrailer) {
    AudioRig rig;
    ASSERT_TRUE(rig.open("vorbis_stereo48.ogg", 0, 800));
    std::vector<Block> blocks = rig.drain();
    EXPECT_EQ(0, rig.track->errors.load());
    EXPECT_NEAR(800 * kRate / 1000, frames(blocks), 1024);
}

TEST(AudioDecoder, HeldChunksStallDecodingAndStaleReleasesAreIgnored) {
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 0, 5000));
    // Hold every chunk: the codec's four output buffers run out and nothing more comes.
    std::vector<std::shared_ptr<OutputChunk>> held;
    // Chunks arrive asynchronously, so each poll takes whatever is ready until four are held.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        while (auto c = rig.decoder->getOutputBuffer()) held.push_back(c);
        return held.size() >= 4;
    }));
    // That nothing more comes cannot be waited for, so the test keeps pulling for a fixed 300 ms;
    // a fifth chunk in that time would be added to held and fail the count.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto c = rig.decoder->getOutputBuffer()) held.push_back(c);
    }
    EXPECT_EQ(4u, held.size());
    // One release lets decoding go on.
    std::static_pointer_cast<AudioOutputChunk>(held.front())->mMeta->post();
    std::shared_ptr<OutputChunk> next;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (next = rig.decoder->getOutputBuffer()) != nullptr; }));
    // The fifth chunk joins the held ones unreleased, so the seek below makes it stale too.
    held.push_back(next);
    // A seek makes the held chunks stale: their releases touch nothing, the new generation decodes cleanly.
    ASSERT_EQ(android::OK, rig.decoder->seek(3000000, kSeekExact));
    // Starts at 1 because the first chunk was already posted before the seek.
    for (size_t i = 1; i < held.size(); ++i) std::static_pointer_cast<AudioOutputChunk>(held[i])->mMeta->post();
    std::vector<Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(0, rig.track->errors.load());
    EXPECT_EQ(3000000, blocks.front().timeUs);
    EXPECT_TRUE(startsWithToneAt(blocks.front(), 3 * kRate));
    // The item ends at 5 s, so a seek to 3 s leaves 2 s or 96000 frames; a buffer lost to a stale
    // release would show in this sum.
    EXPECT_NEAR(2 * kRate, frames(blocks), 1);
    for (size_t i = 1; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        // Blocks under 16 frames, such as the empty last one, are too short for the tone check.
        if (b.samples.size() < 32) continue;
        EXPECT_TRUE(startsWithToneAt(b, b.timeUs * kRate / kUsPerFrameTimesRate)) << b.timeUs;
    }
}

// The item covers 1 s to 3 s. A seek to 0.5 s still returns OK, and decoding starts at the item's
// first microsecond, 1000000.
TEST(AudioDecoder, SeekOutsideTheItemIsClampedAndLogged) {
    platform::ScopedLogCapture logs;
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 1000, 2000));
    ASSERT_EQ(android::OK, rig.decoder->seek(500000, kSeekExact));
    std::vector<Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(1000000, blocks.front().timeUs);
    EXPECT_TRUE(logs.containsSubstring("MediaDecoder", "seekTimeUs 500000 is outside the item"));
}

TEST(AudioDecoder, SkipBytesAndSizeTimes) {
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 0, 100));
    rig.drain();
    auto* audio = static_cast<AudioDecoder*>(rig.decoder.get());
    // 10 ms are 480 frames of 4 bytes, 1920 in all. One microsecond more is still 480 whole
    // frames, and 100 ms would be 19200 bytes but is capped at the 8192 given.
    EXPECT_EQ(1920u, audio->getSkipByte(10000, 8192));
    EXPECT_EQ(1920u, audio->getSkipByte(10001, 8192));
    EXPECT_EQ(8192u, audio->getSkipByte(100000, 8192));
    EXPECT_EQ(0u, audio->getSkipByte(0, 8192));
    // 4096 bytes are 1024 frames, 21333 us at 48 kHz; with a factor of 0.5 the same bytes last
    // twice as long.
    EXPECT_EQ(21333, audio->convertSizeToTimeUs(4096, 1));
    EXPECT_EQ(42666, audio->convertSizeToTimeUs(4096, 0.5));
}

TEST(MediaDecoder, CreateRefusesAnUnknownKind) {
    platform::ScopedLogCapture logs;
    AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_10s.wav", 0, 100));
    // A number outside the known kinds must yield a null decoder and a log line that names it.
    EXPECT_EQ(nullptr, MediaDecoder::Create(static_cast<MediaDecoder::FactoryType>(3), {}, rig.source, nullptr, rig.item));
    EXPECT_TRUE(logs.contains("MediaDecoder", "[ZU M/M] undefined factory type 3"));
}

}  // namespace
}  // namespace audio_decoder_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace audio_decoder_test {
namespace {

TEST(BgmAudioDecoder, FlushAtAFragmentSwitchWaitsForTheConsumer) {
    platform::ScopedLogCapture logs;
    testing::AudioRig rig;
    ASSERT_TRUE(rig.openBgm(3, 3500));
    // Hold the last chunks of the intro: the switch to the first body must wait for them.
    std::vector<std::shared_ptr<OutputChunk>> held;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        while (auto c = rig.decoder->getOutputBuffer()) {
            int64_t t = 0;
            std::static_pointer_cast<AudioOutputChunk>(c)->mMeta->findInt64("timeUs", &t);
            // Chunks before 400 ms are released at once to keep decoding going. The later ones are
            // kept, so the flush that the source asks for finds buffers still with the consumer.
            if (t >= 400000) {
                held.push_back(c);
            } else {
                std::static_pointer_cast<AudioOutputChunk>(c)->mMeta->post();
            }
        }
        return logs.containsSubstring("MediaDecoder", "handleAnInputBuffer INFO_FLUSH_NEEDED") && !held.empty();
    }));
    // With chunks still held, the decoder must not have gone on with the flush yet.
    EXPECT_FALSE(logs.containsSubstring("BgmAudioDecoder", "kWhatReleaseBuffer(FLUSH_NEEDED)"));
    for (auto& c : held) std::static_pointer_cast<AudioOutputChunk>(c)->mMeta->post();
    held.clear();
    std::vector<testing::Block> blocks = rig.drain();
    // Either event may complete the flush, depending on whether the last release or a free input
    // buffer comes last, so one of the two lines is enough.
    EXPECT_TRUE(logs.containsSubstring("BgmAudioDecoder", "kWhatReleaseBuffer(FLUSH_NEEDED)") ||
                logs.containsSubstring("BgmAudioDecoder", "CB_INPUT_AVAILABLE(FLUSH_NEEDED)"));
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(0, rig.track->errors.load());
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
    // The stream is cut at the item's duration; the last fragments' times are item times. (The end-of-stream
    // chunk is empty, and carries no time when it follows a flush at the outro's switch.)
    auto lastWithSamples = std::find_if(blocks.rbegin(), blocks.rend(), [](const testing::Block& b) { return !b.samples.empty(); });
    ASSERT_NE(blocks.rend(), lastWithSamples);
    const testing::Block& last = *lastWithSamples;
    // The end of the last samples may pass the 3.5 s item by 1 us at most, which allows for
    // rounding.
    EXPECT_LE(last.timeUs + static_cast<int64_t>(last.samples.size() / 2) * 1000000 / 48000, 3500000 + 1);
    EXPECT_GE(last.timeUs, 3000000);
}

}  // namespace
}  // namespace audio_decoder_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace audio_decoder_test {
namespace {

TEST(AudioDecoder, LeadingSilenceBeforeALateFirstSample) {
    testing::AudioRig rig;
    ASSERT_TRUE(rig.open("tone1k_late25ms.mov", 0, 1000));
    std::vector<testing::Block> blocks = rig.drain();
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(0, blocks[0].timeUs);
    // The clip's first sample lies at 25 ms, so the gap before it is 1200 silent frames of 4
    // bytes, 4800 in one block.
    EXPECT_EQ(4800u, blocks[0].samples.size() * sizeof(int16_t));
    for (int16_t s : blocks[0].samples) ASSERT_EQ(0, s);
    EXPECT_EQ(25000, blocks[1].timeUs);
    // The tone starts from its own zero after the silence: frame 0 is 0 and frame 1 is 16384 sin(2
    // pi / 48), about 2139.
    EXPECT_NEAR(0, blocks[1].samples[0], 3);
    EXPECT_NEAR(2139, blocks[1].samples[2], 3);  // the tone's second frame
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
}

}  // namespace
}  // namespace audio_decoder_test
}  // namespace ROVivazevazo

namespace ROVivazevazo {
namespace audio_decoder_test {
namespace {

// Phase (radians, -pi..pi) of the block's tone against the tone from frame n, over the whole block: lossy
// decoding leaves its samples near the tone but not at it.
double tonePhaseErrorAt(const testing::Block& b, int64_t n) {
    // The block is correlated with a sine and a cosine of the tone. For A sin(angle + p) the sums
    // grow with A cos p and A sin p, so atan2 gives p whatever the amplitude. An empty or silent
    // block gives 0.
    double in = 0, quadrature = 0;
    for (size_t i = 0; i < b.samples.size() / 2; ++i) {
        const double angle = kTwoPi * 1000.0 * static_cast<double>(n + static_cast<int64_t>(i)) / kRate;
        in += b.samples[2 * i] * std::sin(angle);
        quadrature += b.samples[2 * i] * std::cos(angle);
    }
    return std::atan2(quadrature, in);
}

// Seven AAC frames of the tone left out at 2.112 s: the chunks stay continuous, silence fills the 149 ms, and the
// tone after the gap lies at its own time, so that the item lasts its whole length.
TEST(AudioDecoder, SilenceFillsTheTimeOfDroppedFrames) {
    platform::ScopedLogCapture logs;
    testing::AudioRig rig;
    constexpr int64_t kItemMs = 3000;
    // 2112000 us is frame 101376, the start of the AAC frame with index 99. Seven frames of 1024
    // last 149333 us, which puts the end at 2261333.
    constexpr int64_t kGapStartUs = 2112000;
    constexpr int64_t kGapEndUs = 2261333;
    // The first frame after the gap overlaps what the dropped ones would have ended with.
    constexpr int64_t kAacFrameUs = 21333;
    // Two frames of 48 kHz.
    constexpr double kMaxPhaseError = kTwoPi * 1000.0 * 2 / kRate;
    ASSERT_TRUE(rig.open("tone1k_gap.m4a", 0, kItemMs));
    std::vector<testing::Block> blocks = rig.drain();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(0, rig.track->errors.load());
    EXPECT_EQ(OutputChunk::kFlagEos, blocks.back().flags);
    // The sum stays at 144000 frames because the silence replaces the dropped frames instead of
    // letting the tone move forward.
    EXPECT_NEAR(kItemMs * kRate / 1000, frames(blocks), 1);
    EXPECT_TRUE(logs.containsSubstring("AudioDecoder", "bytes of silence fill the gap"));
    int64_t expected = blocks.front().timeUs;
    int64_t silent = 0;
    for (const testing::Block& b : blocks) {
        EXPECT_NEAR(expected, b.timeUs, kOneFrameUs);
        expected = b.timeUs + static_cast<int64_t>(b.samples.size() / 2) * kUsPerFrameTimesRate / kRate;
        const bool zeros = std::all_of(b.samples.begin(), b.samples.end(), [](int16_t s) { return s == 0; });
        // A block that starts inside the gap must be silent to its last sample, so silence and
        // tone may not share a block there.
        if (b.timeUs >= kGapStartUs && b.timeUs < kGapEndUs && !b.samples.empty()) {
            EXPECT_TRUE(zeros) << b.timeUs;
            silent += static_cast<int64_t>(b.samples.size() / 2);
        } else if (b.timeUs > kGapEndUs + kAacFrameUs && b.samples.size() >= 32) {
            // Blocks more than one AAC frame past the gap must be back in phase with their own
            // time; the limit of two frames is about 0.26 radians.
            EXPECT_LE(std::abs(tonePhaseErrorAt(b, b.timeUs * kRate / kUsPerFrameTimesRate)), kMaxPhaseError)
                << b.timeUs;
        }
    }
    // The count is exact: 7168 frames of silence, neither shortened at the gap's edges nor running
    // into the tone.
    EXPECT_EQ(7 * 1024, silent);
}

}  // namespace
}  // namespace audio_decoder_test
}  // namespace ROVivazevazo
