// Runs a callback when a remote service dies and withdraws the registration on destruction. Each
// constructor keeps one form of service handle, notes its kind and links a recipient to it; the
// destructor switches on that kind to unlink the same pair. Binder and HIDL call the recipient
// object itself, whereas the NDK returns a bare cookie, which OnBinderDied turns back into a
// recipient through a locked registry. A move hands the registration on and leaves the source with
// nothing to unlink.
#define LOG_TAG "VfdDeathNotifier"
#include "VfdDeathNotifier.h"

#include <log/log.h>

namespace android {

namespace {

// The NDK calls back with a plain cookie: cookies map to their recipients here. Made once and never destroyed:
// looper threads still running at exit drop their recipients after the exit handlers have run.
struct RecipientRegistry {
    std::mutex lock;
    // The references are weak, because a strong one would keep each recipient alive and its
    // destructor, which removes the entry, would never run.
    std::map<uint64_t, wp<VfdDeathNotifier::VfdDeathRecipient>> recipients;
    // Counts up from 0 and does not go back, so a late notice for an old cookie does not find a
    // newer recipient.
    uint64_t nextCookie = 0;
};

RecipientRegistry& registry() {
    static RecipientRegistry* const sRecipientRegistry = new RecipientRegistry;
    return *sRecipientRegistry;
}

}  // namespace

// Leaves mNdkRecipient null, so this form has no registry entry and its destructor has nothing to
// undo.
VfdDeathNotifier::VfdDeathRecipient::VfdDeathRecipient(const std::function<void()>& onDeath) : mOnDeath(onDeath) {}

VfdDeathNotifier::VfdDeathRecipient::VfdDeathRecipient(const std::function<void()>& onDeath, bool ndkForm)
    : mOnDeath(onDeath) {
    if (!ndkForm) return;
    mNdkRecipient = AIBinder_DeathRecipient_new(&VfdDeathRecipient::OnBinderDied);
    RecipientRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    // Taken under the lock, so two recipients made at the same time get different cookies.
    mCookie = r.nextCookie++;
    // A weak reference may be made before the first strong one; the watch takes that at once.
    r.recipients[mCookie] = wp<VfdDeathRecipient>(this);
}

VfdDeathNotifier::VfdDeathRecipient::~VfdDeathRecipient() {
    if (mNdkRecipient != nullptr) {
        {
            RecipientRegistry& r = registry();
            std::lock_guard<std::mutex> lock(r.lock);
            // Erasing a cookie that OnBinderDied has already removed does nothing.
            r.recipients.erase(mCookie);
        }
        AIBinder_DeathRecipient_delete(mNdkRecipient);
    }
}

void VfdDeathNotifier::VfdDeathRecipient::binderDied(const wp<IBinder>&) {
    ALOGW("binderDied");
    // Calling an empty std::function would throw, hence the test.
    if (mOnDeath) mOnDeath();
}

void VfdDeathNotifier::VfdDeathRecipient::serviceDied(uint64_t, const wp<hidl::base::V1_0::IBase>&) {
    ALOGW("binderDied");
    if (mOnDeath) mOnDeath();
}

void VfdDeathNotifier::VfdDeathRecipient::OnBinderDied(void* cookie) {
    // Declared outside the locked block on purpose: if this turns out to be the last strong
    // reference, the destructor runs when it goes, and that takes the registry lock itself.
    sp<VfdDeathRecipient> recipient;
    {
        RecipientRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.lock);
        auto it = r.recipients.find(reinterpret_cast<uintptr_t>(cookie));
        // The recipient is already destroyed, or its one notice has been handled.
        if (it == r.recipients.end()) return;
        recipient = it->second.promote();
        // Removing the entry means that a cookie fires at most once.
        r.recipients.erase(it);
    }
    // Promotion fails when the last strong reference is gone but the destructor has not yet erased
    // the entry. The callback runs after the lock is released, so it may create or destroy other
    // watches.
    if (recipient != nullptr) {
        ALOGI("Notifying VfdDeathRecipient from OnBinderDied.");
        if (recipient->mOnDeath) recipient->mOnDeath();
    } else {
        ALOGI("Tried to notify VfdDeathRecipient from OnBinderDied but could not promote.");
    }
}

size_t VfdDeathNotifier::VfdDeathRecipient::registrySize() {
    RecipientRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.lock);
    return r.recipients.size();
}

VfdDeathNotifier::VfdDeathNotifier(const sp<IBinder>& service, const std::function<void()>& onDeath)
    : mKind(kBinder), mBinder(service), mDeathRecipient(new VfdDeathRecipient(onDeath)) {
    // A null service gives a watch that never fires. mDeathRecipient keeps the recipient alive as
    // long as the watch.
    if (mBinder != nullptr) mBinder->linkToDeath(mDeathRecipient);
}

VfdDeathNotifier::VfdDeathNotifier(const sp<hidl::base::V1_0::IBase>& service, const std::function<void()>& onDeath)
    : mKind(kHidl), mHidlBase(service), mDeathRecipient(new VfdDeathRecipient(onDeath)) {
    if (mHidlBase != nullptr) mHidlBase->linkToDeath(mDeathRecipient, 0);
}

VfdDeathNotifier::VfdDeathNotifier(const ndk::SpAIBinder& service, const std::function<void()>& onDeath)
    : mKind(kNdk), mNdkBinder(service), mDeathRecipient(new VfdDeathRecipient(onDeath, true)) {
    // The destructor must pass the same recipient and cookie, since the NDK matches a registration
    // by both.
    AIBinder_linkToDeath(mNdkBinder.get(), mDeathRecipient->ndkRecipient(),
                         reinterpret_cast<void*>(static_cast<uintptr_t>(mDeathRecipient->cookie())));
}

VfdDeathNotifier::VfdDeathNotifier(VfdDeathNotifier&& other) noexcept
    : mKind(other.mKind),
      mBinder(std::move(other.mBinder)),
      mHidlBase(std::move(other.mHidlBase)),
      mNdkBinder(std::move(other.mNdkBinder)),
      mDeathRecipient(std::move(other.mDeathRecipient)) {
    // Moving an int leaves it unchanged, so it is cleared by hand; otherwise both objects would
    // try to unlink.
    other.mKind = kNone;
}

VfdDeathNotifier::~VfdDeathNotifier() {
    // Unlinking happens in the body, while the members still hold the service and the recipient.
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
