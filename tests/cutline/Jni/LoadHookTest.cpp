// The registration table of the load hook and the load hook itself, against a stand-in JavaVM and JNIEnv whose
// few functions record what the hook asks of them.
#include <gtest/gtest.h>
#include <jni.h>
#include <platform/LogCapture.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Jni/NativeMethods.h"
#include "ZUUtils/JavaVmHelper.h"

namespace load_hook_test {

// C linkage makes this declaration refer to the one global JNI_OnLoad, even though it stands
// inside a namespace. The tests can then call the hook directly, as a VM would on loading the
// library.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

// One expected row. The signature is part of a method's identity: attach appears three times and
// changePortraitVideoFocus twice, told apart only by their parameters.
struct Registration {
    const char* name;
    const char* signature;
};

// The table in registration order, as the Java class declares the methods.
const Registration kExpected[] = {
    {"createFramework", "(Lcom/korvane/morpa/Control/ZUController;)V"},
    {"initializeFramework", "(Landroid/view/Surface;IIIILcom/korvane/morpa/Common/Type/ViewMode;Lcom/korvane/morpa/Common/Type/FrameworkType;)V"},
    {"finalizeFramework", "()V"},
    {"releaseFramework", "()V"},
    {"updateViewport", "(IIII)V"},
    {"create", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"update", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"remove", "(Lcom/korvane/morpa/Common/Type/ElementType;I)V"},
    {"attachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V"},
    {"detachAnimation", "(Lcom/korvane/morpa/Common/Object/Element;I)V"},
    {"clearAnimations", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"cancelAnimation", "()V"},
    {"animate", "()V"},
    {"attach", "(Lcom/korvane/morpa/Common/Object/Element;I)V"},
    {"attach", "(Lcom/korvane/morpa/Common/Object/Element;II)V"},
    {"attach", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V"},
    {"detach", "(Lcom/korvane/morpa/Common/Object/Element;I)V"},
    {"clear", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"swap", "(Lcom/korvane/morpa/Common/Object/Element;II)V"},
    {"seekTo", "(JLcom/korvane/morpa/Common/Type/SeekType;)V"},
    {"show", "()V"},
    {"play", "()V"},
    {"pause", "()V"},
    {"stop", "()V"},
    {"captureLatestFrame", "(II)Landroid/graphics/Bitmap;"},
    {"captureAnimatedFrame", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;"},
    {"captureGlimraFrame", "(Lcom/korvane/morpa/Common/Object/Element;IIII)Landroid/graphics/Bitmap;"},
    {"captureStaticDoodle", "(Lcom/korvane/morpa/Common/Object/Element;II)Landroid/graphics/Bitmap;"},
    {"getCurrentMediaPosition", "()J"},
    {"setExportInfo", "(Lcom/korvane/morpa/Common/Object/ExportInfo;)V"},
    {"setPreviewInfo", "(Lcom/korvane/morpa/Common/Object/PreviewInfo;)V"},
    {"pauseExport", "()J"},
    {"resumeExport", "(J)V"},
    {"getExportPosition", "()J"},
    {"startDoodle", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V"},
    {"drawDoodle", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V"},
    {"finishDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"attachStroke", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/DoodleStroke;)V"},
    {"detachStroke", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"saveDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"loadDoodle", "(Lcom/korvane/morpa/Common/Object/Element;)V"},
    {"setAnalyzeInfo", "(Lcom/korvane/morpa/Common/Object/AnalyzeInfo;)V"},
    {"startAnalyze", "()V"},
    {"stopAnalyze", "()V"},
    {"pauseAnalyze", "()J"},
    {"resumeAnalyze", "(J)V"},
    {"getCurrentAnalyzedPosition", "()J"},
    {"getFrcSupportInfo", "(I)Lcom/korvane/morpa/Common/Object/FrcSupportInfo;"},
    {"changePortraitVideoFocus", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVDetectionInfo;)V"},
    {"changePortraitVideoFocus", "(Lcom/korvane/morpa/Common/Object/Element;II)V"},
    {"changePortraitVideoKeyFrame", "(Lcom/korvane/morpa/Common/Object/Element;Lcom/korvane/morpa/Common/Object/PVKeyFrame;)V"},
    {"changePortraitVideoKeyFrameList", "(Lcom/korvane/morpa/Common/Object/Element;Ljava/util/ArrayList;)V"},
    {"deletePortraitVideoKeyFrame", "(Lcom/korvane/morpa/Common/Object/Element;I)V"},
    {"loadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V"},
    {"unloadAnalyzeSolution", "(Lcom/korvane/morpa/Common/Type/AnalyzeType;)V"}};

TEST(NativeMethodTable, HoldsTheFiftyFiveMethodsInRegistrationOrder) {
    size_t count = 0;
    const JNINativeMethod* methods = ZUFramework::getNativeMethods(&count);
    // Both counts are asserted, not just expected, because the loop below indexes the two tables
    // with the same i and would run past the shorter one.
    ASSERT_EQ(count, ZUFramework::kNativeMethodCount);
    ASSERT_EQ(count, sizeof(kExpected) / sizeof(kExpected[0]));
    // A set drops duplicates, so its size falls below count as soon as two rows point at one
    // function. That catches an overload wired to its sibling's implementation, which the name and
    // signature checks cannot see.
    std::set<void*> functions;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(methods[i].name, kExpected[i].name) << "row " << i;
        EXPECT_STREQ(methods[i].signature, kExpected[i].signature) << "row " << i;
        EXPECT_NE(methods[i].fnPtr, nullptr) << "row " << i;
        functions.insert(methods[i].fnPtr);
    }
    EXPECT_EQ(functions.size(), count) << "two rows share a function";
    // registerListener must not appear in any row; a table holding it would offer the VM a native
    // that this list does not expect.
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STRNE(methods[i].name, "registerListener");
    }
}

// A JavaVM and JNIEnv with just the functions the load hook uses.
struct FakeJni {
    // The JNI tables hold plain function pointers, so the lambdas below cannot capture anything
    // and reach the object through this pointer instead. Only one FakeJni may therefore be alive
    // at a time.
    static FakeJni* current;

    // Value-initialised, so each entry not filled in by the constructor is null. A hook that
    // starts using another JNI function will crash here until that entry is added.
    JNINativeInterface_ envFunctions{};
    JNIEnv_ env{};
    JNIInvokeInterface_ vmFunctions{};
    JavaVM_ vm{};
    // Switches that a test sets after construction and before calling the hook; as they stand, the
    // load succeeds.
    bool getEnvFails = false;
    bool classMissing = false;
    jint registerResult = JNI_OK;
    std::vector<std::string> foundClasses;
    std::vector<std::string> registered;
    int registerCalls = 0;
    // Only its address matters: it serves as a non-null class handle and is never read as a Java
    // object.
    int sentinel = 0;

    FakeJni() {
        current = this;
        vmFunctions.GetEnv = [](JavaVM*, void** env, jint version) -> jint {
            if (current->getEnvFails || version < JNI_VERSION_1_4) return JNI_EVERSION;
            *env = &current->env;
            return JNI_OK;
        };
        // Attaching fails, which leaves GetEnv as the only way to obtain an environment from this
        // VM.
        vmFunctions.AttachCurrentThread = [](JavaVM*, void**, void*) -> jint { return JNI_ERR; };
        vm.functions = &vmFunctions;
        envFunctions.FindClass = [](JNIEnv*, const char* name) -> jclass {
            current->foundClasses.push_back(name);
            // The name is recorded before this choice, so a look-up that finds nothing still shows
            // in foundClasses.
            return current->classMissing ? nullptr : reinterpret_cast<jclass>(&current->sentinel);
        };
        envFunctions.RegisterNatives = [](JNIEnv*, jclass, const JNINativeMethod* methods, jint count) -> jint {
            ++current->registerCalls;
            // Names are copied in table order before the result is returned, so a failing
            // registration leaves its record as well.
            for (jint i = 0; i < count; ++i) current->registered.push_back(methods[i].name);
            return current->registerResult;
        };
        envFunctions.DeleteLocalRef = [](JNIEnv*, jobject) {};
        envFunctions.ExceptionClear = [](JNIEnv*) {};
        env.functions = &envFunctions;
    }
    // The VM lives inside this object, so the process-wide holder must forget it before the memory
    // goes; otherwise a later getJNIEnv would follow a dangling pointer. The static pointer is
    // cleared last, as the lambdas depend on it.
    ~FakeJni() {
        ZUUtils::JavaVmHelper::setJavaVM(nullptr);
        current = nullptr;
    }
};
FakeJni* FakeJni::current = nullptr;

TEST(LoadHook, RegistersEveryNativeOnceAndReturnsVersion16) {
    FakeJni jni;
    platform::ScopedLogCapture log;
    // 0x10006 is the value of JNI_VERSION_1_6, written out so that the test does not lean on the
    // constant.
    EXPECT_EQ(JNI_OnLoad(&jni.vm, nullptr), 0x10006);
    EXPECT_EQ(jni.foundClasses, std::vector<std::string>{"com/korvane/morpa/External/NativeInterface"});
    EXPECT_EQ(jni.registerCalls, 1);
    // Asserted, because front and back on an empty vector are undefined.
    ASSERT_EQ(jni.registered.size(), 55u);
    EXPECT_EQ(jni.registered.front(), "createFramework");
    EXPECT_EQ(jni.registered.back(), "unloadAnalyzeSolution");
    EXPECT_TRUE(log.contains("JNIInterface", "[ZU Framework] Version : 2.0.70"));
}

TEST(LoadHook, WithoutAnEnvironmentReturnsMinusOneAndStoresNothing) {
    FakeJni jni;
    jni.getEnvFails = true;
    EXPECT_EQ(JNI_OnLoad(&jni.vm, nullptr), -1);
    // No class was looked up, so the hook gave up as soon as it had no environment.
    EXPECT_TRUE(jni.foundClasses.empty());
    EXPECT_EQ(ZUUtils::JavaVmHelper::getJNIEnv(), nullptr);
}

TEST(LoadHook, WithoutTheClassReturnsMinusOneButKeepsTheVm) {
    FakeJni jni;
    jni.classMissing = true;
    EXPECT_EQ(JNI_OnLoad(&jni.vm, nullptr), -1);
    // Without a class there is nothing to register on, and RegisterNatives must not be called with
    // a null one.
    EXPECT_EQ(jni.registerCalls, 0);
    // The holder answers with the stand-in's environment, so the VM was stored before the class look-up.
    EXPECT_EQ(ZUUtils::JavaVmHelper::getJNIEnv(), &jni.env);
}

TEST(LoadHook, ARegistrationFailureIsReturnedUnchangedWithoutVersionLog) {
    FakeJni jni;
    // Chosen to differ from the -1 of the two failures above, so that passing the code through can
    // be told from replacing it.
    jni.registerResult = -3;
    platform::ScopedLogCapture log;
    EXPECT_EQ(JNI_OnLoad(&jni.vm, nullptr), -3);
    // The version line belongs to a completed load only; the substring search catches it whatever
    // number it carries.
    EXPECT_FALSE(log.containsSubstring("JNIInterface", "Version"));
}

}  // namespace

}  // namespace load_hook_test
