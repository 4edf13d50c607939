// Finds the highlight sections of a video with detection, pose and keyword models and turns them
// into scored points in time. For a new video the order is init, process per NV12 frame, then
// getAnalyzedData, which serialises the per-frame records into blocks that can be stored. For a
// stored analysis, setAnalyzedData parses such blocks back, and getAnalyzedScores selects and
// scores the sections with no model bound. mMutex keeps process and getAnalyzedData apart; model
// paths and host models are process-wide settings under a lock of their own.
#define LOG_TAG "MCA_HighlightDetector"

#include "highlight/HighlightDetector.h"

#include "convert/ImageFormatConverter.h"
#include "klev/ModelDelegatorKLEV.h"
#include "kp/HighlightData.h"
#include "kp/PackedFrameData.h"
#include "kp/VideoHighlight.h"
#include "kp/detection/Detector.h"
#include "kp/keyword/Classifier.h"
#include "kp/pose/PoseEstimator.h"

#include <log/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace MediaContextAnalyzer {

namespace {

constexpr const char* kDefaultModelDirectory = "/vendor/etc/mediacontextanalyzer/";
constexpr const char* kModelExtension = ".dlc";
constexpr const char* kDefaultResultsPath = "/data/data/com.qor.tessal/cache/results.txt";
constexpr int32_t kCoreType = kCoreTypeAccelerator;
constexpr int32_t kFileModeStep = 3;
constexpr int64_t kShortVideoUs = 20000000;
// Target sizes: frames are bounded by 1280 x 720 (or 720 x 1280).
constexpr int32_t kLongSide = 1280;
constexpr int32_t kShortSide = 720;
constexpr int32_t kAspectMargin = 560;
constexpr int kRgbBytesPerPixel = 3;
// Section lengths for extraction, us.
constexpr long kShortestSectionUs = 1000000;
constexpr long kLongestSectionUs = 10000000;
// Stored block: pose and keyword counts, then the records.
constexpr uint64_t kBlockHeaderBytes = 8;
constexpr uint64_t kPoseBytes = sizeof(kp::PackedFrameData::packed_pose_t);
constexpr uint64_t kKeywordBytes = sizeof(kp::keyword::keyword_conf_t);
// Scores of the selected sections.
constexpr int32_t kInitialScore = 101;
constexpr int32_t kLastScore = 10;
constexpr int32_t kScoreStep = 10;
constexpr int32_t kFallbackScore = 100;
constexpr int32_t kHighlightSection = 1;
constexpr int64_t kEdgeUs = 1000;
constexpr int64_t kMinStartForEdgeUs = 1001;
constexpr uint32_t kNoData = kSolutionNone;

struct Settings {
    std::mutex lock;
    std::string modelDirectory = kDefaultModelDirectory;
    std::string resultsPath = kDefaultResultsPath;
    HighlightDetector::HostModels hostModels;
};

Settings& settings() {
    static Settings s;
    return s;
}

// One selected highlight section.
struct Segment {
    int64_t first;
    int64_t last;
    int64_t start;
    int64_t end;
    int64_t peak;
    std::string keywords;
    int32_t score;
    int32_t type;
};

// Time arithmetic on stored time stamps, which may lie anywhere in the int64 range: saturated, never wrapped.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Overflow needs both operands of one sign, so the sign of b tells which limit was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingSub(int64_t a, int64_t b) {
    int64_t difference;
    if (!__builtin_sub_overflow(a, b, &difference)) return difference;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The stored block's counts, and whether the block holds them.
bool blockCounts(const RawData& block, int32_t& poses, int32_t& keywords) {
    // Reads 8 bytes before block.size is looked at, so callers check for a whole header first.
    // memcpy is used as the block may not be aligned.
    memcpy(&poses, block.data, sizeof(poses));
    memcpy(&keywords, block.data + sizeof(poses), sizeof(keywords));
    // A negative count turns into a value of at least 2147483648 as unsigned, which makes needed
    // larger than an int32 size can be. That refuses a damaged block before parseBlock resizes by
    // its counts.
    const uint64_t needed = kBlockHeaderBytes + kPoseBytes * static_cast<uint32_t>(poses) +
                            kKeywordBytes * static_cast<uint32_t>(keywords);
    return block.size >= 0 && static_cast<uint64_t>(block.size) >= kBlockHeaderBytes &&
           needed <= static_cast<uint64_t>(block.size);
}

// Needs counts that blockCounts has accepted; nothing is checked here. Poses come first, keywords
// directly after them.
kp::PackedFrameData parseBlock(const RawData& block, int32_t poses, int32_t keywords) {
    kp::PackedFrameData record;
    record.ts = block.timestamp;
    record.poses.resize(static_cast<uint32_t>(poses));
    record.keywords.resize(static_cast<uint32_t>(keywords));
    const uint8_t* p = block.data + kBlockHeaderBytes;
    if (poses > 0) memcpy(record.poses.data(), p, kPoseBytes * static_cast<uint32_t>(poses));
    p += kPoseBytes * static_cast<uint32_t>(poses);
    if (keywords > 0) memcpy(record.keywords.data(), p, kKeywordBytes * static_cast<uint32_t>(keywords));
    return record;
}

}  // namespace

