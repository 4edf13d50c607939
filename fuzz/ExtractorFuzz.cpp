// The media extractor on an arbitrary file: the file and track formats (with their codec configuration
// turned into "csd-" buffers), every sample of every track in file order, and a seek back to the start.
#include <media/NdkMediaExtractor.h>
#include <media/NdkMediaFormat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFile.h"

namespace {

// Bounds on one run, so that a file claiming huge samples or millions of them stays quick.
constexpr int64_t kMaxSampleBytes = 16 << 20;
constexpr int kMaxSamples = 4096;

struct Extractor {
    AMediaExtractor* ex = AMediaExtractor_new();
    ~Extractor() { AMediaExtractor_delete(ex); }
};

void touchFormat(AMediaFormat* format) {
    if (format == nullptr) return;
    AMediaFormat_toString(format);
    AMediaFormat_delete(format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzfile::Fd file{fuzzfile::memoryFile("fuzz-media", data, size)};
    if (file.fd < 0) return 0;
    Extractor extractor;
    if (AMediaExtractor_setDataSourceFd(extractor.ex, file.fd, 0, static_cast<off64_t>(size)) != AMEDIA_OK) return 0;
    touchFormat(AMediaExtractor_getFileFormat(extractor.ex));
    const size_t tracks = AMediaExtractor_getTrackCount(extractor.ex);
    for (size_t i = 0; i < tracks; ++i) {
        touchFormat(AMediaExtractor_getTrackFormat(extractor.ex, i));
        AMediaExtractor_selectTrack(extractor.ex, i);
    }
    std::vector<uint8_t> sample;
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < kMaxSamples && AMediaExtractor_getSampleTime(extractor.ex) >= 0; ++n) {
            const int64_t bytes = AMediaExtractor_getSampleSize(extractor.ex);
            if (bytes < 0 || bytes > kMaxSampleBytes) break;
            sample.resize(static_cast<size_t>(bytes) + 1);
            AMediaExtractor_readSampleData(extractor.ex, sample.data(), sample.size());
            AMediaExtractor_getSampleFlags(extractor.ex);
            AMediaExtractor_getSampleTrackIndex(extractor.ex);
            if (!AMediaExtractor_advance(extractor.ex)) break;
        }
        AMediaExtractor_seekTo(extractor.ex, 0, AMEDIAEXTRACTOR_SEEK_PREVIOUS_SYNC);
    }
    return 0;
}
