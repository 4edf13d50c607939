// Stands in for the platform's service manager, HIDL service lookup, Codec2 service list and binder death
// notification. For real it keeps a name-to-object map in this process ("media.extractor" registered at start)
// and delivers deaths as binder threads do: each registered death once, on a thread of its own, when a test
// kills a service. There are no other processes and no transactions.
#include <platform/ServiceRegistry.h>

#include <android/binder_auto_utils.h>
#include <android/hardware/media/omx/1.0/IOmx.h>
#include <binder/IServiceManager.h>
#include <codec2/hidl/client.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

using android::sp;
using android::wp;

// ---- NDK binder --------------------------------------------------------------------------------------------

struct AIBinder_DeathRecipient {
    AIBinder_DeathRecipient_onBinderDied onDied;
};

// A reference-counted object whose links hold plain recipient pointers without owning them, which
// is why deleting a recipient has to sweep the links of every live binder.
struct AIBinder {
    // Starts at 1 for the creator, whose reference must be passed on or released.
    std::atomic<int32_t> refs{1};
    struct Link {
        AIBinder_DeathRecipient* recipient;
        void* cookie;
    };
    std::vector<Link> links;  // guarded by ndkLock()
};

namespace {

// Both are made once and never destroyed: threads still running at exit release binders and recipients after
// the exit handlers have run.
std::mutex& ndkLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

// Live NDK binders, so a deleted recipient can be unlinked from all of them. Guarded by ndkLock().
std::set<AIBinder*>& ndkBinders() {
    static std::set<AIBinder*>* const binders = new std::set<AIBinder*>;
    return *binders;
}

// The caller receives the first reference; setCodec2Services hands it to an SpAIBinder, which
// releases it.
AIBinder* newNdkBinder() {
    auto* binder = new AIBinder;
    std::lock_guard<std::mutex> lock(ndkLock());
    ndkBinders().insert(binder);
    return binder;
}

// The links are swapped out under the lock, so each fires once, and the callbacks run after it is
// released: a callback that links or unlinks takes the same non-recursive mutex and would
// otherwise deadlock.
void deliverNdkDeath(AIBinder* binder) {
    std::vector<AIBinder::Link> links;
    {
        std::lock_guard<std::mutex> lock(ndkLock());
        links.swap(binder->links);
    }
    for (const AIBinder::Link& link : links) link.recipient->onDied(link.cookie);
}

}  // namespace

extern "C" {

void AIBinder_incStrong(AIBinder* binder) {
    if (binder != nullptr) binder->refs.fetch_add(1, std::memory_order_relaxed);
}

void AIBinder_decStrong(AIBinder* binder) {
    // fetch_sub returns the count before the decrement, so 1 marks the last reference. The
    // acquire-release order makes other threads' earlier writes visible before the delete.
    if (binder == nullptr || binder->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        std::lock_guard<std::mutex> lock(ndkLock());
        // The binder leaves the set before it is freed, so a recipient's deletion walking the set
        // under the lock does not meet a dangling pointer.
        ndkBinders().erase(binder);
    }
    delete binder;
}

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onBinderDied) {
    // deliverNdkDeath calls onDied without a check, so a null callback is refused here.
    if (onBinderDied == nullptr) return nullptr;
    return new AIBinder_DeathRecipient{onBinderDied};
}

// Unlinks the recipient from all live binders first, whatever the cookie, since their links would
// otherwise point at freed memory.
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
    if (recipient == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(ndkLock());
        for (AIBinder* binder : ndkBinders()) {
            auto& links = binder->links;
            links.erase(std::remove_if(links.begin(), links.end(),
                                       [recipient](const AIBinder::Link& l) { return l.recipient == recipient; }),
                        links.end());
        }
    }
    delete recipient;
}

// Duplicates are kept: a pair linked twice is called back twice and needs two unlinks.
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void* cookie) {
    if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
    std::lock_guard<std::mutex> lock(ndkLock());
    binder->links.push_back({recipient, cookie});
    return STATUS_OK;
}

