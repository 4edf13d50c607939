/*
 * Implements the Hushkit interface with answers taken from a shared HushkitScript and writes the
 * calls it receives back into it. ScopedScriptedHushkit installs a maker whose engines all use
 * that one script. The test thread and the scanning thread meet at the script's mutex and its
 * condition variable, which signals both new scans and the release of held ones.
 */
#include "ScriptedHushkit.h"

#include <hushkit/HushkitTestHooks.h>

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

// Bounds both a held scan and waitForScans, so a test that forgets to release fails or goes on
// instead of hanging.
constexpr std::chrono::seconds kHoldTimeout(30);

class ScriptedHushkit : public Hushkit {
public:
    explicit ScriptedHushkit(std::shared_ptr<HushkitScript> script) : mScript(std::move(script)) {}

    int32_t getVersion() override {
        std::lock_guard<std::mutex> l(mScript->lock);
        return mScript->version;
    }
    int32_t setConfig(const int32_t* /*config*/) override { return 0; }
    int32_t reset() override {
        std::lock_guard<std::mutex> l(mScript->lock);
        ++mScript->resets;
        return 0;
    }
    int32_t scanAll(float* samples, int count, long timeMs) override { return scan("scanAll", samples, count, timeMs); }
    int32_t scanMss(float* samples, int count, long timeMs) override { return scan("scanMss", samples, count, timeMs); }
    int32_t scanSs(float* samples, int count, int flag) override { return scan("scanSs", samples, count, flag); }
    // A 10000 ms duration gives a fill of 5000 ms and an interval of 10000 ms.
    int32_t calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs) override {
        fillDurationMs = durationMs / 2;
        intervalMs = durationMs;
        return 7;
    }
    int32_t finishScanAll() override { return finish("finishScanAll"); }
    int32_t finishScanMss() override { return finish("finishScanMss"); }
    int32_t finishScanSs() override { return finish("finishScanSs"); }
    // The classes are filled in even when the scripted result is an error code.
    int32_t getClasses(std::vector<EraserContent>& classes) override {
        std::lock_guard<std::mutex> l(mScript->lock);
        classes = mScript->classes;
        return mScript->classesResult;
    }
    // A content value with no entry in spans leaves the caller's vector as it was and still
    // returns 0.
    int32_t getTimeLine(EraserContent content, std::vector<TimeLine>& timeLines) override {
        std::lock_guard<std::mutex> l(mScript->lock);
        if (content >= 0 && static_cast<size_t>(content) < mScript->spans.size()) {
            timeLines = mScript->spans[static_cast<size_t>(content)];
        }
        return 0;
    }
    int32_t getSpeakerEmbeddings(std::vector<EmbeddingVector>& embeddings) override {
        std::lock_guard<std::mutex> l(mScript->lock);
        embeddings = mScript->embeddings;
        return 0;
    }
    int32_t setSpeakerEmbeddings(const std::vector<EmbeddingVector>& embeddings) override {
        std::lock_guard<std::mutex> l(mScript->lock);
        mScript->imported.push_back(embeddings);
        return 3;
    }
    int32_t seek(int /*position*/) override { return 0; }
    // Reports all samples as handled but writes to none of the outputs.
    int32_t separate(const float* /*in*/, int count, float*, float*, float*, float*, float*, float*,
                     float*) override {
        return count;
    }
    int32_t drain(float*, float*, float*, float*, float*, float*, float*) override { return 0; }
    int32_t getLatency(int /*channelCount*/) override { return 0; }

private:
    // The call is recorded and announced before the hold, so a test can see a scan that is still
    // blocked. Samples are copied because the pointer belongs to the caller.
    int32_t scan(const char* op, const float* samples, int count, long timeOrFlag) {
        std::unique_lock<std::mutex> l(mScript->lock);
        mScript->scans.push_back({op, count, timeOrFlag, std::vector<float>(samples, samples + count)});
        mScript->changed.notify_all();
        // Waiting gives up the lock, which lets the test read the records and call releaseScans.
        // After the timeout the scan goes on even if holdScans is still set.
        mScript->changed.wait_for(l, kHoldTimeout, [this] { return !mScript->holdScans; });
        const std::chrono::microseconds delay = mScript->scanDelay;
        // The delay is read under the lock but slept without it, so a slow scan does not block the
        // test's access to the script.
        l.unlock();
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        return 0;
    }
    int32_t finish(const char* op) {
        std::lock_guard<std::mutex> l(mScript->lock);
        mScript->finishes.push_back(op);
        return 0;
    }

    std::shared_ptr<HushkitScript> mScript;
};

}  // namespace

// Returns a copy, since a running scan may grow the vector at any moment.
std::vector<ScanCall> HushkitScript::scanCalls() {
    std::lock_guard<std::mutex> l(lock);
    return scans;
}

std::vector<std::string> HushkitScript::finishCalls() {
    std::lock_guard<std::mutex> l(lock);
    return finishes;
}

// Counts scans since the script was made, not since this call. Returns false on timeout.
bool HushkitScript::waitForScans(size_t count) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, kHoldTimeout, [&] { return scans.size() >= count; });
}

void HushkitScript::releaseScans() {
    std::lock_guard<std::mutex> l(lock);
    holdScans = false;
    // Wakes all waiters, because held scans and waitForScans share this condition variable.
    changed.notify_all();
}

ScopedScriptedHushkit::ScopedScriptedHushkit() : mScript(std::make_shared<HushkitScript>()) {
    // The maker captures a shared pointer and not this, so an engine that outlives the scope still
    // has a valid script.
    std::shared_ptr<HushkitScript> script = mScript;
    platform::setHushkitMaker([script] { return new ScriptedHushkit(script); });
}

// Clears the maker and does not restore an earlier one, so these scopes must not be nested.
ScopedScriptedHushkit::~ScopedScriptedHushkit() { platform::setHushkitMaker(nullptr); }

}  // namespace testsupport
