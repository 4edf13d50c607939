// Death watches of the frame decoder on the registry's fake services.
#include "VfdDeathNotifier.h"

#include <gtest/gtest.h>
#include <codec2/hidl/client.h>
#include <platform/LogCapture.h>
#include <platform/ServiceRegistry.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "AsyncVideoFrameDecoder.h"
#include "FrameDecoderDoubles.h"

namespace thumbdrive_test {
namespace {

using platform::ServiceRegistry;
using Recipient = VfdDeathNotifier::VfdDeathRecipient;

// The registry is one object shared by the tests of this process. It is reset on both sides of a
// test, so a service killed, removed or added in one test is not seen by the next. A reset
// registry already holds "media.extractor", which the tests look up without adding it.
class DeathWatch : public ::testing::Test {
protected:
    void SetUp() override { ServiceRegistry::get().reset(); }
    void TearDown() override { ServiceRegistry::get().reset(); }
};

// The two flags of a codec2 entry say whether the service has a HIDL base and an AIDL base. The
// watches field counts the decoder's notifiers, the extractor's included, while ndkWatches counts
// only those that add an entry to the recipient registry.
struct WatchCase {
    const char* name;
    bool omx;
    std::vector<ServiceRegistry::Codec2Service> codec2;
    size_t watches;
    size_t ndkWatches;
};

class DeathWatchTable : public DeathWatch, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(DeathWatchTable, WatchesEachServiceOnce) {
    const WatchCase& c = GetParam();
    if (c.omx) ServiceRegistry::get().addOmxService();
    ServiceRegistry::get().setCodec2Services(c.codec2);
    // The recipient registry is shared by all decoders in the process, so the test compares
    // differences from this size and not absolute counts.
    const size_t ndkBefore = Recipient::registrySize();
    sp<AsyncVideoFrameDecoder> decoder = new AsyncVideoFrameDecoder;
    platform::ScopedLogCapture log;
    ASSERT_EQ(decoder->setDeathNotifiers(), OK);
    EXPECT_EQ(decoder->deathNotifierCount(), c.watches);
    EXPECT_EQ(Recipient::registrySize() - ndkBefore, c.ndkWatches);
    // A missing OMX service is only logged: the call above still returned OK. The log line must
    // appear exactly in the rows without OMX.
    EXPECT_EQ(log.contains("AsyncVideoFrameDecoder", "OMX service is not available"), !c.omx);
    // A second prepare adds nothing.
    ASSERT_EQ(decoder->setDeathNotifiers(), OK);
    EXPECT_EQ(decoder->deathNotifierCount(), c.watches);
    // This drops the test's reference to the decoder. Its notifiers must go with it and take their
    // registry entries along, which brings the size back to the starting value.
    decoder.clear();
    EXPECT_EQ(Recipient::registrySize(), ndkBefore);
}

// Mixed adds up as extractor 1, OMX 1, "a" through HIDL 1 and "b" through AIDL 1, which makes 4;
// "c" has no base and is skipped. Only "b" is an NDK watch, so ndkWatches is 1. A service with
// both bases is watched once, through HIDL, and so adds no NDK entry.
INSTANTIATE_TEST_SUITE_P(
        Cases, DeathWatchTable,
        ::testing::Values(WatchCase{"ExtractorOnly", false, {}, 1, 0},
                          WatchCase{"WithOmx", true, {}, 2, 0},
                          WatchCase{"Codec2BothBasesThroughHidl", false, {{"c2.both", true, true}}, 2, 0},
                          WatchCase{"Codec2AidlOnly", false, {{"c2.aidl", false, true}}, 2, 1},
                          WatchCase{"Codec2NeitherSkipped", true, {{"c2.none", false, false}}, 2, 0},
                          WatchCase{"Mixed", true, {{"a", true, false}, {"b", false, true}, {"c", false, false}}, 4,
                                    1}),
        [](const ::testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// The extractor is required, unlike OMX. Without it the call fails with INT32_MIN and the decoder
// holds no watch at all, although an OMX service is there to be watched.
TEST_F(DeathWatch, NoExtractorServiceLeavesNoWatch) {
    ServiceRegistry::get().remove("media.extractor");
    ServiceRegistry::get().addOmxService();
    sp<AsyncVideoFrameDecoder> decoder = new AsyncVideoFrameDecoder;
    platform::ScopedLogCapture log;
    EXPECT_EQ(decoder->setDeathNotifiers(), INT32_MIN);
    EXPECT_EQ(decoder->deathNotifierCount(), 0u);
    EXPECT_TRUE(log.contains("AsyncVideoFrameDecoder", "extractor service not available"));
}

TEST_F(DeathWatch, EachFormDeliversItsDeathOnce) {
    ServiceRegistry::get().setCodec2Services({{"c2.hidl", true, false}, {"c2.aidl", false, true}});
    ServiceRegistry::get().addOmxService();
    // The callbacks hold this counter by reference, so it is declared before the watches: locals
    // are destroyed in reverse order, and the watches go first.
    std::atomic<int> deaths{0};
    std::vector<VfdDeathNotifier> watches;
    watches.emplace_back(ServiceRegistry::get().findService("media.extractor"), [&] { ++deaths; });
    watches.emplace_back(ServiceRegistry::get().findOmxService(), [&] { ++deaths; });
    for (const auto& client : Codec2Client::CreateFromAllServices()) {
        // HIDL is tried first, the same preference the table expects of the decoder. The AIDL base
        // is used only when there is no HIDL base.
        if (client->getHidlBase() != nullptr) watches.emplace_back(client->getHidlBase(), [&] { ++deaths; });
        else watches.emplace_back(client->getAidlBase(), [&] { ++deaths; });
    }
    // Indexes 0 and 1 are the extractor and OMX, so 2 and 3 are the codec2 clients. The check
    // relies on the clients coming in the order the services were set.
    EXPECT_EQ(watches[2].kind(), 2);
    EXPECT_EQ(watches[3].kind(), 3);
    platform::ScopedLogCapture log;
    for (const char* name : {"media.extractor", platform::kOmxServiceName, "c2.hidl", "c2.aidl"}) {
        EXPECT_TRUE(ServiceRegistry::get().kill(name)) << name;
        EXPECT_FALSE(ServiceRegistry::get().kill(name)) << name;  // gone once dead
    }
    // The deaths have to be delivered before the counter and the log are read. Four services died
    // once each and the second kill of each was refused, so the count must be exactly 4.
    ServiceRegistry::get().waitForDeaths();
    EXPECT_EQ(deaths.load(), 4);
    EXPECT_TRUE(log.contains("VfdDeathNotifier", "Notifying VfdDeathRecipient from OnBinderDied."));
    EXPECT_TRUE(log.contains("VfdDeathNotifier", "binderDied"));
}

TEST_F(DeathWatch, NdkDeathForAGoneRecipientDoesNothing) {
    std::atomic<int> deaths{0};
    sp<Recipient> recipient = new Recipient([&] { ++deaths; }, true);
    const uint64_t cookie = recipient->cookie();
    // This drops the only strong reference, so the cookie now names a recipient that is gone.
    // Delivering a death with it must run no callback.
    recipient.clear();
    Recipient::OnBinderDied(reinterpret_cast<void*>(static_cast<uintptr_t>(cookie)));
    EXPECT_EQ(deaths.load(), 0);

    sp<Recipient> live = new Recipient([&] { ++deaths; }, true);
    void* liveCookie = reinterpret_cast<void*>(static_cast<uintptr_t>(live->cookie()));
    Recipient::OnBinderDied(liveCookie);
    Recipient::OnBinderDied(liveCookie);  // delivered at most once
    EXPECT_EQ(deaths.load(), 1);
}

TEST_F(DeathWatch, DestroyingAWatchUnlinksIt) {
    std::atomic<int> deaths{0};
    {
        VfdDeathNotifier watch(ServiceRegistry::get().findService("media.extractor"), [&] { ++deaths; });
        // The move hands the watch over: the source falls back to kind 0 and the new object has
        // kind 1. Both are destroyed at the end of this block, before the service is killed.
        VfdDeathNotifier moved(std::move(watch));
        EXPECT_EQ(watch.kind(), 0);
        EXPECT_EQ(moved.kind(), 1);
    }
    // The kill must succeed, since it shows that the service was still alive after the block.
    // Otherwise a count of 0 would prove nothing about unlinking.
    ASSERT_TRUE(ServiceRegistry::get().kill("media.extractor"));
    ServiceRegistry::get().waitForDeaths();
    EXPECT_EQ(deaths.load(), 0);
}

// The services are changed between the two decoders, so the first holds one NDK entry and the
// second holds none. Dropping the second must leave the size at before + 1; only dropping the
// first may bring it back to before.
TEST_F(DeathWatch, OtherDecodersKeepTheirNdkEntries) {
    ServiceRegistry::get().setCodec2Services({{"c2.aidl", false, true}});
    const size_t before = Recipient::registrySize();
    sp<AsyncVideoFrameDecoder> withNdk = new AsyncVideoFrameDecoder;
    ASSERT_EQ(withNdk->setDeathNotifiers(), OK);
    ServiceRegistry::get().setCodec2Services({{"c2.hidl", true, false}});
    sp<AsyncVideoFrameDecoder> withoutNdk = new AsyncVideoFrameDecoder;
    ASSERT_EQ(withoutNdk->setDeathNotifiers(), OK);
    EXPECT_EQ(Recipient::registrySize(), before + 1);
    withoutNdk.clear();
    EXPECT_EQ(Recipient::registrySize(), before + 1);
    withNdk.clear();
    EXPECT_EQ(Recipient::registrySize(), before);
}

// A looper thread of the frame decoder may still drop its watches while the process exits: the registry of NDK
// watches outlives the exit handlers. The child exits with a thread making and dropping NDK watches.
TEST(DeathWatchThreads, WatchesDroppedWhileTheProcessExits) {
    // In this style the child runs the test binary anew up to this statement instead of continuing
    // from a plain fork, which matters for a test that deals with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> running{false};
            std::thread([&running] {
                // The loop never ends, so the thread is still at work when the process exits. The
                // flag it holds by reference stays valid, because std::exit does not unwind the
                // stack of its caller.
                for (;;) {
                    // The recipient dies at the end of each pass, so entries are added and removed
                    // continually. The main thread exits only after the first one has been made.
                    sp<Recipient> recipient = new Recipient([] {}, true);
                    running = true;
                }
            }).detach();
            while (!running) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace thumbdrive_test