void HighlightDetector::setModelDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(settings().lock);
    settings().modelDirectory = directory;
}

std::string HighlightDetector::modelDirectory() {
    std::lock_guard<std::mutex> lock(settings().lock);
    return settings().modelDirectory;
}

void HighlightDetector::setResultsPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(settings().lock);
    settings().resultsPath = path;
}

std::string HighlightDetector::resultsPath() {
    std::lock_guard<std::mutex> lock(settings().lock);
    return settings().resultsPath;
}

void HighlightDetector::setHostModels(HostModels models) {
    std::lock_guard<std::mutex> lock(settings().lock);
    settings().hostModels = std::move(models);
}

HighlightDetector::HighlightDetector(const VideoProperty* property) {
    if (property) {
        mFrameWidth = property->width;
        mFrameHeight = property->height;
        mOrientation = property->orientation;
    }
}

// File mode: with a decoder the given duration stays fixed, while without one process moves the
// duration along with the frames.
HighlightDetector::HighlightDetector(VideoDecoder* decoder, int32_t width, int32_t height, int32_t rotation,
                                     int64_t durationUs)
    : mVideoDecoder(decoder),
      mFrameWidth(width),
      mFrameHeight(height),
      mOrientation(rotation),
      mStep(kFileModeStep),
      mDuration(durationUs) {}

HighlightDetector::HighlightDetector(int32_t width, int32_t height) : mFrameWidth(width), mFrameHeight(height) {}

HighlightDetector::HighlightDetector() = default;

HighlightDetector::~HighlightDetector() {
    // Deleting the highlight object lets its workers finish the frames in flight; only then may the models they
    // use be disposed.
    if (mVideoHighlight) mVideoHighlight->clear();
    mVideoHighlight.reset();
    disposeModels();
    // Blocks still here were never handed to release; free them rather than lose them.
    freeBlocks();
}

kp::delegations::ModelOperations HighlightDetector::bindModel(const HostModels& host, const std::string& network,
                                                              const std::vector<std::string>& inputs,
                                                              const std::vector<std::string>& outputs,
                                                              int32_t exeDataType) {
    if (host) return host(network);
    // The parts are joined as they are, so the directory has to end with a slash.
    auto delegator = std::make_unique<ModelDelegatorKLEV>(modelDirectory() + network + kModelExtension);
    delegator->setInputNames(inputs);
    delegator->setOutputNames(outputs);
    delegator->init(kCoreType, exeDataType);
    kp::delegations::ModelOperations ops = create_model_delegations(delegator.get());
    // The operations were made from a raw pointer to the delegator, so it is kept here until
    // disposeModels. Moving the unique_ptr does not move the object.
    mDelegators.push_back(std::move(delegator));
    return ops;
}

