// The background music assembled from fragment files: intro, the body fragments in order and outro, each opened
// by its own extractor and handed in that order to the background-music source and decoder (on
// "ZU_BgmTrack_Looper"). The processor's looper prepares, seeks and stops it and pulls its blocks; release closes
// every fragment file.
#pragma once

#include <memory>
#include <vector>

#include "ROVivazevazo/Media/Track/MediaTrack.h"

namespace ROVivazevazo {

class FragmentBgmTrack : public MediaTrack {
public:
    FragmentBgmTrack(const std::weak_ptr<MultimediaContext>& context,
                     const std::shared_ptr<VUVurevoruvo::Task>& notify);

    std::shared_ptr<OutputChunk> getFrameOutput() override;
    int prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) override;
    // Seeks the decoder to the given time unchanged.
    bool seekTo(int64_t seekTimeUs, SeekMode mode) override;
    void release() override;
    bool setMediaSource() override;
    bool setMediaCodec() override;

private:
    // Opens one fragment and appends it; false after logging with the fragment's name.
    bool openFragment(const std::string& path, const char* which);

    std::vector<std::shared_ptr<MediaExtractorWrapper>> mExtractors;
};

}  // namespace ROVivazevazo
