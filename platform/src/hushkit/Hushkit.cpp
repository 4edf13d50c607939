// Stands in for the imported source-separation engine: deterministic and model-free. separate copies the mix into
// the voice output and silence into the six others, with the input's sample count; no latency and nothing to
// drain; scans, configuration and embeddings succeed and keep nothing, so no class is ever found. The property
// cutline.hushkit.unavailable makes create return null.
#define LOG_TAG "Hushkit"
#include <cutils/properties.h>
#include <hushkit/Hushkit.h>
#include <hushkit/HushkitProperties.h>

#include <cstring>

namespace {

constexpr int32_t kVersion = 1 * 1000000 + 0 * 1000 + 0;
constexpr int32_t kNoClasses = -1;

class CopyVoiceHushkit : public Hushkit {
public:
    int32_t getVersion() override { return kVersion; }
    int32_t setConfig(const int32_t* /*config*/) override { return 0; }
    int32_t reset() override { return 0; }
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
    int32_t seek(int /*position*/) override { return 0; }

    int32_t separate(const float* in, int count, float* voice, float* music, float* wind, float* others,
                     float* speaker0, float* speaker1, float* speakerOthers) override {
        if (in == nullptr || count <= 0) return 0;
        const size_t bytes = static_cast<size_t>(count) * sizeof(float);
        if (voice != nullptr) std::memcpy(voice, in, bytes);
        for (float* out : {music, wind, others, speaker0, speaker1, speakerOthers}) {
            if (out != nullptr) std::memset(out, 0, bytes);
        }
        return count;
    }

    int32_t drain(float*, float*, float*, float*, float*, float*, float*) override { return 0; }
    int32_t getLatency(int /*channelCount*/) override { return 0; }
};

}  // namespace

Hushkit* HushkitFactory::create(const std::string& /*modelPath*/, int /*sampleRate*/, int /*channelCount*/) {
    if (property_get_bool(platform::kHushkitUnavailableProperty, 0)) return nullptr;
    return new CopyVoiceHushkit();
}

void HushkitFactory::destroy(Hushkit* engine) { delete engine; }