int32_t HighlightDetector::init() {
    // A file video of 15 s has all its frames analysed; one of 20 s or more keeps the step of 3.
    if (mVideoDecoder && mDuration < kShortVideoUs) mStep = 1;
    ALOGI("MCA CoreType is %d", kCoreType);
    HostModels host;
    {
        // Copied under the lock, which is then dropped: bindModel calls modelDirectory, which
        // takes the same mutex and would deadlock if it were still held.
        std::lock_guard<std::mutex> lock(settings().lock);
        host = settings().hostModels;
    }
    mDetector = kp::detection::Detector::create(bindModel(host, "Detection", {"images"}, {"output"}, 3));
    mPoseEstimator =
        kp::pose::PoseEstimator::create(bindModel(host, "Pose", {"images"}, {"output_0_pose", "output_1_feature"}, 3));
    mClassifier = kp::keyword::Classifier::create(bindModel(host, "Keyword", {"input"}, {"output1", "output2"}, 0));

    mVideoHighlight.reset(kp::VideoHighlight::create(0));
    mVideoHighlight->set_detector(mDetector);
    mVideoHighlight->set_pose_estimator(mPoseEstimator);
    mVideoHighlight->set_keyword_classifier(mClassifier);

    ALOGI("mFrameWidth %d, mFrameHeight %d", mFrameWidth, mFrameHeight);
    mConverter = std::make_unique<ImageFormatConverter>();

    const int32_t w = mFrameWidth, h = mFrameHeight;
    int32_t tw = w, th = h;
    // Small frames keep their size. 640 x 480 fails the first test; 600 x 1000 passes it by height
    // but fails the second, as it fits in 720 x 1280.
    if ((w >= kLongSide || h >= kShortSide) && (w >= kShortSide || h >= kLongSide)) {
        float ratio;
        if (w > h) {
            // The side that would exceed its bound sets the scale: 1920 x 1080 differs by 840,
            // giving 1280 / 1920 and 1280 x 720; 1440 x 1080 differs by 360, giving 720 / 1080 and
            // 960 x 720.
            ratio = w - kAspectMargin > h ? static_cast<float>(kLongSide) / w : static_cast<float>(kShortSide) / h;
        } else {
            ratio = w > h - kAspectMargin ? static_cast<float>(kShortSide) / w : static_cast<float>(kLongSide) / h;
        }
        if (ratio < 1.0f) {
            tw = static_cast<int32_t>(w * ratio);
            th = static_cast<int32_t>(h * ratio);
            // Truncation can leave an odd side; adding the low bit makes it even, as 853 becomes
            // 854.
            tw += tw & 1;
            th += th & 1;
        }
    }
    ImageFormat source{w, w, h, kImageFormatNV12, 0, mOrientation};
    ImageFormat destination{tw, tw, th, kImageFormatRGB888, 0, mOrientation};
    const bool converterReady = mConverter->init(&source, &destination) == 0;
    mRgbSize = tw * th * kRgbBytesPerPixel;
    // Only quarter turns swap the sides; the converter turns no other angle.
    const bool upright = mOrientation != 90 && mOrientation != 270;
    // A 1920 x 1080 frame turned by 90 degrees is shrunk to 1280 x 720 and comes out as 720 x
    // 1280. mRgbSize is the same either way.
    mTargetWidth = upright ? tw : th;
    mTargetHeight = upright ? th : tw;

    // Frames of no usable size open no sequence; they are then refused as frames of a closed one.
    if (converterReady) {
        mVideoHighlight->begin_sequence(kp::VideoConfig{mTargetWidth, mTargetHeight, 0});
        mIsStarted = true;
    }
    mScenceScoreList = std::make_unique<SceneScoreList>();
    return 0;
}

int32_t HighlightDetector::process(uint8_t* data, int32_t size, int64_t timeUs) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mIsStarted) {
        ALOGI("HighlightDetector::process not started status");
        return 0;
    }
    if (timeUs < 0) return 0;
    // With a step of 3, frames 0, 3 and 6 go on. Skipped and short frames count too, so the
    // pattern follows the input; frames with a negative time do not.
    if (mReceivedFrames % mStep != 0) {
        ++mReceivedFrames;
        return 0;
    }
    // The converter reads a whole NV12 frame of the configured size.
    const int64_t frameBytes = static_cast<int64_t>(mFrameWidth) * mFrameHeight * 3 / 2;
    if (!data || size < frameBytes) {
        ALOGE("process : frame of %d bytes is shorter than %dx%d", size, mFrameWidth, mFrameHeight);
        ++mReceivedFrames;
        return 0;
    }
    // The buffer comes from the highlight object. It must be filled before add_frame, which
    // submits it with its time stamp.
    uint8_t* buffer = mVideoHighlight->get_next_frame_buffer(mRgbSize);
    mConverter->process(data, size, buffer);
    mVideoHighlight->add_frame(static_cast<long>(timeUs));
    ++mReceivedFrames;
    ++mProcessedFrames;
    // Without a decoder the length is not known ahead, so the time of the latest analysed frame
    // stands in for it.
    if (!mVideoDecoder) mDuration = timeUs;
    return 0;
}

