// Stands in for the platform's audio resampler: a windowed-sinc polyphase filter of 2 × kHalfTaps input frames on
// 16-bit mono or stereo input, written as stereo Q4.27 with the volume applied and added into the caller's block.
// Output frame k is the input at time k × in ÷ out − kHalfTaps frames: the filter's own delay, and no more, so a
// call yields exactly the frames asked for as soon as the input up to that time is there. After n input frames in
// total it can give ⌈n × out ÷ in⌉ frames. Input is pulled only as far as the frames asked for need it. The
// property cutline.media.audio_resampler_unavailable makes create return null.
#define LOG_TAG "AudioResampler"
#include <audioeffect/AudioEffectProperties.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <media/AudioResampler.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace android {

namespace {

constexpr int kOutChannels = 2;
constexpr double kQ427PerSample = 4096.0;  // a 16-bit sample shifted into 4.27 fixed point
constexpr int kHalfTaps = 16;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 256;            // coefficient rows per input frame, interpolated between
constexpr double kKaiserBeta = 8.0;     // about 80 dB stop band
constexpr double kPassFraction = 0.86;  // cut-off, as a fraction of the lower rate's Nyquist frequency

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 32; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

class SincAudioResampler : public AudioResampler {
public:
    SincAudioResampler(int channels, int32_t outRate) : mChannels(channels), mOutRate(outRate) {}

    void setSampleRate(int32_t inSampleRate) override {
        mInRate = inSampleRate;
        mOutFrames = 0;
        mFirstFrame = -kTaps;
        mInput.assign(static_cast<size_t>(kTaps * mChannels), 0.0f);  // the silence before the stream
        if (inSampleRate > 0) makeTable();
    }

    void setVolume(float left, float right) override {
        mLeft = left;
        mRight = right;
    }

    size_t resample(int32_t* out, size_t outFrameCount, AudioBufferProvider* provider) override {
        if (mInRate <= 0 || out == nullptr || outFrameCount == 0) return 0;
        size_t produced = 0;
        for (; produced < outFrameCount; ++produced) {
            const uint64_t position = mOutFrames * static_cast<uint64_t>(mInRate);
            const int64_t last = static_cast<int64_t>(position / static_cast<uint64_t>(mOutRate));
            bool more = true;
            while (more && last >= inputEnd()) more = pull(provider, outFrameCount - produced);
            if (!more) break;
            const double fraction = static_cast<double>(position % static_cast<uint64_t>(mOutRate)) / mOutRate;
            float l = 0, r = 0;
            filter(last, fraction, &l, &r);
            out[kOutChannels * produced] += static_cast<int32_t>(std::lround(l * mLeft * kQ427PerSample));
            out[kOutChannels * produced + 1] += static_cast<int32_t>(std::lround(r * mRight * kQ427PerSample));
            ++mOutFrames;
        }
        return produced;
    }

private:
    int64_t inputEnd() const { return mFirstFrame + static_cast<int64_t>(mInput.size()) / mChannels; }

    // Coefficient m of phase p weighs input frame (last − m) for the output at last + p ÷ kPhases: the kernel at
    // p ÷ kPhases − kHalfTaps + m. Each row sums to 1.
    void makeTable() {
        const double cutoff = kPassFraction * std::min(1.0, static_cast<double>(mOutRate) / mInRate);
        mTable.assign(static_cast<size_t>((kPhases + 1) * kTaps), 0.0f);
        const double norm = besselI0(kKaiserBeta);
        for (int p = 0; p <= kPhases; ++p) {
            double row[kTaps], sum = 0;
            for (int m = 0; m < kTaps; ++m) {
                const double t = static_cast<double>(p) / kPhases - kHalfTaps + m;
                const double u = t / kHalfTaps;
                const double window =
                    std::fabs(u) >= 1.0 ? 0.0 : besselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / norm;
                const double x = M_PI * cutoff * t;
                row[m] = window * (x == 0.0 ? 1.0 : std::sin(x) / x);
                sum += row[m];
            }
            for (int m = 0; m < kTaps; ++m) {
                mTable[static_cast<size_t>(p * kTaps + m)] = static_cast<float>(row[m] / sum);
            }
        }
    }

    void filter(int64_t last, double fraction, float* l, float* r) const {
        const double phase = fraction * kPhases;
        const int p = std::min(kPhases - 1, static_cast<int>(phase));
        const float between = static_cast<float>(phase - p);
        const float* a = mTable.data() + p * kTaps;
        const float* b = a + kTaps;
        const float* x = mInput.data() + (last - mFirstFrame) * mChannels;
        float sl = 0, sr = 0;
        for (int m = 0; m < kTaps; ++m, x -= mChannels) {
            const float c = a[m] + (b[m] - a[m]) * between;
            sl += c * x[0];
            sr += c * x[mChannels - 1];
        }
        *l = sl;
        *r = sr;
    }

    // Drops what no later output reaches, then takes the provider's next buffer, asking for what `outFrames` more
    // outputs need. False when the provider has none.
    bool pull(AudioBufferProvider* provider, size_t outFrames) {
        if (provider == nullptr) return false;
        const int64_t oldest = static_cast<int64_t>(mOutFrames * static_cast<uint64_t>(mInRate) /
                                                    static_cast<uint64_t>(mOutRate)) - (kTaps - 1);
        if (oldest > mFirstFrame) {
            mInput.erase(mInput.begin(), mInput.begin() + (oldest - mFirstFrame) * mChannels);
            mFirstFrame = oldest;
        }
        const uint64_t lastNeeded =
            (mOutFrames + outFrames - 1) * static_cast<uint64_t>(mInRate) / static_cast<uint64_t>(mOutRate);
        AudioBufferProvider::Buffer buffer;
        buffer.frameCount =
            static_cast<size_t>(std::max<int64_t>(1, static_cast<int64_t>(lastNeeded) + 1 - inputEnd()));
        if (provider->getNextBuffer(&buffer) != 0 || buffer.raw == nullptr || buffer.frameCount == 0) return false;
        const int16_t* samples = static_cast<const int16_t*>(buffer.raw);
        mInput.insert(mInput.end(), samples, samples + buffer.frameCount * static_cast<size_t>(mChannels));
        provider->releaseBuffer(&buffer);
        return true;
    }

    int mChannels;
    int32_t mOutRate;
    int32_t mInRate = 0;
    float mLeft = 1.0f;
    float mRight = 1.0f;
    uint64_t mOutFrames = 0;    // output frames given since the stream began
    int64_t mFirstFrame = 0;    // the input frame mInput starts with (negative: the silence before the stream)
    std::vector<float> mInput;  // interleaved input frames from mFirstFrame on
    std::vector<float> mTable;  // (kPhases + 1) rows of kTaps coefficients
};

}  // namespace

AudioResampler* AudioResampler::create(audio_format_t format, int inChannelCount, int32_t sampleRate,
                                       src_quality /*quality*/) {
    if (property_get_bool(platform::kAudioResamplerUnavailableProperty, 0)) return nullptr;
    if (format != AUDIO_FORMAT_PCM_16_BIT || inChannelCount < 1 || inChannelCount > 2 || sampleRate <= 0) {
        ALOGE("create: unsupported format %d, channels %d, rate %d", format, inChannelCount, sampleRate);
        return nullptr;
    }
    return new SincAudioResampler(inChannelCount, sampleRate);
}

}  // namespace android
