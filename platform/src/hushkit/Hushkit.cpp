// Stands in for the imported source-separation engine: deterministic and model-free. separate copies the mix into
// the voice output and silence into the six others. The scans cut the 48 kHz stereo float input into windows of
// 100 ms and class every window whose RMS level reaches -40 dBFS by the frequency its zero crossings give: below
// 1 kHz "Voice" (0), below 4 kHz "Music" (1), else "Noise" (5); the speaker scan ("SS", and "ALL") gives voice
// windows to "Speaker_0" (6) below 300 Hz, else to "Speaker_1" (7). Windows of one class that follow each other
// in time make one span (seconds); silence finds no class. Each speaker found has one embedding: the normalised
// autocorrelation of its windows at lags 1 to 256. A scan after a finished one starts afresh; reset forgets it.
// The property cutline.hushkit.unavailable makes create return null. The property cutline.hushkit.latency
// (interleaved samples, default 0) gives it a real engine's latency: the first separation after a reset or seek
// gives that many samples fewer, each later one gives back the samples held before, and drain gives the held
// samples.
#define LOG_TAG "Hushkit"
#include <cutils/properties.h>
#include <hushkit/Hushkit.h>
#include <hushkit/HushkitProperties.h>
#include <hushkit/HushkitTestHooks.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int32_t kVersion = 1 * 1000000 + 0 * 1000 + 0;
constexpr int32_t kNoClasses = -1;

constexpr double kWindowSeconds = 0.1;
constexpr float kActiveRms = 0.01f;  // -40 dBFS
constexpr double kMusicFromHz = 1000.0;
constexpr double kNoiseFromHz = 4000.0;
constexpr double kSecondSpeakerFromHz = 300.0;
constexpr double kSpanJoinSeconds = 1e-4;
constexpr int kEmbeddingLags = 256;
constexpr int kEmbeddingFrames = 1024;  // frames of a window the autocorrelation reads

constexpr EraserContent kVoice = 0;
constexpr EraserContent kMusic = 1;
constexpr EraserContent kNoise = 5;
constexpr EraserContent kSpeaker0 = 6;
constexpr EraserContent kSpeaker1 = 7;
constexpr const char* kClassNames[] = {"Voice", "Music",     "Wind",      "Crowd",        "Nature",
                                       "Noise", "Speaker_0", "Speaker_1", "SpeakerOthers"};

std::mutex& makerLock() {
    static std::mutex lock;
    return lock;
}

std::function<Hushkit*()>& maker() {
    static std::function<Hushkit*()> make;
    return make;
}

// What the scans learnt: spans per class and the summed autocorrelation of each speaker's windows.
class EnergyScan {
public:
    EnergyScan(int sampleRate, int channelCount)
        : mSampleRate(std::max(1, sampleRate)), mChannelCount(std::max(1, channelCount)) {}

    void add(const float* samples, int count, double startSeconds, bool sounds, bool speakers) {
        if (mFinished) reset();
        if (samples == nullptr || count <= 0) return;
        const int frames = count / mChannelCount;
        const int windowFrames = std::max(1, static_cast<int>(mSampleRate * kWindowSeconds));
        for (int first = 0; first < frames; first += windowFrames) {
            const int n = std::min(windowFrames, frames - first);
            classWindow(samples + static_cast<size_t>(first) * mChannelCount, n,
                        startSeconds + static_cast<double>(first) / mSampleRate, sounds, speakers);
        }
        mNextSeconds = startSeconds + static_cast<double>(frames) / mSampleRate;
    }

    void finish() { mFinished = true; }

    void reset() {
        mSpans.clear();
        mSpeakers.clear();
        mNextSeconds = 0.0;
        mFinished = false;
    }

    double nextSeconds() const { return mFinished ? 0.0 : mNextSeconds; }

    std::vector<EraserContent> classes() const {
        std::vector<EraserContent> out;
        for (const auto& entry : mSpans) out.push_back(entry.first);
        return out;
    }

    std::vector<TimeLine> spans(EraserContent content) const {
        const auto found = mSpans.find(content);
        return found == mSpans.end() ? std::vector<TimeLine>() : found->second;
    }