AnalyzedData& HighlightDetector::getAnalyzedData() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mIsStarted) {
        // The sequence is closed before its records are read, and clearing mIsStarted makes later
        // process calls return without adding frames.
        mVideoHighlight->end_sequence();
        mIsStarted = false;
    }
    if (mProcessedFrames == 0 || !mVideoHighlight) {
        ALOGI("getAnalyzedData : no frame processed");
        return mAnalyzedData;
    }
    mVideoHighlight->extract_highlights(kShortestSectionUs, kLongestSectionUs);
    const std::vector<kp::PackedFrameData>& records = mVideoHighlight->get_sequence_data();
    for (const kp::PackedFrameData& record : records) {
        const size_t bytes = record.block_size();
        auto* block = static_cast<uint8_t*>(malloc(bytes));
        if (!block) {
            ALOGE("getAnalyzedData : block of %zu bytes cannot be allocated (ts %ld)", bytes,
                  static_cast<long>(record.ts));
            continue;
        }
        record.write_block(block);
        // The list owns the malloc'd block, and freeBlocks returns it with free. The caller gets a
        // reference to this member, so the blocks end with release or the destructor.
        mAnalyzedData.rawDataList.push_back(RawData{block, static_cast<int32_t>(bytes), 0, record.ts});
        mAnalyzedData.totalSize += static_cast<uint32_t>(bytes);
    }
    mAnalyzedData.frameCount = static_cast<uint32_t>(records.size());
    mAnalyzedData.solutionType = kSolutionHighlight;
    mVideoHighlight->clear();
    return mAnalyzedData;
}

// Null checks let release and the destructor both call this. The delegators go last because the
// operations the models dispose through were built on them.
void HighlightDetector::disposeModels() {
    if (mDetector) mDetector->dispose();
    if (mPoseEstimator) mPoseEstimator->dispose();
    if (mClassifier) mClassifier->dispose();
    mDetector = nullptr;
    mPoseEstimator = nullptr;
    mClassifier = nullptr;
    mDelegators.clear();
}

void HighlightDetector::freeBlocks() {
    for (RawData& block : mAnalyzedData.rawDataList) free(block.data);
    mAnalyzedData.rawDataList.clear();
    mAnalyzedData.totalSize = 0;
    mAnalyzedData.frameCount = 0;
    mAnalyzedData.solutionType = kNoData;
}

// Drops the highlight object before the models, for the same reason as the destructor, and frees
// the blocks that getAnalyzedData returned by reference. A second call finds nothing left to free.
int32_t HighlightDetector::release() {
    ALOGI("HighlightDetector::release()");
    if (mVideoHighlight) {
        if (mIsStarted) {
            mVideoHighlight->end_sequence();
            mIsStarted = false;
        }
        mVideoHighlight->clear();
        mVideoHighlight.reset();
    }
    disposeModels();
    mScenceScoreList.reset();
    if (!mAnalyzedData.rawDataList.empty()) freeBlocks();
    return 0;
}

// Judges the set by its first block alone: -10 means it cannot be used, 0 that it can.
int32_t HighlightDetector::checkCompatibility(AnalyzedData stored) {
    if (stored.rawDataList.empty()) return -10;
    const RawData& first = stored.rawDataList.front();
    if (!first.data) {
        ALOGE("checkCompatibility rawData.data is null (ts %ld). continue", static_cast<long>(first.timestamp));
        return -10;
    }
    int32_t poses = 0, keywords = 0;
    // The header test runs first and short-circuits, so blockCounts does not read past a block of
    // under 8 bytes.
    if (first.size < static_cast<int32_t>(kBlockHeaderBytes) || !blockCounts(first, poses, keywords)) {
        ALOGE("checkCompatibility invalid size ts %ld, nPoses %d, nKeywords %d", static_cast<long>(first.timestamp),
              poses, keywords);
        return -10;
    }
    const kp::PackedFrameData record = parseBlock(first, poses, keywords);
    (void)record;
    if (kp::PackedFrameData::check_compatibility(kp::PackedFrameData::get_version()) != 0) {
        ALOGE("checkCompatibility rawdata is not compatible. need to be re-analyzed.");
        return -10;
    }
    return 0;
}

