// The base of the analysis solutions: keeps the solution state, the kind of input the solution consumes and the
// media time of the last input it analysed. The base operations only move the state. Called on the threads of the
// solution's users; the three fields are atomic because the analyzer controller reads the position on the caller's
// thread of a position query.
#pragma once

#include <atomic>
#include <cstdint>

#include "ROVivazevazo/Analyze/Module/IAnalyzeSolution.h"

namespace ROVivazevazo {

class VideoAnalyzeModule : public IAnalyzeSolution {
public:
    enum State : int32_t {
        kStateCreated = 0,
        kStateInitialized = 1,
        kStateStarted = 2,
        kStatePaused = 3,
        kStateStopped = 4,
        kStateFinalized = 5,
    };
    enum InputType : int32_t {
        kInputVideo = 0,
        kInputAudio = 1,
        kInputNone = 2,
    };
    static constexpr int64_t kNoPosition = -1;

    VideoAnalyzeModule() = default;
    ~VideoAnalyzeModule() override;

    int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param,
                   const std::shared_ptr<VUVurevoruvo::Task>& notify) override;
    int start(const std::shared_ptr<VUVurevoruvo::Task>& param) override;
    int process(const std::shared_ptr<VUVurevoruvo::Task>& input,
                const std::shared_ptr<VUVurevoruvo::Task>& output) override;
    int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>& report) override;
    int stop() override;
    // Writes 0 to pausedTime.
    int pause(int64_t& pausedTime) override;
    int resume(int64_t timeMs) override;
    int finalize() override;

    int32_t getState() const { return mState.load(); }
    int32_t getInputType() const { return mInputType.load(); }
    // Media time in ms of the last input analysed; -1 when there is none.
    int64_t getCurrentPosition() const { return mCurrentPositionMs.load(); }

protected:
    void setState(int32_t state) { mState.store(state); }
    void setInputType(int32_t type) { mInputType.store(type); }
    void setCurrentPosition(int64_t positionMs) { mCurrentPositionMs.store(positionMs); }

    std::atomic<int32_t> mState{kStateCreated};
    std::atomic<int32_t> mInputType{kInputNone};
    std::atomic<int64_t> mCurrentPositionMs{kNoPosition};
};

}  // namespace ROVivazevazo