    std::vector<EmbeddingVector> embeddings() const {
        std::vector<EmbeddingVector> out;
        for (const auto& entry : mSpeakers) {
            EmbeddingVector v;
            const Speaker& s = entry.second;
            for (int k = 0; k < kEmbeddingLags; ++k) {
                v.values[k] = static_cast<float>(s.correlation[static_cast<size_t>(k)] / s.windows);
            }
            v.count = kEmbeddingLags;
            out.push_back(v);
        }
        return out;
    }

private:
    struct Speaker {
        std::vector<double> correlation = std::vector<double>(kEmbeddingLags, 0.0);
        int windows = 0;
    };

    void classWindow(const float* frames, int n, double start, bool sounds, bool speakers) {
        double energy = 0.0;
        int crossings = 0;
        float previous = 0.0f;
        mMono.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < mChannelCount; ++c) {
                const float x = frames[static_cast<size_t>(i) * mChannelCount + c];
                energy += static_cast<double>(x) * x;
                sum += x;
            }
            const float mono = sum / static_cast<float>(mChannelCount);
            if (i > 0 && (mono < 0.0f) != (previous < 0.0f)) ++crossings;
            previous = mono;
            mMono[static_cast<size_t>(i)] = mono;
        }
        const double rms = std::sqrt(energy / (static_cast<double>(n) * mChannelCount));
        if (rms < kActiveRms) return;
        const double seconds = static_cast<double>(n) / mSampleRate;
        const double hz = crossings / 2.0 / seconds;
        const EraserContent sound = hz < kMusicFromHz ? kVoice : (hz < kNoiseFromHz ? kMusic : kNoise);
        const double end = start + seconds;
        if (sounds) addSpan(sound, start, end);
        if (speakers && sound == kVoice) {
            const EraserContent speaker = hz < kSecondSpeakerFromHz ? kSpeaker0 : kSpeaker1;
            addSpan(speaker, start, end);
            addCorrelation(mSpeakers[speaker]);
        }
    }

    void addSpan(EraserContent content, double start, double end) {
        std::vector<TimeLine>& spans = mSpans[content];
        if (!spans.empty() && std::fabs(spans.back().end - start) < kSpanJoinSeconds) {
            spans.back().end = static_cast<float>(end);
            return;
        }
        TimeLine span;
        span.name = kClassNames[content];
        span.start = static_cast<float>(start);
        span.end = static_cast<float>(end);
        spans.push_back(span);
    }

    void addCorrelation(Speaker& speaker) {
        const int n = std::min(static_cast<int>(mMono.size()), kEmbeddingFrames);
        double zero = 0.0;
        for (int i = 0; i < n; ++i) zero += static_cast<double>(mMono[static_cast<size_t>(i)]) * mMono[static_cast<size_t>(i)];
        if (zero <= 0.0) return;
        for (int k = 1; k <= kEmbeddingLags; ++k) {
            double r = 0.0;
            for (int i = 0; i + k < n; ++i) {
                r += static_cast<double>(mMono[static_cast<size_t>(i)]) * mMono[static_cast<size_t>(i + k)];
            }
            speaker.correlation[static_cast<size_t>(k - 1)] += r / zero;
        }
        ++speaker.windows;
    }

    const int mSampleRate;
    const int mChannelCount;
    std::map<EraserContent, std::vector<TimeLine>> mSpans;
    std::map<EraserContent, Speaker> mSpeakers;
    std::vector<float> mMono;
    double mNextSeconds = 0.0;
    bool mFinished = false;
};

class StandInHushkit : public Hushkit {
public:
    StandInHushkit(int sampleRate, int channelCount, int32_t latency)
        : mScan(sampleRate, channelCount), mLatency(std::max(0, latency)) {
        mHeld.reserve(static_cast<size_t>(mLatency));
        mNext.reserve(static_cast<size_t>(mLatency));
    }

