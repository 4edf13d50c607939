// Stands in for the platform log: formats lines like the device log and writes them to stderr (or to the file
// named by CUTLINE_LOG_FILE) and to every installed sink.
#include <android/log.h>
#include <log/log.h>
#include <platform/LogCapture.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
int platform_log_lowest_wanted_priority = ANDROID_LOG_UNKNOWN;
}

namespace platform {
namespace {

constexpr size_t kMaxLogLineBytes = 4068;

// A sink is called outside the state lock; its own lock lets removeLogSink wait for a call in flight,
// so that no call reaches a sink after its removal returned.
struct SinkEntry {
    explicit SinkEntry(LogSink s) : sink(std::move(s)) {}
    std::recursive_mutex lock;  // a sink may log itself
    bool removed = false;
    LogSink sink;
};

struct LogState {
    std::mutex lock;
    std::map<int, std::shared_ptr<SinkEntry>> sinks;
    int nextHandle = 1;
    int stderrPriority = -1;
    FILE* out = nullptr;  // stderr, or the log file; chosen with the priority
    // Read without the lock, so a line nobody takes is dropped before it is formatted.
    std::atomic<int> stderrThreshold{-1};
    std::atomic<size_t> sinkCount{0};
};

// The lowest priority wanted(): 0 (everything) while a sink is installed or the threshold is not read yet.
// Call with the state lock held.
void publishLowestWanted(LogState& s) {
    const int threshold = s.stderrThreshold.load(std::memory_order_relaxed);
    const int lowest = s.sinkCount.load(std::memory_order_relaxed) != 0 || threshold < 0 ? ANDROID_LOG_UNKNOWN
                                                                                          : threshold;
    __atomic_store_n(&platform_log_lowest_wanted_priority, lowest, __ATOMIC_RELAXED);
}

LogState& state() {
    static LogState* s = new LogState();  // never destroyed: logging works during exit
    return *s;
}

// The log file, opened once and kept for the process; stderr when none is named or it cannot be opened.
FILE* openOutput() {
    const char* path = getenv("CUTLINE_LOG_FILE");
    if (!path || !*path) return stderr;
    FILE* file = fopen(path, "we");
    if (!file) {
        fprintf(stderr, "cannot open the log file %s: %s\n", path, strerror(errno));
        return stderr;
    }
    setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}

int stderrPriority(LogState& s) {
    if (s.stderrPriority < 0) {
        const char* env = getenv("CUTLINE_LOG_PRIORITY");
        s.stderrPriority = env ? atoi(env) : ANDROID_LOG_INFO;
        s.stderrThreshold.store(s.stderrPriority);
        publishLowestWanted(s);
    }
    if (!s.out) s.out = openOutput();
    return s.stderrPriority;
}

// False when a line of this priority would reach neither stderr nor a sink.
bool wanted(int prio) {
    LogState& s = state();
    if (s.sinkCount.load(std::memory_order_acquire) != 0) return true;
    int threshold = s.stderrThreshold.load(std::memory_order_relaxed);
    if (threshold < 0) {
        std::lock_guard<std::mutex> l(s.lock);
        threshold = stderrPriority(s);
    }
    return prio >= threshold;
}

char priorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

void emit(int prio, const char* tag, const char* text) {
    LogState& s = state();
    std::vector<std::shared_ptr<SinkEntry>> sinks;
    bool toStderr;
    FILE* out;
    {
        std::lock_guard<std::mutex> l(s.lock);
        toStderr = prio >= stderrPriority(s);
        out = s.out;
        // A line that goes nowhere costs no allocation (hot paths log at info).
        if (!toStderr && s.sinks.empty()) return;
        for (auto& [h, sink] : s.sinks) sinks.push_back(sink);
    }
    LogLine line{prio, tag ? tag : "", text ? text : ""};
    if (toStderr) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        struct tm tmv;
        localtime_r(&ts.tv_sec, &tmv);
        fprintf(out, "%02d-%02d %02d:%02d:%02d.%03ld %5d %5ld %c %s: %s\n", tmv.tm_mon + 1, tmv.tm_mday,
                tmv.tm_hour, tmv.tm_min, tmv.tm_sec, ts.tv_nsec / 1000000, getpid(), (long)syscall(SYS_gettid),
                priorityLetter(prio), line.tag.c_str(), line.message.c_str());
    }
    for (auto& entry : sinks) {
        std::lock_guard<std::recursive_mutex> l(entry->lock);
        if (!entry->removed) entry->sink(line);
    }
}

}  // namespace