// Recipient and cookie must both match, and only the first such link is removed.
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient, void* cookie) {
    if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
    std::lock_guard<std::mutex> lock(ndkLock());
    auto& links = binder->links;
    auto it = std::find_if(links.begin(), links.end(), [&](const AIBinder::Link& l) {
        return l.recipient == recipient && l.cookie == cookie;
    });
    if (it == links.end()) return STATUS_NAME_NOT_FOUND;
    links.erase(it);
    return STATUS_OK;
}

}  // extern "C"

// ---- HIDL base ---------------------------------------------------------------------------------------------

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// The link holds the recipient weakly, so the caller must keep it alive to hear of the death.
bool IBase::linkToDeath(const sp<hardware::hidl_death_recipient>& recipient, uint64_t cookie) {
    if (recipient == nullptr) return false;
    std::lock_guard<std::mutex> lock(mLinkLock);
    mLinks.push_back({recipient, cookie});
    return true;
}

// Weak links are promoted for the comparison. The cookie plays no part: the first link of this
// recipient goes, and others with different cookies stay.
bool IBase::unlinkToDeath(const sp<hardware::hidl_death_recipient>& recipient) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    auto it = std::find_if(mLinks.begin(), mLinks.end(),
                           [&](const Link& l) { return l.recipient.promote() == recipient; });
    if (it == mLinks.end()) return false;
    mLinks.erase(it);
    return true;
}