    int32_t getVersion() override { return kVersion; }
    int32_t setConfig(const int32_t* /*config*/) override { return 0; }
    int32_t reset() override {
        mHeld.clear();
        mScan.reset();
        return 0;
    }
    int32_t scanAll(float* samples, int count, long timeMs) override {
        mScan.add(samples, count, static_cast<double>(timeMs) / 1000.0, true, true);
        return 0;
    }
    int32_t scanMss(float* samples, int count, long timeMs) override {
        mScan.add(samples, count, static_cast<double>(timeMs) / 1000.0, true, false);
        return 0;
    }
    // The speaker scan is given no time: its blocks follow each other.
    int32_t scanSs(float* samples, int count, int /*flag*/) override {
        mScan.add(samples, count, mScan.nextSeconds(), false, true);
        return 0;
    }
    int32_t calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs) override {
        fillDurationMs = durationMs;
        intervalMs = durationMs;
        return 0;
    }
    int32_t finishScanAll() override { return finish(); }
    int32_t finishScanMss() override { return finish(); }
    int32_t finishScanSs() override { return finish(); }
    int32_t getClasses(std::vector<EraserContent>& classes) override {
        classes = mScan.classes();
        return classes.empty() ? kNoClasses : 0;
    }
    int32_t getTimeLine(EraserContent content, std::vector<TimeLine>& timeLines) override {
        timeLines = mScan.spans(content);
        return 0;
    }
    int32_t getSpeakerEmbeddings(std::vector<EmbeddingVector>& embeddings) override {
        embeddings = mScan.embeddings();
        return 0;
    }
    int32_t setSpeakerEmbeddings(const std::vector<EmbeddingVector>& /*embeddings*/) override { return 0; }
    int32_t seek(int /*position*/) override {
        mHeld.clear();
        return 0;
    }

    int32_t separate(const float* in, int count, float* voice, float* music, float* wind, float* others,
                     float* speaker0, float* speaker1, float* speakerOthers) override {
        if (in == nullptr || count <= 0) return 0;
        // The delay line: what was held, then the input but its last samples, which are held in turn.
        const size_t held = mHeld.size();
        const size_t total = held + static_cast<size_t>(count);
        const size_t keep = std::min(total, static_cast<size_t>(mLatency));
        const size_t n = total - keep;
        if (voice != nullptr) {
            const size_t fromHeld = std::min(held, n);
            if (fromHeld > 0) std::memcpy(voice, mHeld.data(), fromHeld * sizeof(float));
            if (n > fromHeld) std::memcpy(voice + fromHeld, in, (n - fromHeld) * sizeof(float));
        }
        mNext.clear();
        for (size_t i = n; i < total; ++i) mNext.push_back(i < held ? mHeld[i] : in[i - held]);
        mHeld.swap(mNext);
        for (float* out : {music, wind, others, speaker0, speaker1, speakerOthers}) {
            if (out != nullptr) std::memset(out, 0, n * sizeof(float));
        }
        return static_cast<int32_t>(n);
    }

    int32_t drain(float* voice, float* music, float* wind, float* others, float* speaker0, float* speaker1,
                  float* speakerOthers) override {
        const size_t n = mHeld.size();
        if (voice != nullptr && n > 0) std::memcpy(voice, mHeld.data(), n * sizeof(float));
        for (float* out : {music, wind, others, speaker0, speaker1, speakerOthers}) {
            if (out != nullptr) std::memset(out, 0, n * sizeof(float));
        }
        mHeld.clear();
        return static_cast<int32_t>(n);
    }
    int32_t getLatency(int /*channelCount*/) override { return mLatency; }

private:
    int32_t finish() {
        mScan.finish();
        return 0;
    }

    EnergyScan mScan;
    const int32_t mLatency;
    std::vector<float> mHeld;
    std::vector<float> mNext;
};

}  // namespace

namespace platform {

void setHushkitMaker(std::function<Hushkit*()> make) {
    std::lock_guard<std::mutex> lock(makerLock());
    maker() = std::move(make);
}

}  // namespace platform

Hushkit* HushkitFactory::create(const std::string& /*modelPath*/, int sampleRate, int channelCount) {
    std::function<Hushkit*()> make;
    {
        std::lock_guard<std::mutex> lock(makerLock());
        make = maker();
    }
    if (make) return make();
    if (property_get_bool(platform::kHushkitUnavailableProperty, 0)) return nullptr;
    return new StandInHushkit(sampleRate, channelCount, property_get_int32(platform::kHushkitLatencyProperty, 0));
}

void HushkitFactory::destroy(Hushkit* engine) { delete engine; }
