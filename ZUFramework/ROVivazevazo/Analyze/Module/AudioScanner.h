// The audio analysis solution registered as "hushkit": wraps the source-separation engine on its own
// "ZUAudioScanner" looper and serves two clients.
// - The analyzer controller scans an item (process type 0, on the controller's looper): decoded PCM is brought to
//   48 kHz stereo 16-bit by a pipe chain, collected in the middle buffer, cut into 2-second float blocks in a pool
//   of five slots (one mutex each) and scanned on the looper; getAnalysisReport writes the result file.
// - The preview's remix pipe separates blocks: 16-bit blocks come in through fetchInput, are separated on the
//   looper (process type 1) and go back as seven 16-bit sources through fetchOutput; an item that asks for PCM
//   information gets a level summary of every source as an event. The two queues are guarded by their own
//   mutexes; the running flag is atomic.
// Reports, embedding imports and the scan consumer run on the looper only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ROVivazevazo/Analyze/Module/VideoAnalyzeModule.h"
#include "ROVivazevazo/Storage/AudioSegment.h"
#include "VUVurevoruvo/TaskHandler.h"

class Hushkit;
struct TimeLine;

namespace VUVurevoruvo {
class Looper;
class TaskBuffer;
}  // namespace VUVurevoruvo

namespace ROVivazevazo {

class AnalyzeInfo;
class AnalyzeResultExtractor;
class AudioPipe;
class InputMediaItem;

class AudioScanner : public VideoAnalyzeModule, public VUVurevoruvo::TaskHandler {
public:
    using PcmBufferMap = std::unordered_map<std::string, std::shared_ptr<VUVurevoruvo::TaskBuffer>>;

    static const std::vector<std::string> OUTPUT_KEYS;
    static const char* const SOLUTION_KEY;
    static constexpr uint32_t kBufferSize = 1024768;
    // 2 s of 48 kHz stereo 16-bit PCM: the scan block cut from the middle buffer.
    static constexpr uint32_t kScanBlockBytes = 384000;
    static constexpr int32_t kPoolSize = 5;

    enum ProcessType : int32_t {
        SCAN = 0,
        SEPARATE = 1,
        IMPORT_EMBEDDINGS = 2,
        SEEK = 3,
    };
    // Results of process type 0.
    static constexpr int kResultRetry = -11;
    static constexpr int kResultEndOfStream = -1011;
    // Value of the Int "client" of a flush request: the separation client empties only the exchange queues, so a
    // preview flush leaves a running scan alone.
    static constexpr int32_t kSeparationClient = 1;

    AudioScanner();
    ~AudioScanner() override;

    int initialize(const std::shared_ptr<VUVurevoruvo::Task>& param,
                   const std::shared_ptr<VUVurevoruvo::Task>& notify) override;
    // Takes the track format ("format": pointer to the decoder's android::AMessage output format, "trackInfo":
    // shared MediaTrackInfo) on the calling thread, then starts the scanner on its looper.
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
    // The engine's split of an item of durationMs into a sampling fill duration and interval (controller thread).
    int calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs);

    // Task "inputTaskBuffer": 16-bit PCM; queues its float copy. Returns the samples queued.
    uint32_t fetchInput(const std::shared_ptr<VUVurevoruvo::Task>& task);
    // Task "outputPcmMap" (shared PcmBufferMap holding every output key): fills it with the oldest separated
    // block in 16 bits. Returns the samples per source, 0 when nothing is separated yet.
    uint32_t fetchOutput(const std::shared_ptr<VUVurevoruvo::Task>& task);
    bool isAvailable();
    bool isBufferExist();

    // Milliseconds of 48 kHz stereo 16-bit PCM waiting in the middle buffer (producer thread).
    int64_t getMiddleBufferDurationMs() const;
    static void increaseScannerInputBufferPollIndex(int32_t& index);
    static int64_t convertSizeToTimeUs(unsigned long size, int bytesPerFrame, int sampleRate);

private:
    enum : uint32_t {
        kWhatInitialize = 'aInt',
        kWhatStart = 'aStr',
        kWhatPause = 'aPau',
        kWhatResume = 'aRes',
        kWhatStop = 'aStp',
        kWhatFinalize = 'aFin',
        kWhatFlush = 'aFls',
        kWhatAnalysisReport = 'aArp',
        kWhatScan = 'aSca',
        kWhatSeparate = 'aSep',
        kWhatSeek = 'aSkk',
        kWhatImportEmbeddingVectors = 'iEvt',
        kWhatProducePcmInfo = 'aPif',
    };

