// Collects an analysis result as a JSON tree in memory and writes it to the target in one go when
// the report is closed. A report runs open, appendAnalyzeData, append for each region and close,
// after initialize has set the path and the root. open touches no file: the target is created or
// truncated in close, so a report given up halfway leaves the earlier file as it was.
#define LOG_TAG "AnalyzeResultExtractor"
#include "ROVivazevazo/Analyze/Module/AnalyzeResultExtractor.h"

#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>

#include <limits>
#include <memory>

namespace ROVivazevazo {

namespace {
constexpr const char* kModule = "ZU Analyzer";
constexpr const char* kFormatVersionKey = "META_DATA_FORMAT_VERSION";
constexpr const char* kAnalyzedInfoKey = "ANALYZED_INFO";
constexpr const char* kRegionsKey = "REGIONS";
}  // namespace

AnalyzeResultExtractor::~AnalyzeResultExtractor() { finalize(); }

void AnalyzeResultExtractor::closeStream() {
    // A failed close sets the stream's failbit itself.
    if (mFileStream.is_open()) mFileStream.close();
}

void AnalyzeResultExtractor::initialize(const std::string& path, const std::string& version) {
    ALOGI("[%s] %s Target path %s", kModule, "initialize", path.c_str());
    mTargetPath = path;
    mRootValue.clear();
    mRootValue[kFormatVersionKey] = version;
}

bool AnalyzeResultExtractor::open() {
    closeStream();
    mRegionCount = 0;
    return true;
}

bool AnalyzeResultExtractor::appendAnalyzeData(const std::string& version, const std::string& dataType,
                                               const std::string& solName) {
    // The regions of the previous report go with the object. open only rewinds the count, so
    // without this a report of two regions after one of three would still carry the old third.
    mAnalyzedInfo.clear();
    mAnalyzedInfo["VERSION"] = version;
    mAnalyzedInfo["DATA_TYPE"] = dataType;
    mAnalyzedInfo["SOL_NAME"] = solName;
    return true;
}

bool AnalyzeResultExtractor::append(const Json::Value& region) {
    CHECK(mRegionCount < std::numeric_limits<int32_t>::max());
    // The count is the next array index: the first region after open lands at 0, the second at 1.
    mAnalyzedInfo[kRegionsKey][static_cast<Json::ArrayIndex>(mRegionCount)] = region;
    ++mRegionCount;
    return true;
}

bool AnalyzeResultExtractor::close() {
    mFileStream.open(mTargetPath, std::ios::out | std::ios::trunc);
    if (mFileStream.fail()) {
        ALOGE("[%s] %s unable to open file : %s", kModule, "close", mTargetPath.c_str());
        return false;
    }
    // Element 0 is overwritten, so the file holds one entry even when close runs again on the same
    // root.
    mRootValue[kAnalyzedInfoKey][0] = mAnalyzedInfo;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    writer->write(mRootValue, &mFileStream);
    mFileStream.close();
    return true;
}

bool AnalyzeResultExtractor::extract(const Json::Value& region) {
    ALOGI("[%s] %s", kModule, "extract");
    if (mTargetPath.empty()) {
        ALOGE("[%s] %s : Target Path is nullptr", kModule, "extract");
        return false;
    }
    ALOGD("[%s] %s Target Path -> %s", kModule, "extract", mTargetPath.c_str());
    open();
    // The region replaces every region of an earlier report, not only the first.
    mAnalyzedInfo.removeMember(kRegionsKey);
    append(region);
    const bool result = close();
    ALOGI("[%s] %s end", kModule, "extract");
    return result;
}

// With the path empty, extract answers false until initialize is called again.
void AnalyzeResultExtractor::finalize() {
    closeStream();
    mRootValue.clear();
    mTargetPath.clear();
}

}  // namespace ROVivazevazo
