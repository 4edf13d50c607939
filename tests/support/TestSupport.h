// Helpers shared by the test binaries.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// Polls `predicate` until it holds or `timeout` passes; returns its last value. The default is
// generous: sanitizer builds on a loaded two-core machine can be many times slower than usual.
bool waitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

// Number of this process's threads with that name (-1 when /proc cannot be read).
int threadsNamed(const std::string& name);
// Waits (bounded) until that many threads carry the name: a stopped thread may take a moment to leave the
// process, and a new one names itself once running.
bool waitForThreadsNamed(const std::string& name, int expected);

// A fresh directory for this test process, removed at exit.
const std::string& tempDir();

// Path of a clip made by scripts/make-test-media (made on first use, shared by the test processes).
std::string testMedia(const std::string& name);

// A named pipe in tempDir() that nobody writes to, removed with the object.
class NamedPipe {
public:
    explicit NamedPipe(const std::string& name);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& path() const { return mPath; }
    // Runs `call` on a thread of its own; false when it had not returned within `timeout`. A call still blocked
    // on the pipe then is let go (a writer comes and leaves, so its reads end), so that the test ends either way.
    bool returnsWithin(const std::function<void()>& call,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) const;

private:
    std::string mPath;
};

}  // namespace testsupport
