// The track of a still image (or of a video item without decodable video): it decodes nothing and hands out
// padding frames every 33 ms of the timeline from the seek position to the item's end, then one end-of-stream
// frame. The processor's looper prepares and seeks it, the dispatcher's looper pulls it; one mutex serialises both.
// A pull hands out the same frame chunk again with a new time.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "ROVivazevazo/Media/Track/MediaTrack.h"

namespace ROVivazevazo {

class VideoOutputChunk;

class ImageTrack : public MediaTrack {
public:
    static constexpr int64_t kFrameStepMs = 33;
    static constexpr int64_t kTransitionLookAheadMs = 500;

    ImageTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~ImageTrack() override;

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    std::shared_ptr<OutputChunk> getFirstFrameOutput() override;
    std::shared_ptr<OutputChunk> getLastFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) override;

    // A frame without a picture at the timeline time, for this track's item and layer.
    std::shared_ptr<VideoOutputChunk> createOutputChunk(int64_t absoluteTimeMs) const;

private:
    std::shared_ptr<VideoOutputChunk> createOutputChunk(int64_t absoluteTimeMs, uint32_t flags) const;

    std::mutex mLock;
    std::deque<std::shared_ptr<VideoOutputChunk>> mFrameOutputQueue;
    bool mIsNextItemNotified = false;
    bool mHasTransition = false;
    int64_t mElapsedTimeMs = 0;
};

}  // namespace ROVivazevazo
