// Stands in for the device's closed variable-speed processor: Sonic (speed changed, pitch kept) on interleaved
// 16-bit stereo, state kept across calls; one call gives at most kMaxOutputFrames, Sonic keeps the rest. The
// property cutline.audioeffect.vsp_unavailable makes Create return null.
#define LOG_TAG "Brimtone_VSP"
#include <audioeffect/AudioEffectProperties.h>
#include <audioeffect/Brimtone_VSP.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <sonic.h>

namespace {

constexpr int kChannels = 2;

class SonicVsp : public Brimtone_VSP_Interface {
public:
    ~SonicVsp() override {
        if (mStream != nullptr) sonicDestroyStream(mStream);
    }

    int init(int sampleRate, int /*flags*/) override {
        if (mStream != nullptr) sonicDestroyStream(mStream);
        mStream = sampleRate > 0 ? sonicCreateStream(sampleRate, kChannels) : nullptr;
        if (mStream == nullptr) return -1;
        sonicSetSpeed(mStream, mSpeed);
        return 0;
    }

    int setSpeed(float speed) override {
        if (!(speed > 0)) return -1;
        mSpeed = speed;
        if (mStream != nullptr) sonicSetSpeed(mStream, speed);
        return 0;
    }

    int reserved() override { return 0; }

    int process(void* out, const void* in, int inFrames) override {
        if (mStream == nullptr) return 0;
        if (inFrames > 0 &&
            sonicWriteShortToStream(mStream, static_cast<short*>(const_cast<void*>(in)), inFrames) != 1) {
            ALOGE("sonicWriteShortToStream failed");
            return 0;
        }
        return sonicReadShortFromStream(mStream, static_cast<short*>(out), kMaxOutputFrames);
    }

    int drain(void* out, int maxOutFrames) override {
        if (mStream == nullptr || maxOutFrames <= 0) return 0;
        sonicFlushStream(mStream);
        return sonicReadShortFromStream(mStream, static_cast<short*>(out), maxOutFrames);
    }

private:
    sonicStream mStream = nullptr;
    float mSpeed = 1.0f;
};

}  // namespace

Brimtone_VSP_Interface* Brimtone_VSP_Factory::Create() {
    if (property_get_bool(platform::kVspUnavailableProperty, 0)) return nullptr;
    return new SonicVsp();
}

void Brimtone_VSP_Factory::Destroy(Brimtone_VSP_Interface* object) {
    delete object;
}
