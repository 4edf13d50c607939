#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    constexpr auto kPollInterval = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

namespace {
struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "cutline-test-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path = made ? made : std::filesystem::temp_directory_path().string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

const std::string& tempDir() {
    static TempDir dir;
    return dir.path;
}

}  // namespace testsupport
