// Feeds decoded PCM to an audio engine in two ways: a scan that ends in a JSON report, and a
// separation into seven source signals. For the scan, process converts the PCM on the caller's
// thread, gathers it into blocks and puts them as floats into a ring of locked slots, which the
// looper empties into the engine. For the separation, fetchInput queues a block, a SEPARATE
// request splits it on the looper and fetchOutput collects the result. Both share one engine and
// one looper; start must store the track's format before samples are scanned.
#define LOG_TAG "AudioScanner"
#include "ROVivazevazo/Analyze/Module/AudioScanner.h"

#include <hushkit/Hushkit.h>
#include <json/json.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ROVivazevazo/Analyze/Module/AnalyzeResultExtractor.h"
#include "ROVivazevazo/Analyze/Module/PcmConverter.h"
#include "ROVivazevazo/Analyze/Module/PcmInfoGenerator.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/AudioPipe.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Player/EventBus.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "ROVivazevazo/Storage/ZMFData.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

// The order is a contract with the engine: onSeparate and onDrain pass one output area per key by
// position, so the first area is Voice and the seventh SpeakerOthers. Reordering the keys alone
// would put sounds under the wrong names.
const std::vector<std::string> AudioScanner::OUTPUT_KEYS = {"Voice",     "Music",     "Wind",         "Others",
                                                            "Speaker_0", "Speaker_1", "SpeakerOthers"};
const char* const AudioScanner::SOLUTION_KEY = "hushkit";

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr const char* kModelPath = "system/etc";
constexpr const char* kLooperName = "ZUAudioScanner";
constexpr int32_t kLooperPriority = -2;
constexpr int32_t kEngineSampleRateHz = 48000;
constexpr int32_t kEngineChannelCount = 2;
constexpr int32_t kEngineConfig[3] = {2, 1, 15};
constexpr int kNoEngine = -19;
constexpr int kWrongState = -1001;
// Answer of an embedding import whose map equals the one already taken; the engine is not called
// then.
constexpr int kUnchanged = -17;
constexpr int kNoPipe = INT_MIN;
constexpr int32_t kStateReleased = 6;
constexpr int32_t kFloatBytes = 4;
constexpr int32_t kShortBytes = 2;
constexpr int32_t kEosFlag = 4;  // decoder buffer flag of the end of stream
constexpr int64_t kBytesPerMs = 192;  // 48 kHz stereo 16-bit
constexpr int64_t kUsPerMs = 1000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int32_t kNotifyComplete = 4;
constexpr int32_t kPcmInfoEventType = 201;
constexpr int32_t kNoLayer = -1;
// Gives one point per millisecond in the PCM information of each source.
constexpr uint64_t kPcmInfoPointsPerSecond = 1000;
constexpr uint32_t kNormalPipeFlags = AudioPipe::kChannel | AudioPipe::kSplitPcm | AudioPipe::kResampler |
                                      AudioPipe::kAssemble;  // 0xA5
constexpr uint32_t kSlowMotionV2PipeFlags = AudioPipe::kChannel | AudioPipe::kSplitPcm |
                                            AudioPipe::kSlowMotionResampler | AudioPipe::kAssemble;  // 0xE4
constexpr int32_t kSlowMotionV1Modes[] = {1, 2};
constexpr int32_t kEmbeddingValues = 256;
constexpr const char* kFormatVersion = "1.1";
constexpr const char* kDataType = "AUDIO_ONLY";
constexpr const char* kSolutionName = "AudioScanner";

using SegmentQueue = TaskBuffer::SegmentInfoQueue;

// Copies of the descriptors with every size scaled by num/den and the given byte depth.
SegmentQueue scaledSegments(const SegmentQueue& src, uint32_t num, uint32_t den, int32_t byteDepth) {
    SegmentQueue out;
    for (const auto& segment : src) {
        // A descriptor is copied, not shared, so that resizing the new one leaves the source
        // buffer's sizes as they were.
        auto copy = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>(*segment);
        // The product is formed in 64 bits, since doubling a large 32-bit size could overflow.
        // Going from 16-bit to float is 2/1, so 3000 bytes become 6000; the way back is 1/2.
        copy->size = static_cast<uint32_t>(static_cast<uint64_t>(segment->size) * num / den);
        copy->byteDepth = byteDepth;
        out.push_back(std::move(copy));
    }
    return out;
}

uint32_t totalOf(const SegmentQueue& segments) {
    uint32_t total = 0;
    for (const auto& segment : segments) total += segment->size;
    return total;
}

// Looks at the first segment alone, and a buffer without segments counts as not ended. The scan
// buffers keep their end mark there, whereas onSeparate tests the last segment of its input.
bool firstEos(const TaskBuffer& buffer) { return buffer.segmentCount() > 0 && buffer.isEOS(0); }

std::shared_ptr<InputMediaItem> itemOf(const std::shared_ptr<AnalyzeInfo>& info) {
    return info != nullptr ? info->getItem() : nullptr;
}
}  // namespace

// The report uses the engine's class value as an index into the class names, so their order must
// follow the engine's numbering. The scan modes are compared by position as well: 0, 1 and 2
// choose the MSS, SS and ALL calls.
AudioScanner::AudioScanner()
    : mClassNames{"Voice", "Music", "Wind", "Crowd", "Nature", "Noise", "Speaker_0", "Speaker_1", "SpeakerOthers"},
      mScanModes{"MSS", "SS", "ALL"} {
    // Lock i guards slot i, so the producer can fill one slot while the looper copies another.
    for (int32_t i = 0; i < kPoolSize; ++i) {
        mScannerInputBufferLocks.push_back(std::make_shared<std::mutex>());
        mScannerInputBufferPool.push_back(std::make_shared<TaskBuffer>(kBufferSize));
    }
    mMiddleBuffer = std::make_shared<TaskBuffer>(kBufferSize);
    mPipeInputBuffer = std::make_shared<TaskBuffer>(kBufferSize);
    mPipeOutputBuffer = std::make_shared<TaskBuffer>(kBufferSize);
    mScanBlock = std::make_shared<TaskBuffer>(kBufferSize);
    mResultExtractor = std::make_shared<AnalyzeResultExtractor>();
    setInputType(kInputAudio);
    ALOGD("[%s] %s enter", kModule, "AudioScanner");
    // The engine lives from here to the destructor; flush and finalize at most reset it. Creation
    // can fail and leave mHushkit null, which is why the callers of engine functions test it
    // first.
    loadSolution();
}

AudioScanner::~AudioScanner() {
    ALOGI("[%s] %s enter", kModule, "~AudioScanner");
    // No task can reach a handler that is being destroyed: the looper is stopped first, then the queues are
    // emptied here.
    std::shared_ptr<VUVurevoruvo::Looper> looper;
    {
        std::lock_guard<std::mutex> lock(mLooperLock);
        // With the member emptied, a later post finds no looper and answers -2, and the stop below
        // runs without holding the lock.
        looper = std::move(mLooper);
    }
    if (looper != nullptr) {
        looper->stop();
        looper->unregisterHandler(id());
        // Called directly, because a stopped looper would not run a flush task. It must come
        // before unloadSolution, as it still resets the engine.
        onFlushing(false);
    }
    if (mAudioPipe != nullptr) mAudioPipe->release();
    unloadSolution();
}

void AudioScanner::loadSolution() {
    mHushkit = HushkitFactory::create(kModelPath, kEngineSampleRateHz, kEngineChannelCount);
    if (mHushkit == nullptr) return;
    // Three numbers are packed into one, in steps of a thousand: 1002003 is printed as v1.2.3.
    const int32_t v = mHushkit->getVersion();
    ALOGI("[%s] %s enter solution version v%d.%d.%d is created successfully with modelPath %s", kModule,
          "loadSolution", v / 1000000, (v % 1000000) / 1000, v % 1000, kModelPath);
    mHushkit->setConfig(kEngineConfig);
}

void AudioScanner::unloadSolution() {
    ALOGI("[%s] %s enter", kModule, "unloadSolution");
    if (mHushkit == nullptr) return;
    ALOGD("[%s] %s destroy Hushkit", kModule, "unloadSolution");
    HushkitFactory::destroy(mHushkit);
    mHushkit = nullptr;
}

// Runs on the calling thread, not on the looper. Without an engine it answers -19 and leaves both
// references untouched.
int AudioScanner::calculateIntervals(long durationMs, long& fillDurationMs, long& intervalMs) {
    if (mHushkit == nullptr) return kNoEngine;
    return mHushkit->calculateIntervals(durationMs, fillDurationMs, intervalMs);
}

