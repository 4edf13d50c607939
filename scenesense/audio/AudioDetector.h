// The analyzer of the audio pipe: cuts 16-bit PCM into windows of 0.4 s that overlap by half, measures each
// window's level in dBFS through the audio-event engine, and turns the levels into stored blocks and scene scores.
//
// Threads: process runs on the audio pipe's thread; init and release on the pipe's controlling thread; the result
// operations on the manager's thread, serialised with process by mMutex.
#pragma once

#include "MediaContextAnalyzerTypes.h"
#include "pipe/IMediaAnalyzer.h"
#include "scene/SceneScoreList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace MediaContextAnalyzer {

class RingBuffer;

struct AudioPowerData {
    int64_t timeUs;
    float level;  // dBFS
};

class AudioDetector : public IMediaAnalyzer {
public:
    // Result of init when the stream parameters give no usable window.
    static constexpr int32_t kInvalidFormat = -22;

    // Stereo, rate 0, 16 bits: takes stored data only.
    AudioDetector();
    explicit AudioDetector(const AudioProperty* property);
    ~AudioDetector() override;
    AudioDetector(const AudioDetector&) = delete;
    AudioDetector& operator=(const AudioDetector&) = delete;

    // 0 when the engine was started, -1 when one already runs, else the engine's error code.
    int32_t init() override;
    // 0, or -1 when this detector runs no engine.
    int32_t process(uint8_t* data, int32_t size, int64_t timeUs) override;
    int32_t release() override;
    std::vector<SceneScore>& getAnalyzedScores() override;
    AnalyzedData& getAnalyzedData() override;
    void setAnalyzedData(AnalyzedData data) override;

    void setScores(const std::vector<AudioPowerData>& records);
    RawData audio2Raw(AudioPowerData record);
    static AudioPowerData raw2Audio(const RawData& raw);

    // Records measured so far (a copy).
    std::vector<AudioPowerData> getPowerData();

private:
    // Bytes of one analysed window and of one hop.
    int32_t windowBytes() const;
    int32_t hopBytes() const;
    void addScores(const std::vector<AudioPowerData>& records, size_t from);

    std::vector<void*> mAllocatedBlocks;  // every block handed out; freed by the destructor
    std::unique_ptr<SceneScoreList> mScenceScoreList;
    std::vector<AudioPowerData> mPowerData;
    int32_t mReserved = 0;
    AnalyzedData mAnalyzedData;
    int32_t mConvertedCount = 0;
    uint8_t mChannels = 2;
    int32_t mSampleRate = 0;
    int32_t mBitsPerSample = 16;
    float mHopSeconds = 0.2f;
    float mWindowSeconds = 0.4f;
    int64_t mLastTimeUs = 0;
    int32_t mPendingBytes = 0;
    std::unique_ptr<uint8_t[]> mWindowBuffer;
    std::unique_ptr<RingBuffer> mRingBuffer;

    // Guards mPowerData: process appends on the pipe's thread while results may be read.
    std::mutex mMutex;
    // This detector started the process-wide engine context and is the one to end it.
    bool mOwnsEngine = false;
    // Records already turned into scores, entries of the score list already shifted, and the shift's flag.
    size_t mScoredCount = 0;
    size_t mShiftedCount = 0;
    int32_t mShiftFlag = 0;
    // Returned by getAnalyzedScores when there is no score list.
    std::vector<SceneScore> mNoScores;
};

}  // namespace MediaContextAnalyzer