// Takes the links out under mLinkLock and calls back without it, so serviceDied may link or unlink
// on this object. Recipients that no longer exist are skipped.
void IBase::deliverDeath() {
    std::vector<Link> links;
    {
        std::lock_guard<std::mutex> lock(mLinkLock);
        links.swap(mLinks);
    }
    for (const Link& link : links) {
        if (sp<hardware::hidl_death_recipient> recipient = link.recipient.promote()) {
            recipient->serviceDied(link.cookie, wp<IBase>(this));
        }
    }
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

// ---- registry ----------------------------------------------------------------------------------------------

namespace platform {

namespace {

constexpr const char* kExtractorServiceName = "media.extractor";

struct OmxService : public android::hardware::media::omx::V1_0::IOmx {};
struct Codec2HidlBase : public android::hidl::base::V1_0::IBase {};

// Either base may be null, depending on which ones the Codec2Service asked for; kill checks each
// before using it.
struct Codec2Entry {
    std::string name;
    sp<android::hidl::base::V1_0::IBase> hidlBase;
    ndk::SpAIBinder aidlBase;
};

}  // namespace

// `lock` guards the service tables and `deathLock` the list of threads. No method holds both at
// once, and neither is held while a thread is joined, because death callbacks may call back into
// the registry.
struct ServiceRegistry::State {
    std::mutex lock;
    std::map<std::string, sp<android::IBinder>> binders;
    sp<android::hardware::media::omx::V1_0::IOmx> omx;
    std::vector<Codec2Entry> codec2;
    std::mutex deathLock;
    std::vector<std::thread> deaths;
};

ServiceRegistry::ServiceRegistry() : mState(new State) {
    mState->binders[kExtractorServiceName] = makeMediaExtractorService();
}

ServiceRegistry& ServiceRegistry::get() {
    // Kept for the process's life: death threads may still look services up during exit.
    static ServiceRegistry* registry = new ServiceRegistry;
    return *registry;
}

void ServiceRegistry::addService(const std::string& name, const sp<android::IBinder>& service) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->binders[name] = service;
}

// A second call replaces the object without delivering deaths to those linked to the old one.
void ServiceRegistry::addOmxService() {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->omx = new OmxService;
}

// Replaces the whole list, and the services dropped this way deliver no deaths. The new entries
// are built before the lock is taken.
void ServiceRegistry::setCodec2Services(const std::vector<Codec2Service>& services) {
    std::vector<Codec2Entry> entries;
    for (const Codec2Service& service : services) {
        Codec2Entry entry{service.name, nullptr, ndk::SpAIBinder()};
        if (service.hidlBase) entry.hidlBase = new Codec2HidlBase;
        if (service.aidlBase) entry.aidlBase = ndk::SpAIBinder(newNdkBinder());
        entries.push_back(std::move(entry));
    }
    std::lock_guard<std::mutex> lock(mState->lock);
    // The old entries end up in `entries`, which is declared before the lock guard and so
    // destroyed after the lock is released.
    mState->codec2.swap(entries);
}

// Gathers everything registered under the name, be it a binder, the OMX service or several Codec2
// entries, and removes it under the lock before one new thread delivers the deaths. A callback
// that looks the name up therefore no longer finds the dead object. Returns false, starting no
// thread, when nothing matched.
bool ServiceRegistry::kill(const std::string& name) {
    std::vector<sp<android::IBinder>> binders;
    std::vector<sp<android::hidl::base::V1_0::IBase>> bases;
    std::vector<ndk::SpAIBinder> ndkBinders;
    {
        std::lock_guard<std::mutex> lock(mState->lock);
        auto it = mState->binders.find(name);
        if (it != mState->binders.end()) {
            binders.push_back(it->second);
            mState->binders.erase(it);
        }
        if (name == kOmxServiceName && mState->omx != nullptr) {
            bases.push_back(mState->omx);
            mState->omx.clear();
        }
        auto& codec2 = mState->codec2;
        for (auto entry = codec2.begin(); entry != codec2.end();) {
            if (entry->name != name) {
                ++entry;
                continue;
            }
            if (entry->hidlBase != nullptr) bases.push_back(entry->hidlBase);
            if (entry->aidlBase.get() != nullptr) ndkBinders.push_back(entry->aidlBase);
            entry = codec2.erase(entry);
        }
    }
    if (binders.empty() && bases.empty() && ndkBinders.empty()) return false;
    // The captured copies are strong references, which keep the objects alive until delivery ends
    // although the registry has already let them go.
    std::thread delivery([binders, bases, ndkBinders] {
        for (const auto& binder : binders) {
            // addService accepts any IBinder, but only a ServiceBinder has deaths to deliver;
            // others just disappear from the map.
            if (auto* service = dynamic_cast<ServiceBinder*>(binder.get())) service->deliverDeath();
        }
        for (const auto& base : bases) base->deliverDeath();
        for (const auto& binder : ndkBinders) deliverNdkDeath(binder.get());
    });
    std::lock_guard<std::mutex> lock(mState->deathLock);
    // Destroying a thread that is still joinable ends the process, so it is kept here until
    // waitForDeaths joins it.
    mState->deaths.push_back(std::move(delivery));
    return true;
}

// Matches names as kill does, but tells no recipient.
void ServiceRegistry::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->binders.erase(name);
    if (name == kOmxServiceName) mState->omx.clear();
    auto& codec2 = mState->codec2;
    codec2.erase(std::remove_if(codec2.begin(), codec2.end(), [&](const Codec2Entry& e) { return e.name == name; }),
                 codec2.end());
}

// Must not be called from a death callback, where the thread could end up joining itself.
void ServiceRegistry::waitForDeaths() {
    std::vector<std::thread> deaths;
    {
        std::lock_guard<std::mutex> lock(mState->deathLock);
        // Swapping the list out lets the joins run without deathLock, which a callback needs if it
        // kills another service. A thread added meanwhile waits for the next call.
        deaths.swap(mState->deaths);
    }
    for (std::thread& thread : deaths) thread.join();
}

void ServiceRegistry::reset() {
    // This comes before the lock is taken: a running callback may need that lock for a lookup, and
    // joining it while holding the lock would deadlock.
    waitForDeaths();
    std::lock_guard<std::mutex> lock(mState->lock);
    mState->binders.clear();
    mState->binders[kExtractorServiceName] = makeMediaExtractorService();
    mState->omx.clear();
    mState->codec2.clear();
}

