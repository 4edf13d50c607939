// Stands in for the source-separation library's closed multi-source dynamic range control: a plain weighted sum of
// the sources per sample in float, rounded and clipped to 16 bits, delivered behind a fixed delay of 64 stereo
// frames so that callers meet a control that holds samples back. The property cutline.hushkit.drc_unavailable makes
// Create return null.
#define LOG_TAG "DRC_multisource"
#include <cutils/properties.h>
#include <hushkit/DRC_multisource.h>
#include <hushkit/HushkitProperties.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kDelaySamples = 64 * 2;

class DelayedSumDrc : public DRC_multisource {
public:
    DelayedSumDrc() : mHeld(kDelaySamples, 0) {}

    void setSourceVolumes(const std::list<float>& gains) override { mGains.assign(gains.begin(), gains.end()); }

    int processSources(const std::list<int16_t*>& sources, int16_t* out, int samplesPerSource) override {
        if (out == nullptr || samplesPerSource <= 0) return 0;
        // The output is the front of held + new mix, less the last kDelaySamples that stay held.
        const int total = mHeldCount + samplesPerSource;
        const int outCount = std::max(0, total - kDelaySamples);
        const int fromHeld = std::min(mHeldCount, outCount);
        std::memcpy(out, mHeld.data(), static_cast<size_t>(fromHeld) * sizeof(int16_t));
        mHeldCount -= fromHeld;
        std::memmove(mHeld.data(), mHeld.data() + fromHeld, static_cast<size_t>(mHeldCount) * sizeof(int16_t));
        const int fromNew = outCount - fromHeld;
        for (int i = 0; i < samplesPerSource; ++i) {
            const int16_t s = mixAt(sources, i);
            if (i < fromNew) {
                out[fromHeld + i] = s;
            } else {
                mHeld[mHeldCount++] = s;
            }
        }
        return outCount;
    }

    int drainRemaining(int16_t* out) override {
        const int n = out != nullptr ? mHeldCount : 0;
        if (n > 0) std::memcpy(out, mHeld.data(), static_cast<size_t>(n) * sizeof(int16_t));
        mHeldCount = 0;
        return n;
    }

    void resetState() override { mHeldCount = 0; }

    std::string getVersion() override { return "1.0.0-standin"; }

private:
    int16_t mixAt(const std::list<int16_t*>& sources, int i) const {
        float sum = 0.0f;
        size_t k = 0;
        for (const int16_t* source : sources) {
            const float gain = k < mGains.size() ? mGains[k] : 1.0f;
            ++k;
            if (source != nullptr) sum += gain * static_cast<float>(source[i]);
        }
        const float r = std::round(sum);
        return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
    }

    std::vector<float> mGains;
    std::vector<int16_t> mHeld;
    // The line starts empty: the first kDelaySamples inputs fill it before anything comes out.
    int mHeldCount = 0;
};

}  // namespace

std::shared_ptr<DRC_multisource> DRC_multisource_Factory::Create(int /*sampleRate*/, int /*channelCount*/) {
    if (property_get_bool(platform::kDrcMultisourceUnavailableProperty, 0)) return nullptr;
    return std::shared_ptr<DRC_multisource>(new DelayedSumDrc(), [](DRC_multisource* drc) { delete drc; });
}
