// The extractor's track layer as the engine and the frame library use it, on an arbitrary file: every track
// source started and read plainly, then with seek requests (previous, next and closest sync, closest) at times
// across the file and past both ends, each asked first of getSyncFrameTime; and the demuxer itself seeked the
// same way with its index queried. Each reader parses the file once: the demuxer, and the extractor whose first
// track source takes over its parse. The first byte picks where the times fall between the quarters of the
// duration (bits 0-3) and how many samples follow each seek (bits 4-5); the rest is the file.
#include <media/IMediaExtractor.h>
#include <media/MediaTrack.h>
#include <media/stagefright/DataSourceFactory.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MediaExtractorFactory.h>
#include <media/stagefright/MetaData.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzFile.h"
#include "media/Demuxer.h"

using android::IMediaSource;
using android::MediaBufferBase;
using android::sp;
using SeekMode = android::MediaTrack::ReadOptions::SeekMode;

namespace {

// Bounds on one run, so that a file of many tracks or samples stays quick.
constexpr size_t kMaxTracks = 4;
constexpr int kPlainReads = 8;
constexpr int64_t kPastEndUs = 1000000;
constexpr SeekMode kModes[] = {SeekMode::SEEK_PREVIOUS_SYNC, SeekMode::SEEK_NEXT_SYNC, SeekMode::SEEK_CLOSEST_SYNC,
                               SeekMode::SEEK_CLOSEST};

// Seek times: the start, points between the quarters of the duration, the end, past it, before the start and
// the extremes.
std::vector<int64_t> seekTimes(int64_t durationUs, uint8_t choice) {
    const int64_t d = durationUs > 0 ? durationUs : 0;
    const int64_t fraction = (choice & 0xF) + 1;  // sixteenths of a quarter
    std::vector<int64_t> times = {0, d, d + kPastEndUs, -1, std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min()};
    for (int64_t quarter = 0; quarter < 4; ++quarter) times.push_back(d / 4 * quarter + d / 64 * fraction);
    return times;
}

int readSome(const sp<IMediaSource>& track, const IMediaSource::ReadOptions* options, int count) {
    int read = 0;
    for (int i = 0; i < count; ++i) {
        MediaBufferBase* buffer = nullptr;
        const android::status_t err = track->read(&buffer, i == 0 ? options : nullptr);
        if (buffer != nullptr) {
            int64_t timeUs = 0;
            buffer->meta_data().findInt64(android::kKeyTime, &timeUs);
            buffer->release();
        }
        if (err != android::OK) break;
        ++read;
    }
    return read;
}

void walkTracks(const sp<android::DataSource>& source, const std::vector<int64_t>& times, int afterSeek) {
    sp<android::IMediaExtractor> extractor = android::MediaExtractorFactory::Create(source, nullptr);
    if (extractor == nullptr) return;
    extractor->getMetaData();
    const size_t tracks = std::min(extractor->countTracks(), kMaxTracks);
    for (size_t i = 0; i < tracks; ++i) {
        extractor->getTrackMetaData(i, 0);
        sp<IMediaSource> track = extractor->getTrack(i);
        if (track == nullptr || track->start(nullptr) != android::OK) continue;
        track->getFormat();
        readSome(track, nullptr, kPlainReads);
        for (const int64_t timeUs : times) {
            for (const SeekMode mode : kModes) {
                IMediaSource::ReadOptions options;
                options.setSeekTo(timeUs, mode);
                int64_t syncUs = 0;
                track->getSyncFrameTime(options, &syncUs);
                readSome(track, &options, afterSeek);
            }
        }
        track->stop();
    }
}

void walkDemuxer(platform::media::Demuxer* demuxer, const std::vector<int64_t>& times, int afterSeek) {
    const size_t tracks = std::min(demuxer->trackCount(), kMaxTracks);
    platform::media::Sample sample;
    for (size_t i = 0; i < tracks; ++i) {
        std::vector<bool> selected(demuxer->trackCount(), false);
        selected[i] = true;
        demuxer->selectOnly(selected);
        for (const int64_t timeUs : times) {
            for (const SeekMode mode : kModes) {
                int64_t syncUs = 0;
                demuxer->syncSampleTime(i, timeUs, mode, &syncUs);
                if (demuxer->seek(i, timeUs, mode) != android::OK) continue;
                for (int n = 0; n < afterSeek && demuxer->read(&sample) == android::OK; ++n) {
                }
            }
        }
    }
    // Then every track together, restarted from a seek of the first.
    demuxer->selectOnly(std::vector<bool>(demuxer->trackCount(), true));
    if (tracks > 0 && demuxer->seek(0, times[1] / 2, SeekMode::SEEK_CLOSEST_SYNC) == android::OK) {
        for (int n = 0; n < kPlainReads && demuxer->read(&sample) == android::OK; ++n) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const fuzzfile::Fd file{fuzzfile::memoryFile("fuzz-track", data + 1, size - 1)};
    if (file.fd < 0) return 0;
    sp<android::DataSource> source =
            android::DataSourceFactory::getInstance()->CreateFromFd(file.fd, 0, static_cast<int64_t>(size - 1));
    if (source == nullptr) return 0;
    std::unique_ptr<platform::media::Demuxer> demuxer = platform::media::Demuxer::open(source);
    if (!demuxer) return 0;
    int64_t durationUs = 0;
    demuxer->fileMeta()->findInt64(android::kKeyDuration, &durationUs);
    const std::vector<int64_t> times = seekTimes(durationUs, choice);
    const int afterSeek = 1 + ((choice >> 4) & 3);
    walkTracks(source, times, afterSeek);
    walkDemuxer(demuxer.get(), times, afterSeek);
    return 0;
}