// Sends a task to this handler and, with await, blocks until onTaskReceived has replied. An
// awaited post must not come from the looper thread, which could then never get to run the task.
// Without a looper, as before initialize or after finalize, nothing is sent and the answer is -2.
int AudioScanner::post(uint32_t what, const std::shared_ptr<Task>& params, bool await, int64_t delayUs) {
    std::shared_ptr<VUVurevoruvo::Looper> looper;
    {
        std::lock_guard<std::mutex> lock(mLooperLock);
        // Just the pointer is copied under the lock. An awaited task can take long, and holding
        // the lock meanwhile would block every other caller that needs the looper.
        looper = mLooper;
    }
    if (looper == nullptr) {
        ALOGE("[%s] %s no looper for task %u", kModule, "post", what);
        return -2;
    }
    auto task = std::make_shared<Task>(what, shared_from_this());
    if (params != nullptr) task->setTask("params", params);
    if (!await) return task->post(delayUs);
    return VUVurevoruvo::postAndAwaitResult(task);
}

// Starts the looper on first need and again after finalize has dropped it. The constructor could
// not do this: shared_from_this needs an owning shared_ptr, which exists only once construction is
// over.
void AudioScanner::ensureLooper() {
    std::lock_guard<std::mutex> lock(mLooperLock);
    if (mLooper != nullptr) return;
    mLooper = std::make_shared<VUVurevoruvo::Looper>();
    mLooper->setName(kLooperName);
    mLooper->start(false, false, kLooperPriority);
    mLooper->registerHandler(shared_from_this());
}

int AudioScanner::initialize(const std::shared_ptr<Task>& param, const std::shared_ptr<Task>& notify) {
    ALOGD("[%s] %s enter", kModule, "initialize");
    std::string extension;
    if (param != nullptr) param->findString("extension", &extension);
    ALOGD("[%s] %s extension = %s", kModule, "initialize", extension.c_str());
    // Must come before the post, which gives up with -2 when there is no looper.
    ensureLooper();
    // The request and the notify task travel together inside one outer task, since post has room
    // for a single params entry; onTaskReceived unpacks both.
    auto params = std::make_shared<Task>();
    if (param != nullptr) params->setTask("params", param);
    if (notify != nullptr) params->setTask("notify", notify);
    return post(kWhatInitialize, params, true);
}

// The format goes into members, not into the start task, because the producer reads it on the
// calling thread. A key that is missing leaves the earlier value in place.
int AudioScanner::start(const std::shared_ptr<Task>& param) {
    ALOGD("[%s] %s enter", kModule, "start");
    // The format message belongs to the caller's track and may be replaced once start returns: read it here.
    if (param != nullptr) {
        void* format = nullptr;
        // The entry is an untyped pointer and the casts check nothing: "format" must hold an
        // AMessage and "trackInfo" a MediaTrackInfo.
        if (param->findPointer("format", &format) && format != nullptr) {
            const auto* message = static_cast<const android::AMessage*>(format);
            int32_t value = 0;
            if (message->findInt32("sample-rate", &value)) mSampleRate = value;
            if (message->findInt32("channel-count", &value)) mChannelCount = value;
        }
        std::shared_ptr<void> any;
        if (param->findSharedPtr("trackInfo", &any) && any != nullptr) {
            mByteDepth = std::static_pointer_cast<MediaTrackInfo>(any)->mByteDepth;
        }
    }
    post(kWhatStart, nullptr, false);
    return 0;
}

// Only SCAN does its work on the calling thread, and its result tells the caller whether to offer
// the buffer again. SEPARATE and SEEK are posted and answer 0 at once, while the embedding import
// waits for its result. SEPARATE needs a block that fetchInput queued beforehand. A task without a
// process type is taken as a scan.
int AudioScanner::process(const std::shared_ptr<Task>& input, const std::shared_ptr<Task>& /*output*/) {
    int32_t type = SCAN;
    if (input != nullptr) input->findInt("processType", &type);
    ALOGD("[%s] %s enter type %d", kModule, "process", type);
    // The remix shares this scanner with the analysis: its requests are served even after the other client's
    // finalize.
    if (type == SEPARATE || type == IMPORT_EMBEDDINGS || type == SEEK) ensureLooper();
    switch (type) {
        case SCAN:
            return prepareScanInputBuffer(input);
        case SEPARATE:
            post(kWhatSeparate, nullptr, false);
            return 0;
        case IMPORT_EMBEDDINGS:
            return post(kWhatImportEmbeddingVectors, input, true);
        case SEEK:
            post(kWhatSeek, nullptr, false);
            return 0;
        default:
            ALOGE("[%s] %s wrong process type %d", kModule, "process", type);
            return 0;
    }
}

int AudioScanner::getAnalysisReport(const std::shared_ptr<Task>& /*report*/) {
    return post(kWhatAnalysisReport, nullptr, true);
}

int AudioScanner::stop() {
    post(kWhatStop, nullptr, false);
    return 0;
}

// The position is read on the looper, the thread that moves it while scanning. pausedTime is in
// milliseconds and changes only when the reply carries a value.
int AudioScanner::pause(int64_t& pausedTime) {
    auto task = std::make_shared<Task>(kWhatPause, shared_from_this());
    std::shared_ptr<Task> reply;
    const int err = VUVurevoruvo::postAndAwaitResult(task, &reply);
    int64_t time = -1;
    if (reply != nullptr && reply->findLong("pausedTime", &time)) pausedTime = time;
    return err;
}

int AudioScanner::resume(int64_t /*timeMs*/) {
    post(kWhatResume, nullptr, false);
    return 0;
}

// The clean-up is awaited before the looper is stopped, so it runs as a normal task. A later
// separation, import or seek request starts a new looper by itself, while a scan needs initialize
// again.
int AudioScanner::finalize() {
    ALOGD("[%s] %s enter", kModule, "finalize");
    const int err = post(kWhatFinalize, nullptr, true);
    std::lock_guard<std::mutex> lock(mLooperLock);
    if (mLooper != nullptr) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    return err;
}

void AudioScanner::flush() {
    ALOGD("[%s] %s enter", kModule, "flush");
    post(kWhatFlush, nullptr, true);
}

// The client number travels with the flush, so that the looper drops the separation data but
// leaves the scan's buffers and position alone.
void AudioScanner::flushSeparation() {
    ALOGD("[%s] %s enter", kModule, "flushSeparation");
    ensureLooper();
    auto params = std::make_shared<Task>();
    params->setInt("client", kSeparationClient);
    post(kWhatFlush, params, true);
}

// Runs on the looper thread, one task after another, so scanning, separating and reporting never
// overlap inside the engine.
void AudioScanner::onTaskReceived(const std::shared_ptr<Task>& task) {
    std::shared_ptr<Task> params;
    task->findTask("params", &params);
    // Needs a sender that waits: the CHECK aborts when there is none. The cases that call it must
    // therefore be sent with await, and those posted without it, such as scan, separate and seek,
    // must not call it.
    const auto reply = [&task](int err, const std::shared_ptr<Task>& answer = std::make_shared<Task>()) {
        std::shared_ptr<VUVurevoruvo::ReplyToken> token;
        CHECK(task->senderAwaitsResponse(&token));
        answer->setInt("err", err);
        answer->postReply(token);
    };
    switch (task->what()) {
        case kWhatInitialize: {
            std::shared_ptr<Task> initParams;
            std::shared_ptr<Task> notify;
            if (params != nullptr) {
                params->findTask("params", &initParams);
                params->findTask("notify", &notify);
            }
            const int32_t state = getState();
            // A request is accepted when the scanner is new, finalized or released. In any other
            // state one is still active, and -1001 leaves its data as it is.
            if (state != kStateCreated && state != kStateFinalized && state != kStateReleased) {
                ALOGI("[%s] %s wrong state. Already initialized. Current state = %d", kModule, "onTaskReceived",
                      state);
                reply(kWrongState);
            } else {
                reply(onInitialize(initParams, notify));
            }
            break;
        }
        case kWhatStart:
            onStart();
            break;
        case kWhatPause: {
            setState(kStatePaused);
            auto answer = std::make_shared<Task>();
            answer->setLong("pausedTime", getCurrentPosition());
            reply(0, answer);
            break;
        }
        case kWhatResume:
            setState(kStateStarted);
            break;
        case kWhatStop:
            setState(kStateStopped);
            break;
        case kWhatFinalize:
            // A second finalize cleans nothing up but still has to reply, as its sender is blocked
            // until then.
            if (getState() != kStateFinalized) {
                onFinalizing();
                setState(kStateFinalized);
            } else {
                ALOGI("[%s] %s already finalized", kModule, "onTaskReceived");
            }
            reply(0);
            break;
        case kWhatFlush: {
            int32_t client = 0;
            if (params != nullptr) params->findInt("client", &client);
            onFlushing(client == kSeparationClient);
            reply(0);
            break;
        }
        case kWhatAnalysisReport:
            reply(onAnalysisReport());
            break;
        case kWhatScan:
            onScan(task);
            break;
        case kWhatSeparate:
            // While onSeparate works, its block is in neither queue; this flag lets isBufferExist
            // still report it.
            mIsSeparating = true;
            onSeparate();
            mIsSeparating = false;
            break;
        case kWhatSeek:
            onSeek();
            break;
        case kWhatImportEmbeddingVectors:
            reply(onImportEmbeddingVectors(params));
            break;
        case kWhatProducePcmInfo:
            onPcmInfoProduce(task);
            break;
        default:
            ALOGE("[%s] %s wrong type %u", kModule, "onTaskReceived", task->what());
            break;
    }
}