// The cookie and flags are ignored, and the recipient is held weakly, so linking does not keep it
// alive.
android::status_t ServiceBinder::linkToDeath(const sp<DeathRecipient>& recipient, void*, uint32_t) {
    if (recipient == nullptr) return android::BAD_VALUE;
    std::lock_guard<std::mutex> lock(mLinkLock);
    mLinks.push_back(recipient);
    return android::OK;
}

android::status_t ServiceBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void*, uint32_t,
                                               wp<DeathRecipient>* outRecipient) {
    std::lock_guard<std::mutex> lock(mLinkLock);
    // Compares weak pointers without promoting them and removes only the first match of a
    // recipient linked more than once.
    auto it = std::find(mLinks.begin(), mLinks.end(), recipient);
    if (it == mLinks.end()) return android::NAME_NOT_FOUND;
    // Copied out before the erase, which invalidates the iterator.
    if (outRecipient != nullptr) *outRecipient = *it;
    mLinks.erase(it);
    return android::OK;
}

// Same pattern as IBase::deliverDeath: emptying mLinks under the lock makes each link fire at most
// once, and binderDied runs with the lock free.
void ServiceBinder::deliverDeath() {
    std::vector<wp<DeathRecipient>> links;
    {
        std::lock_guard<std::mutex> lock(mLinkLock);
        links.swap(mLinks);
    }
    for (const auto& link : links) {
        if (sp<DeathRecipient> recipient = link.promote()) recipient->binderDied(wp<android::IBinder>(this));
    }
}

sp<android::IBinder> ServiceRegistry::findService(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mState->lock);
    auto it = mState->binders.find(name);
    return it != mState->binders.end() ? it->second : nullptr;
}

sp<android::hidl::base::V1_0::IBase> ServiceRegistry::findOmxService() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    return mState->omx;
}

// Makes new clients on each call but passes them the registry's own base objects, the same ones on
// which kill delivers deaths.
std::vector<std::shared_ptr<android::Codec2Client>> ServiceRegistry::codec2Clients() const {
    std::lock_guard<std::mutex> lock(mState->lock);
    std::vector<std::shared_ptr<android::Codec2Client>> clients;
    for (const Codec2Entry& entry : mState->codec2) {
        clients.push_back(std::make_shared<android::Codec2Client>(entry.name, entry.hidlBase, entry.aidlBase));
    }
    return clients;
}

namespace {

// Keeps no state of its own: each lookup goes to the registry, so services added or killed later
// are seen at once.
class RegistryServiceManager : public android::IServiceManager {
public:
    sp<android::IBinder> checkService(const android::String8& name) const override {
        return ServiceRegistry::get().findService(name.c_str());
    }
};

}  // namespace

}  // namespace platform

namespace android {

sp<IServiceManager> defaultServiceManager() {
    static sp<IServiceManager> manager = new platform::RegistryServiceManager;
    return manager;
}

std::vector<std::shared_ptr<Codec2Client>> Codec2Client::CreateFromAllServices() {
    return platform::ServiceRegistry::get().codec2Clients();
}

namespace hardware {
namespace media {
namespace omx {
namespace V1_0 {

// Only the instance "default" exists.
sp<IOmx> IOmx::getService(const std::string& instance) {
    if (instance != "default") return nullptr;
    sp<hidl::base::V1_0::IBase> base = platform::ServiceRegistry::get().findOmxService();
    // The downcast holds because the registry's omx field is typed as IOmx, and a null base stays
    // null. `base` keeps the object alive until the returned pointer has its own reference.
    return static_cast<IOmx*>(base.get());
}

}  // namespace V1_0
}  // namespace omx
}  // namespace media
}  // namespace hardware
}  // namespace android
