// Log sinks: hooks that receive every log line, used by tests to assert exact lines.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct LogLine {
    int priority;
    std::string tag;  // empty when the caller gave no tag
    std::string message;
};

using LogSink = std::function<void(const LogLine&)>;

// Installs a sink; returns a handle for removeLogSink. Sinks run on the logging thread.
int addLogSink(LogSink sink);
void removeLogSink(int handle);

// Lowest priority written to stderr, or to the file named by CUTLINE_LOG_FILE (default: the CUTLINE_LOG_PRIORITY
// environment value, or 4, info).
void setStderrLogPriority(int priority);

// Captures every line logged while it lives.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // True when a line with this tag (any tag when null) holds exactly this message.
    bool contains(const char* tag, const std::string& message) const;
    // True when a line with this tag (any tag when null) holds this text anywhere in its message.
    bool containsSubstring(const char* tag, const std::string& text) const;
    void clear();

private:
    mutable std::mutex mLock;
    std::vector<LogLine> mLines;
    int mHandle;
};

}  // namespace platform