int AudioScanner::onInitialize(const std::shared_ptr<Task>& params, const std::shared_ptr<Task>& notify) {
    // The remix initialises the shared scanner without a request: no index, no request record.
    int32_t index = -1;
    std::shared_ptr<void> info;
    if (params != nullptr) {
        params->findInt("index", &index);
        params->findSharedPtr("analyzeInfo", &info);
        // Taken only by an accepted request, on the looper that reads it while scanning.
        params->findString("extension", &mExtension);
    }
    mIsFirstSeparation = true;
    if (mHushkit == nullptr) {
        ALOGE("[%s] %s fail to create solution", kModule, "onInitialize");
        return kNoEngine;
    }
    mAnalyzeInfo = std::static_pointer_cast<AnalyzeInfo>(info);
    if (mAnalyzeInfo == nullptr) {
        ALOGE("[%s] %s Empty AnalyzeInfo", kModule, "onInitialize");
        // An empty record stands in, so that the result path can be read below without a null
        // test.
        mAnalyzeInfo = std::make_shared<AnalyzeInfo>();
    }
    mNotify = notify;
    mIndex = index;
    mResultExtractor->initialize(mAnalyzeInfo->getAnalyzedDataPath(), kFormatVersion);
    // Forgetting the speaker map makes the next import reach the engine even when its map equals
    // the last one.
    mTargetMapId.reset();
    setState(kStateInitialized);
    ALOGD("[%s] %s INITIALIZED", kModule, "onInitialize");
    return 0;
}

void AudioScanner::onStart() {
    ALOGD("[%s] %s kWhatStart sample-rate = %d, channel-count = %d byteDepth = %d", kModule, "onTaskReceived",
          mSampleRate.load(), mChannelCount.load(), mByteDepth.load());
    // onScan ignores its tasks while this flag is set, so a new run has to clear it.
    mIsScanFinished = false;
    setState(kStateStarted);
}

void AudioScanner::notifyToAnalyzer(int type, int detail, int extension, int64_t extension2, bool isAsync) {
    ALOGI("[%s] %s enter type %d, detail %d, extension2 %ld, isAsync %d", kModule, "notifyToAnalyzer", type, detail,
          static_cast<long>(extension2), isAsync ? 1 : 0);
    if (mNotify == nullptr) return;
    // The registered task serves as a template: a copy is filled and posted, and the original
    // stays unchanged for later notifications.
    std::shared_ptr<Task> notify = mNotify->dup();
    auto data = std::make_shared<Task>();
    data->setInt("type", type);
    data->setInt("detail", detail);
    data->setInt("extension", extension);
    data->setLong("extension2", extension2);
    notify->setTask("data", data);
    notify->post();
}

// ---- scan consumer

// Every dispatched block posts its own scan task, and the pool is a ring consumed in order: a task always finds
// the oldest block, so it consumes one and ends. A task that finds the pool emptied by a flush ends too.
void AudioScanner::onScan(const std::shared_ptr<Task>& /*task*/) {
    if (mIsScanFinished) {
        ALOGI("[%s] %s scan already finished", kModule, "onScan");
        return;
    }
    const int32_t i = mConsumerIndex;
    {
        // The lock covers just the copy into mScanBlock. The engine then works on that private
        // copy, and the producer may refill the slot in the meantime.
        std::lock_guard<std::mutex> lock(*mScannerInputBufferLocks[static_cast<size_t>(i)]);
        const std::shared_ptr<TaskBuffer>& slot = mScannerInputBufferPool[static_cast<size_t>(i)];
        if (!slot->available()) {
            ALOGD("[%s] %s consumer[%d] has no buffer", kModule, "onScan", i);
            return;
        }
        const uint32_t size = slot->size();
        if (size > 0) std::memcpy(mScanBlock->data(), slot->data() + slot->offset(), size);
        // The descriptors must travel with the samples, since the end mark and the media item are
        // read from them below.
        mScanBlock->setSegmentInfoQueue(slot->getSegmentInfoQueue());
        mScanBlock->setRange(0, size);
        mScanBlock->setTimeUs(slot->timeUs());
        ALOGD("[%s] %s consumer[%d] timeUs %ld, size %d", kModule, "onScan", i,
              static_cast<long>(mScanBlock->timeUs()), static_cast<int>(size));
        // The index moves only after a block was taken. Stepping past an empty slot would put the
        // consumer ahead of the producer and break the order of the ring.
        increaseScannerInputBufferPollIndex(mConsumerIndex);
        slot->reset();
    }
    const uint32_t size = mScanBlock->size();
    // A stream may end in a block without samples. The engine gets no scan call for it, but the
    // end handling below still runs.
    if (size > 0) {
        // The count is in floats over both channels, not in frames: 3840 bytes are 960 floats, or
        // 480 stereo frames, which last 10 ms.
        callScan(mExtension, reinterpret_cast<float*>(mScanBlock->data()), static_cast<int>(size / kFloatBytes),
                 static_cast<long>(mScanBlock->timeUs() / kUsPerMs));
    }
    if (firstEos(*mScanBlock)) {
        ALOGD("[%s] %s eos timeUs %ld, size %u", kModule, "onScan", static_cast<long>(mScanBlock->timeUs()), size);
        const std::shared_ptr<InputMediaItem> item = mScanBlock->getMediaItem(0);
        // Kept for onAnalysisReport, which weights the reported times only for slow motion.
        mIsSlowMotion = item != nullptr && item->isSlowMotion();
        // The engine finishes before completion is announced, so a report requested on that notice
        // reads a finished scan.
        callFinishScan(mExtension);
        notifyToAnalyzer(kNotifyComplete, -1, mIndex, -1, true);
        mIsScanFinished = true;
        return;
    }
    setCurrentPosition(mScanBlock->timeUs() / kUsPerMs);
}

// A mode other than the three known names falls back to the MSS scan. callFinishScan has to take
// the matching branch, which holds because mExtension changes only in onInitialize, on the same
// looper.
void AudioScanner::callScan(const std::string& mode, float* samples, int count, long timeMs) {
    if (mHushkit == nullptr) return;
    if (mode == mScanModes[0]) {
        mHushkit->scanMss(samples, count, timeMs);
    } else if (mode == mScanModes[1]) {
        mHushkit->scanSs(samples, count, 1);
    } else if (mode == mScanModes[2]) {
        mHushkit->scanAll(samples, count, timeMs);
    } else {
        ALOGI("[%s] %s extension is not set, just scan for MSS", kModule, "callScan");
        mHushkit->scanMss(samples, count, timeMs);
    }
}

void AudioScanner::callFinishScan(const std::string& mode) {
    if (mHushkit == nullptr) return;
    if (mode == mScanModes[0]) {
        mHushkit->finishScanMss();
    } else if (mode == mScanModes[1]) {
        mHushkit->finishScanSs();
    } else if (mode == mScanModes[2]) {
        mHushkit->finishScanAll();
    } else {
        ALOGI("[%s] %s extension is not set, just finishScan for MSS", kModule, "callFinishScan");
        mHushkit->finishScanMss();
    }
}

// ---- scan producer

int AudioScanner::prepareScanInputBuffer(const std::shared_ptr<Task>& input) {
    // One call hands over at most one block. Anything beyond that, or a block whose slot is still
    // busy, stays in the middle buffer, and the caller moves it on with further calls, using
    // waitMode when it has no new samples.
    const int r = accumulatePcmToMiddleBuffer(input);
    const uint32_t m = mMiddleBuffer->size();
    // Read before the dispatch, which resets the middle buffer and its end mark once the last
    // samples are taken.
    const bool eos = firstEos(*mMiddleBuffer);
    if (m >= kScanBlockBytes) {
        dispatchScanInputBuffer(kScanBlockBytes);
    } else if (eos) {
        // The last block may be shorter than a full one, or even empty; it is sent all the same,
        // because it carries the end mark to onScan.
        dispatchScanInputBuffer(m);
    }
    // The end is answered only when no stage holds data: the middle buffer, both pipe buffers and
    // the chain's own store. Told earlier, a caller would stop calling and the rest would never
    // reach the engine.
    if (eos && !mMiddleBuffer->available() && !mPipeInputBuffer->available() && !mPipeOutputBuffer->available() &&
        (mAudioPipe == nullptr || !mAudioPipe->getInternalBufferAvailable())) {
        ALOGD("[%s] %s Solution EOS ", kModule, "prepareScanInputBuffer");
        return kResultEndOfStream;
    }
    return r;
}

