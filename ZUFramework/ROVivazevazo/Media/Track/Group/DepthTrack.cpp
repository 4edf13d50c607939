// Runs a depth stream through the ordinary video track: preparation logs the file path and hands
// over to VideoTrack, and decoder setup differs in the looper name it passes.
#define LOG_TAG "DepthTrack"
#include "ROVivazevazo/Media/Track/Group/DepthTrack.h"

#include "ROVivazevazo/Common/MultimediaLog.h"
#include "ROVivazevazo/Media/Track/MediaDecoder.h"
#include "ROVivazevazo/Media/Track/MediaExtractorWrapper.h"
#include "ROVivazevazo/Storage/Item/InputMediaItem.h"

namespace ROVivazevazo {

DepthTrack::DepthTrack(const std::weak_ptr<MultimediaContext>& context,
                       const std::shared_ptr<VUVurevoruvo::Task>& notify)
    : VideoTrack(context, notify) {}

int DepthTrack::prepare(const std::shared_ptr<InputMediaItem>& item, int trackIndex) {
    // The video track's preparation with the given index and the item's own byte range of its file.
    if (item) MM_LOGI("[%s] %s filepath = %s will be prepared.", item->getFilePath().c_str());
    return VideoTrack::prepare(item, trackIndex);
}

// Describes the stream by the track the extractor has selected, so mMediaItem and mExtractor must
// both be set before the call; neither is checked for null here.
bool DepthTrack::setMediaCodec() {
    MM_LOGI("[%s] %s enter");
    return setUpDecoder(MediaDecoder::kVideoDecoder, mMediaItem->getTrackInfo(mExtractor->getTrackIndex()),
                        "ZU_DepthTrack_Looper");
}

}  // namespace ROVivazevazo
