// The platform media framework's track source: one elementary stream read sample by sample.
#pragma once

#include <cstdint>
#include <media/MediaTrack.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaData.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class IMediaSource : public virtual RefBase {
public:
    typedef MediaTrack::ReadOptions ReadOptions;

    virtual status_t start(MetaData* params = nullptr) = 0;
    virtual status_t stop() = 0;
    // A fresh copy of the track format.
    virtual sp<MetaData> getFormat() = 0;
    // OK with a buffer the caller releases, ERROR_END_OF_STREAM (-1011), or another error. A seek request in
    // `options` is carried out before the sample is read.
    virtual status_t read(MediaBufferBase** buffer, const ReadOptions* options = nullptr) = 0;
    // Vendor extension: the presentation time of the sync sample that the seek request in `options` (its time
    // and mode) would reach, without moving the read position. INVALID_OPERATION where it is not offered.
    virtual status_t getSyncFrameTime(const ReadOptions& /*options*/, int64_t* /*syncTimeUs*/) {
        return INVALID_OPERATION;
    }
    // Vendor extension: the maker's extended media-file data of a slow-motion recording, two texts (either may
    // be null) and a count. INVALID_OPERATION where it is not offered.
    virtual status_t setZMFData(char* /*data*/[2], uint32_t /*count*/) { return INVALID_OPERATION; }
};

}  // namespace android
