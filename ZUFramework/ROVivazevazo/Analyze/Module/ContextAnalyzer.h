// The context analysis solution (analysis type 1): pushes the sampled video frames of one request into
// libscenesense's process-wide analysis manager and, at the end of the stream, writes the manager's per-frame
// blocks as an "AUTO_TRIM" result file. initialize and start run on the "ZUAnalyzer" looper, the other
// operations on the controller's "Ana_Ctrl_Looper"; the controller never overlaps them, so there is no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"

namespace MediaContextAnalyzer {
class MediaAnalysisManager;
struct RawData;
}  // namespace MediaContextAnalyzer

namespace ROVivazevazo {

class AnalyzeInfo;
class AnalyzeResultExtractor;

class ContextAnalyzer : public VideoAnalyzeModule {
public:
    // Returned by process for an end-of-stream buffer.
    static constexpr int kEndOfStream = -1011;

    ContextAnalyzer();
    ~ContextAnalyzer() override;

    // param: "index" (int, mandatory) and "analyzeInfo" (shared AnalyzeInfo). 0, or -2 without a request.
    int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param,
                   const std::shared_ptr<VUVurevoruvo::Task>& notify) override;
    // param: "format" (the decoder's output AMessage) and "trackInfo" (shared VideoTrackInfo). The manager's
    // init result.
    int start(const std::shared_ptr<VUVurevoruvo::Task>& param) override;
    // input: "processType", "size", "presentationTimeUs", "flags", "buffer". 0, or kEndOfStream.
    int process(const std::shared_ptr<VUVurevoruvo::Task>& input,
                const std::shared_ptr<VUVurevoruvo::Task>& output) override;
    // Writes the result file; 0 even when it cannot be written.
    int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>& report) override;
    int stop() override;
    int pause(int64_t& pausedTime) override;
    int resume(int64_t timeMs) override;
    int finalize() override;
    void flush() override;

    // Sampling interval in µs for a track of that duration (µs) and frame rate, as the manager advises.
    int64_t getVideoFrameInterval(int64_t durationUs, int32_t frameRate);
    // Appends the block's bytes as decimal numbers separated by single spaces.
    void generateRawDataOutStr(const MediaContextAnalyzer::RawData& block, std::string& out);
    void notifyToAnalyzer(int32_t type, int32_t detail, int32_t extension, int64_t extension2, bool isAsync);

private:
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    std::shared_ptr<MediaContextAnalyzer::MediaAnalysisManager> mAnalysisManager;
    std::shared_ptr<AnalyzeResultExtractor> mResultExtractor;
    std::shared_ptr<AnalyzeInfo> mAnalyzeInfo;
    int32_t mIndex = -1;
};

}  // namespace ROVivazevazo
