// The track of a pass-through export: reads the item's compressed video samples straight from its source and
// hands each out as a RewriteVideoOutputChunk, the codec configuration first (again after every seek), sync
// samples marked, the HDR10 static-metadata unit put in front of the first sync sample that lacks it, and an
// end-of-stream chunk at the item's adjusted content end (or at a read error, reported as the item's error). No
// decoder. The dispatcher's looper pulls it, the processor's looper prepares and seeks it; one mutex serialises
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include <media/MediaTrack.h>

#include "ROVivazevazo/Media/Track/VideoTrack.h"

namespace android {
class MediaBufferBase;
}

namespace ROVivazevazo {

class RewriteVideoOutputChunk;

class RewriteTrack : public VideoTrack {
public:
    static constexpr int64_t kDefaultFrameTimeIntervalUs = 33333;
    // Flags of the chunks handed out.
    static constexpr uint32_t kFlagsSample = 1024;
    static constexpr uint32_t kFlagsSyncSample = 1025;
    static constexpr uint32_t kFlagsCsd = 1026;
    static constexpr uint32_t kFlagsEos = 1028;
    static constexpr uint32_t kFlagsError = 5120;

    // Export view, framework type 0 and a rewritable export: the only mode this track works in.
    static bool IsValidMode(const MultimediaContext& context);

    RewriteTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~RewriteTrack() override;

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) override;
    void updateCsdFromTrackMeta(const void* data, size_t size) override;
    void updateStaticMetaFromStream(const void* data, size_t size);
    bool isHdrStaticMetaExisting(const void* data, unsigned size) const;
    std::shared_ptr<RewriteVideoOutputChunk> createFrameOutputChunk(const uint8_t* data, size_t size, int64_t timeUs,
                                                                    uint32_t flags);

private:
    // Reads the first sample and keeps its static-metadata unit.
    void takeStaticMetaFromFirstSample();
    std::shared_ptr<OutputChunk> endOfStream();

    std::mutex mLock;
    android::MediaTrack::ReadOptions mReadOptions;
    std::vector<uint8_t> mCsd;
    bool mCsdPassed = false;
    bool mEosPassed = false;
    int64_t mFrameTimeIntervalUs = kDefaultFrameTimeIntervalUs;
    int64_t mLastExtractedTimeStampUs = 0;
    bool mHdrStaticMetaChecked = false;
    bool mHasHdrStaticMeta = false;
    std::vector<uint8_t> mHdrStaticMeta;
    bool mFirstSamplePassed = false;
};

}  // namespace ROVivazevazo
