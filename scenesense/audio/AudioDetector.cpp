// Buffers PCM in a ring, has the engine measure one window after another and keeps each level with
// a time in mPowerData. Two results are derived from these records: four-byte blocks for storage
// and integer scores for scene selection. init allocates the buffers and starts the single
// process-wide engine context, process needs that context, and release ends it and drops the
// scores but keeps the levels. A detector without an engine can be filled through setAnalyzedData
// and scored the same way.
#define LOG_TAG "MCA_AudioDetector"

#include "audio/AudioDetector.h"

#include <log/log.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "audio/AudioEventEngine.h"
#include "audio/RingBuffer.h"

namespace MediaContextAnalyzer {
namespace {

constexpr char kOrloTag[] = "MCA_AudioDetector:Orlo";
constexpr int32_t kBytesPerSample = 2;
constexpr double kWindowMargin = 1.2;  // the window buffer holds 0.48 s
constexpr int64_t kRingSeconds = 60;   // 16-bit audio the ring holds
constexpr int32_t kLevelBlockBytes = 4;
constexpr int32_t kScoreShiftDb = 35;
constexpr int32_t kScoreFloorDb = -36;

// The process-wide engine context, guarded by orlo_jni_mutex for start and end.
_ORLO_CTX* gEngine = nullptr;
OrloParameters gEngineParameters{};

// Detectors alive: orlo_jni_mutex is made by the first and destroyed by the last.
std::mutex gDetectorCountMutex;
int gDetectorCount = 0;

// The count has its own mutex because orlo_jni_mutex does not exist before the first detector.
void retainEngineMutex() {
    std::lock_guard<std::mutex> lock(gDetectorCountMutex);
    if (orlo_jni_mutex == nullptr) orlo_jni_mutex = new std::mutex;
    ++gDetectorCount;
}

void releaseEngineMutex() {
    std::lock_guard<std::mutex> lock(gDetectorCountMutex);
    if (--gDetectorCount == 0) {
        delete orlo_jni_mutex;
        orlo_jni_mutex = nullptr;
    }
}

// The level truncated towards zero; silence (minus infinity) and other values outside int32 saturate.
int32_t levelToScore(float level) {
    // NaN is tested by name because it fails every comparison, and converting a float outside the
    // int32 range is undefined. The upper limit becomes 2147483648 as a float, so the test below
    // with >= catches every value that does not fit. An ordinary level such as -20.7 gives -20.
    if (std::isnan(level) || level <= static_cast<float>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    if (level >= static_cast<float>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(level);
}

}  // namespace

AudioDetector::AudioDetector() {
    ALOGI("AudioDetector::AudioDetector");
    retainEngineMutex();
}

AudioDetector::AudioDetector(const AudioProperty* property) {
    ALOGI("AudioDetector::AudioDetector");
    if (property == nullptr) {
        ALOGE("ERROR : audioProperty is MISSING");
    } else {
        mSampleRate = property->sampleRate;
        mChannels = static_cast<uint8_t>(property->channels);
    }
    retainEngineMutex();
}

AudioDetector::~AudioDetector() {
    mScenceScoreList.reset();
    // release locks orlo_jni_mutex, so it has to run before releaseEngineMutex, which deletes that
    // mutex for the last detector.
    if (mOwnsEngine) release();
    // Copies of the analyzed data still point to these blocks and cannot be read after this.
    for (void* block : mAllocatedBlocks) std::free(block);
    releaseEngineMutex();
}

// The fraction is cut before multiplying, so the result is a whole number of frames. At 48 kHz
// stereo the window is 19200 frames or 76800 bytes, and the hop is 9600 frames or 38400 bytes.
int32_t AudioDetector::windowBytes() const {
    return kBytesPerSample * mChannels * static_cast<int32_t>(mWindowSeconds * static_cast<float>(mSampleRate));
}

int32_t AudioDetector::hopBytes() const {
    return kBytesPerSample * mChannels * static_cast<int32_t>(mHopSeconds * static_cast<float>(mSampleRate));
}

int32_t AudioDetector::init() {
    // A rate or channel count that gives no window (or sizes beyond 32 bits) would never let a hop consume data.
    const int64_t ringBytes = static_cast<int64_t>(mChannels) * mSampleRate * kBytesPerSample * kRingSeconds;
    // The ring size is computed in 64 bits and tested before windowBytes is called, so a huge rate
    // is refused before the 32-bit products there could overflow. 48 kHz stereo needs 11,520,000
    // bytes and passes.
    if (mSampleRate < 1 || mChannels < 1 || ringBytes > std::numeric_limits<int32_t>::max() || windowBytes() < 1 ||
        hopBytes() < 1) {
        ALOGE("init : unusable audio format, rate %d, channels %d", mSampleRate, mChannels);
        return kInvalidFormat;
    }
    // The new list is empty, so the counts of scored and shifted entries restart with it.
    mScenceScoreList = std::make_unique<SceneScoreList>();
    mConvertedCount = 0;
    mScoredCount = 0;
    mShiftedCount = 0;
    mShiftFlag = 0;
    const auto windowFrames =
        static_cast<int64_t>(static_cast<double>(mWindowSeconds) * kWindowMargin * static_cast<double>(mSampleRate));
    mWindowBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(windowFrames * mChannels * kBytesPerSample)]);
    mRingBuffer = std::make_unique<RingBuffer>(static_cast<int32_t>(ringBytes));
    __android_log_print(ANDROID_LOG_INFO, kOrloTag, "RingBuffer : allocated , size %d", mRingBuffer->capacity());
    if (mWindowBuffer == nullptr || mRingBuffer->capacity() == 0) {
        ALOGE("init : audio buffers cannot be allocated");
        mWindowBuffer.reset();
        mRingBuffer.reset();
        return kOrloErrorAlloc;
    }

