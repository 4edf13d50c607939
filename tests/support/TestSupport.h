// Helpers shared by the test binaries.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Polls `predicate` until it holds or `timeout` passes; returns its last value.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A fresh directory for this test process, removed at exit.
const std::string& tempDir();

// Path of a clip made by scripts/make-test-media (made on first use, shared by the test processes).
std::string testMedia(const std::string& name);

}  // namespace testsupport