int AudioScanner::accumulatePcmToMiddleBuffer(const std::shared_ptr<Task>& input) {
    void* buffer = nullptr;
    int32_t size = 0;
    int32_t flags = 0;
    int64_t timeUs = 0;
    std::shared_ptr<void> any;
    bool firstPcm = false;
    bool waitMode = false;
    if (input != nullptr) {
        input->findPointer("buffer", &buffer);
        input->findInt("size", &size);
        input->findInt("flags", &flags);
        input->findLong("presentationTimeUs", &timeUs);
        input->findSharedPtr("mediaItem", &any);
        input->findBool("firstPcm", &firstPcm);
        input->findBool("waitMode", &waitMode);
    }
    const std::shared_ptr<InputMediaItem> item = std::static_pointer_cast<InputMediaItem>(any);
    const bool isEos = (flags & kEosFlag) != 0;
    int r = 0;
    // In wait mode the call brings no samples and merely moves on what the stages already hold.
    if (!waitMode) {
        const bool isSlowMotionV2 = item != nullptr && item->isSlowMotion() && !isSlowmotionV1(item);
        if (isEos) {
            ALOGI("[%s] %s Touch EOS flag. Remained buffer size %d", kModule, "accumulatePcmToMiddleBuffer",
                  static_cast<int>(mMiddleBuffer->size()));
        }
        if (firstPcm) {
            ALOGD("[%s] %s setting mBuffer timeUs %ld, flag = %d mMiddleBuffer->getTimeUs() = %ld middleBuffer size "
                  "%d",
                  kModule, "accumulatePcmToMiddleBuffer", static_cast<long>(timeUs), flags,
                  static_cast<long>(mMiddleBuffer->timeUs()), static_cast<int>(mMiddleBuffer->size()));
            // A new sampling window: what is left of the previous one, in the chain too, is not continued.
            mMiddleBuffer->reset();
            mMiddleBuffer->setTimeUs(timeUs);
            mPipeInputBuffer->reset();
            mPipeOutputBuffer->reset();
            if (mAudioPipe != nullptr) mAudioPipe->flush();
        }
        // enqueueMiddleBufferToPool takes a block's media item from segment 0 of this buffer.
        mMiddleBuffer->setMediaItem(item, 0);
        // This result is the caller's answer: 0 means the samples were copied, retry means the
        // pipe input was still occupied and the same buffer has to be offered again.
        r = preProcessPcmInputBuffer(static_cast<const uint8_t*>(buffer), size, timeUs, isSlowMotionV2, item, isEos);
    }
    // Runs after a refusal too, because working off the waiting input is what makes room for the
    // next attempt.
    preProcessPipe();
    ALOGD("[%s] %s mBufferBase = %p mMiddleBuffer->size() %d infoSize %d, flag %d", kModule,
          "accumulatePcmToMiddleBuffer", static_cast<void*>(mMiddleBuffer->data()),
          static_cast<int>(mMiddleBuffer->size()), static_cast<int>(mPipeOutputBuffer->size()),
          firstEos(*mMiddleBuffer) ? 1 : 0);
    if (mPipeOutputBuffer->available()) mPipeOutputBuffer->splitFrontTo(mMiddleBuffer, mPipeOutputBuffer->size());
    return r;
}

int AudioScanner::preProcessPcmInputBuffer(const uint8_t* data, int size, int64_t timeUs, bool isSlowMotionV2,
                                           const std::shared_ptr<InputMediaItem>& item, bool isEos) {
    ALOGD("[%s] %s enter size %d timeUs %ld isSlowMotionV2 %d, isEos %d", kModule, "preProcessPcmInputBuffer", size,
          static_cast<long>(timeUs), isSlowMotionV2 ? 1 : 0, isEos ? 1 : 0);
    // Samples of an earlier call are still waiting. Overwriting them would lose PCM, so the new
    // buffer is refused as a whole.
    if (mPipeInputBuffer->available()) return kResultRetry;
    // A null or empty buffer counts as 0 bytes but still gets a segment, so a decoder buffer that
    // brings nothing but the end flag passes its mark on.
    uint32_t length = data != nullptr && size > 0 ? static_cast<uint32_t>(size) : 0;
    if (length > mPipeInputBuffer->capacity()) {
        ALOGE("[%s] %s decoded buffer of %u bytes cut to %u", kModule, "preProcessPcmInputBuffer", length,
              mPipeInputBuffer->capacity());
        length = mPipeInputBuffer->capacity();
    }
    auto info = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>();
    info->size = length;
    info->isEOS = isEos;
    info->isCompressed = isSlowMotionV2;
    // The engine's own format is the default; the track's values replace it below when the item
    // has content.
    info->sampleRate = kEngineSampleRateHz;
    info->byteDepth = kShortBytes;
    info->channelCount = kEngineChannelCount;
    info->useRegionForTime = true;
    info->mediaItem = item;
    if (item != nullptr && item->getContent() != nullptr) {
        info->sampleRate = mSampleRate;
        info->channelCount = mChannelCount;
        info->byteDepth = mByteDepth;
    }
    // The bytes are copied into the pipe input: what the chain cannot take now outlives the caller's buffer,
    // which the caller releases once this call answers 0.
    mPipeInputBuffer->reset();
    mPipeInputBuffer->setSegmentInfo(info, 0);
    mPipeInputBuffer->setData(const_cast<uint8_t*>(data), length);
    mPipeInputBuffer->setTimeUs(timeUs);
    return 0;
}

// All three values must match: 48 kHz stereo 16-bit skips the chain, while 44.1 kHz stereo 16-bit
// goes through it. The block code behind it counts on this layout.
bool AudioScanner::isPassthroughFormat() const {
    return mSampleRate == kEngineSampleRateHz && mChannelCount == kEngineChannelCount && mByteDepth == kShortBytes;
}

// Moves the waiting input to the pipe output, through the chain when the format differs from the
// engine's. If the chain cannot be built, mAudioPipe stays null and the next call tries again.
int AudioScanner::preProcessPipe() {
    if (!isPassthroughFormat() && mAudioPipe == nullptr) createAudioPipe();
    if (isPassthroughFormat() || mAudioPipe == nullptr) {
        // Without a chain the PCM is taken as it is, so that the scan still reaches the end of the stream.
        if (mPipeInputBuffer->available()) mPipeInputBuffer->splitFrontTo(mPipeOutputBuffer, mPipeInputBuffer->size());
    } else {
        for (;;) {
            // The chain can still hold samples after its input is used up, so both are asked.
            // Stopping at an empty input would leave the tail of the stream inside.
            if (!mPipeInputBuffer->available() && !mAudioPipe->getInternalBufferAvailable()) break;
            const uint32_t inBefore = mPipeInputBuffer->size();
            // Sizes alone do not show progress: an empty end-of-stream buffer changes only the
            // availability and the end mark. Without these two checks such a pass would look like
            // a standstill.
            const bool inAvailableBefore = mPipeInputBuffer->available();
            const uint32_t outBefore = mPipeOutputBuffer->size();
            const bool outEosBefore = firstEos(*mPipeOutputBuffer);
            mAudioPipe->work(mPipeInputBuffer, mPipeOutputBuffer);
            // Offset plus range is where the written bytes end. At the capacity another pass has
            // no room until the caller has moved the output to the middle buffer.
            if (static_cast<uint64_t>(mPipeOutputBuffer->offset()) + mPipeOutputBuffer->rangeLength() >=
                mPipeOutputBuffer->capacity()) {
                break;
            }
            // A chain that holds data it cannot hand on yet waits for the next call.
            if (mPipeInputBuffer->size() == inBefore && mPipeInputBuffer->available() == inAvailableBefore &&
                mPipeOutputBuffer->size() == outBefore && firstEos(*mPipeOutputBuffer) == outEosBefore) {
                break;
            }
        }
    }
    return mPipeInputBuffer->available() ? kResultRetry : 0;
}

// Builds the chain from the format that start stored. The item picks the resampler: slow motion
// that isSlowmotionV1 rejects gets the slow-motion one, everything else the plain one.
int AudioScanner::createAudioPipe() {
    ALOGI("[%s] %s enter", kModule, "createAudioPipe");
    if (mAudioPipe != nullptr) {
        mAudioPipe->release();
        mAudioPipe.reset();
    }
    const std::shared_ptr<InputMediaItem> item = itemOf(mAnalyzeInfo);
    uint32_t flags = kNormalPipeFlags;
    bool isSlowMotionV2 = false;
    if (item != nullptr && item->isSlowMotion() && !isSlowmotionV1(item)) {
        ALOGI("[%s] %s set preprocess pipe meta for slowmotion handling version", kModule, "createAudioPipe");
        flags = kSlowMotionV2PipeFlags;
        isSlowMotionV2 = true;
    }
    mAudioPipe = AudioPipe::Create(std::weak_ptr<MultimediaContext>(), flags);
    if (mAudioPipe == nullptr) {
        ALOGE("[%s] createAudioPipe AudioPipe::Create failed", kModule);
        return kNoPipe;
    }
    const int err = mAudioPipe->init(createPipeMeta(isSlowMotionV2));
    if (err != 0) {
        ALOGE("[%s] createAudioPipe AudioPipe::init failed err %d", kModule, err);
        // A chain that refused the format cannot convert it.
        mAudioPipe->release();
        mAudioPipe.reset();
        return err;
    }
    return 0;
}

