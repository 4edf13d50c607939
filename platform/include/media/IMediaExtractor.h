// The platform media framework's extractor: the tracks and metadata of one container file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <media/IMediaSource.h>
#include <media/stagefright/MetaData.h>
#include <utils/RefBase.h>

namespace android {

class IMediaExtractor : public virtual RefBase {
public:
    enum { kIncludeExtensiveMetaData = 1 };

    virtual size_t countTracks() = 0;
    // Null for an index out of range. Every call gives a new, independent source.
    virtual sp<IMediaSource> getTrack(size_t index) = 0;
    virtual sp<MetaData> getTrackMetaData(size_t index, uint32_t flags = 0) = 0;
    // File-level metadata: container 'mime', 'dura', 'writ', ...
    virtual sp<MetaData> getMetaData() = 0;
    virtual uint32_t flags() const { return 0; }
    virtual const char* name() { return "FFmpegExtractor"; }
};

}  // namespace android
