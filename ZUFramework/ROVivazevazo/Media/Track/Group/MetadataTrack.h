// The timed-metadata ("application/meta") track of a portrait video, a member of its TrackGroup: it reads the
// samples in order as MetadataOutputChunks (no decoder), and its MetadataTrackHandler queues one into the portrait
// post-processor each time the bokeh handler pokes it. prepare and seekTo run on the group's caller's thread,
// getFrameOutput on "MetadataTrackHandlerLooper"; the three hold the track's mutex.
#pragma once

#include <media/MediaTrack.h>
#include <media/stagefright/foundation/ABuffer.h>

#include <memory>
#include <mutex>

#include "ROVivazevazo/Media/Track/MediaTrack.h"
#include "ROVivazevazo/Media/Track/OutputChunk.h"

namespace ROVivazevazo {

class MetadataTrackHandler;

// One metadata sample: its bytes (null when nothing was read), absoluteTimeMs its content time in ms.
class MetadataOutputChunk : public OutputChunk {
public:
    ~MetadataOutputChunk() override { mBuffer.clear(); }
    int getOutputChunkType() const override { return kTypeMetadata; }

    android::sp<android::ABuffer> mBuffer;
};

class MetadataTrack : public MediaTrack {
public:
    MetadataTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~MetadataTrack() override;

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    std::shared_ptr<OutputChunk> getFirstFrameOutput() override { return nullptr; }
    std::shared_ptr<OutputChunk> getLastFrameOutput() override { return nullptr; }
    // 0, or the generic error; the index is not used.
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    // Always true: the next read skips to the content time of the timeline time.
    bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) override;
    void release() override;
    std::shared_ptr<MediaTrackInfo> getTrackInfo() override;
    android::sp<android::AMessage> getObserver() override;
    bool setMediaSource() override;
    void setHandler();

private:
    android::MediaTrack::ReadOptions mReadOptions;
    std::mutex mLock;
    std::shared_ptr<MediaTrackInfo> mTrackInfo;
    android::sp<MetadataTrackHandler> mHandler;
    int64_t mSeekTimeUs = -1;
    bool mNeedSeek = false;
    std::shared_ptr<MetadataOutputChunk> mBackupOutputChunk;
    std::shared_ptr<SpeedTimeGenerator> mMetaSpeedTimeGenerator;
};

}  // namespace ROVivazevazo