std::shared_ptr<Task> AudioScanner::createPipeMeta(bool isSlowMotionV2) {
    ALOGI("[%s] %s inSampleRate = %d, inChannelCount = %d", kModule, "createPipeMeta", mSampleRate.load(),
          mChannelCount.load());
    auto meta = std::make_shared<Task>();
    meta->setInt("inSampleRate", mSampleRate);
    meta->setInt("inChannelCount", mChannelCount);
    meta->setInt("inAudioFormat", AudioPipe::kFixedAudioFormat);
    meta->setInt("outSampleRate", kEngineSampleRateHz);
    meta->setInt("outChannelCount", kEngineChannelCount);
    meta->setInt("outAudioFormat", AudioPipe::kFixedAudioFormat);
    meta->setBool("isSlowMotionV2", isSlowMotionV2);
    return meta;
}

// Slow motion counts as the first kind only with recording mode 1 or 2. Without recording data the
// answer is false, and the callers, which know the item to be slow motion, then treat it as the
// second kind.
bool AudioScanner::isSlowmotionV1(const std::shared_ptr<InputMediaItem>& item) {
    if (item == nullptr || !item->isSlowMotion()) return false;
    const std::shared_ptr<ZMFData> zmf = item->getZmfData();
    if (zmf == nullptr) return false;
    const int32_t mode = zmf->getRecordingMode();
    ALOGI("[%s] %s zmf recordingMode = %d", kModule, "isSlowmotionV1", mode);
    return std::find(std::begin(kSlowMotionV1Modes), std::end(kSlowMotionV1Modes), mode) !=
           std::end(kSlowMotionV1Modes);
}

void AudioScanner::dispatchScanInputBuffer(uint32_t size) {
    // A busy slot means that the scan lags behind. The bytes stay in the middle buffer and go out
    // with a later call.
    if (!checkEnqueueAvailable()) {
        ALOGE("[%s] %s producer[%d] is not consumed yet", kModule, "dispatchScanInputBuffer", mProducerIndex);
        return;
    }
    ALOGD("[%s] %s mScannerInputBufferPool[%d] is ready", kModule, "dispatchScanInputBuffer", mProducerIndex);
    // Clearing the lowest bit rounds down to full 16-bit samples: 4801 bytes become 4800.
    const uint32_t whole = size & ~1u;
    // The block that takes the rest of the stream takes its end with it; a trailing odd byte is no sample.
    const bool last = firstEos(*mMiddleBuffer) && whole >= (mMiddleBuffer->size() & ~1u);
    enqueueMiddleBufferToPool(mMiddleBuffer, static_cast<int>(size / kShortBytes), kFloatBytes);
    trimMiddleBuffer(static_cast<int>(whole));
    // With 7 bytes left at the end, 6 are queued as 3 samples and trimmed, and the reset drops the
    // odd one. Left there, it would keep the middle buffer from running empty, and the end of the
    // stream would not be reported.
    if (last) mMiddleBuffer->reset();
    // Posted once the slot is filled and unlocked, so that the task finds its block.
    post(kWhatScan, nullptr, false);
}

// Tests the slot the producer fills next. Only enqueueMiddleBufferToPool puts blocks into slots,
// so one found free is still free when the producer locks it again.
bool AudioScanner::checkEnqueueAvailable() {
    const int32_t p = mProducerIndex;
    std::lock_guard<std::mutex> lock(*mScannerInputBufferLocks[static_cast<size_t>(p)]);
    if (mScannerInputBufferPool[static_cast<size_t>(p)]->available()) {
        ALOGD("[%s] %s buffer index[%d] still has buffer.", kModule, "checkEnqueueAvailable", p);
        return false;
    }
    return true;
}

void AudioScanner::enqueueMiddleBufferToPool(const std::shared_ptr<TaskBuffer>& source, int sampleCount,
                                             int bytesPerSample) {
    ALOGD("[%s] %s enqueue buffer index[%d] desireLength %d, timeUs %ld", kModule, "enqueueMiddleBufferToPool",
          mProducerIndex, sampleCount, static_cast<long>(source->timeUs()));
    const int32_t p = mProducerIndex;
    std::lock_guard<std::mutex> lock(*mScannerInputBufferLocks[static_cast<size_t>(p)]);
    increaseScannerInputBufferPollIndex(mProducerIndex);
    const std::shared_ptr<TaskBuffer>& slot = mScannerInputBufferPool[static_cast<size_t>(p)];
    // The count is in samples over both channels, limited by what the source holds and by the
    // floats the slot can take. A sample grows from 2 to 4 bytes, so 1000 bytes of source need
    // 2000 bytes in the slot.
    const uint32_t count = std::min(static_cast<uint32_t>(std::max(0, sampleCount)),
                                    std::min(source->size() / kShortBytes, slot->capacity() / bytesPerSample));
    auto info = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>();
    info->size = count * static_cast<uint32_t>(bytesPerSample);
    info->mediaItem = source->getMediaItem(0);
    slot->setSegmentInfo(info, 0);
    slot->setRange(0, slot->size());
    if (count >= 1) {
        PcmConverter::convert(PCM_DATA_FORMAT_INT16, source->data() + source->offset(), PCM_DATA_FORMAT_FLOAT,
                              slot->data(), count);
    }
    // Blocks of a stream that starts before zero are scanned from zero.
    slot->setTimeUs(std::max<int64_t>(0, source->timeUs()));
    // The end mark goes along only with the last full sample. A block that leaves samples behind
    // must not carry it, because onScan ignores everything after an end.
    if (count * kShortBytes >= (source->size() & ~1u)) {
        slot->setEOS(firstEos(*source), 0);
        if (firstEos(*source)) {
            ALOGD("[%s] %s enqueue buffer index[%d] get EOS finally.", kModule, "enqueueMiddleBufferToPool",
                  mProducerIndex);
        }
    } else {
        slot->setEOS(false, 0);
    }
}

void AudioScanner::trimMiddleBuffer(int size) {
    if (size < 1) {
        ALOGI("[%s] %s size is smaller than 0", kModule, "trimMiddleBuffer");
        return;
    }
    // Nothing receives the removed front part, as its samples were already copied into the pool
    // slot.
    mMiddleBuffer->split(nullptr, static_cast<uint32_t>(size));
    if (mMiddleBuffer->availableConcatSize() < static_cast<uint32_t>(size)) mMiddleBuffer->reArrangeBuffer();
}

// Counts in the engine's format: 48000 frames of 4 bytes are 192000 bytes a second, so 1920 bytes
// are 10 ms. A remainder below one millisecond is cut off.
int64_t AudioScanner::getMiddleBufferDurationMs() const { return mMiddleBuffer->size() / kBytesPerMs; }

// Wraps from the last slot to 0. Producer and consumer step in the same way, which keeps blocks in
// stream order.
void AudioScanner::increaseScannerInputBufferPollIndex(int32_t& index) { index = (index + 1) % kPoolSize; }

// Cuts off a partial frame and answers 0 for a frame size or rate that is not positive. 19200
// bytes in 4-byte frames are 4800 frames, or 100000 us at 48 kHz; multiplying before dividing
// keeps the fraction of a second.
int64_t AudioScanner::convertSizeToTimeUs(unsigned long size, int bytesPerFrame, int sampleRate) {
    const uint64_t frames = bytesPerFrame > 0 ? size / static_cast<uint64_t>(bytesPerFrame) : 0;
    return sampleRate > 0 ? static_cast<int64_t>(frames * kUsPerSecond / static_cast<uint64_t>(sampleRate)) : 0;
}

// Empties every stage of the scan. Scan tasks still queued find an empty slot and end without
// moving on, so the two indices must go back to 0 together, or the consumer would wait at a slot
// the producer does not fill next.
void AudioScanner::flushScanInput() {
    mMiddleBuffer->reset();
    for (int32_t i = 0; i < kPoolSize; ++i) {
        std::lock_guard<std::mutex> lock(*mScannerInputBufferLocks[static_cast<size_t>(i)]);
        mScannerInputBufferPool[static_cast<size_t>(i)]->reset();
    }
    // The chain is given up, not just flushed, so that the next one is built from the format
    // stored by then.
    if (mAudioPipe != nullptr) {
        mAudioPipe->release();
        mAudioPipe.reset();
    }
    mProducerIndex = 0;
    mConsumerIndex = 0;
    mPipeInputBuffer->reset();
    mPipeOutputBuffer->reset();
    mIsScanFinished = false;
}

// ---- separation exchange

