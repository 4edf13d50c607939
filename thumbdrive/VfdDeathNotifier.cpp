#define LOG_TAG "VfdDeathNotifier"
#include "VfdDeathNotifier.h"

#include <log/log.h>

namespace android {

namespace {

// The NDK calls back with a plain cookie: cookies map to their recipients here.
std::mutex sRegistryLock;
std::map<uint64_t, wp<VfdDeathNotifier::VfdDeathRecipient>> sRecipientRegistry;
uint64_t sNextCookie = 0;

}  // namespace

VfdDeathNotifier::VfdDeathRecipient::VfdDeathRecipient(const std::function<void()>& onDeath) : mOnDeath(onDeath) {}

VfdDeathNotifier::VfdDeathRecipient::VfdDeathRecipient(const std::function<void()>& onDeath, bool ndkForm)
    : mOnDeath(onDeath) {
    if (!ndkForm) return;
    mNdkRecipient = AIBinder_DeathRecipient_new(&VfdDeathRecipient::OnBinderDied);
    std::lock_guard<std::mutex> lock(sRegistryLock);
    mCookie = sNextCookie++;
    // A weak reference may be made before the first strong one; the watch takes that at once.
    sRecipientRegistry[mCookie] = wp<VfdDeathRecipient>(this);
}

VfdDeathNotifier::VfdDeathRecipient::~VfdDeathRecipient() {
    if (mNdkRecipient != nullptr) {
        {
            std::lock_guard<std::mutex> lock(sRegistryLock);
            sRecipientRegistry.erase(mCookie);
        }
        AIBinder_DeathRecipient_delete(mNdkRecipient);
    }
}

void VfdDeathNotifier::VfdDeathRecipient::binderDied(const wp<IBinder>&) {
    ALOGW("binderDied");
    if (mOnDeath) mOnDeath();
}

void VfdDeathNotifier::VfdDeathRecipient::serviceDied(uint64_t, const wp<hidl::base::V1_0::IBase>&) {
    ALOGW("binderDied");
    if (mOnDeath) mOnDeath();
}

void VfdDeathNotifier::VfdDeathRecipient::OnBinderDied(void* cookie) {
    sp<VfdDeathRecipient> recipient;
    {
        std::lock_guard<std::mutex> lock(sRegistryLock);
        auto it = sRecipientRegistry.find(reinterpret_cast<uintptr_t>(cookie));
        if (it == sRecipientRegistry.end()) return;
        recipient = it->second.promote();
        sRecipientRegistry.erase(it);
    }
    if (recipient != nullptr) {
        ALOGI("Notifying VfdDeathRecipient from OnBinderDied.");
        if (recipient->mOnDeath) recipient->mOnDeath();
    } else {
        ALOGI("Tried to notify VfdDeathRecipient from OnBinderDied but could not promote.");
    }
}

size_t VfdDeathNotifier::VfdDeathRecipient::registrySize() {
    std::lock_guard<std::mutex> lock(sRegistryLock);
    return sRecipientRegistry.size();
}

VfdDeathNotifier::VfdDeathNotifier(const sp<IBinder>& service, const std::function<void()>& onDeath)
    : mKind(kBinder), mBinder(service), mDeathRecipient(new VfdDeathRecipient(onDeath)) {
    if (mBinder != nullptr) mBinder->linkToDeath(mDeathRecipient);
}

VfdDeathNotifier::VfdDeathNotifier(const sp<hidl::base::V1_0::IBase>& service, const std::function<void()>& onDeath)
    : mKind(kHidl), mHidlBase(service), mDeathRecipient(new VfdDeathRecipient(onDeath)) {
    if (mHidlBase != nullptr) mHidlBase->linkToDeath(mDeathRecipient, 0);
}

VfdDeathNotifier::VfdDeathNotifier(const ndk::SpAIBinder& service, const std::function<void()>& onDeath)
    : mKind(kNdk), mNdkBinder(service), mDeathRecipient(new VfdDeathRecipient(onDeath, true)) {
    AIBinder_linkToDeath(mNdkBinder.get(), mDeathRecipient->ndkRecipient(),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(mDeathRecipient->cookie())));
}

VfdDeathNotifier::VfdDeathNotifier(VfdDeathNotifier&& other) noexcept
    : mKind(other.mKind),
      mBinder(std::move(other.mBinder)),
      mHidlBase(std::move(other.mHidlBase)),
      mNdkBinder(std::move(other.mNdkBinder)),
      mDeathRecipient(std::move(other.mDeathRecipient)) {
    other.mKind = kNone;
}

VfdDeathNotifier::~VfdDeathNotifier() {
    switch (mKind) {
        case kNone:
            break;
        case kBinder:
            if (mBinder != nullptr) mBinder->unlinkToDeath(mDeathRecipient);
            break;
        case kHidl:
            if (mHidlBase != nullptr) mHidlBase->unlinkToDeath(mDeathRecipient);
            break;
        case kNdk:
            AIBinder_unlinkToDeath(mNdkBinder.get(), mDeathRecipient->ndkRecipient(),
                                   reinterpret_cast<void*>(static_cast<uintptr_t>(mDeathRecipient->cookie())));
            break;
        default:
            ALOGE("Corrupted service type during destruction.");
            break;
    }
}

}  // namespace android
