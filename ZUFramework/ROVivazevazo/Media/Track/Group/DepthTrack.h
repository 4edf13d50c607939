// The depth-map video track of a portrait video: a video track over the file's depth track (the index the track
// group passes to prepare), decoded on its own "ZU_DepthTrack_Looper". Threads as VideoTrack.
#pragma once

#include "ROVivazevazo/Media/Track/VideoTrack.h"

namespace ROVivazevazo {

class DepthTrack : public VideoTrack {
public:
    DepthTrack(const std::weak_ptr<MultimediaContext>& context, const std::shared_ptr<VUVurevoruvo::Task>& notify);

    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    bool setMediaCodec() override;
};

}  // namespace ROVivazevazo