uint32_t AudioScanner::fetchInput(const std::shared_ptr<Task>& task) {
    std::shared_ptr<TaskBuffer> in;
    if (task == nullptr || !task->findBuffer("inputTaskBuffer", &in) || in == nullptr) return 0;
    // Counts samples over both channels and stops at the number of floats the block can hold. This
    // is also the result; a task without a buffer gives 0.
    const uint32_t n = std::min<uint32_t>(in->size() / kShortBytes, kBufferSize / kFloatBytes);
    auto block = std::make_shared<TaskBuffer>(kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
    // Every size doubles, because the samples grow from 2 to 4 bytes; the end mark, item and other
    // fields are kept.
    block->setSegmentInfoQueue(scaledSegments(in->getSegmentInfoQueue(), 2, 1, kFloatBytes));
    block->setTimeUs(in->timeUs());
    block->setRange(block->offset(), n * kFloatBytes);
    PcmConverter::convert(PCM_DATA_FORMAT_INT16, in->data(), PCM_DATA_FORMAT_FLOAT, block->data() + block->offset(),
                          n);
    // The conversion is already done at this point, so the looper is kept from the queue just for
    // the push.
    std::lock_guard<std::mutex> lock(mInputQueueLock);
    ALOGD("[%s] %s push converted input buffer to inputBufferQueue. timeUs %ld length %lu", kModule, "fetchInput",
          static_cast<long>(block->timeUs()), static_cast<unsigned long>(n));
    mInputBufferQueue.push_back(std::move(block));
    return n;
}

// Hands out the oldest separated block once and returns its number of samples over both channels,
// or 0 when none is ready. The PCM is written into buffers that the caller supplies in its map.
uint32_t AudioScanner::fetchOutput(const std::shared_ptr<Task>& task) {
    std::shared_ptr<PcmBufferMap> separated;
    {
        std::lock_guard<std::mutex> lock(mConvertedQueueLock);
        if (mConvertedQueue.empty()) {
            ALOGD("[%s] %s There are no output in convertedQueue. Separating is not executed yet.", kModule,
                  "fetchOutput");
            return 0;
        }
        // The block is taken out under the lock and converted after its release, so onSeparate can
        // queue further results meanwhile.
        separated = std::move(mConvertedQueue.front());
        mConvertedQueue.pop_front();
    }
    std::shared_ptr<void> any;
    CHECK(task != nullptr && task->findSharedPtr("outputPcmMap", &any));
    const auto out = std::static_pointer_cast<PcmBufferMap>(any);
    for (const std::string& key : OUTPUT_KEYS) {
        // The caller's map holds a buffer for every source.
        const auto found = out->find(key);
        // A missing or null target aborts here, so a source is not silently left out.
        CHECK(found != out->end() && found->second != nullptr);
        const std::shared_ptr<TaskBuffer>& source = separated->at(key);
        const std::shared_ptr<TaskBuffer>& target = found->second;
        const uint32_t samples = std::min(source->size() / kFloatBytes, target->capacity() / kShortBytes);
        PcmConverter::convert(PCM_DATA_FORMAT_FLOAT, source->data() + source->offset(), PCM_DATA_FORMAT_INT16,
                              target->data(), samples);
    }
    uint32_t result = 0;
    for (const auto& entry : *out) {
        const auto found = separated->find(entry.first);
        if (found == separated->end()) continue;
        const std::shared_ptr<TaskBuffer>& source = found->second;
        const std::shared_ptr<TaskBuffer>& target = entry.second;
        SegmentQueue segments = scaledSegments(source->getSegmentInfoQueue(), 1, 2, kShortBytes);
        target->setSegmentInfoQueue(segments);
        // The halved descriptor sizes give the 16-bit length: 6000 float bytes become 3000. The
        // capacity limits the range, as the conversion above wrote no further than that.
        target->setRange(0, std::min(totalOf(segments), target->capacity()));
        target->setTimeUs(source->timeUs());
        // onSeparate gives all sources of a block the same length, so the first one that is not
        // empty stands for the rest.
        if (result == 0 && source->size() != 0) result = source->size() / kFloatBytes;
    }
    return result;
}

// True when nothing waits in either queue. Unlike isBufferExist, it does not count a block that is
// being separated at the moment.
bool AudioScanner::isAvailable() {
    size_t converted;
    {
        std::lock_guard<std::mutex> lock(mConvertedQueueLock);
        converted = mConvertedQueue.size();
    }
    // The first lock is released by now. isBufferExist asks the queues in the opposite order, so
    // holding both at once could deadlock.
    std::lock_guard<std::mutex> lock(mInputQueueLock);
    return converted == 0 && mInputBufferQueue.empty();
}

bool AudioScanner::isBufferExist() {
    {
        std::lock_guard<std::mutex> lock(mInputQueueLock);
        if (!mInputBufferQueue.empty()) return true;
    }
    {
        std::lock_guard<std::mutex> lock(mConvertedQueueLock);
        if (!mConvertedQueue.empty()) return true;
    }
    return mIsSeparating.load();
}

// Takes one block from the input queue, has the engine split it into seven float buffers and
// queues them as one map for fetchOutput. Each result carries the input's descriptors, fitted to
// the engine's output length, and a time corrected for the engine's latency. Without an engine the
// block is dropped.
void AudioScanner::onSeparate() {
    ALOGD("[%s] %s enter", kModule, "onSeparate");
    std::shared_ptr<TaskBuffer> in;
    {
        std::lock_guard<std::mutex> lock(mInputQueueLock);
        if (mInputBufferQueue.empty()) {
            ALOGE("[%s] %s Solution doesn't have any converted input buffer!!!!!", kModule, "onSeparate");
            return;
        }
        in = std::move(mInputBufferQueue.front());
        mInputBufferQueue.pop_front();
    }
    if (mHushkit == nullptr) {
        ALOGE("[%s] %s fail to create solution", kModule, "onSeparate");
        return;
    }
    const int n = static_cast<int>(in->size() / kFloatBytes);
    auto map = std::make_shared<PcmBufferMap>();
    std::vector<float*> outs;
    for (const std::string& key : OUTPUT_KEYS) {
        auto buffer = std::make_shared<TaskBuffer>(kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
        // The engine may fill less than a whole buffer; the zeros leave silence behind its
        // samples.
        std::memset(buffer->data(), 0, buffer->capacity());
        outs.push_back(reinterpret_cast<float*>(buffer->data()));
        (*map)[key] = std::move(buffer);
    }
    // A negative result counts as no output, so the size arithmetic below starts from 0 or more.
    const int out = std::max(0, mHushkit->separate(reinterpret_cast<const float*>(in->data() + in->offset()), n,
                                                   outs[0], outs[1], outs[2], outs[3], outs[4], outs[5], outs[6]));
    ALOGI("[%s] %s input length = %ld, output length = %d", kModule, "onSeparate", static_cast<long>(n), out);
    const SegmentQueue& inSegments = in->getSegmentInfoQueue();
    const bool compressed = !inSegments.empty() && inSegments.front()->isCompressed;
    const std::shared_ptr<InputMediaItem> item = inSegments.empty() ? nullptr : inSegments.front()->mediaItem;
    for (const std::string& key : OUTPUT_KEYS) {
        const std::shared_ptr<TaskBuffer>& b = map->at(key);
        SegmentQueue segments = scaledSegments(inSegments, 1, 1, kFloatBytes);
        int64_t t = in->timeUs();
        // The first block of a stream keeps its input time. Later output lags behind the input by
        // the engine's latency, so its time is set back.
        if (!mIsFirstSeparation) {
            float weight = 1.0f;
            if (compressed && item != nullptr) {
                weight = TimeConverter::getFlattenWeight(std::dynamic_pointer_cast<Video>(item->getContent()));
            }
            const int32_t latency = std::max(0, mHushkit->getLatency(kEngineChannelCount));
            // The latency is in samples over both channels, while the frame size passed is 8
            // bytes. 960 samples are 3840 bytes, or 480 frames, which is 10 ms at 48 kHz before
            // the weight comes in.
            const int64_t d = TimeConverter::convertSizeToTimeUs(static_cast<uint32_t>(latency) * kFloatBytes, weight,
                                                                 kEngineSampleRateHz,
                                                                 kEngineChannelCount * kFloatBytes);
            t -= TimeConverter::convertPcmDurationToRegionDurationUs(in->timeUs(), d, item, false);
        }
        // The descriptors follow the engine's output length; a shortfall is taken from the last ones first.
        int64_t diff = static_cast<int64_t>(out) * kFloatBytes - static_cast<int64_t>(in->size());
        // Take segments of 4000 and 2000 bytes and an output of 750 floats, or 3000 bytes, so diff
        // is -3000. The last segment drops to 0 and passes -1000 on, and the first becomes 3000,
        // which matches the output.
        for (auto it = segments.rbegin(); it != segments.rend() && diff != 0; ++it) {
            const int64_t size = static_cast<int64_t>((*it)->size) + diff;
            // A surplus always ends here on the last segment, whose new size cannot be negative.
            // The first segment ends the walk in any case, cut at 0.
            if (size >= 0 || it + 1 == segments.rend()) {
                (*it)->size = static_cast<uint32_t>(std::max<int64_t>(0, size));
                diff = 0;
            } else {
                diff = size;
                (*it)->size = 0;
            }
        }
        if (segments.empty()) segments.push_back(std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>());
        b->setSegmentInfoQueue(segments);
        b->setRange(b->offset(), totalOf(segments));
        b->setTimeUs(t);
        ALOGD("[%s] %s input time = %ld us, adjusted time = %ld us, floatInputBuffer->getMediaItem() is null ? %d",
              kModule, "onSeparate", static_cast<long>(in->timeUs()), static_cast<long>(t), item == nullptr ? 1 : 0);
    }
    mIsFirstSeparation = false;
    // A block can span several segments, so the last one decides. The drain comes before the map
    // is queued, so that the engine's tail leaves with this block, and the next block then starts
    // a new stream.
    if (!inSegments.empty() && inSegments.back()->isEOS) {
        onDrain(*map);
        mIsFirstSeparation = true;
    }
    // All seven buffers carry the same media items, so whichever comes first in the map can
    // answer.
    if (checkPcmInfoNotifiable(map->begin()->second)) {
        ALOGD("[%s] %s checkPcmInfoNotifiable kWhatProducePcmInfo", kModule, "onSeparate");
        auto params = std::make_shared<Task>(kWhatProducePcmInfo, shared_from_this());
        // The task and the converted queue share this map, so its pointer must be stored here
        // before the move below empties it.
        params->setSharedPtr("solutionOutputBufferMap", map);
        params->post();
    }
    std::lock_guard<std::mutex> lock(mConvertedQueueLock);
    mConvertedQueue.push_back(std::move(map));
}

// Appends what the engine still holds to the outputs of the last block. It needs an engine and at
// least one descriptor per buffer, both of which onSeparate has made sure of. The result is the
// number of floats added to each output.
int AudioScanner::onDrain(const PcmBufferMap& outputMap) {
    ALOGI("[%s] %s enter", kModule, "onDrain");
    // The engine is given output areas of a whole block; what fits behind the separated data is kept.
    constexpr size_t kAreaSamples = kBufferSize / kFloatBytes;
    std::vector<float> areas(OUTPUT_KEYS.size() * kAreaSamples, 0.0f);
    uint32_t room = kBufferSize;
    for (const std::string& key : OUTPUT_KEYS) {
        const auto found = outputMap.find(key);
        CHECK(found != outputMap.end() && found->second != nullptr);
        const TaskBuffer& b = *found->second;
        // The tightest output sets the room for all, so they keep equal lengths: with 1000 bytes
        // left, at most 250 floats are appended to each.
        room = std::min(room, b.capacity() - std::min(b.capacity(), b.offset() + b.size()));
    }
    float* const a = areas.data();
    int n = mHushkit->drain(a, a + kAreaSamples, a + 2 * kAreaSamples, a + 3 * kAreaSamples, a + 4 * kAreaSamples,
                            a + 5 * kAreaSamples, a + 6 * kAreaSamples);
    // Anything beyond an area or the room is cut off. A count of 0 or below passes through and
    // appends nothing.
    n = std::min<int>(std::min<int>(n, static_cast<int>(kAreaSamples)), static_cast<int>(room / kFloatBytes));
    if (n >= 1) {
        for (size_t i = 0; i < OUTPUT_KEYS.size(); ++i) {
            const std::shared_ptr<TaskBuffer>& b = outputMap.at(OUTPUT_KEYS[i]);
            std::memcpy(b->data() + b->offset() + b->size(), a + i * kAreaSamples,
                        static_cast<size_t>(n) * sizeof(float));
            SegmentQueue segments = b->getSegmentInfoQueue();
            // The queue holds shared pointers, so a copy grows in place of the original. The tail
            // is counted in the first segment.
            auto grown = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>(*segments.front());
            grown->size += static_cast<uint32_t>(n) * kFloatBytes;
            segments.front() = grown;
            b->setSegmentInfoQueue(segments);
            b->setRange(0, b->size());
        }
    }
    ALOGD("[%s] %s remaining data in after drain = %d", kModule, "onDrain", n);
    return n;
}

// Restarts the engine's stream but leaves both queues alone; flushSeparation is the call that also
// drops waiting blocks. The next block counts as the first one, so its time is not set back.
void AudioScanner::onSeek() {
    ALOGI("[%s] %s ", kModule, "onSeek");
    if (mHushkit != nullptr) mHushkit->seek(0);
    mIsFirstSeparation = true;
}

void AudioScanner::onFinalizing() {
    setCurrentPosition(kNoPosition);
    flushScanInput();
    // The separation exchange is the remix's, which may be mid-stream and is still served after another client's
    // finalize: its queues and the engine's stream stay; an idle engine is reset.
    if (mIsFirstSeparation && !isBufferExist() && mHushkit != nullptr) mHushkit->reset();
}

// A full flush clears the scan input and position and resets the engine. Both kinds empty the
// separation queues, so a full flush drops separation data that is still waiting as well.
void AudioScanner::onFlushing(bool separationOnly) {
    ALOGI("[%s] %s enter", kModule, "onFlushing");
    if (!separationOnly) {
        setCurrentPosition(kNoPosition);
        flushScanInput();
        if (mHushkit != nullptr) mHushkit->reset();
    } else if (mHushkit != nullptr) {
        // The remix's seek: what the engine holds of the previous position is dropped.
        mHushkit->seek(0);
    }
    mIsFirstSeparation = true;
    {
        std::lock_guard<std::mutex> lock(mInputQueueLock);
        mInputBufferQueue.clear();
    }
    std::lock_guard<std::mutex> lock(mConvertedQueueLock);
    mConvertedQueue.clear();
}

// ---- PCM information

bool AudioScanner::checkPcmInfoNotifiable(const std::shared_ptr<TaskBuffer>& buffer) {
    if (buffer == nullptr || buffer->segmentCount() == 0) return false;
    const std::shared_ptr<InputMediaItem> item = buffer->getMediaItem(0);
    return item != nullptr && item->isNotifyPcmInfo();
}

// Runs as a task of its own after the separation and publishes one event for all seven sources. If
// one source yields no information, no event goes out, so listeners do not get a partial map.
void AudioScanner::onPcmInfoProduce(const std::shared_ptr<Task>& task) {
    std::shared_ptr<void> any;
    CHECK(task->findSharedPtr("solutionOutputBufferMap", &any));
    const auto outputMap = std::static_pointer_cast<PcmBufferMap>(any);
    if (outputMap == nullptr || outputMap->empty()) return;
    auto infoMap = std::make_shared<PcmInfoMap>();
    infoMap->max_load_factor(1.0f);
    for (const std::string& key : OUTPUT_KEYS) {
        const auto found = outputMap->find(key);
        CHECK(found != outputMap->end());
        const std::shared_ptr<PcmInfo> info = PcmInfoGenerator::generate(
            AVERAGE, key, found->second, kPcmInfoPointsPerSecond, kEngineSampleRateHz, kEngineChannelCount);
        if (info == nullptr) return;
        ALOGI("[%s] %s OutputPcmInfo key: %s, startTimeMs: %ld, endTimeMs: %ld, numOfSamples: %d", kModule,
              "onPcmInfoProduce", key.c_str(), static_cast<long>(info->startTimeMs),
              static_cast<long>(info->endTimeMs), info->numOfSamples);
        (*infoMap)[key] = info;
    }
    const std::shared_ptr<TaskBuffer>& first = outputMap->begin()->second;
    const std::shared_ptr<InputMediaItem> item = first != nullptr ? first->getMediaItem(0) : nullptr;
    // The sources share one media item, so the first buffer is enough; -1 stands for a block
    // without an item.
    notifyAudioPcmUpdate(item != nullptr ? item->getID() : -1, infoMap);
}

// Goes out over the event bus, not through the request's notify task, so it also works when the
// scanner was initialised without one.
void AudioScanner::notifyAudioPcmUpdate(int32_t itemId, const std::shared_ptr<void>& pcmInfoMap) {
    ALOGI("[%s] %s start", kModule, "notifyAudioPcmUpdate");
    auto task = std::make_shared<Task>();
    task->setInt("type", kPcmInfoEventType);
    task->setInt("detail", -1);
    task->setInt("itemId", itemId);
    task->setSharedPtr("pcmInfoMap", pcmInfoMap);
    ALOGD("[%s] %s start eventBus fire", kModule, "notifyAudioPcmUpdate");
    EventBus::publish(AudioProcessorEvent{kNoLayer, task});
}

// ---- reports and speaker embeddings

std::shared_ptr<AudioScanner::TimeLineMap> AudioScanner::getTimeLineResult(const std::vector<int32_t>& classes) {
    // Needs an engine, which the caller has checked. A class without spans still gets an entry, so
    // the report's at() finds every class it asks for.
    auto map = std::make_shared<TimeLineMap>();
    map->max_load_factor(1.0f);
    for (const int32_t c : classes) {
        auto spans = std::make_shared<std::vector<TimeLine>>();
        mHushkit->getTimeLine(c, *spans);
        map->emplace(c, std::move(spans));
    }
    return map;
}

// Turns the engine's findings into one region of the result file. A non-zero answer of getClasses
// is passed on to the caller, and no file is written then.
int AudioScanner::onAnalysisReport() {
    ALOGD("[%s] %s enter", kModule, "onAnalysisReport");
    if (mHushkit == nullptr) return kNoEngine;
    std::vector<EraserContent> found;
    const int32_t r = mHushkit->getClasses(found);
    if (r != 0) {
        ALOGI("[%s] %s no classes are detected.", kModule, "onAnalysisReport");
        return r;
    }
    // Class values the scanner has no name for are left out.
    std::vector<int32_t> classes;
    for (const EraserContent c : found) {
        // The value becomes an index into the nine class names, so a negative one, or 9 and above,
        // would read outside the list.
        if (c >= 0 && static_cast<size_t>(c) < mClassNames.size()) {
            classes.push_back(c);
        } else {
            ALOGE("[%s] %s unknown class %d", kModule, "onAnalysisReport", c);
        }
    }
    const int64_t intervalMs = mAnalyzeInfo != nullptr ? mAnalyzeInfo->getIntervalMs() : 0;
    ALOGI("[%s] %s create TimeLineMap %lu interval %ld", kModule, "onAnalysisReport",
          static_cast<unsigned long>(classes.size()), static_cast<long>(intervalMs));
    const std::shared_ptr<TimeLineMap> timeLines = getTimeLineResult(classes);
    const std::shared_ptr<InputMediaItem> item = itemOf(mAnalyzeInfo);
    float weight = 1.0f;
    // The weight scales both ends of a span: at 0.25, a span from 4000 to 8000 is written as 1000
    // to 2000. Items other than slow motion keep 1.
    if (mIsSlowMotion && item != nullptr) {
        weight = TimeConverter::getFlattenWeight(std::dynamic_pointer_cast<Video>(item->getContent()));
    }

    Json::Value data;
    data["CLASS_SIZE"] = static_cast<Json::UInt>(classes.size());
    for (Json::ArrayIndex i = 0; i < classes.size(); ++i) {
        const std::vector<TimeLine> spans = *timeLines->at(classes[i]);
        std::string name = mClassNames[static_cast<size_t>(classes[i])];
        Json::Value cls;
        // Speaker_1 is written as TYPE Speaker with INDEX 1, the number being read before the name
        // is cut. SpeakerOthers has no underscore, so it keeps its whole name and gets no INDEX.
        const size_t underscore = name.find('_');
        if (underscore != std::string::npos) {
            cls["INDEX"] = static_cast<Json::Int>(std::strtol(name.c_str() + underscore + 1, nullptr, 10));
            name.resize(underscore);
        }
        cls["TYPE"] = name;
        cls["TIMELINE_SIZE"] = static_cast<Json::UInt>(spans.size());
        for (Json::ArrayIndex j = 0; j < spans.size(); ++j) {
            Json::Value span;
            span["START"] = static_cast<double>(weight * spans[j].start);
            span["END"] = static_cast<double>(weight * spans[j].end);
            cls["TIMELINES"][j] = span;
        }
        data["CLASSES"][i] = cls;
    }
    std::vector<EmbeddingVector> speakers;
    mHushkit->getSpeakerEmbeddings(speakers);
    data["SPEAKER_ID_INFO_LIST_SIZE"] = static_cast<Json::UInt>(speakers.size());
    for (Json::ArrayIndex k = 0; k < speakers.size(); ++k) {
        // A record holds at most its 256 values.
        const int32_t n = std::clamp(speakers[k].count, 0, kEmbeddingValues);
        Json::Value spk;
        spk["TYPE"] = "Speaker";
        spk["INDEX"] = static_cast<Json::Int>(k);
        spk["SPEAKER_ID_INFO_SIZE"] = n;
        for (Json::ArrayIndex j = 0; j < static_cast<Json::ArrayIndex>(n); ++j) {
            spk["SPEAKER_ID_INFO_DATA"][j] = static_cast<double>(speakers[k].values[j]);
        }
        data["SPEAKER_ID_INFO"][k] = spk;
    }

    // open rewinds the region count, and appendAnalyzeData must come before append, because it
    // replaces the object that holds the regions.
    mResultExtractor->open();
    const std::string version = std::to_string(mHushkit->getVersion() / 1000000) + "." +
                                std::to_string((mHushkit->getVersion() % 1000000) / 1000) + "." +
                                std::to_string(mHushkit->getVersion() % 1000);
    mResultExtractor->appendAnalyzeData(version, kDataType, kSolutionName);
    Json::Value region;
    // The times are written as text, since readers that keep JSON numbers as doubles lose digits
    // of large 64-bit values. Without an item both are 0.
    region["START_TIME_US"] = std::to_string(item != nullptr ? item->getStartContentTimeUs() : 0);
    region["END_TIME_US"] = std::to_string(item != nullptr ? item->getEndContentTimeUs() : 0);
    // An interval beyond the microsecond range is written as the largest one.
    constexpr int64_t kMaxIntervalMs = std::numeric_limits<int64_t>::max() / kUsPerMs;
    // The limit is 9223372036854775 ms, whose product with 1000 still fits into 64 bits; one
    // millisecond more would overflow.
    const int64_t intervalUs = std::clamp(intervalMs, -kMaxIntervalMs, kMaxIntervalMs) * kUsPerMs;
    region["INTERVAL_US"] = std::to_string(intervalUs);
    region["DATA"][0] = data;
    mResultExtractor->append(region);
    mResultExtractor->close();
    return 0;
}

// True when the map has to be passed to the engine. Two null maps are equal, and a single null one
// is a change. Otherwise size, keys, counts and values decide.
bool AudioScanner::checkUpdateEmbeddingVector(const std::shared_ptr<SpeakerIDInfoMap>& map) const {
    if (mTargetMapId == nullptr || map == nullptr) return (mTargetMapId == nullptr) != (map == nullptr);
    if (mTargetMapId->size() != map->size()) return true;
    auto a = mTargetMapId->begin();
    auto b = map->begin();
    // Both maps are walked in step, so a different iteration order also counts as a change.
    for (; a != mTargetMapId->end() && b != map->end(); ++a, ++b) {
        if (a->first != b->first) return true;
        const SpeakerIDInfo* x = a->second.get();
        const SpeakerIDInfo* y = b->second.get();
        if ((x == nullptr) != (y == nullptr)) return true;
        if (x == nullptr) continue;
        if (x->getKey() != y->getKey() || x->getCount() != y->getCount()) return true;
        // The values are compared bit by bit, so 0.0 and -0.0 differ. Records without values are
        // equal once key and count match.
        if (x->getCount() > 0 &&
            std::memcmp(x->getValues(), y->getValues(), static_cast<size_t>(x->getCount()) * sizeof(float)) != 0) {
            return true;
        }
    }
    return false;
}

// Passes a speaker map on only when it differs from the last one taken. The answers are INT_MIN
// without a map, -17 for an unchanged one, -19 without an engine, and otherwise the engine's own
// result.
int AudioScanner::onImportEmbeddingVectors(const std::shared_ptr<Task>& input) {
    ALOGD("[%s] %s enter", kModule, "onImportEmbeddingVectors");
    std::shared_ptr<void> any;
    std::shared_ptr<SpeakerIDInfoMap> map;
    if (input != nullptr && input->findSharedPtr("speakerMap", &any)) map = std::static_pointer_cast<SpeakerIDInfoMap>(any);
    if (map == nullptr) {
        ALOGE("[%s] %s speakerIdInfoMap fail to get", kModule, "onImportEmbeddingVectors");
        return INT_MIN;
    }
    if (!checkUpdateEmbeddingVector(map)) return kUnchanged;
    ALOGD("[%s] %s mTargetMapId %p new Map %p", kModule, "onImportEmbeddingVectors",
          static_cast<void*>(mTargetMapId.get()), static_cast<void*>(map.get()));
    // The map is shared with the caller, not copied, and serves as the reference for the next
    // comparison. A change must therefore arrive as a new map.
    mTargetMapId = map;
    std::vector<EmbeddingVector> vectors;
    for (const auto& entry : *map) {
        EmbeddingVector v;
        if (entry.second != nullptr) {
            // Values beyond the record's 256 are not passed on.
            const int32_t n = std::min<int32_t>(entry.second->getCount(), kEmbeddingValues);
            if (n > 0) std::memcpy(v.values, entry.second->getValues(), static_cast<size_t>(n) * sizeof(float));
            v.count = std::max(0, n);
        }
        // A null record still adds its default vector, so the list keeps the length and order of
        // the map.
        vectors.push_back(v);
    }
    if (mHushkit == nullptr) return kNoEngine;
    const int32_t r = mHushkit->setSpeakerEmbeddings(vectors);
    ALOGI("[%s] %s setSpeakerEmbeddings %d, size = %ld", kModule, "onImportEmbeddingVectors", r,
          static_cast<long>(vectors.size()));
    return r;
}

}  // namespace ROVivazevazo
