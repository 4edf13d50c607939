// Builds an analysis solution's result tree and writes it as the one-line JSON result file at the request's
// analyzed-data path. Owned by one solution and called only from that solution's operations, which never
// overlap; it takes no lock.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace ROVivazevazo {

class AnalyzeResultExtractor {
public:
    AnalyzeResultExtractor() = default;
    ~AnalyzeResultExtractor();

    AnalyzeResultExtractor(const AnalyzeResultExtractor&) = delete;
    AnalyzeResultExtractor& operator=(const AnalyzeResultExtractor&) = delete;

    // Points the extractor at the file and starts a new root holding the format version.
    void initialize(const std::string& path, const std::string& version);
    // Starts a report: closes a stream left open and rewinds the region count. Always true.
    bool open();
    // Replaces the analysed-info object with one holding the version, data type and solution name. Always true.
    bool appendAnalyzeData(const std::string& version, const std::string& dataType, const std::string& solName);
    // Stores a copy of the region as the next element of "REGIONS". Always true.
    bool append(const Json::Value& region);
    // Writes the whole file; false when it cannot be opened.
    bool close();
    // Writes the file with the region as its only one; false without a path or when the file cannot be opened.
    bool extract(const Json::Value& region);
    // Closes a stream left open, empties the root and clears the path.
    void finalize();

private:
    void closeStream();

    std::string mTargetPath;
    Json::Value mRootValue;
    Json::Value mAnalyzedInfo;
    int32_t mRegionCount = 0;
    std::ofstream mFileStream;
};

}  // namespace ROVivazevazo
