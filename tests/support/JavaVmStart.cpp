/*
 * Starts a Java VM inside the test process, with a fixed set of options followed by the caller's.
 */
#include "support/JavaVmStart.h"

namespace testsupport {

JavaVM* startJavaVm(const std::vector<std::string>& options, void* printHook) {
    // -Xrs leaves SIGINT/SIGTERM and friends to the test runner.
    std::vector<std::string> all = {"-Xrs", "-XX:+UseSerialGC", "-XX:-UsePerfData"};
    all.insert(all.end(), options.begin(), options.end());
    std::vector<JavaVMOption> vmOptions;
    // The entries point into the strings of all, which must stay unchanged until the VM is
    // created.
    for (std::string& option : all) vmOptions.push_back({option.data(), nullptr});
    if (printHook != nullptr) vmOptions.push_back({const_cast<char*>("vfprintf"), printHook});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(vmOptions.size());
    args.options = vmOptions.data();
    // An option the VM does not know makes the start fail.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
    return vm;
}

}  // namespace testsupport
