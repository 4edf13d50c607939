// The audio-effect stand-ins: exact output counts of the sample-rate converter and the platform resampler (and where
// the latter puts its input), the variable-speed processor, and the properties that make their factories fail.
#include <audioeffect/AudioEffectProperties.h>
#include <audioeffect/Brimtone_SRC384.h>
#include <audioeffect/Brimtone_VSP.h>
#include <gtest/gtest.h>
#include <media/AudioResampler.h>
#include <platform/PropertyStore.h>

#include <cmath>
#include <memory>
#include <vector>

namespace audio_effect_test {

namespace {

// Pairs each object with its own factory's Destroy(), where the default deleter would use a plain
// delete. A unique_ptr doesn't call its deleter on null, so a failed Create() needs no special
// case.
struct SrcDeleter {
    void operator()(Brimtone_SRC384_Interface* p) const { Brimtone_SRC384_Factory::Destroy(p); }
};
using Src = std::unique_ptr<Brimtone_SRC384_Interface, SrcDeleter>;
struct VspDeleter {
    void operator()(Brimtone_VSP_Interface* p) const { Brimtone_VSP_Factory::Destroy(p); }
};
using Vsp = std::unique_ptr<Brimtone_VSP_Interface, VspDeleter>;

// The converter's init() takes rates as codes, and a code is an index into this table: 7 is 44100
// Hz, 8 is 48000 Hz and 17 is the last one. Reordering or inserting entries would compute the
// expected counts for the wrong rates.
constexpr int kRates[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100,  48000,
                          64000, 88200, 96000, 128000, 176400, 192000, 256000, 352800, 384000};

// Both codes index kRates. The width is handed to init() as it stands and also decides how many
// bytes an input sample takes.
struct CountCase {
    int inCode, outCode, width;
};
class SrcExactCount : public ::testing::TestWithParam<CountCase> {};

// Only frame counts matter here, so the input is silence. One cycle of the six call sizes adds
// 5481 frames and 60 rounds make 54810. From 44100 to 48000 Hz that is worth 54810 * 48000 / 44100
// = 59657 frames, rounded down once for the whole stream.
TEST_P(SrcExactCount, TotalOutputIsTheInputsWorth) {
    const CountCase& c = GetParam();
    Src src(Brimtone_SRC384_Factory::Create());
    ASSERT_NE(src, nullptr);
    // The output code goes first, the reverse of the order in CountCase.
    ASSERT_EQ(src->init(c.outCode, c.inCode, 2, 0, c.width), 0);
    const int bytesPerSample = c.width == 0 ? 2 : (c.width == 1 ? 3 : 4);
    const int64_t in = kRates[c.inCode], out = kRates[c.outCode];
    std::vector<uint8_t> input(4000 * 2 * bytesPerSample, 0);
    std::vector<int16_t> output(2 * (4000 * out / in + 2));
    int64_t totalIn = 0, totalOut = 0;
    // Uneven sizes, down to a single frame, show whether fractions of an output frame carry over
    // from call to call. Rounding each call on its own would drift away from the running total.
    const int sizes[] = {1, 37, 1000, 4000, 441, 2};
    // Never ahead of the input's worth, behind it by at most the filter's block; the drain makes it exact.
    const int64_t maxLag = 2048 * std::max<int64_t>(1, out / in) + 2048;
    // When the rate goes down, out / in is 0 and std::max lifts it to 1, so 96000 to 48000 Hz may
    // lag by 4096 frames. From 12000 to 96000 Hz the bound is 2048 * 8 + 2048 = 18432.
    for (int round = 0; round < 60; ++round) {
        const int frames = sizes[round % 6];
        totalIn += frames;
        totalOut += src->convert(output.data(), input.data(), frames);
        ASSERT_LE(totalOut, totalIn * out / in) << round;
        ASSERT_GE(totalOut, totalIn * out / in - maxLag) << round;
    }
    // Room for 100000 frames exceeds the largest lag allowed above, so a single drain can return
    // everything still held.
    std::vector<int16_t> rest(2 * 100000);
    totalOut += src->drain(rest.data(), 100000);
    EXPECT_EQ(totalOut, totalIn * out / in);
    EXPECT_EQ(src->drain(rest.data(), 100000), 0);  // a fresh stream holds nothing
}

INSTANTIATE_TEST_SUITE_P(Codes, SrcExactCount,
                         ::testing::Values(CountCase{7, 8, 0}, CountCase{0, 8, 0}, CountCase{17, 8, 0},
                                           CountCase{2, 11, 0}, CountCase{11, 8, 2}, CountCase{4, 8, 3},
                                           CountCase{7, 8, 1}, CountCase{7, 8, 4}));

// Each refused call differs from the accepted one at the end in a single argument; code 18 is one
// past the end of kRates. All calls share one object, so a refusal must leave it fit for a later
// init().
TEST(SrcStandIn, RefusesUnknownRatesAndWidths) {
    Src src(Brimtone_SRC384_Factory::Create());
    EXPECT_NE(src->init(8, 18, 2, 0, 0), 0);
    EXPECT_NE(src->init(18, 7, 2, 0, 0), 0);
    EXPECT_NE(src->init(8, 7, 2, 0, 5), 0);
    EXPECT_NE(src->init(8, 7, 2, 1, 0), 0);
    EXPECT_EQ(src->init(8, 7, 2, 0, 0), 0);
}

TEST(SrcStandIn, PackedAnd824InputMatchSixteenBit) {
    // The same tone in three widths converts to the same 16-bit output.
    const int frames = 4410;
    std::vector<int16_t> s16(frames * 2);
    std::vector<uint8_t> packed(frames * 2 * 3);
    std::vector<int32_t> q824(frames * 2);
    for (int i = 0; i < frames * 2; ++i) {
        s16[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 1000 * (i / 2) / 44100.0)));
        // Scales the 16-bit sample to 24 bits, then stores it low byte first. A sample of 10000
        // (0x2710) becomes 0x271000 and is packed as 00, 10, 27.
        const int32_t v24 = s16[i] * 256;
        packed[3 * i] = static_cast<uint8_t>(v24 & 0xff);
        packed[3 * i + 1] = static_cast<uint8_t>((v24 >> 8) & 0xff);
        packed[3 * i + 2] = static_cast<uint8_t>((v24 >> 16) & 0xff);
        q824[i] = s16[i] * 512;  // 1.0 is 1 << 24
    }
    std::vector<std::vector<int16_t>> outs;
    for (int width : {0, 1, 4}) {
        Src src(Brimtone_SRC384_Factory::Create());
        ASSERT_EQ(src->init(8, 7, 2, 0, width), 0);
        std::vector<int16_t> out(2 * 6000);
        const void* in = width == 0 ? static_cast<const void*>(s16.data())
                                    : (width == 1 ? static_cast<const void*>(packed.data()) : q824.data());
        const int n = src->convert(out.data(), in, frames);
        // The drained tail goes right behind the n frames already converted; offsets are doubled
        // because a frame is two samples.
        const int rest = src->drain(out.data() + 2 * n, 6000 - n);
        out.resize(2 * (n + rest));
        outs.push_back(out);
    }
    // 4410 frames at 44100 Hz last 0.1 s, which is 4800 frames at 48000 Hz.
    ASSERT_EQ(outs[0].size(), 4800u * 2);
    for (size_t w = 1; w < outs.size(); ++w) {
        // One step of difference is allowed for rounding between the sample formats.
        for (size_t i = 0; i < outs[0].size(); ++i) ASSERT_NEAR(outs[w][i], outs[0][i], 1) << w << " " << i;
    }
}

