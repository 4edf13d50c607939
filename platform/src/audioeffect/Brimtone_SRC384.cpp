// Stands in for the device's closed sample-rate converter: libsoxr in streaming mode behind the library's interface.
// The converter's delay is trimmed: output frame k is input time k × in ÷ out. `convert` hands out what the filter
// has finished, at most the call's input's worth (the filter lags by about a block, some ⌈max(1, out ÷ in) × 1024⌉
// output frames), and `drain` exactly the rest, so a stream's total is ⌊input × out ÷ in⌋.
// Packed 24-bit input is widened to 32 bits and 8.24 input scaled to 32 bits first. The property cutline.audioeffect.src_unavailable makes Create
// return null.
#define LOG_TAG "Brimtone_SRC384"
#include <audioeffect/AudioEffectProperties.h>
#include <audioeffect/Brimtone_SRC384.h>
#include <cutils/properties.h>
#include <log/log.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ExactCountResampler.h"

namespace {

constexpr int kRates[] = {8000,  11025, 12000, 16000,  22050,  24000,  32000,  44100,  48000,
                          64000, 88200, 96000, 128000, 176400, 192000, 256000, 352800, 384000};
constexpr int kRateCodes = static_cast<int>(sizeof(kRates) / sizeof(kRates[0]));

enum BitWidth { k16 = 0, kPacked24 = 1, k32 = 2, kFloat = 3, k8_24 = 4 };

class SoxrConverter : public Brimtone_SRC384_Interface {
public:
    int init(int outRateCode, int inRateCode, int channelCount, int outBitWidthCode, int inBitWidthCode) override {
        if (outRateCode < 0 || outRateCode >= kRateCodes || inRateCode < 0 || inRateCode >= kRateCodes) {
            ALOGE("init: unsupported rate code in %d out %d", inRateCode, outRateCode);
            return -1;
        }
        if (outBitWidthCode != k16 || inBitWidthCode < k16 || inBitWidthCode > k8_24 || channelCount < 1) {
            ALOGE("init: unsupported bit width in %d out %d or channels %d", inBitWidthCode, outBitWidthCode,
                  channelCount);
            return -1;
        }
        mWidth = static_cast<BitWidth>(inBitWidthCode);
        mChannels = channelCount;
        const soxr_datatype_t type =
            mWidth == k16 ? SOXR_INT16_I : (mWidth == kFloat ? SOXR_FLOAT32_I : SOXR_INT32_I);
        const bool opened =
            mStream.open(kRates[inRateCode], kRates[outRateCode], static_cast<uint32_t>(channelCount), type);
        return opened ? 0 : -1;
    }

    int convert(void* out, const void* in, int inFrames) override {
        if (!mStream.isOpen() || inFrames < 0) return 0;
        const void* samples = in;
        if (mWidth == kPacked24 || mWidth == k8_24) samples = widen(in, static_cast<size_t>(inFrames));
        // The caller's buffer holds what the input is worth.
        return static_cast<int>(mStream.process(samples, static_cast<size_t>(inFrames), static_cast<int16_t*>(out),
                                                SIZE_MAX));
    }

    int drain(void* out, int maxOutFrames) override {
        if (!mStream.isOpen() || maxOutFrames < 0) return 0;
        return static_cast<int>(mStream.drain(static_cast<int16_t*>(out), static_cast<size_t>(maxOutFrames)));
    }

private:
    // 32-bit samples of packed 24-bit or 8.24 input.
    const void* widen(const void* in, size_t frames) {
        const size_t samples = frames * static_cast<size_t>(mChannels);
        if (mWide.size() < samples) mWide.resize(samples);
        const uint8_t* p = static_cast<const uint8_t*>(in);
        for (size_t i = 0; i < samples; ++i) {
            if (mWidth == kPacked24) {
                const uint32_t v = static_cast<uint32_t>(p[3 * i]) << 8 | static_cast<uint32_t>(p[3 * i + 1]) << 16 |
                                   static_cast<uint32_t>(p[3 * i + 2]) << 24;
                mWide[i] = static_cast<int32_t>(v);
            } else {
                int32_t v;
                memcpy(&v, p + 4 * i, sizeof(v));
                // 8.24: 1.0 is 1 << 24; values beyond ±1.0 saturate.
                const int64_t scaled = static_cast<int64_t>(v) * 128;
                mWide[i] = static_cast<int32_t>(std::clamp<int64_t>(scaled, INT32_MIN, INT32_MAX));
            }
        }
        return mWide.data();
    }

    platform::ExactCountResampler mStream;
    BitWidth mWidth = k16;
    int mChannels = 2;
    std::vector<int32_t> mWide;
};

}  // namespace

Brimtone_SRC384_Interface* Brimtone_SRC384_Factory::Create() {
    if (property_get_bool(platform::kSrcUnavailableProperty, 0)) return nullptr;
    return new SoxrConverter();
}

void Brimtone_SRC384_Factory::Destroy(Brimtone_SRC384_Interface* object) {
    delete object;
}
