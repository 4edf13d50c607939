// One libavformat demuxer over a DataSource: track descriptions as MetaData, samples in file order
// (H.264/HEVC converted to start-code form) and seeks by sync-sample mode. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <media/DataSource.h>
#include <media/MediaTrack.h>
#include <media/stagefright/MetaData.h>

namespace platform::media {

struct Sample {
    int track = -1;
    std::vector<uint8_t> data;
    int64_t timeUs = 0;
    int64_t decodingTimeUs = 0;
    int64_t durationUs = 0;
    bool sync = false;
    int64_t targetTimeUs = -1;  // after a seek to the closest sample: the time asked for
};

class Demuxer {
public:
    // Null when the source holds nothing libavformat can read.
    static std::unique_ptr<Demuxer> open(const android::sp<android::DataSource>& source);
    ~Demuxer();

    size_t trackCount() const;
    android::sp<android::MetaData> trackMeta(size_t track) const;
    android::sp<android::MetaData> fileMeta() const;

    // Limits reading to these tracks (all by default).
    void selectOnly(const std::vector<bool>& selected);
    // The next sample of a selected track: OK, ERROR_END_OF_STREAM or ERROR_IO/ERROR_MALFORMED. A selected track
    // whose samples end more than a sample before the end its container states (the file cut short or while read,
    // an index cut off, headers that claim more than the samples hold) ends with ERROR_IO.
    android::status_t read(Sample* sample);
    // Positions `track` on the sync sample the mode picks for `timeUs`; the next read() returns it.
    // The other selected tracks restart at about the same place.
    android::status_t seek(size_t track, int64_t timeUs, android::MediaTrack::ReadOptions::SeekMode mode);
    // The presentation time of the sync sample seek() would pick, from the container's index; NAME_NOT_FOUND
    // when the track has no indexed sync sample.
    android::status_t syncSampleTime(size_t track, int64_t timeUs, android::MediaTrack::ReadOptions::SeekMode mode,
                                     int64_t* syncTimeUs) const;

    struct Impl;

private:
    explicit Demuxer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

}  // namespace platform::media
