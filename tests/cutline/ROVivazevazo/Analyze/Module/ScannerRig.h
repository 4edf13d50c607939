// An audio scanner as the analyzer controller drives it: initialised with a request and a notification target on
// a test looper, started with a track format, fed decoded PCM through process type 0.
#pragma once

#include <media/stagefright/foundation/AMessage.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROVivazevazo/Analyze/Module/AudioScanner.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "VUVurevoruvo/Looper.h"
#include "cutline/MessageTestUtil.h"

namespace testsupport {

// Interleaved 16-bit PCM: `seconds` of a sine of `hz` (0 gives silence) at `level` of full scale.
std::vector<int16_t> tone(double hz, double seconds, double level, int sampleRate = 48000, int channels = 2);
void append(std::vector<int16_t>& to, const std::vector<int16_t>& more);
// The scanner's float form of 16-bit samples.
std::vector<float> asFloat(const std::vector<int16_t>& samples);

class ScannerRig {
public:
    // resultPath empty: no result file is expected. Without a scanner the rig makes its own; a given one is
    // initialised for this rig's request and finalised with the rig, as the analyzer shares the registry's.
    explicit ScannerRig(const std::string& extension, const std::string& resultPath = std::string(),
                        std::shared_ptr<ROVivazevazo::InputMediaItem> item = nullptr,
                        std::shared_ptr<ROVivazevazo::AudioScanner> scanner = nullptr);
    ~ScannerRig();
    ScannerRig(const ScannerRig&) = delete;
    ScannerRig& operator=(const ScannerRig&) = delete;

    void start(int sampleRate = 48000, int channelCount = 2, int byteDepth = 2);
    // One decoded buffer; retried (bounded) while the scanner answers -11. Returns the last answer.
    int process(const uint8_t* data, int size, int64_t timeUs, bool firstPcm, bool eos);
    // A sampling window of 16-bit PCM in chunks of chunkBytes, starting with a firstPcm buffer at startUs.
    int feedWindow(const std::vector<int16_t>& pcm, size_t chunkBytes, int64_t startUs, bool eos,
                   int sampleRate = 48000, int channelCount = 2);
    int feedWindow(const uint8_t* bytes, size_t total, size_t chunkBytes, int64_t startUs, bool eos,
                   int sampleRate = 48000, int channelCount = 2);
    // Drains in wait mode until the scanner answers -1011 (bounded).
    bool drain();
    // Waits for the completion notification; true when exactly one arrived.
    bool waitCompleted();
    std::vector<int32_t> notificationTypes() const;

    ROVivazevazo::AudioScanner& scanner() { return *mScanner; }
    const std::shared_ptr<ROVivazevazo::InputMediaItem>& item() const { return mItem; }
    const std::shared_ptr<ROVivazevazo::AnalyzeInfo>& info() const { return mInfo; }

private:
    std::shared_ptr<VUVurevoruvo::Looper> mLooper;
    std::shared_ptr<RecordingHandler> mListener;
    mutable std::mutex mLock;
    std::vector<int32_t> mTypes;  // guarded by mLock
    std::shared_ptr<ROVivazevazo::InputMediaItem> mItem;
    std::shared_ptr<ROVivazevazo::AnalyzeInfo> mInfo;
    std::shared_ptr<ROVivazevazo::AudioScanner> mScanner;
    android::sp<android::AMessage> mFormat;
    bool mEnded = false;  // the scanner answered -1011
};

}  // namespace testsupport
