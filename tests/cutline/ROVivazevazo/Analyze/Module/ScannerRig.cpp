/*
 * Drives an AudioScanner through a whole session for tests and makes the PCM to feed it. The
 * constructor initialises the scanner with a request and a listener on the rig's own looper; start
 * passes the track format, feedWindow cuts a window into buffers for process, and drain polls
 * until the scanner reports its end. Notifications arrive on the looper thread and are collected
 * under mLock, where waitCompleted reads them.
 */
#include "ScannerRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "ROVivazevazo/Analyze/Module/PcmConverter.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"
#include "support/TestSupport.h"

namespace testsupport {

namespace {
constexpr uint32_t kWhatNotify = 'nTfy';
constexpr int kAnswerRetry = -11;
constexpr int kAnswerEnd = -1011;
// With a sleep of 1 ms after each refusal, process gives up after roughly two seconds or more.
constexpr int kMaxRetries = 2000;
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kRequestIndex = 1000;
}  // namespace

// Each channel carries the same value, and the phase starts at 0 on each call. Half a second at
// 48000 Hz in stereo is 24000 frames, or 48000 samples. Keep level at or below 1, where the peak
// is 32767 and still fits int16_t.
std::vector<int16_t> tone(double hz, double seconds, double level, int sampleRate, int channels) {
    const size_t frames = static_cast<size_t>(std::llround(seconds * sampleRate));
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double v = hz > 0 ? level * std::sin(2.0 * kPi * hz * static_cast<double>(i) / sampleRate) : 0.0;
        for (int c = 0; c < channels; ++c) {
            out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(v * 32767.0));
        }
    }
    return out;
}