    int post(uint32_t what, const std::shared_ptr<VUVurevoruvo::Task>& params, bool await, int64_t delayUs = 0);
    // Starts the "ZUAudioScanner" looper when there is none: at initialize, and for the remix's requests after
    // another client's finalize stopped it.
    void ensureLooper();
    int onInitialize(const std::shared_ptr<VUVurevoruvo::Task>& params, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    void onStart();
    void onSeparate();
    int onDrain(const PcmBufferMap& outputMap);
    void onSeek();
    void onFinalizing();
    void onFlushing(bool separationOnly);
    void flushScanInput();
    int onImportEmbeddingVectors(const std::shared_ptr<VUVurevoruvo::Task>& input);
    bool checkUpdateEmbeddingVector(const std::shared_ptr<SpeakerIDInfoMap>& map) const;
    void notifyToAnalyzer(int type, int detail, int extension, int64_t extension2, bool isAsync);

    // Scan consumer and engine calls by scan mode (looper).
    void onScan(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void callScan(const std::string& mode, float* samples, int count, long timeMs);
    void callFinishScan(const std::string& mode);

    // Reports (looper).
    int onAnalysisReport();
    using TimeLineMap = std::unordered_map<int32_t, std::shared_ptr<std::vector<::TimeLine>>>;
    std::shared_ptr<TimeLineMap> getTimeLineResult(const std::vector<int32_t>& classes);

    // PCM information of separated blocks (looper).
    static bool checkPcmInfoNotifiable(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& buffer);
    void onPcmInfoProduce(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void notifyAudioPcmUpdate(int32_t itemId, const std::shared_ptr<void>& pcmInfoMap);

    // Scan producer (the caller of process type 0).
    int prepareScanInputBuffer(const std::shared_ptr<VUVurevoruvo::Task>& input);
    int accumulatePcmToMiddleBuffer(const std::shared_ptr<VUVurevoruvo::Task>& input);
    int preProcessPcmInputBuffer(const uint8_t* data, int size, int64_t timeUs, bool isSlowMotionV2,
                                 const std::shared_ptr<InputMediaItem>& item, bool isEos);
    int preProcessPipe();
    int createAudioPipe();
    std::shared_ptr<VUVurevoruvo::Task> createPipeMeta(bool isSlowMotionV2);
    static bool isSlowmotionV1(const std::shared_ptr<InputMediaItem>& item);
    void dispatchScanInputBuffer(uint32_t size);
    bool checkEnqueueAvailable();
    void enqueueMiddleBufferToPool(const std::shared_ptr<VUVurevoruvo::TaskBuffer>& source, int sampleCount,
                                   int bytesPerSample);
    void trimMiddleBuffer(int size);
    bool isPassthroughFormat() const;

    std::mutex mLooperLock;  // guards mLooper against initialize and finalize from different threads
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    Hushkit* mHushkit = nullptr;
    bool mIsFirstSeparation = true;
    std::shared_ptr<AnalyzeInfo> mAnalyzeInfo;
    std::shared_ptr<VUVurevoruvo::Task> mNotify;
    int32_t mIndex = -1;
    std::shared_ptr<SpeakerIDInfoMap> mTargetMapId;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mMiddleBuffer;
    bool mIsScanFinished = false;
    std::vector<std::shared_ptr<VUVurevoruvo::TaskBuffer>> mScannerInputBufferPool;
    int32_t mProducerIndex = 0;
    int32_t mConsumerIndex = 0;
    std::vector<std::shared_ptr<std::mutex>> mScannerInputBufferLocks;  // one per pool slot
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mScanBlock;  // the consumer's copy of a slot (looper)
    std::string mExtension;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mPipeInputBuffer;
    std::shared_ptr<VUVurevoruvo::TaskBuffer> mPipeOutputBuffer;
    std::shared_ptr<AudioPipe> mAudioPipe;
    // Track format: written by start on the controller's thread, read by the producer.
    std::atomic<int32_t> mSampleRate{48000};
    std::atomic<int32_t> mChannelCount{2};
    std::atomic<int32_t> mByteDepth{2};
    std::shared_ptr<AnalyzeResultExtractor> mResultExtractor;
    std::atomic<bool> mIsSeparating{false};
    bool mIsSlowMotion = false;
    std::vector<std::string> mClassNames;
    std::vector<std::string> mScanModes;
    std::deque<std::shared_ptr<VUVurevoruvo::TaskBuffer>> mInputBufferQueue;
    std::deque<std::shared_ptr<PcmBufferMap>> mConvertedQueue;
    std::mutex mConvertedQueueLock;
    std::mutex mInputQueueLock;
};

}  // namespace ROVivazevazo
