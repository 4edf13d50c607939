// releaseFramework against a native still running on another thread: the edit-model root must outlive every
// holder of the controller.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Jni/NativeInterface.h"
#include "ZuFrameworkController.h"
#include "editmodel/LayerGroup.h"
#include "editmodel/ZuCoreContext.h"
#include "support/TestSupport.h"

namespace release_framework_test {

namespace {

using ZUFramework::ZuFrameworkController;

constexpr int64_t kMarkMs = 777;

// A mark in the edit model: a fresh root has a layer group of duration 0.
void markEditModel() { ZUCore::ZuCoreContext::getInstance()->getLayerGroup()->setTotalDuration(kMarkMs); }
bool editModelMarked() { return ZUCore::ZuCoreContext::getInstance()->getLayerGroup()->getTotalDuration() == kMarkMs; }

TEST(ReleaseFrameworkThreads, KeepsTheEditModelUntilTheLastControllerHolderIsDone) {
    markEditModel();
    ZuFrameworkController::createInstance(nullptr);
    // A native in flight on another thread: it holds its own copy of the controller.
    std::shared_ptr<ZuFrameworkController> held = ZuFrameworkController::getInstance();
    ASSERT_TRUE(held);

    auto released = std::async(std::launch::async, [] {
        Java_com_korvane_morpa_External_NativeInterface_releaseFramework(nullptr, nullptr);
    });
    // The singleton is emptied at once; the edit model must stay while the copy is held.
    ASSERT_TRUE(testsupport::waitUntil([] { return !ZuFrameworkController::getInstance(); }));
    EXPECT_TRUE(editModelMarked());
    EXPECT_NE(released.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    held.reset();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    released.get();
    EXPECT_FALSE(editModelMarked());
    ZUCore::ZuCoreContext::release();
}

TEST(ReleaseFrameworkThreads, WithNothingCreatedStillReleasesTheEditModel) {
    markEditModel();
    Java_com_korvane_morpa_External_NativeInterface_releaseFramework(nullptr, nullptr);
    EXPECT_FALSE(editModelMarked());
    ZUCore::ZuCoreContext::release();
}

}  // namespace

}  // namespace release_framework_test
