// The in-process registry behind the platform's service lookups, with test hooks that remove services and
// make them die.
#pragma once

#include <binder/IBinder.h>
#include <android/hidl/base/1.0/IBase.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace android {
class Codec2Client;
}

namespace platform {

// The name under which the HIDL OMX service "default" is registered (and killed).
constexpr const char* kOmxServiceName = "android.hardware.media.omx@1.0::IOmx/default";

class ServiceRegistry {
public:
    static ServiceRegistry& get();

    // Binder services for defaultServiceManager(). "media.extractor" is registered at start.
    void addService(const std::string& name, const android::sp<android::IBinder>& service);
    // Adds the HIDL OMX service (absent at start).
    void addOmxService();

    // The Codec2 services that Codec2Client::CreateFromAllServices() gives (none at start).
    struct Codec2Service {
        std::string name;
        bool hidlBase;
        bool aidlBase;
    };
    void setCodec2Services(const std::vector<Codec2Service>& services);

    // Makes every service of that name (binder, HIDL and NDK forms) die: each registered death is delivered once,
    // on a thread of its own, and the service leaves the registry. False when no service had that name.
    bool kill(const std::string& name);
    // Takes the service out of the registry without a death.
    void remove(const std::string& name);
    // Waits for the deliveries of earlier kill calls.
    void waitForDeaths();
    // Back to the start: only "media.extractor"; waits for deliveries first.
    void reset();

    // Lookups behind the platform's calls.
    android::sp<android::IBinder> findService(const std::string& name) const;
    android::sp<android::hidl::base::V1_0::IBase> findOmxService() const;
    std::vector<std::shared_ptr<android::Codec2Client>> codec2Clients() const;

private:
    ServiceRegistry();
    struct State;
    State* mState;
};

// A new stand-in "media.extractor" service, as the registry registers at start.
android::sp<android::IBinder> makeMediaExtractorService();

// A remote binder object of the registry: link-to-death works on it.
class ServiceBinder : public android::IBinder {
public:
    android::status_t linkToDeath(const android::sp<DeathRecipient>& recipient, void* cookie = nullptr,
                                  uint32_t flags = 0) override;
    android::status_t unlinkToDeath(const android::wp<DeathRecipient>& recipient, void* cookie = nullptr,
                                    uint32_t flags = 0, android::wp<DeathRecipient>* outRecipient = nullptr) override;
    void deliverDeath();

private:
    std::mutex mLinkLock;
    std::vector<android::wp<DeathRecipient>> mLinks;
};

}  // namespace platform