// Rebuilds the highlight object from stored blocks, skipping unusable ones. If none is left, the
// count of 0 makes getAnalyzedScores return early and the old highlight object stays.
void HighlightDetector::setAnalyzedData(AnalyzedData stored) {
    std::vector<kp::PackedFrameData> records;
    int64_t previous = 1;
    for (const RawData& block : stored.rawDataList) {
        if (!block.data) {
            ALOGE("setAnalyzedData rawData.data is null (ts %ld). continue", static_cast<long>(block.timestamp));
            continue;
        }
        // Compares with the last block accepted, so a repeat after a damaged block is still taken.
        // Only neighbours are compared: times 5, 5, 7, 5 keep 5, 7, 5.
        if (block.timestamp == previous) {
            ALOGI("setAnalyzedData same ts %ld", static_cast<long>(block.timestamp));
            continue;
        }
        int32_t poses = 0, keywords = 0;
        if (block.size < static_cast<int32_t>(kBlockHeaderBytes) || !blockCounts(block, poses, keywords)) {
            ALOGE("setAnalyzedData invalid size ts %ld, nPoses %d, nKeywords %d", static_cast<long>(block.timestamp),
                  poses, keywords);
            continue;
        }
        records.push_back(parseBlock(block, poses, keywords));
        previous = block.timestamp;
    }
    mProcessedFrames = static_cast<int32_t>(records.size());
    if (records.empty()) {
        ALOGI("setAnalyzedData : no frame processed");
        return;
    }
    mVideoHighlight.reset(kp::VideoHighlight::create(0));
    mVideoHighlight->set_sequence_data(records);
    mScenceScoreList = std::make_unique<SceneScoreList>();
    // The time from the first record to the last, which assumes blocks in time order. Saturated as
    // both stamps come from storage.
    mDuration = saturatingSub(records.back().ts, records.front().ts);
    ALOGI("mDuration(%lu), sequences size %ld", static_cast<unsigned long>(mDuration),
          static_cast<long>(records.size()));
}

std::vector<SceneScore>& HighlightDetector::getAnalyzedScores() {
    if (mProcessedFrames == 0 || !mVideoHighlight) {
        ALOGI("getAnalyzedScores : no frame processed");
        return mScores;
    }
    if (mIsStarted) {
        mVideoHighlight->end_sequence();
        mIsStarted = false;
    }
    mVideoHighlight->extract_highlights(kShortestSectionUs, kLongestSectionUs);
    std::vector<kp::HighlightData> sections = mVideoHighlight->get_highlights(0);
    ALOGI("total frames (%d), Highlights size (%lu)", mReceivedFrames, static_cast<unsigned long>(sections.size()));
    setScores(std::move(sections));
    mScores = mScenceScoreList->getScoreList();
    return mScores;
}

