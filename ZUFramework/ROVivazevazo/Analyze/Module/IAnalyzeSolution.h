// The interface of an analysis solution (audio scanner, context analyzer). Called by the threads of the
// solution's users (player, analysis controllers, the solution registry); solutions guard their own state.
#pragma once

#include <cstdint>
#include <memory>

namespace VUVurevoruvo {
class Task;
}

namespace ROVivazevazo {

class IAnalyzeSolution {
public:
    virtual ~IAnalyzeSolution() = default;

    virtual int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param,
                           const std::shared_ptr<VUVurevoruvo::Task>& notify) = 0;
    virtual int start(const std::shared_ptr<VUVurevoruvo::Task>& param) = 0;
    virtual int process(const std::shared_ptr<VUVurevoruvo::Task>& input,
                        const std::shared_ptr<VUVurevoruvo::Task>& output) = 0;
    virtual int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>& report) = 0;
    virtual int stop() = 0;
    virtual int pause(int64_t& pausedTime) = 0;
    virtual int resume(int64_t timeMs) = 0;
    virtual int finalize() = 0;
    virtual void flush() = 0;
};

}  // namespace ROVivazevazo
