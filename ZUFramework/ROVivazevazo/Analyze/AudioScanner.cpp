// Splits 16-bit PCM into seven separate sources with the Hushkit engine, working on its own looper
// thread. A block enters through fetchInput, which converts it to float and queues it; a SEPARATE
// request then makes onSeparate take one block, run the engine and queue a map of seven outputs,
// which fetchOutput converts back to 16 bits. Each queue has its own lock, and the two locks are
// not held together. Control calls become tasks handled one at a time in onTaskReceived, and
// finalize drops the looper, which ensureLooper builds again when needed.
#define LOG_TAG "AudioScanner"
#include "ROVivazevazo/Analyze/AudioScanner.h"

#include <hushkit/Hushkit.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <climits>
#include <cstring>

#include "ROVivazevazo/Analyze/PcmConverter.h"
#include "ROVivazevazo/Media/Processor/AudioPipe/TimeConverter.h"
#include "ROVivazevazo/Storage/Content.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Looper.h"
#include "VUVurevoruvo/ReplyToken.h"
#include "VUVurevoruvo/Task.h"
#include "VUVurevoruvo/TaskBuffer.h"

namespace ROVivazevazo {

using VUVurevoruvo::Task;
using VUVurevoruvo::TaskBuffer;

// The order is part of the contract with the engine: onSeparate and onDrain pass their buffers by
// position in this table, so a reordered entry would put one source's sound under another's key.
const std::vector<std::string> AudioScanner::OUTPUT_KEYS = {"Voice",     "Music",     "Wind",         "Others",
                                                            "Speaker_0", "Speaker_1", "SpeakerOthers"};
const char* const AudioScanner::SOLUTION_KEY = "hushkit";

namespace {
constexpr const char* kModule = "ZU M/M";
constexpr const char* kModelPath = "system/etc";
constexpr const char* kLooperName = "ZUAudioScanner";
constexpr int32_t kLooperPriority = -2;
constexpr int kNoEngine = -19;
constexpr int kWrongState = -1001;
// Tells the importer that the speaker map equals the one already held, so the engine was not
// called.
constexpr int kUnchanged = -17;
constexpr int32_t kStateInitialized = 1;
constexpr int32_t kStateStarted = 2;
constexpr int32_t kStatePaused = 3;
constexpr int32_t kStateStopped = 4;
constexpr int32_t kStateFinalized = 5;
constexpr int32_t kStateReleased = 6;
constexpr int32_t kFloatBytes = 4;
constexpr int32_t kShortBytes = 2;

using SegmentQueue = TaskBuffer::SegmentInfoQueue;

// Copies of the descriptors with every size scaled by num/den and the given byte depth.
SegmentQueue scaledSegments(const SegmentQueue& src, uint32_t num, uint32_t den, int32_t byteDepth) {
    // The descriptors are duplicated rather than shared, so resizing them for one buffer does not
    // change those of the source buffer or of another output.
    SegmentQueue out;
    for (const auto& segment : src) {
        auto copy = std::make_shared<VUVurevoruvo::TaskBufferSegmentInfo>(*segment);
        // The product is formed in 64 bits so that it cannot overflow before the division. Going
        // from 16-bit to float uses 2/1, so 4096 bytes become 8192; the way back uses 1/2 and
        // gives 4096 again.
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
}  // namespace

// A failed load is not reported here: mHushkit stays null and onInitialize later answers with
// kNoEngine.
AudioScanner::AudioScanner() {
    ALOGD("[%s] %s enter", kModule, "AudioScanner");
    loadSolution();
}

AudioScanner::~AudioScanner() {
    ALOGI("[%s] %s enter", kModule, "~AudioScanner");
    // No task can reach a handler that is being destroyed: the looper is stopped first, then the queues are
    // emptied here.
    std::shared_ptr<VUVurevoruvo::Looper> looper;
    {
        std::lock_guard<std::mutex> lock(mLooperLock);
        // Taking the looper out of the member under the lock makes a later post find none and
        // return -2, and lets stop run without holding mLooperLock.
        looper = std::move(mLooper);
    }
    if (looper != nullptr) {
        looper->stop();
        looper->unregisterHandler(id());
        // This runs on the destroying thread, after the looper has been stopped. It has to come
        // before unloadSolution because the flush still resets the engine.
        onFlushing(false);
    }
    unloadSolution();
}

void AudioScanner::loadSolution() {
    // The rate and channel count given here match the 48000 and the two floats per frame with
    // which onSeparate turns the engine's latency into time; change them together.
    mHushkit = HushkitFactory::create(kModelPath, 48000, 2);
    if (mHushkit == nullptr) return;
    const int32_t v = mHushkit->getVersion();
    // The version packs three numbers into one integer: 2003004 prints as v2.3.4, from 2003004 /
    // 1000000, 3004 / 1000 and 2003004 % 1000.
    ALOGI("[%s] %s enter solution version v%d.%d.%d is created successfully with modelPath %s", kModule,
          "loadSolution", v / 1000000, (v % 1000000) / 1000, v % 1000, kModelPath);
    const int32_t config[3] = {2, 1, 15};
    mHushkit->setConfig(config);
}

void AudioScanner::unloadSolution() {
    ALOGI("[%s] %s enter", kModule, "unloadSolution");
    if (mHushkit == nullptr) return;
    ALOGD("[%s] %s destroy Hushkit", kModule, "unloadSolution");
    HushkitFactory::destroy(mHushkit);
    mHushkit = nullptr;
}

// Wraps params in a new task for the looper thread. With await the result is the handler's own
// answer; without it, the result only tells how the posting went. A missing looper gives -2 in
// both cases.
int AudioScanner::post(uint32_t what, const std::shared_ptr<Task>& params, bool await) {
    std::shared_ptr<VUVurevoruvo::Looper> looper;
    {
        // The lock covers only the look at mLooper. Held through the wait below, it would block
        // ensureLooper and every other post for as long as the handler works.
        std::lock_guard<std::mutex> lock(mLooperLock);
        looper = mLooper;
    }
    if (looper == nullptr) {
        ALOGE("[%s] %s no looper for task %u", kModule, "post", what);
        return -2;
    }
    auto task = std::make_shared<Task>(what, shared_from_this());
    if (params != nullptr) task->setTask("params", params);
    if (!await) return task->post();
    return VUVurevoruvo::postAndAwaitResult(task);
}

// Does nothing when a looper exists, and builds a new one after finalize has dropped the last. It
// cannot be called from the constructor, since shared_from_this needs an owning shared_ptr.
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
    ensureLooper();
    // There are two levels of nesting: post puts this task under "params", and inside it the
    // caller's own parameters are again under "params", next to "notify". The kWhatInitialize case
    // unpacks them in the same way.
    auto params = std::make_shared<Task>();
    if (param != nullptr) params->setTask("params", param);
    if (notify != nullptr) params->setTask("notify", notify);
    return post(kWhatInitialize, params, true);
}

int AudioScanner::start(const std::shared_ptr<Task>& param) {
    ALOGD("[%s] %s enter", kModule, "start");
    // Does not wait, so mState changes only when the looper reaches the task, possibly after this
    // call has returned.
    post(kWhatStart, param, false);
    return 0;
}

int AudioScanner::process(const std::shared_ptr<Task>& input, const std::shared_ptr<Task>& /*output*/) {
    // A request without "processType" counts as SCAN and therefore ends in kNoEngine.
    int32_t type = SCAN;
    if (input != nullptr) input->findInt("processType", &type);
    ALOGD("[%s] %s enter type %d", kModule, "process", type);
    // The remix shares this scanner with the analysis: its requests are served even after the other client's
    // finalize.
    if (type == SEPARATE || type == IMPORT_EMBEDDINGS || type == SEEK) ensureLooper();
    switch (type) {
        case SEPARATE:
            // Each request consumes one queued block, so fetchInput has to come first and one
            // SEPARATE is needed per block. The result is collected later with fetchOutput.
            post(kWhatSeparate, nullptr, false);
            return 0;
        case IMPORT_EMBEDDINGS:
            // Waits for the looper because the caller gets the import's own result, such as
            // kUnchanged or the engine's return value.
            return post(kWhatImportEmbeddingVectors, input, true);
        case SEEK:
            post(kWhatSeek, nullptr, false);
            return 0;
        case SCAN:
            // The scan input path belongs to the analysis side, which this scanner does not serve yet.
            ALOGE("[%s] %s scan input is not supported", kModule, "process");
            return kNoEngine;
        default:
            ALOGE("[%s] %s wrong process type %d", kModule, "process", type);
            return 0;
    }
}

int AudioScanner::getAnalysisReport(const std::shared_ptr<Task>& /*report*/) {
    ALOGE("[%s] %s no analysis report", kModule, "getAnalysisReport");
    return kNoEngine;
}

int AudioScanner::stop() {
    post(kWhatStop, nullptr, false);
    return 0;
}

int AudioScanner::pause(int64_t& pausedTime) {
    // Built here instead of through post because the reply task itself is needed, not just its
    // error code.
    auto task = std::make_shared<Task>(kWhatPause, shared_from_this());
    std::shared_ptr<Task> reply;
    const int err = VUVurevoruvo::postAndAwaitResult(task, &reply);
    int64_t time = -1;
    // pausedTime is written only if the reply carries a value; otherwise the caller's variable
    // keeps what it held.
    if (reply != nullptr && reply->findLong("pausedTime", &time)) pausedTime = time;
    return err;
}

int AudioScanner::resume(int64_t /*timeMs*/) {
    post(kWhatResume, nullptr, false);
    return 0;
}

int AudioScanner::finalize() {
    ALOGD("[%s] %s enter", kModule, "finalize");
    // Waiting for the answer ensures that onFinalizing has run on the looper thread before the
    // looper is stopped below. A second finalize with no looper in between returns -2 from post.
    const int err = post(kWhatFinalize, nullptr, true);
    std::lock_guard<std::mutex> lock(mLooperLock);
    if (mLooper != nullptr) {
        mLooper->stop();
        mLooper->unregisterHandler(id());
        mLooper.reset();
    }
    return err;
}

// Resets everything for the analysis client and waits until it is done. Unlike flushSeparation it
// does not create a looper, so without one it only logs.
void AudioScanner::flush() {
    ALOGD("[%s] %s enter", kModule, "flush");
    post(kWhatFlush, nullptr, true);
}

void AudioScanner::flushSeparation() {
    ALOGD("[%s] %s enter", kModule, "flushSeparation");
    ensureLooper();
    auto params = std::make_shared<Task>();
    // This mark makes the handler call onFlushing with separationOnly set, which leaves the
    // analysis position alone and seeks the engine instead of resetting it.
    params->setInt("client", kSeparationClient);
    post(kWhatFlush, params, true);
}

void AudioScanner::onTaskReceived(const std::shared_ptr<Task>& task) {
    std::shared_ptr<Task> params;
    task->findTask("params", &params);
    // Answers a waiting sender. The CHECK aborts the process if nobody waits, so only tasks posted
    // with await may use it: initialize, pause, finalize, flush and import. A new case must match
    // the way its task is posted.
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
            const int32_t state = mState.load();
            // Initializing is accepted only from state 0 or after a finalize or release. A paused
            // scanner, state 3, gets kWrongState and keeps its notify task, index and speaker map.
            if (state != 0 && state != kStateFinalized && state != kStateReleased) {
                ALOGI("[%s] %s wrong state. Already initialized. Current state = %d", kModule, "onTaskReceived",
                      state);
                reply(kWrongState);
            } else {
                reply(onInitialize(initParams, notify));
            }
            break;
        }
        case kWhatStart:
            mState = kStateStarted;
            break;
        case kWhatPause: {
            mState = kStatePaused;
            auto answer = std::make_shared<Task>();
            answer->setLong("pausedTime", mCurrentPositionMs.load());
            reply(0, answer);
            break;
        }
        case kWhatResume:
            mState = kStateStarted;
            break;
        case kWhatStop:
            mState = kStateStopped;
            break;
        case kWhatFinalize:
            if (mState.load() != kStateFinalized) {
                onFinalizing();
                mState = kStateFinalized;
            } else {
                ALOGI("[%s] %s already finalized", kModule, "onTaskReceived");
            }
            // The reply is sent on the repeated finalize too, since its caller is blocked until an
            // answer comes.
            reply(0);
            break;
        case kWhatFlush: {
            int32_t client = 0;
            if (params != nullptr) params->findInt("client", &client);
            onFlushing(client == kSeparationClient);
            reply(0);
            break;
        }
        case kWhatSeparate:
            // Covers the time when the block has left the input queue and its result is not yet in
            // the converted queue. isBufferExist reads this flag to count such a block.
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
        default:
            ALOGE("[%s] %s wrong type %u", kModule, "onTaskReceived", task->what());
            break;
    }
}

