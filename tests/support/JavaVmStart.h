// Start-up of the Java VM a test process embeds (one per process).
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace testsupport {

// Creates the VM with the options every embedding test uses (-Xrs, serial GC, no perf data) plus `options`;
// `printHook`, when given, receives the VM's own output ("vfprintf"). Null when the VM cannot start.
JavaVM* startJavaVm(const std::vector<std::string>& options, void* printHook = nullptr);

}  // namespace testsupport
