// The Java VM holder against a real OpenJDK VM embedded in this process. A process can create one VM
// only, and destroying it is final: the VM tests live together here and the shutdown test comes last.
#include "ZUUtils/JavaVmHelper.h"

#include <gtest/gtest.h>
#include <platform/LogCapture.h>
#include <utils/Thread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <unistd.h>

#include "MessageTestUtil.h"
#include "support/JavaVmStart.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"

namespace java_vm_helper_test {

using ZUUtils::JavaVmHelper;

namespace {

constexpr auto kShutdownTimeout = std::chrono::seconds(60);

std::atomic<bool> gVmDestroyed{false};

JavaVM* testVm() {
    static JavaVM* vm = [] {
        return testsupport::startJavaVm({"-Xmx64m"});
    }();
    return vm;
}

// Live Java threads, as java.lang.Thread.activeCount() sees them.
jint activeJavaThreads(JNIEnv* env) {
    jclass threadClass = env->FindClass("java/lang/Thread");
    jmethodID activeCount = env->GetStaticMethodID(threadClass, "activeCount", "()I");
    jint count = env->CallStaticIntMethod(threadClass, activeCount);
    env->DeleteLocalRef(threadClass);
    return count;
}

class JavaVmHelperThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (gVmDestroyed) GTEST_SKIP() << "the process's VM was shut down by an earlier test";
        mVm = testVm();
        ASSERT_NE(mVm, nullptr);
        JavaVmHelper::setJavaVM(mVm);
        ASSERT_EQ(mVm->GetEnv(reinterpret_cast<void**>(&mEnv), JNI_VERSION_1_4), JNI_OK);  // the creating thread
    }
    JavaVM* mVm = nullptr;
    JNIEnv* mEnv = nullptr;
};

TEST(JavaVmHelperNoVmThreads, WithoutAVmNothingIsAttached) {
    JavaVmHelper::setJavaVM(nullptr);
    platform::ScopedLogCapture log;
    auto result = std::async(std::launch::async, [] {
        return JavaVmHelper::getJNIEnv() == nullptr && JavaVmHelper::attachCurrentThread() == nullptr &&
               JavaVmHelper::detachCurrentThread();
    });
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(log.contains("ZuFramework", "[ZU Framework] getJNIEnv JavaVM is nullptr"));
    EXPECT_FALSE(JavaVmHelper::clearJavaExceptionIfThrown(nullptr));
}

TEST_F(JavaVmHelperThreads, AttachesOnceReusesAndDetachesAtThreadExit) {
    const jint before = activeJavaThreads(mEnv);
    JNIEnv* seenInside = nullptr;
    jint countInside = 0;
    std::thread worker([&] {
        JNIEnv* first = JavaVmHelper::getJNIEnv();
        JNIEnv* again = JavaVmHelper::getJNIEnv();
        JNIEnv* current = nullptr;
        mVm->GetEnv(reinterpret_cast<void**>(&current), JNI_VERSION_1_4);
        if (first != nullptr && first == again && first == current) seenInside = first;
        if (seenInside) countInside = activeJavaThreads(seenInside);
    });
    worker.join();
    ASSERT_NE(seenInside, nullptr);
    EXPECT_EQ(countInside, before + 1);
    // Detached when the thread ended, without a call of its own.
    EXPECT_TRUE(testsupport::waitUntil([&] { return activeJavaThreads(mEnv) == before; }));
}

TEST_F(JavaVmHelperThreads, ExplicitAttachAndDetach) {
    bool ok = false;
    std::thread worker([&] {
        JNIEnv* env = JavaVmHelper::attachCurrentThread();
        JNIEnv* current = nullptr;
        bool attached = env != nullptr && mVm->GetEnv(reinterpret_cast<void**>(&current), JNI_VERSION_1_4) == JNI_OK &&
                        current == env;
        bool detached = !JavaVmHelper::detachCurrentThread();
        ok = attached && detached &&
             mVm->GetEnv(reinterpret_cast<void**>(&current), JNI_VERSION_1_4) == JNI_EDETACHED;
    });
    worker.join();
    EXPECT_TRUE(ok);
}

TEST_F(JavaVmHelperThreads, ClearsAPendingException) {
    EXPECT_FALSE(JavaVmHelper::clearJavaExceptionIfThrown(mEnv));
    jclass runtimeException = mEnv->FindClass("java/lang/IllegalStateException");
    ASSERT_NE(runtimeException, nullptr);
    ASSERT_EQ(mEnv->ThrowNew(runtimeException, "thrown by the test"), 0);
    mEnv->DeleteLocalRef(runtimeException);
    ASSERT_TRUE(mEnv->ExceptionCheck());
    EXPECT_TRUE(JavaVmHelper::clearJavaExceptionIfThrown(mEnv));
    EXPECT_FALSE(mEnv->ExceptionCheck());
    EXPECT_FALSE(JavaVmHelper::clearJavaExceptionIfThrown(mEnv));
}

// Java-capable platform threads (and the loopers that run on them) are attached already.
TEST_F(JavaVmHelperThreads, LooperThreadsThatMayCallJavaHaveAnEnvironment) {
    std::atomic<bool> attachedBefore{false};
    std::atomic<bool> sameEnv{false};
    auto handler = std::make_shared<testsupport::RecordingHandler>([&](const std::shared_ptr<VUVurevoruvo::Task>&) {
        JNIEnv* current = nullptr;
        attachedBefore = mVm->GetEnv(reinterpret_cast<void**>(&current), JNI_VERSION_1_4) == JNI_OK;
        sameEnv = current != nullptr && JavaVmHelper::getJNIEnv() == current;
    });
    auto looper = std::make_shared<VUVurevoruvo::Looper>();
    looper->setName("JavaLooper");
    ASSERT_EQ(looper->start(false, true, -2), 0);
    looper->registerHandler(handler);
    ASSERT_EQ(std::make_shared<VUVurevoruvo::Task>(1, handler)->post(0), 0);
    ASSERT_TRUE(handler->waitForCount(1));
    EXPECT_TRUE(attachedBefore);
    EXPECT_TRUE(sameEnv);
    EXPECT_EQ(looper->stop(), 0);
    looper->unregisterHandler(handler->id());
}

// Last: shuts the VM down. A thread that attached through getJNIEnv and ended without detaching must
// not keep DestroyJavaVM waiting.
TEST_F(JavaVmHelperThreads, AThreadEndingAttachedDoesNotBlockShutdown) {
    std::thread worker([] { JavaVmHelper::getJNIEnv(); });
    worker.join();
    // The creating thread leaves first, so that the worker would be the only thread holding the VM.
    ASSERT_EQ(mVm->DetachCurrentThread(), JNI_OK);
    auto done = std::make_shared<std::promise<jint>>();
    std::future<jint> result = done->get_future();
    JavaVM* vm = mVm;
    std::thread([vm, done] { done->set_value(vm->DestroyJavaVM()); }).detach();
    if (result.wait_for(kShutdownTimeout) != std::future_status::ready) {
        fprintf(stderr, "DestroyJavaVM did not return: an attached thread keeps the VM alive\n");
        _exit(1);  // the VM cannot be torn down any more; do not hang the run
    }
    EXPECT_EQ(result.get(), JNI_OK);
    gVmDestroyed = true;
    JavaVmHelper::setJavaVM(nullptr);
}

}  // namespace

}  // namespace java_vm_helper_test
