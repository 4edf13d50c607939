// The audio analysis solution registered as "hushkit": wraps the source-separation engine on its own
// "ZUAudioScanner" looper. This part serves the preview's remix pipe: 16-bit blocks come in through fetchInput,
// are separated on the looper (process type 1) and go back as seven 16-bit sources through fetchOutput. The two
// queues are guarded by their own mutexes; the running flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ROVivazevazo/Analyze/IAnalyzeSolution.h"
#include "ROVivazevazo/Storage/AudioSegment.h"
#include "VUVurevoruvo/TaskHandler.h"

class Hushkit;

namespace VUVurevoruvo {
class Looper;
class TaskBuffer;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class AudioScanner : public IAnalyzeSolution, public VUVurevoruvo::TaskHandler {
public:
    using PcmBufferMap = std::unordered_map<std::string, std::shared_ptr<VUVurevoruvo::TaskBuffer>>;

    static const std::vector<std::string> OUTPUT_KEYS;
    static const char* const SOLUTION_KEY;
    static constexpr uint32_t kBufferSize = 1024768;

    enum ProcessType : int32_t {
        SCAN = 0,
        SEPARATE = 1,
        IMPORT_EMBEDDINGS = 2,
        SEEK = 3,
    };
    // Value of the Int "client" of a flush request: the separation client empties only the exchange queues, so a
    // preview flush leaves a running scan alone.
    static constexpr int32_t kSeparationClient = 1;

    AudioScanner();
    ~AudioScanner() override;

    int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param,
                   const std::shared_ptr<VUVurevoruvo::Task>& notify) override;
    int start(const std::shared_ptr<VUVurevoruvo::Task>& param) override;
    int process(const std::shared_ptr<VUVurevoruvo::Task>& input,
                const std::shared_ptr<VUVurevoruvo::Task>& output) override;
    int getAnalysisReport(const std::shared_ptr<VUVurevoruvo::Task>& report) override;
    int stop() override;
    int pause(int64_t& pausedTime) override;
    int resume(int64_t timeMs) override;
    int finalize() override;
    void flush() override;
    // Flushes only what the separation client owns: both exchange queues.
    void flushSeparation();

    void onTaskReceived(const std::shared_ptr<VUVurevoruvo::Task>& task) override;

    void loadSolution();
    void unloadSolution();

    // Task "inputTaskBuffer": 16-bit PCM; queues its float copy. Returns the samples queued.
    uint32_t fetchInput(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // Task "outputPcmMap" (shared PcmBufferMap holding every output key): fills it with the oldest separated
    // block in 16 bits. Returns the samples per source, 0 when nothing is separated yet.
    uint32_t fetchOutput(const std::shared_ptr<VUVurevoruvo::Task>& task);
    bool isAvailable();
    bool isBufferExist();

    int32_t state() const { return mState.load(); }

private:
    enum : uint32_t {
        kWhatInitialize = 'aInt',
        kWhatStart = 'aStr',
        kWhatPause = 'aPau',
        kWhatResume = 'aRes',
        kWhatStop = 'aStp',
        kWhatFinalize = 'aFin',
        kWhatFlush = 'aFls',
        kWhatSeparate = 'aSep',
        kWhatSeek = 'aSkk',
        kWhatImportEmbeddingVectors = 'iEvt',
    };

    int post(uint32_t what, const std::shared_ptr<VUVurevoruvo::Task>& params, bool await);
    // Starts the "ZUAudioScanner" looper when there is none: at initialize, and for the remix's requests after
    // another client's finalize stopped it.
    void ensureLooper();
    int onInitialize(const std::shared_ptr<VUVurevoruvo::Task>& params, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    void onSeparate();
    int onDrain(const PcmBufferMap& outputMap);
    void onSeek();
    void onFinalizing();
    void onFlushing(bool separationOnly);
    int onImportEmbeddingVectors(const std::shared_ptr<VUVurevoruvo::Task>& input);
    bool checkUpdateEmbeddingVector(const std::shared_ptr<SpeakerIDInfoMap>& map) const;

    std::mutex mLooperLock;  // guards mLooper against initialize and finalize from different threads
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    Hushkit* mHushkit = nullptr;
    bool mIsFirstSeparation = true;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    int32_t mIndex = -1;
    std::shared_ptr<SpeakerIDInfoMap> mTargetMapId;
    std::atomic<int32_t> mState{0};
    std::atomic<int64_t> mCurrentPositionMs{-1};
    std::atomic<bool> mIsSeparating{false};
    std::deque<std::shared_ptr<VUVurevoruvo::TaskBuffer>> mInputBufferQueue;
    std::deque<std::shared_ptr<PcmBufferMap>> mConvertedQueue;
    std::mutex mConvertedQueueLock;
    std::mutex mInputQueueLock;
};

}  // namespace ROVivazevazo