int addLogSink(LogSink sink) {
    LogState& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    int h = s.nextHandle++;
    s.sinks.emplace(h, std::make_shared<SinkEntry>(std::move(sink)));
    s.sinkCount.store(s.sinks.size(), std::memory_order_release);
    publishLowestWanted(s);
    return h;
}

void removeLogSink(int handle) {
    LogState& s = state();
    std::shared_ptr<SinkEntry> entry;
    {
        std::lock_guard<std::mutex> l(s.lock);
        auto it = s.sinks.find(handle);
        if (it == s.sinks.end()) return;
        entry = std::move(it->second);
        s.sinks.erase(it);
        s.sinkCount.store(s.sinks.size(), std::memory_order_release);
        publishLowestWanted(s);
    }
    std::lock_guard<std::recursive_mutex> l(entry->lock);
    entry->removed = true;
}

void setStderrLogPriority(int priority) {
    LogState& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.stderrPriority = priority;
    s.stderrThreshold.store(priority);
    publishLowestWanted(s);
}

ScopedLogCapture::ScopedLogCapture() {
    mHandle = addLogSink([this](const LogLine& line) {
        std::lock_guard<std::mutex> l(mLock);
        mLines.push_back(line);
    });
}

ScopedLogCapture::~ScopedLogCapture() { removeLogSink(mHandle); }

std::vector<LogLine> ScopedLogCapture::lines() const {
    std::lock_guard<std::mutex> l(mLock);
    return mLines;
}

bool ScopedLogCapture::contains(const char* tag, const std::string& message) const {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& line : mLines) {
        if ((!tag || line.tag == tag) && line.message == message) return true;
    }
    return false;
}

bool ScopedLogCapture::containsSubstring(const char* tag, const std::string& text) const {
    std::lock_guard<std::mutex> l(mLock);
    for (const auto& line : mLines) {
        if ((!tag || line.tag == tag) && line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

void ScopedLogCapture::clear() {
    std::lock_guard<std::mutex> l(mLock);
    mLines.clear();
}

}  // namespace platform

extern "C" {

int __android_log_write(int prio, const char* tag, const char* text) {
    platform::emit(prio, tag, text);
    return 1;
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!platform::wanted(prio)) return 0;
    char buf[platform::kMaxLogLineBytes];
    vsnprintf(buf, sizeof(buf), fmt, ap);
    platform::emit(prio, tag, buf);
    return 1;
}

int __android_log_is_loggable(int prio, const char*, int) {
    return platform::wanted(prio) ? 1 : 0;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    if (!platform::wanted(prio)) return 0;
    va_list ap;
    va_start(ap, fmt);
    int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}

void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
    char buf[platform::kMaxLogLineBytes];
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
    } else if (cond) {
        snprintf(buf, sizeof(buf), "Assertion failed: %s", cond);
    } else {
        snprintf(buf, sizeof(buf), "Unspecified assertion failed");
    }
    platform::emit(ANDROID_LOG_FATAL, tag, buf);
    // The abort message also goes to stderr unformatted, whatever the log priority threshold.
    fprintf(stderr, "%s\n", buf);
    fflush(stderr);
    abort();
}

int android_errorWriteWithInfoLog(int32_t tag, const char* subTag, int32_t uid, const char*, uint32_t dataLen) {
    __android_log_print(ANDROID_LOG_WARN, "SecurityLog", "event 0x%x %s uid=%d dataLen=%u", tag,
                        subTag ? subTag : "", uid, dataLen);
    return 0;
}

}  // extern "C"