// At a quarter of the speed, 2 s of input are worth 8 s of output, more than one call may return.
// The excess has to stay inside the processor for the next call.
TEST(VspStandIn, KeepsPitchAndCapsOneCall) {
    Vsp vsp(Brimtone_VSP_Factory::Create());
    ASSERT_NE(vsp, nullptr);
    ASSERT_EQ(vsp->init(48000, 0), 0);
    vsp->setSpeed(0.25f);
    std::vector<int16_t> in(2 * 48000 * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 500 * static_cast<double>(i / 2) / 48000)));
    }
    std::vector<int16_t> out(2 * Brimtone_VSP_Interface::kMaxOutputFrames);
    const int first = vsp->process(out.data(), in.data(), 48000 * 2);
    EXPECT_EQ(first, Brimtone_VSP_Interface::kMaxOutputFrames);  // 8 s worth, capped at 3 s
    // Counts upward zero crossings of the left channel in the second second of output, clear of
    // the start. A 500 Hz tone has 500 of them; had the pitch dropped with the speed, there would
    // be about 125.
    int crossings = 0;
    for (int i = 2 * 48000; i < 2 * 96000; i += 2) crossings += (out[i - 2] < 0 && out[i] >= 0) ? 1 : 0;
    EXPECT_NEAR(crossings, 500, 10);
    // No new input is given, so any frames returned come from what the capped call left behind.
    const int rest = vsp->process(out.data(), in.data(), 0);
    EXPECT_GT(rest, 0);
}