    // gEngine is tested and filled under one lock, so two detectors cannot both start an engine.
    // The later one returns -1 and, with mOwnsEngine still false, has its process calls refused.
    std::lock_guard<std::mutex> lock(*orlo_jni_mutex);
    if (gEngine != nullptr) {
        ALOGE("orlo_init is failed. already opened. ");
        return -1;
    }
    int32_t error = kOrloOk;
    gEngineParameters.values[2] = 0;
    gEngine = orloInit(&gEngineParameters, &error, mSampleRate);
    if (gEngine != nullptr) {
        mOwnsEngine = true;
        ALOGD("orlo_init and setcallback is finished");
    } else {
        ALOGE("orlo_init is failed. error=%d", error);
    }
    return error;
}

int32_t AudioDetector::process(uint8_t* data, int32_t size, int64_t timeUs) {
    if (!mOwnsEngine || gEngine == nullptr) return -1;
    if (size > 0 && data != nullptr) {
        if (!mRingBuffer->write(data, size)) {
            __android_log_print(ANDROID_LOG_ERROR, kOrloTag, "RingBuffer : Count exceeds buffer capacity");
        }
        mPendingBytes += size;
    }
    const int32_t window = windowBytes();
    // One call may complete several windows or none. At 48 kHz stereo, 100000 pending bytes give
    // one window; the hop leaves 61600, less than the 76800 needed, and these wait for the next
    // call.
    while (mPendingBytes >= window) {
        if (mRingBuffer->size() < window) {
            __android_log_print(ANDROID_LOG_ERROR, kOrloTag,
                                "RingBuffer : Data size is smaller than count, only read (%d) size of asked size %d",
                                mRingBuffer->size(), window);
            __android_log_print(ANDROID_LOG_ERROR, kOrloTag, "buffer size is not enough : %d %d", mPendingBytes,
                                window);
            return 0;
        }
        // peek leaves the bytes in the ring, so the second half of this window can be read again
        // as the first half of the next.
        mRingBuffer->peek(mWindowBuffer.get(), window);
        // The window moves on by half its length.
        mRingBuffer->skip(window / 2);
        // The count is in samples over both channels, not in frames: 76800 bytes are passed as
        // 38400.
        const float level =
            analyzeDucking(gEngine, reinterpret_cast<int16_t*>(mWindowBuffer.get()), window / kBytesPerSample, timeUs);
        {
            // Held only for the append, so readers do not wait while the engine measures.
            std::lock_guard<std::mutex> lock(mMutex);
            // The record carries the time of the call that measured the window before it, and 0
            // for a new detector's first window. When one call completes two windows, the second
            // carries that call's own time.
            mPowerData.push_back(AudioPowerData{mLastTimeUs, level});
        }
        mLastTimeUs = timeUs;
        mPendingBytes -= hopBytes();
    }
    return 0;
}

int32_t AudioDetector::release() {
    // Until init, setScores or setAnalyzedData makes a new list, getAnalyzedScores returns an
    // empty result.
    mScenceScoreList.reset();
    int32_t result = -1;
    {
        std::lock_guard<std::mutex> lock(*orlo_jni_mutex);
        if (!mOwnsEngine || gEngine == nullptr) {
            ALOGE("orlo_deinit() is failed. no instance");
        } else {
            result = orloDeinit(gEngine);
            if (result < 0) {
                ALOGE("orlo_deinit(%ld) is failed. error=%d", reinterpret_cast<long>(gEngine), result);
            } else {
                ALOGD("orlo_deinit is finished successfully");
                // Ownership is given up only after the engine has ended; while mOwnsEngine stays
                // set, the destructor calls release again.
                gEngine = nullptr;
                mOwnsEngine = false;
            }
        }
    }
    mWindowBuffer.reset();
    mRingBuffer.reset();
    return result;
}

AnalyzedData& AudioDetector::getAnalyzedData() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Records converted by an earlier call keep their blocks: each record is converted once.
    for (size_t i = static_cast<size_t>(mConvertedCount); i < mPowerData.size(); ++i) {
        const RawData raw = audio2Raw(mPowerData[i]);
        // mConvertedCount still names this record after a failed allocation, so the next call
        // tries it again.
        if (raw.data == nullptr) break;
        mAnalyzedData.rawDataList.push_back(raw);
        mAnalyzedData.totalSize += static_cast<uint32_t>(raw.size);
        mConvertedCount = static_cast<int32_t>(i + 1);
    }
    mAnalyzedData.frameCount = static_cast<uint32_t>(mPowerData.size());
    mAnalyzedData.solutionType = kSolutionAudio;
    return mAnalyzedData;
}

