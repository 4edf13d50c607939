/*
 * Supplies default operations that record the lifecycle state and report success. No transition is
 * checked against the current state, so the calling order is up to the user of the solution.
 * Processing and reporting leave the state alone.
 */
#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"

namespace ROVivazevazo {

VideoAnalyzeModule::~VideoAnalyzeModule() { mState.store(kStateFinalized); }

int VideoAnalyzeModule::initialize(const std::shared_ptr<VUVurevoruvo::Task>&,
                                   const std::shared_ptr<VUVurevoruvo::Task>&) {
    setState(kStateInitialized);
    return 0;
}

int VideoAnalyzeModule::start(const std::shared_ptr<VUVurevoruvo::Task>&) {
    setState(kStateStarted);
    return 0;
}

int VideoAnalyzeModule::process(const std::shared_ptr<VUVurevoruvo::Task>&,
                                const std::shared_ptr<VUVurevoruvo::Task>&) {
    return 0;
}

int VideoAnalyzeModule::getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>&) { return 0; }

int VideoAnalyzeModule::stop() {
    setState(kStateStopped);
    return 0;
}

int VideoAnalyzeModule::pause(int64_t& pausedTime) {
    setState(kStatePaused);
    pausedTime = 0;
    return 0;
}

int VideoAnalyzeModule::resume(int64_t) {
    // Resuming goes back to the started state, so getState cannot tell a resumed solution from a
    // newly started one.
    setState(kStateStarted);
    return 0;
}

int VideoAnalyzeModule::finalize() {
    setState(kStateFinalized);
    return 0;
}

}  // namespace ROVivazevazo
