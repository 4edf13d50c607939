// Stored analysis records handed back to the analyzer to be scored again. The input is a list of records
// [u8 kind][u16 LE length][i64 LE timestamp us][length bytes] (the last block may be shorter than it claims); kind bit 0 set makes the bytes an audio level
// block, otherwise a highlight block. The highlight blocks are checked for compatibility, then both lists go
// through getAnalyzedResults, which scores them with a highlight and an audio detector.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "MediaAnalysisManager.h"
#include "highlight/HighlightDetector.h"

using MediaContextAnalyzer::AnalyzedData;
using MediaContextAnalyzer::HighlightDetector;
using MediaContextAnalyzer::MediaAnalysisManager;
using MediaContextAnalyzer::RawData;

namespace {

constexpr size_t kRecordHeaderBytes = 11;

uint64_t readLittleEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each block gets its own allocation, so a read past its end is caught.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    AnalyzedData highlight, audio;
    highlight.solutionType = MediaContextAnalyzer::kSolutionHighlight;
    audio.solutionType = MediaContextAnalyzer::kSolutionAudio;
    size_t at = 0;
    while (size - at >= kRecordHeaderBytes) {
        const uint8_t kind = data[at];
        const size_t claimed = readLittleEndian(data + at + 1, 2);
        const int64_t timestamp = static_cast<int64_t>(readLittleEndian(data + at + 3, 8));
        at += kRecordHeaderBytes;
        // The last block takes what is left when it claims more.
        const size_t length = std::min(claimed, size - at);
        blocks.emplace_back(length > 0 ? new uint8_t[length] : nullptr);
        std::copy(data + at, data + at + length, blocks.back().get());
        at += length;
        AnalyzedData& list = kind & 1 ? audio : highlight;
        list.rawDataList.push_back(RawData{blocks.back().get(), static_cast<int32_t>(length), 0, timestamp});
        list.totalSize += static_cast<uint32_t>(length);
        ++list.frameCount;
    }

    HighlightDetector().checkCompatibility(highlight);
    MediaAnalysisManager::getInstance()->getAnalyzedResults({highlight, audio});
    return 0;
}
