// The track of a portrait-video item: the main video, depth and metadata member tracks and the bokeh handler
// whose post-processor turns their frames into the item's frames. Called on the layer's video processor and
// dispatcher threads like every track; the bokeh handler serialises what reaches its queue on its own looper.
#pragma once

#include <memory>
#include <unordered_map>

#include "ROVivazevazo/Media/Track/MediaTrack.h"

namespace ROVivazevazo {

class BokehSolutionHandler;
class GroupTrackInfo;

class TrackGroup : public MediaTrack {
public:
    TrackGroup(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);
    ~TrackGroup() override;

    std::shared_ptr<OutputChunk> getFrameOutput() override { return nextFrameOutput(false); }
    std::shared_ptr<OutputChunk> getFirstFrameOutput() override;
    std::shared_ptr<OutputChunk> getLastFrameOutput() override;
    // 0 when all three members were made and prepared; -19 when one could not be made, the generic error when
    // one failed to prepare.
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    // False when no member accepted the seek.
    bool seekTo(int64_t absoluteSeekTimeUs, SeekMode mode) override;
    void release() override;
    void notifyFormatChanged(const android::sp<android::AMessage>& format) override;
    void handleFormatChanged(const android::sp<android::AMessage>& format) override;

    // The processor's task; its "data" task holds the request.
    void changePortraitVideoFocus(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void changePortraitVideoFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void changePortraitVideoFrameList(const std::shared_ptr<VUVurevoruvo::Task>& task);
    void deletePortraitVideoFrame(const std::shared_ptr<VUVurevoruvo::Task>& task);

private:
    std::shared_ptr<OutputChunk> pullFrameOutput() override;
    // Makes, prepares and adds one member; false when it could not be made.
    bool addMember(int32_t type, int trackIndex, bool asContainer, int32_t slot, bool* prepared);
    std::shared_ptr<VUVurevoruvo::Task> requestData(const std::shared_ptr<VUVurevoruvo::Task>& task) const;

    android::sp<BokehSolutionHandler> mBokehSolutionHandler;
    std::unordered_map<int, std::shared_ptr<MediaTrack>> mTracks;
    std::shared_ptr<GroupTrackInfo> mGroupTrackInfo;
};

}  // namespace ROVivazevazo
