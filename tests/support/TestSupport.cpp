/*
 * Helpers that let a test wait for a condition without hanging, count its threads by name, and get
 * temporary files, media clips and pipes. The wait for threads is built on the general poll, and
 * each pipe lives in the temporary directory, which is made on first use and removed at exit.
 * Clips go to a build directory that outlives the process, so their making is guarded by a
 * once-flag between threads and a file lock between processes.
 */
#include "support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    constexpr auto kPollInterval = std::chrono::milliseconds(2);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        // The condition may have come true during the last sleep, so it is asked once more after
        // the deadline and a late success still counts.
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

int threadsNamed(const std::string& name) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) return -1;
    int count = 0;
    for (const auto& task : tasks) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // A thread can end between the listing and this read; getline then fails and the thread is
        // not counted. Linux keeps at most 15 characters here, so a longer `name` never matches.
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

bool waitForThreadsNamed(const std::string& name, int expected) {
    return waitUntil([&] { return threadsNamed(name) == expected; });
}

namespace {
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the six X's, so it needs a buffer it may change.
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

std::string testMedia(const std::string& name) {
    static const std::filesystem::path kRoot = CUTLINE_SOURCE_DIR;
    static const std::string dir = std::string(CUTLINE_TEST_BINARY_DIR) + "/test-media";
    static std::once_flag once;
    std::call_once(once, [] {
        std::filesystem::create_directories(dir);
        // Test processes run in parallel: one makes the clips while the others wait on the lock.
        int lock = open((dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
        const std::string cmd = (kRoot / "scripts" / "make-test-media").string() + " '" + dir + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) fprintf(stderr, "make-test-media failed\n");
        // Closing the descriptor also gives up the flock, which lets the next waiting process in.
        if (lock >= 0) close(lock);
    });
    return dir + "/" + name;
}

NamedPipe::NamedPipe(const std::string& name) : mPath(tempDir() + "/" + name) {
    // A leftover entry of that name would make mkfifo fail.
    unlink(mPath.c_str());
    if (mkfifo(mPath.c_str(), 0600) != 0) fprintf(stderr, "mkfifo %s failed\n", mPath.c_str());
}

NamedPipe::~NamedPipe() { unlink(mPath.c_str()); }

bool NamedPipe::returnsWithin(const std::function<void()>& call, std::chrono::milliseconds timeout) const {
    constexpr auto kReleaseInterval = std::chrono::milliseconds(50);
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread caller(std::move(task));
    // The answer is fixed before the release loop below, so a call that returns only because it
    // was let go still gives false.
    const bool returned = done.wait_for(timeout) == std::future_status::ready;
    // Opening both ends never blocks: a reader waiting in open() goes on, and finds the pipe empty and closed.
    while (done.wait_for(kReleaseInterval) != std::future_status::ready) {
        const int end = open(mPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (end >= 0) close(end);
    }
    caller.join();
    return returned;
}

}  // namespace testsupport

// libx265 keeps a few small allocations of its encoders until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

// FFmpeg's codec libraries synchronise their worker threads in code the sanitizer does not see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libavcodec.so\nrace:libavutil.so\nrace:libx264.so\nrace:libx265.so\n";
}
