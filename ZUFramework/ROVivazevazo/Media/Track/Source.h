// Where a decoder reads compressed access units from: one or more platform tracks whose sample times are rewritten
// from content time into the item's speed-adjusted time. Read and sought on the decoder's looper; started by the
// track before the decoder exists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <media/IMediaSource.h>
#include <media/MediaTrack.h>
#include <media/stagefright/MediaBufferBase.h>
#include <media/stagefright/MetaData.h>

namespace ROVivazevazo {

class InputMediaItem;
class SpeedTimeGenerator;

class Source {
public:
    enum SourceType : int32_t {
        kSingleVideo = 0,
        kSingleAudio = 1,
        kFragmentBgm = 2,
        kZmf = 3,
        kMetadata = 4,
    };
    // The status a fragment source returns at a fragment boundary: its decoder must flush.
    static constexpr int32_t kInfoFlushNeeded = -10001;

    // Null (logged) for a kind this build does not make or a wrong number of tracks.
    static std::shared_ptr<Source> Create(SourceType type, const std::vector<android::sp<android::IMediaSource>>& tracks,
                                          const std::shared_ptr<InputMediaItem>& item);
    virtual ~Source() = default;

    virtual android::status_t start() = 0;
    virtual android::status_t stop() = 0;
    // 0 with a sample (released by the caller), -1011 at the end, kInfoFlushNeeded, or the platform's error.
    virtual android::status_t read(android::MediaBufferBase** buffer, android::MediaTrack::ReadOptions* options) = 0;
    virtual android::sp<android::MetaData> getFormat() = 0;
    virtual int64_t getPreviousSyncFrameTimeUs(int64_t /*timeUs*/) { return -1; }
    virtual void setSpeedTimeGenerator(const std::shared_ptr<SpeedTimeGenerator>& /*generator*/) {}
    virtual void setDecoderPadding(int64_t /*paddingUs*/) {}
    virtual int64_t getStartOffsetTimeUs() { return 0; }
    virtual int64_t getSyncFrameAvgIntervalUs() { return -1; }
    // The duration the file states for all of its tracks (µs, negative when it states none).
    virtual void setContainerDurationUs(int64_t /*durationUs*/) {}
};

}  // namespace ROVivazevazo
