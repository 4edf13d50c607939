// Feeds decoded video frames to the shared MediaAnalysisManager instance and writes the records it
// returns to a JSON result. initialize has to come first, because it obtains the manager and gives
// the extractor its path. start then configures the manager from the decoder's format, and process
// passes on one frame per call until the end-of-stream flag, which it announces through the notify
// task. getAnalysisReport pulls the collected records and turns their raw bytes into text. The
// playback position ties the rest together: process advances it, pause reports it and flush clears
// it.
#define LOG_TAG "ContextAnalyzer"
#include "ROVivazevazo/Analyze/Module/ContextAnalyzer.h"

#include <MediaAnalysisManager.h>
#include <json/json.h>
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AMessage.h>

#include <vector>

#include "ROVivazevazo/Analyze/Module/AnalyzeResultExtractor.h"
#include "ROVivazevazo/Storage/AnalyzeInfo.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"
#include "ROVivazevazo/Storage/MediaTrackInfo.h"
#include "VUVurevoruvo/Task.h"

namespace ROVivazevazo {

using MediaContextAnalyzer::AnalyzedData;
using MediaContextAnalyzer::MediaAnalysisManager;
using MediaContextAnalyzer::RawData;
using MediaContextAnalyzer::VideoProperty;
using VUVurevoruvo::Task;

namespace {
constexpr const char* kModule = "ZU Analyzer";
constexpr const char* kFormatVersion = "1.0";
constexpr const char* kSolutionVersion = "1.0";
constexpr const char* kDataType = "AUTO_TRIM";
constexpr const char* kSolutionName = "MediaContextAnalyzer";
constexpr int kNoAnalyzeInfo = -2;
constexpr int kNoManager = -2;
constexpr int32_t kProcessTypeFrame = 2;
// Same value as MediaCodec's end-of-stream buffer flag; tested as a bit, since other flags may be
// set with it.
constexpr int32_t kBufferFlagEndOfStream = 4;
constexpr int32_t kEventComplete = 4;
// Microseconds in one millisecond: divides frame times down to ms and multiplies the interval up
// to µs.
constexpr int64_t kMsPerSecondUs = 1000;

// A null format or a missing key gives 0, so callers need no check of their own.
int32_t formatInt(const android::AMessage* format, const char* name) {
    int32_t value = 0;
    if (format != nullptr) format->findInt32(name, &value);
    return value;
}

// The decoder's output format, as an object item (held in `holder`) or as a plain pointer the caller owns.
const android::AMessage* findFormat(const Task& task, android::sp<android::RefBase>& holder) {
    // The object item is tried first. The returned pointer stays valid only while the caller's
    // holder lives, as the holder carries the strong reference.
    if (task.findObject("format", &holder) && holder != nullptr) return static_cast<android::AMessage*>(holder.get());
    void* pointer = nullptr;
    if (task.findPointer("format", &pointer)) return static_cast<const android::AMessage*>(pointer);
    return nullptr;
}

// Decimal text of one byte, appended without a temporary string.
void appendByte(std::string& out, uint8_t value) {
    // Three digits are enough, since a byte is at most 255.
    char digits[3];
    int n = 0;
    // The body runs at least once, so 0 comes out as "0" and not as empty text. Digits are stored
    // lowest first: 205 is kept as 5, 0, 2 and then pushed in reverse.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out.push_back(digits[--n]);
}
}  // namespace

// The extractor exists from construction until destruction, which is why initialize and
// getAnalysisReport use it without a null check.
ContextAnalyzer::ContextAnalyzer() : mResultExtractor(std::make_shared<AnalyzeResultExtractor>()) {}

ContextAnalyzer::~ContextAnalyzer() {
    ALOGD("[%s] %s enter", kModule, "finalize");
    // Runs while the manager pointer is still held, because stop de-initialises through it before
    // the instance is destroyed.
    stop();
    if (mAnalysisManager != nullptr) mAnalysisManager->destroyInstance();
    mAnalyzeInfo.reset();
    mResultExtractor.reset();
    mAnalysisManager.reset();
    mNotify.reset();
}

int ContextAnalyzer::initialize(const std::shared_ptr<Task>& param, const std::shared_ptr<Task>& notify) {
    ALOGD("[%s] %s enter", kModule, "initialize");
    mNotify = notify;
    // Aborts the process when the task or its "index" is missing; the index is later sent back
    // with the completion event.
    CHECK(param != nullptr && param->findInt("index", &mIndex));
    std::shared_ptr<void> any;
    std::shared_ptr<AnalyzeInfo> info;
    if (param->findSharedPtr("analyzeInfo", &any)) info = std::static_pointer_cast<AnalyzeInfo>(any);
    // Leaves before any manager is created, so after this failure start also fails and process
    // drops its frames.
    if (info == nullptr) {
        ALOGE("[%s] %s analyze Info is nullptr", kModule, "initialize");
        return kNoAnalyzeInfo;
    }
    mAnalyzeInfo = info;
    MediaAnalysisManager::createInstance();
    mAnalysisManager = MediaAnalysisManager::getInstance();
    // Only hands over the path and format version; open is called later, when a report is
    // requested.
    mResultExtractor->initialize(mAnalyzeInfo->getAnalyzedDataPath(), kFormatVersion);
    setInputType(kInputVideo);
    return 0;
}

int ContextAnalyzer::start(const std::shared_ptr<Task>& param) {
    // Must outlive every read of format below, since it may hold the only reference taken here.
    android::sp<android::RefBase> formatHolder;
    const android::AMessage* format = nullptr;
    std::shared_ptr<VideoTrackInfo> trackInfo;
    if (param != nullptr) {
        format = findFormat(*param, formatHolder);
        std::shared_ptr<void> any;
        if (param->findSharedPtr("trackInfo", &any)) trackInfo = std::static_pointer_cast<VideoTrackInfo>(any);
    }
    // Values absent from the format stay 0 and are passed to init like that; without track info
    // the orientation is 0 too.
    VideoProperty video;
    video.width = formatInt(format, "width");
    video.height = formatInt(format, "height");
    video.stride = formatInt(format, "stride");
    video.sliceHeight = formatInt(format, "slice-height");
    video.colorFormat = formatInt(format, "color-format");
    video.orientation = trackInfo != nullptr ? trackInfo->mOrientation : 0;
    if (mAnalysisManager == nullptr) {
        ALOGE("[%s] %s no analysis manager", kModule, "start");
        return kNoManager;
    }
    const int result = mAnalysisManager->init(&video, nullptr);
    ALOGD("[%s] %s success to init solution = %d width : %d, height : %d, stride : %d, sliceHeight %d colorFormat : %d "
          "orientation %d",
          kModule, "start", result, video.width, video.height, video.stride, video.sliceHeight, video.colorFormat,
          video.orientation);
    return result;
}

int ContextAnalyzer::process(const std::shared_ptr<Task>& input, const std::shared_ptr<Task>& /*output*/) {
    // Stays 0 for a null input, so the early return below also protects the unchecked uses of
    // input after it.
    int32_t processType = 0;
    if (input != nullptr) input->findInt("processType", &processType);
    if (processType != kProcessTypeFrame) {
        ALOGD("[%s] %s not prepared Yet type %d", kModule, "process", processType);
        return 0;
    }
    ALOGD("[%s] %s Write Video Frame", kModule, "process");
    int32_t size = 0;
    int64_t timeUs = 0;
    int32_t flags = 0;
    CHECK(input->findInt("size", &size));
    CHECK(input->findLong("presentationTimeUs", &timeUs));
    CHECK(input->findInt("flags", &flags));
    // Tested before the size, because the last buffer is often empty: the size check would return
    // 0 and the completion event would never be posted. Data arriving in the same buffer as the
    // flag is not analysed.
    if ((flags & kBufferFlagEndOfStream) != 0) {
        ALOGI("[%s] %s reached EOS. Do Not call solution processing method", kModule, "process");
        notifyToAnalyzer(kEventComplete, -1, mIndex, -1, true);
        return kEndOfStream;
    }
    if (size < 1) {
        ALOGI("[%s] %s buffer at %ld has size 0. Do Not call solution processing method.", kModule, "process",
              static_cast<long>(timeUs));
        return 0;
    }
    void* buffer = nullptr;
    if (!input->findPointer("buffer", &buffer) || buffer == nullptr) return 0;
    if (mAnalysisManager == nullptr) {
        ALOGE("[%s] %s no analysis manager", kModule, "process");
        return 0;
    }
    // The result is only logged, so a frame the manager rejects does not end the run and the
    // position still advances.
    const int result = mAnalysisManager->setVideoFrame(static_cast<uint8_t*>(buffer), size, timeUs);
    // The position is kept in milliseconds: a frame at 1500000 µs sets it to 1500.
    setCurrentPosition(timeUs / kMsPerSecondUs);
    ALOGD("[%s] %s process[%d] result = %d timeUs %ld flags = %d", kModule, "process", processType, result,
          static_cast<long>(timeUs), flags);
    return 0;
}

// isAsync is only logged; the event is posted without delay whichever value it has.
void ContextAnalyzer::notifyToAnalyzer(int32_t type, int32_t detail, int32_t extension, int64_t extension2,
                                       bool isAsync) {
    ALOGI("[%s] %s enter type %d, detail %d, extension2 %ld, isAsync %d", kModule, "notifyToAnalyzer", type, detail,
          static_cast<long>(extension2), isAsync ? 1 : 0);
    if (mNotify == nullptr) {
        ALOGE("[%s] %s no notification task", kModule, "notifyToAnalyzer");
        return;
    }
    // Filling a duplicate keeps the stored task reusable as the template for the next event.
    std::shared_ptr<Task> event = mNotify->dup();
    auto data = std::make_shared<Task>();
    data->setInt("type", type);
    data->setInt("detail", detail);
    data->setInt("extension", extension);
    data->setLong("extension2", extension2);
    event->setSharedPtr("data", data);
    event->post(0);
}

// Without a manager or records the result is still opened, given its header and closed, and 0 is
// returned.
int ContextAnalyzer::getAnalysisReport(const std::shared_ptr<Task>& /*report*/) {
    ALOGD("[%s] %s enter", kModule, "getAnalysisReport");
    std::vector<AnalyzedData> analyzed;
    if (mAnalysisManager != nullptr) {
        analyzed = mAnalysisManager->getAnalyzedData();
    } else {
        ALOGE("[%s] %s no analysis manager", kModule, "getAnalysisReport");
    }
    ALOGD("[%s] %s Length of vector of AnalyzedData %zu", kModule, "getAnalysisReport", analyzed.size());
    std::shared_ptr<InputMediaItem> item;
    int64_t intervalMs = 0;
    if (mAnalyzeInfo != nullptr) {
        item = mAnalyzeInfo->getItem();
        intervalMs = mAnalyzeInfo->getIntervalMs();
    }
    mResultExtractor->open();
    mResultExtractor->appendAnalyzeData(kSolutionVersion, kDataType, kSolutionName);
    int64_t intervalUs = 0;
    // Aborts on overflow instead of writing a wrapped interval. An interval of 40 ms becomes 40000
    // µs.
    CHECK(!__builtin_mul_overflow(intervalMs, kMsPerSecondUs, &intervalUs));
    // Times go into the JSON as decimal text; with no item both bounds are "0".
    const std::string startUs = std::to_string(item != nullptr ? item->getStartContentTimeUs() : 0);
    const std::string endUs = std::to_string(item != nullptr ? item->getEndContentTimeUs() : 0);
    const std::string interval = std::to_string(intervalUs);
    for (const AnalyzedData& data : analyzed) {
        ALOGD("[%s] %s dataLength %d, solution id %d", kModule, "getAnalysisReport",
              static_cast<int>(data.frameCount), static_cast<int>(data.solutionType));
        // Each record gets a region of its own, so one record's entries never mix with another's.
        Json::Value region;
        region["START_TIME_US"] = startUs;
        region["END_TIME_US"] = endUs;
        region["INTERVAL_US"] = interval;
        // Restarts for each record, so every region's DATA array begins at index 0. A record
        // without blocks gets no DATA key.
        Json::ArrayIndex i = 0;
        for (const RawData& block : data.rawDataList) {
            std::string text;
            generateRawDataOutStr(block, text);
            Json::Value entry;
            entry["RAWDATA"] = text;
            entry["RAW_DATA_SIZE_IN_BYTES"] = std::to_string(static_cast<int32_t>(block.size));
            entry["TIMESTAMP_US"] = std::to_string(static_cast<uint64_t>(block.timestamp));
            region["DATA"][i++] = std::move(entry);
        }
        mResultExtractor->append(region);
    }
    mResultExtractor->close();
    return 0;
}

void ContextAnalyzer::generateRawDataOutStr(const RawData& block, std::string& out) {
    // A block without bytes contributes nothing, whatever size it claims.
    if (block.size >= 1 && block.data != nullptr) {
        const uint8_t* bytes = block.data;
        // Four characters per byte cover the worst case, three digits and a space, so the text
        // grows without reallocating.
        out.reserve(out.size() + static_cast<size_t>(block.size) * 4);
        // The first byte is written outside the loop so that spaces only fall between values:
        // bytes 7, 0, 255 give "7 0 255".
        appendByte(out, bytes[0]);
        for (int32_t i = 1; i < block.size; ++i) {
            out.push_back(' ');
            appendByte(out, bytes[i]);
        }
    }
    ALOGD("[%s] %s src %s", kModule, "generateRawDataOutStr", out.c_str());
    ALOGD("[%s] %s size %d timestampUs %ld", kModule, "generateRawDataOutStr", static_cast<int>(block.size),
          static_cast<long>(block.timestamp));
}

// Also called by finalize and the destructor, so it can run several times on one object and has to
// cope with a null manager.
int ContextAnalyzer::stop() {
    ALOGD("[%s] %s enter", kModule, "stop");
    if (mAnalysisManager != nullptr) mAnalysisManager->deInit();
    flush();
    return 0;
}

int ContextAnalyzer::pause(int64_t& pausedTime) {
    ALOGD("[%s] %s enter", kModule, "pause");
    // Time in ms of the last frame handed over, or kNoPosition when none has followed a flush or
    // stop.
    pausedTime = getCurrentPosition();
    return 0;
}

// Nothing to restore, since pause only reads the position and changes no state.
int ContextAnalyzer::resume(int64_t /*timeMs*/) { return 0; }

int ContextAnalyzer::finalize() {
    ALOGD("[%s] %s enter", kModule, "finalize");
    stop();
    // Comes after stop, so that deInit still reaches a living instance.
    if (mAnalysisManager != nullptr) mAnalysisManager->destroyInstance();
    return 0;
}

// Clears the position only; frames already given to the manager are not touched.
void ContextAnalyzer::flush() { setCurrentPosition(kNoPosition); }

// Needs initialize to have run: without a manager it returns 0, which callers must not take for a
// usable interval.
int64_t ContextAnalyzer::getVideoFrameInterval(int64_t durationUs, int32_t frameRate) {
    ALOGD("[%s] %s enter duration %ld, frameRate %d", kModule, "getVideoFrameInterval", static_cast<long>(durationUs),
          frameRate);
    if (mAnalysisManager == nullptr) {
        ALOGE("[%s] %s no analysis manager", kModule, "getVideoFrameInterval");
        return 0;
    }
    return mAnalysisManager->getVideoFrameInterval(durationUs, frameRate);
}

}  // namespace ROVivazevazo
