// Loads the neural-network runtime by path before any test asks for it by name (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class KlevPreload : public ::testing::Environment {
public:
    void SetUp() override {
        mHandle = dlopen(CUTLINE_KLEV_LIBRARY, RTLD_NOW);
        ASSERT_NE(nullptr, mHandle) << dlerror();
    }
    void TearDown() override {
        if (mHandle) dlclose(mHandle);
    }

private:
    void* mHandle = nullptr;
};

const ::testing::Environment* const kPreload = ::testing::AddGlobalTestEnvironment(new KlevPreload);

}  // namespace