// 731 is one 512-frame block's worth at these rates: 512 * 68570 / 48000 = 731.4, rounded down.
// Every call must deliver all 731 frames although its provider holds no more than that one block.
TEST(AudioResamplerStandIn, ExactFramesAddedIntoTheBlock) {
    std::unique_ptr<android::AudioResampler> resampler(
        android::AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, 68570));
    ASSERT_NE(resampler, nullptr);
    resampler->setSampleRate(48000);
    resampler->setVolume(0.4f, 0.4f);
    struct Block : android::AudioBufferProvider {
        std::vector<int16_t> pcm = std::vector<int16_t>(2 * 512, 1000);
        size_t given = 0;
        // Cuts the request to what is left of the block. Once the block is used up it hands out a
        // null pointer, a count of 0 and an error, which ends the input for this call.
        int32_t getNextBuffer(Buffer* b) override {
            const size_t n = std::min(b->frameCount, 512 - given);
            b->frameCount = n;
            b->raw = n > 0 ? pcm.data() + 2 * given : nullptr;
            return n > 0 ? 0 : NOT_ENOUGH_DATA;
        }
        // Advances by the count in the buffer at release, not by the amount handed out, so a
        // consumer that returns a smaller count gets the remaining frames again.
        void releaseBuffer(Buffer* b) override {
            given += b->frameCount;
            b->raw = nullptr;
            b->frameCount = 0;
        }
    };
    for (int chunk = 0; chunk < 20; ++chunk) {
        Block block;
        std::vector<int32_t> out(2 * 731, 7);
        EXPECT_EQ(resampler->resample(out.data(), 731, &block), 731u) << chunk;
        // The first calls are skipped so that the filter holds nothing but the constant input. A
        // full-scale 16-bit step is 4096 in Q4.27, so 1000 at volume 0.4 gives about 1638400, with
        // one 16-bit step of tolerance.
        if (chunk > 10) {
            EXPECT_NEAR(out[100], 7 + 1000 * 0.4 * 4096, 4096);  // Q4.27 added to what was there
        }
    }
}