// The two vectors must be different objects, because insert may not take iterators into the vector
// it grows.
void append(std::vector<int16_t>& to, const std::vector<int16_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<float> asFloat(const std::vector<int16_t>& samples) {
    std::vector<float> out(samples.size());
    ROVivazevazo::PcmConverter::convertInt16ToFloat(samples.data(), out.data(), static_cast<uint32_t>(samples.size()));
    return out;
}

ScannerRig::ScannerRig(const std::string& extension, const std::string& resultPath,
                       std::shared_ptr<ROVivazevazo::InputMediaItem> item,
                       std::shared_ptr<ROVivazevazo::AudioScanner> scanner)
    : mLooper(std::make_shared<VUVurevoruvo::Looper>()), mItem(std::move(item)), mScanner(std::move(scanner)) {
    // Runs on the looper thread, so mTypes needs the lock. A notification without a "data" task or
    // a type is still recorded, as -1, and so makes waitCompleted fail.
    mListener = std::make_shared<RecordingHandler>([this](const std::shared_ptr<VUVurevoruvo::Task>& task) {
        std::shared_ptr<VUVurevoruvo::Task> data;
        int32_t type = -1;
        if (task->findTask("data", &data)) data->findInt("type", &type);
        std::lock_guard<std::mutex> l(mLock);
        mTypes.push_back(type);
    });
    mLooper->setName("ScannerRigNotify");
    mLooper->start(false, false, 0);
    mLooper->registerHandler(mListener);
    if (mItem == nullptr) {
        mItem = std::make_shared<ROVivazevazo::InputMediaItem>();
        mItem->setID(1);
    }
    mInfo = std::make_shared<ROVivazevazo::AnalyzeInfo>();
    mInfo->setItem(mItem);
    mInfo->setAnalyzedDataPath(resultPath);
    mInfo->setExtension(extension);
    if (mScanner == nullptr) mScanner = std::make_shared<ROVivazevazo::AudioScanner>();
    auto params = std::make_shared<VUVurevoruvo::Task>();
    params->setString("extension", extension);
    params->setInt("index", kRequestIndex);
    params->setSharedPtr("analyzeInfo", mInfo);
    // An EXPECT is used because a constructor cannot return early from an ASSERT; a failure is
    // recorded and the rig is still built.
    EXPECT_EQ(mScanner->initialize(params, std::make_shared<VUVurevoruvo::Task>(kWhatNotify, mListener)), 0);
}

// The scanner is finalised while the looper it notifies still runs. The looper is then stopped
// before the members go, since the listener writes to them through this.
ScannerRig::~ScannerRig() {
    mScanner->finalize();
    mLooper->stop();
}

void ScannerRig::start(int sampleRate, int channelCount, int byteDepth) {
    // Kept in a member because params carries only a raw pointer, which holds no reference to the
    // message.
    mFormat = new android::AMessage();
    mFormat->setInt32("sample-rate", sampleRate);
    mFormat->setInt32("channel-count", channelCount);
    auto track = std::make_shared<ROVivazevazo::AudioTrackInfo>();
    track->mByteDepth = byteDepth;
    auto params = std::make_shared<VUVurevoruvo::Task>();
    params->setPointer("format", mFormat.get());
    params->setSharedPtr("trackInfo", track);
    EXPECT_EQ(mScanner->start(params), 0);
}

// The same input task is offered again after each refusal. If the retries run out, the caller gets
// -11. An end answer is remembered so that drain need not ask again.
int ScannerRig::process(const uint8_t* data, int size, int64_t timeUs, bool firstPcm, bool eos) {
    auto input = std::make_shared<VUVurevoruvo::Task>();
    input->setInt("processType", ROVivazevazo::AudioScanner::SCAN);
    // Null data leaves "buffer" unset instead of storing a null pointer.
    if (data != nullptr) input->setPointer("buffer", const_cast<uint8_t*>(data));
    input->setInt("size", size);
    input->setInt("flags", eos ? 4 : 0);
    input->setLong("presentationTimeUs", timeUs);
    input->setSharedPtr("mediaItem", mItem);
    input->setBool("firstPcm", firstPcm);
    input->setBool("waitMode", false);
    int answer = kAnswerRetry;
    // The controller hands a refused buffer again later; a full pool frees itself as the looper scans.
    for (int i = 0; i < kMaxRetries && answer == kAnswerRetry; ++i) {
        answer = mScanner->process(input, nullptr);
        if (answer == kAnswerRetry) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (answer == kAnswerEnd) mEnded = true;
    return answer;
}

int ScannerRig::feedWindow(const std::vector<int16_t>& pcm, size_t chunkBytes, int64_t startUs, bool eos,
                           int sampleRate, int channelCount) {
    return feedWindow(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * sizeof(int16_t), chunkBytes,
                      startUs, eos, sampleRate, channelCount);
}

// chunkBytes must be above 0, or the loop does not advance. 5000 bytes in chunks of 2000 go out as
// 2000, 2000 and 1000, and only the last can carry the end flag. The first answer other than 0
// stops the feed and is returned.
int ScannerRig::feedWindow(const uint8_t* bytes, size_t total, size_t chunkBytes, int64_t startUs, bool eos,
                           int sampleRate, int channelCount) {
    // Two bytes per sample, whatever byte depth start was given. 48000 Hz stereo is 0.192 bytes
    // per microsecond, so a chunk of 1920 bytes moves the time on by about 10 ms.
    const double bytesPerUs = sampleRate * channelCount * 2 / 1e6;
    int answer = 0;
    // The second condition lets an empty window send one buffer of size 0, which can still carry
    // the end flag.
    for (size_t at = 0; at < total || (at == 0 && total == 0); at += chunkBytes) {
        const size_t n = std::min(chunkBytes, total - at);
        const bool last = at + n >= total;
        const int64_t timeUs = startUs + static_cast<int64_t>(static_cast<double>(at) / bytesPerUs);
        answer = process(bytes + at, static_cast<int>(n), timeUs, at == 0, eos && last);
        if (answer != 0 || total == 0) break;
    }
    return answer;
}

bool ScannerRig::drain() {
    auto input = std::make_shared<VUVurevoruvo::Task>();
    input->setInt("processType", ROVivazevazo::AudioScanner::SCAN);
    input->setBool("waitMode", true);
    input->setSharedPtr("mediaItem", mItem);
    // Skipped when process has already seen the end; asking again could wait for an answer that
    // was already given.
    if (!mEnded) mEnded = waitUntil([&] { return mScanner->process(input, nullptr) == kAnswerEnd; });
    return mEnded;
}

// Type 4 is the completion. A second notification recorded by then, or a different type, gives
// false.
bool ScannerRig::waitCompleted() {
    if (!mListener->waitForCount(1)) return false;
    const std::vector<int32_t> types = notificationTypes();
    return types.size() == 1 && types[0] == 4;
}

// Returns a copy, so the caller can read it while the looper thread adds more.
std::vector<int32_t> ScannerRig::notificationTypes() const {
    std::lock_guard<std::mutex> l(mLock);
    return mTypes;
}

}  // namespace testsupport