// Walks the sections in the order given, drops overlapping ones and gives the rest falling scores,
// then adds score points until enough of the duration is covered.
void HighlightDetector::setScores(std::vector<kp::HighlightData> sections) {
    if (!mScenceScoreList) mScenceScoreList = std::make_unique<SceneScoreList>();
    const int64_t duration = mDuration;
    const int64_t half = duration / 2;
    // Seven tenths in 128 bits: the product passes the int64 range for durations above about 1.3e18 us.
    const int64_t seventy = static_cast<int64_t>(static_cast<__int128>(duration) * 7 / 10);

    // The report is optional: if the file cannot be opened, the writes are skipped and scoring
    // goes on.
    FILE* file = fopen(resultsPath().c_str(), "w");
    int32_t score = kInitialScore;
    std::vector<Segment> selected;
    std::string previousKeywords;
    for (size_t i = 0; i < sections.size(); ++i) {
        const kp::HighlightData& section = sections[i];
        std::string keywords;
        for (const kp::HighlightData::keyword_t& keyword : section.keywords) {
            keywords += keyword.name ? keyword.name : "";
            keywords += ' ';
        }
        if (i == 0 && file) fprintf(file, "general keywords: %s\n", "");
        ALOGI("[%ld, %ld] highlight keywords : %s, section_type %d", static_cast<long>(section.start_index),
              static_cast<long>(section.end_index), keywords.c_str(), section.section_type);
        const int64_t first = section.start_index, last = section.end_index;
        bool overlaps = false;
        for (const Segment& segment : selected) {
            // Ranges include both ends, so [20, 30] overlaps [10, 20]. The third test catches a
            // section that encloses a selected one, where neither end lies inside it.
            overlaps = overlaps || (first >= segment.first && first <= segment.last) ||
                       (last >= segment.first && last <= segment.last) ||
                       (first <= segment.first && last >= segment.last);
        }
        if (overlaps) {
            if (file) {
                fprintf(file, "startTime: %ld, endTime: %ld, keywords : %s, score : 0\n",
                        static_cast<long>(section.start_ts), static_cast<long>(section.end_ts), keywords.c_str());
            }
        } else {
            // A highlight section, or one with the same keywords as the last selected, drops one
            // point; otherwise the score falls to the next multiple of 10. From 100, new keywords
            // give 90, repeated ones then 89, and new ones after that 89 - 9 = 80.
            if (section.section_type == kHighlightSection || keywords == previousKeywords) {
                score -= 1;
            } else {
                score -= score % kScoreStep == 0 ? kScoreStep : score % kScoreStep;
            }
            if (file) {
                fprintf(file, "startTime: %ld, endTime: %ld, keywords : %s, score : %d\n",
                        static_cast<long>(section.start_ts), static_cast<long>(section.end_ts), keywords.c_str(),
                        score);
            }
            ALOGI("candidate [%ld, %ld] ==> [%ld, %ld]", static_cast<long>(first), static_cast<long>(last),
                  static_cast<long>(section.start_ts), static_cast<long>(section.end_ts));
            selected.push_back(Segment{first, last, section.start_ts, section.end_ts, section.peak_ts, keywords, score,
                                       section.section_type});
            previousKeywords = keywords;
        }
        // The section that brings the score to 10 is still selected, so selected scores stay at 10
        // or above.
        if (score <= kLastScore) {
            ALOGI("Too many regions (%ld). stop", static_cast<long>(selected.size()));
            break;
        }
    }
    // With no section the whole duration is used as one, with its peak at the end, so there is a
    // segment to score.
    if (selected.empty()) {
        selected.push_back(Segment{0, mProcessedFrames, 0, duration, duration, "none", kFallbackScore,
                                   kHighlightSection});
    }

    int64_t covered = 0;
    for (const Segment& segment : selected) {
        const int64_t length = saturatingSub(segment.end, segment.start);
        // The first segment passes whatever its length. With a duration of 25 s the limit is 17.5
        // s, so a second 10 s segment (20 s) is refused; with 30 s it is 21 s, so the second is
        // added and the half test then ends the loop.
        if (covered >= 1 && saturatingAdd(covered, length) >= seventy) break;
        const bool flag = segment.type == kHighlightSection;
        mScenceScoreList->setSceneScore(SceneScore{kSolutionHighlight, segment.score, segment.start, 0, false, flag});
        mScenceScoreList->setSceneScore(SceneScore{kSolutionHighlight, segment.score, segment.end, 0, false, flag});
        mScenceScoreList->setSceneScore(SceneScore{kSolutionHighlight, segment.score, segment.peak, 0, true, flag});
        ALOGI("currentScore.score %d, start %ld, end %ld, peak %ld, segmentType %d", segment.score,
              static_cast<long>(segment.start), static_cast<long>(segment.end), static_cast<long>(segment.peak),
              segment.type);
        // Points of score 0 lie 1 ms outside the segment to mark where its score ends: 5000000 to
        // 9000000 gets them at 4999000 and 9001000. A start too close to 0 has no room for the
        // earlier one.
        if (segment.start >= kMinStartForEdgeUs) {
            mScenceScoreList->setSceneScore(SceneScore{kSolutionHighlight, 0, segment.start - kEdgeUs, 0, false, false});
        }
        mScenceScoreList->setSceneScore(
            SceneScore{kSolutionHighlight, 0, saturatingAdd(segment.end, kEdgeUs), 0, false, false});
        covered = saturatingAdd(covered, length);
        if (covered > half) break;
    }
    if (file) fclose(file);
}

}  // namespace MediaContextAnalyzer
