// Builds the analysis solution for a requested type, unless a replacement creator is installed, in
// which case that creator decides the result. The replacement sits in one process-wide slot behind
// a mutex; Create copies it out under the lock and only then calls it or falls back to the
// built-in types.
#define LOG_TAG "AnalyzeSolutionFactory"
#include "ROVivazevazo/Analyze/AnalyzeSolutionFactory.h"

#include <log/log.h>

#include <mutex>

#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Analyze/Module/ContextAnalyzer.h"
#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU Analyzer";

std::mutex& creatorLock() {
    static std::mutex lock;
    return lock;
}

// Never destroyed: the analysis threads read it while exit() runs the destructors too.
AnalyzeSolutionFactory::Creator& creator() {
    static auto* instance = new AnalyzeSolutionFactory::Creator();
    return *instance;
}
}  // namespace

void AnalyzeSolutionFactory::setCreator(const Creator& newCreator) {
    std::lock_guard<std::mutex> l(creatorLock());
    creator() = newCreator;
}

std::shared_ptr<IAnalyzeSolution> AnalyzeSolutionFactory::Create(ZUCore::AnalyzeType type) {
    // A local copy lets the creator run unlocked: it may call setCreator itself without deadlock,
    // and a concurrent replacement cannot destroy it in mid-call.
    Creator custom;
    {
        std::lock_guard<std::mutex> l(creatorLock());
        custom = creator();
    }
    if (custom) return custom(type);
    switch (type) {
        case ZUCore::ANALYZE_AUDIO_SCANNER:
            return std::make_shared<AudioScanner>();
        case ZUCore::ANALYZE_CONTEXT_ANALYZER:
            return std::make_shared<ContextAnalyzer>();
        default:
            ALOGE("[%s] %s invalid analyzeType %d", kModule, __func__, static_cast<int>(type));
            return nullptr;
    }
}

}  // namespace ROVivazevazo