// A burst in front-end-sized blocks (what one call's provider holds): it comes out where its input time maps to,
// behind it by no more than the filter's half length, its level and pitch kept; and each call yields the frames
// asked for, so the output is as long as the input's worth.
struct BurstCase {
    int channels;
    int32_t inRate, outRate;
};
class AudioResamplerBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(AudioResamplerBurst, StartsWhereItsInputDoes) {
    const BurstCase& c = GetParam();
    std::unique_ptr<android::AudioResampler> resampler(
        android::AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, c.channels, c.outRate));
    ASSERT_NE(resampler, nullptr);
    resampler->setSampleRate(c.inRate);
    resampler->setVolume(1.0f, 1.0f);
    // The burst starts 440 frames into the sixth block and ends inside a later one, so both edges
    // and many block borders are covered.
    constexpr size_t kBlockFrames = 512, kBlocks = 40, kBurstStart = 3000, kBurstFrames = 9000;
    constexpr double kToneHz = 1000, kLevel = 10000;
    std::vector<int16_t> pcm(kBlockFrames * kBlocks * static_cast<size_t>(c.channels), 0);
    for (size_t f = kBurstStart; f < kBurstStart + kBurstFrames; ++f) {
        for (int ch = 0; ch < c.channels; ++ch) {
            pcm[f * static_cast<size_t>(c.channels) + static_cast<size_t>(ch)] = static_cast<int16_t>(
                std::lround(kLevel * std::sin(2 * M_PI * kToneHz * static_cast<double>(f - kBurstStart) / c.inRate)));
        }
    }
    // A view of one block within the shared input; it owns no samples, so pcm must outlive it. The
    // resampler has to carry its filter history across these short-lived providers itself.
    struct Block : android::AudioBufferProvider {
        const int16_t* pcm;
        size_t channels, left;
        int32_t getNextBuffer(Buffer* b) override {
            b->frameCount = std::min(b->frameCount, left);
            b->raw = b->frameCount > 0 ? const_cast<int16_t*>(pcm) : nullptr;
            return b->frameCount > 0 ? 0 : NOT_ENOUGH_DATA;
        }
        void releaseBuffer(Buffer* b) override {
            pcm += b->frameCount * channels;
            left -= b->frameCount;
            b->raw = nullptr;
            b->frameCount = 0;
        }
    };
    // Left channel of all calls joined together. Output frames are stereo even for mono input,
    // hence the stride of two.
    std::vector<int32_t> left;
    for (size_t k = 0; k < kBlocks; ++k) {
        Block block;
        block.pcm = pcm.data() + k * kBlockFrames * static_cast<size_t>(c.channels);
        block.channels = static_cast<size_t>(c.channels);
        block.left = kBlockFrames;
        // As the speed engine asks: one block's worth, rounded down.
        const size_t frames = kBlockFrames * static_cast<size_t>(c.outRate) / static_cast<size_t>(c.inRate);
        std::vector<int32_t> out(2 * frames, 0);
        ASSERT_EQ(resampler->resample(out.data(), frames, &block), frames) << k;
        for (size_t i = 0; i < frames; ++i) left.push_back(out[2 * i]);
    }
    const double scale = static_cast<double>(c.outRate) / c.inRate;
    ASSERT_EQ(left.size(), kBlocks * static_cast<size_t>(kBlockFrames * scale));
    // The onset is the first sample above 5% of the burst's level. From 48000 to 68570 Hz it is
    // expected near 3000 * 1.4285 = 4285.6, and may come at most about 25 frames later.
    size_t onset = 0;
    while (onset < left.size() && std::abs(left[onset]) < 0.05 * kLevel * 4096) ++onset;
    const double expected = kBurstStart * scale;
    EXPECT_GE(static_cast<double>(onset), expected - 1) << "no earlier than its input";
    EXPECT_LE(static_cast<double>(onset), expected + 16 * scale + 2) << "no later than the filter's delay";
    // Inside the burst: full level, the tone's frequency at the output rate.
    const size_t from = static_cast<size_t>((kBurstStart + 1000) * scale);
    const size_t to = static_cast<size_t>((kBurstStart + kBurstFrames - 1000) * scale);
    // The window leaves out 1000 input frames at each end of the burst, so the edges don't disturb
    // the level or the count.
    double power = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i) {
        // Dividing by 4096 brings Q4.27 back to 16-bit units, so the level can be compared with
        // kLevel.
        const double v = left[i] / 4096.0;
        power += v * v;
        crossings += (left[i - 1] < 0 && left[i] >= 0) ? 1 : 0;
    }
    EXPECT_NEAR(std::sqrt(power / static_cast<double>(to - from)), kLevel / std::sqrt(2.0), kLevel * 0.01);
    // The window lasts 7000 input frames, and its duration is the same at either rate. At 48000 Hz
    // that makes 1000 * 7000 / 48000 = 145.8 cycles.
    EXPECT_NEAR(crossings, kToneHz * (kBurstFrames - 2000) / c.inRate, 1);
    // Silence again after it, past the filter's reach.
    const size_t after = static_cast<size_t>((kBurstStart + kBurstFrames + 40) * scale);
    // A sample below 4096 is less than one 16-bit step.
    for (size_t i = after; i < after + 1000; ++i) ASSERT_LT(std::abs(left[i]), 4096) << i;
}

// Covers stereo and mono at the same rising ratio, a second input rate, and one falling rate.
INSTANTIATE_TEST_SUITE_P(Rates, AudioResamplerBurst,
                         ::testing::Values(BurstCase{2, 48000, 68570}, BurstCase{1, 48000, 68570},
                                           BurstCase{2, 44100, 63000}, BurstCase{2, 48000, 32000}));

// The properties take effect when a factory is called, so clearing them makes creation work again
// within the same process. Leaving them set would also break tests that run later in it.
TEST(AudioEffectStandIns, PropertiesMakeTheFactoriesFail) {
    platform::setProperty(platform::kSrcUnavailableProperty, "1");
    platform::setProperty(platform::kVspUnavailableProperty, "1");
    platform::setProperty(platform::kAudioResamplerUnavailableProperty, "1");
    EXPECT_EQ(Brimtone_SRC384_Factory::Create(), nullptr);
    EXPECT_EQ(Brimtone_VSP_Factory::Create(), nullptr);
    EXPECT_EQ(android::AudioResampler::create(AUDIO_FORMAT_PCM_16_BIT, 2, 68570), nullptr);
    platform::clearProperty(platform::kSrcUnavailableProperty);
    platform::clearProperty(platform::kVspUnavailableProperty);
    platform::clearProperty(platform::kAudioResamplerUnavailableProperty);
    Src src(Brimtone_SRC384_Factory::Create());
    EXPECT_NE(src, nullptr);
}

}  // namespace

}  // namespace audio_effect_test
