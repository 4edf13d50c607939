// A watch on one platform service's death, through whichever remote-object form the service offers. Moved,
// never copied; destroying a watch that holds a service unregisters it.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/hidl/base/1.0/IBase.h>
#include <binder/IBinder.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace android {

class VfdDeathNotifier {
public:
    class VfdDeathRecipient : public IBinder::DeathRecipient, public hardware::hidl_death_recipient {
    public:
        explicit VfdDeathRecipient(const std::function<void()>& onDeath);
        // The NDK form: enters the process-wide registry under the next cookie.
        VfdDeathRecipient(const std::function<void()>& onDeath, bool ndkForm);

        void binderDied(const wp<IBinder>& who) override;
        void serviceDied(uint64_t cookie, const wp<hidl::base::V1_0::IBase>& who) override;
        static void OnBinderDied(void* cookie);

        uint64_t cookie() const { return mCookie; }
        AIBinder_DeathRecipient* ndkRecipient() const { return mNdkRecipient; }

        // Entries of the NDK registry, for tests.
        static size_t registrySize();

    protected:
        ~VfdDeathRecipient() override;

    private:
        uint64_t mCookie = 0;
        std::function<void()> mOnDeath;
        AIBinder_DeathRecipient* mNdkRecipient = nullptr;
    };

    VfdDeathNotifier(const sp<IBinder>& service, const std::function<void()>& onDeath);
    VfdDeathNotifier(const sp<hidl::base::V1_0::IBase>& service, const std::function<void()>& onDeath);
    VfdDeathNotifier(const ndk::SpAIBinder& service, const std::function<void()>& onDeath);
    VfdDeathNotifier(VfdDeathNotifier&& other) noexcept;
    VfdDeathNotifier& operator=(VfdDeathNotifier&&) = delete;
    VfdDeathNotifier(const VfdDeathNotifier&) = delete;
    VfdDeathNotifier& operator=(const VfdDeathNotifier&) = delete;
    ~VfdDeathNotifier();

    // 0 none (moved from), 1 binder, 2 HIDL, 3 NDK binder.
    int kind() const { return mKind; }

private:
    enum Kind { kNone = 0, kBinder = 1, kHidl = 2, kNdk = 3 };

    int mKind = kNone;
    sp<IBinder> mBinder;
    sp<hidl::base::V1_0::IBase> mHidlBase;
    ndk::SpAIBinder mNdkBinder;
    sp<VfdDeathRecipient> mDeathRecipient;
};

}  // namespace android
