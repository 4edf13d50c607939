// A separation engine whose answers a test sets and whose scan calls it records; installed through the
// stand-in's maker hook for the lifetime of a ScopedScriptedHushkit. The script is shared with the scanner's
// looper and guarded by its mutex.
#pragma once

#include <hushkit/Hushkit.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct ScanCall {
    std::string op;  // "scanMss", "scanSs", "scanAll"
    int count;
    long timeOrFlag;
    std::vector<float> samples;
};

struct HushkitScript {
    std::mutex lock;
    std::condition_variable changed;
    // Answers.
    int32_t version = 1000000;
    int32_t classesResult = 0;
    std::vector<EraserContent> classes;
    std::vector<std::vector<TimeLine>> spans;  // by class value
    std::vector<EmbeddingVector> embeddings;
    // While set, a scan waits (bounded) until it is cleared.
    bool holdScans = false;
    // Each scan takes at least this long: a slow consumer.
    std::chrono::microseconds scanDelay{0};
    // Records.
    std::vector<ScanCall> scans;
    std::vector<std::string> finishes;
    std::vector<std::vector<EmbeddingVector>> imported;
    int resets = 0;

    std::vector<ScanCall> scanCalls();
    std::vector<std::string> finishCalls();
    // Waits until this many scans have started.
    bool waitForScans(size_t count);
    void releaseScans();
};

class ScopedScriptedHushkit {
public:
    ScopedScriptedHushkit();
    ~ScopedScriptedHushkit();
    ScopedScriptedHushkit(const ScopedScriptedHushkit&) = delete;
    ScopedScriptedHushkit& operator=(const ScopedScriptedHushkit&) = delete;

    HushkitScript& script() { return *mScript; }

private:
    std::shared_ptr<HushkitScript> mScript;
};

}  // namespace testsupport
