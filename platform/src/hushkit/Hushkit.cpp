// Stands in for the imported source-separation engine: deterministic and model-free. separate copies the mix into
// the voice output and silence into the six others; scans, configuration and embeddings succeed and keep nothing,
// so no class is ever found. The property cutline.hushkit.unavailable makes create return null. The property
// cutline.hushkit.latency (interleaved samples, default 0) gives it a real engine's latency: the first separation
// after a reset or seek gives that many samples fewer, each later one gives back the samples held before, and
// drain gives the held samples.
#define LOG_TAG "Hushkit"
#include <cutils/properties.h>
#include <hushkit/Hushkit.h>
#include <hushkit/HushkitProperties.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVersion = 1 * 1000000 + 0 * 1000 + 0;
constexpr int32_t kNoClasses = -1;

class CopyVoiceHushkit : public Hushkit {
public:
    explicit CopyVoiceHushkit(int32_t latency) : mLatency(std::max(0, latency)) {
        mHeld.reserve(static_cast<size_t>(mLatency));
        mNext.reserve(static_cast<size_t>(mLatency));
    }

    int32_t getVersion() override { return kVersion; }
    int32_t setConfig(const int32_t* /*config*/) override { return 0; }
    int32_t reset() override {
        mHeld.clear();
        return 0;
    }
    int32_t scanAll(float* /*samples*/, int /*count*/, long /*timeMs*/) override { return 0; }
    int32_t scanMss(float* /*samples*/, int /*count*/, long /*timeMs*/) override { return 0; }
    int32_t scanSs(float* /*samples*/, int /*count*/, int /*flag*/) override { return 0; }
    int32_t calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs) override {
        fillDurationMs = durationMs;
        intervalMs = durationMs;
        return 0;
    }
    int32_t finishScanAll() override { return 0; }
    int32_t finishScanMss() override { return 0; }
    int32_t finishScanSs() override { return 0; }
    int32_t getClasses(std::vector<EraserContent>& /*classes*/) override { return kNoClasses; }
    int32_t getTimeLine(EraserContent /*content*/, std::vector<TimeLine>& /*timeLines*/) override { return 0; }
    int32_t getSpeakerEmbeddings(std::vector<EmbeddingVector>& /*embeddings*/) override { return 0; }
    int32_t setSpeakerEmbeddings(const std::vector<EmbeddingVector>& /*embeddings*/) override { return 0; }
    int32_t seek(int /*position*/) override { return reset(); }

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
    const int32_t mLatency;
    std::vector<float> mHeld;
    std::vector<float> mNext;
};

}  // namespace

Hushkit* HushkitFactory::create(const std::string& /*modelPath*/, int /*sampleRate*/, int /*channelCount*/) {
    if (property_get_bool(platform::kHushkitUnavailableProperty, 0)) return nullptr;
    return new CopyVoiceHushkit(property_get_int32(platform::kHushkitLatencyProperty, 0));
}

void HushkitFactory::destroy(Hushkit* engine) { delete engine; }