// The levels are copied out of their blocks, so the caller's blocks need to live only for this
// call.
void AudioDetector::setAnalyzedData(AnalyzedData data) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPowerData.clear();
    // Stored records are scored afresh, also by a detector that never analysed.
    mScenceScoreList = std::make_unique<SceneScoreList>();
    mScoredCount = 0;
    mShiftedCount = 0;
    mShiftFlag = 0;
    for (const RawData& raw : data.rawDataList) {
        // A block too short to hold a level carries no record.
        if (raw.data == nullptr || raw.size < kLevelBlockBytes) continue;
        mPowerData.push_back(raw2Audio(raw));
    }
}

RawData AudioDetector::audio2Raw(AudioPowerData record) {
    auto* block = static_cast<uint8_t*>(std::malloc(kLevelBlockBytes));
    if (block == nullptr) return RawData{nullptr, 0, 0, record.timeUs};
    static_assert(sizeof(float) == kLevelBlockBytes, "a level block holds one float");
    std::memcpy(block, &record.level, kLevelBlockBytes);
    // The destructor frees the block, so a receiver must not.
    mAllocatedBlocks.push_back(block);
    return RawData{block, kLevelBlockBytes, 0, record.timeUs};
}

AudioPowerData AudioDetector::raw2Audio(const RawData& raw) {
    // A block that is too short yields minus infinity, which levelToScore turns into the lowest
    // int32 and the scoring treats as quiet.
    AudioPowerData record{raw.timestamp, -std::numeric_limits<float>::infinity()};
    if (raw.data != nullptr && raw.size >= kLevelBlockBytes) std::memcpy(&record.level, raw.data, kLevelBlockBytes);
    return record;
}

void AudioDetector::addScores(const std::vector<AudioPowerData>& records, size_t from) {
    for (size_t i = from; i < records.size(); ++i) {
        SceneScore score{};
        score.solutionType = kSolutionAudio;
        score.score = levelToScore(records[i].level);
        score.time = records[i].timeUs;
        mScenceScoreList->setSceneScore(score);
    }
}

void AudioDetector::setScores(const std::vector<AudioPowerData>& records) {
    // Records passed in here do not move mScoredCount, which counts entries of mPowerData only.
    if (mScenceScoreList == nullptr) mScenceScoreList = std::make_unique<SceneScoreList>();
    addScores(records, 0);
}

std::vector<SceneScore>& AudioDetector::getAnalyzedScores() {
    if (mScenceScoreList == nullptr) {
        ALOGE("Error : mScenceScoreList is not present.");
        mNoScores.clear();
        return mNoScores;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        addScores(mPowerData, mScoredCount);
        mScoredCount = mPowerData.size();
    }
    // Loud windows are lifted by 35 dB; a quiet window right after a loud one scores 1, other quiet ones 0.
    std::vector<SceneScore>& scores = mScenceScoreList->getScoreList();
    // Levels -20, -50, -50, -30 become 15, 1, 0, 5. Starting at mShiftedCount keeps a repeated
    // call from lifting an entry twice, as 15 would otherwise turn into 50. mShiftFlag is a member
    // so that a quiet window is still recognised when the loud one before it was handled by the
    // previous call.
    for (size_t i = mShiftedCount; i < scores.size(); ++i) {
        SceneScore& s = scores[i];
        if (s.score > kScoreFloorDb) {
            // A level saturated at the int32 limit stays there.
            s.score = s.score > std::numeric_limits<int32_t>::max() - kScoreShiftDb ? std::numeric_limits<int32_t>::max()
                                                                                  : s.score + kScoreShiftDb;
            mShiftFlag = 1;
        } else {
            s.score = mShiftFlag;
            mShiftFlag = 0;
        }
        ALOGD("current score : %d, and time : %d", s.score, static_cast<int>(s.time));
    }
    mShiftedCount = scores.size();
    return scores;
}

std::vector<AudioPowerData> AudioDetector::getPowerData() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPowerData;
}

}  // namespace MediaContextAnalyzer
