/*
 * Exercises LibraryHandler through create(), which loads the image converter library and opens the
 * ION device, and destroy(), which gives both up. The binary defines its own ion_open(), so a flag
 * can make the device open fail while the library load still succeeds. One test runs without a
 * converter present; the fixture tests first load one by path so that create() can find it.
 * Results are read from the return value, the descriptor, the weak library handle and the captured
 * log.
 */
#include "ROVivazevazo/Common/LibraryHandler.h"

#include <gtest/gtest.h>

#include <android/log.h>
#include <dlfcn.h>
#include <atomic>
#include <cerrno>

#include "platform/LogCapture.h"

namespace {
std::atomic<bool> gFailIonOpen{false};
}  // namespace

// Interposes the platform's ION device open for this test binary: fails on request, else forwards.
extern "C" int ion_open() {
    // ENODEV is 19 on Linux, which is why IonFailureIsReported expects "error -19" in the log.
    if (gFailIonOpen.load()) return -ENODEV;
    // RTLD_NEXT searches past this binary's own definition; a default lookup would find this
    // function again and recurse. The static keeps the result, so the lookup runs once.
    static const auto real = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "ion_open"));
    return real();
}

namespace ROVivazevazo {
namespace library_handler_test {
namespace {

size_t errorLines(const platform::ScopedLogCapture& logs, const char* tag) {
    size_t n = 0;
    for (const platform::LogLine& l : logs.lines()) n += l.tag == tag && l.priority >= ANDROID_LOG_ERROR;
    return n;
}

TEST(LibraryHandler, AbsentLibraryFailsCleanlyWithoutIon) {
    LibraryHandler handler({});
    platform::ScopedLogCapture logs;
    EXPECT_FALSE(handler.create());
    EXPECT_EQ(1u, errorLines(logs, "LibraryHandler"));
    EXPECT_TRUE(logs.containsSubstring(
        "LibraryHandler", "[ZU M/M] create libImageFormatConverter_system.so dlopen failed !!!  error = "));
    EXPECT_TRUE(logs.containsSubstring("LibraryHandler", "libImageFormatConverter_system.so: cannot open shared object"));
    EXPECT_EQ(-1, handler.getIonDeviceFd());
    // The shared record exists even though dlopen failed, so a successful lock() does not prove
    // that the library is loaded; lib->handle does.
    auto lib = handler.getHandle().lock();
    ASSERT_NE(nullptr, lib);
    EXPECT_EQ(nullptr, lib->handle);
    logs.clear();
    handler.destroy();
    // destroy() still passes the unopened descriptor -1 to ion_close, and -9 is -EBADF.
    EXPECT_TRUE(logs.contains("LibraryHandler", "[ZU M/M] destroy ion_close error -9"));
    EXPECT_TRUE(handler.getHandle().expired());
}

// The test build's converter is loaded by path first; the engine's load by name then finds it.
class LibraryHandlerWithConverter : public ::testing::Test {
protected:
    void SetUp() override {
        mPreloaded = dlopen(CUTLINE_TEST_HDR_CONVERTER, RTLD_NOW);
        ASSERT_NE(nullptr, mPreloaded) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp fails, so the handle may be null here.
        if (mPreloaded) dlclose(mPreloaded);
    }
    void* mPreloaded = nullptr;
};

TEST_F(LibraryHandlerWithConverter, ResolvesTheEntryPointsAndOpensIon) {
    LibraryHandler handler({});
    ASSERT_TRUE(handler.create());
    auto lib = handler.getHandle().lock();
    ASSERT_NE(nullptr, lib);
    EXPECT_NE(nullptr, lib->handle);
    EXPECT_NE(nullptr, lib->init);
    EXPECT_NE(nullptr, lib->deinit);
    EXPECT_NE(nullptr, lib->convert);
    EXPECT_GE(handler.getIonDeviceFd(), 0);
    platform::ScopedLogCapture logs;
    handler.destroy();
    EXPECT_EQ(0u, errorLines(logs, "LibraryHandler"));
    EXPECT_EQ(-1, handler.getIonDeviceFd());
    EXPECT_TRUE(handler.getHandle().expired());
}

TEST_F(LibraryHandlerWithConverter, IonFailureIsReported) {
    LibraryHandler handler({});
    platform::ScopedLogCapture logs;
    gFailIonOpen = true;
    const bool created = handler.create();
    // The flag is shared by the whole process, so it is reset before any assertion can leave the
    // test early.
    gFailIonOpen = false;
    EXPECT_FALSE(created);
    EXPECT_TRUE(logs.contains("LibraryHandler", "[ZU M/M] create ion_open error -19"));
    EXPECT_EQ(-1, handler.getIonDeviceFd());
    ASSERT_NE(nullptr, handler.getHandle().lock());
    EXPECT_NE(nullptr, handler.getHandle().lock()->convert);  // the library itself stays usable
}

}  // namespace
}  // namespace library_handler_test
}  // namespace ROVivazevazo