int AudioScanner::onInitialize(const std::shared_ptr<Task>& params, const std::shared_ptr<Task>& notify) {
    int32_t index = -1;
    if (params != nullptr) params->findInt("index", &index);
    // Makes the next block count as the start of a stream, whose time is not shifted by the
    // engine's latency.
    mIsFirstSeparation = true;
    if (mHushkit == nullptr) {
        ALOGE("[%s] %s fail to create solution", kModule, "onInitialize");
        return kNoEngine;
    }
    mNotify = notify;
    mIndex = index;
    // With no map remembered, the next import always differs and is passed to the engine, even if
    // it repeats the speakers of the last session.
    mTargetMapId.reset();
    mState = kStateInitialized;
    ALOGD("[%s] %s INITIALIZED", kModule, "onInitialize");
    return 0;
}

// Returns the number of samples queued, or 0 when the task has no input buffer. The conversion is
// done before the lock is taken, so fetchInput holds up the looper thread only for the push.
uint32_t AudioScanner::fetchInput(const std::shared_ptr<Task>& task) {
    std::shared_ptr<TaskBuffer> in;
    if (task == nullptr || !task->findBuffer("inputTaskBuffer", &in) || in == nullptr) return 0;
    // The count is limited by what the float block can hold, because each sample grows from two
    // bytes to four. For example, 4096 input bytes are 2048 samples and need 8192 bytes in the
    // block.
    const uint32_t n = std::min<uint32_t>(in->size() / kShortBytes, kBufferSize / kFloatBytes);
    auto block = std::make_shared<TaskBuffer>(kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
    block->setSegmentInfoQueue(scaledSegments(in->getSegmentInfoQueue(), 2, 1, kFloatBytes));
    block->setTimeUs(in->timeUs());
    block->setRange(block->offset(), n * kFloatBytes);
    PcmConverter::convertInt16ToFloat(reinterpret_cast<const int16_t*>(in->data()),
                                      reinterpret_cast<float*>(block->data() + block->offset()), n);
    std::lock_guard<std::mutex> lock(mInputQueueLock);
    ALOGD("[%s] %s push converted input buffer to inputBufferQueue. timeUs %ld length %lu", kModule, "fetchInput",
          static_cast<long>(block->timeUs()), static_cast<unsigned long>(n));
    mInputBufferQueue.push_back(std::move(block));
    return n;
}

// Hands the oldest separated block to the caller's buffers and returns its length in samples. A 0
// means that nothing was queued, in which case the caller's buffers are untouched, or that every
// matched source was empty.
uint32_t AudioScanner::fetchOutput(const std::shared_ptr<Task>& task) {
    std::shared_ptr<PcmBufferMap> separated;
    {
        std::lock_guard<std::mutex> lock(mConvertedQueueLock);
        if (mConvertedQueue.empty()) {
            ALOGD("[%s] %s There are no output in convertedQueue. Separating is not executed yet.", kModule,
                  "fetchOutput");
            return 0;
        }
        // The map is taken out under the lock and converted after it, so the looper can queue its
        // next result meanwhile.
        separated = std::move(mConvertedQueue.front());
        mConvertedQueue.pop_front();
    }
    std::shared_ptr<void> any;
    // The caller must supply "outputPcmMap"; without it the process aborts once a result is there
    // to deliver.
    CHECK(task != nullptr && task->findSharedPtr("outputPcmMap", &any));
    const auto out = std::static_pointer_cast<PcmBufferMap>(any);
    for (const std::string& key : OUTPUT_KEYS) {
        const std::shared_ptr<TaskBuffer>& source = separated->at(key);
        // at throws for a missing key, so the caller's map needs a buffer under each name in
        // OUTPUT_KEYS.
        const std::shared_ptr<TaskBuffer>& target = out->at(key);
        // Bounded on both sides: 8192 float bytes are 2048 samples, but a target of 2048 bytes
        // takes only 1024 of them.
        const uint32_t samples = std::min(source->size() / kFloatBytes, target->capacity() / kShortBytes);
        PcmConverter::convertFloatToInt16(reinterpret_cast<const float*>(source->data() + source->offset()),
                                          reinterpret_cast<int16_t*>(target->data()), samples);
    }
    uint32_t result = 0;
    for (const auto& entry : *out) {
        const auto found = separated->find(entry.first);
        // Entries that the caller added under other names have no source and are left as they
        // were.
        if (found == separated->end()) continue;
        const std::shared_ptr<TaskBuffer>& source = found->second;
        const std::shared_ptr<TaskBuffer>& target = entry.second;
        SegmentQueue segments = scaledSegments(source->getSegmentInfoQueue(), 1, 2, kShortBytes);
        target->setSegmentInfoQueue(segments);
        target->setRange(0, std::min(totalOf(segments), target->capacity()));
        target->setTimeUs(source->timeUs());
        // The first source that is not empty supplies the result, counted in floats and so
        // independent of the target's capacity.
        if (result == 0 && source->size() != 0) result = source->size() / kFloatBytes;
    }
    return result;
}

// True when both queues are empty. A block that the engine is working on at this moment is not
// counted; isBufferExist includes it.
bool AudioScanner::isAvailable() {
    size_t converted;
    {
        std::lock_guard<std::mutex> lock(mConvertedQueueLock);
        converted = mConvertedQueue.size();
    }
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
    // The block has already been taken from the queue, so without an engine it is dropped and no
    // output appears for it.
    if (mHushkit == nullptr) {
        ALOGE("[%s] %s fail to create solution", kModule, "onSeparate");
        return;
    }
    const int n = static_cast<int>(in->size() / kFloatBytes);
    auto map = std::make_shared<PcmBufferMap>();
    std::vector<float*> outs;
    for (const std::string& key : OUTPUT_KEYS) {
        auto buffer = std::make_shared<TaskBuffer>(kBufferSize, VUVurevoruvo::MULTI_SEGMENT);
        // Samples that the engine does not write stay silent instead of holding whatever the
        // memory contained.
        std::memset(buffer->data(), 0, buffer->capacity());
        // The raw pointer stays valid after the move below, because only the shared_ptr changes
        // hands and the buffer itself stays in place.
        outs.push_back(reinterpret_cast<float*>(buffer->data()));
        (*map)[key] = std::move(buffer);
    }
    // The outputs go in by table position, from outs[0] for "Voice" to outs[6] for
    // "SpeakerOthers". A negative result is raised to 0, which later shrinks the descriptors to
    // nothing.
    const int out = std::max(0, mHushkit->separate(reinterpret_cast<const float*>(in->data() + in->offset()), n,
                                                   outs[0], outs[1], outs[2], outs[3], outs[4], outs[5], outs[6]));
    ALOGI("[%s] %s input length = %ld, output length = %d", kModule, "onSeparate", static_cast<long>(n), out);
    const SegmentQueue& inSegments = in->getSegmentInfoQueue();
    // The first descriptor speaks for the whole block: its compressed flag and media item decide
    // the time correction of all seven outputs.
    const bool compressed = !inSegments.empty() && inSegments.front()->isCompressed;
    const std::shared_ptr<InputMediaItem> item = inSegments.empty() ? nullptr : inSegments.front()->mediaItem;
    for (const std::string& key : OUTPUT_KEYS) {
        const std::shared_ptr<TaskBuffer>& b = map->at(key);
        SegmentQueue segments = scaledSegments(inSegments, 1, 1, kFloatBytes);
        int64_t t = in->timeUs();
        // The engine's output trails its input by its latency, so later blocks get an earlier time
        // than their input. The first block of a stream keeps its own time.
        if (!mIsFirstSeparation) {
            float weight = 1.0f;
            if (compressed && item != nullptr) {
                weight = TimeConverter::getFlattenWeight(std::dynamic_pointer_cast<Video>(item->getContent()));
            }
            const int32_t latency = std::max(0, mHushkit->getLatency(2));
            // The latency becomes bytes first and then time. At weight 1, a latency of 9600 is
            // 38400 bytes, or 4800 frames of 8 bytes, which last 100 ms at 48000 frames per
            // second.
            const int64_t d = TimeConverter::convertSizeToTimeUs(static_cast<uint32_t>(latency) * kFloatBytes, weight,
                                                                 48000, 2 * kFloatBytes);
            t -= TimeConverter::convertPcmDurationToRegionDurationUs(in->timeUs(), d, item, false);
        }
        // The descriptors follow the engine's output length; a shortfall is taken from the last ones first.
        int64_t diff = static_cast<int64_t>(out) * kFloatBytes - static_cast<int64_t>(in->size());
        // Walks from the last descriptor to the first. With sizes 4000 and 1000 and an output of
        // 3000 bytes, diff is -2000: the last would be -1000, so it becomes 0 and -1000 is carried
        // on, and the first ends at 3000. With 6000 bytes out, the last simply grows to 2000.
        for (auto it = segments.rbegin(); it != segments.rend() && diff != 0; ++it) {
            const int64_t size = static_cast<int64_t>((*it)->size) + diff;
            // The first descriptor has none before it to pass a shortfall to, so it takes what is
            // left and stops at 0.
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
    // The end of the stream is read from the last descriptor. What the engine still holds is
    // appended to this same map, so the reader gets it without another request.
    if (!inSegments.empty() && inSegments.back()->isEOS) {
        onDrain(*map);
        mIsFirstSeparation = true;
    }
    // The map is queued only after the drain, so fetchOutput cannot pick up buffers that are still
    // being filled.
    std::lock_guard<std::mutex> lock(mConvertedQueueLock);
    mConvertedQueue.push_back(std::move(map));
}

// Appends the engine's remaining samples behind the data of each output and returns how many were
// added per source; below 1, the buffers stay as they are.
int AudioScanner::onDrain(const PcmBufferMap& outputMap) {
    ALOGI("[%s] %s enter", kModule, "onDrain");
    float* dst[7];
    uint32_t room = kBufferSize;
    for (size_t i = 0; i < OUTPUT_KEYS.size(); ++i) {
        const std::shared_ptr<TaskBuffer>& b = outputMap.at(OUTPUT_KEYS[i]);
        dst[i] = reinterpret_cast<float*>(b->data() + b->size());
        // The smallest free space among the seven outputs sets the limit, because one sample count
        // applies to all of them.
        room = std::min(room, b->capacity() - b->size());
    }
    int n = mHushkit->drain(dst[0], dst[1], dst[2], dst[3], dst[4], dst[5], dst[6]);
    // The engine may only use the room left behind the data.
    n = std::min<int>(n, static_cast<int>(room / kFloatBytes));
    if (n >= 1) {
        for (const std::string& key : OUTPUT_KEYS) {
            const std::shared_ptr<TaskBuffer>& b = outputMap.at(key);
            // The extra length goes to the first descriptor. With 100 drained samples it grows by
            // 400 bytes in each output.
            b->getSegmentInfo(0)->size += static_cast<uint32_t>(n) * kFloatBytes;
            b->setSegmentInfoQueue(b->getSegmentInfoQueue());
            b->setRange(0, b->size());
        }
    }
    ALOGD("[%s] %s remaining data in after drain = %d", kModule, "onDrain", n);
    return n;
}

// Restarts the engine's stream but leaves both queues alone, so blocks already queued are still
// separated and delivered. Use a flush to discard them as well.
void AudioScanner::onSeek() {
    ALOGI("[%s] %s ", kModule, "onSeek");
    if (mHushkit != nullptr) mHushkit->seek(0);
    mIsFirstSeparation = true;
}

void AudioScanner::onFinalizing() {
    mCurrentPositionMs = -1;
    // The separation exchange is the remix's, which may be mid-stream and is still served after another client's
    // finalize: its queues and the engine's stream stay; an idle engine is reset.
    if (mIsFirstSeparation && !isBufferExist() && mHushkit != nullptr) mHushkit->reset();
}

// Runs on the looper thread, so it cannot fall in the middle of onSeparate; the destructor calls
// it directly after stopping the looper. Both kinds of flush empty both queues.
void AudioScanner::onFlushing(bool separationOnly) {
    ALOGI("[%s] %s enter", kModule, "onFlushing");
    if (!separationOnly) {
        mCurrentPositionMs = -1;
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

// Tells whether the given speakers differ from those last imported. Entries are compared in
// iteration order by key, count and values.
bool AudioScanner::checkUpdateEmbeddingVector(const std::shared_ptr<SpeakerIDInfoMap>& map) const {
    // With a null on either side, exactly one null means a change and two nulls mean none.
    if (mTargetMapId == nullptr || map == nullptr) return (mTargetMapId == nullptr) != (map == nullptr);
    if (mTargetMapId->size() != map->size()) return true;
    auto a = mTargetMapId->begin();
    auto b = map->begin();
    for (; a != mTargetMapId->end() && b != map->end(); ++a, ++b) {
        if (a->first != b->first) return true;
        const SpeakerIDInfo* x = a->second.get();
        const SpeakerIDInfo* y = b->second.get();
        if ((x == nullptr) != (y == nullptr)) return true;
        if (x == nullptr) continue;
        if (x->getKey() != y->getKey() || x->getCount() != y->getCount()) return true;
        // The values are compared byte by byte, without tolerance, so the smallest difference
        // counts as a change. The count test keeps memcmp away from entries without values.
        if (x->getCount() > 0 &&
            std::memcmp(x->getValues(), y->getValues(), static_cast<size_t>(x->getCount()) * sizeof(float)) != 0) {
            return true;
        }
    }
    return false;
}

int AudioScanner::onImportEmbeddingVectors(const std::shared_ptr<Task>& input) {
    ALOGD("[%s] %s enter", kModule, "onImportEmbeddingVectors");
    std::shared_ptr<void> any;
    std::shared_ptr<SpeakerIDInfoMap> map;
    if (input != nullptr && input->findSharedPtr("speakerMap", &any)) map = std::static_pointer_cast<SpeakerIDInfoMap>(any);
    if (map == nullptr || map->empty()) {
        ALOGE("[%s] %s speakerIdInfoMap fail to get", kModule, "onImportEmbeddingVectors");
        return INT_MIN;
    }
    if (!checkUpdateEmbeddingVector(map)) return kUnchanged;
    ALOGD("[%s] %s mTargetMapId %p new Map %p", kModule, "onImportEmbeddingVectors",
          static_cast<void*>(mTargetMapId.get()), static_cast<void*>(map.get()));
    // The map is kept by pointer, not copied. A caller has to pass a new map to announce a change,
    // since an edited one would be compared with itself and found equal.
    mTargetMapId = map;
    std::vector<EmbeddingVector> vectors;
    for (const auto& entry : *map) {
        EmbeddingVector v;
        if (entry.second != nullptr) {
            // At most 256 values per speaker are taken: an entry with 300 is cut to 256, and
            // v.count says 256. A negative count ends as 0.
            const int32_t n = std::min<int32_t>(entry.second->getCount(), 256);
            if (n > 0) std::memcpy(v.values, entry.second->getValues(), static_cast<size_t>(n) * sizeof(float));
            v.count = std::max(0, n);
        }
        // An entry without speaker info still adds a default vector, so positions in the list
        // match positions in the map.
        vectors.push_back(v);
    }
    if (mHushkit == nullptr) return kNoEngine;
    const int32_t r = mHushkit->setSpeakerEmbeddings(vectors);
    ALOGI("[%s] %s setSpeakerEmbeddings %d, size = %ld", kModule, "onImportEmbeddingVectors", r,
          static_cast<long>(vectors.size()));
    return r;
}

}  // namespace ROVivazevazo
